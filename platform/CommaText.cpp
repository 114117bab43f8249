/*
 * Writes a string list as one line and reads it back, the Blanks mode deciding whether blanks
 * separate items too. join quotes items that split would otherwise break up or lose. Text joined
 * with Keep must also be split with Keep, since its unquoted blanks would otherwise end items.
 */
#include "platform/CommaText.h"

namespace CommaText {

namespace {

bool isBlank(QChar c, Blanks blanks)
{
    // NUL is left out, because split takes it as the end of the text and not as a blank to skip.
    return blanks == Blanks::Separate && c.unicode() >= 1 && c.unicode() <= 0x20;
}

bool needsQuotes(const QString& item, Blanks blanks)
{
    if (item.isEmpty()) return blanks == Blanks::Separate;
    for (QChar c : item)
        if ((blanks == Blanks::Separate && c.unicode() <= 0x20) || c == u',' || c == u'"') return true;
    return false;
}

} // namespace

QString join(const QStringList& items, Blanks blanks)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += u',';
        const QString& item = items[i];
        // A lone empty item is quoted, or the text would read back as no item at all.
        if (needsQuotes(item, blanks) || (items.size() == 1 && item.isEmpty())) {
            QString quoted = item;
            // Doubling lets split tell an inner quote from the closing one: a"b is written as
            // "a""b".
            quoted.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + quoted + u'"';
        } else {
            out += item;
        }
    }
    return out;
}

QStringList split(const QString& text, Blanks blanks)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && isBlank(text[p], blanks)) ++p;
    };
    skipBlanks();
    // With separating blanks a NUL ends the text, as in the string list.
    while (p < n && !(blanks == Blanks::Separate && text[p] == QChar(0))) {
        QString item;
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                // Without a closing quote the item runs to the end of the text, commas included.
                item += text[p++];
            }
        } else {
            // Two commas in a row leave p at start and give an empty item, so "a,,b" splits into
            // three.
            const qsizetype start = p;
            while (p < n && text[p] != u',' && !(blanks == Blanks::Separate && text[p].unicode() <= 0x20)) ++p;
            item = text.mid(start, p - start);
        }
        out << item;
        skipBlanks();
        if (p < n && text[p] == u',') {
            // A comma as the very last character announces one more, empty item: "a," gives "a"
            // and "".
            if (p + 1 == n) out << QString();
            do {
                ++p;
            } while (p < n && isBlank(text[p], blanks));
        }
    }
    return out;
}

} // namespace CommaText
