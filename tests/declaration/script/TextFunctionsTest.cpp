// The sixteen text and number functions, called from scripts as the form definitions call them.
#include "ScriptTestSupport.h"

#include "platform/Prompter.h"
#include "support/ScopedState.h"

#include <gtest/gtest.h>

using scripttest::run;

namespace {

// One row: a Pascal expression and what show() must give for it. The type is part of the text, so
// "Integer:7" and "String:7" differ.
struct Call {
    const char* expr;
    const char* expected;
};

// gtest finds this operator through the type's namespace and prints the expression as the
// parameter of a failing test.
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.expr; }

// Has no state of its own; each test gets its row through GetParam().
class TextFunctions : public ::testing::TestWithParam<Call> {};

TEST_P(TextFunctions, GiveTheirResult)
{
    // The expression becomes the whole body of Main. Main returns a Variant, so the type the
    // function gave stays visible in the result.
    const auto out = run(QStringLiteral("function Main: Variant;\nbegin\n  Result := %1;\nend;").arg(QString::fromUtf8(GetParam().expr)));
    // Both checks are EXPECTs, so a failing row shows its error lines and its value together.
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(out.value.toStdString(), GetParam().expected);
}

// In Zaokraglij the step counts by its power of ten, not as a multiple: 17 with step 5 gives 20,
// not 15, and 12.36 with step 0.5 gives 12,4, not 12,5. With step 0 the number of decimals
// decides, and True cuts instead of rounding. Copy takes a start below 1 as 1. StrToInt gives 0
// for what it cannot read, and a trailing blank is enough for that, though a leading one is not.
// In the word functions a hyphen between blanks joins its neighbours into one word.
const Call kCalls[] = {
    {"UsunZnaki('12-345 67', '- ')", "String:1234567"},
    {"UsunZnaki('abc', '')", "String:abc"},
    {"UsunCRLF('a'#13#10'b'#10'c'#13'd'#13#13#10)", "String:a b c d  "},
    {"IntToStr(-42)", "String:-42"},
    {"IntToStr('7')", "String:7"},
    {"StrToInt('123')", "Integer:123"},
    {"StrToInt(' 12')", "Integer:12"},
    {"StrToInt('12 ')", "Integer:0"},
    {"StrToInt('$1F')", "Integer:31"},
    {"StrToInt('1.5')", "Integer:0"},
    {"StrToInt('abc')", "Integer:0"},
    {"StrToInt('99999999999')", "Integer:0"},
    {"Pos('ma', 'Ala ma kota')", "Integer:5"},
    {"Pos('x', 'Ala')", "Integer:0"},
    {"Pos('', 'Ala')", "Integer:0"},
    {"Trim(#9'  ala '#13#10)", "String:ala"},
    {"Copy('abcdef', 2, 3)", "String:bcd"},
    {"Copy('abcdef', 0, 2)", "String:ab"},
    {"Copy('abcdef', -5, 2)", "String:ab"},
    {"Copy('abcdef', 5, 100)", "String:ef"},
    {"Copy('abcdef', 7, 1)", "String:"},
    {"Copy('abcdef', 2, 0)", "String:"},
    {"Copy('abcdef', 2, -1)", "String:"},
    {"LoadChar('0', '123', 5)", "String:00123"},
    {"LoadChar('', '123', 5)", "String:123"},
    {"LoadChar('xy', '1', 3)", "String:xx1"},
    {"LoadChar('0', '123456', 5)", "String:123456"},
    {"Zaokraglij(2.345, 0.01, 2, False)", "Double:2,35"},
    {"Zaokraglij(2.345, 0.01, 2, True)", "Double:2,34"},
    {"Zaokraglij(-2.345, 0.01, 2, False)", "Double:-2,35"},
    {"Zaokraglij(1250, 100, 0, False)", "Double:1300"},
    {"Zaokraglij(1249.99, 100, 0, False)", "Double:1200"},
    {"Zaokraglij(5, 0, 0, False)", "Double:5"},
    {"Zaokraglij(2.5, 0, 0, False)", "Double:3"},
    {"Zaokraglij(1.23456, 0, 3, False)", "Double:1,235"},
    {"Zaokraglij(17, 5, 0, False)", "Double:20"},
    {"Zaokraglij(12.34, 0.5, 0, False)", "Double:12"},
    {"Zaokraglij(12.36, 0.5, 2, False)", "Double:12,4"},
    {"Zaokraglij(1.239, 0.001, 2, True)", "Double:1,23"},
    {"Zaokraglij(1999, 1000, 0, True)", "Double:1000"},
    {"Zaokraglij(2.345, -0.01, 2, False)", "Double:2,35"},
    {"IleSlow('   ')", "Integer:0"},
    {"IleSlow('')", "Integer:0"},
    {"IleSlow('ala'#13#10'kot')", "Integer:2"},
    {"IleSlow('  Jan   Maria  Kowalska ')", "Integer:3"},
    {"IleSlow('Nowak - Kowalska Anna')", "Integer:2"},
    {"IleSlow('Nowak-Kowalska')", "Integer:1"},
    {"DajSlowa('Jan Maria Kowalski', [3, 1])", "String:Kowalski Jan"},
    {"DajSlowa('Jan Maria Kowalski', [0, 2, 4])", "String:Maria"},
    {"DajSlowa('Jan Maria Kowalski', [1, 1])", "String:Jan Jan"},
    {"DajSlowa('ul. Polna 5, Warszawa', [1, 2, 4])", "String:ul Polna Warszawa"},
    {"DajSlowa('   ', [1])", "String:"},
    {"DajSlowa('Anna Nowak - Kowalska', [2])", "String:Nowak-Kowalska"},
    {"DajBezSlow('Jan Maria Kowalski', [2])", "String:Jan Kowalski"},
    {"DajBezSlow('Jan Maria Kowalski', [3, 1, 7])", "String:Maria"},
    {"DajBezSlow('Jan Maria Kowalski', [])", "String:Jan Maria Kowalski"},
    {"UpperCase('zażółć gęślą jaźń straße')", "String:ZAŻÓŁĆ GĘŚLĄ JAŹŃ STRASSE"},
    {"LowerCase('ZAŻÓŁĆ')", "String:zażółć"},
    {"Length('zażółć')", "Integer:6"},
    {"Length('')", "Integer:0"},
};
// Each row becomes a test of its own, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Calls, TextFunctions, ::testing::ValuesIn(kCalls));

TEST(TextFunctionErrors, ArgumentsThatDoNotConvert)
{
    // value(0) gives an empty string when there is no error line, so a missing error fails the
    // comparison instead of stopping the program. 3000000000 does not fit a 32-bit integer and is
    // refused like a text that is no number. A wrong argument count has its own message.
    auto out = run(QStringLiteral("function Main: Variant; begin Result := IntToStr('abc'); end;"));
    EXPECT_EQ(out.errors.value(0), QStringLiteral("W IntToStr nieprawidłowy typ argumentu nr.1."));
    out = run(QStringLiteral("function Main: Variant; begin Result := IntToStr(3000000000); end;"));
    EXPECT_EQ(out.errors.value(0), QStringLiteral("W IntToStr nieprawidłowy typ argumentu nr.1."));
    out = run(QStringLiteral("function Main: Variant; begin Result := Copy('abc', 1); end;"));
    EXPECT_EQ(out.errors.value(0), QStringLiteral("W Copy nieprawidłowa ilość atrybutów"));
}

TEST(TextFunctionErrors, RoundingBeyondTheInt64Range)
{
    // The whole list is compared, so there must be exactly one error line. The sign of the value
    // decides which end of the range the message names.
    auto out = run(QStringLiteral("function Main: Variant; begin Result := Zaokraglij(1e300, 0, 2, False); end;"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: RoundToFloat - błąd przekroczenia zakresu \"MaxInt64\". ")});
    out = run(QStringLiteral("function Main: Variant; begin Result := Zaokraglij(-1e300, 0, 2, False); end;"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: RoundToFloat - błąd przekroczenia zakresu \"MinInt64\". ")});
    // Truncation has no range check.
    out = run(QStringLiteral("function Main: Variant; begin Result := Zaokraglij(1e300, 1, 0, True); end;"));
    // Only the absence of errors is checked here, not the value.
    EXPECT_TRUE(out.errors.isEmpty());
}

TEST(TextFunctionErrors, KomunikatShowsANotice)
{
    // The prompter is made outside the lambda so that its record can be read after the guard
    // inside has ended.
    auto prompter = std::make_shared<ScriptedPrompter>();
    const auto out = [&] {
        testsupport::ScopedPrompter prompterGuard(prompter);
        return run(QStringLiteral("function Main: Variant; begin Result := Komunikat('Uwaga ' + 'na to'); end;"));
    }();
    // Komunikat returns the text it showed.
    EXPECT_EQ(out.value, QStringLiteral("String:Uwaga na to"));
    const auto asked = prompter->asked();
    // This must be an ASSERT: the lines below index the first entry.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Informacja"));
    EXPECT_EQ(asked[0].text, QStringLiteral("Uwaga na to"));
    EXPECT_EQ(asked[0].flags, mb::OK | mb::ICONINFORMATION);
}

} // namespace
