#pragma once
// The authorisation block of a declaration filed without a qualified signature: the taxpayer's
// identification number, first name, surname, birth date and verification amount in the ministry's
// signature-data schema, written as one line and placed before the declaration's closing root tag.
#include <QString>

class TExportValuesRec;

namespace AuthorisationBlock {
// The namespace of the ministry's signature-data schema.
inline constexpr const char* kPodpisNamespace = "http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/";

// The block for the data (one line, no whitespace between tags).
QString Build(TExportValuesRec& data);
// The text with the block inserted once, before its closing root tag (</Deklaracja> or
// </tns:Deklaracja>) when that is the document's last tag; the text unchanged otherwise.
QString Insert(const QString& xml, const QString& block);
} // namespace AuthorisationBlock
