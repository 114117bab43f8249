// Built-in types, kinds, bounds, text and number routines.
#include "XsdModelBuilder.h"
#include "platform/ExactDecimal.h"
#include "declaration/xsd/UVYRXSDXML3.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(XsdTypes, TypeNamesInFixedOrder)
{
    EXPECT_EQ(GetXSDTypeName(txsdString), "string");
    EXPECT_EQ(GetXSDTypeName(txsdGMonth), "gMonth");
    EXPECT_EQ(GetXSDTypeName(txsdNOTATION), "NOTATION");
    EXPECT_EQ(GetXSDTypeName(txsdPositiveInteger), "positiveInteger");
    EXPECT_EQ(GetXSDTypeName(txsdanyType), "anyType");
    EXPECT_EQ(GetXSDTypeName(txsd1type), "anyType");
    EXPECT_EQ(static_cast<int>(txsd1type), 46);
    // Goes from number to name and back. Besides a wrong name, this catches two numbers below the
    // count sharing a name, because the lookup can return only one of them.
    for (int i = 0; i < kXSDTypeNameCount; ++i)
        EXPECT_EQ(GetXSDType(GetXSDTypeName(static_cast<TXSDType>(i))), static_cast<TXSDType>(i)) << i;
}

// The part up to the colon is dropped whatever the prefix is, and case does not matter. A name
// that is not built in, such as "tns:TKwota", and an empty name both give txsdanyType instead of
// an error.
TEST(XsdTypes, GetXSDTypeRemovesPrefixAndIgnoresCase)
{
    const std::pair<const char*, TXSDType> cases[] = {
        {"xsd:decimal", txsdDecimal}, {"DECIMAL", txsdDecimal},   {"Decimal", txsdDecimal},
        {"tns:TKwota", txsdanyType},  {"", txsdanyType},          {"xs:gYear", txsdGYear},
        {"xsd:NCName", txsdNCName},   {"xsd:ncname", txsdNCName}, {"xsd:unsignedLong", txsdUnsignedLong},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(GetXSDType(QString::fromUtf8(name)), type) << name;
}

// Bounds are held in signed 64 bits. The unbounded integer types therefore end at the int64
// limits, and txsdUnsignedLong ends at INT64_MAX although XML Schema lets it run to
// 18446744073709551615.
TEST(XsdTypes, IntegerBounds)
{
    // The maximum comes before the minimum, so a row reads {type, max, min}.
    struct Case { TXSDType t; std::int64_t max, min; };
    const Case cases[] = {
        {txsdInteger, INT64_MAX, INT64_MIN},         {txsdLong, INT64_MAX, INT64_MIN},
        {txsdNonPositiveInteger, 0, INT64_MIN},      {txsdNegativeInteger, -1, INT64_MIN},
        {txsdInt, 2147483647, -2147483648LL},        {txsdShort, 32767, -32768},
        {txsdByte, 127, -128},                       {txsdNonNegativeInteger, INT64_MAX, 0},
        {txsdUnsignedLong, INT64_MAX, 0},            {txsdUnsignedInt, 4294967295LL, 0},
        {txsdUnsignedShort, 65535, 0},               {txsdUnsignedByte, 255, 0},
        {txsdPositiveInteger, INT64_MAX, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetXSDMaxInt(c.t), c.max) << GetXSDTypeName(c.t).toStdString();
        EXPECT_EQ(GetXSDMinInt(c.t), c.min) << GetXSDTypeName(c.t).toStdString();
    }
    // Caught by hand instead of with EXPECT_THROW because the message is compared as well; FAIL is
    // reached only if nothing was thrown.
    try {
        GetXSDMaxInt(txsdString);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Niewłaściwy typ XSD w GetXSDMaxInt");
    }
    try {
        GetXSDMinInt(txsdDecimal);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Niewłaściwy typ XSD w GetXSDMinInt");
    }
}

// Elements and attributes are asked for in different ways: ReturnVarType sees the node and its
// facets, ReturnVarType2 only the type. That is why a decimal element gives 6 with two or unset
// fraction digits and 5 with three, while a decimal attribute gives 5 in all three rows. Types
// without a kind of their own give 0.
TEST(XsdTypes, ExpectedKindsOfElementsAndAttributes)
{
    TVYRXSDXML engine;
    auto* n = new TXSDClass(&engine);
    struct Case { TXSDType t; int fd; std::uint16_t element, attribute; };
    const Case cases[] = {
        {txsdString, -1, 256, 256}, {txsdToken, -1, 256, 256},   {txsd1type, -1, 256, 0},
        {txsdBoolean, -1, 11, 11},  {txsdDecimal, 2, 6, 5},      {txsdDecimal, 3, 5, 5},
        {txsdDecimal, -1, 6, 5},    {txsdDouble, -1, 5, 5},      {txsdDate, -1, 7, 7},
        {txsdGYear, -1, 3, 3},      {txsdInt, -1, 3, 3},         {txsdLong, -1, 20, 20},
        {txsdUnsignedLong, -1, 20, 20}, {txsdShort, -1, 2, 2},   {txsdByte, -1, 16, 16},
        {txsdUnsignedInt, -1, 19, 19}, {txsdUnsignedShort, -1, 18, 18}, {txsdUnsignedByte, -1, 17, 17},
        {txsdAnyUri, -1, 0, 0},     {txsdNegativeInteger, -1, 0, 0}, {txsdDuration, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // One node serves all rows, so each row must set both fields. The bounds are still unset
        // here; the checks after the loop set them and would disturb the byte row if they came
        // first.
        n->FBaseType = c.t;
        n->FFractionDigits = c.fd;
        EXPECT_EQ(ReturnVarType(n), c.element) << GetXSDTypeName(c.t).toStdString() << " fd " << c.fd;
        EXPECT_EQ(ReturnVarType2(c.t), c.attribute) << GetXSDTypeName(c.t).toStdString();
    }
    // a byte whose lower bound is written with a leading zero is asked for as the bound's kind (text)
    n->FBaseType = txsdByte;
    n->FMinInclusive = OleVariant::Text(QStringLiteral("01"));
    EXPECT_EQ(ReturnVarType(n), varUString);
    // The inclusive bound is cleared so that only the exclusive one is at work. With "0" there the
    // byte gives 0, neither the text kind nor the 16 it has without bounds.
    n->FMinInclusive = OleVariant();
    n->FMinExclusive = OleVariant::Text(QStringLiteral("0"));
    EXPECT_EQ(ReturnVarType(n), 0);
}

// The second argument is a power of ten: -2 rounds to hundredths and 2 to hundreds, so 1234
// becomes 1300. Any real remainder moves the value away from zero, as in -1.231 to -1.24, but the
// noise in 1.2300000000001 is ignored and leaves 1.23.
TEST(XsdTypes, RoundUpAwayFromZero)
{
    struct Case { double v; int e; double r; };
    const Case cases[] = {
        {1.231, -2, 1.24}, {-1.231, -2, -1.24}, {1.23, -2, 1.23}, {1234, 2, 1300}, {1.2300000000001, -2, 1.23},
        {0, -2, 0},        {12.345, -2, 12.35}, {5, 0, 5},        {5.5, 0, 6},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundUpFloat(c.v, c.e), c.r) << c.v << " " << c.e;

    struct CCase { const char* v; int e; const char* r; };
    const CCase money[] = {
        {"1.231", -2, "1.24"}, {"-1.231", -2, "-1.24"}, {"1.23", -2, "1.23"}, {"1234", 2, "1300"},
        {"0.0001", -2, "0.01"}, {"92233720368547.581", -2, "92233720368547.59"},
    };
    for (const auto& c : money) {
        Currency r = RoundUp(*Currency::parse(QString::fromLatin1(c.v)), c.e);
        EXPECT_EQ(r.toString(), QString::fromLatin1(c.r)) << c.v;
    }
    // This is the largest amount a Currency holds. Rounding up to hundredths would need
    // 922337203685477.59, which does not fit, so the call throws instead of wrapping round.
    EXPECT_THROW(RoundUp(*Currency::parse(QStringLiteral("922337203685477.5807")), -2), AppError);
}

// Each row gives two roundings of one number. 12.344 shows the difference: half away from zero
// gives 12.34, rounding up gives 12.35. Rounding up ignores a remainder of 0.0000000000001 but
// counts 0.000000001, hence 1.23 and 1.24 in the last fractional rows.
TEST(XsdTypes, ExactDecimalRounding)
{
    struct Case { const char* v; int decimals; const char* halfAway; const char* up; };
    const Case cases[] = {
        {"12.345", 2, "12.35", "12.35"},  {"-12.345", 2, "-12.35", "-12.35"}, {"12.344", 2, "12.34", "12.35"},
        {"9.999", 2, "10", "10"},          {"0.001", 2, "0", "0.01"},           {"1.2300000000001", 2, "1.23", "1.23"},
        {"1.230000001", 2, "1.23", "1.24"}, {"120000", 0, "120000", "120000"},
    };
    for (const auto& c : cases) {
        auto d = ExactDecimal::parse(QString::fromLatin1(c.v));
        ASSERT_TRUE(d) << c.v;
        EXPECT_EQ(d->rounded(c.decimals, ExactDecimal::Rounding::HalfAwayFromZero).toString(), QString::fromLatin1(c.halfAway)) << c.v;
        // RoundUpDecimal takes a power of ten where rounded() takes a number of decimals, so the
        // sign is turned: two decimals become -2.
        EXPECT_EQ(RoundUpDecimal(*d, -c.decimals).toString(), QString::fromLatin1(c.up)) << c.v;
    }
    // digits as XML Schema counts them for totalDigits
    const std::pair<const char*, int> digits[] = {
        {"120000", 6}, {"123456", 6}, {"12.50", 3}, {"0.00120", 2}, {"-0.5", 1}, {"100.001", 6}, {"0", 1}};
    // Leading zeros and trailing zeros of the fraction do not count, zeros of the whole part do:
    // 12.50 has 3 digits, 0.00120 has 2 and 120000 has 6. Zero itself counts as one digit.
    for (const auto& [v, n] : digits)
        EXPECT_EQ(ExactDecimal::parse(QString::fromLatin1(v))->totalDigits(), n) << v;
}

TEST(XsdTypes, AmountsAsExactDecimalsAndWholeNumbersFromText)
{
    // An amount's decimal built from its units equals the one read from its text.
    for (const char* v : {"0", "1234.56", "-1234.5", "-0.0001", "0.1", "922337203685477.5807", "-922337203685477.5808", "100"}) {
        const Currency c = *Currency::parse(QString::fromLatin1(v));
        // The comparison uses the text the amount writes, so both sides start from the same stored
        // value, up to and including the two ends of the range.
        EXPECT_EQ(ExactDecimal::fromCurrency(c).toString(), ExactDecimal::parse(c.toString())->toString()) << v;
        EXPECT_EQ(ExactDecimal::fromCurrency(c).totalDigits(), ExactDecimal::parse(c.toString())->totalDigits()) << v;
    }
    const std::pair<const char*, std::optional<std::int64_t>> texts[] = {
        {"12", 12},   {" -7 ", -7}, {"007", 7},  {"+5", 5},  {"-0", 0}, {"999999999999999999", 999999999999999999},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
        {"1.0", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"1 2", std::nullopt}, {"12a", std::nullopt},
    };
    // The whole text must be an integer. Outer blanks, a plus sign and leading zeros are accepted;
    // "1.0", an inner blank, a lone minus and a number one past INT64_MAX give no value rather
    // than a clipped one.
    for (const auto& [text, value] : texts) EXPECT_EQ(OleVariant::Text(QString::fromLatin1(text)).toInt64(), value) << text;
}

TEST(XsdTypes, TextRoutines)
{
    // The flag decides what becomes of line breaks: with true a run of them turns into one blank,
    // with false they vanish and join "a" to "b". Blanks at the ends shrink to one but are not
    // trimmed.
    EXPECT_EQ(StringToToken(QStringLiteral("a\r\n\r\nb\tc   d"), true), "a b c d");
    EXPECT_EQ(StringToToken(QStringLiteral("a\r\n\r\nb\tc   d"), false), "ab c d");
    EXPECT_EQ(StringToToken(QStringLiteral("  a "), true), " a ");
    // Prefixes go from every step of a dotted path, not just from the first.
    EXPECT_EQ(UsunPrefixy(QStringLiteral("tns:Deklaracja.tns:Naglowek")), "Deklaracja.Naglowek");
    EXPECT_EQ(UsunPrefixy(QStringLiteral("a.ns:b.ns2:c")), "a.b.c");
    EXPECT_EQ(UsunPrefixy(QStringLiteral("Deklaracja")), "Deklaracja");
    EXPECT_EQ(GetKey(QStringLiteral("a=b=c")), "a");
    EXPECT_EQ(GetKey(QStringLiteral("abc")), "abc");
    // Leaves significant digits only: sign, leading zeros and the zeros closing the fraction go,
    // and with nothing before it the point goes too. Zero ends up as an empty text.
    EXPECT_EQ(Trim0(QStringLiteral("-0.00120")), "12");
    EXPECT_EQ(Trim0(QStringLiteral("120.50")), "120.5");
    EXPECT_EQ(Trim0(QStringLiteral("0.000")), "");
    EXPECT_EQ(ExtractFileNameNet(QStringLiteral("http://crd.gov.pl/a/b/schemat.xsd")), "schemat.xsd");
    EXPECT_EQ(ExtractFileNameNet(QStringLiteral("schemat.xsd")), "schemat.xsd");
    EXPECT_EQ(formatXML(QStringLiteral("<a/>"), true, true, false), "<a/>");
}

TEST(XsdTypes, ValueTextForXmlWhateverTheLocale)
{
    // Polish writes a decimal comma, so a conversion that followed the default locale would fail
    // the checks below.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TVYRXSDXML engine;
    auto* n = new TXSDClass(&engine);
    n->FFractionDigits = 2;
    // The exponent must never reach the XML. The value vanishes at two decimals and is written
    // "0.0", while 1.2345e-5 below keeps all its digits under the same setting.
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(1E-7)), "0.0");
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(0.5)), "0.5");
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(12.5)), "12.5");
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(1.5e20)), "150000000000000000000");
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(1.2345e-5)), "0.000012345");
    n->FFractionDigits = 6;
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(1.2345e-6)), "0.000001");
    n->FFractionDigits = -1;
    // without fractionDigits the exact expansion of the binary value
    EXPECT_EQ(VarToStrInternal(n, XMLFS, OleVariant::Float(1E-7)),
              "0.0000000999999999999999954748111825886258685613938723690807819366455078125");
    EXPECT_EQ(VarToStrInternal(nullptr, XMLFS, OleVariant::Money(*Currency::parse(QStringLiteral("1234.5")))), "1234.5");
    EXPECT_EQ(VarToStrInternal(nullptr, XMLFS, OleVariant::Int(-42)), "-42");
    EXPECT_EQ(VarToStrInternal(nullptr, XMLFS, OleVariant::Int(INT64_MAX, varInt64)), "9223372036854775807");
    EXPECT_EQ(VarToStrInternal(nullptr, XMLFS, OleVariant::Date(DelphiTime::fromDate(QDate(2021, 3, 15)))), "2021-03-15");
    EXPECT_EQ(VarToStrInternal(nullptr, XMLFS, OleVariant::Null()), "");
    // Put back by hand. EXPECT lets the test run on after a failure and still reach this line; an
    // ASSERT above it would leave Polish set for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(XsdTypes, GeneralFloatText)
{
    // Fifteen significant digits are kept, so 0.1 + 0.2 reads "0.3". Fifteen whole digits stay
    // plain and 1e15 switches to an exponent; on the small side 0.00001 is still plain and 1E-7 is
    // not.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},   {1E-7, "1E-7"},          {0.00001, "0.00001"}, {1.5e20, "1.5E20"},
        {123456789012345.0, "123456789012345"}, {1e15, "1E15"},  {-2.25, "-2.25"}, {0.1 + 0.2, "0.3"},
    };
    for (const auto& [v, t] : cases)
        EXPECT_EQ(FloatToStrGeneral(v), QString::fromLatin1(t)) << v;
}

// Two overloads with different manners: a plain QString that is not a number gives 0, whereas a
// variant holding such a text throws. The variant also reads the full 64-bit range.
TEST(XsdTypes, ConversionOfTexts)
{
    EXPECT_EQ(VarAsType(QStringLiteral("123"), varInteger).asInt64(), 123);
    EXPECT_EQ(VarAsType(QStringLiteral("12x"), varInteger).asInt64(), 0);
    EXPECT_EQ(VarAsType(QStringLiteral("99999999999"), varInt64).asInt64(), 0);   // read as 32-bit
    EXPECT_DOUBLE_EQ(VarAsType(QStringLiteral("12.5"), varDouble).asDouble(), 12.5);
    EXPECT_DOUBLE_EQ(VarAsType(QStringLiteral("abc"), varDouble).asDouble(), 0);
    // An amount is stored in ten-thousandths, so 12.34 is 123400.
    EXPECT_EQ(VarAsType(QStringLiteral("12.34"), varCurrency).asCurrency().value, 123400);
    EXPECT_EQ(VarAsType(QStringLiteral("ab"), varString).asText(), "ab");
    try {
        VarAsType(QStringLiteral("1"), varDate);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Brak definicji konwersji typu");
    }
    // a value's text with "." or "," as decimal separator
    EXPECT_EQ(VarAsType(OleVariant::Text(QStringLiteral("12,5")), varCurrency).asCurrency().value, 125000);
    EXPECT_DOUBLE_EQ(VarAsType(OleVariant::Text(QStringLiteral("12.5")), varDouble).asDouble(), 12.5);
    EXPECT_EQ(VarAsType(OleVariant::Text(QStringLiteral("9223372036854775807")), varInt64).asInt64(), INT64_MAX);
    EXPECT_THROW(VarAsType(OleVariant::Text(QStringLiteral("x")), varInteger), AppError);
    EXPECT_THROW(VarAsType(OleVariant::Int(300), varByte), AppError);
    EXPECT_TRUE(VarIsNull(OleVariant::Null()));
    // Null and unset are different states: a default variant is not null, yet it counts as empty.
    // A zero is a value and not empty.
    EXPECT_FALSE(VarIsNull(OleVariant()));
    EXPECT_FALSE(VarIsNotEmpty(OleVariant()));
    EXPECT_TRUE(VarIsNotEmpty(OleVariant::Int(0)));
    EXPECT_EQ(BoolToStrEx(true), "-1");
    EXPECT_EQ(IntToStrEx(-5), "-5");
    EXPECT_EQ(VarToStrEx(OleVariant::Text(QStringLiteral("zł"))), QByteArray("z\xc5\x82"));
    // Converts to the single-byte Central European code, where ł is B3, and decodes the XML
    // entities in the same call.
    EXPECT_EQ(UTF8ToAnsi(QByteArray("z\xc5\x82 &amp; &lt;")), QByteArray("z\xb3 & <"));
}

TEST(XsdTypes, MessagesGoToTheHandlerOrABoxCaptionedUwaga)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard(prompter);
    QString seenCaption;
    TMessageBoxEvent handler = [&](QObject*, const QString&, const QString& caption, TMessageBoxType,
                                   TMessageBoxButtons) {
        seenCaption = caption;
        return mbr_No;
    };
    // A handler takes the place of the box: its answer is returned and the prompter is asked
    // nothing.
    EXPECT_EQ(MessageDlg(nullptr, QStringLiteral("Pytanie"), mbb_Information, mbb_YesNo, handler), mbr_No);
    EXPECT_EQ(seenCaption, "UWAGA!");
    EXPECT_TRUE(prompter->asked().empty());

    prompter->answerMessage(mb::IDCANCEL);
    EXPECT_EQ(MessageDlg(nullptr, QStringLiteral("Błąd"), mbb_Error, mbb_OKCancel, {}), mbr_Cancel);
    ShowMessage(nullptr, QStringLiteral("Uwaga"), {});
    auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "UWAGA!");
    EXPECT_EQ(asked[0].text, "Błąd");
    EXPECT_EQ(asked[0].flags, mb::ICONERROR | mb::OKCANCEL);
    EXPECT_EQ(asked[1].flags, mb::ICONERROR | mb::OK);
}

TEST(XsdTypes, EngineFreesEveryModelObject)
{
    auto engine = std::make_unique<TVYRXSDXML>();
    auto* a = new TXSDClass(engine.get());
    auto* b = new TXSDClass(engine.get());
    auto* u = new TXSDUnique(engine.get());
    XSDUniqueList().Add(QStringLiteral("u1"), u);
    a->AddChild(b);
    // Hung on no node, yet counted and freed, because construction with the engine is what
    // registers an object.
    new TXSDRestriction(engine.get());
    EXPECT_EQ(engine->ObjectCount(), 4);
    delete b;   // freed early: the engine forgets it
    EXPECT_EQ(engine->ObjectCount(), 3);
    // The list outlives this engine and may hold entries from elsewhere, so only the difference is
    // checked.
    const int before = XSDUniqueList().Count();
    engine.reset();
    EXPECT_EQ(XSDUniqueList().Count(), before - 1);
}

} // namespace
