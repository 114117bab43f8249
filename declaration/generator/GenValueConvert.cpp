/*
 * Converts a tagged generator value from one kind to another and gives its text, its zero and its
 * script type name. Convert settles variant targets, null and unassigned values first, then works
 * by group of target: text, whole numbers, floats with dates, currency, Boolean. It uses the local
 * parsers for text, roundEven and rangeOf for whole numbers, and IsNonZero for truth. A conversion
 * that yields nothing ends in cannot, which throws AppError. No state is kept between calls.
 */
#include "declaration/generator/GenValueConvert.h"

#include "platform/ExactDecimal.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace GenValue {

namespace {

// Booleans and currency are also held in Int but do not count as integers here, so Convert gives
// them branches of their own.
bool isIntegerKind(std::uint16_t k) { return k == varSmallint || k == varInteger || (k >= varShortInt && k <= varUInt64); }

QString kindName(std::uint16_t k)
{
    if (k == varUString) return QStringLiteral("String");   // both kinds of text are String to the scripts
    const QString name = varKindName(k);
    return name == QLatin1String("Unknown") ? QString::number(k) : name;
}

// Being noreturn, it can end a branch of Convert that has no value to return.
[[noreturn]] void cannot(const TGenValue& v, std::uint16_t kind)
{
    throw AppError(QStringLiteral("Nie można przekształcić wartości \"%1\" typu %2 na typ %3.")
                       .arg(ToText(v), kindName(v.Kind), kindName(kind)));
}

// Both bounds are inclusive. varUInt64 stops at the largest signed 64-bit number because TGenValue
// holds its integers in a signed Int.
std::pair<std::int64_t, std::int64_t> rangeOf(std::uint16_t kind)
{
    switch (kind) {
    case varSmallint: return {-32768, 32767};
    case varInteger: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case varShortInt: return {-128, 127};
    case varByte: return {0, 255};
    case varWord: return {0, 65535};
    case varLongWord: return {0, 4294967295LL};
    case varUInt64: return {0, std::numeric_limits<std::int64_t>::max()};
    default: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

// "12,5" and "12.5" both give 12.5, while "1,234.5" becomes "1.234.5" and is refused, so grouped
// numbers do not pass.
bool parseNumber(const QString& text, double& out)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && !t.isEmpty();
}

// The whole trimmed text must fit one of the formats, tried in order. A date without a time gives
// midnight, and serial is left alone when nothing fits.
bool parseDate(const QString& text, double& serial)
{
    const QString t = text.trimmed();
    for (const char* f : {"yyyy-MM-dd", "dd-MM-yyyy", "dd.MM.yyyy", "yyyy-MM-dd hh:mm:ss", "dd-MM-yyyy hh:mm:ss",
                          "yyyy-MM-ddThh:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid()) {
            serial = DelphiTime::fromDateTime(dt);
            return true;
        }
    }
    return false;
}

// Rounds half to even, as the forms' runtime does when a float becomes a whole number.
std::optional<std::int64_t> roundEven(double d)
{
    // The upper bound is 2^63, which no longer fits the result, hence >=; the lower is -2^63,
    // which does fit, hence <. Casting a double outside this range would be undefined behaviour.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return std::nullopt;
    // With the default rounding mode 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0.
    return static_cast<std::int64_t>(std::nearbyint(d));
}

} // namespace

QString ScriptTypeName(std::uint16_t kind)
{
    switch (kind) {
    case varEmpty: case varSmallint: case varInteger: case varDouble: case varCurrency: case varDate: case varBoolean: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64: case varString:
        return kindName(kind);
    default:
        return QStringLiteral("Variant");
    }
}

// Null, arrays and other kinds not listed have no zero and come back unassigned.
TGenValue Zero(std::uint16_t kind)
{
    if (isIntegerKind(kind)) return TGenValue::Integer(0, kind);
    switch (kind) {
    case varSingle: case varDouble: return TGenValue::Double(0, kind);
    case varCurrency: return TGenValue::Money(Currency{0});
    case varDate: return TGenValue::Date(0);
    case varBoolean: return TGenValue::Bool(false);
    case varString: case varUString: {
        TGenValue v = TGenValue::String(QString());
        // The factory stamps varString, so the requested text kind is put back.
        v.Kind = kind;
        return v;
    }
    default: return TGenValue::Unassigned();
    }
}

QString ToText(const TGenValue& v)
{
    if (isIntegerKind(v.Kind)) return QString::number(v.Int);
    switch (v.Kind) {
    case varSingle: case varDouble: {
        // 15 significant digits, written out without an exponent: 1234.56 stays 1234.56 rather than
        // showing the tail of its binary form (1234.559999999999945).
        if (!std::isfinite(v.Float)) return QString::number(v.Float);
        const std::optional<ExactDecimal> d = ExactDecimal::parse(QString::number(v.Float, 'g', 15));
        // Should the decimal parser refuse the digits, they are given as printed, possibly with an
        // exponent.
        return d ? d->toString() : QString::number(v.Float, 'g', 15);
    }
    case varCurrency: return Currency{v.Int}.toString();
    case varDate: {
        const QDateTime dt = DelphiTime::toDateTime(v.Float);
        if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case varBoolean: return v.Int ? QStringLiteral("True") : QStringLiteral("False");
    case varString: case varUString: return v.Text;
    default: return QString();
    }
}

// Text gives False whatever it says, so Convert reads text itself before it comes here.
bool IsNonZero(const TGenValue& v)
{
    if (isIntegerKind(v.Kind) || v.Kind == varCurrency || v.Kind == varBoolean) return v.Int != 0;
    if (v.Kind == varSingle || v.Kind == varDouble || v.Kind == varDate) return v.Float != 0;
    return false;
}

TGenValue Convert(const TGenValue& v, std::uint16_t kind)
{
    // A varEmpty or varVariant target means "leave as it is", so even null passes here; for other
    // targets except varNull it raises on the next line.
    if (kind == varEmpty || kind == varVariant || v.Kind == kind) return v;
    if (v.isNull()) cannot(v, kind);
    if (v.isUnassigned()) return Zero(kind);
    if (kind == varString || kind == varUString) {
        TGenValue t = TGenValue::String(ToText(v));
        t.Kind = kind;
        return t;
    }
    if (isIntegerKind(kind)) {
        // Stays empty when the source has no number, so the single check below covers unreadable
        // text, non-finite floats and arrays along with the range.
        std::optional<std::int64_t> i;
        if (isIntegerKind(v.Kind)) i = v.Int;
        else if (v.Kind == varBoolean) i = v.Int ? -1 : 0;
        else if (v.Kind == varCurrency) i = roundEven(static_cast<double>(v.Int) / Currency::kScale);
        else if (v.Kind == varSingle || v.Kind == varDouble || v.Kind == varDate) i = roundEven(v.Float);
        else if (v.isText()) {
            bool ok = false;
            // Whole numbers are read directly first, because a detour through double would lose
            // digits above 2^53: "9007199254740993" stays exact. "2,5" fails here, is read as 2.5
            // and rounds to 2.
            const qint64 n = v.Text.trimmed().toLongLong(&ok);
            double d = 0;
            if (ok) i = n;
            else if (parseNumber(v.Text, d)) i = roundEven(d);
        }
        // For example 300 converted to varByte exceeds 255 and raises; it is not cut to its low
        // bits.
        const auto [lo, hi] = rangeOf(kind);
        if (!i || *i < lo || *i > hi) cannot(v, kind);
        return TGenValue::Integer(*i, kind);
    }
    switch (kind) {
    case varSingle: case varDouble: case varDate: {
        double d = 0;
        if (isIntegerKind(v.Kind)) d = static_cast<double>(v.Int);
        else if (v.Kind == varBoolean) d = v.Int ? -1 : 0;
        else if (v.Kind == varCurrency) d = static_cast<double>(v.Int) / Currency::kScale;
        else if (v.Kind == varSingle || v.Kind == varDouble || v.Kind == varDate) d = v.Float;
        else if (v.isText()) {
            // A date target tries the date formats first and then a plain number, which is taken
            // as the serial itself.
            if (!(kind == varDate ? (parseDate(v.Text, d) || parseNumber(v.Text, d)) : parseNumber(v.Text, d)))
                cannot(v, kind);
        } else cannot(v, kind);
        return kind == varDate ? TGenValue::Date(d) : TGenValue::Double(d, kind);
    }
    case varCurrency: {
        std::optional<Currency> c;
        if (isIntegerKind(v.Kind)) c = Currency::fromUnits(v.Int);
        else if (v.Kind == varBoolean) c = Currency::fromUnits(v.Int ? -1 : 0);
        else if (v.Kind == varSingle || v.Kind == varDouble || v.Kind == varDate) c = Currency::fromDouble(v.Float);
        else if (v.isText()) {
            // Text goes straight to the currency parser, without passing through a double.
            QString t = v.Text.trimmed();
            t.replace(u',', u'.');
            c = Currency::parse(t);
        }
        if (!c) cannot(v, kind);
        return TGenValue::Money(*c);
    }
    case varBoolean: {
        // "TRUE" and "false" match in any letter case; other text must be a number, so "0,0" gives
        // False, "2" gives True and empty text raises.
        if (v.isText()) {
            const QString t = v.Text.trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return TGenValue::Bool(true);
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return TGenValue::Bool(false);
            double d = 0;
            if (!parseNumber(t, d)) cannot(v, kind);
            return TGenValue::Bool(d != 0);
        }
        return TGenValue::Bool(IsNonZero(v));
    }
    default: cannot(v, kind);
    }
}

} // namespace GenValue
