#pragma once
// The pages the sending wizard shows: the declarations before signing, the signed documents, and the
// text-to-HTML and line-cutting rules they are built with. Everything that comes from a host, a
// certificate or the ministry is escaped before it goes into a page.
#include <QByteArray>
#include <QString>
#include <vector>

class TXMLDataList;

namespace wizardhtml {

// "<", ">" and "&" (and quotes) written as references.
QString Escape(const QString& text);
// A declaration or signed document as HTML text: tags escaped, line breaks as "<br>", spaces as two
// "&nbsp;" each, numeric character references decoded (markup characters stay escaped).
QString FormatHTML(const QString& text);
// Cuts every line into pieces of a characters, lengthened to the next non-word character within b.
QString PodzielNaLinie(const QString& text, int a, int b);
// The same with every line break written "<br>".
QString PodzielNaLinieBR(const QString& text, int a, int b);
// The declaration pretty-printed for reading; the text as it is when it is not well-formed.
QString FormatXMLForView(const QByteArray& xml);

// A document's title for the lists: its UTF-8 title, or "XML " + position from 1.
QString ListTitle(const QByteArray& title, int index);

// The data page's view of one document (index >= 0) or of all of them (-1).
QString MakeHTMLFromXML(const TXMLDataList& list, int index);
// The signed page's view; certName and issuer are "field = value" lines.
QString MakeHTMLFromSignedData(const TXMLDataList& list, int index);

} // namespace wizardhtml
