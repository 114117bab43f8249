#pragma once
// An exact decimal number with twelve decimals in a 128-bit integer, for the field classes' formulas
// and roundings: amounts are never rounded in binary floating point. Every operation checks for
// overflow (about 1.7e26) and gives nothing instead of a wrong value.
#include "platform/DelphiTime.h"

#include <QString>
#include <optional>

class ExactDecimal {
public:
    static constexpr int kDecimals = 12;

    ExactDecimal() = default;
    static ExactDecimal fromCurrency(Currency c);
    // The shortest decimal text that reads back as the same double, taken exactly.
    static std::optional<ExactDecimal> fromDouble(double v);
    // "12", "-1,5", "1.5e3"; either "," or "." as the decimal separator; more than twelve decimals round
    // half to even.
    static std::optional<ExactDecimal> parse(const QString& text);

    // Rounded half to even to four decimals.
    std::optional<Currency> toCurrency() const;
    double toDouble() const;
    // Plain text with up to twelve decimals, trailing zeros dropped.
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;

    bool isNegative() const { return FUnits < 0; }
    bool isZero() const { return FUnits == 0; }
    // 10^-12 units.
    __int128 units() const { return FUnits; }
    static ExactDecimal fromUnits(__int128 units) { ExactDecimal d; d.FUnits = units; return d; }

    static std::optional<ExactDecimal> add(ExactDecimal a, ExactDecimal b);
    static std::optional<ExactDecimal> sub(ExactDecimal a, ExactDecimal b);
    static std::optional<ExactDecimal> mul(ExactDecimal a, ExactDecimal b);
    // Nothing for a zero divisor.
    static std::optional<ExactDecimal> div(ExactDecimal a, ExactDecimal b);

private:
    __int128 FUnits = 0;
};

// Evaluates a formula of numbers, + - * /, unary signs and parentheses; nothing when it does not read,
// divides by zero or overflows.
std::optional<ExactDecimal> EvaluateFormula(const QString& formula);

// Helpers on 128-bit integers shared by the roundings.
namespace exact {
// 10^n for 0 <= n <= 38.
__int128 pow10(int n);
// value / 10^n rounded half to even (n >= 0).
__int128 divRoundHalfEven(__int128 value, int n);
// value / 10^n toward zero (n >= 0).
__int128 divTrunc(__int128 value, int n);
// value * 10^n, nothing on overflow (n >= 0).
std::optional<__int128> mulPow10(__int128 value, int n);
// The decimal digits of value ("0" for zero).
QString digits(unsigned __int128 value);
} // namespace exact
