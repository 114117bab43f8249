// The signature-data dialog: the amount and date entries, the birth date from the PESEL, the three
// checks of filing without a signature and the two ways of closing with OK.
#include "app/signdialog/AmountEntry.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The separator and the date format are fixed here and handed to the dialog by SetUp, so the
// expected texts do not depend on the locale of the machine.
const QChar kComma = QLatin1Char(',');
const QString kFormat = QStringLiteral("dd-MM-yyyy");

struct NormalizeCase {
    const char* typed;
    const char* tidy;
    const char* amount;   // nullptr: refused with the amount message
};

// Cases print by name in test listings.
inline void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.typed; }

class AmountTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(AmountTable, TypedTextIsTidiedAndReadExactly)
{
    // The two steps are checked as a chain: Parse gets the text Normalize returned, not the typed
    // one. A text Normalize cannot make sense of is expected back unchanged, so that Parse refuses
    // it and the user still sees what was typed.
    const NormalizeCase c = GetParam();
    const QString tidy = AmountEntry::Normalize(QString::fromUtf8(c.typed), kComma);
    EXPECT_EQ(tidy, QString::fromUtf8(c.tidy)) << c.typed;
    const std::optional<Currency> amount = AmountEntry::Parse(tidy, kComma);
    if (c.amount) {
        ASSERT_TRUE(amount.has_value()) << c.typed;
        EXPECT_EQ(amount->toFixed(2), QString::fromLatin1(c.amount)) << c.typed;
    } else {
        EXPECT_FALSE(amount.has_value()) << c.typed;
    }
}

// Spaces, also no-break ones, go. Dots go as thousands marks when a comma follows, so 1.234,56
// becomes 1234,56; a single dot before one digit is read as the decimal mark, so 12.5 becomes
// 12,5. 1.234 could mean either and is refused. Too many decimals are refused, not rounded. The
// last row guards exactness: the nearest double to 99999999999999.99 is 99999999999999.984375,
// which would print as .98.
INSTANTIATE_TEST_SUITE_P(
    SignDialog, AmountTable,
    ::testing::Values(NormalizeCase{"1 234,5", "1234,5", "1234.50"},
                      NormalizeCase{"1.234,56", "1234,56", "1234.56"},
                      NormalizeCase{"1,234", "1,234", nullptr},          // three decimals: refused
                      NormalizeCase{"1.234", "1.234", nullptr},          // a thousands mark alone
                      NormalizeCase{"12.5", "12,5", "12.50"},
                      NormalizeCase{"1\u00a0234\u00a0567,89", "1234567,89", "1234567.89"},
                      NormalizeCase{"1.234.567,8", "1234567,8", "1234567.80"},
                      NormalizeCase{"0", "0", "0.00"},
                      NormalizeCase{",5", ",5", "0.50"},
                      NormalizeCase{"-5", "-5", nullptr},                // below the schema's 0
                      NormalizeCase{"-5,5", "-5,5", nullptr},
                      NormalizeCase{"12,345", "12,345", nullptr},
                      NormalizeCase{"abc", "abc", nullptr},
                      NormalizeCase{"12a,5", "12a,5", nullptr},
                      NormalizeCase{",", ",", nullptr},
                      NormalizeCase{"99999999999999,99", "99999999999999,99", "99999999999999.99"}));

// The placeholder keeps the order and the letter counts of the format, with D for the day and R
// for the year, as Polish users expect. A two-letter year is the exception: the expected text has
// two more separators in its place, hence the three slashes in the last case.
TEST(SignDialogDate, PlaceholderFollowsTheShortDateFormat)
{
    struct {
        const char* format;
        QChar separator;
        const char* placeholder;
    } cases[] = {{"dd-MM-yyyy", QLatin1Char('-'), "DD-MM-RRRR"},
                 {"dd.MM.yyyy", QLatin1Char('.'), "DD.MM.RRRR"},
                 {"yyyy-MM-dd", QLatin1Char('-'), "RRRR-MM-DD"},
                 {"d/M/yyyy", QLatin1Char('/'), "D/M/RRRR"},
                 {"d/M/yy", QLatin1Char('/'), "D/M///"}};
    for (const auto& c : cases)
        EXPECT_EQ(DateEntry::Placeholder(QString::fromLatin1(c.format), c.separator), QString::fromLatin1(c.placeholder))
            << c.format;
    EXPECT_EQ(DateEntry::DateSeparator(QStringLiteral("dd.MM.yyyy")), QLatin1Char('.'));
    // Blank text counts as untouched, just like the placeholder itself. One typed digit, as in
    // 0D-MM-RRRR, already makes it an entry that has to be a date.
    EXPECT_TRUE(DateEntry::IsPlaceholderOnly(QStringLiteral("DD-MM-RRRR"), QLatin1Char('-')));
    EXPECT_TRUE(DateEntry::IsPlaceholderOnly(QStringLiteral("  "), QLatin1Char('-')));
    EXPECT_FALSE(DateEntry::IsPlaceholderOnly(QStringLiteral("0D-MM-RRRR"), QLatin1Char('-')));
    // Leading zeros may be left out even though the format asks for two digits: 8-7-2002 is 8
    // July. A day the month does not have gives an invalid date and is not carried over into
    // March.
    EXPECT_EQ(DateEntry::Parse(QStringLiteral("8-7-2002"), kFormat), QDate(2002, 7, 8));
    EXPECT_FALSE(DateEntry::Parse(QStringLiteral("31-02-2002"), kFormat).isValid());
}

class SignDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompter = std::make_shared<ScriptedPrompter>();
        // The prompter is installed for the whole process, so the previous one is kept and put
        // back in TearDown. The dialog is created after the exchange and destroyed before it is
        // undone, so it lives entirely under the scripted prompter.
        previousPrompter = Prompter::install(prompter);
        dlg = std::make_unique<TEditPodpis_Form>();
        dlg->SetFormats(kFormat, kComma);
    }
    void TearDown() override
    {
        dlg.reset();
        Prompter::install(previousPrompter);
    }
    std::vector<QString> messages() const
    {
        std::vector<QString> out;
        for (const auto& a : prompter->asked())
            if (a.kind == QLatin1String("message")) out.push_back(a.text);
        return out;
    }
    // Types a date into the date entry as the user would (enter, type, leave).
    bool typeDate(const QString& text)
    {
        // The handlers are called directly, so this works without an active window. Entering comes
        // first because it may write the placeholder into the field, which the typed text then
        // replaces. The result is that of leaving: false when the text was refused.
        dlg->eDataUrEnter();
        dlg->eDataUr->setText(text);
        return dlg->eDataUrExit();
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<Prompter> previousPrompter;
    std::unique_ptr<TEditPodpis_Form> dlg;
};

TEST_F(SignDialog, BirthDateFromPeselIsShownReadOnly)
{
    // DATAUR is there but empty, so the date comes from the PESEL. Its first six digits are year,
    // month and day, with 20 added to the month for the years 2000 to 2099: 02 27 08 gives month
    // 27 - 20 = 7 and so 8 July 2002.
    dlg->SetDaneAutoryzujace(QStringLiteral("NIP=\nPESEL=02270812345\nNAZWISKO=Kowalska\nIMIE1=Anna\nDATAUR="));
    dlg->show();
    EXPECT_EQ(dlg->DataUr(), QDate(2002, 7, 8));
    // Two entries share the date: eDataUr is typed into, _eDataUr lies over it and shows the
    // result. With a known date the overlay stays on top, read-only and outside the tab order, so
    // there is no way into the entry below.
    EXPECT_TRUE(dlg->eDataUr->isHidden());
    EXPECT_TRUE(dlg->_eDataUr->isVisible());
    EXPECT_EQ(dlg->_eDataUr->text(), QStringLiteral("08-07-2002"));
    EXPECT_TRUE(dlg->_eDataUr->isReadOnly());
    EXPECT_EQ(dlg->_eDataUr->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(dlg->ePESEL->text(), QStringLiteral("02270812345"));
    EXPECT_EQ(dlg->eNazwisko->text(), QStringLiteral("Kowalska"));
    EXPECT_EQ(dlg->eImie->text(), QStringLiteral("Anna"));
    EXPECT_TRUE(dlg->eNIP->isReadOnly());
    EXPECT_EQ(dlg->eNIP->focusPolicy(), Qt::NoFocus);
    // The summary names what is there and leaves out the empty NIP.
    EXPECT_EQ(dlg->l_DaneAutoryzujace->text(),
              QStringLiteral("Imię: <b>Anna</b>  Nazwisko: <b>Kowalska</b>  Data urodzenia: <b></b>  PESEL: <b>02270812345</b>"));
    // The summary is filled in although its label stays hidden. Its birth date is empty because it
    // repeats the exported DATAUR, not the date worked out from the PESEL.
    EXPECT_TRUE(dlg->l_DaneAutoryzujace->isHidden());
}

TEST_F(SignDialog, ExportedBirthDateWinsOverThePesel)
{
    // The PESEL alone would give 8 July 2002, so 1 May 1980 shows that DATAUR won. DATAUR is read
    // as year-month-day whatever format the dialog displays. The CR line ends and the blanks
    // around the first name must not stay in the fields.
    dlg->SetDaneAutoryzujace(QStringLiteral("PESEL=02270812345\r\nDATAUR=1980-05-01\r\nIMIE1=  Jan \r\nNAZWISKO=<Nowak>"));
    EXPECT_EQ(dlg->DataUr(), QDate(1980, 5, 1));
    EXPECT_TRUE(dlg->eDataUr->isHidden());
    EXPECT_TRUE(dlg->_eDataUr->isReadOnly());
    EXPECT_EQ(dlg->eImie->text(), QStringLiteral("Jan"));
    // Names go into the summary escaped.
    EXPECT_TRUE(dlg->l_DaneAutoryzujace->text().contains(QStringLiteral("Nazwisko: <b>&lt;Nowak&gt;</b>")));
}

TEST_F(SignDialog, WithoutDateOrPeselTheDateIsTypedOverAPlaceholder)
{
    dlg->SetDaneAutoryzujace(QStringLiteral("NIP=1234563218\nNAZWISKO=Nowak\nIMIE1=Jan"));
    dlg->show();
    EXPECT_FALSE(dlg->DataUr().isValid());
    EXPECT_FALSE(dlg->eDataUr->isHidden());
    EXPECT_FALSE(dlg->_eDataUr->isReadOnly() && dlg->_eDataUr->focusPolicy() == Qt::NoFocus);
    EXPECT_EQ(dlg->_eDataUr->text(), QString());
    // Entering uncovers the date entry and selects the whole placeholder, so the first key typed
    // replaces it.
    dlg->eDataUrEnter();
    EXPECT_EQ(dlg->eDataUr->text(), QStringLiteral("DD-MM-RRRR"));
    EXPECT_EQ(dlg->eDataUr->selectedText(), QStringLiteral("DD-MM-RRRR"));
    EXPECT_TRUE(dlg->_eDataUr->isHidden());
    // Leaving it untouched keeps no date and no error.
    EXPECT_TRUE(dlg->eDataUrExit());
    EXPECT_FALSE(dlg->DataUr().isValid());
    EXPECT_TRUE(messages().empty());
    // A real date is taken and shown in the overlay; a wrong one is refused with the Part's text.
    EXPECT_TRUE(typeDate(QStringLiteral("23-11-1987")));
    EXPECT_EQ(dlg->DataUr(), QDate(1987, 11, 23));
    EXPECT_EQ(dlg->_eDataUr->text(), QStringLiteral("23-11-1987"));
    // Refusal shows in two ways: leaving returns false, and one message quotes the text as typed.
    // The count of one also confirms that the accepted date before it asked nothing.
    EXPECT_FALSE(typeDate(QStringLiteral("32-13-1987")));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], QStringLiteral("Tekst: \"32-13-1987\" nie jest prawidłową datą."));
}

TEST_F(SignDialog, WithSignatureClosesWithOkWhateverTheFieldsHold)
{
    dlg->SetDaneAutoryzujace(QStringLiteral("NIP=1234563218"));
    dlg->show();
    // The amount is unreadable and no birth date is known; filing without a signature would be
    // refused for either. This button must close the dialog without running those checks.
    dlg->e_Kwota->setText(QStringLiteral("abc"));
    dlg->b_WyslijZPodpisem->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->bezPodpisu);
    EXPECT_TRUE(messages().empty());
}

TEST_F(SignDialog, CancelIsNotOk)
{
    dlg->show();
    dlg->BitBtn3->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // The flag is false here just as after the button with signature, so a caller has to look at
    // result() before reading it.
    EXPECT_FALSE(dlg->bezPodpisu);
}

TEST_F(SignDialog, WithoutSignatureReturnsAmountAndBirthDate)
{
    dlg->SetDaneAutoryzujace(QStringLiteral("PESEL=02270812345\nNAZWISKO=Kowalska\nIMIE1=Anna"));
    dlg->show();
    dlg->e_Kwota->setText(QStringLiteral("1 234,5"));
    // The entry tidies its text as soon as it is set, so the space is gone before any button is
    // pressed.
    EXPECT_EQ(dlg->e_Kwota->text(), QStringLiteral("1234,5"));
    dlg->BitBtn1->click();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(dlg->bezPodpisu);
    ASSERT_TRUE(dlg->Kwota().has_value());
    // The amount is held as an integer with four implied decimals: 1234.5 * 10000 = 12345000.
    EXPECT_EQ(dlg->Kwota()->value, 12345000);
    EXPECT_EQ(dlg->DataUr(), QDate(2002, 7, 8));
}

TEST_F(SignDialog, ZeroAmountIsAccepted)
{
    dlg->SetDaneAutoryzujace(QStringLiteral("DATAUR=1950-01-01"));
    dlg->show();
    dlg->e_Kwota->setText(QStringLiteral("0"));
    dlg->BitBtn1->click();
    EXPECT_TRUE(dlg->bezPodpisu);
    // Zero is an answer of its own, for a taxpayer who filed no return last year. It must not be
    // taken for a missing amount, which an empty entry is.
    EXPECT_EQ(dlg->Kwota()->value, 0);
}

// One way of being refused: the exported values, a date typed by hand if there is one, the amount,
// and the message expected. Each row breaks a single rule and keeps the rest valid, so the message
// can be traced to that rule.
struct RefusalCase {
    const char* name;
    const char* values;
    const char* typedDate;   // nullptr: none typed
    const char* amount;
    const char* message;
};

// Cases print by name in test listings.
inline void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// SignDialog already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class SignDialogRefusals : public SignDialog, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignDialogRefusals, DialogStaysOpenWithTheMessage)
{
    const RefusalCase c = GetParam();
    dlg->SetDaneAutoryzujace(QString::fromUtf8(c.values));
    dlg->show();
    // Leaving the entry checks just that the text is a date, so 31-12-1899 has to pass here. The
    // limit of 1900 is applied later, by the button.
    if (c.typedDate) ASSERT_TRUE(typeDate(QString::fromUtf8(c.typedDate)));
    dlg->e_Kwota->setText(QString::fromUtf8(c.amount));
    dlg->BitBtn1->click();
    EXPECT_FALSE(dlg->bezPodpisu) << c.name;
    // QDialog::Rejected is 0 too, so this value alone would also fit a cancelled dialog. The
    // visibility check below tells the two apart.
    EXPECT_EQ(dlg->result(), 0) << c.name;   // not closed
    EXPECT_TRUE(dlg->isVisible()) << c.name;
    const auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0].text, QString::fromUtf8(c.message)) << c.name;
}

// The limit of 1900 has two rows because the date can be typed or exported, and the exported one,
// which the user cannot edit, must be held to it as well.
INSTANTIATE_TEST_SUITE_P(
    SignDialog, SignDialogRefusals,
    ::testing::Values(
        RefusalCase{"no birth date", "NIP=1234563218", nullptr, "100",
                    "Proszę o wpisanie daty urodzenia podatnika"},
        RefusalCase{"before 1900", "NIP=1234563218", "31-12-1899", "100",
                    "Data urodzenia nie może być wcześniejsza od 01-01-1900."},
        RefusalCase{"exported before 1900", "DATAUR=1899-12-31", nullptr, "100",
                    "Data urodzenia nie może być wcześniejsza od 01-01-1900."},
        RefusalCase{"no amount", "DATAUR=1980-01-01", nullptr, "",
                    "Proszę o wpisanie kwoty z zeszłorocznego zeznania lub 0 jeśli zeznanie nie było składane."},
        RefusalCase{"three decimals", "DATAUR=1980-01-01", nullptr, "1,234",
                    "Tekst: \"1,234\" nie jest prawidłową kwotą."},
        RefusalCase{"negative", "DATAUR=1980-01-01", nullptr, "-10",
                    "Tekst: \"-10\" nie jest prawidłową kwotą."},
        RefusalCase{"letters", "DATAUR=1980-01-01", nullptr, "12zł",
                    "Tekst: \"12zł\" nie jest prawidłową kwotą."}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names: "no birth date"
        // becomes "no_birth_date". Names must stay distinct after the replacement. The cast is
        // needed because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(SignDialog, FirstOfJanuary1900IsTheEarliestDate)
{
    // The limit is inclusive: this day passes, while the refusal table has 31-12-1899, one day
    // earlier, turned down.
    dlg->SetDaneAutoryzujace(QStringLiteral("DATAUR=1900-01-01"));
    dlg->show();
    dlg->e_Kwota->setText(QStringLiteral("5"));
    dlg->BitBtn1->click();
    EXPECT_TRUE(dlg->bezPodpisu);
}

// Stands in for the host's search for last year's amount. It reports success with a fixed sum and
// keeps the widget it was given, so the test can see which window the dialog passed.
class FixedAmount : public IDravixLibGetKwotaPop {
public:
    bool FindKwotaPop(QWidget* Handle, Currency& Kwota) override
    {
        handle = Handle;
        Kwota = Currency{1234500};   // 123.45
        return true;
    }
    QWidget* handle = nullptr;
};

TEST_F(SignDialog, SearchButtonOnlyWithAHostLookup)
{
    dlg->show();
    EXPECT_TRUE(dlg->b_KwotaPop->isHidden());
    auto lookup = std::make_shared<FixedAmount>();
    dlg->SetKwotaPop(lookup);
    // Visibility of the search button is worked out in UpdateControls, so it is called after the
    // lookup is set.
    dlg->UpdateControls();
    EXPECT_FALSE(dlg->b_KwotaPop->isHidden());
    dlg->b_KwotaPop->click();
    EXPECT_EQ(lookup->handle, dlg.get());
    // The amount found goes through the entry, shown with the dialog's decimal comma, and Kwota()
    // then gives back the same 1234500 that the lookup supplied.
    EXPECT_EQ(dlg->e_Kwota->text(), QStringLiteral("123,45"));
    ASSERT_TRUE(dlg->Kwota().has_value());
    EXPECT_EQ(dlg->Kwota()->value, 1234500);
}

TEST_F(SignDialog, JointReturnNoteOnlyForSpouses)
{
    dlg->show();
    EXPECT_TRUE(dlg->l_UPL1->isHidden());
    EXPECT_TRUE(dlg->l_UPL2->isHidden());
    // Both labels appear as soon as the flag is set; no call of UpdateControls is needed here.
    dlg->SetWspolneZeznanie(true);
    EXPECT_FALSE(dlg->l_UPL1->isHidden());
    EXPECT_FALSE(dlg->l_UPL2->isHidden());
    EXPECT_TRUE(dlg->l_UPL1->text().contains(QStringLiteral("upoważnienie UPL-1")));
}

TEST_F(SignDialog, KeepsItsObjectNamesAndTexts)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Wysyłanie zeznania"));
    // The widgets are looked up by object name, so a widget that is renamed or has no name set is
    // reported here even when its member pointer still works.
    for (const char* name : {"b_WyslijZPodpisem", "BitBtn1", "BitBtn3", "HtmlLabel1", "eNIP", "ePESEL", "eImie",
                             "eNazwisko", "eDataUr", "_eDataUr", "e_Kwota", "b_KwotaPop", "l_KwotaPop", "l_UPL1",
                             "l_UPL2", "l_DaneAutoryzujace"})
        EXPECT_NE(dlg->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dlg->BitBtn1->text(), QStringLiteral("Wyślij &bez podpisu >>"));
    EXPECT_EQ(dlg->b_WyslijZPodpisem->text(), QStringLiteral("&Wyślij z podpisem >>"));
    EXPECT_EQ(dlg->BitBtn3->text(), QStringLiteral("Anuluj wysyłanie"));
}

} // namespace

namespace {

TEST_F(SignDialog, FocusRunsThroughTheOverlayAndLeavingChecksTheEntries)
{
    dlg->SetDaneAutoryzujace(QStringLiteral("NIP=1234563218"));
    dlg->show();
    dlg->activateWindow();
    // Focus changes reach the handlers only in an active window. Where the platform gives no
    // activation, the test is skipped rather than failed, since it could not tell anything about
    // the dialog.
    QApplication::setActiveWindow(dlg.get());
    QApplication::processEvents();
    if (QApplication::activeWindow() != dlg.get()) GTEST_SKIP() << "no window activation on this platform";
    // Entering the overlay hands the focus to the date entry under it, which shows the placeholder.
    dlg->_eDataUr->setFocus(Qt::TabFocusReason);
    // Events are processed after each change of focus, because the handing over to another entry
    // may wait for the event loop.
    QApplication::processEvents();
    EXPECT_TRUE(dlg->eDataUr->hasFocus());
    EXPECT_EQ(dlg->eDataUr->text(), QStringLiteral("DD-MM-RRRR"));
    EXPECT_TRUE(dlg->_eDataUr->isHidden());
    dlg->eDataUr->setText(QStringLiteral("23-11-1987"));
    // Leaving it takes the date and shows the overlay again.
    dlg->e_Kwota->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(dlg->DataUr(), QDate(1987, 11, 23));
    EXPECT_FALSE(dlg->_eDataUr->isHidden());
    // A wrong amount keeps the focus in the amount entry.
    dlg->e_Kwota->setText(QStringLiteral("12,345"));
    // The button gets the focus first and the entry takes it back after refusing the text: three
    // decimals, as in the amount table. The last message is compared, and the number of messages
    // is left open.
    dlg->BitBtn1->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(dlg->e_Kwota->hasFocus());
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), QStringLiteral("Tekst: \"12,345\" nie jest prawidłową kwotą."));
}

} // namespace
