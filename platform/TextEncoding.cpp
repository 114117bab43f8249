#include "platform/TextEncoding.h"

#include "platform/CodePage1250.h"

#include <QStringDecoder>

namespace TextEncoding {

namespace {

const QByteArrayView kUtf8Mark("\xEF\xBB\xBF", 3);
const QByteArrayView kUtf16LEMark("\xFF\xFE", 2);
const QByteArrayView kUtf16BEMark("\xFE\xFF", 2);

// Stateless, so that a sequence cut off at the end counts as invalid instead of waiting for more bytes.
Decoded decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return {std::move(text), Coding::Utf8, !utf8.hasError()};
}

bool surrogatesPaired(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        else if (text[i].isSurrogate()) return false;
    }
    return true;
}

Decoded decodeUtf16(QByteArrayView bytes, Coding coding)
{
    const bool odd = bytes.size() % 2 != 0;
    QStringDecoder utf16(coding == Coding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::Stateless);
    QString text = utf16.decode(bytes.first(bytes.size() - (odd ? 1 : 0)));
    const bool wellFormed = !odd && !utf16.hasError() && surrogatesPaired(text);
    return {std::move(text), coding, wellFormed};
}

Decoded decodeWindows1250(QByteArrayView bytes)
{
    return {CodePage1250::toUnicode(bytes.data(), bytes.size()), Coding::Windows1250, true};
}

} // namespace

Decoded decode(QByteArrayView bytes, const Rule& rule)
{
    if (bytes.startsWith(kUtf8Mark)) return decodeUtf8(bytes.sliced(kUtf8Mark.size()));
    if (rule.utf16Marks && bytes.startsWith(kUtf16LEMark)) return decodeUtf16(bytes.sliced(2), Coding::Utf16LE);
    if (rule.utf16Marks && bytes.startsWith(kUtf16BEMark)) return decodeUtf16(bytes.sliced(2), Coding::Utf16BE);
    switch (rule.utf8) {
    case Utf8When::Always:
        return decodeUtf8(bytes);
    case Utf8When::ByteOrderMark:
        return decodeWindows1250(bytes);
    case Utf8When::Valid:
        break;
    }
    // Windows-1250 text with Polish letters is almost never valid UTF-8 throughout, although a letter
    // pair may look like one sequence ("ÓŁ" is D3 A3).
    Decoded utf8 = decodeUtf8(bytes);
    return utf8.wellFormed ? utf8 : decodeWindows1250(bytes);
}

QString toUnicode(QByteArrayView bytes, const Rule& rule) { return decode(bytes, rule).text; }

} // namespace TextEncoding
