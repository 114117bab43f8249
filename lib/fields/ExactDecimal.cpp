/*
 * Does decimal arithmetic on a 128-bit integer that counts units of 10^-12, so 1.5 is held as
 * 1500000000000. Text, doubles and Currency values are converted to such units, and results that
 * need more decimals are rounded half to even. Overflow, division by zero and malformed text give
 * nullopt instead of a wrong number. EvaluateFormula runs a recursive-descent reader over these
 * operations, and the first nullopt ends the whole evaluation.
 */
#include "lib/fields/ExactDecimal.h"

#include <QLocale>
#include <cmath>

namespace exact {

// n may be at most 38, since 10^39 no longer fits a signed 128-bit integer; zero or less gives 1.
__int128 pow10(int n)
{
    __int128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

__int128 divTrunc(__int128 value, int n) { return n <= 0 ? value : value / pow10(n); }

// Division truncates toward zero and the remainder keeps the sign of value, so the correction
// moves away from zero. With n = 1, 25 gives 2 (a tie, already even), 35 gives 4 and -35 gives -4.
__int128 divRoundHalfEven(__int128 value, int n)
{
    if (n <= 0) return value;
    const __int128 p = pow10(n);
    __int128 q = value / p;
    const __int128 r = value % p;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    if (twice > p || (twice == p && (q % 2 != 0))) q += value < 0 ? -1 : 1;
    return q;
}

std::optional<__int128> mulPow10(__int128 value, int n)
{
    for (int i = 0; i < n; ++i)
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    return value;
}

// Unsigned, so the magnitude of a negative number fits too. The do loop runs at least once, which
// is what makes zero come out as "0".
QString digits(unsigned __int128 value)
{
    QString s;
    do {
        s.prepend(QChar(u'0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value > 0);
    return s;
}

} // namespace exact

// Currency counts ten-thousandths, hence the factor 10^8: 1.5 is 15000 there and 1500000000000
// here.
ExactDecimal ExactDecimal::fromCurrency(Currency c) { return fromUnits(static_cast<__int128>(c.value) * exact::pow10(8)); }

std::optional<ExactDecimal> ExactDecimal::fromDouble(double v)
{
    if (!std::isfinite(v)) return std::nullopt;
    // The shortest text that reads back as the same double is parsed, so 0.1 becomes exactly 0.1
    // and not its longer binary expansion.
    return parse(QString::number(v, 'g', QLocale::FloatingPointShortest));
}

// Accepts a sign, digits with one comma or point, and an exponent. "12,5e-1" collects digits 125
// with one fraction digit; the shift is 12 - 1 - 1 = 10, giving 1250000000000 units, which is
// 1.25.
std::optional<ExactDecimal> ExactDecimal::parse(const QString& input)
{
    const QString text = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) negative = text[i++] == QLatin1Char('-');
    __int128 digits = 0;
    int fractionDigits = 0, count = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // isDigit also accepts the digits of other scripts; the second test keeps to ASCII.
        if (c.isDigit() && c.unicode() < 128) {
            if (__builtin_mul_overflow(digits, 10, &digits) || __builtin_add_overflow(digits, c.digitValue(), &digits))
                return std::nullopt;
            if (point) ++fractionDigits;
            ++count;
        } else if ((c == QLatin1Char(',') || c == QLatin1Char('.')) && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or separator, while ".5" and "5." pass.
    if (count == 0) return std::nullopt;
    int exponent = 0;
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        bool ok = false;
        exponent = text.mid(i + 1).toInt(&ok);
        if (!ok || exponent > 60 || exponent < -60) return std::nullopt;
        i = text.size();
    }
    if (i != text.size()) return std::nullopt;
    // digits * 10^(exponent - fractionDigits), held at twelve decimals.
    const int shift = kDecimals + exponent - fractionDigits;
    __int128 units;
    if (shift >= 0) {
        const auto scaled = exact::mulPow10(digits, shift);
        if (!scaled) return std::nullopt;
        units = *scaled;
    } else {
        // 10^39 would not fit, and digits stays below 1.8 * 10^38, so the quotient is under half a
        // unit and rounds to zero.
        if (-shift > 38) units = 0;
        else units = exact::divRoundHalfEven(digits, -shift);
    }
    return fromUnits(negative ? -units : units);
}

std::optional<Currency> ExactDecimal::toCurrency() const
{
    // Ties go to the even ten-thousandth: 0.00005 becomes 0 and 0.00015 becomes 0.0002.
    const __int128 ten4 = exact::divRoundHalfEven(FUnits, kDecimals - 4);
    if (ten4 > INT64_MAX || ten4 < INT64_MIN) return std::nullopt;
    return Currency{static_cast<std::int64_t>(ten4)};
}

QString ExactDecimal::toString(QChar separator) const
{
    const bool negative = FUnits < 0;
    unsigned __int128 abs = negative ? static_cast<unsigned __int128>(-FUnits) : static_cast<unsigned __int128>(FUnits);
    const unsigned __int128 scale = static_cast<unsigned __int128>(exact::pow10(kDecimals));
    const QString w = exact::digits(abs / scale);
    // The padding restores zeros lost in the remainder: 1.05 leaves 50000000000, padded to
    // "050000000000" and then trimmed to "05".
    QString f = exact::digits(abs % scale).rightJustified(kDecimals, QLatin1Char('0'));
    while (f.endsWith(QLatin1Char('0'))) f.chop(1);
    QString out = negative ? QStringLiteral("-") + w : w;
    if (!f.isEmpty()) out += separator + f;
    return out;
}

// Going through the exact text rounds once; converting the units and then dividing by 10^12 could
// round twice.
double ExactDecimal::toDouble() const { return toString().toDouble(); }

std::optional<ExactDecimal> ExactDecimal::add(ExactDecimal a, ExactDecimal b)
{
    __int128 r;
    if (__builtin_add_overflow(a.FUnits, b.FUnits, &r)) return std::nullopt;
    return fromUnits(r);
}

std::optional<ExactDecimal> ExactDecimal::sub(ExactDecimal a, ExactDecimal b)
{
    __int128 r;
    if (__builtin_sub_overflow(a.FUnits, b.FUnits, &r)) return std::nullopt;
    return fromUnits(r);
}

std::optional<ExactDecimal> ExactDecimal::mul(ExactDecimal a, ExactDecimal b)
{
    // (a / S) * b + (a % S) * b / S, each step checked.
    const __int128 s = exact::pow10(kDecimals);
    // Splitting a keeps the intermediates smaller than a full product. For 2.5 * 1.5, ai = 2 gives
    // 3 and af = 0.5 gives 0.75, together 3.75; only the second part needs rounding.
    const __int128 ai = a.FUnits / s, af = a.FUnits % s;
    __int128 whole, part;
    if (__builtin_mul_overflow(ai, b.FUnits, &whole) || __builtin_mul_overflow(af, b.FUnits, &part)) return std::nullopt;
    __int128 r;
    if (__builtin_add_overflow(whole, exact::divRoundHalfEven(part, kDecimals), &r)) return std::nullopt;
    return fromUnits(r);
}

std::optional<ExactDecimal> ExactDecimal::div(ExactDecimal a, ExactDecimal b)
{
    if (b.FUnits == 0) return std::nullopt;
    // a * S / b as quotient and remainder, the remainder's share computed digit by digit.
    __int128 q = a.FUnits / b.FUnits;
    __int128 r = a.FUnits % b.FUnits;
    // Long division, one decimal per pass: 2 / 3 starts with q = 0 and appends twelve sixes, and
    // the remainder then rounds the last one up to 7.
    for (int k = 0; k < kDecimals; ++k) {
        __int128 next;
        if (__builtin_mul_overflow(q, 10, &q) || __builtin_mul_overflow(r, 10, &next)) return std::nullopt;
        q += next / b.FUnits;
        r = next % b.FUnits;
    }
    // Half to even on the last digit.
    const __int128 babs = b.FUnits < 0 ? -b.FUnits : b.FUnits;
    const __int128 rabs = r < 0 ? -r : r;
    // The direction comes from the operands because q may still be 0 and carry no sign:
    // -0.000000000001 / 1.5 ends with q = 0 and rounds to -1 unit.
    if (rabs * 2 > babs || (rabs * 2 == babs && q % 2 != 0)) q += ((a.FUnits < 0) != (b.FUnits < 0)) ? -1 : 1;
    return fromUnits(q);
}

// --- formulas ------------------------------------------------------------------------------------

namespace {

class FormulaReader {
public:
    explicit FormulaReader(const QString& text) : FText(text) {}

    std::optional<ExactDecimal> whole()
    {
        auto v = expression();
        skipBlanks();
        // Text left over makes the formula invalid, so "1 000" and "1e3" are refused after their
        // first digit.
        if (!v || FAt != FText.size()) return std::nullopt;
        return v;
    }

private:
    void skipBlanks()
    {
        while (FAt < FText.size() && FText[FAt].isSpace()) ++FAt;
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }

    // The loop groups from the left, so 8-3-2 is 3. Operands come from term, which gives * and /
    // their precedence.
    std::optional<ExactDecimal> expression()
    {
        auto v = term();
        while (v) {
            if (take(QLatin1Char('+'))) {
                auto r = term();
                v = r ? ExactDecimal::add(*v, *r) : std::nullopt;
            } else if (take(QLatin1Char('-'))) {
                auto r = term();
                v = r ? ExactDecimal::sub(*v, *r) : std::nullopt;
            } else {
                break;
            }
        }
        return v;
    }

    // Each step is rounded to twelve decimals before the next: 1/3*3 gives 0.999999999999.
    std::optional<ExactDecimal> term()
    {
        auto v = factor();
        while (v) {
            if (take(QLatin1Char('*'))) {
                auto r = factor();
                v = r ? ExactDecimal::mul(*v, *r) : std::nullopt;
            } else if (take(QLatin1Char('/'))) {
                auto r = factor();
                v = r ? ExactDecimal::div(*v, *r) : std::nullopt;
            } else {
                break;
            }
        }
        return v;
    }

    std::optional<ExactDecimal> factor()
    {
        // Counts signs as well as parentheses, since both recurse. Leaving without the decrement
        // does no harm, as the nullopt ends the evaluation.
        if (++FDepth > 200) return std::nullopt;   // bounded nesting
        std::optional<ExactDecimal> v;
        // A sign is read as part of the operand, so 2*-3 and 2--3 are valid and the latter gives
        // 5.
        if (take(QLatin1Char('-'))) {
            auto r = factor();
            v = r ? ExactDecimal::sub(ExactDecimal(), *r) : std::nullopt;
        } else if (take(QLatin1Char('+'))) {
            v = factor();
        } else if (take(QLatin1Char('('))) {
            v = expression();
            if (!take(QLatin1Char(')'))) v = std::nullopt;
        } else {
            v = number();
        }
        --FDepth;
        return v;
    }

    std::optional<ExactDecimal> number()
    {
        skipBlanks();
        const qsizetype start = FAt;
        // Takes separators freely and leaves it to parse to refuse a second one, as in "1,2.3".
        while (FAt < FText.size() && ((FText[FAt].isDigit() && FText[FAt].unicode() < 128) || FText[FAt] == QLatin1Char(',') ||
                                     FText[FAt] == QLatin1Char('.')))
            ++FAt;
        if (FAt == start) return std::nullopt;
        return ExactDecimal::parse(FText.mid(start, FAt - start));
    }

    // A reference, so the text must outlive the reader.
    const QString& FText;
    qsizetype FAt = 0;
    int FDepth = 0;
};

} // namespace

std::optional<ExactDecimal> EvaluateFormula(const QString& formula)
{
    if (formula.size() > 10000) return std::nullopt;
    return FormulaReader(formula).whole();
}
