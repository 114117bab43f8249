#pragma once
// Numbers as the field classes hold them: exact decimals kept to twelve decimals (ties to even) and
// within about 1.7e26 (10^-12 units in 128 bits); a value beyond gives nothing instead of a wrong one.
#include "platform/ExactDecimal.h"

#include <QString>
#include <optional>

namespace FieldNumbers {

constexpr int kDecimals = 12;

// The value held to twelve decimals; nothing when it is out of range.
std::optional<ExactDecimal> held(const ExactDecimal& value);
// "12", "-1,5", "1.5e3": either "," or "." as the decimal separator, blanks only around the number.
std::optional<ExactDecimal> parse(const QString& text);
// The shortest decimal text that reads back as the same double, taken exactly.
std::optional<ExactDecimal> fromDouble(double v);

} // namespace FieldNumbers

// Evaluates a formula of numbers, + - * /, unary signs and parentheses; nothing when it does not read,
// divides by zero or overflows.
std::optional<ExactDecimal> EvaluateFormula(const QString& formula);
