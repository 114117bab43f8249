// The field classes: roundings, formulas, amount checks, formats and the date placeholders.
#include "lib/fields/FieldNumbers.h"
#include "lib/fields/FieldEditValidator.h"
#include "lib/fields/UVYRFields.h"
#include "lib/fields/iFields.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace {
// Reads the held value instead of the display text, so roundings can be checked apart from formats
// and kept formulas. An empty field gives "null" and is not dereferenced.
QString stored(const TVYRFloatField& f) { return f.Value() ? f.Value()->toString() : QStringLiteral("null"); }
// The thousands separator in display texts. An ordinary space looks the same in a failure message
// but does not compare equal.
const QChar kNbsp(0x00A0);
} // namespace

TEST(ExactDecimal, FormulasAreEvaluatedExactly)
{
    struct Case { const char* formula; const char* value; };   // "" for a formula that does not read
    const Case cases[] = {
        {"2*(3+4)", "14"},         {"1,5 + 2.5", "4"},    {"-(2)*3", "-6"},        {"0.1+0.2", "0.3"},
        {"10/4", "2.5"},           {"1/3", "0.333333333333"}, {"--2", "2"},      {"((((7))))", "7"},
        {"123456789012.34*100", "12345678901234"},
        {"0.5*1000000000000000", "500000000000000"},   // exact product: no overflow on the way
        {"1000000000000000/0.5", "2000000000000000"},  {"2/3", "0.666666666667"}, {"-2/3", "-0.666666666667"},
        {"1/0", ""}, {"2**3", ""}, {"", ""}, {"2*(3", ""}, {"abc", ""}, {"1,2,3", ""}, {"1e3", ""},
        {"99999999999999999999999999*10", ""},
    };
    for (const Case& c : cases) {
        const auto v = EvaluateFormula(QString::fromUtf8(c.formula));
        // Comma and point both serve as the decimal mark, so 1,5 + 2.5 gives 4. Endless quotients
        // are rounded to twelve decimals: 2/3 ends in 7, and -2/3 gives the same digits with a
        // minus.
        if (*c.value == 0) {
            EXPECT_FALSE(v.has_value()) << c.formula;
            continue;
        }
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(v.has_value()) << c.formula;
        EXPECT_EQ(v->toString(), QLatin1String(c.value)) << c.formula;
    }
    // Deep nesting is refused, not followed to the end of the stack.
    EXPECT_FALSE(EvaluateFormula(QString(5000, QLatin1Char('(')) + QStringLiteral("1") + QString(5000, QLatin1Char(')'))));
}

// Results follow the decimal number as written, not its binary double: 1.005 is held slightly
// below that value, yet must give 1.01. rt_Round takes halves away from zero, rt_RoundUp moves any
// remainder away from zero (-2.301 to -2.31) and rt_Trunc cuts towards zero. Negative decimals
// round left of the point, so 1250 at -2 becomes 1300.
TEST(FloatField, RoundingTable)
{
    struct Case { double value; int decimals; TRoundType type; const char* stored; };
    const Case cases[] = {
        {2.345, 2, rt_Round, "2.35"},      {-2.345, 2, rt_Round, "-2.35"},   {2.344, 2, rt_Round, "2.34"},
        {1.005, 2, rt_Round, "1.01"},      {2.301, 2, rt_RoundUp, "2.31"},   {-2.301, 2, rt_RoundUp, "-2.31"},
        {2.3, 2, rt_RoundUp, "2.3"},       {2.349, 2, rt_Trunc, "2.34"},     {-2.349, 2, rt_Trunc, "-2.34"},
        {1250, -2, rt_Round, "1300"},      {1249.99, -2, rt_Round, "1200"},  {1201, -2, rt_RoundUp, "1300"}, {1300, -2, rt_RoundUp, "1300"},
        {1299, -2, rt_Trunc, "1200"},      {0, 2, rt_RoundUp, "0"},          {0.00005, 4, rt_Round, "0.0001"},
        {2.345, 2, rt_None, "2.345"},      {123.456789, 6, rt_Round, "123.4568"},   // held with four decimals
        {1234567.891, 0, rt_Round, "1234568"},
    };
    for (const Case& c : cases) {
        TVYRFloatField f(QStringLiteral("kwota"));
        // Decimals and rounding type are set before the value, and stored() then shows the rounded
        // number itself: rounding happens on storing, not on display.
        f.SetDecimal(c.decimals);
        f.RoundType = c.type;
        f.SetAsFloat(c.value);
        EXPECT_EQ(stored(f), QLatin1String(c.stored)) << c.value << " d=" << c.decimals << " t=" << c.type;
        // Losing digits to rounding is no error.
        EXPECT_EQ(f.err, ffet_none);
    }
    // RoundDec off stores the value as it is.
    TVYRFloatField f;
    f.SetDecimal(2);
    f.RoundType = rt_Round;
    f.RoundDec = false;
    f.SetAsFloat(2.345);
    EXPECT_EQ(stored(f), QStringLiteral("2.345"));
    // Currency values take the same exact path.
    TVYRCurrencyField c;
    c.RoundType = rt_Round;
    c.SetDecimal(0);
    c.SetAsCurrency(Currency{25000});   // 2.5
    // Currency counts ten-thousandths. Rounding 2.5 to no decimals takes the half away from zero,
    // giving 3, which is held as 30000.
    EXPECT_EQ(c.GetAsCurrency().value, 30000);
}

// The field keeps two things side by side, the calculated value and the text it came from. One
// field goes through the whole sequence, so each block starts from the state that the block before
// it left.
TEST(FloatField, FormulasAreKeptAndShown)
{
    TVYRFloatField f(QStringLiteral("pole"));
    f.SetAutoCalc(true);
    f.SetAsString(QStringLiteral("2*(3+4)"));
    EXPECT_EQ(stored(f), QStringLiteral("14"));
    EXPECT_EQ(f.GetFormula(), QStringLiteral("2*(3+4)"));
    EXPECT_EQ(f.GetText(true), QStringLiteral("14"));
    // GetText(true) is the display text and GetText(false) the edit text. While Editing is set the
    // latter returns the formula instead of 14, so the entry can be continued.
    f.Editing = true;
    EXPECT_EQ(f.GetText(false), QStringLiteral("2*(3+4)"));
    f.Editing = false;

    // A bad formula: 0, the error, and the formula stays visible unless told otherwise.
    f.SetAsString(QStringLiteral("2*(3"));
    // A formula that cannot be read leaves the number 0, not null. Code that uses the value must
    // therefore look at err to tell this from a real zero.
    EXPECT_EQ(stored(f), QStringLiteral("0"));
    EXPECT_EQ(f.GetErrorText(), TVYRFloatField::kFormulaError);
    EXPECT_EQ(f.err, ffet_formula);
    EXPECT_EQ(f.GetErrorRange(), er_High);
    EXPECT_EQ(f.GetText(true), QStringLiteral("2*(3"));
    // Changes the display without a new entry: the next call shows the stored 0 instead of the bad
    // formula.
    f.AlwaysVisibleIncorrectFormula = false;
    EXPECT_EQ(f.GetText(true), QStringLiteral("0"));

    // A good entry clears the error; a value stored directly drops the formula.
    f.SetAsString(QStringLiteral("1,5"));
    EXPECT_EQ(f.err, ffet_none);
    // A plain number typed with calculation on is kept as text too, so it is shown with the comma
    // as typed and not as 1.5.
    EXPECT_EQ(f.GetText(true), QStringLiteral("1,5"));
    f.SetAsFloat(3);
    EXPECT_TRUE(f.GetFormula().isEmpty());
    f.Clear();
    EXPECT_TRUE(f.IsNull());
    // An empty field still reads as 0.0, so IsNull() is the way to tell empty from zero.
    EXPECT_EQ(f.GetAsFloat(), 0.0);

    // Without AutoCalc the text must be a number.
    TVYRFloatField plain;
    // With calculation off a bad entry throws, whereas with it on the error is left in the field.
    // Callers have to be ready for both.
    EXPECT_THROW(plain.SetAsString(QStringLiteral("2*3")), AppError);
    // Outer spaces are dropped and the comma is read as the decimal mark.
    plain.SetAsString(QStringLiteral(" -12,25 "));
    EXPECT_EQ(stored(plain), QStringLiteral("-12.25"));
}

TEST(FloatField, TheCalcHandlerSeesErrorsAndMayChangeTheFormula)
{
    TVYRFloatField f;
    f.SetAutoCalc(true);
    std::vector<bool> seen;
    // The handler runs once per typed entry and after the evaluation, since err already carries
    // the outcome. The formula comes by reference, so the handler can replace the text the field
    // goes on with.
    f.OnCalc = [&](TVYRFloatField*, QString& formula, bool err) {
        seen.push_back(err);
        formula = formula.trimmed();
    };
    f.SetAsString(QStringLiteral(" 1+1 "));
    f.SetAsString(QStringLiteral("1+"));
    // Two entries give exactly two calls, the failed one included.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.GetFormula(), QStringLiteral("1+"));
    EXPECT_EQ(f.err, ffet_formula);
    EXPECT_EQ(f.FErrorRange, er_High);
}

TEST(FloatField, FormulaCharactersFollowAutoCalc)
{
    TVYRFloatField f;
    EXPECT_TRUE(f.ValidChars().contains(QLatin1Char('*')));   // added at creation
    f.SetAutoCalc(false);
    EXPECT_FALSE(f.ValidChars().contains(QLatin1Char('*')));
    // The comma belongs to plain numbers, so it stays when the formula characters are taken away.
    EXPECT_TRUE(f.ValidChars().contains(QLatin1Char(',')));
    f.SetAutoCalc(true);
    for (QChar c : QStringLiteral("()*/")) EXPECT_TRUE(f.ValidChars().contains(c));
    // The two classes start differently: -1 for a plain number, 2 for a currency amount. For
    // currency fields, -1 means empty formats, as FormatsFollowDecimals checks.
    EXPECT_EQ(TVYRFloatField().Decimal(), -1);
    EXPECT_EQ(TVYRCurrencyField().Decimal(), 2);
}

TEST(CurrencyField, NegativeAmountsAreFlaggedAndCleared)
{
    TVYRCurrencyField f;
    f.AcceptNegative = false;
    f.SetAsFloat(-5);
    // The flag does not stop the value: -5 is stored as -50000 ten-thousandths. A caller that must
    // not use negative amounts has to look at err.
    EXPECT_EQ(f.GetAsCurrency().value, -50000);
    EXPECT_EQ(f.err, ffet_negative);
    EXPECT_EQ(f.FErrorRange, er_Mid);
    EXPECT_EQ(f.ErrorText, TVYRCurrencyField::kNegativeError);
    f.SetAsFloat(5);
    EXPECT_EQ(f.err, ffet_none);
    f.SetAsFloat(-0.0000001);   // within -1e-6 counts as no negative amount
    EXPECT_EQ(f.err, ffet_none);
    f.SetAutoCalc(true);
    // The check applies to the calculated result: 1-3 is a valid formula, but its value is -2.
    f.SetAsString(QStringLiteral("1-3"));
    EXPECT_EQ(f.err, ffet_negative);
    f.SetAsString(QStringLiteral("1-"));
    // A currency field reports a bad formula with the amount wording, not with kFormulaError of
    // the plain number field.
    EXPECT_EQ(f.ErrorText, TVYRFloatField::kAmountFormulaError);
}

// A field set to whole amounts does not round a fraction away. It widens itself to two decimals,
// raises a low error and returns to none with the next whole amount. The steps share one field
// because the way back depends on the state left by the step before.
TEST(CurrencyField, WholeZlotyCheckSwitchesDecimalsAndBack)
{
    TVYRCurrencyField f;
    // Zero decimals ask for whole amounts. The two automatic formats are switched on after it, and
    // the display format then already follows that setting.
    f.SetDecimal(0);
    f.SetCurrAutoDisplayFormat(true);
    f.SetCurrAutoEditFormat(true);
    f.SetAutoCalc(true);
    EXPECT_EQ(f.DisplayFormat, QStringLiteral(",#0"));

    struct Step { const char* text; int decimals; TFloatFieldErrType err; };
    const Step steps[] = {{"12,50", 2, ffet_currformat}, {"12", 0, ffet_none}, {"100+0.5", 2, ffet_currformat},
                          {"7*3", 0, ffet_none}};
    // 12,50 moves the field to two decimals, 12 brings it back to none, and the formulas 100+0.5
    // and 7*3 repeat both moves through the calculation.
    for (const Step& s : steps) {
        f.SetAsString(QLatin1String(s.text));
        EXPECT_EQ(f.Decimal(), s.decimals) << s.text;
        EXPECT_EQ(f.err, s.err) << s.text;
        if (s.err == ffet_currformat) {
            EXPECT_EQ(f.ErrorText, TVYRCurrencyField::kWholeZlotyError);
            EXPECT_EQ(f.FErrorRange, er_Low);
            // The display format widens together with the decimals, so the fraction that caused
            // the error is visible.
            EXPECT_EQ(f.DisplayFormat, QStringLiteral(",#0.00"));
        }
    }
    // A value stored directly is checked by its own text.
    f.SetAsFloat(3.25);
    EXPECT_EQ(f.err, ffet_currformat);
    // 3 has no fraction, so this single call both clears the error and restores zero decimals.
    f.SetAsFloat(3);
    EXPECT_EQ(f.err, ffet_none);
    EXPECT_EQ(f.Decimal(), 0);
}

// The amount checks look at the entry at hand: neither an error left by an earlier entry nor refusing
// negative amounts keeps them from running.
TEST(CurrencyField, AmountChecksRunWhateverCameBefore)
{
    struct Step {
        const char* entry;   // typed text, or a number given to SetAsFloat when it starts with "="
        TFloatFieldErrType err;
        const char* text;
    };
    const Step steps[] = {
        {"1-", ffet_formula, "Błędnie wpisana kwota lub działanie."},
        {"=-5", ffet_negative, "Kwota nie powinna być ujemna."},   // the bad formula before does not hide it
        {"12,50", ffet_currformat, "Należy wpisać kwotę zaokrągloną do pełnych złotych."},
        {"12", ffet_none, ""},
        {"1-", ffet_formula, "Błędnie wpisana kwota lub działanie."},
        {"7-9", ffet_negative, "Kwota nie powinna być ujemna."},
    };
    // One field serves all rows, because what the previous entry left behind is the thing under
    // test. A new field for each row would pass without checking it.
    TVYRCurrencyField f;
    f.AcceptNegative = false;
    f.SetDecimal(0);
    f.SetCurrAutoDisplayFormat(true);
    f.SetCurrAutoEditFormat(true);
    f.SetAutoCalc(true);
    for (const Step& s : steps) {
        const QString entry = QString::fromLatin1(s.entry);
        // The "=" is a marker of this table alone. It is cut off before the conversion, so "=-5"
        // stores -5 as a number and bypasses the formula reading.
        if (entry.startsWith(u'=')) f.SetAsFloat(entry.mid(1).toDouble());
        else f.SetAsString(entry);
        EXPECT_EQ(f.err, s.err) << s.entry;
        // Compared as UTF-8 bytes, because the expected Polish texts are plain literals.
        EXPECT_EQ(f.ErrorText.toStdString(), s.text) << s.entry;
    }
    // The last row, 7-9, leaves -2 in the field although it was flagged as negative.
    EXPECT_EQ(f.GetAsCurrency().value, -20000);
}

TEST(CurrencyField, FormatsFollowDecimals)
{
    struct Case { int decimals; bool symbol; const char* display; const char* edit; };
    const Case cases[] = {{0, false, ",#0", "#0"}, {2, false, ",#0.00", "#0.00"}, {2, true, ",#0.00 zł", "#0.00"},
                          {3, false, ",#0.000", "#0.000"}, {-1, true, "", ""}};
    for (const Case& c : cases) {
        TVYRCurrencyField f;
        f.AddCurrSymbol = c.symbol;
        f.SetDecimal(c.decimals);
        // The getters build a format from the decimals with the automatic switches left off. The
        // edit format has neither thousands separator nor currency symbol, and -1 gives two empty
        // formats even when the symbol is asked for.
        EXPECT_EQ(f.GetDisplayFormat(), QString::fromUtf8(c.display));
        EXPECT_EQ(f.GetEditFormat(), QLatin1String(c.edit));
    }
    TVYRCurrencyField f;
    f.AddCurrSymbol = true;
    f.SetCurrAutoDisplayFormat(true);
    f.SetCurrAutoEditFormat(true);
    f.SetAsCurrency(Currency{12345678915});   // 1 234 567,8915
    EXPECT_EQ(f.GetText(true), QStringLiteral("1") + kNbsp + QStringLiteral("234") + kNbsp + QStringLiteral("567,89 zł"));
    // The edit text is rounded like the display text, but without separators and symbol.
    EXPECT_EQ(f.GetText(false), QStringLiteral("1234567,89"));
    f.SetDecimal(0);   // the formats follow at once
    // The field still holds 1234567.8915, so without decimals it shows 568. Rounding the already
    // displayed text is not involved.
    EXPECT_EQ(f.GetText(true), QStringLiteral("1") + kNbsp + QStringLiteral("234") + kNbsp + QStringLiteral("568 zł"));
    // Formats round half away from zero.
    EXPECT_EQ(FormatAmount(QStringLiteral("#0"), ExactDecimal::fromCurrency(Currency{-5000})), QStringLiteral("-1"));
    // 12250 ten-thousandths are 1.225, which gives 1,23. The point in the format only marks the
    // place of the decimals; the output uses a comma.
    EXPECT_EQ(FormatAmount(QStringLiteral("#0.00"), ExactDecimal::fromCurrency(Currency{12250})), QStringLiteral("1,23"));
}

TEST(FieldVariants, TheIVariantsKeepTheirErrorInTheFieldObject)
{
    TiFloatField f;
    TiCurrencyField c;
    EXPECT_FALSE(f.IntFields);
    EXPECT_FALSE(c.IntFields);
    EXPECT_FALSE(f.AutoCalc());
    // Needed for the next step: a number field that does not calculate throws on unreadable text,
    // and no error would be left to read.
    c.SetAutoCalc(true);
    c.SetAsString(QStringLiteral("(("));
    // Read through the const interface to show that the error, formula and range can be reached
    // without knowing the concrete class.
    const IVYRField& asField = c;
    EXPECT_EQ(asField.GetErrorText(), TVYRFloatField::kAmountFormulaError);
    EXPECT_EQ(asField.GetFormula(), QStringLiteral("(("));
    EXPECT_EQ(asField.GetErrorRange(), er_High);
    TiStringField s;
    // A field type without such errors answers the same calls with an empty text and er_None, so
    // callers need not ask for the type first.
    const IVYRField& plain = s;
    EXPECT_TRUE(plain.GetErrorText().isEmpty());
    EXPECT_EQ(plain.GetErrorRange(), er_None);
}

TEST(DateFields, PlaceholderDatesShowTheNullText)
{
    TVYRDateField d;
    EXPECT_EQ(d.GetText(true), QStringLiteral("<brak daty>"));
    // The default placeholder date is stored like any other, but displays the same text as an
    // empty field.
    d.SetAsDate(QDate(1899, 12, 30));
    EXPECT_EQ(d.GetText(true), QStringLiteral("<brak daty>"));
    d.SetAsDate(QDate(2024, 3, 1));
    EXPECT_EQ(d.GetText(true), QStringLiteral("2024-03-01"));
    // Single-digit parts and slashes are accepted, and the value is kept in the yyyy-MM-dd form.
    // It happens to equal the date in the field, which the following checks rely on.
    d.SetNullDateValue(QStringLiteral("2024/3/1"));
    EXPECT_EQ(d.NullDateValue(), QStringLiteral("2024-03-01"));
    EXPECT_EQ(d.GetText(true), QStringLiteral("<brak daty>"));
    // The edit text still gives the real date, so the placeholder hides it on display without
    // changing the value.
    EXPECT_EQ(d.GetText(false), QStringLiteral("2024-03-01"));
    // With no null text to show, the placeholder date is displayed as an ordinary date.
    d.NullDateText.clear();
    EXPECT_EQ(d.GetText(true), QStringLiteral("2024-03-01"));

    // The bad values cover an empty text, a month and a day that do not exist, a missing part,
    // letters and a doubled separator. Each must throw, with one common message.
    for (const char* bad : {"", "2024-13-01", "2024-02-30", "2024-02", "abc", "2024--02-01"}) {
        try {
            d.SetNullDateValue(QLatin1String(bad));
            // Reached only when no exception was thrown. Without it a value accepted by mistake
            // would pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Nieprawidłowa data")) << bad;
        }
    }
}

TEST(Fields, BadEntriesGivePolishMessages)
{
    // Fields are held through the base class, so one table can drive different types and
    // SetAsString picks the reading that belongs to each.
    struct Case { std::shared_ptr<TVYRField> field; const char* text; QString message; };
    const Case cases[] = {
        {std::make_shared<TVYRIntegerField>(), "12a", QStringLiteral("\"12a\" nie jest poprawną liczbą całkowitą.")},
        {std::make_shared<TVYRBooleanField>(), "może", QStringLiteral("\"może\" nie jest poprawną wartością logiczną.")},
        {std::make_shared<TVYRFloatField>(), "1,2,3", QStringLiteral("\"1,2,3\" nie jest poprawną liczbą.")},
        {std::make_shared<TVYRDateField>(), "31.02.2024", QStringLiteral("Błąd daty ! Wpisz datę w formacie: yyyy-MM-dd.")},
        {std::make_shared<TVYRDateField>(), "jutro", QStringLiteral("Błąd daty ! Wpisz datę w formacie: yyyy-MM-dd.")},
        {std::make_shared<TVYRTimeField>(), "25:00", QStringLiteral("Wpisany tekst nie jest prawidłowym czasem. Wpisz czas w formacie: HH:mm.")},
        {std::make_shared<TVYRDateTimeField>(), "x", QStringLiteral("\"x\" nie jest poprawną datą i czasem.")},
    };
    for (const Case& c : cases) {
        try {
            c.field->SetAsString(QString::fromUtf8(c.text));
            ADD_FAILURE() << c.text;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), c.message) << c.text;
        }
    }
    TVYRDateField d;
    // Day first with dots is read as well as yyyy-MM-dd. In the table above, 31.02.2024 is thus
    // refused because there is no such day, not because of its form.
    d.SetAsString(QStringLiteral("15.04.2024"));
    EXPECT_EQ(d.AsDate(), QDate(2024, 4, 15));
    d.SetDisplayText(QStringLiteral("<brak daty>"));   // the null text empties the field
    EXPECT_TRUE(d.IsNull());
    TVYRTimeField t;
    // A one-digit hour is accepted on entry, while the display pads it and adds seconds.
    t.SetAsString(QStringLiteral("7:05"));
    EXPECT_EQ(t.GetText(true), QStringLiteral("07:05:00"));   // a time is never taken for the placeholder date
}

TEST(FieldEdit, ALineEditTakesOnlyTheFieldsCharacters)
{
    TVYRFloatField f;
    f.SetAutoCalc(false);
    // Built once while calculation is off, yet the loop expects its answer to change with
    // SetAutoCalc: it must ask the field for its characters on each validation. The field has to
    // outlive it.
    FieldEditValidator validator(f);
    struct Case { const char* text; bool autoCalc; QValidator::State state; };
    const Case cases[] = {{"12,50", false, QValidator::Acceptable}, {"-1 234.5", false, QValidator::Acceptable},
                          {"2*(3+4)", false, QValidator::Invalid},  {"2*(3+4)", true, QValidator::Acceptable},
                          {"12zł", true, QValidator::Invalid}};
    for (const Case& c : cases) {
        f.SetAutoCalc(c.autoCalc);
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        // The same formula is Invalid or Acceptable depending on the calculation switch alone,
        // while a letter is refused even with the switch on.
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
    }
}
