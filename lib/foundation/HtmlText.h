#pragma once
// The text of the report's and the error lists' lines for a reader of plain text, such as a terminal.
// Those lines are HTML fragments that may quote a form's values as they are, so only the markup the
// program writes is taken as markup (b, i, u, font, strong, em, span, p, div, br, lists, tables,
// headings): any other "<...>" is text. Character references are decoded; "<br>" and the ends of
// blocks become line breaks.
#include <QString>
#include <QStringList>

namespace HtmlText {
// The fragment's lines, each trimmed; empty lines left out.
QStringList PlainLines(const QString& html);
}
