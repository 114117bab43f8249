#pragma once
// A value that carries its own type, converting between integers, floats, currency, dates, Booleans and
// text the way the forms' original runtime did: integers round from floats half to even, True is -1,
// text converts to a number when it reads as one and raises VariantError otherwise, Null refuses every
// conversion and propagates through arithmetic, an unassigned (Empty) value counts as zero or ''.
// Type codes are the OLE Automation variant codes of TVarKind (platform/VarKind.h): text, and an array flag
// added to the element type.
#include "platform/DelphiTime.h"
#include "platform/Error.h"
#include "platform/VarKind.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Variant;

class VariantError : public AppError {
public:
    using AppError::AppError;
};

struct VariantArray {
    quint16 elementType = 12;   // 12: elements of any type
    int lowBound = 0;
    std::vector<Variant> items;
};

class Variant {
public:
    enum Type : quint16 {
        Empty = varEmpty, Null = varNull, SmallInt = varSmallint, Integer = varInteger, Single = varSingle,
        Double = varDouble, CurrencyT = varCurrency, Date = varDate, Boolean = varBoolean, Any = varVariant,
        ShortInt = varShortInt, Byte = varByte, Word = varWord, LongWord = varLongWord, Int64 = varInt64,
        UInt64 = varUInt64, String = varString, UString = varUString, ArrayFlag = varArray
    };
    enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr };
    enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };

    Variant() = default;
    Variant(int v) : FType(Integer), FInt(v) {}
    Variant(qint64 v) : FType(Int64), FInt(v) {}
    Variant(double v) : FType(Double), FDouble(v) {}
    Variant(bool v) : FType(Boolean), FInt(v ? 1 : 0) {}
    Variant(Currency v) : FType(CurrencyT), FInt(v.value) {}
    Variant(const QString& s) : FType(String), FString(s) {}
    Variant(QString&& s) : FType(String), FString(std::move(s)) {}
    Variant(const char* s) : FType(String), FString(QString::fromUtf8(s)) {}

    static Variant null() { Variant v; v.FType = Null; return v; }
    static Variant date(double serial) { Variant v; v.FType = Date; v.FDouble = serial; return v; }
    // An integer of one of the integer kinds (2, 3, 16..21); the value must fit.
    static Variant integer(qint64 value, quint16 type);
    static Variant array(std::vector<Variant> items, quint16 elementType = Any, int lowBound = 0);

    quint16 type() const { return FType == ArrayFlag ? quint16(ArrayFlag | FArray->elementType) : FType; }
    bool isEmpty() const { return FType == Empty; }
    bool isNull() const { return FType == Null; }
    bool isArray() const { return FType == ArrayFlag; }
    bool isString() const { return FType == String || FType == UString; }
    bool isBool() const { return FType == Boolean; }
    bool isIntegerKind() const { return isIntegerType(FType); }
    bool isFloatKind() const { return FType == Single || FType == Double; }
    bool isNumeric() const { return isIntegerKind() || isFloatKind() || FType == CurrencyT || FType == Date; }
    static bool isIntegerType(quint16 t) { return t == SmallInt || t == Integer || (t >= ShortInt && t <= UInt64); }

    // Conversions; each raises VariantError when the value does not convert.
    qint64 toInt64() const;
    int toInt() const;
    double toDouble() const;
    Currency toCurrency() const;
    double toDateSerial() const;
    bool toBool() const;
    QString toString() const;
    // The value converted to the type code (an array code converts element by element).
    Variant asType(quint16 type) const;

    // Direct access without conversion (valid only for the matching kind).
    qint64 rawInt() const { return FInt; }
    double rawDouble() const { return FDouble; }
    const QString& rawString() const { return FString; }
    const VariantArray& arrayData() const { return *FArray; }
    VariantArray& arrayDataForWrite();   // detaches a shared array

    // Arithmetic and comparison with the original's rules.
    static Variant binary(Op op, const Variant& a, const Variant& b);
    static Variant negate(const Variant& a);
    static Variant logicalNot(const Variant& a);
    static bool compare(Cmp cmp, const Variant& a, const Variant& b);
    bool equals(const Variant& other) const { return compare(Cmp::Eq, *this, other); }

    // The name of a type code as the error messages and descriptions show it ("Integer", "String").
    static QString typeName(quint16 type);

    // Decimal separator used when numbers become text (',' as on the forms' Polish systems); text is
    // read as a number with either ',' or '.'.
    static QChar decimalSeparator();
    static void setDecimalSeparator(QChar c);

private:
    [[noreturn]] void conversionError(quint16 target) const;

    quint16 FType = Empty;
    union {
        qint64 FInt = 0;
        double FDouble;
    };
    QString FString;
    std::shared_ptr<VariantArray> FArray;
};

namespace VariantText {
// Delphi's FloatToStr: 15 significant digits, general format ("0,1", "1E20", "1,5E-10").
QString floatToStr(double v, QChar decimalSeparator);
// Reads a decimal number ("12", "-1,5", "1.5e3"); surrounding blanks are allowed.
bool parseFloat(const QString& text, double& out);
// Reads an integer ("12", " -7", "$1F"); surrounding blanks are allowed.
bool parseInt64(const QString& text, qint64& out);
// A date, with an optional time: "31.12.2023", "2023-12-31", "2023-12-31 12:30:00", "12:30".
bool parseDate(const QString& text, double& serial);
QString dateToStr(double serial);
} // namespace VariantText
