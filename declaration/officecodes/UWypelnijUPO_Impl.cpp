#include "declaration/officecodes/UWypelnijUPO_Impl.h"

#include "platform/TextEncoding.h"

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
    // Stricter than taking UTF-8 at the first multi-byte sequence: Windows-1250 text can hold a letter
    // pair that looks like one ("ÓŁ"), but a whole schema never holds only such pairs.
    return TextEncoding::toUnicode(bytes, {TextEncoding::Utf8When::Valid});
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
