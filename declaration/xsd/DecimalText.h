#pragma once
// Exact decimal numbers held as digit text, for the checks and roundings of amounts that must never pass
// through binary floating point.
#include "platform/DelphiTime.h"

#include <QString>
#include <optional>

struct DecimalText {
    bool negative = false;
    QString intDigits;    // without leading zeros ("" for 0)
    QString fracDigits;   // without trailing zeros

    // "-12.30", "+5", "1 234,5" (blanks ignored, "." or "," as separator), "1E-7" (exponent allowed).
    static std::optional<DecimalText> parse(const QString& text);
    // The exact value of an amount, from its units (the same as parsing its text, without the text).
    static DecimalText fromCurrency(Currency c);
    // The exact value of a double (every binary digit expanded).
    static DecimalText fromDouble(double v);

    bool isZero() const { return intDigits.isEmpty() && fracDigits.isEmpty(); }
    // "-12.3", "0", "0.001"
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;
    // With exactly `decimals` digits after the separator (padding with zeros; no rounding: callers round
    // first).
    QString toFixed(int decimals, QChar decimalSeparator = QLatin1Char('.')) const;
    int fractionDigits() const { return static_cast<int>(fracDigits.size()); }
    // Digits as XML Schema's totalDigits counts them: leading zeros of the whole part and trailing zeros
    // of the fraction do not count, trailing zeros of the whole part do (120000 has 6).
    int totalDigits() const;
    // Rounded to `decimals` digits after the point, half away from zero.
    DecimalText roundHalfAwayFromZero(int decimals) const;
    // Rounded away from zero to a multiple of 10^exponent, unless what is dropped is below 1e-9 of that
    // unit (the rule of RoundUpFloat).
    DecimalText roundUp(int exponent) const;
    std::optional<double> toDouble() const;

    static int compare(const DecimalText& a, const DecimalText& b);
    friend bool operator==(const DecimalText& a, const DecimalText& b) { return compare(a, b) == 0; }

private:
    void normalise();
};
