// The window's generator events and the commands around a sent document: the definition list, the
// memo dialog, the attachment file dialog, enabling while a generation runs, the clipboard notice and
// help.
#include "../mainwindow/MainWindowSupport.h"

#include "app/receipts/DigxList.h"
#include "app/receipts/EditMemo_Form.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace mwtest;

// The names come from the folder, its DigX subfolder and a list of resource names. "PCC-3_DIGX"
// becomes "PCC-3.DIGX", while the bare "_DIGX", the other resource and the .txt file are left out.
TEST(DigxList, EachDefinitionOnceSortedWithoutRegardToCase)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/digx-XXXXXX"));
    testsupport::writeFile(dir.filePath(QStringLiteral("x.digx")), "1");
    // This differs from x.digx only in case, so the two count as one definition, and the spelling
    // from the upper folder is the one that stays.
    testsupport::writeFile(dir.filePath(QStringLiteral("DigX/X.DIGX")), "1");
    testsupport::writeFile(dir.filePath(QStringLiteral("DigX/b.DigX")), "1");
    testsupport::writeFile(dir.filePath(QStringLiteral("c.txt")), "1");
    const QStringList names =
        DigxList::Names(dir.path(), {QStringLiteral("PCC-3_DIGX"), QStringLiteral("XSDFILES_HTA"), QStringLiteral("_DIGX")});
    // The order also shows that case is ignored: by character code "PCC-3" would come before "b".
    EXPECT_EQ(names, (QStringList{QStringLiteral("b.DigX"), QStringLiteral("PCC-3.DIGX"), QStringLiteral("x.digx")}));
}

class Events : public MainWindowTest {
protected:
    // Answers the next modal memo dialog with the given button after typing the text.
    void answerMemo(bool accept, const QString& text)
    {
        // The timer has to be set before the dialog is opened, because the opening call blocks. It
        // then fires inside the dialog's own event loop, when the dialog is the active modal
        // window.
        QTimer::singleShot(0, [accept, text] {
            auto* dlg = qobject_cast<TEditMemo_Form*>(QApplication::activeModalWidget());
            if (!dlg) return;
            // The text is typed before Cancel as well, so a cancelled dialog really has something
            // to discard.
            dlg->Memo->setPlainText(text);
            (accept ? dlg->b_OK : dlg->b_Anuluj)->click();
        });
    }
};

TEST_F(Events, DefinitionListIsReportedWithoutExtensions)
{
    window->menu_ObsugiwaneModulyClick();
    const QString r = reportText();
    EXPECT_TRUE(r.startsWith(QStringLiteral("<b>Lista dostępnych definicji formularzy:</b>")));
    // The line breaks on both sides require a whole line, so a name that still had its extension
    // would not match. GetDIGXList, checked below, keeps the extension.
    EXPECT_TRUE(r.contains(QStringLiteral("\nPCC-3\n")));
    EXPECT_TRUE(r.endsWith(QStringLiteral("<b>Koniec listy</b>")));
    EXPECT_TRUE(window->GetDIGXList().split(u'\n').contains(QStringLiteral("PCC-3.DIGX")));
}

TEST_F(Events, MemoDialogAcceptsOrCancels)
{
    QString lines = QStringLiteral("stary tekst");
    answerMemo(true, QStringLiteral("nowy tekst"));
    EXPECT_TRUE(window->EditMemoEvent(nullptr, QStringLiteral("Uzasadnienie"), lines));
    EXPECT_EQ(lines, QStringLiteral("nowy tekst"));
    // lines holds "nowy tekst" from the accepted edit, and after the cancel it must still hold
    // that and not the abandoned text.
    answerMemo(false, QStringLiteral("porzucony"));
    EXPECT_FALSE(window->EditMemoEvent(nullptr, QStringLiteral("Uzasadnienie"), lines));
    EXPECT_EQ(lines, QStringLiteral("nowy tekst"));
}

TEST_F(Events, AttachmentDialogHasItsTitleAndGivesTheChosenFile)
{
    // One prepared answer serves one dialog. The second call below has none and therefore counts
    // as cancelled.
    prompter->answerFile(QStringLiteral("/tmp/zalacznik.pdf"));
    const QString chosen = window->SelectFileDialogEvent(nullptr, QStringLiteral("PCC-3"), QStringLiteral("/tmp/a.pdf"),
                                                         QStringLiteral("Pliki PDF|*.pdf"), -1);
    EXPECT_EQ(chosen, QStringLiteral("/tmp/zalacznik.pdf"));
    ASSERT_FALSE(prompter->asked().empty());
    EXPECT_EQ(prompter->asked().back().kind, QStringLiteral("open"));
    EXPECT_EQ(prompter->asked().back().caption, QStringLiteral("Wybierz plik załącznika PCC-3"));
    // Cancelled: "".
    EXPECT_EQ(window->SelectFileDialogEvent(nullptr, QStringLiteral("PCC-3"), {}, {}, 0), QString());
}

// What the attachment dialog is asked to show: the folder of the proposed file when it exists, the file's
// name always, and the filter index as the definition counts it (from 1, as its GetFilterIndex gives it:
// 2 for the first value behind "Wszystkie").
TEST_F(Events, AttachmentDialogStartsWithTheProposedNameAndTheFilterAskedFor)
{
    // The folder name has a space, brackets and Polish letters, so a path that is wrongly split,
    // escaped or treated as a pattern shows up.
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/załączniki [stare]-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString here = dir.path();
    // The filter string alternates captions and patterns, so these six parts make three filters,
    // and index 2 means "Akt notarialny".
    const QString filter = QStringLiteral("Wszystkie|*.*|Akt notarialny|*.pdf|Umowa|*.xml");
    // The first three values after the name go into the call, and the last three are what the
    // prompter must be asked. A filterIndex of 0 means that no filter was asked for: index -1
    // gives it, and so does index 2 when there is no filter to select from.
    const struct {
        const char* name;
        QString fileName;
        QString filter;
        int index;
        QString folder, proposed;
        int filterIndex;
    } cases[] = {
        {"existing folder, first value", here + QStringLiteral("/umowa kupna.pdf"), filter, 2, here,
         QStringLiteral("umowa kupna.pdf"), 2},
        {"missing folder keeps the name", here + QStringLiteral("/brak/akt (1).pdf"), filter, 3, QString(),
         QStringLiteral("akt (1).pdf"), 3},
        {"folder only", here + QStringLiteral("/"), filter, 1, here, QString(), 1},
        {"index -1 keeps the dialog's own", here + QStringLiteral("/a.pdf"), filter, -1, here, QStringLiteral("a.pdf"), 0},
        {"no filter, no index", here + QStringLiteral("/a.pdf"), QString(), 2, here, QStringLiteral("a.pdf"), 0},
        {"nothing proposed", QString(), filter, 0, QString(), QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing removes the questions of the case before, so the count of one below belongs to
        // this call alone.
        prompter->clear();
        prompter->answerFile(QStringLiteral("/x/wybrany.pdf"));
        EXPECT_EQ(window->SelectFileDialogEvent(nullptr, QStringLiteral("PCC-3"), c.fileName, c.filter, c.index),
                  QStringLiteral("/x/wybrany.pdf"));
        ASSERT_EQ(prompter->asked().size(), 1u);
        const ScriptedPrompter::Asked a = prompter->asked().front();
        EXPECT_EQ(a.kind, QStringLiteral("open"));
        // The prompter records the starting folder in its text field. It is empty when the
        // proposed folder does not exist, while the file name is still passed on.
        EXPECT_EQ(a.text, c.folder);
        EXPECT_EQ(a.defaultName, c.proposed);
        EXPECT_EQ(a.filterIndex, c.filterIndex);
    }
}

// The Qt prompter's dialog shows the filter asked for and the proposed name (looked at, then cancelled).
TEST(QtPrompterOpenFile, SelectsTheFilterAndProposesTheName)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/zał [1]-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // Patterns are separated by semicolons here, but Qt's name filters use spaces, so the third
    // one has to appear as "Umowa (*.xml *.XML)".
    const std::vector<FileFilter> filters = {{QStringLiteral("Wszystkie"), QStringLiteral("*.*")},
                                             {QStringLiteral("Akt notarialny"), QStringLiteral("*.pdf")},
                                             {QStringLiteral("Umowa"), QStringLiteral("*.xml;*.XML")}};
    // The index counts from 1, so 2 selects the second filter. Both 0 and 9 lie outside the three
    // filters and leave the first one selected.
    const struct {
        int index;
        QString name;
        QString filter;
    } cases[] = {
        {2, QStringLiteral("akt (1).pdf"), QStringLiteral("Akt notarialny (*.pdf)")},
        {3, QStringLiteral("umowa.xml"), QStringLiteral("Umowa (*.xml *.XML)")},
        {0, QString(), QStringLiteral("Wszystkie (*.*)")},
        {9, QString(), QStringLiteral("Wszystkie (*.*)")},
    };
    QtPrompter qt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        QString shownFilter, shownName, shownFolder;
        QTimer look;
        // openFile blocks until the dialog closes, so the dialog is inspected from a timer that
        // runs in its event loop. The timer repeats because the dialog may not yet be visible at
        // the first tick.
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            // Stopping first makes sure that the dialog is read and rejected only once.
            look.stop();
            shownFilter = d->selectedNameFilter();
            shownFolder = d->directory().absolutePath();
            // "fileNameEdit" is the object name of the name field in Qt's own file dialog. If the
            // field is not found, the name stays empty and the cases that propose one fail.
            if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) shownName = edit->text();
            d->reject();
        });
        look.start(5);
        // The look ends with a rejection, so the result has to be empty whichever name was
        // proposed.
        EXPECT_EQ(qt.openFile(QStringLiteral("Wybierz plik załącznika PCC-3"), filters, dir.path(), c.index, c.name),
                  QString());
        EXPECT_EQ(shownFilter, c.filter);
        EXPECT_EQ(shownFolder, QDir(dir.path()).absolutePath());
        EXPECT_EQ(shownName, c.name);
    }
}

TEST_F(Events, GenerationDisablesAllButStopAndClose)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    setForms({a.get()});
    // The send button becomes the stop button during a generation, so its first caption is kept to
    // check that the end event restores it.
    const QString caption = window->b_Wyslij->text();
    // The second argument tells a local generation from one that can be stopped: false leaves the
    // window usable for STOP and Close, and true, used further down, locks it completely.
    window->GenerateBeginEvent(nullptr, false);
    EXPECT_EQ(window->b_Wyslij->text(), QStringLiteral("STOP"));
    EXPECT_FALSE(window->StanEnabled);
    EXPECT_TRUE(window->b_Wyslij->isEnabled());
    EXPECT_TRUE(window->b_Close->isEnabled());
    // In Qt a disabled parent disables its children too, so the panel has to stay enabled for any
    // working button placed on it.
    EXPECT_TRUE(window->BottomPanel->isEnabled());
    EXPECT_FALSE(window->ListBox1->isEnabled());
    EXPECT_FALSE(window->c_BramkaTestowa->isEnabled());
    // Each begin event needs its matching end event, which gives back both the caption and the
    // controls.
    window->GenerateEndEvent(nullptr, false);
    EXPECT_EQ(window->b_Wyslij->text(), caption);
    EXPECT_TRUE(window->StanEnabled);
    EXPECT_TRUE(window->ListBox1->isEnabled());
    EXPECT_TRUE(window->c_BramkaTestowa->isEnabled());
    // A local generation disables the whole window.
    window->GenerateBeginEvent(nullptr, true);
    EXPECT_FALSE(window->isEnabled());
    window->GenerateEndEvent(nullptr, true);
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(Events, CopyOnlyPutsTheReferenceOnTheClipboardWithTheNotice)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("REF-77"), 200)});
    setForms({a.get()});
    // The handler is called directly, so this covers the copying itself and not the choice between
    // the menu items.
    window->KopiujDoSchowka_menuClick();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("REF-77"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].caption, QStringLiteral("UPO"));
    // The beginning of the text is the same as in the notice shown before the receipt site opens;
    // the caption "UPO" is what sets this box apart.
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("Program skopiował identyfikator do schowka Windows.")));
}

TEST_F(Events, HelpSaysSoWhenTheManualIsMissing)
{
    // The single message has to name the file that was looked for, so the user can tell which
    // document is absent.
    window->menu_PomocClick();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains(QStringLiteral("Instrukcja Pelvara.pdf")));
}
