#pragma once
// The main window's own layout of an XML text for the details page: one element with a text value per
// line, nested elements indented by two blanks, and the page's displayable form of it.
#include <QString>

namespace XmlLayout {
// Lays the XML out (CR LF line breaks). A text without tags comes back trimmed.
QString Format(const QString& xml);
// An XML text for the page: each blank becomes "&nbsp;", "<" and ">" their entities, each CR LF, CR or LF
// "<br>"; its character references and the five XML entities stay as they are (so "&amp;" reads "&"),
// any other "&" becomes "&amp;".
QString Displayable(const QString& text);
// Character references (&#NNN; and &#xHH;) decoded; one for "&" becomes "&amp;".
QString DecodeCharRefs(const QString& text);
} // namespace XmlLayout
