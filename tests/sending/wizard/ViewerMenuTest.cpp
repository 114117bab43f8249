// The context menu of the wizard's viewers: its items, zoom, copy, find and print, by menu and by key.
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
#include "sending/wizard/WizardViewerMenu.h"

using namespace wizardtest;

namespace {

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
        for (QAction* a : menu->actions())
            if (a->text() == caption) return a;
        ADD_FAILURE() << caption.toStdString();
        return nullptr;
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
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
    EXPECT_FALSE(form.DataViewerMenu()->actions()[0]->isEnabled());
    EXPECT_FALSE(form.DataViewerMenu()->actions()[1]->isEnabled());
    form.ViewTabs()->setCurrentIndex(0);
    EXPECT_TRUE(form.DataViewerMenu()->actions()[0]->isEnabled());
}

TEST_F(ViewerMenuTest, ZoomStepsByThreePointsFromMenuAndKeypad)
{
    const qreal start = viewer.font().pointSizeF();
    struct Step {
        std::function<void()> act;
        qreal expected;
    };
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
        QTextCursor cursor(viewer.document());
        if (c.select) cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        viewer.setTextCursor(cursor);
        if (c.byKey) press(Qt::Key_C);
        else item("Kopiuj")->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected);
        EXPECT_EQ(viewer.textCursor().hasSelection(), c.select);
    }
}

TEST_F(ViewerMenuTest, FindSelectsTheTextOrSaysItIsNotThere)
{
    struct Case {
        QString text;
        bool byKey;
        QString selected;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("skarbowy"), false, QStringLiteral("skarbowy"), {}},
        {QStringLiteral("PIT"), true, QStringLiteral("PIT"), {}},
        {QStringLiteral("VAT-7"), false, {}, QStringLiteral("Nie znaleziono tekstu VAT-7!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        env.prompter->clear();
        viewer.setTextCursor(QTextCursor(viewer.document()));
        env.prompter->answerInput(c.text);
        if (c.byKey) press(Qt::Key_F);
        else item("Szukaj")->trigger();
        EXPECT_EQ(viewer.textCursor().selectedText(), c.selected);
        const auto asked = env.prompter->asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].kind, QStringLiteral("input"));
        if (c.message.isEmpty()) {
            EXPECT_EQ(asked.size(), 1u);
        } else {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1].text, c.message);
            EXPECT_EQ(asked[1].caption, QStringLiteral("Informacja"));
        }
    }
    // Cancelling the question searches nothing and says nothing.
    env.prompter->clear();
    item("Szukaj")->trigger();
    EXPECT_EQ(env.prompter->asked().size(), 1u);
}

TEST_F(ViewerMenuTest, PrintGoesToTheHandlerAndPrintsTheDocument)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
    int calls = 0;
    wizardviewer::SetPrintHandler([&](QTextBrowser* v) {
        ++calls;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        wizardviewer::PrintTo(v, printer);
    });
    item("Drukuj")->trigger();
    press(Qt::Key_P);
    EXPECT_EQ(calls, 2);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

} // namespace
