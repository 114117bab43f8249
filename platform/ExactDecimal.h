#pragma once
// An exact decimal number of any size: a sign, its significant digits and a power of ten. Amounts are
// read, checked, rounded and written through it, so that they never pass through binary floating point.
#include "platform/DelphiTime.h"

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>
#include <string>

class ExactDecimal {
public:
    // How a number may be written: an optional sign, digits with at most one decimal separator, and an
    // optional exponent ("e" or "E", an optional sign, digits). Blanks around the text are ignored.
    struct Syntax {
        bool commaSeparator = true;   // "," as well as "."
        bool blanksAnywhere = true;   // blanks (no-break spaces too) inside the text are ignored: "1 234,5"
        int minExponent = -400;       // a written exponent outside these bounds does not read
        int maxExponent = 400;
    };
    enum class Rounding { HalfEven, HalfAwayFromZero, TowardZero, AwayFromZero };

    ExactDecimal() = default;   // zero

    static std::optional<ExactDecimal> parse(QStringView text, const Syntax& syntax);
    static std::optional<ExactDecimal> parse(QStringView text);   // the default syntax
    static ExactDecimal fromCurrency(Currency c) { return fromScaled(c.value, 4); }
    // units * 10^-decimals
    static ExactDecimal fromScaled(__int128 units, int decimals);
    // Every binary digit of a finite double; zero for NaN and infinities.
    static ExactDecimal fromDouble(double v);

    bool isZero() const { return FDigits.empty(); }
    bool isNegative() const { return FNegative; }
    // Digits after the point, trailing zeros not counted.
    int fractionDigits() const { return FExponent < 0 ? -FExponent : 0; }
    // Digits as XML Schema's totalDigits counts them: leading zeros and trailing zeros of the fraction do
    // not count, trailing zeros of the whole part do (120000 has 6); zero has 1.
    int totalDigits() const;

    // Rounded to `decimals` digits after the point (a negative count rounds to tens, hundreds, ...).
    ExactDecimal rounded(int decimals, Rounding mode) const;
    ExactDecimal negated() const;

    // value * 10^decimals when that is a whole number within 128 bits.
    std::optional<__int128> toScaled(int decimals) const;
    // Rounded half to even to four decimals; nothing outside Currency's range.
    std::optional<Currency> toCurrency() const;
    // Nothing when the value is beyond a double's range.
    std::optional<double> toDouble() const;
    // "-12.3", "0", "0.001": no exponent, no trailing zeros.
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;
    // With exactly `decimals` digits after the separator: padded with zeros, cut without rounding (round
    // first).
    QString toFixed(int decimals, QChar decimalSeparator = QLatin1Char('.')) const;

    static ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b);
    static ExactDecimal sub(const ExactDecimal& a, const ExactDecimal& b) { return add(a, b.negated()); }
    static ExactDecimal mul(const ExactDecimal& a, const ExactDecimal& b);
    // a / b rounded to `decimals` digits after the point; nothing for a zero divisor.
    static std::optional<ExactDecimal> div(const ExactDecimal& a, const ExactDecimal& b, int decimals, Rounding mode);

    friend std::strong_ordering operator<=>(const ExactDecimal& a, const ExactDecimal& b);
    friend bool operator==(const ExactDecimal& a, const ExactDecimal& b)
    {
        return a.FNegative == b.FNegative && a.FExponent == b.FExponent && a.FDigits == b.FDigits;
    }

private:
    static ExactDecimal make(bool negative, std::string digits, long long exponent);

    std::string FDigits;     // significant digits, no leading or trailing zeros; empty for zero
    int FExponent = 0;       // value = digits * 10^FExponent
    bool FNegative = false;  // never set for zero
};
