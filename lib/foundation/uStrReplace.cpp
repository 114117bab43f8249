/*
 * Builds the result from the stretches between matches; the search runs over the source only, so
 * inserted text is never searched again: "aa" with "a" replaced by "ab" gives "abab".
 */
#include "lib/foundation/uStrReplace.h"

QString MainStringReplace(const QString& text, const QString& oldText, const QString& newText)
{
    if (oldText.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(oldText, from, Qt::CaseSensitive);
        if (at < 0) break;
        out += QStringView(text).mid(from, at - from);
        out += newText;
        from = at + oldText.size();
    }
    out += QStringView(text).mid(from);
    return out;
}
