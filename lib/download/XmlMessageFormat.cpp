/*
 * Expands the few printf conversions listed in the switch into a bounded UTF-8 message. Flags,
 * widths and length modifiers are not among them: `%5d` gives kUnsupportedFormat instead of the
 * text.
 */
#include "lib/download/XmlMessageFormat.h"

#include <charconv>
#include <cstring>

namespace {

// Cuts at most kMaxXmlMessageBytes, never inside a UTF-8 sequence.
void bound(QByteArray& text)
{
    if (text.size() <= kMaxXmlMessageBytes) return;
    // The byte at `end` is the first one cut. If it is the last byte of E2 82 AC, `end` steps back
    // two places to E2 and the whole character goes.
    qsizetype end = kMaxXmlMessageBytes;
    while (end > 0 && (static_cast<unsigned char>(text.at(end)) & 0xC0) == 0x80) --end;
    text.truncate(end);
}

void appendDouble(QByteArray& out, double value)
{
    char digits[64];
    // Six significant digits whatever the locale: 1234567 becomes 1.23457e+06, so the buffer has
    // ample room.
    const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    out.append(digits, r.ptr - digits);
}

} // namespace

QByteArray FormatXmlMessage(const char* format, va_list args)
{
    QByteArray out;
    if (!format) return out;
    va_list ap;
    va_copy(ap, args);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.append(*p);
        } else {
            switch (*++p) {
            case '%': out.append('%'); break;
            case 'd':
            case 'i': out.append(QByteArray::number(va_arg(ap, int))); break;
            case 'u': out.append(QByteArray::number(va_arg(ap, unsigned int))); break;
            // Padded to eight upper-case digits, unlike printf: 255 gives 000000FF.
            case 'x': out.append(QByteArray::number(va_arg(ap, unsigned int), 16).toUpper().rightJustified(8, '0')); break;
            case 's':
                if (const char* s = va_arg(ap, const char*)) out.append(s, static_cast<qsizetype>(std::strlen(s)));
                break;
            case 'g': appendDouble(out, va_arg(ap, double)); break;
            // The type of an unknown argument, and so the place of the next, cannot be told, so
            // the text built so far is dropped. A lone `%` at the end also lands here, before the
            // loop could step past the terminator.
            default:
                va_end(ap);
                return QByteArray(kUnsupportedFormat);
            }
        }
    }
    va_end(ap);
    bound(out);
    return out;
}
