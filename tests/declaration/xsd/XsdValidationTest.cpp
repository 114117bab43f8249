// Value validation: facets, bounds, digits, kinds and the error lines, word for word.
#include "XsdModelBuilder.h"
#include "declaration/xsd/QuotedValue.h"

#include <gtest/gtest.h>

using namespace xsdtest;

namespace {

// What one validation leaves behind: the text meant for the XML, which is filled in even when the
// value is refused, and the error lines both whole and cut down to their messages.
struct Outcome {
    QString text;
    QStringList messages;   // the "Komunikat" part of each line
    QStringList lines;
};

using Setup = std::function<void(ModelBuilder&, TXSDClass*)>;

// Builds a fresh model of one element, Deklaracja/P_1, and validates one value against it. The
// setup runs after the node is in place and before validation, so it may change any facet or add
// restrictions and enumerations. A new engine each time matters because validation writes the
// type's bounds into the node, and those would otherwise carry over into the next case.
Outcome validate(TXSDType type, OleVariant v, const Setup& setup = {})
{
    TVYRXSDXML engine;
    ModelBuilder b(engine);
    TXSDElement* root = b.root(QStringLiteral("Deklaracja"));
    TXSDClass* n = b.element(root, QStringLiteral("P_1"), type);
    if (setup)
        setup(b, n);
    Outcome o;
    engine.OnErrors = [&](TXSDClass*, const QString&, TXSDClass*, int, const QStringList& lines) { o.lines.append(lines); };
    // This state belongs to the unit and not to the engine, so it survives from one call to the
    // next. The path is set here because it appears in each error line, and it is cleared again
    // before returning.
    XSDUnit().CurrentPath = QStringLiteral("Deklaracja.tns:P_1");
    XSDUnit().ClearReported();
    ValidateElementValue(n, v, o.text, QStringLiteral("tns:"), 0);
    for (const QString& l : std::as_const(o.lines)) {
        qsizetype p = l.indexOf(QLatin1String("Komunikat: "));
        // The marker "Komunikat: " is 11 characters long. A line ending in "Komunikat: Liczba musi
        // być mniejsza od 5." is cut to "Liczba musi być mniejsza od 5".
        QString m = l.mid(p + 11);
        m.chop(1);   // the final "."
        o.messages.append(m);
    }
    XSDUnit().CurrentPath.clear();
    return o;
}

// Gives the variant the kind varString explicitly, whereas t() below leaves the kind to the
// default and is used mostly for bounds and fixed values.
OleVariant text(const char* s) { return OleVariant::Text(QString::fromUtf8(s), varString); }
// The parse result is taken without a check, so the literal must be a valid amount within the
// Currency range.
OleVariant money(const char* s) { return OleVariant::Money(*Currency::parse(QString::fromLatin1(s))); }
OleVariant date(int y, int m, int d) { return OleVariant::Date(DelphiTime::fromDate(QDate(y, m, d))); }

// Wraps a function that needs only the node, for cases that set plain fields and have no use for
// the builder.
Setup facets(std::function<void(TXSDClass*)> f) { return [f](ModelBuilder&, TXSDClass* n) { f(n); }; }
OleVariant t(const char* s) { return OleVariant::Text(QString::fromLatin1(s)); }

// One row of a table. An empty message list means that the value must pass without any error, and
// text is compared in either case.
struct Case {
    const char* name;
    TXSDType type;
    OleVariant value;
    Setup setup;
    const char* text;
    std::vector<const char*> messages;
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        Outcome o = validate(c.type, c.value, c.setup);
        EXPECT_EQ(o.text, QString::fromUtf8(c.text)) << c.name;
        QStringList expected;
        for (const char* m : c.messages)
            expected.append(QString::fromUtf8(m));
        // The whole list is compared, so a second message or a different order fails the case just
        // as a missing message does. The case name tells which row it was.
        EXPECT_EQ(o.messages, expected) << c.name << "\n got: " << o.messages.join(QStringLiteral(" | ")).toStdString();
    }
}

// White space depends on the type. From "  ab\r\ncd " a string keeps one line feed, a token gets a
// blank instead, and both lose the blanks at the ends; an NCName drops the break altogether. A
// value of another kind is reported but still written as text. Lengths count characters: "zażółć"
// passes a limit of 6 although it takes 10 bytes in UTF-8.
TEST(XsdValidation, TextTypes)
{
    std::vector<Case> cases = {
        {"string keeps inner line break", txsdString, text("  ab\r\ncd "), {}, "ab\ncd", {}},
        {"token collapses", txsdToken, text("  ab\r\ncd "), {}, "ab cd", {}},
        {"token with tabs and blanks", txsdToken, text("a\t\tb   c"), {}, "a b c", {}},
        {"NCName drops line breaks", txsdNCName, text("ab\r\ncd"), {}, "abcd", {}},
        {"not text", txsdString, OleVariant::Float(1.5), {}, "1.5",
         {"Nieprawidłowy typ \"Double\". Oczekiwany typ tekstowy"}},
        {"not text integer", txsdString, OleVariant::Int(7), {}, "7",
         {"Nieprawidłowy typ \"Integer\". Oczekiwany typ tekstowy"}},
        {"min length 1", txsdString, text(""), facets([](TXSDClass* n) { n->FMinLength = 1; }), "",
         {"Tekst nie może być pusty"}},
        {"min length 3", txsdString, text("ab"), facets([](TXSDClass* n) { n->FMinLength = 3; }), "ab",
         {"Ilość znaków tekstu nie może być mniejsza niż 3 znak/ów"}},
        {"max length counts characters not bytes", txsdString, text("zażółć"),
         facets([](TXSDClass* n) { n->FMaxLength = 6; }), "zażółć", {}},
        {"unicode stays", txsdString, text("Ωmega 😀 Łódź"), {}, "Ωmega 😀 Łódź", {}},
    };
    // 256 characters with maxLength 255
    Outcome o = validate(txsdString, OleVariant::Text(QString(256, QLatin1Char('x'))),
                         facets([](TXSDClass* n) { n->FMaxLength = 255; }));
    // A text over the limit is reported but not shortened.
    EXPECT_EQ(o.text, QString(256, QLatin1Char('x')));
    EXPECT_EQ(o.messages, QStringList{QStringLiteral("Długość tekstu wynosi 256 znaków. Ilość znaków tekstu nie może przekraczać 255 znaków")});
    runCases(cases);
}

// Patterns are alternatives: one match is enough, and the message lists them all, joined by "lub".
// A match must cover the whole text, so twelve digits fail \d{11}. An empty value gets its own
// message instead of the one about the format, and an empty pattern is passed over without making
// the others useless.
TEST(XsdValidation, Patterns)
{
    auto two = [](ModelBuilder& b, TXSDClass* n) { b.restriction(n, {QStringLiteral("\\d{11}"), QStringLiteral("[A-Z]{3}\\d{6}")}); };
    // The bracket is never closed, so the expression cannot compile. The message then blames the
    // pattern and not the value.
    auto bad = [](ModelBuilder& b, TXSDClass* n) { b.restriction(n, {QStringLiteral("[a-")}); };
    auto withEmpty = [](ModelBuilder& b, TXSDClass* n) { b.restriction(n, {QString(), QStringLiteral("\\d{2}")}); };
    // Ten digits in all: the first is not zero, and the alternation keeps the second and third
    // from both being zero.
    auto nip = [](ModelBuilder& b, TXSDClass* n) { b.restriction(n, {QStringLiteral("[1-9]((\\d[1-9])|([1-9]\\d))\\d{7}")}); };
    runCases({
        {"first pattern", txsdString, text("12345678901"), two, "12345678901", {}},
        {"second pattern", txsdString, text("ABC123456"), two, "ABC123456", {}},
        {"neither", txsdString, text("AB12"), two, "AB12",
         {"Tekst AB12 zawiera nieprawidłowe znaki lub jest zapisany w nieprawidłowym formacie. Wymagany format "
          "to:\\d{11} lub [A-Z]{3}\\d{6} "}},
        {"whole text must match", txsdString, text("123456789012"), two, "123456789012",
         {"Tekst 123456789012 zawiera nieprawidłowe znaki lub jest zapisany w nieprawidłowym formacie. "
          "Wymagany format to:\\d{11} lub [A-Z]{3}\\d{6} "}},
        {"empty text", txsdString, text(""), two, "", {"Brak wartości"}},
        {"pattern does not compile", txsdString, text("a"), bad, "a", {"Nieprawidłowy \"xs:pattern\" [a-"}},
        {"empty pattern skipped", txsdString, text("12"), withEmpty, "12", {}},
        {"NIP", txsdString, text("5260250274"), nip, "5260250274", {}},
        {"integer with pattern", txsdInt, OleVariant::Int(7), [](ModelBuilder& b, TXSDClass* n) {
             // Patterns apply to numbers too, through their text: 7 is tested as "7" and is one
             // digit short.
             b.restriction(n, {QStringLiteral("\\d{2}")});
         }, "7", {"Tekst 7 zawiera nieprawidłowe znaki lub jest zapisany w nieprawidłowym formacie. Wymagany format to:\\d{2} "}},
    });
    // The result has three states: 1 for a match, 0 for none, and -1 when the pattern is empty or
    // does not compile. The last check gives 0 because "a" covers only part of "ab".
    EXPECT_EQ(CheckRegExp("\\p{L}+", "Zażółć"), 1);
    EXPECT_EQ(CheckRegExp("", "a"), -1);
    EXPECT_EQ(CheckRegExp("(", "a"), -1);
    EXPECT_EQ(CheckRegExp("a", "ab"), 0);
}

TEST(XsdValidation, Decimals)
{
    // Sets the total digits on every use as well; the default of -1 leaves them unlimited.
    auto fd = [](int f, int td = -1) { return facets([f, td](TXSDClass* n) { n->FFractionDigits = f; n->FTotalDigits = td; }); };
    runCases({
        {"two decimals", txsdDecimal, money("12.34"), fd(2), "12.34", {}},
        {"too many decimals rounded away from zero", txsdDecimal, OleVariant::Float(12.345), fd(2), "12.35",
         {"Ilość cyfr po przecinku przekracza 2"}},
        {"currency rounded exactly", txsdDecimal, money("12.345"), fd(2), "12.35", {"Ilość cyfr po przecinku przekracza 2"}},
        {"negative rounded away from zero", txsdDecimal, money("-0.001"), fd(2), "-0.01",
         {"Ilość cyfr po przecinku przekracza 2"}},
        {"no decimals expected", txsdDecimal, OleVariant::Float(12.3), fd(0), "13",
         {"Oczekiwana liczba bez cyfr po przecinku"}},
        {"trailing zeros do not count", txsdDecimal, money("12.5000"), fd(2), "12.5", {}},
        {"large amount exact", txsdDecimal, money("922337203685477.58"), fd(2), "922337203685477.58", {}},
        {"largest amount rounded up past the currency range", txsdDecimal, money("922337203685477.5807"), fd(0),
         "922337203685478", {"Oczekiwana liczba bez cyfr po przecinku"}},
        {"text with comma", txsdDecimal, text("1234,56"), fd(2), "1234.56", {}},
        {"text beyond double precision", txsdDecimal, text("12345678901234567.89"), fd(2), "12345678901234567.89", {}},
        {"bad text", txsdDecimal, text("12,3x"), fd(2), "12,3x", {"Nieprawidłowa wartość"}},
        {"wrong kind", txsdDecimal, OleVariant::Date(1), fd(2), "1899-12-31",
         {"Nieprawidłowy typ \"Date\". Oczekiwana wartość liczbowa"}},
        {"total digits", txsdDecimal, OleVariant::Int(123456), fd(0, 5), "123456", {"Ilość cyfr przekracza 5"}},
        // counted as XML Schema counts: trailing zeros of the whole part are digits
        {"total digits 120000", txsdDecimal, OleVariant::Int(120000), fd(0, 5), "120000", {"Ilość cyfr przekracza 5"}},
        {"total digits fraction zeros", txsdDecimal, money("1234.50"), fd(2, 5), "1234.5", {}},
        {"total digits with decimals", txsdDecimal, money("1234.56"), fd(2, 5), "1234.56", {"Ilość cyfr przekracza 5"}},
        {"exponent value", txsdDecimal, OleVariant::Float(1E-7), fd(2), "0", {}},
        {"max inclusive", txsdDecimal, money("100.01"), facets([](TXSDClass* n) { n->FMaxInclusive = t("100"); }),
         "100.01", {"Wartość jest większa od 100"}},
        {"max exclusive", txsdDecimal, money("100"), facets([](TXSDClass* n) { n->FMaxExclusive = t("100"); }),
         "100", {"Wartość jest większa lub równa 100"}},
        {"min inclusive", txsdDecimal, money("-0.01"), facets([](TXSDClass* n) { n->FMinInclusive = t("0"); }),
         "-0.01", {"Wartość jest mniejsza od 0"}},
        {"min exclusive", txsdDecimal, money("0"), facets([](TXSDClass* n) { n->FMinExclusive = t("0"); }),
         "0", {"Wartość jest mniejsza lub równa 0"}},
        {"bound not a number", txsdDecimal, money("5"), facets([](TXSDClass* n) { n->FMaxInclusive = t("abc"); }),
         "5", {"Nieprawidłowa wartość "}},
        {"within bounds", txsdDecimal, money("99999999999999.99"), facets([](TXSDClass* n) {
             // The value equals its upper bound, which an inclusive bound admits, and at the same
             // time fills the digits allowed.
             n->FFractionDigits = 2; n->FTotalDigits = 16; n->FMinInclusive = t("0"); n->FMaxInclusive = t("99999999999999.99");
         }), "99999999999999.99", {}},
    });
}

// The messages name an exclusive limit, so an inclusive bound is shifted by one: with a maximum of
// 4 the text says less than 5, and for the int type less than 2147483648. An exclusive bound is
// quoted as it stands. An unsigned value above INT64_MAX is refused as invalid rather than
// compared, but its digits are written in full.
TEST(XsdValidation, Integers)
{
    runCases({
        {"int over max inclusive", txsdInt, OleVariant::Int(5), facets([](TXSDClass* n) { n->FMaxInclusive = t("4"); }),
         "5", {"Liczba musi być mniejsza od 5"}},
        {"int over its type", txsdInt, OleVariant::Int(3000000000LL, varInt64), {}, "3000000000",
         {"Liczba musi być mniejsza od 2147483648"}},
        {"byte under its type", txsdByte, OleVariant::Int(-129, varInteger), {}, "-129", {"Liczba musi być większa od -129"}},
        {"max exclusive", txsdInt, OleVariant::Int(10), facets([](TXSDClass* n) { n->FMaxExclusive = t("10"); }), "10",
         {"Liczba musi być mniejsza od 10"}},
        {"min exclusive", txsdInt, OleVariant::Int(0), facets([](TXSDClass* n) { n->FMinExclusive = t("0"); }), "0",
         {"Liczba musi być większa od 0"}},
        {"positive integer", txsdPositiveInteger, OleVariant::Int(0, varInt64), {}, "0", {"Liczba musi być większa od 0"}},
        {"long at its maximum", txsdLong, OleVariant::Int(INT64_MAX, varInt64), {}, "9223372036854775807", {}},
        {"long at its minimum", txsdLong, OleVariant::Int(INT64_MIN, varInt64), {}, "-9223372036854775808", {}},
        {"unsigned long over int64", txsdUnsignedLong, OleVariant::UInt(18446744073709551615ULL), {}, "18446744073709551615", {"Nieprawidłowa wartość"}},
        {"unsigned int kind accepted", txsdUnsignedInt, OleVariant::Int(4294967295LL, varLongWord), {}, "4294967295", {}},
        {"wrong kind", txsdInt, OleVariant::Float(2.5), {}, "2.5", {"Nieprawidłowy typ \"Double\". Oczekiwany typ całkowity"}},
        {"total digits", txsdInteger, OleVariant::Int(123456, varInt64), facets([](TXSDClass* n) { n->FTotalDigits = 5; }),
         "123456", {"Ilość cyfr przekracza 5"}},
        {"total digits 120000", txsdInteger, OleVariant::Int(120000, varInt64), facets([](TXSDClass* n) { n->FTotalDigits = 5; }),
         "120000", {"Ilość cyfr przekracza 5"}},
        {"total digits 12000", txsdInteger, OleVariant::Int(12000, varInt64), facets([](TXSDClass* n) { n->FTotalDigits = 5; }),
         "12000", {}},
        {"leading zero bound takes own text", txsdByte, text("07"), facets([](TXSDClass* n) {
             // Bounds written with a leading zero mark a code such as a two-digit month, so the
             // value arrives as text and keeps its zero: "07" lies within 01 to 12 and is written
             // "07", not "7".
             n->FMinInclusive = t("01"); n->FMaxInclusive = t("12");
         }), "07", {}},
        {"leading zero bound, not a number", txsdByte, text("x"), facets([](TXSDClass* n) { n->FMinInclusive = t("01"); }),
         "x", {"Nieprawidłowa wartość"}},
        {"enumeration", txsdByte, OleVariant::Int(3, varShortInt), [](ModelBuilder& b, TXSDClass* n) {
             // The allowed values are texts while the value is an integer; they still meet, as the
             // next case shows, where 2 matches "2".
             b.enumeration(n, {QStringLiteral("1"), QStringLiteral("2")});
         }, "3", {"Element musi przyjąć jedną z wartości: 1, 2"}},
        {"enumeration matches", txsdByte, OleVariant::Int(2, varShortInt), [](ModelBuilder& b, TXSDClass* n) {
             b.enumeration(n, {QStringLiteral("1"), QStringLiteral("2")});
         }, "2", {}},
    });
    // the type's bounds stay in the model
    TVYRXSDXML engine;
    // Built here and not through validate(), because the node has to be inspected after the call
    // and validate() destroys its engine on return.
    ModelBuilder b(engine);
    TXSDClass* n = b.element(b.root(QStringLiteral("D")), QStringLiteral("P"), txsdShort);
    OleVariant v = OleVariant::Int(1, varSmallint);
    QString out;
    ValidateElementValue(n, v, out, QString(), 0);
    // The node had no bounds of its own, so these are the limits of short, filled in by the call.
    // Anyone reading the facets after a validation sees them as if the schema had given them.
    EXPECT_EQ(n->FMaxInclusive.toString(), "32767");
    EXPECT_EQ(n->FMinInclusive.toString(), "-32768");
}

// A date must arrive as a date: the text "2021-03-15" is refused although it is written correctly.
// Day zero, 1899-12-30, counts as an empty date and gives that message alone, without the one
// about the lower bound.
TEST(XsdValidation, DatesYearsMonthsBooleans)
{
    // A year or month can be drawn from a date, so 15 March 2021 gives "2021" or "3", the month
    // without a leading zero even though its bound is written "--12". Their messages shift an
    // inclusive bound by one, as for integers: a maximum year of 2030 is reported as earlier than
    // 2031. A boolean accepts a byte, and any nonzero one such as 2 is written "1". An anyURI is
    // reported as not implemented, yet its text is passed on.
    runCases({
        {"date", txsdDate, date(2021, 3, 15), {}, "2021-03-15", {}},
        {"date not a date", txsdDate, text("2021-03-15"), {}, "2021-03-15",
         {"Nieprawidłowy typ \"String\". Oczekiwany typ \"DataCzas\""}},
        {"date after max", txsdDate, date(2031, 1, 1), facets([](TXSDClass* n) { n->FMaxInclusive = t("2030-12-31"); }),
         "2031-01-01", {"Data nie może być późniejsza od 2030-12-31"}},
        {"date before min", txsdDate, date(1999, 12, 31), facets([](TXSDClass* n) { n->FMinInclusive = t("2000-01-01"); }),
         "1999-12-31", {"Data nie może być wcześniejsza od 2000-01-01"}},
        {"zero date", txsdDate, OleVariant::Date(0), facets([](TXSDClass* n) { n->FMinInclusive = t("1900-01-01"); }),
         "1899-12-30", {"Data nie może być pusta"}},
        {"dateTime", txsdDateTime, OleVariant::Date(DelphiTime::fromDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)))),
         {}, "2024-02-29T13:05:09", {}},
        {"gYear from a date", txsdGYear, date(2021, 3, 15), {}, "2021", {}},
        {"gYear over max", txsdGYear, OleVariant::Int(2031), facets([](TXSDClass* n) { n->FMaxInclusive = t("2030"); }),
         "2031", {"Rok musi być wcześniejszy od 2031 r"}},
        {"gYear under min", txsdGYear, text("1999"), facets([](TXSDClass* n) { n->FMinInclusive = t("2000"); }),
         "1999", {"Rok musi być późniejszy od 1999 r"}},
        {"gYear wrong kind", txsdGYear, OleVariant::Float(2021), {}, "2021",
         {"Nieprawidłowy typ \"Double\". Oczekiwany typ \"DataCzas\", \"Word\", \"Integer\" lub tekstowy"}},
        {"gMonth from a date", txsdGMonth, date(2021, 3, 15), {}, "3", {}},
        {"gMonth over max", txsdGMonth, OleVariant::Int(13), facets([](TXSDClass* n) { n->FMaxInclusive = t("--12"); }),
         "13", {"Miesiąc musi być wcześniejszy od 13"}},
        {"boolean true", txsdBoolean, OleVariant::Bool(true), {}, "1", {}},
        {"boolean false", txsdBoolean, OleVariant::Bool(false), {}, "0", {}},
        {"boolean from a byte", txsdBoolean, OleVariant::Int(2, varByte), {}, "1", {}},
        {"boolean wrong kind", txsdBoolean, text("1"), {}, "1", {"Nieprawidłowy typ"}},
        {"anyURI", txsdAnyUri, text("http://a"), {}, "http://a", {"Niezaimplementowany typ danej"}},
    });
}

// Null is refused with wording that depends on the type, but a null string passes and gives an
// empty text. The fixed value and a single enumeration value are both compared for equality, each
// with a message of its own that differs from the one for a list of several values.
TEST(XsdValidation, NullFixedAndSingleEnumeration)
{
    runCases({
        {"null boolean", txsdBoolean, OleVariant::Null(), {}, "", {"Pole wyboru nie może być puste"}},
        {"null decimal", txsdDecimal, OleVariant::Null(), {}, "", {"Wartość musi być podana"}},
        {"null integer", txsdNonNegativeInteger, OleVariant::Null(), {}, "", {"Wartość musi być podana"}},
        {"null dateTime", txsdDateTime, OleVariant::Null(), {}, "", {"Data i czas musza być podane"}},
        {"null time", txsdTime, OleVariant::Null(), {}, "", {"Czas musi być podany"}},
        {"null date", txsdDate, OleVariant::Null(), {}, "", {"Data musi być podana"}},
        {"null gYear", txsdGYear, OleVariant::Null(), {}, "", {"Rok musi być podany"}},
        {"null gMonth", txsdGMonth, OleVariant::Null(), {}, "", {"Miesiąc musi być podany"}},
        {"null string", txsdString, OleVariant::Null(), {}, "", {}},
        {"fixed differs", txsdString, text("B"), facets([](TXSDClass* n) { n->FFixed = t("A"); }), "B",
         {"Wartość elementu jest różna od wartości fixed A"}},
        {"fixed equal, nothing else checked", txsdString, text("A"), facets([](TXSDClass* n) {
             // One character would break a minimum length of 5; no message appears because a value
             // equal to the fixed one ends the checks.
             n->FFixed = t("A"); n->FMinLength = 5;
         }), "A", {}},
        {"single enumeration differs", txsdString, text("PCC-4"), [](ModelBuilder& b, TXSDClass* n) {
             b.enumeration(n, {QStringLiteral("PCC-3")});
         }, "PCC-4", {"Wartość elementu jest różna od wartości pojedyńczego elementu enumeration PCC-3"}},
        {"single enumeration of a byte", txsdByte, OleVariant::Int(6, varShortInt), [](ModelBuilder& b, TXSDClass* n) {
             b.enumeration(n, {QStringLiteral("6")});
         }, "6", {}},
        {"enumeration of amounts keeps its text", txsdDecimal, money("1.5"), [](ModelBuilder& b, TXSDClass* n) {
             // The amount 1.5 equals "1.50" as a number, and the text written is then the spelling
             // of the enumeration, not that of the amount.
             b.enumeration(n, {QStringLiteral("1.50"), QStringLiteral("2.50")});
         }, "1.50", {}},
        {"collapse trims", txsdString, text(" a "), [](ModelBuilder& b, TXSDClass* n) { b.restriction(n, {}, ws_collapse); },
         "a", {}},
    });
}

TEST(XsdValidation, QuotedValuesStopAfterTwoHundredCharacters)
{
    // One character outside the basic plane, stored by QString as a surrogate pair. It shows
    // whether length is counted in characters or in 16-bit units.
    const QString emoji = QStringLiteral("\U0001F600");
    // One text just below and one exactly at the limit of 200. With one emoji the first has 201
    // units but 200 characters and stays whole; with two it has 201 characters and is cut after
    // the first pair, never inside one.
    const QString a199(199, u'a'), a200(200, u'a');
    struct Case {
        const char* what;
        QString value, quoted;
    } cases[] = {
        {"short", QStringLiteral("Łódź"), QStringLiteral("Łódź")},
        {"empty", QString(), QString()},
        {"200 characters", a200, a200},
        {"201 characters", a200 + u'b', a200 + QStringLiteral("… (długość w znakach: 201)")},
        {"a pair is one character", a199 + emoji, a199 + emoji},
        {"a pair is never cut", a199 + emoji + emoji, a199 + emoji + QStringLiteral("… (długość w znakach: 201)")},
        {"a pair after the cut", a200 + emoji, a200 + QStringLiteral("… (długość w znakach: 201)")},
        {"Polish letters count once", QString(300, u'ż'), QString(200, u'ż') + QStringLiteral("… (długość w znakach: 300)")},
    };
    // The number in brackets is the full length, not the count of characters left out.
    for (const Case& c : cases) EXPECT_EQ(QuotedValue(c.value), c.quoted) << c.what;
}

// A refused value of 20 MB is quoted by its first characters and its length, in the value part and in a
// message that repeats the text.
TEST(XsdValidation, ErrorLinesQuoteLongValuesShort)
{
    // 20 * 1024 * 1024 is 20971520 characters, the figure expected in the lines below.
    const QString huge(20 * 1024 * 1024, u'x');
    const QString quoted = QString(200, u'x') + QStringLiteral("… (długość w znakach: 20971520)");
    Outcome o = validate(txsdString, OleVariant::Text(huge), facets([](TXSDClass* n) { n->FMaxLength = 255; }));
    // Only the quotation is shortened; the text for the XML keeps its full length.
    EXPECT_EQ(o.text, huge);
    ASSERT_EQ(o.lines.size(), 1);
    EXPECT_EQ(o.lines[0], QStringLiteral("Nazwa: tns:element, Deklaracja.tns:P_1, Wartość: ") + quoted +
                              QStringLiteral(", Nr Wywołania: 0 Komunikat: Długość tekstu wynosi 20971520 znaków. "
                                             "Ilość znaków tekstu nie może przekraczać 255 znaków."));
    // A failed pattern repeats the text within its message, so the shortened form must appear
    // twice, once as the value and once in the message. A raw copy in either place would put 20
    // million characters into the line.
    o = validate(txsdString, OleVariant::Text(huge), [](ModelBuilder& b, TXSDClass* n) { b.restriction(n, {QStringLiteral("\\d{2}")}); });
    ASSERT_EQ(o.lines.size(), 1);
    EXPECT_EQ(o.lines[0].count(quoted), 2) << o.lines[0].left(1000).toStdString();
    // Two quotations of about 230 characters each plus the wording stay well below this.
    EXPECT_LT(o.lines[0].size(), 1000);
}

// Compares whole lines, whereas the tables above look only at the message. This fixes the order of
// the parts: name, path, value, call number, message and a closing full stop.
TEST(XsdValidation, ErrorLinesWordForWord)
{
    Outcome o = validate(txsdInt, OleVariant::Int(5), facets([](TXSDClass* n) { n->FMaxInclusive = t("4"); }));
    ASSERT_EQ(o.lines.size(), 1);
    EXPECT_EQ(o.lines[0], QStringLiteral("Nazwa: tns:element, Deklaracja.tns:P_1, Wartość: 5, Nr Wywołania: 0 Komunikat: "
                                         "Liczba musi być mniejsza od 5."));
    o = validate(txsdString, text("Ω"), facets([](TXSDClass* n) {
                     // The description part, "Opis", appears between path and value only when the
                     // node has documentation; the line before had none. Polish letters in it must
                     // come through unchanged.
                     n->FDocumentation = QStringLiteral("Kod ąę");
                     n->FMinLength = 2;
                 }));
    ASSERT_EQ(o.lines.size(), 1);
    EXPECT_EQ(o.lines[0], QStringLiteral("Nazwa: tns:element, Deklaracja.tns:P_1, Opis: Kod ąę, Wartość: Ω, Nr Wywołania: 0 "
                                         "Komunikat: Ilość znaków tekstu nie może być mniejsza niż 2 znak/ów."));
}

} // namespace
