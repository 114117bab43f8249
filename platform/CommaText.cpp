#include "platform/CommaText.h"

namespace CommaText {

namespace {

bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; }

bool needsQuotes(const QString& item)
{
    if (item.isEmpty()) return true;
    for (QChar c : item)
        if (c.unicode() <= 0x20 || c == u',' || c == u'"') return true;
    return false;
}

} // namespace

QString join(const QStringList& items)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += u',';
        const QString& item = items[i];
        if (needsQuotes(item)) {
            QString quoted = item;
            quoted.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + quoted + u'"';
        } else {
            out += item;
        }
    }
    return out;
}

QStringList split(const QString& text)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && isBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < n && text[p] != QChar(0)) {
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
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > 0x20 && text[p] != u',') ++p;
            item = text.mid(start, p - start);
        }
        out << item;
        skipBlanks();
        if (p < n && text[p] == u',') {
            if (p + 1 == n) out << QString();
            do {
                ++p;
            } while (p < n && isBlank(text[p]));
        }
    }
    return out;
}

} // namespace CommaText
