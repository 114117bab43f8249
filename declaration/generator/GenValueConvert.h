#pragma once
// Conversions of generator values between their kinds, with the rules the form scripts were written
// against: True is -1 as a number, floats become whole numbers by rounding half to even, text reads as
// a number with "." or "," as decimal separator.
#include "declaration/generator/GeneratorEngines.h"

namespace GenValue {
// The value converted to the kind; raises AppError with a Polish message when it does not convert
// (null converts to nothing).
TGenValue Convert(const TGenValue& value, std::uint16_t kind);
// The zero of a kind ('' for text, false for Boolean, unassigned for kinds without a zero).
TGenValue Zero(std::uint16_t kind);
// The value's text: numbers with "." as decimal separator and no grouping, dates "yyyy-MM-dd"
// (with " hh:mm:ss" when there is a time of day), Booleans "True"/"False", null and unassigned "".
QString ToText(const TGenValue& value);
// True for a number, date or Boolean that is not zero.
bool IsNonZero(const TGenValue& value);
// Name of a kind in a script's function header ("Integer", "String"; "Variant" for kinds without one).
QString ScriptTypeName(std::uint16_t kind);
} // namespace GenValue
