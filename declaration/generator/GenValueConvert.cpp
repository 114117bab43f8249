#include "declaration/generator/GenValueConvert.h"

#include "declaration/xsd/DecimalText.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace GenValue {

namespace {

bool isIntegerKind(std::uint16_t k) { return k == 2 || k == 3 || (k >= 16 && k <= 21); }

QString kindName(std::uint16_t k)
{
    switch (k) {
    case 0: return QStringLiteral("Empty");
    case 1: return QStringLiteral("Null");
    case 2: return QStringLiteral("Smallint");
    case 3: return QStringLiteral("Integer");
    case 4: return QStringLiteral("Single");
    case 5: return QStringLiteral("Double");
    case 6: return QStringLiteral("Currency");
    case 7: return QStringLiteral("Date");
    case 11: return QStringLiteral("Boolean");
    case 16: return QStringLiteral("ShortInt");
    case 17: return QStringLiteral("Byte");
    case 18: return QStringLiteral("Word");
    case 19: return QStringLiteral("LongWord");
    case 20: return QStringLiteral("Int64");
    case 21: return QStringLiteral("UInt64");
    case 256: case 258: return QStringLiteral("String");
    default: return QString::number(k);
    }
}

[[noreturn]] void cannot(const TGenValue& v, std::uint16_t kind)
{
    throw AppError(QStringLiteral("Nie można przekształcić wartości \"%1\" typu %2 na typ %3.")
                       .arg(ToText(v), kindName(v.Kind), kindName(kind)));
}

std::pair<std::int64_t, std::int64_t> rangeOf(std::uint16_t kind)
{
    switch (kind) {
    case 2: return {-32768, 32767};
    case 3: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case 16: return {-128, 127};
    case 17: return {0, 255};
    case 18: return {0, 65535};
    case 19: return {0, 4294967295LL};
    case 21: return {0, std::numeric_limits<std::int64_t>::max()};
    default: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    }
}

bool parseNumber(const QString& text, double& out)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && !t.isEmpty();
}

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
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return std::nullopt;
    return static_cast<std::int64_t>(std::nearbyint(d));
}

} // namespace

QString ScriptTypeName(std::uint16_t kind)
{
    switch (kind) {
    case 0: case 2: case 3: case 5: case 6: case 7: case 11: case 16: case 17: case 18: case 19: case 20: case 256:
        return kindName(kind);
    default:
        return QStringLiteral("Variant");
    }
}

TGenValue Zero(std::uint16_t kind)
{
    if (isIntegerKind(kind)) return TGenValue::Integer(0, kind);
    switch (kind) {
    case 4: case 5: return TGenValue::Double(0, kind);
    case 6: return TGenValue::Money(Currency{0});
    case 7: return TGenValue::Date(0);
    case 11: return TGenValue::Bool(false);
    case 256: case 258: {
        TGenValue v = TGenValue::String(QString());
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
    case 4: case 5: {
        // 15 significant digits, written out without an exponent: 1234.56 stays 1234.56 rather than
        // showing the tail of its binary form (1234.559999999999945).
        if (!std::isfinite(v.Float)) return QString::number(v.Float);
        const std::optional<DecimalText> d = DecimalText::parse(QString::number(v.Float, 'g', 15));
        return d ? d->toString() : QString::number(v.Float, 'g', 15);
    }
    case 6: return Currency{v.Int}.toString();
    case 7: {
        const QDateTime dt = DelphiTime::toDateTime(v.Float);
        if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case 11: return v.Int ? QStringLiteral("True") : QStringLiteral("False");
    case 256: case 258: return v.Text;
    default: return QString();
    }
}

bool IsNonZero(const TGenValue& v)
{
    if (isIntegerKind(v.Kind) || v.Kind == 6 || v.Kind == 11) return v.Int != 0;
    if (v.Kind == 4 || v.Kind == 5 || v.Kind == 7) return v.Float != 0;
    return false;
}

TGenValue Convert(const TGenValue& v, std::uint16_t kind)
{
    if (kind == 0 || kind == 12 || v.Kind == kind) return v;
    if (v.isNull()) cannot(v, kind);
    if (v.isUnassigned()) return Zero(kind);
    if (kind == 256 || kind == 258) {
        TGenValue t = TGenValue::String(ToText(v));
        t.Kind = kind;
        return t;
    }
    if (isIntegerKind(kind)) {
        std::optional<std::int64_t> i;
        if (isIntegerKind(v.Kind)) i = v.Int;
        else if (v.Kind == 11) i = v.Int ? -1 : 0;
        else if (v.Kind == 6) i = roundEven(static_cast<double>(v.Int) / Currency::kScale);
        else if (v.Kind == 4 || v.Kind == 5 || v.Kind == 7) i = roundEven(v.Float);
        else if (v.isText()) {
            bool ok = false;
            const qint64 n = v.Text.trimmed().toLongLong(&ok);
            double d = 0;
            if (ok) i = n;
            else if (parseNumber(v.Text, d)) i = roundEven(d);
        }
        const auto [lo, hi] = rangeOf(kind);
        if (!i || *i < lo || *i > hi) cannot(v, kind);
        return TGenValue::Integer(*i, kind);
    }
    switch (kind) {
    case 4: case 5: case 7: {
        double d = 0;
        if (isIntegerKind(v.Kind)) d = static_cast<double>(v.Int);
        else if (v.Kind == 11) d = v.Int ? -1 : 0;
        else if (v.Kind == 6) d = static_cast<double>(v.Int) / Currency::kScale;
        else if (v.Kind == 4 || v.Kind == 5 || v.Kind == 7) d = v.Float;
        else if (v.isText()) {
            if (!(kind == 7 ? (parseDate(v.Text, d) || parseNumber(v.Text, d)) : parseNumber(v.Text, d)))
                cannot(v, kind);
        } else cannot(v, kind);
        return kind == 7 ? TGenValue::Date(d) : TGenValue::Double(d, kind);
    }
    case 6: {
        std::optional<Currency> c;
        if (isIntegerKind(v.Kind)) c = Currency::fromUnits(v.Int);
        else if (v.Kind == 11) c = Currency::fromUnits(v.Int ? -1 : 0);
        else if (v.Kind == 4 || v.Kind == 5 || v.Kind == 7) c = Currency::fromDouble(v.Float);
        else if (v.isText()) {
            QString t = v.Text.trimmed();
            t.replace(u',', u'.');
            c = Currency::parse(t);
        }
        if (!c) cannot(v, kind);
        return TGenValue::Money(*c);
    }
    case 11: {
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
