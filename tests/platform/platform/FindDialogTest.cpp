// The find dialog: its fields and buttons, the answer it gives, the Qt prompter showing it (driven by the
// test, never by a person), and how the scripted prompter records and answers it.
#include "platform/FindDialog.h"
#include "platform/Prompter.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Runs act on the find dialog once the prompter has shown it modally.
using DialogDriver = testsupport::ModalDriver<FindDialog>;

} // namespace

// Builds one dialog per row, so a new starting state needs only a new row. The query's matchCase
// reaches the box only when the option is offered: row three asks for it with the option hidden,
// and the box must come up both hidden and unticked.
TEST(FindDialog, FieldsFollowTheInitialQueryAndTheOfferedOption)
{
    const struct {
        FindQuery initial;
        bool offered;
        bool boxVisible, boxTicked, findNextEnabled;
    } cases[] = {
        {{QStringLiteral("PIT-37"), true}, true, true, true, true},
        {{QStringLiteral("PIT-37"), false}, true, true, false, true},
        {{QStringLiteral("PIT-37"), true}, false, false, false, true},
        {{QString(), false}, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial.text.toStdString() + (c.offered ? " offered" : " hidden"));
        FindDialog dialog(nullptr, QStringLiteral("Szukaj"), c.initial, c.offered);
        // A child widget reports isVisible() as false until its window is shown, so without this
        // call the rows that expect a visible box would fail.
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Szukaj"));
        EXPECT_EQ(dialog.TextEdit()->text(), c.initial.text);
        EXPECT_EQ(dialog.MatchCaseBox()->text(), QStringLiteral("Uwzględniaj wielkość liter"));
        EXPECT_EQ(dialog.MatchCaseBox()->isVisible(), c.boxVisible);
        EXPECT_EQ(dialog.MatchCaseBox()->isChecked(), c.boxTicked);
        EXPECT_EQ(dialog.FindNextButton()->text(), QStringLiteral("Znajdź następny"));
        EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Anuluj"));
        EXPECT_EQ(dialog.FindNextButton()->isEnabled(), c.findNextEnabled);
        EXPECT_TRUE(dialog.FindNextButton()->isDefault());
    }
}

TEST(FindDialog, FindNextWaitsForATextAndTheAnswerCarriesTheCaseOnlyWhenOffered)
{
    FindDialog dialog(nullptr, QStringLiteral("Szukaj"), {}, true);
    // The button must follow the text both ways after construction, also when the text is set from
    // code and not typed.
    dialog.TextEdit()->setText(QStringLiteral("Urząd"));
    EXPECT_TRUE(dialog.FindNextButton()->isEnabled());
    dialog.TextEdit()->clear();
    EXPECT_FALSE(dialog.FindNextButton()->isEnabled());
    dialog.TextEdit()->setText(QStringLiteral("Urząd"));
    dialog.MatchCaseBox()->setChecked(true);
    EXPECT_EQ(dialog.query().text, QStringLiteral("Urząd"));
    EXPECT_TRUE(dialog.query().matchCase);

    // Case matching is asked for twice here, by the initial query and by the box ticked from code,
    // and query() must still answer false.
    FindDialog hidden(nullptr, QStringLiteral("Szukaj"), {QStringLiteral("a"), true}, false);
    hidden.MatchCaseBox()->setChecked(true);   // even a ticked box that is not offered does not count
    EXPECT_FALSE(hidden.query().matchCase);
}

TEST(FindDialog, QtPrompterShowsItModallyAndGivesTheAnswerOrNothing)
{
    QtPrompter prompter;
    {   // "Znajdź następny" with a new text and the box ticked
        // The driver has to exist before findDialog is called, since that call returns only after
        // the dialog has closed. Each act therefore ends the dialog itself, by a button or by
        // close().
        DialogDriver driver([](FindDialog& d) {
            d.TextEdit()->setText(QStringLiteral("deklaracja"));
            d.MatchCaseBox()->setChecked(true);
            d.FindNextButton()->click();
        });
        // The initial query differs from the entered one in both members, PIT without case against
        // deklaracja with case, so an answer that merely echoed the input would be noticed.
        const auto answer = prompter.findDialog(QStringLiteral("Szukaj"), {QStringLiteral("PIT"), false}, true);
        EXPECT_TRUE(driver.shown());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->text, QStringLiteral("deklaracja"));
        EXPECT_TRUE(answer->matchCase);
    }
    {   // "Anuluj"
        DialogDriver driver([](FindDialog& d) { d.CancelButton()->click(); });
        // The initial text would do as an answer, yet cancelling must give an empty optional and
        // not that text.
        EXPECT_FALSE(prompter.findDialog(QStringLiteral("Szukaj"), {QStringLiteral("PIT"), true}, true).has_value());
        EXPECT_TRUE(driver.shown());
    }
    {   // closing the window counts as cancelled
        DialogDriver driver([](FindDialog& d) { d.close(); });
        EXPECT_FALSE(prompter.findDialog(QStringLiteral("Szukaj"), {QStringLiteral("PIT"), false}, true).has_value());
        EXPECT_TRUE(driver.shown());
    }
}

TEST(ScriptedPrompter, RecordsTheFindDialogAndAnswersItFromItsQueue)
{
    ScriptedPrompter p;
    p.answerFind(FindQuery{QStringLiteral("VAT"), true});
    p.answerFind(FindQuery{QStringLiteral("PIT"), true});
    p.answerFind(std::nullopt);
    const auto first = p.findDialog(QStringLiteral("Szukaj"), {QStringLiteral("start"), true}, true);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->text, QStringLiteral("VAT"));
    EXPECT_TRUE(first->matchCase);
    // Without the option the answer never matches case, as with the dialog.
    const auto second = p.findDialog(QStringLiteral("Szukaj"), {}, false);
    // The queued PIT entry has matchCase set, but this call did not offer the option, so it comes
    // back false.
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->matchCase);
    EXPECT_FALSE(p.findDialog(QStringLiteral("Szukaj"), {}, true).has_value());   // scripted cancel
    EXPECT_FALSE(p.findDialog(QStringLiteral("Szukaj"), {}, true).has_value());   // queue empty: cancelled
    // Input answers do not leak into the find dialog and back.
    p.answerInput(QStringLiteral("tekst"));
    // The find dialog has nothing of its own queued and is cancelled; the waiting text survives
    // for the inputBox call after it.
    EXPECT_FALSE(p.findDialog(QStringLiteral("Szukaj"), {}, true).has_value());
    EXPECT_EQ(p.inputBox(QStringLiteral("Kod"), QStringLiteral("Podaj"), {}), QStringLiteral("tekst"));

    const auto asked = p.asked();
    // Five find dialogs and one input box: cancelled calls are recorded too. The size is asserted
    // because the lines below index the list.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0].kind, QStringLiteral("find"));
    EXPECT_EQ(asked[0].caption, QStringLiteral("Szukaj"));
    EXPECT_EQ(asked[0].text, QStringLiteral("start"));
    // The flags describe the question, not the reply: call 1 offered nothing and has 0 although
    // its queued answer had matchCase set, and call 2 offered the box unticked.
    EXPECT_EQ(asked[0].flags, ScriptedPrompter::kFindMatchCaseOffered | ScriptedPrompter::kFindMatchCaseTicked);
    EXPECT_EQ(asked[1].flags, 0);
    EXPECT_EQ(asked[2].flags, ScriptedPrompter::kFindMatchCaseOffered);
    EXPECT_EQ(asked[5].kind, QStringLiteral("input"));
}

TEST(ConsolePrompter, AnswersTheFindDialogAsCancelled)
{
    ConsolePrompter p;
    EXPECT_FALSE(p.findDialog(QStringLiteral("Szukaj"), {QStringLiteral("PIT"), false}, true).has_value());
}
