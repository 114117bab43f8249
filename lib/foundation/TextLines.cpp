/*
 * Cuts text at line breaks and joins lines again; split(join(x)) gives x back if no line holds a
 * break.
 */
#include "lib/foundation/TextLines.h"

namespace TextLines {

QStringList split(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one break: in "a\r\nb" the next line starts at 3, with no empty line
            // between.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

QString join(const QStringList& lines)
{
    QString out;
    for (const QString& l : lines) {
        out += l;
        out += QStringLiteral("\r\n");
    }
    return out;
}

} // namespace TextLines
