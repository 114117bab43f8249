#pragma once
// The value that travels between the XSD engine and its host: a tagged value whose kind is the OLE
// Automation variant type code (TVarKind: varString for 8-bit text, varUString for UTF-16 text). A null
// value is distinct from an empty (unassigned) one. Money travels as Currency (ten-thousandths), never as a binary float.
#include "platform/DelphiTime.h"
#include "platform/VarKind.h"

#include <QString>
#include <cstdint>
#include <optional>

class OleVariant {
public:
    OleVariant() = default;   // unassigned
    static OleVariant Null();
    static OleVariant Int(std::int64_t v, std::uint16_t kind = varInteger);
    static OleVariant UInt(std::uint64_t v, std::uint16_t kind = varUInt64);
    static OleVariant Float(double v, std::uint16_t kind = varDouble);
    static OleVariant Money(Currency c);
    static OleVariant Date(double serial);
    static OleVariant Bool(bool b);
    static OleVariant Text(const QString& s, std::uint16_t kind = varUString);

    std::uint16_t kind() const { return FKind; }
    bool isNull() const { return FKind == varNull; }
    bool isEmpty() const { return FKind == varEmpty; }
    bool isText() const { return FKind == varString || FKind == varUString; }
    bool isInteger() const;       // any of the integer kinds
    bool isFloat() const { return FKind == varSingle || FKind == varDouble; }
    bool isNumber() const { return isInteger() || isFloat() || FKind == varCurrency; }

    std::int64_t asInt64() const { return FInt; }      // integer kinds (unsigned 64-bit: see asUInt64)
    std::uint64_t asUInt64() const { return static_cast<std::uint64_t>(FInt); }
    double asDouble() const { return FDouble; }         // float and date kinds
    Currency asCurrency() const { return Currency{FInt}; }
    bool asBool() const { return FInt != 0; }
    const QString& asText() const { return FText; }

    // The value's ordinary text: integers in decimal, floats in the general form with 15 significant
    // digits, currency with up to four decimals, booleans "True"/"False", dates "yyyy-MM-dd" (with
    // " hh:mm:ss" when the time is not midnight); null and unassigned give "".
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;
    // The name of the value's kind as error lines show it ("Double", "Integer", ...).
    QString kindName() const;

    // Exact 64-bit integer of an integer kind, an integral float or a decimal text; nullopt otherwise.
    std::optional<std::int64_t> toInt64() const;
    // A number as exact decimal text (currency and integers exact, floats through their 15-digit text,
    // text as written with "." or "," as separator); nullopt when it is not a number.
    std::optional<QString> toDecimalText() const;

    // Equality as the engine compares values: numbers by value (a text brought to the other's kind),
    // everything else by text.
    bool equals(const OleVariant& other) const;

private:
    std::uint16_t FKind = varEmpty;
    std::int64_t FInt = 0;
    double FDouble = 0;
    QString FText;
};

// The general float text with 15 significant digits, fixed form when the magnitude is at least 0.00001
// and it has at most 15 digits before the point, else the exponent form ("1E-7", "1.5E20").
QString FloatToStrGeneral(double v, QChar decimalSeparator = QLatin1Char('.'));
