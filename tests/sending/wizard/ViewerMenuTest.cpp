// The context menu of the wizard's viewers: its items, zoom, copy, find and print, by menu and by key.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPrinter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "WizardSupport.h"
#include "platform/Prompter.h"
#include "sending/wizard/WizardViewerMenu.h"
#include "support/ScopedState.h"
#include "support/UnscriptedPrompter.h"

using namespace wizardtest;

namespace {

// Attaches the viewer menu to a bare QTextBrowser with two known paragraphs and works it both
// through its actions and through key events. Most tests need no wizard window; the two that check
// the wizard's own menus and tabs create a TWendra_Form. Dialogs go to the scripted prompter in
// env: a test queues the answers first, triggers the item, then reads from asked() what was shown.
// The print handler is set through a free function rather than on the viewer, so it is cleared
// after each test.
class ViewerMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.setHtml(QStringLiteral("<p>Deklaracja PIT-37 dla podatnika</p><p>Urząd skarbowy</p>"));
        menu = wizardviewer::AttachViewerMenu(&viewer);
    }
    void TearDown() override { wizardviewer::SetPrintHandler({}); }
    QAction* item(const QString& caption) const
    {
        // Captions are compared exactly, Polish letters included. A missing item is reported by
        // its caption here, so the failure says which one was sought.
        for (QAction* a : menu->actions())
            if (a->text() == caption) return a;
        ADD_FAILURE() << caption.toStdString();
        return nullptr;
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        // Qt offers a key as a ShortcutOverride before it delivers the KeyPress, and both are sent
        // in that order here. sendEvent delivers at once and straight to the viewer, so it needs
        // neither focus nor a visible window.
        QKeyEvent override(QEvent::ShortcutOverride, key, mods);
        QApplication::sendEvent(&viewer, &override);
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&viewer, &event);
    }

    Environment env;
    QTextBrowser viewer;
    QMenu* menu = nullptr;
};

TEST_F(ViewerMenuTest, BothWizardViewersCarryTheItemsInOrderWithTheirKeys)
{
    TWendra_Form form;
    for (QMenu* m : {form.DataViewerMenu(), form.SignedViewerMenu()}) {
        ASSERT_NE(m, nullptr);
        QStringList captions, keys;
        for (QAction* a : m->actions()) {
            // Separators are written as "-" and have no key, so the two lists stay in step: the
            // empty strings in keys stand at the places of "-" in captions.
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
            keys << a->shortcut().toString(QKeySequence::PortableText);
        }
        EXPECT_EQ(captions, QStringList({"Powiększ", "Pomniejsz", "-", "Kopiuj", "Szukaj", "-", "Drukuj"}));
        EXPECT_EQ(keys, QStringList({"Ctrl+Num++", "Ctrl+Num+-", "", "Ctrl+C", "Ctrl+F", "", "Ctrl+P"}));
    }
}

TEST_F(ViewerMenuTest, FormTabDisablesZoomOnTheDataViewer)
{
    TWendra_Form form;
    form.ViewTabs()->setCurrentIndex(1);
    // Actions 0 and 1 are "Powiększ" and "Pomniejsz", by the order that the test above fixes.
    EXPECT_FALSE(form.DataViewerMenu()->actions()[0]->isEnabled());
    EXPECT_FALSE(form.DataViewerMenu()->actions()[1]->isEnabled());
    form.ViewTabs()->setCurrentIndex(0);
    EXPECT_TRUE(form.DataViewerMenu()->actions()[0]->isEnabled());
}

TEST_F(ViewerMenuTest, ZoomStepsByThreePointsFromMenuAndKeypad)
{
    // The size is read, not assumed, because the default font differs between systems.
    const qreal start = viewer.font().pointSizeF();
    struct Step {
        std::function<void()> act;
        qreal expected;
    };
    // The steps build on one another: from 9 points they would give 12, 15, 12 and 9. Menu and
    // keypad alternate, which shows that both change the same size. The keys carry KeypadModifier
    // because the shortcuts are those of the keypad.
    const Step steps[] = {
        {[&] { item("Powiększ")->trigger(); }, start + 3},
        {[&] { press(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier); }, start + 6},
        {[&] { item("Pomniejsz")->trigger(); }, start + 3},
        {[&] { press(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier); }, start},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_DOUBLE_EQ(viewer.font().pointSizeF(), s.expected);
    }
}

TEST_F(ViewerMenuTest, CopyTakesTheSelectionOrEverythingLeavingNothingSelected)
{
    struct Case {
        bool select;
        bool byKey;
        QString expected;
    };
    const Case cases[] = {
        {true, false, QStringLiteral("Deklaracja")},
        {true, true, QStringLiteral("Deklaracja")},
        {false, false, QStringLiteral("Deklaracja PIT-37 dla podatnika\nUrząd skarbowy")},
        {false, true, QStringLiteral("Deklaracja PIT-37 dla podatnika\nUrząd skarbowy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString() + (c.byKey ? " key" : " menu"));
        QApplication::clipboard()->clear();
        // A new cursor stands at the start of the document with nothing selected, so the move to
        // the end of the word selects "Deklaracja", and without it any earlier selection is
        // dropped.
        QTextCursor cursor(viewer.document());
        if (c.select) cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        viewer.setTextCursor(cursor);
        if (c.byKey) press(Qt::Key_C);
        else item("Kopiuj")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected);
        // A selection made by the user stays after copying, while copying everything must not
        // leave the whole text marked.
        EXPECT_EQ(viewer.textCursor().hasSelection(), c.select);
    }
}

TEST_F(ViewerMenuTest, FindSelectsTheTextOrSaysItIsNotThere)
{
    struct Case {
        QString text;
        bool matchCase;
        bool byKey;
        QString selected;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("skarbowy"), false, false, QStringLiteral("skarbowy"), {}},
        {QStringLiteral("PIT"), true, true, QStringLiteral("PIT"), {}},
        // Texts that differ from the page only in case: found unless the case must match.
        {QStringLiteral("deklaracja"), false, false, QStringLiteral("Deklaracja"), {}},
        {QStringLiteral("deklaracja"), true, true, {}, QStringLiteral("Nie znaleziono tekstu deklaracja!")},
        {QStringLiteral("URZĄD"), false, true, QStringLiteral("Urząd"), {}},
        {QStringLiteral("URZĄD"), true, false, {}, QStringLiteral("Nie znaleziono tekstu URZĄD!")},
        {QStringLiteral("VAT-7"), false, false, {}, QStringLiteral("Nie znaleziono tekstu VAT-7!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.matchCase ? " case" : " any case"));
        env.prompter->clear();
        // Back to the start with nothing selected. Otherwise the text found in the previous row
        // would remain, and a search that finds nothing could not be told by its empty selection.
        viewer.setTextCursor(QTextCursor(viewer.document()));
        env.prompter->answerFind(FindQuery{c.text, c.matchCase});
        if (c.byKey) press(Qt::Key_F);
        else item("Szukaj")->trigger();
        EXPECT_EQ(viewer.textCursor().selectedText(), c.selected);
        const auto asked = env.prompter->asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].kind, QStringLiteral("find"));
        EXPECT_EQ(asked[0].caption, QStringLiteral("Szukaj"));
        // Only the offered bit is tested, since the ticked bit follows the choice made in the
        // previous row.
        EXPECT_TRUE(asked[0].flags & ScriptedPrompter::kFindMatchCaseOffered);
        // A successful search shows the find dialog alone; a failed one adds exactly one message
        // after it.
        if (c.message.isEmpty()) {
            EXPECT_EQ(asked.size(), 1u);
        } else {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1].kind, QStringLiteral("message"));
            EXPECT_EQ(asked[1].text, c.message);
            EXPECT_EQ(asked[1].caption, QStringLiteral("Informacja"));
            EXPECT_EQ(asked[1].flags, mb::OK | mb::ICONINFORMATION);
        }
    }
}

TEST_F(ViewerMenuTest, FindStartsFromTheSelectionOrTheLastSearchAndItsCase)
{
    env.prompter->answerFind(FindQuery{QStringLiteral("PIT"), true});
    item("Szukaj")->trigger();
    ASSERT_EQ(viewer.textCursor().selectedText(), QStringLiteral("PIT"));
    // Found text stays selected: the next search starts from it, with the case choice kept.
    env.prompter->answerFind(FindQuery{QStringLiteral("Urząd"), false});
    item("Szukaj")->trigger();
    // Nothing selected: the last search's text.
    viewer.setTextCursor(QTextCursor(viewer.document()));
    item("Szukaj")->trigger();   // cancelled (no answer left)
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 3u);
    // The first dialog of a new viewer is empty and unticked, so nothing is carried over from
    // searches in other tests.
    EXPECT_EQ(asked[0].text, QString());
    EXPECT_EQ(asked[0].flags, ScriptedPrompter::kFindMatchCaseOffered);
    EXPECT_EQ(asked[1].text, QStringLiteral("PIT"));
    // Ticked because the first answer asked for matching case; the second answer did not, so the
    // third dialog is unticked again.
    EXPECT_EQ(asked[1].flags, ScriptedPrompter::kFindMatchCaseOffered | ScriptedPrompter::kFindMatchCaseTicked);
    EXPECT_EQ(asked[2].text, QStringLiteral("Urząd"));
    EXPECT_EQ(asked[2].flags, ScriptedPrompter::kFindMatchCaseOffered);
}

TEST_F(ViewerMenuTest, CancellingTheFindDialogSearchesNothingAndSaysNothing)
{
    QTextCursor cursor(viewer.document());
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    viewer.setTextCursor(cursor);
    for (bool byKey : {false, true}) {
        env.prompter->clear();
        // An empty optional stands for a cancelled dialog. The selection is made once, before the
        // loop, so it must survive both the menu and the key.
        env.prompter->answerFind(std::nullopt);
        if (byKey) press(Qt::Key_F);
        else item("Szukaj")->trigger();
        const auto asked = env.prompter->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, QStringLiteral("find"));
        EXPECT_EQ(viewer.textCursor().selectedText(), QStringLiteral("Deklaracja"));
    }
}

TEST_F(ViewerMenuTest, AnUnscriptedFindDialogFailsTheTest)
{
    testsupport::ScopedPrompter unscripted(std::make_shared<testsupport::UnscriptedPrompter>());
    // Looked up before the check below, which intercepts failures: a missing item is then reported
    // as such and not taken for the expected one.
    QAction* find = item("Szukaj");
    EXPECT_NONFATAL_FAILURE(find->trigger(), "unscripted find dialog shown: caption \"Szukaj\"");
}

TEST_F(ViewerMenuTest, PrintGoesToTheHandlerAndPrintsTheDocument)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
    int calls = 0;
    // The handler takes the place of the print dialog and writes a PDF, so no printer is needed.
    // It refers to this test's locals, one more reason for TearDown to clear it.
    wizardviewer::SetPrintHandler([&](QTextBrowser* v) {
        ++calls;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        wizardviewer::PrintTo(v, printer);
    });
    item("Drukuj")->trigger();
    press(Qt::Key_P);
    // One call from the menu and one from Ctrl+P; both write the same file, whose first bytes are
    // then checked for the PDF signature.
    EXPECT_EQ(calls, 2);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

} // namespace
