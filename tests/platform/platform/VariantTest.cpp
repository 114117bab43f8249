// Values with their own type, converting as the forms' original runtime did.
#include "platform/Variant.h"
#include "support/ScopedState.h"

#include <gtest/gtest.h>

namespace {

// Puts the type before the text, so that a right value of the wrong type fails as well:
// "Integer:2" is not "Double:2". Empty and Null return early without a colon, which keeps Empty
// apart from an empty string, shown as "String:".
QString show(const Variant& v)
{
    if (v.isEmpty()) return QStringLiteral("Empty");
    if (v.isNull()) return QStringLiteral("Null");
    return Variant::typeName(v.type()) + QLatin1Char(':') + v.toString();
}

struct Conversion {
    Variant from;
    // Wide enough for an element type combined with ArrayFlag, as the last rows of the table use
    // it.
    quint16 to;
    const char* expected;   // "!" when the conversion raises
};

class Conversions : public ::testing::TestWithParam<Conversion> {};

// Runs once for each row of kConversions; the source value is added to a failure, since the row
// itself is known only by its number.
TEST_P(Conversions, FollowTheOriginalRules)
{
    const Conversion& c = GetParam();
    // Wrapped in QByteArray to compare the characters; == on two char pointers would compare
    // addresses. No result of show() can be a bare "!", so the marker cannot hide a real
    // expectation.
    if (QByteArray(c.expected) == "!") {
        EXPECT_THROW(c.from.asType(c.to), VariantError) << show(c.from).toStdString();
        return;
    }
    EXPECT_EQ(show(c.from.asType(c.to)).toStdString(), c.expected) << show(c.from).toStdString();
}

// Halves go to the even neighbour for Integer: 2.5 gives 2, 3.5 gives 4. Currency counts
// ten-thousandths, so Currency{25000} is 2.5. Text and double differ at the last place: the text
// "0.00005" becomes 0,0001, the double 0.00005 becomes 0. True is -1, hence 255 as a Byte, yet the
// number -1 does not fit a Word and raises. Empty converts to 0, "" or False, whereas Null raises.
// Dates count days, 45000 being 15.03.2023, with the time as the fraction. Doubles are written
// with at most 15 significant digits, so 0.1 + 0.2 shows as 0,3.
const Conversion kConversions[] = {
    {Variant(2.5), Variant::Integer, "Integer:2"},
    {Variant(3.5), Variant::Integer, "Integer:4"},
    {Variant(-2.5), Variant::Integer, "Integer:-2"},
    {Variant(Currency{25000}), Variant::Integer, "Integer:2"},
    {Variant(Currency{35000}), Variant::Integer, "Integer:4"},
    {Variant(true), Variant::Integer, "Integer:-1"},
    {Variant(true), Variant::Byte, "Byte:255"},
    {Variant(QStringLiteral(" 42 ")), Variant::Integer, "Integer:42"},
    {Variant(QStringLiteral("$1F")), Variant::Integer, "Integer:31"},
    {Variant(QStringLiteral("12,5")), Variant::Integer, "Integer:12"},
    {Variant(QStringLiteral("True")), Variant::Integer, "Integer:-1"},
    {Variant(QStringLiteral("abc")), Variant::Integer, "!"},
    {Variant(QStringLiteral("")), Variant::Integer, "!"},
    {Variant(300), Variant::Byte, "!"},
    {Variant(-1), Variant::Word, "!"},
    {Variant(qint64(3000000000)), Variant::Integer, "!"},
    {Variant(qint64(3000000000)), Variant::LongWord, "LongWord:3000000000"},
    {Variant(1e300), Variant::Int64, "!"},
    {Variant::null(), Variant::Integer, "!"},
    {Variant::null(), Variant::String, "!"},
    {Variant(), Variant::Integer, "Integer:0"},
    {Variant(), Variant::String, "String:"},
    {Variant(), Variant::Boolean, "Boolean:False"},
    {Variant(QStringLiteral("1e3")), Variant::Double, "Double:1000"},
    {Variant(QStringLiteral("-0,25")), Variant::Double, "Double:-0,25"},
    {Variant(QStringLiteral("1.5.5")), Variant::Double, "!"},
    {Variant(QStringLiteral("1e999")), Variant::Double, "!"},
    {Variant(QStringLiteral("1 234,56")), Variant::CurrencyT, "Currency:1234,56"},
    {Variant(QStringLiteral("0.00005")), Variant::CurrencyT, "Currency:0,0001"},
    {Variant(0.00005), Variant::CurrencyT, "Currency:0"},
    {Variant(0.00015), Variant::CurrencyT, "Currency:0,0001"},   // the double lies just below
    {Variant(1e20), Variant::CurrencyT, "!"},
    {Variant(7), Variant::CurrencyT, "Currency:7"},
    {Variant(QStringLiteral("2024-02-29")), Variant::Date, "Date:29.02.2024"},
    {Variant(QStringLiteral("29.02.2024 13:05")), Variant::Date, "Date:29.02.2024 13:05:00"},
    {Variant(QStringLiteral("2023-02-29")), Variant::Date, "!"},
    {Variant(QStringLiteral("12:30")), Variant::Date, "Date:12:30:00"},
    {Variant(45000), Variant::Date, "Date:15.03.2023"},
    {Variant(true), Variant::Date, "!"},
    {Variant(QStringLiteral("FALSE")), Variant::Boolean, "Boolean:False"},
    {Variant(QStringLiteral("0")), Variant::Boolean, "Boolean:False"},
    {Variant(QStringLiteral("tak")), Variant::Boolean, "!"},
    {Variant(0.0), Variant::Boolean, "Boolean:False"},
    {Variant(-3), Variant::Boolean, "Boolean:True"},
    {Variant(false), Variant::String, "String:False"},
    {Variant(123456789012345.0), Variant::String, "String:123456789012345"},
    {Variant(1234567890123456.0), Variant::String, "String:1,23456789012346E15"},
    {Variant(-1.5e-10), Variant::String, "String:-1,5E-10"},
    {Variant(0.1 + 0.2), Variant::String, "String:0,3"},
    {Variant(Currency{-12345}), Variant::String, "String:-1,2345"},
    {Variant::date(0.5), Variant::String, "String:12:00:00"},
    {Variant::array({Variant(1), Variant(QStringLiteral("x"))}), Variant::ArrayFlag | Variant::Word, "!"},
    {Variant(1), Variant::ArrayFlag | Variant::Word, "!"},
};
// Tests are numbered by row from 0, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Variant, Conversions, ::testing::ValuesIn(kConversions));

// The array's type carries ArrayFlag, while its items carry the bare element type. Each item
// converts by the scalar rules, so 2.6 becomes Word:3, and a single item that cannot convert makes
// the whole conversion raise.
TEST(VariantArrays, ConvertElementByElement)
{
    const Variant a = Variant::array({Variant(1), Variant(QStringLiteral("2")), Variant(2.6)}).asType(Variant::ArrayFlag | Variant::Word);
    EXPECT_EQ(a.type(), Variant::ArrayFlag | Variant::Word);
    // Must stop the test on a mismatch, because the next line reads items[2].
    ASSERT_EQ(a.arrayData().items.size(), 3u);
    EXPECT_EQ(show(a.arrayData().items[2]), QStringLiteral("Word:3"));
    EXPECT_THROW(Variant::array({Variant(QStringLiteral("x"))}).asType(Variant::ArrayFlag | Variant::Word), VariantError);
}

struct Operation {
    Variant::Op op;
    Variant a, b;
    const char* expected;
};

class Operations : public ::testing::TestWithParam<Operation> {};

// Checks the type of the result along with its value, since the operands decide both.
TEST_P(Operations, FollowTheOriginalRules)
{
    const Operation& o = GetParam();
    if (QByteArray(o.expected) == "!") {
        EXPECT_THROW(Variant::binary(o.op, o.a, o.b), VariantError);
        return;
    }
    EXPECT_EQ(show(Variant::binary(o.op, o.a, o.b)).toStdString(), o.expected);
}

using Op = Variant::Op;
// An Integer sum that does not fit widens to Int64, but a product beyond Int64 raises: 2^62 * 4 is
// 2^64. Two strings are joined, while a string beside a number is parsed. Currency results round
// to ten-thousandths: 0,0015 * 0,5 is 0,00075 and gives 0,0008. IntDiv cuts towards zero and Mod
// takes the sign of the left side, so -7 gives -3 and -1, and -3 * 2 - 1 is -7 again. Fractions
// are rounded before IntDiv: 7.6 counts as 8. A date less a number is a date, a date less a date
// is a Double.
const Operation kOperations[] = {
    {Op::Add, Variant(1), Variant(2), "Integer:3"},
    {Op::Add, Variant(2147483647), Variant(1), "Int64:2147483648"},
    {Op::Mul, Variant(qint64(1) << 62), Variant(4), "!"},
    {Op::Add, Variant(QStringLiteral("a")), Variant(QStringLiteral("b")), "String:ab"},
    {Op::Add, Variant(QStringLiteral("1,5")), Variant(1), "Double:2,5"},
    {Op::Add, Variant(QStringLiteral("a")), Variant(1), "!"},
    {Op::Add, Variant(), Variant(QStringLiteral("x")), "String:x"},
    {Op::Add, Variant::null(), Variant(1), "Null"},
    {Op::Add, Variant(Currency{1000}), Variant(Currency{2000}), "Currency:0,3"},
    {Op::Mul, Variant(Currency{15}), Variant(Currency{5000}), "Currency:0,0008"},
    {Op::Div, Variant(Currency{10000}), Variant(3), "Currency:0,3333"},
    {Op::Add, Variant(Currency{10000}), Variant(0.5), "Double:1,5"},
    {Op::Div, Variant(1), Variant(4), "Double:0,25"},
    {Op::Div, Variant(1), Variant(0), "!"},
    {Op::IntDiv, Variant(-7), Variant(2), "Integer:-3"},
    {Op::Mod, Variant(-7), Variant(2), "Integer:-1"},
    {Op::Mod, Variant(7), Variant(0), "!"},
    {Op::IntDiv, Variant(7.6), Variant(2), "Integer:4"},
    {Op::Mul, Variant(1e300), Variant(1e300), "!"},
    {Op::And, Variant(true), Variant(QStringLiteral("true")), "Boolean:True"},
    {Op::And, Variant(12), Variant(10), "Integer:8"},
    {Op::Or, Variant(false), Variant(false), "Boolean:False"},
    {Op::Xor, Variant(true), Variant(true), "Boolean:False"},
    {Op::Sub, Variant::date(45000), Variant(1), "Date:14.03.2023"},
    {Op::Sub, Variant::date(45000), Variant::date(44990), "Double:10"},
    {Op::Add, Variant::array({}), Variant(1), "!"},
};
INSTANTIATE_TEST_SUITE_P(Variant, Operations, ::testing::ValuesIn(kOperations));

// With mixed types the string side is converted to the other side's type; two strings compare as
// text, with case counting.
TEST(VariantComparison, FollowsTheOriginalRules)
{
    using C = Variant::Cmp;
    EXPECT_TRUE(Variant::compare(C::Eq, Variant(QStringLiteral("12")), Variant(12)));
    EXPECT_TRUE(Variant::compare(C::Lt, Variant(QStringLiteral("9")), Variant(10)));   // numerically
    EXPECT_TRUE(Variant::compare(C::Gt, Variant(QStringLiteral("9")), Variant(QStringLiteral("10"))));   // as text
    EXPECT_FALSE(Variant::compare(C::Eq, Variant(QStringLiteral("a")), Variant(QStringLiteral("A"))));
    EXPECT_TRUE(Variant::compare(C::Eq, Variant(Currency{10000}), Variant(1)));
    EXPECT_TRUE(Variant::compare(C::Eq, Variant(0.5), Variant(Currency{5000})));
    // Empty takes the other side's neutral value, so it equals both 0 and the empty string.
    EXPECT_TRUE(Variant::compare(C::Eq, Variant(), Variant(0)));
    EXPECT_TRUE(Variant::compare(C::Eq, Variant(), Variant(QString())));
    EXPECT_TRUE(Variant::compare(C::Eq, Variant::null(), Variant::null()));
    // Null equals only Null, and an ordering against a number is false rather than an error.
    EXPECT_FALSE(Variant::compare(C::Eq, Variant::null(), Variant(0)));
    EXPECT_TRUE(Variant::compare(C::Ne, Variant::null(), Variant(0)));
    EXPECT_FALSE(Variant::compare(C::Lt, Variant::null(), Variant(0)));
    // Booleans are not ordered by their Integer values, which would put True (-1) below False (0).
    EXPECT_TRUE(Variant::compare(C::Lt, Variant(false), Variant(true)));
    EXPECT_TRUE(Variant::compare(C::Lt, Variant(QStringLiteral("2023-01-01")), Variant::date(45000)));
    // Text that is no number raises even for Eq, so a caller cannot count on getting false.
    EXPECT_THROW(Variant::compare(C::Eq, Variant(QStringLiteral("x")), Variant(1)), VariantError);
}

// The separator is shared by all values, and the tables above expect the comma, so a changed one
// must not outlive its test.
TEST(VariantText, DecimalSeparatorIsASetting)
{
    EXPECT_EQ(Variant(2.5).toString(), QStringLiteral("2,5"));
    {
        // Puts the former separator back at the end of the block, also when a check inside fails;
        // the last line of the test confirms it.
        testsupport::ScopedSetting<QChar> separator(&Variant::decimalSeparator, &Variant::setDecimalSeparator,
                                                    QLatin1Char('.'));
        EXPECT_EQ(Variant(2.5).toString(), QStringLiteral("2.5"));
        EXPECT_EQ(Variant(Currency{25000}).toString(), QStringLiteral("2.5"));
    }
    EXPECT_EQ(Variant(2.5).toString(), QStringLiteral("2,5"));
}

} // namespace
