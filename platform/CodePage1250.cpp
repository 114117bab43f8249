/*
 * Converts through one table of the upper 128 codes: reading indexes it directly, writing looks
 * characters up in a reverse map built on first use. ASCII passes unchanged in both directions.
 * The encoding check runs the real conversion and keeps only its verdict.
 */
#include "platform/CodePage1250.h"

#include "platform/CodePage1250Table.h"

#include <array>
#include <unordered_map>

namespace {

using cp1250::kHigh;

const std::unordered_map<char16_t, char>& reverseTable()
{
    static const std::unordered_map<char16_t, char> table = [] {
        std::unordered_map<char16_t, char> t;
        // Index 0 is byte 0x80 and index 127 is 0xFF; should a character occur twice, emplace
        // keeps the lower byte.
        for (int i = 0; i < 128; ++i) t.emplace(kHigh[i], static_cast<char>(0x80 + i));
        return t;
    }();
    return table;
}

} // namespace

namespace CodePage1250 {

QString toUnicode(const char* data, qsizetype size)
{
    QString out;
    out.resize(size);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        dst[i] = b < 0x80 ? QChar(b) : QChar(kHigh[b - 0x80]);
    }
    return out;
}

QString toUnicode(const QByteArray& bytes) { return toUnicode(bytes.constData(), bytes.size()); }

QByteArray fromUnicode(const QString& text, char replacement, bool* lossless)
{
    QByteArray out;
    out.reserve(text.size());
    bool all = true;
    const auto& rev = reverseTable();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out.append(static_cast<char>(c));
            continue;
        }
        const auto it = rev.find(c);
        if (it != rev.end()) {
            out.append(it->second);
        } else {
            all = false;
            out.append(replacement);
            // A surrogate pair is one character, so its second half is skipped and one replacement
            // is written, not two.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        }
    }
    if (lossless) *lossless = all;
    return out;
}

bool canEncode(const QString& text)
{
    bool lossless = true;
    // The verdict comes from the lookup and not from the output, so a real '?' in the text is no
    // loss.
    fromUnicode(text, '?', &lossless);
    return lossless;
}

} // namespace CodePage1250
