#include "declaration/officecodes/UWypelnijUPO_Impl.h"

#include "platform/CodePage1250.h"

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

// The value between the match and the next "\"/>", decoded; "" when the closing is missing.
QString valueUpToClose(const QString& schema, qsizetype from)
{
    const qsizetype end = schema.indexOf(QLatin1String("\"/>"), from);
    if (end < 0) return {};
    return DecodeSchemaText(schema.mid(from, end - from));
}

} // namespace

QString DecodeSchemaText(const QString& piece)
{
    bool lossless = true;
    const QByteArray bytes = CodePage1250::fromUnicode(piece, '?', &lossless);
    if (!lossless) return piece;   // characters beyond the code page: the text was decoded already
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (utf8Sequence(bytes, i) > 0) return QString::fromUtf8(bytes);
    return piece;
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
    const QString text = prepare(DecodeSchemaText(schema));
    const QString needle = QStringLiteral("<XSD:DOCUMENTATION>") + prepare(DecodeSchemaText(name));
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
