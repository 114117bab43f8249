/*
 * Implements a dynamically typed value: a type tag picks which stored field holds the data, and
 * integers, booleans and currency share one 64-bit field. The conversions are the base layer;
 * asType combines them with range checks, and the operators pick a numeric class for their
 * operands and then convert through the same methods. Text goes through the VariantText parsers
 * and formatters at the end, which accept either decimal separator but write the process-wide one.
 * Failures surface as VariantError, while the parsers report theirs by returning false.
 */
#include "platform/Variant.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Shared by the whole process and atomic, so threads may format while another changes it. It
// affects output only; the parsers accept both comma and dot.
std::atomic<char16_t> gDecimalSeparator{u','};

// Exactly 2^63, which a double can hold, unlike the largest qint64. Range tests therefore use it
// as an exclusive upper bound.
constexpr double kTwo63 = 9223372036854775808.0;

// Control characters count as blank along with the space; a non-breaking space (160) does not.
bool isBlank(QChar c) { return c.unicode() <= 32; }

QString trimmedBlank(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Rounds half to even into a 64-bit integer; false when out of range or not finite.
bool roundToInt64(long double v, qint64& out)
{
    if (!std::isfinite(v)) return false;
    const long double r = std::nearbyintl(v);   // the default rounding mode: half to even
    // The range is half open: -2^63 fits and 2^63 does not. The test has to precede the cast,
    // which is undefined for a value out of range.
    if (r < -static_cast<long double>(kTwo63) || r >= static_cast<long double>(kTwo63)) return false;
    out = static_cast<qint64>(r);
    return true;
}

// Gives the inclusive bounds of an integer type; false means the type is not an integer one, and
// lo and hi are then left unset.
bool rangeOf(quint16 type, qint64& lo, qint64& hi)
{
    switch (type) {
    case Variant::SmallInt: lo = -32768; hi = 32767; return true;
    case Variant::Integer: lo = std::numeric_limits<qint32>::min(); hi = std::numeric_limits<qint32>::max(); return true;
    case Variant::ShortInt: lo = -128; hi = 127; return true;
    case Variant::Byte: lo = 0; hi = 255; return true;
    case Variant::Word: lo = 0; hi = 65535; return true;
    case Variant::LongWord: lo = 0; hi = 4294967295LL; return true;
    case Variant::Int64:
    case Variant::UInt64:
        // Values are stored in a signed 64-bit field, so the unsigned type is also capped at the
        // largest qint64.
        lo = type == Variant::UInt64 ? 0 : std::numeric_limits<qint64>::min();
        hi = std::numeric_limits<qint64>::max();
        return true;
    default: return false;
    }
}

// Reads just the two words, in any letter case and with blanks around them. On false, out is
// untouched and the caller tries another reading.
bool textAsBool(const QString& s, bool& out)
{
    const QString t = trimmedBlank(s);
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) { out = true; return true; }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) { out = false; return true; }
    return false;
}

[[noreturn]] void divisionByZero() { throw VariantError(QStringLiteral("Dzielenie przez zero")); }
[[noreturn]] void intOverflow() { throw VariantError(QStringLiteral("Przepełnienie liczby całkowitej")); }
[[noreturn]] void floatOverflow() { throw VariantError(QStringLiteral("Przepełnienie wartości zmiennoprzecinkowej")); }

// The operators compute in long double, whose range may exceed that of double, so a finite result
// can still be too large. Checking before the narrowing turns that, infinity and NaN into an
// error.
double checkedFloat(long double v)
{
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<double>::max()) floatOverflow();
    return static_cast<double>(v);
}

// Numeric classes of the operands of arithmetic.
enum class NumClass { Int, Dbl, Cur, Dat };

// Callers rule out Null and arrays first, as both would land in the last return. Booleans and
// Empty count as integers, with True as -1 and Empty as 0.
NumClass classOf(const Variant& v)
{
    if (v.isIntegerKind() || v.isBool() || v.isEmpty()) return NumClass::Int;
    if (v.type() == Variant::CurrencyT) return NumClass::Cur;
    if (v.type() == Variant::Date) return NumClass::Dat;
    return NumClass::Dbl;   // floats, and text read as a number
}

// LongWord counts as wide because its values reach 4294967295, beyond a signed 32-bit integer.
bool narrowInt(const Variant& v) { return v.type() != Variant::Int64 && v.type() != Variant::UInt64 && v.type() != Variant::LongWord; }

// Keeps small arithmetic in 32 bits but widens when the result needs it: 2147483647 + 1 becomes a
// 64-bit 2147483648. One wide operand is enough to keep the result wide, however small it is.
Variant intResult(qint64 r, const Variant& a, const Variant& b)
{
    if (narrowInt(a) && narrowInt(b) && r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max())
        return Variant(static_cast<int>(r));
    return Variant(r);
}

// Currency is a count of ten-thousandths in 64 bits. Callers compute in 128 bits and check here
// once, so intermediate values cannot wrap unnoticed.
Currency curFrom128(__int128 v)
{
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        throw VariantError(QStringLiteral("Przepełnienie wartości typu Currency"));
    return Currency{static_cast<qint64>(v)};
}

// a * b / 10000 with halves to even
__int128 mulDivHalfEven(__int128 a, __int128 b, __int128 d)
{
    // Both factors come from 64-bit values, so the product fits in 128 bits.
    const __int128 p = a * b;
    __int128 q = p / d, r = p % d;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // In a multiplication, 0.0005 * 0.1 is 5 * 1000 = 5000 over 10000: an exact half with q = 0,
    // which is even and stays. 0.0015 * 0.1 gives 15000, so q = 1 is odd and becomes 2.
    if (twice > d || (twice == d && (q % 2 != 0))) q += (p < 0 ? -1 : 1);
    return q;
}

} // namespace

QChar Variant::decimalSeparator() { return QChar(gDecimalSeparator.load()); }
void Variant::setDecimalSeparator(QChar c) { gDecimalSeparator.store(c.unicode()); }

QString Variant::typeName(quint16 type)
{
    // The element code is what remains under the mask, which is wide enough for the text kinds 256
    // and 258. 0x2003 gives "Array Integer".
    if (type & ArrayFlag) return QStringLiteral("Array ") + typeName(type & 0xFFF);
    return varKindName(type);
}

// Stores the value without checking that it fits the type; asType does that check before calling.
// A type that is not an integer one is replaced by Int64.
Variant Variant::integer(qint64 value, quint16 type)
{
    Variant v;
    v.FType = isIntegerType(type) ? type : quint16(Int64);
    v.FInt = value;
    return v;
}

Variant Variant::array(std::vector<Variant> items, quint16 elementType, int lowBound)
{
    Variant v;
    // The tag is the bare flag, with the element kind kept in the shared block. The tests for
    // FType == ArrayFlag in asType and toDateSerial depend on this.
    v.FType = ArrayFlag;
    v.FArray = std::make_shared<VariantArray>();
    v.FArray->elementType = elementType;
    v.FArray->lowBound = lowBound;
    v.FArray->items = std::move(items);
    return v;
}

// Copy on write: copies of an array variant share one block until one of them asks to write. Call
// it on arrays only, and do not keep the reference after copying the variant, since writes through
// it would then show in both copies.
VariantArray& Variant::arrayDataForWrite()
{
    if (FArray.use_count() > 1) FArray = std::make_shared<VariantArray>(*FArray);
    return *FArray;
}

// Ends in a throw, which is why the switch branches that finish with this call have no return
// after it.
void Variant::conversionError(quint16 target) const
{
    throw VariantError(QStringLiteral("Nie można przekształcić wartości typu (%1) na typ (%2)")
                           .arg(typeName(type()), typeName(target)));
}

qint64 Variant::toInt64() const
{
    switch (FType) {
    case Empty: return 0;
    // True is -1 in every numeric conversion here, so bitwise operators see all bits set.
    case Boolean: return FInt ? -1 : 0;
    case Single: case Double: case Date: {
        qint64 r;
        if (!roundToInt64(FDouble, r))
            throw VariantError(QStringLiteral("Przepełnienie przy przekształcaniu wartości typu (%1) na typ (Int64)")
                                   .arg(typeName(FType)));
        return r;
    }
    case CurrencyT: {
        qint64 q = FInt / 10000, r = FInt % 10000;
        const qint64 twice = (r < 0 ? -r : r) * 2;
        // Same half-to-even rule as for floats: 2.5 is 25000, q = 2 is even and stays; 3.5 gives q
        // = 3 and becomes 4. The sign comes from FInt because q may be 0: -0.75 has q = 0 and must
        // become -1.
        if (twice > 10000 || (twice == 10000 && (q % 2 != 0))) q += FInt < 0 ? -1 : 1;
        return q;
    }
    case String: case UString: {
        qint64 i;
        // The integer reading comes first because a double would lose digits above 2^53. Text such
        // as "2,5" then goes through a double and gets its rounding and range check, giving 2.
        if (VariantText::parseInt64(FString, i)) return i;
        double d;
        if (VariantText::parseFloat(FString, d)) return Variant(d).toInt64();
        bool b;
        if (textAsBool(FString, b)) return b ? -1 : 0;
        conversionError(Int64);
    }
    default:
        if (isIntegerKind()) return FInt;
        conversionError(Int64);
    }
}

// Going through asType adds the 32-bit range check, so a larger value throws instead of being cut.
int Variant::toInt() const { return asType(Integer).rawInt(); }

double Variant::toDouble() const
{
    switch (FType) {
    case Empty: return 0;
    case Boolean: return FInt ? -1 : 0;
    case Single: case Double: case Date: return FDouble;
    case CurrencyT: return static_cast<double>(FInt) / 10000.0;
    case String: case UString: {
        double d;
        // Unlike toInt64, this does not try the integer parser, so hexadecimal text such as "$10"
        // is not a number here.
        if (VariantText::parseFloat(FString, d)) return d;
        bool b;
        if (textAsBool(FString, b)) return b ? -1 : 0;
        conversionError(Double);
    }
    default:
        if (isIntegerKind()) return static_cast<double>(FInt);
        conversionError(Double);
    }
}

Currency Variant::toCurrency() const
{
    switch (FType) {
    case Empty: return Currency{0};
    case Boolean: return Currency{FInt ? -10000 : 0};
    case CurrencyT: return Currency{FInt};
    case Single: case Double: case Date: {
        auto c = Currency::fromDouble(FDouble);
        if (!c) throw VariantError(QStringLiteral("Przepełnienie przy przekształcaniu wartości typu (%1) na typ (Currency)")
                                       .arg(typeName(FType)));
        return *c;
    }
    case String: case UString: {
        QString t = trimmedBlank(FString);
        // The comma becomes a dot only when there is no dot already. Parsing the decimal text
        // directly avoids a detour through a double; the parseFloat fallback below also takes
        // exponents.
        if (!t.contains(QLatin1Char('.'))) t.replace(QLatin1Char(','), QLatin1Char('.'));
        if (auto c = Currency::parse(t, QLatin1Char('.'))) return *c;
        double d;
        if (VariantText::parseFloat(FString, d)) return Variant(d).toCurrency();
        bool b;
        if (textAsBool(FString, b)) return Currency{b ? -10000 : 0};
        conversionError(CurrencyT);
    }
    default:
        // Scaling happens in 128 bits: 922337203685477 still fits after the multiplication, while
        // 922337203685478 is reported as overflow.
        if (isIntegerKind()) return curFrom128(static_cast<__int128>(FInt) * 10000);
        conversionError(CurrencyT);
    }
}

double Variant::toDateSerial() const
{
    if (isString()) {
        double d;
        // Text has to be a date or a time here. A bare number such as "45000" is an error,
        // although the integer 45000 converts as a day count.
        if (VariantText::parseDate(FString, d)) return d;
        conversionError(Date);
    }
    if (FType == Boolean || FType == Null || FType == ArrayFlag) conversionError(Date);
    return toDouble();
}

bool Variant::toBool() const
{
    switch (FType) {
    case Empty: return false;
    case Boolean: return FInt != 0;
    case Single: case Double: case Date: return FDouble != 0;
    case CurrencyT: return FInt != 0;
    case String: case UString: {
        bool b;
        if (textAsBool(FString, b)) return b;
        double d;
        if (VariantText::parseFloat(FString, d)) return d != 0;
        conversionError(Boolean);
    }
    default:
        // Any non-zero number is true, not just -1.
        if (isIntegerKind()) return FInt != 0;
        conversionError(Boolean);
    }
}

QString Variant::toString() const
{
    switch (FType) {
    case Empty: return QString();
    case Boolean: return FInt ? QStringLiteral("True") : QStringLiteral("False");
    case Single: case Double: return VariantText::floatToStr(FDouble, decimalSeparator());
    case Date: return VariantText::dateToStr(FDouble);
    case CurrencyT: return Currency{FInt}.toString(decimalSeparator());
    case String: case UString: return FString;
    default:
        if (isIntegerKind()) return QString::number(FInt);
        // Null and arrays have no text form and throw, while Empty gives an empty string.
        conversionError(String);
    }
}

Variant Variant::asType(quint16 target) const
{
    // An array skips this shortcut and is rebuilt below, even if its type already matches.
    if (target == type() && FType != ArrayFlag) return *this;
    if (target & ArrayFlag) {
        if (FType != ArrayFlag) conversionError(target);
        const quint16 elem = target & 0xFFF;
        std::vector<Variant> items;
        items.reserve(FArray->items.size());
        // Each element is converted by its own rules into a new list. If one fails, the exception
        // leaves this value unchanged. With element type Any the elements keep their own types.
        for (const Variant& v : FArray->items) items.push_back(elem == Any ? v : v.asType(elem));
        return array(std::move(items), elem, FArray->lowBound);
    }
    switch (target) {
    case Empty: return Variant();
    case Null: return null();
    case Any: return *this;
    case Single: {
        const double d = toDouble();
        // Tested before the cast, since converting a double beyond the float range is undefined.
        if (std::fabs(d) > std::numeric_limits<float>::max()) floatOverflow();
        // The trip through float drops the precision a Single cannot hold, so 0.1 is stored as
        // about 0.100000001. The constructor tags the value as a double, hence the new tag
        // afterwards.
        Variant v(static_cast<double>(static_cast<float>(d)));
        v.FType = Single;
        return v;
    }
    case Double: return Variant(toDouble());
    case CurrencyT: return Variant(toCurrency());
    case Date: return date(toDateSerial());
    case Boolean: return Variant(toBool());
    case String: return Variant(toString());
    // Both text kinds use the same string field, so changing the tag completes the conversion.
    case UString: { Variant v(toString()); v.FType = UString; return v; }
    default: break;
    }
    qint64 lo, hi;
    if (!rangeOf(target, lo, hi)) conversionError(target);
    qint64 i = toInt64();
    // toInt64 gives -1 for True, which an unsigned target would reject: Byte gets 255 and Word
    // 65535, while SmallInt keeps -1.
    if (FType == Boolean && i < 0 && lo == 0) i = hi;   // True becomes all bits set
    // Out of range is an error, not a wrap: 300 does not become 44 as a Byte.
    if (i < lo || i > hi)
        throw VariantError(QStringLiteral("Przepełnienie przy przekształcaniu wartości typu (%1) na typ (%2)")
                               .arg(typeName(type()), typeName(target)));
    return integer(i, target);
}

// ---- operators -------------------------------------------------------------------------------

Variant Variant::binary(Op op, const Variant& a, const Variant& b)
{
    // The order of the checks decides the meaning: arrays fail, Null spreads, bitwise and
    // whole-number operators return early, text is joined, and what is left is computed as date,
    // double, currency or integer, in that order.
    if (a.isArray() || b.isArray())
        throw VariantError(QStringLiteral("Niedozwolona operacja na wartościach typu (%1) i (%2)")
                               .arg(typeName(a.type()), typeName(b.type())));
    // Comes before the operator is looked at, so Null And False is Null, and Null divided by 0 is
    // Null without an error.
    if (a.isNull() || b.isNull()) return null();

    switch (op) {
    case Op::And: case Op::Or: case Op::Xor: {
        // Logical needs a Boolean on one side and a Boolean, text or Empty on the other. With a
        // number the operation is bitwise: True And 6 is -1 & 6, which is 6.
        const bool logical = (a.isBool() || b.isBool()) &&
                             (a.isBool() || a.isString() || a.isEmpty()) && (b.isBool() || b.isString() || b.isEmpty());
        if (logical) {
            const bool x = a.toBool(), y = b.toBool();
            return Variant(op == Op::And ? (x && y) : op == Op::Or ? (x || y) : (x != y));
        }
        const qint64 x = a.toInt64(), y = b.toInt64();
        return intResult(op == Op::And ? (x & y) : op == Op::Or ? (x | y) : (x ^ y), a, b);
    }
    case Op::Shl: case Op::Shr: {
        const qint64 x = a.toInt64(), y = b.toInt64();
        // C++ leaves shifts by a negative count or by 64 and more undefined, so these yield 0.
        if (y < 0 || y > 63) return Variant(qint64(0));
        // Unsigned, so a right shift brings in zeros instead of the sign: -1 Shr 60 is 15.
        const quint64 ux = static_cast<quint64>(x);
        return intResult(static_cast<qint64>(op == Op::Shl ? ux << y : ux >> y), a, b);
    }
    case Op::IntDiv: case Op::Mod: {
        // Fractions are rounded before the division: 7.5 IntDiv 2 is 8 / 2, which is 4. The
        // quotient is cut toward zero and the remainder takes the sign of the dividend, so -7 and
        // 2 give -3 and -1.
        const qint64 x = a.toInt64(), y = b.toInt64();
        if (y == 0) divisionByZero();
        // The quotient 2^63 does not fit, and C++ leaves both / and % undefined for this pair. The
        // remainder is mathematically 0, so Mod can still answer.
        if (x == std::numeric_limits<qint64>::min() && y == -1) {
            if (op == Op::Mod) return intResult(0, a, b);
            intOverflow();
        }
        return intResult(op == Op::IntDiv ? x / y : x % y, a, b);
    }
    default: break;
    }

    // Two texts are joined, so "2" + "3" is "23", while "2" + 3 goes on as numbers and gives 5.
    // Empty acts as empty text, but two Empties stay Empty.
    if (op == Op::Add && (a.isString() || a.isEmpty()) && (b.isString() || b.isEmpty())) {
        if (a.isEmpty() && b.isEmpty()) return Variant();
        return Variant(a.toString() + b.toString());
    }

    const NumClass ca = classOf(a), cb = classOf(b);
    if (ca == NumClass::Dat || cb == NumClass::Dat) {
        // Text next to a date is read as a date or time, not as a plain number.
        const long double x = a.isString() ? a.toDateSerial() : a.toDouble();
        const long double y = b.isString() ? b.toDateSerial() : b.toDouble();
        switch (op) {
        case Op::Add: return date(checkedFloat(x + y));
        case Op::Sub:
            // The difference of two Date values is a plain number of days; the other combinations
            // stay a date.
            return (ca == NumClass::Dat && cb == NumClass::Dat) ? Variant(checkedFloat(x - y)) : date(checkedFloat(x - y));
        case Op::Mul: return Variant(checkedFloat(x * y));
        default:
            if (y == 0) divisionByZero();
            return Variant(checkedFloat(x / y));
        }
    }
    // Dividing two integers belongs here, so 7 / 2 is 3.5 and the integer switch at the end gets
    // no division. Currency mixed with a float or with text also becomes a double.
    if (ca == NumClass::Dbl || cb == NumClass::Dbl || (op == Op::Div && ca == NumClass::Int && cb == NumClass::Int)) {
        const long double x = a.toDouble(), y = b.toDouble();
        switch (op) {
        case Op::Add: return Variant(checkedFloat(x + y));
        case Op::Sub: return Variant(checkedFloat(x - y));
        case Op::Mul: return Variant(checkedFloat(x * y));
        default:
            if (y == 0) divisionByZero();
            return Variant(checkedFloat(x / y));
        }
    }
    if (ca == NumClass::Cur || cb == NumClass::Cur) {
        const __int128 x = a.toCurrency().value, y = b.toCurrency().value;
        switch (op) {
        case Op::Add: return Variant(curFrom128(x + y));
        case Op::Sub: return Variant(curFrom128(x - y));
        // Both values are scaled by 10000, so one factor must be divided out: 1.5 * 2 is 15000 *
        // 20000 / 10000 = 30000, which is 3.0000.
        case Op::Mul: return Variant(curFrom128(mulDivHalfEven(x, y, 10000)));
        default:
            if (y == 0) divisionByZero();
            return Variant(curFrom128(mulDivHalfEven(x, 10000, y)));
        }
    }
    // Left here are integers, Booleans and Empty. True + 1 is -1 + 1, which is 0. Overflow beyond
    // 64 bits throws instead of turning into a double.
    const qint64 x = a.toInt64(), y = b.toInt64();
    qint64 r = 0;
    bool overflow = false;
    switch (op) {
    case Op::Add: overflow = __builtin_add_overflow(x, y, &r); break;
    case Op::Sub: overflow = __builtin_sub_overflow(x, y, &r); break;
    case Op::Mul: overflow = __builtin_mul_overflow(x, y, &r); break;
    default: break;
    }
    if (overflow) intOverflow();
    return intResult(r, a, b);
}

Variant Variant::negate(const Variant& a)
{
    if (a.isNull()) return a;
    if (a.isArray()) a.conversionError(Double);
    switch (a.FType) {
    case Empty: return Variant(0);
    // Negates a copy, so that a Single keeps its type.
    case Single: case Double: { Variant v = a; v.FDouble = -a.FDouble; return v; }
    case Date: return date(-a.FDouble);
    case CurrencyT:
        if (a.FInt == std::numeric_limits<qint64>::min()) intOverflow();
        return Variant(Currency{-a.FInt});
    case String: case UString: return Variant(-a.toDouble());
    default: {
        const qint64 x = a.toInt64();
        // The lowest value has no positive counterpart in 64 bits.
        if (x == std::numeric_limits<qint64>::min()) intOverflow();
        // intResult may widen: negating the Integer -2147483648 gives a 64-bit 2147483648. A
        // Boolean is replaced by an integer operand, and negating True gives 1.
        return intResult(-x, a.isBool() ? Variant(0) : a, a.isBool() ? Variant(0) : a);
    }
    }
}

Variant Variant::logicalNot(const Variant& a)
{
    if (a.isNull()) return a;
    if (a.isBool() || a.isEmpty()) return Variant(!a.toBool());
    if (a.isString()) {
        bool b;
        // The words true and false are negated logically. Other text falls through to the bitwise
        // form, where "5" gives -6.
        if (textAsBool(a.FString, b)) return Variant(!b);
    }
    return intResult(~a.toInt64(), a, a);
}

bool Variant::compare(Cmp cmp, const Variant& a, const Variant& b)
{
    auto result = [cmp](int c) {
        switch (cmp) {
        case Cmp::Eq: return c == 0;
        case Cmp::Ne: return c != 0;
        case Cmp::Lt: return c < 0;
        case Cmp::Le: return c <= 0;
        case Cmp::Gt: return c > 0;
        default: return c >= 0;
        }
    };
    if (a.isArray() || b.isArray())
        throw VariantError(QStringLiteral("Niedozwolone porównanie wartości typu (%1) i (%2)")
                               .arg(typeName(a.type()), typeName(b.type())));
    if (a.isNull() || b.isNull()) {
        const bool both = a.isNull() && b.isNull();
        // Null equals Null and differs from everything else. The ordering tests are false with a
        // Null on either side, so even Null <= Null is false.
        if (cmp == Cmp::Eq) return both;
        if (cmp == Cmp::Ne) return !both;
        return false;
    }
    if (a.isEmpty() && b.isEmpty()) return result(0);
    // Compared by character code and case-sensitively: "10" sorts before "9" and "Z" before "a".
    if (a.isString() && b.isString()) return result(a.FString.compare(b.FString));
    if ((a.isString() || a.isEmpty()) && (b.isString() || b.isEmpty())) return result(a.toString().compare(b.toString()));
    // Two texts have already returned, so at least one side is a Boolean. False sorts before True
    // here, even though True is numerically -1. Against an integer the numeric value counts: True
    // equals -1, not 1.
    if ((a.isBool() || a.isEmpty() || a.isString()) && (b.isBool() || b.isEmpty() || b.isString())) {
        const int x = a.toBool() ? 1 : 0, y = b.toBool() ? 1 : 0;
        return result(x - y);
    }
    const NumClass ca = classOf(a), cb = classOf(b);
    if (ca == NumClass::Int && cb == NumClass::Int && !a.isString() && !b.isString()) {
        const qint64 x = a.toInt64(), y = b.toInt64();
        return result(x < y ? -1 : x > y ? 1 : 0);
    }
    if ((ca == NumClass::Cur || cb == NumClass::Cur) && ca != NumClass::Dbl && cb != NumClass::Dbl &&
        ca != NumClass::Dat && cb != NumClass::Dat) {
        // Compares whole ten-thousandths, free of binary rounding. An integer too large for
        // Currency throws here.
        const qint64 x = a.toCurrency().value, y = b.toCurrency().value;
        return result(x < y ? -1 : x > y ? 1 : 0);
    }
    // Text is read as a date against a date and as a number otherwise, so "10" is greater than 9.
    // Text that cannot be read throws.
    const double x = (a.isString() && cb == NumClass::Dat) ? a.toDateSerial() : a.toDouble();
    const double y = (b.isString() && ca == NumClass::Dat) ? b.toDateSerial() : b.toDouble();
    return result(x < y ? -1 : x > y ? 1 : 0);
}

// ---- text forms --------------------------------------------------------------------------------

namespace VariantText {

QString floatToStr(double v, QChar sep)
{
    // Infinity and NaN are written as "0", just like zero; a negative zero loses its sign.
    if (v == 0 || !std::isfinite(v)) return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);   // d.dddddddddddddde±XX: 15 significant digits
    const QString s = QString::fromLatin1(buf);
    const bool negative = s.startsWith(QLatin1Char('-'));
    const qsizetype ePos = s.indexOf(QLatin1Char('e'));
    QString digits = s.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    int exponent = s.mid(ePos + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    QString out;
    // Exponents from -4 to 14 are written out in full, others in scientific form, such as "1E15"
    // or "1,5E-5" with a comma separator.
    if (exponent < 15 && exponent >= -4) {
        if (exponent >= 0) {
            // The digits are all before the separator: 1500 has digits "15" and exponent 3, so two
            // zeros are added. For 12.5, digits "125" and exponent 1 take the other branch and are
            // split after two.
            if (digits.size() <= exponent + 1) {
                out = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
            } else {
                out = digits.left(exponent + 1) + sep + digits.mid(exponent + 1);
            }
        } else {
            // 0.00125 has exponent -3, so two zeros go between the separator and the digits "125".
            out = QStringLiteral("0") + sep + QString(-exponent - 1, QLatin1Char('0')) + digits;
        }
    } else {
        out = digits.left(1);
        if (digits.size() > 1) out += sep + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    }
    if (negative) out.prepend(QLatin1Char('-'));
    return out;
}

// Checks the syntax itself and builds a copy in the form std::from_chars expects: dot as separator
// and no leading plus. Out is written only on success.
bool parseFloat(const QString& text, double& out)
{
    const QString t = trimmedBlank(text);
    if (t.isEmpty() || t.size() > 400) return false;
    QByteArray ascii;
    ascii.reserve(t.size());
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        if (t[0] == QLatin1Char('-')) ascii += '-';
        i = 1;
    }
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c >= '0' && c <= '9') { ascii += char(c); digits = true; continue; }
        // One separator is allowed. In "1.234,5" the comma ends the loop and the exponent test
        // then refuses the text, so thousands separators are not read.
        if ((c == '.' || c == ',') && !point) { ascii += '.'; point = true; continue; }
        break;
    }
    if (!digits) return false;
    if (i < t.size()) {
        const char16_t c = t[i].unicode();
        if (c != 'e' && c != 'E') return false;
        ascii += 'e';
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ascii += char(t[i++].unicode());
        bool expDigits = false;
        for (; i < t.size(); ++i) {
            const char16_t d = t[i].unicode();
            if (d < '0' || d > '9') return false;
            ascii += char(d);
            expDigits = true;
        }
        // Without this check "5e" would read as 5, because from_chars stops before an incomplete
        // exponent.
        if (!expDigits) return false;
    }
    double d = 0;
    const auto r = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow does not read.
        if (ascii.contains("e-")) { out = 0; return true; }
        return false;
    }
    if (r.ec != std::errc() || !std::isfinite(d)) return false;
    out = d;
    return true;
}

bool parseInt64(const QString& text, qint64& out)
{
    const QString t = trimmedBlank(text);
    if (t.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) { negative = t[0] == QLatin1Char('-'); i = 1; }
    int base = 10;
    // The prefix follows the sign, so "-$10" is -16.
    if (i < t.size() && t[i] == QLatin1Char('$')) { base = 16; ++i; }
    else if (i + 1 < t.size() && t[i] == QLatin1Char('0') && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) { base = 16; i += 2; }
    if (i >= t.size()) return false;
    unsigned __int128 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Checking after each digit keeps the 128-bit value from overflowing on long input. 2^63
        // itself passes, since it is valid after a minus sign; the next check refuses it without
        // one.
        if (v > static_cast<unsigned __int128>(kTwo63)) return false;
    }
    if (!negative && v > static_cast<unsigned __int128>(std::numeric_limits<qint64>::max())) return false;
    // Negated in 128 bits because 2^63 does not fit a qint64 before the sign is applied.
    out = negative ? static_cast<qint64>(-static_cast<__int128>(v)) : static_cast<qint64>(v);
    return true;
}

namespace {
// Reads up to maxDigits digits and moves i past them. Further digits stay in place, so "123" with
// a limit of 2 leaves the "3" to fail the caller's separator or end test.
bool readNumber(const QString& s, qsizetype& i, int maxDigits, int& out)
{
    int n = 0, count = 0;
    while (i < s.size() && s[i].unicode() >= '0' && s[i].unicode() <= '9' && count < maxDigits) {
        n = n * 10 + (s[i].unicode() - '0');
        ++i;
        ++count;
    }
    out = n;
    return count > 0;
}

bool parseTime(const QString& s, double& frac)
{
    qsizetype i = 0;
    int h, m, sec = 0;
    if (!readNumber(s, i, 2, h) || i >= s.size() || s[i] != QLatin1Char(':')) return false;
    ++i;
    if (!readNumber(s, i, 2, m)) return false;
    if (i < s.size() && s[i] == QLatin1Char(':')) {
        ++i;
        if (!readNumber(s, i, 2, sec)) return false;
    }
    // Requires the whole text to be used up; 24:00 and a 60th second are refused.
    if (i != s.size() || h > 23 || m > 59 || sec > 59) return false;
    // The time as a fraction of a day: 06:00 is 21600 / 86400 = 0.25.
    frac = (h * 3600 + m * 60 + sec) / 86400.0;
    return true;
}
} // namespace

bool parseDate(const QString& text, double& serial)
{
    QString t = trimmedBlank(text);
    if (t.isEmpty()) return false;
    QString datePart = t, timePart;
    qsizetype sp = t.indexOf(QLatin1Char(' '));
    if (sp < 0) sp = t.indexOf(QLatin1Char('T'));
    if (sp > 0) { datePart = t.left(sp); timePart = trimmedBlank(t.mid(sp + 1)); }
    // Without a dot or dash the text can only be a time, returned as a bare fraction: "12:00"
    // gives 0.5.
    if (!datePart.contains(QLatin1Char('.')) && !datePart.contains(QLatin1Char('-'))) {
        double frac;
        if (timePart.isEmpty() && parseTime(datePart, frac)) { serial = frac; return true; }
        return false;
    }
    int y, m, d;
    qsizetype i = 0;
    if (datePart.contains(QLatin1Char('-'))) {   // yyyy-mm-dd
        if (!readNumber(datePart, i, 4, y) || i >= datePart.size() || datePart[i] != QLatin1Char('-')) return false;
        ++i;
        if (!readNumber(datePart, i, 2, m) || i >= datePart.size() || datePart[i] != QLatin1Char('-')) return false;
        ++i;
        if (!readNumber(datePart, i, 2, d)) return false;
    } else {   // dd.mm.yyyy
        if (!readNumber(datePart, i, 2, d) || i >= datePart.size() || datePart[i] != QLatin1Char('.')) return false;
        ++i;
        if (!readNumber(datePart, i, 2, m) || i >= datePart.size() || datePart[i] != QLatin1Char('.')) return false;
        ++i;
        const qsizetype start = i;
        if (!readNumber(datePart, i, 4, y)) return false;
        // Decided by the number of digits written, not the value: "24" is expanded relative to the
        // current year, while "0024" stays year 24.
        if (i - start <= 2) y = DelphiTime::expandTwoDigitYear(y, QDate::currentDate().year());
    }
    if (i != datePart.size()) return false;
    const QDate date(y, m, d);
    if (!date.isValid() || y < 1) return false;
    double frac = 0;
    if (!timePart.isEmpty() && !parseTime(timePart, frac)) return false;
    const double days = DelphiTime::fromDate(date);
    // The fraction counts away from zero on negative days: day -1 at 06:00 is -1.25, not -0.75.
    serial = days >= 0 ? days + frac : days - frac;
    return true;
}

QString dateToStr(double serial)
{
    // Values outside this range are written as plain numbers instead of dates.
    if (!std::isfinite(serial) || std::fabs(serial) > 2958465.0) return floatToStr(serial, Variant::decimalSeparator());
    const QDateTime dt = DelphiTime::toDateTime(serial);
    const bool hasTime = dt.time().msecsSinceStartOfDay() / 1000 != 0;
    // A serial within day 0 is written as a time alone, so 0.5 gives "12:00:00", which parseDate
    // reads back. Serial 0 has no time and is written as a date.
    if (std::trunc(serial) == 0 && hasTime) return dt.time().toString(QStringLiteral("HH:mm:ss"));
    QString s = dt.date().toString(QStringLiteral("dd.MM.yyyy"));
    if (hasTime) s += QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
    return s;
}

} // namespace VariantText
