// The exact decimal: reading in each syntax its users need, digit counts, order, roundings, conversions
// and arithmetic, all without binary floating point.
#include "platform/ExactDecimal.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Rounding = ExactDecimal::Rounding;

// What the schema validator reads: blanks anywhere, either separator, exponents to 400.
const ExactDecimal::Syntax kSchema{};
// What the field classes read: blanks only around the number, exponents to 60.
const ExactDecimal::Syntax kField{.commaSeparator = true, .blanksAnywhere = false, .minExponent = -60, .maxExponent = 60};
// What the authorisation data rewrite: "." only, no blanks inside, small positive exponents.
const ExactDecimal::Syntax kAuth{.commaSeparator = false, .blanksAnywhere = false, .minExponent = -4096, .maxExponent = 64};

// Reads a number in the default syntax. A text that does not read is reported as a failure and
// replaced by a default value, so the remaining cases still run; ASSERT cannot be used in a
// function that returns a value.
ExactDecimal dec(const char* text)
{
    const auto d = ExactDecimal::parse(QString::fromUtf8(text));
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(ExactDecimal());
}

// Decodes as UTF-8, which the cases with a no-break space and non-Latin digits depend on.
QString str(const char* text) { return QString::fromUtf8(text); }

} // namespace

TEST(ExactDecimal, ReadsEachSyntax)
{
    struct Case { const char* text; const char* schema; const char* field; const char* auth; };   // "" does not read
    // The exponent limits are inclusive and differ per syntax: 1e400 reads with kSchema and 1e401
    // does not; 1e61 is above the 60 of kField but within the 64 of kAuth; 1e-65 fails with kField
    // alone, whose lowest exponent is -60. Zero loses its sign, and digits other than 0 to 9 are
    // refused.
    const Case cases[] = {
        {"12", "12", "12", "12"},
        {"-12.30", "-12.3", "-12.3", "-12.3"},
        {"+5", "5", "5", "5"},
        {"007.500", "7.5", "7.5", "7.5"},
        {"-0", "0", "0", "0"},
        {"-0.000", "0", "0", "0"},
        {".5", "0.5", "0.5", "0.5"},
        {"5.", "5", "5", "5"},
        {"1,5", "1.5", "1.5", ""},
        {" 7 ", "7", "7", "7"},
        {"1 234,56", "1234.56", "", ""},
        {"1\u00a0234.5", "1234.5", "", ""},
        {"- 5", "-5", "", ""},
        {"1e3", "1000", "1000", "1000"},
        {"+1.5E-1", "0.15", "0.15", "0.15"},
        {"1.5e+2", "150", "150", "150"},
        {"12E-7", "0.0000012", "0.0000012", "0.0000012"},
        {"1e400", "1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         "", ""},
        {"1e401", "", "", ""},
        {"1e61", "1" "0000000000000000000000000000000000000000000000000000000000000", "", "1" "0000000000000000000000000000000000000000000000000000000000000"},
        {"1e65", "1" "00000000000000000000000000000000000000000000000000000000000000000", "", ""},
        {"1e-65", "0.00000000000000000000000000000000000000000000000000000000000000001", "", "0.00000000000000000000000000000000000000000000000000000000000000001"},
        {"1e999999999999", "", "", ""},
        {"12345678901234567890123456789.123456789", "12345678901234567890123456789.123456789",
         "12345678901234567890123456789.123456789", "12345678901234567890123456789.123456789"},
        {"", "", "", ""},   {"   ", "", "", ""}, {"-", "", "", ""},   {".", "", "", ""},   {"+-5", "", "", ""},
        {"1e", "", "", ""}, {"1e+", "", "", ""}, {"1.2.3", "", "", ""}, {"12a", "", "", ""}, {"0x10", "", "", ""},
        {"1e5.5", "", "", ""}, {"١٢", "", "", ""}, {"inf", "", "", ""}, {"NaN", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::pair<const ExactDecimal::Syntax*, const char*> syntaxes[] = {{&kSchema, c.schema}, {&kField, c.field}, {&kAuth, c.auth}};
        for (const auto& [syntax, expected] : syntaxes) {
            const auto d = ExactDecimal::parse(str(c.text), *syntax);
            // The message calls d->toString() although d should be empty. That is sound because
            // the streamed text is evaluated only when the expectation fails, and then d has a
            // value.
            if (*expected == 0) {
                EXPECT_FALSE(d.has_value()) << c.text << " read as " << d->toString().toStdString();
            } else {
                ASSERT_TRUE(d.has_value()) << c.text << " expected " << expected;
                // toString gives one spelling per value, without a plus sign, exponent or needless
                // zeros, so "007.500" is compared as "7.5".
                EXPECT_EQ(d->toString(), str(expected)) << c.text;
            }
        }
    }
    // The separator argument affects the output alone; the blank between the thousands was dropped
    // on reading.
    EXPECT_EQ(ExactDecimal::parse(str("1 234,5"))->toString(QLatin1Char(',')), str("1234,5"));
}

TEST(ExactDecimal, DigitCountsAsTheSchemaCountsThem)
{
    struct Case { const char* text; int total; int fraction; };
    // Digits are counted on the value, not on the text. 0.00120 is 0.0012: the total is 2 (the
    // digits 12) while the fraction has 4, so the fraction can exceed the total. Trailing zeros of
    // a whole number do count: 1.5e3 is 1500 and has 4 digits.
    const Case cases[] = {
        {"0", 1, 0},          {"5", 1, 0},           {"120000", 6, 0},       {"123456", 6, 0},
        {"12.50", 3, 1},      {"0.00120", 2, 4},     {"-0.5", 1, 1},         {"100.001", 6, 3},
        {"1e-7", 1, 7},       {"1.5e3", 4, 0},       {"99999999999999.99", 16, 2},
        {"12345678901234567890123456789.5", 30, 1},
    };
    for (const Case& c : cases) {
        const ExactDecimal d = dec(c.text);
        EXPECT_EQ(d.totalDigits(), c.total) << c.text;
        EXPECT_EQ(d.fractionDigits(), c.fraction) << c.text;
    }
}

TEST(ExactDecimal, OrdersAsBoundsNeed)
{
    // -1: a below b, 0: equal, 1: above; what min/max inclusive and exclusive bounds test.
    struct Case { const char* a; const char* b; int order; };
    // Several pairs share their leading digits and differ in place or length: 12 is below 123 and
    // 0.12 below 0.123, but 120 is above 12. In the last pair the number with more digits is the
    // smaller one, as .09 is below .1.
    const Case cases[] = {
        {"100", "100.00", 0},     {"100.01", "100", 1},      {"99.999", "100", -1},     {"-0", "0", 0},
        {"-0.01", "0", -1},       {"0", "0.0000001", -1},    {"-5", "-4.99", -1},       {"-100", "-99", -1},
        {"1e3", "999.9999", 1},   {"12", "123", -1},         {"0.12", "0.123", -1},     {"120", "12", 1},
        {"99999999999999.99", "99999999999999.99", 0},       {"1e300", "1e299", 1},     {"-1e300", "-1e299", -1},
        {"12345678901234567890.1", "12345678901234567890.09", 1},
    };
    for (const Case& c : cases) {
        const ExactDecimal a = dec(c.a), b = dec(c.b);
        const auto order = a <=> b;
        EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), c.order) << c.a << " ? " << c.b;
        // C++ does not derive == from <=>, so the two are checked against each other; a
        // disagreement would make equal bounds behave differently depending on the operator used.
        EXPECT_EQ(a == b, c.order == 0) << c.a << " == " << c.b;
        // The swapped comparison must give the opposite sign.
        const auto back = b <=> a;
        EXPECT_EQ(back < 0 ? -1 : (back > 0 ? 1 : 0), -c.order) << c.b << " ? " << c.a;
    }
}

TEST(ExactDecimal, RoundsInEachMode)
{
    struct Case { const char* text; int decimals; const char* halfEven; const char* halfAway; const char* towardZero; const char* away; };
    // 12.345 at two decimals is a tie: half-even keeps the even 4, half-away goes up to 12.35.
    // 12.3451 is past the middle, so both go up. Negative decimals round to the left of the point:
    // at -2 the tie 1250 becomes 1200 and 1350 becomes 1400 under half-even. A carry may lengthen
    // the number, as 9.999 gives 10, and a result of zero has no sign.
    const Case cases[] = {
        {"12.345", 2, "12.34", "12.35", "12.34", "12.35"},
        {"-12.345", 2, "-12.34", "-12.35", "-12.34", "-12.35"},
        {"12.355", 2, "12.36", "12.36", "12.35", "12.36"},
        {"12.3451", 2, "12.35", "12.35", "12.34", "12.35"},
        {"9.999", 2, "10", "10", "9.99", "10"},
        {"0.001", 2, "0", "0", "0", "0.01"},
        {"-0.001", 2, "0", "0", "0", "-0.01"},
        {"0.005", 2, "0", "0.01", "0", "0.01"},
        {"0.0049", 2, "0", "0", "0", "0.01"},
        {"2.5", 0, "2", "3", "2", "3"},
        {"3.5", 0, "4", "4", "3", "4"},
        {"1250", -2, "1200", "1300", "1200", "1300"},
        {"1350", -2, "1400", "1400", "1300", "1400"},
        {"1.23", 2, "1.23", "1.23", "1.23", "1.23"},
        {"120000", 0, "120000", "120000", "120000", "120000"},
        {"0.3", -1, "0", "0", "0", "10"},
        {"1300", -2, "1300", "1300", "1300", "1300"},   // already a multiple of the place: unchanged
        {"-1300", -2, "-1300", "-1300", "-1300", "-1300"},
        {"0", -2, "0", "0", "0", "0"},
        {"99999999999999.995", 2, "100000000000000", "100000000000000", "99999999999999.99", "100000000000000"},
    };
    for (const Case& c : cases) {
        const ExactDecimal d = dec(c.text);
        EXPECT_EQ(d.rounded(c.decimals, Rounding::HalfEven).toString(), str(c.halfEven)) << c.text;
        EXPECT_EQ(d.rounded(c.decimals, Rounding::HalfAwayFromZero).toString(), str(c.halfAway)) << c.text;
        EXPECT_EQ(d.rounded(c.decimals, Rounding::TowardZero).toString(), str(c.towardZero)) << c.text;
        // AwayFromZero moves to the next multiple whenever anything is cut off, however small: 0.3
        // at -1 becomes 10. An exact multiple stays.
        EXPECT_EQ(d.rounded(c.decimals, Rounding::AwayFromZero).toString(), str(c.away)) << c.text;
    }
}

TEST(ExactDecimal, WritesFixedDecimals)
{
    struct Case { const char* text; int decimals; const char* fixed; };
    const Case cases[] = {
        {"0", 2, "0.00"},   {"5", 0, "5"},          {"-12.3", 2, "-12.30"}, {"0.05", 2, "0.05"},
        {"1e3", 2, "1000.00"}, {"123.456", 2, "123.45"},   // cut, not rounded: callers round first
        {"0.000001", 3, "0.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(dec(c.text).toFixed(c.decimals), str(c.fixed)) << c.text;
    // Unlike toString, the fixed form keeps the padding zero, so -1234.5 ends in ",50".
    EXPECT_EQ(dec("-1234.5").toFixed(2, QLatin1Char(',')), str("-1234,50"));
}

TEST(ExactDecimal, AmountsFromCurrencyUnitsMatchTheirText)
{
    // A Currency counts ten-thousandths in 64 bits; the last two values are its largest and its
    // smallest, and the negative end reaches one unit further.
    for (const char* v : {"0", "1234.56", "-1234.5", "-0.0001", "0.1", "100", "922337203685477.5807", "-922337203685477.5808"}) {
        const Currency c = *Currency::parse(QString::fromLatin1(v));
        const ExactDecimal fromUnits = ExactDecimal::fromCurrency(c);
        EXPECT_EQ(fromUnits, dec(v)) << v;
        EXPECT_EQ(fromUnits.toString(), c.toString()) << v;
        EXPECT_EQ(fromUnits.toCurrency(), std::optional(c)) << v;
    }
    // The first argument is a whole number of units and the second the count of decimal places: -1
    // at 6 places is -0.000001.
    EXPECT_EQ(ExactDecimal::fromScaled(-1, 6).toString(), str("-0.000001"));
    EXPECT_EQ(ExactDecimal::fromScaled(std::numeric_limits<__int128>::max(), 12).toString(),
              str("170141183460469231731687303.715884105727"));
}

TEST(ExactDecimal, ConvertsToCurrencyScaledUnitsAndDoubles)
{
    // 1.00005 is 10000.5 units, a tie that goes to the even 10000; 1.00015 is 10001.5 units and
    // goes to 10002.
    EXPECT_EQ(dec("1.00005").toCurrency(), std::optional(Currency{10000}));    // half to even
    EXPECT_EQ(dec("1.00015").toCurrency(), std::optional(Currency{10002}));
    EXPECT_EQ(dec("-1.00015").toCurrency(), std::optional(Currency{-10002}));
    // One unit above the largest amount gives no value instead of wrapping round.
    EXPECT_FALSE(dec("922337203685477.5808").toCurrency());
    // This is half a unit below the smallest amount. The tie rounds to the even last digit 8,
    // which is the minimum itself, so the range must be tested after rounding. One whole unit
    // below the minimum has no result.
    EXPECT_EQ(dec("-922337203685477.58085").toCurrency(), std::optional(Currency{std::numeric_limits<std::int64_t>::min()}));
    EXPECT_FALSE(dec("-922337203685477.5809").toCurrency());

    EXPECT_EQ(dec("12.5").toScaled(2), std::optional<__int128>(1250));
    EXPECT_EQ(dec("-12.5").toScaled(1), std::optional<__int128>(-125));
    EXPECT_FALSE(dec("12.55").toScaled(1));   // not whole at that scale
    // The largest 128-bit number still fits; the next line is one unit higher and gives no value.
    EXPECT_EQ(dec("170141183460469231731687303.715884105727").toScaled(12), std::numeric_limits<__int128>::max());
    EXPECT_FALSE(dec("170141183460469231731687303.715884105728").toScaled(12));

    EXPECT_EQ(dec("1234.56").toDouble(), std::optional(1234.56));
    // 1e400 is beyond the range of a double, and the result is empty, not infinity.
    EXPECT_FALSE(ExactDecimal::parse(str("1e400"))->toDouble());
    // The exact binary value is taken over, not the short text 0.1, so an amount that went through
    // a double brings its error along.
    EXPECT_EQ(ExactDecimal::fromDouble(0.1).toString(), str("0.1000000000000000055511151231257827021181583404541015625"));
    EXPECT_EQ(ExactDecimal::fromDouble(-1e20).toString(), str("-100000000000000000000"));
    // The smallest positive double is 2 to the power -1074, which takes exactly 1074 decimal
    // places to write out.
    EXPECT_EQ(ExactDecimal::fromDouble(std::numeric_limits<double>::denorm_min()).fractionDigits(), 1074);
    // A NaN turns into zero without any sign of failure, so callers that care have to test for it
    // beforehand.
    EXPECT_TRUE(ExactDecimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).isZero());
}

TEST(ExactDecimal, ArithmeticIsExact)
{
    struct Case { const char* a; const char* b; const char* sum; const char* difference; const char* product; const char* quotient6; };
    // Quotients are rounded to six decimals: 0.5 / 1e15 becomes 0, and the quotient of the two
    // long numbers, about 0.1249999989, becomes 0.125. The sum of 1e20 and 1e-20 has 41 digits,
    // more than a 128-bit integer can hold.
    const Case cases[] = {
        {"0.1", "0.2", "0.3", "-0.1", "0.02", "0.5"},
        {"2", "3", "5", "-1", "6", "0.666667"},
        {"-2", "3", "1", "-5", "-6", "-0.666667"},
        {"1e20", "1e-20", "100000000000000000000.00000000000000000001", "99999999999999999999.99999999999999999999",
         "1", "1" "0000000000000000000000000000000000000000"},
        {"0.5", "1000000000000000", "1000000000000000.5", "-999999999999999.5", "500000000000000", "0"},
        {"12345678901234567890", "98765432109876543210", "111111111011111111100", "-86419753208641975320",
         "1219326311370217952237463801111263526900", "0.125"},
        {"7", "-7", "0", "14", "-49", "-1"},
        {"0", "5", "5", "-5", "0", "0"},
    };
    for (const Case& c : cases) {
        const ExactDecimal a = dec(c.a), b = dec(c.b);
        EXPECT_EQ(ExactDecimal::add(a, b).toString(), str(c.sum)) << c.a << " + " << c.b;
        EXPECT_EQ(ExactDecimal::sub(a, b).toString(), str(c.difference)) << c.a << " - " << c.b;
        EXPECT_EQ(ExactDecimal::mul(a, b).toString(), str(c.product)) << c.a << " * " << c.b;
        EXPECT_EQ(ExactDecimal::div(a, b, 6, Rounding::HalfEven)->toString(), str(c.quotient6)) << c.a << " / " << c.b;
    }
    // Division by zero gives no value, so test the result before using it.
    EXPECT_FALSE(ExactDecimal::div(dec("1"), dec("0"), 2, Rounding::HalfEven));
    // The quotient's rounding follows the mode, ties included.
    EXPECT_EQ(ExactDecimal::div(dec("1"), dec("8"), 2, Rounding::HalfEven)->toString(), str("0.12"));
    // 1/8 is 0.125, a tie at two decimals: half-even gave 0.12 above, half-away gives 0.13.
    EXPECT_EQ(ExactDecimal::div(dec("1"), dec("8"), 2, Rounding::HalfAwayFromZero)->toString(), str("0.13"));
    // Away from zero means further down for a negative quotient: -0.333... becomes -0.34.
    EXPECT_EQ(ExactDecimal::div(dec("-1"), dec("3"), 2, Rounding::AwayFromZero)->toString(), str("-0.34"));
    EXPECT_EQ(ExactDecimal::div(dec("2"), dec("3"), 2, Rounding::TowardZero)->toString(), str("0.66"));
}
