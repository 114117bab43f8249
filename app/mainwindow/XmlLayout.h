#pragma once
// The main window's own layout of an XML text for the details page: one element with a text value per
// line, nested elements indented by two blanks, and the page's displayable form of it.
#include <QString>

namespace XmlLayout {
// Lays the XML out (CR LF line breaks). A text without tags comes back trimmed.
QString Format(const QString& xml);
// Each blank becomes "&nbsp;", "&", "<" and ">" their entities, each CR LF, CR or LF "<br>".
QString Displayable(const QString& text);
// Character references (&#NNN; and &#xHH;) decoded.
QString DecodeCharRefs(const QString& text);
} // namespace XmlLayout
