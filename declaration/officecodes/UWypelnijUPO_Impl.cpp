#include "declaration/officecodes/UWypelnijUPO_Impl.h"

#include "platform/CodePage1250.h"

#include <QStringDecoder>

namespace UWypelnijUPO_Impl {

namespace {

// Upper-cases the letters a-z only, so that positions stay those of the original text.
QString asciiUpper(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return out;
}

// The length of a complete UTF-8 multi-byte sequence starting at i, or 0.
int utf8Sequence(const QByteArray& b, qsizetype i)
{
    const auto lead = static_cast<unsigned char>(b[i]);
    int follow = 0;
    if ((lead & 0xE0) == 0xC0) follow = 1;
    else if ((lead & 0xF0) == 0xE0) follow = 2;
    else if ((lead & 0xF8) == 0xF0) follow = 3;
    else if ((lead & 0xFC) == 0xF8) follow = 4;
    else return 0;
    if (i + follow >= b.size()) return 0;
    for (int k = 1; k <= follow; ++k)
        if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80) return 0;
    return follow + 1;
}

// The value between the match and the next "\"/>"; "" when the closing is missing.
QString valueUpToClose(const QString& schema, qsizetype from)
{
    const qsizetype end = schema.indexOf(QLatin1String("\"/>"), from);
    if (end < 0) return {};
    return schema.mid(from, end - from);
}

} // namespace

QString DecodeSchemaBytes(const QByteArray& bytes)
{
    bool multiByte = false;
    for (qsizetype i = 0; i < bytes.size() && !multiByte; ++i) multiByte = utf8Sequence(bytes, i) > 0;
    if (multiByte) {
        // Only bytes that are UTF-8 throughout are taken as such: Windows-1250 text can hold a letter
        // pair that looks like one UTF-8 sequence ("ÓŁ"), but a whole schema never holds only such pairs.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(bytes);
        if (!utf8.hasError()) return decoded;
    }
    return CodePage1250::toUnicode(bytes);
}

QString DajNazweNaczelnikaUS(const QString& code, const QString& schema)
{
    const QString needle = QStringLiteral("<XSD:ENUMERATION VALUE=\"") + code + QStringLiteral(" - ");
    const qsizetype at = asciiUpper(schema).indexOf(needle);
    if (at < 0 || code.isEmpty()) return code;
    const QString name = valueUpToClose(schema, at + needle.size());
    return name.isEmpty() ? code : name;
}

QString DajPelnyKodNaczelnikaUS(const QString& code, const QString& schema)
{
    const QString opening = QStringLiteral("<XSD:ENUMERATION VALUE=\"");
    const qsizetype at = asciiUpper(schema).indexOf(opening + code + u' ');
    if (at < 0 || code.isEmpty()) return code;
    const QString value = valueUpToClose(schema, at + opening.size());
    return value.isEmpty() ? code : value;
}

QString DajKodUrzedu(const QString& name, const QString& schema)
{
    const auto prepare = [](QString s) { return s.remove(u' ').toUpper(); };
    const QString text = prepare(schema);
    const QString needle = QStringLiteral("<XSD:DOCUMENTATION>") + prepare(name);
    const qsizetype at = text.indexOf(needle);
    if (at < 0 || text.indexOf(needle, at + 1) >= 0) return {};
    // Back from the match: past the closing quote of the enumeration's value, then up to its opening one.
    const qsizetype close = text.lastIndexOf(u'"', at);
    if (close <= 0) return {};
    const qsizetype open = text.lastIndexOf(u'"', close - 1);
    if (open < 0) return {};
    return text.mid(open + 1, close - open - 1);
}

} // namespace UWypelnijUPO_Impl
