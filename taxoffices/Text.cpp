/*
 * Converts text between Windows-1250, UTF-8 and UTF-16, and gives the string list its letter case,
 * ordering and line splitting. The functions share no mutable state; each one builds a new result
 * from its input. Sorting and searching in the list go through comparePolish, which weighs
 * characters by their capitals, so upperChar affects the order as well as the case. Loading a file
 * uses the single-byte from1250, while saving passes the whole text through to1250.
 */
#include "taxoffices/Text.h"

#include "platform/CodePage1250Table.h"

#include <algorithm>
#include <array>

namespace urvena {
namespace {

using cp1250::kHigh;

// The inverse of from1250: position i in the table stands for byte 0x80 + i. ASCII skips the
// search, and a character not in the table becomes '?', so that conversion loses it.
char toByte(char16_t c)
{
    if (c < 0x80) return static_cast<char>(c);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

char16_t from1250(char byte)
{
    // Where char is signed, a byte such as 0xA3 would be negative, pass the ASCII test and never
    // reach the table; as unsigned it reads kHigh[0x23].
    const auto b = static_cast<unsigned char>(byte);
    return b < 0x80 ? char16_t(b) : kHigh[b - 0x80];
}

std::u16string from1250(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) out.push_back(from1250(ch));
    return out;
}

std::string to1250(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        out.push_back(toByte(c));
        // A surrogate pair is one character: one replacement for both halves.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            ++i;
    }
    return out;
}

char16_t upperChar(char16_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    if (c == 0xFF) return 0x178;
    // Case pairs are neighbours here, with the capital on the even code: 0x105 gives 0x104. In the
    // ranges from 0x139 and from 0x179 the capital is the odd one, so 0x142 gives 0x141.
    if (c >= 0x100 && c <= 0x137) return (c & 1) ? char16_t(c - 1) : c;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : char16_t(c - 1);
    if (c >= 0x14A && c <= 0x177) return (c & 1) ? char16_t(c - 1) : c;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : char16_t(c - 1);
    return c;
}

std::u16string upper(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out) c = upperChar(c);
    return out;
}

std::string upper1250(std::string_view text) { return to1250(upper(from1250(text))); }

// Cuts control characters as well as spaces from both ends; a text made only of these gives an
// empty string.
std::u16string trim(std::u16string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] <= u' ') ++b;
    while (e > b && text[e - 1] <= u' ') --e;
    return std::u16string(text.substr(b, e - b));
}

namespace {

constexpr std::u16string_view kPolishAlphabet = u"A\u0104BC\u0106DE\u0118FGHIJKL\u0141MN\u0143O\u00D3PQRS\u015ATUVWXYZ\u0179\u017B";

// Gives three bands: ASCII other than letters by code, then the Polish alphabet by rank, then
// everything else by code. Ą weighs 0x10001 and B 0x10002, so Ą sorts between A and B. Both cases
// of a letter weigh the same.
int sortWeight(char16_t c)
{
    const char16_t u = upperChar(c);
    const auto rank = kPolishAlphabet.find(u);
    if (rank != std::u16string_view::npos) return 0x10000 + static_cast<int>(rank);
    return u < 0x80 ? u : 0x20000 + u;
}

} // namespace

int comparePolish(std::u16string_view a, std::u16string_view b, bool caseSensitive)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int wa = sortWeight(a[i]), wb = sortWeight(b[i]);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    // When one text is the beginning of the other, the shorter goes first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    if (!caseSensitive) return 0;
    // Case only breaks a tie between texts equal in every weight: "a" comes before "A", but "Ab"
    // still comes before "ac".
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const bool lowerA = upperChar(a[i]) != a[i], lowerB = upperChar(b[i]) != b[i];
        if (lowerA != lowerB) return lowerA ? -1 : 1;
        return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// CR, LF and CR LF each end a line. A break at the very end adds no empty line: "a\r\n" gives one
// line, and an empty text gives none.
std::vector<std::u16string> splitLines(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        lines.emplace_back(text.substr(start, end - start));
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

std::u16string fromUtf8(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        int len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07;
        }
        if (len > 1) {
            bool ok = i + len <= text.size();
            for (int k = 1; ok && k < len; ++k) {
                const auto t = static_cast<unsigned char>(text[i + k]);
                if ((t & 0xC0) != 0x80) ok = false;
                else cp = (cp << 6) | (t & 0x3F);
            }
            // A cut or malformed sequence gives one U+FFFD and advances a single byte, so the
            // bytes after it are decoded afresh.
            if (!ok) cp = 0xFFFD, len = 1;
        }
        i += len;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(cp > 0xFFFF ? char16_t(0xFFFD) : char16_t(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Joins a surrogate pair into one code point before encoding; the increment inside the
        // expression consumes the second half.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace urvena
