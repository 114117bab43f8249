/*
 * Builds tagged values and turns them into text, whole numbers, exact decimal text or an equality
 * result. Whole numbers, booleans and currency share FInt, floats and dates share FDouble, and
 * text sits in FText, so the conversions look at FKind before they read a payload. Conversions
 * that can fail return nullopt instead of a substitute value. Comparison is built on them:
 * equals() picks a common form from the two kinds, brings both sides into it and treats a failed
 * conversion as unequal.
 */
#include "declaration/xsd/OleVariant.h"

#include "platform/ExactDecimal.h"

#include <cmath>
#include <cstdio>
#include <limits>

OleVariant OleVariant::Null()
{
    OleVariant v;
    v.FKind = varNull;
    return v;
}

// The value is stored as given, with no check that it fits the kind; a caller that narrows must
// test the range first, as VarAsType does with intFitsKind.
OleVariant OleVariant::Int(std::int64_t value, std::uint16_t kind)
{
    OleVariant v;
    v.FKind = kind;
    v.FInt = value;
    return v;
}

OleVariant OleVariant::UInt(std::uint64_t value, std::uint16_t kind)
{
    OleVariant v;
    v.FKind = kind;
    // The bits are kept in the signed field, so a value above INT64_MAX reads as negative there.
    // toString() casts it back, and toInt64() uses the sign to detect it.
    v.FInt = static_cast<std::int64_t>(value);
    return v;
}

OleVariant OleVariant::Float(double value, std::uint16_t kind)
{
    OleVariant v;
    v.FKind = kind;
    // A varSingle drops to float precision at once, so 0.1 is held as about 0.100000001490116 and
    // later text and comparisons see that value.
    v.FDouble = kind == varSingle ? static_cast<double>(static_cast<float>(value)) : value;
    return v;
}

OleVariant OleVariant::Money(Currency c)
{
    OleVariant v;
    v.FKind = varCurrency;
    v.FInt = c.value;
    return v;
}

OleVariant OleVariant::Date(double serial)
{
    OleVariant v;
    v.FKind = varDate;
    v.FDouble = serial;
    return v;
}

OleVariant OleVariant::Bool(bool b)
{
    OleVariant v;
    v.FKind = varBoolean;
    // True is -1, the OLE Automation convention; readers test for nonzero.
    v.FInt = b ? -1 : 0;
    return v;
}

OleVariant OleVariant::Text(const QString& s, std::uint16_t kind)
{
    OleVariant v;
    v.FKind = kind;
    v.FText = s;
    return v;
}

bool OleVariant::isInteger() const
{
    switch (FKind) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
        return true;
    default:
        return false;
    }
}

// Takes 15 significant digits and a decimal exponent from snprintf, then places the separator
// itself. 1234.5 prints as 1.23450000000000e+03, which leaves digits "12345" and exponent 3, so
// four digits go before the separator: "1234.5".
QString FloatToStrGeneral(double v, QChar sep)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Catches negative zero too, which would otherwise come out as "-0".
    if (v == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    QString s = QString::fromLatin1(buf);
    bool neg = s.startsWith(QLatin1Char('-'));
    if (neg)
        s.remove(0, 1);
    int e = static_cast<int>(s.indexOf(QLatin1Char('e')));
    int exp = s.mid(e + 1).toInt();
    QString digits = s.left(e).remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString r = neg ? QStringLiteral("-") : QString();
    if (exp >= -5 && exp < 15) {
        if (exp >= 0) {
            QString whole = digits.left(exp + 1);
            // Puts back the zeros stripped above: 1500 has digits "15" and exponent 3, so two
            // zeros are added.
            whole += QString(exp + 1 - whole.size(), QLatin1Char('0'));
            QString frac = digits.mid(exp + 1);
            r += whole;
            if (!frac.isEmpty())
                r += sep + frac;
        } else {
            // 0.00012 has exponent -4 and digits "12", so three zeros follow the separator.
            r += QLatin1Char('0') + QString(sep) + QString(-exp - 1, QLatin1Char('0')) + digits;
        }
    } else {
        r += digits.left(1);
        if (digits.size() > 1)
            r += sep + digits.mid(1);
        r += QLatin1Char('E') + QString::number(exp);
    }
    return r;
}

QString OleVariant::toString(QChar sep) const
{
    switch (FKind) {
    case varEmpty: case varNull:
        return QString();
    case varSingle: case varDouble:
        return FloatToStrGeneral(FDouble, sep);
    case varCurrency:
        return Currency{FInt}.toString(sep);
    case varDate: {
        QDateTime dt = DelphiTime::toDateTime(FDouble);
        QString r = dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        if (dt.time() != QTime(0, 0))
            r += QLatin1Char(' ') + dt.time().toString(QStringLiteral("hh:mm:ss"));
        return r;
    }
    case varBoolean:
        return FInt ? QStringLiteral("True") : QStringLiteral("False");
    case varUInt64:
        return QString::number(static_cast<std::uint64_t>(FInt));
    case varString: case varUString:
        return FText;
    default:
        return QString::number(FInt);
    }
}

QString OleVariant::kindName() const { return varKindName(FKind); }

namespace {

// "-" and up to 18 digits, the common text of a whole number, read without the general conversion (18
// digits cannot overflow); nothing for any other text.
std::optional<std::int64_t> plainInteger(QStringView t)
{
    const bool negative = t.startsWith(u'-');
    const QStringView digits = negative ? t.sliced(1) : t;
    // "-" alone ends up empty here and is refused; longer numbers and a leading "+" are left to
    // the caller's general conversion.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    std::int64_t v = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return negative ? -v : v;
}

} // namespace

// Succeeds when the value is whole and fits a signed 64-bit integer; nothing is rounded. Booleans,
// dates, null and unassigned give nullopt.
std::optional<std::int64_t> OleVariant::toInt64() const
{
    if (FKind == varUInt64) {
        if (FInt < 0)
            return std::nullopt;
        return FInt;
    }
    if (isInteger())
        return FInt;
    if (isFloat()) {
        // The limit lies just under 2^63 (about 9.223e18), so the cast below cannot overflow,
        // which would be undefined behaviour.
        if (!std::isfinite(FDouble) || std::trunc(FDouble) != FDouble || std::fabs(FDouble) >= 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(FDouble);
    }
    if (FKind == varCurrency) {
        // Currency counts ten-thousandths: 120000 is 12 and converts, 125000 is 12.5 and does not.
        if (FInt % Currency::kScale != 0)
            return std::nullopt;
        return FInt / Currency::kScale;
    }
    if (isText()) {
        const QStringView t = QStringView(FText).trimmed();
        if (t.isEmpty())
            return std::nullopt;
        if (const auto plain = plainInteger(t))
            return plain;
        bool ok = false;
        qlonglong r = t.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return static_cast<std::int64_t>(r);
    }
    return std::nullopt;
}

std::optional<QString> OleVariant::toDecimalText() const
{
    if (FKind == varUInt64)
        return QString::number(static_cast<std::uint64_t>(FInt));
    if (isInteger())
        return QString::number(FInt);
    if (FKind == varCurrency)
        return Currency{FInt}.toString();
    if (isFloat()) {
        // NAN and INF have no decimal text; they must be turned away before the parse result is
        // dereferenced.
        if (!std::isfinite(FDouble))
            return std::nullopt;
        return ExactDecimal::parse(FloatToStrGeneral(FDouble))->toString();
    }
    if (isText()) {
        auto d = ExactDecimal::parse(FText);
        if (!d)
            return std::nullopt;
        return d->toString();
    }
    return std::nullopt;
}

namespace {

std::optional<double> dateOf(const OleVariant& v)
{
    if (v.kind() == varDate)
        return v.asDouble();
    if (v.isText()) {
        QString t = v.asText().trimmed();
        QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (dt.isValid())
            return DelphiTime::fromDateTime(dt);
        // Requiring exactly ten characters keeps a valid date followed by unreadable text from
        // passing as that date.
        QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid() && t.size() == 10)
            return DelphiTime::fromDate(d);
    }
    return std::nullopt;
}

// Any nonzero integer counts as true. Floats, currency and dates give nullopt, so equals() finds
// them different from every boolean.
std::optional<bool> boolOf(const OleVariant& v)
{
    if (v.kind() == varBoolean || v.isInteger())
        return v.asInt64() != 0;
    if (v.isText()) {
        QString t = v.asText().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("-1") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

} // namespace

// The order of the tests decides which form wins: null, unassigned, boolean, date, number, then
// plain text. The text "1.50" equals currency 1.5 because one side is a number, while the texts
// "1.50" and "1.5" differ.
bool OleVariant::equals(const OleVariant& other) const
{
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    if (isEmpty() || other.isEmpty())
        return isEmpty() && other.isEmpty();
    if (FKind == varBoolean || other.FKind == varBoolean) {
        auto a = boolOf(*this), b = boolOf(other);
        return a && b && *a == *b;
    }
    if (FKind == varDate || other.FKind == varDate) {
        auto a = dateOf(*this), b = dateOf(other);
        return a && b && *a == *b;
    }
    if (isNumber() || other.isNumber()) {
        auto a = toDecimalText(), b = other.toDecimalText();
        // Both sides are parsed again because equal numbers may be written differently, for
        // example with trailing zeros.
        if (a && b)
            return *ExactDecimal::parse(*a) == *ExactDecimal::parse(*b);
        return false;
    }
    return toString() == other.toString();
}
