// Program start-up: the switches, the open-file dialog, the history file name, the deferred hand-over
// to the main window and the document tree; the whole main block run offscreen; the shipped stylesheets
// the views find from the start.
#include "app/startup/Program.h"
#include "app/startup/UStart_Form.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "fakes/StyleHostSetup.h"
#include "lib/foundation/UVYRUtils2.h"
#include "platform/Prompter.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"
#include "support/WebViewTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <functional>

namespace {

// The path is built from the source folder compiled into the test, so it holds whatever folder the
// test is started from.
const QString kExample = QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt");

class Startup : public ::testing::Test {
protected:
    // Parameters and the quit-on-last-window setting belong to the whole process. Without the
    // reset, a switch set by one test or a changed quit rule would carry over into the next.
    void TearDown() override
    {
        UVYRUtils2::SetAppParamList({});
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    std::vector<ScriptedPrompter::Asked> asked(const QString& kind) const
    {
        std::vector<ScriptedPrompter::Asked> out;
        for (const auto& a : prompter->asked())
            if (a.kind == kind) out.push_back(a);
        return out;
    }

    // Runs the main block; `whileRunning` is called once the main window shows a filled tree (or
    // after `settleMs` when it never does) and must end the loop.
    int runProgram(const std::function<void(TSelectFormulToSend_Form*)>& whileRunning, int settleMs = 3000)
    {
        QElapsedTimer clock;
        clock.start();
        // RunProgram blocks in its own event loop and creates its own window, so the test gets its
        // turn through a timer set up beforehand. The timer searches the top-level widgets every
        // 10 ms and captures the locals by reference, which holds because this function does not
        // return before the loop has ended.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            TSelectFormulToSend_Form* window = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<TSelectFormulToSend_Form*>(w)) window = m;
            const bool filled = window && window->ListBox1->topLevelItemCount() > 0;
            // The time limit serves runs in which the tree stays empty. The window may still be
            // null then, so callers check it.
            if (filled || clock.elapsed() > settleMs) {
                // Stopped before the callback, because a callback that processes events itself
                // would otherwise be called again by the next tick.
                poll->stop();
                whileRunning(window);
            }
        });
        poll->start(10);
        const int rc = RunProgram();
        // Deleted before returning: the timer's handler refers to locals of this call and must not
        // fire in a later event loop.
        delete poll;
        return rc;
    }

    // Declared before the guard, which is initialised from it; members are initialised in the
    // order of their declaration.
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard{prompter};
};

QString scratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testsupport::scratchRoot() + QStringLiteral("/startup/") + name;
    testsupport::writeFile(path, bytes);
    return path;
}

} // namespace

TEST_F(Startup, ExampleFileShowsTheTreeWithTheMainFormSelected)
{
    UVYRUtils2::SetAppParamList({QStringLiteral("-D=") + kExample});
    // A failed ASSERT inside the lambda leaves only the lambda. The flag is set after the last
    // check, so a callback that broke off or was not called at all is noticed after the run.
    bool checked = false;
    const int rc = runProgram([&](TSelectFormulToSend_Form* window) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Wysyłanie zeznania do systemu e-Deklaracje"));
        QTreeWidget* tree = window->ListBox1;
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* main = tree->topLevelItem(0);
        EXPECT_EQ(main->text(0), QStringLiteral("PCC-3 (6) – sprzedaż samochodu, Żebrowski Łukasz"));
        EXPECT_TRUE(main->isExpanded());
        ASSERT_EQ(main->childCount(), 1);
        EXPECT_EQ(main->child(0)->text(0), QStringLiteral("ORD-ZU (3) – uzasadnienie przyczyn korekty"));
        // The example has one main form, so it is selected without a click and
        // SelectedFormulData() is filled from the start.
        EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{main});
        ASSERT_NE(window->SelectedFormulData(), nullptr);
        EXPECT_EQ(window->SelectedFormulData()->ProjectSymbol(), QStringLiteral("PCC-3"));
        EXPECT_EQ(window->IleFormularzyGlownych(), 1);
        // A sub-form is shown but cannot be selected by a click.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(main->child(0)).center());
        EXPECT_FALSE(main->child(0)->isSelected());
        EXPECT_TRUE(main->isSelected());
        checked = true;
        // Closing the last visible window ends the event loop, which gives the return code 0
        // checked below.
        window->close();
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(prompter->asked().empty());
}

TEST_F(Startup, ServerSwitchRunsIdleWithoutAnyWindow)
{
    // The input file is named on purpose: with the server switch it must be ignored, which the
    // empty tree in the callback confirms.
    UVYRUtils2::SetAppParamList({QStringLiteral("/SERWER"), QStringLiteral("-D=") + kExample});
    // Starts as true so that the test fails if the callback does not run.
    bool anyVisible = true;
    const int rc = runProgram(
        [&](TSelectFormulToSend_Form* window) {
            EXPECT_NE(window, nullptr);
            EXPECT_EQ(window->ListBox1->topLevelItemCount(), 0);   // nothing loaded
            anyVisible = false;
            for (QWidget* w : QApplication::topLevelWidgets()) anyVisible = anyVisible || w->isVisible();
            // The code 7 is chosen to differ from an ordinary end with 0. Getting it back shows
            // the loop was still alive at this point. The tree is not filled in this mode, so the
            // callback comes after the 300 ms passed to runProgram.
            QCoreApplication::exit(7);   // ended from outside
        },
        300);
    EXPECT_FALSE(anyVisible);
    EXPECT_EQ(rc, 7);   // the loop ran until it was ended
    EXPECT_TRUE(prompter->asked().empty());
}

TEST_F(Startup, ServerSwitchKeepsTheRealProgramRunning)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    // Here the switch is in small letters and without a slash, unlike /SERWER in the test before;
    // both forms must be recognised.
    program.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/dravix"), {QStringLiteral("serwer")});
    ASSERT_TRUE(program.waitForStarted(5000));
    // A false result is the success here: the wait ran out because the program is still alive. It
    // has no reason to end by itself, so it is killed afterwards.
    EXPECT_FALSE(program.waitForFinished(1500));   // still idle in its message loop
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(5000);
}

// Without a display (none named, or one where no X server runs) the real program says in Polish what it
// needs and which variables it looked at, before what Qt says, and ends with an error code, whatever
// its command line.
TEST(StartupWithoutDisplay, TheProgramSaysItNeedsADisplayAndEnds)
{
    const QString unset = QStringLiteral("(nieustawiona)");
    const struct {
        const char* what;
        QString display;
        QStringList arguments;
    } cases[] = {
        {"no display, no arguments", {}, {}},
        {"no display, serwer", {}, {QStringLiteral("serwer")}},
        {"no display, an input file", {}, {QStringLiteral("-D=") + kExample}},
        {"a display nobody serves, serwer", QStringLiteral(":93"), {QStringLiteral("serwer")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit the platform and display of the test run, which would
        // give it a working screen. DISPLAY is put back only for the case that names one.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        if (!c.display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), c.display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/dravix"), c.arguments);
        ASSERT_TRUE(program.waitForFinished(60000));   // a hang guard only
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        // The program's own message must be the very first line on the error output. A display
        // that was named is quoted, as DISPLAY=":93", while a variable that is not set reads
        // "(nieustawiona)"; one argument fills all three places of %2.
        const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split(u'\n');
        const QString display = c.display.isEmpty() ? unset : u'"' + c.display + u'"';
        EXPECT_EQ(lines.value(0), QStringLiteral("Program potrzebuje ekranu graficznego (X11 lub Wayland) i nie może połączyć się z "
                                                 "żadnym; sprawdzono zmienne DISPLAY=%1, WAYLAND_DISPLAY=%2, XDG_SESSION_TYPE=%2, "
                                                 "QT_QPA_PLATFORM=%2.")
                                      .arg(display, unset));
        // Splitting leaves an empty entry after the last line end, so the program's message alone
        // would give two entries. More than two means another line follows it.
        EXPECT_GT(lines.size(), 2) << "Qt's own words follow";
    }
}

TEST_F(Startup, MissingInputOpensTheDialogAndCancelEndsWithZero)
{
    // Three ways of having no usable input: no switches, a file that does not exist, and a history
    // name alone. Each must lead to the same dialog.
    for (const QStringList& params : {QStringList{}, QStringList{QStringLiteral("-D=/brak/dane.dta")},
                                      QStringList{QStringLiteral("-O=hist.dta")}}) {
        prompter->clear();
        UVYRUtils2::SetAppParamList(params);
        // An empty file name stands for cancelling the dialog. RunProgram then returns by itself,
        // so it is called directly, without the polling timer.
        prompter->answerFile(QString());   // cancel
        EXPECT_EQ(RunProgram(), 0);
        const auto opens = asked(QStringLiteral("open"));
        ASSERT_EQ(opens.size(), 1u) << params.join(' ').toStdString();
        EXPECT_EQ(opens[0].caption, QStringLiteral("Otwórz dane do wysłania"));
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
    }
}

TEST_F(Startup, ChosenFileIsLoadedAndHistoryFileLiesBesideIt)
{
    // The example is copied to the scratch folder because the history file name is derived from
    // the folder of the chosen file.
    const QString chosen = scratchFile(QStringLiteral("1dane.dta"), testsupport::readFile(kExample));
    prompter->answerFile(chosen);
    UVYRUtils2::SetAppParamList({});
    // The window is declared first because the start form keeps to it by pointer; being declared
    // later, the start form is destroyed before the window.
    TSelectFormulToSend_Form window;
    TPelvara3_Form start(&window);
    EXPECT_FALSE(start.Terminated());
    EXPECT_TRUE(start.ShowMainForm());
    EXPECT_EQ(start.InputFileName(), chosen);
    EXPECT_EQ(start.HistoryFileName(), QFileInfo(chosen).path() + QStringLiteral("/Pelvara3.dta"));
    ASSERT_NE(start.zestaw(), nullptr);
    // Two forms, the declaration and its attachment. Loading them must not count as a change,
    // hence the modified mark is expected to be off.
    EXPECT_EQ(start.zestaw()->Count(), 2);
    EXPECT_FALSE(start.zestaw()->Modified());
}

// A full path given for the history is used as it is. A bare name goes into the folder of the
// input file: hist.dta with /dane/1.dta gives /dane/hist.dta. With no name given, Pelvara3.dta is
// used. An input without a folder means the current directory, while the relative folder in
// dane/1.dta stays relative.
TEST(StartupNames, HistoryFileName)
{
    const QString cwd = QDir::currentPath();
    struct Case { QString o; QString input; QString expected; };
    const Case cases[] = {
        {QString(), QStringLiteral("/dane/1.dta"), QStringLiteral("/dane/Pelvara3.dta")},
        {QStringLiteral("hist.dta"), QStringLiteral("/dane/1.dta"), QStringLiteral("/dane/hist.dta")},
        {QString(), QStringLiteral("1.dta"), cwd + QStringLiteral("/Pelvara3.dta")},
        {QStringLiteral("/x/h.dta"), QStringLiteral("/dane/1.dta"), QStringLiteral("/x/h.dta")},
        {QString(), QStringLiteral("dane/1.dta"), QStringLiteral("dane/Pelvara3.dta")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPelvara3_Form::HistoryFileNameFor(c.o, c.input), c.expected) << c.o.toStdString() << " " << c.input.toStdString();
}

TEST_F(Startup, HandOverWaitsForTheLoopAndRunsOnce)
{
    const QString input = scratchFile(QStringLiteral("przekazanie/1dane.dta"), testsupport::readFile(kExample));
    // The switches are given without the leading dash here; D= and O= must work like -D= and -O=.
    UVYRUtils2::SetAppParamList({QStringLiteral("D=") + input, QStringLiteral("O=historia.dta")});
    TSelectFormulToSend_Form window;
    TPelvara3_Form start(&window);
    const QString history = QFileInfo(input).path() + QStringLiteral("/historia.dta");
    EXPECT_EQ(start.HistoryFileName(), history);
    EXPECT_EQ(window.ListBox1->topLevelItemCount(), 0);   // filled only when the loop delivers the message
    // The window's handlers are not connected yet either: the close query is set together with the
    // list, when the message is delivered.
    EXPECT_FALSE(window.OnCloseQuery);

    // Delivers just the posted messages of this type to this receiver, so the hand-over can be
    // stepped through without running an event loop.
    QCoreApplication::sendPostedEvents(&start, TPelvara3_Form::WM_USER1);
    ASSERT_EQ(window.ListBox1->topLevelItemCount(), 1);
    EXPECT_TRUE(window.OnCloseQuery && window.OnLoadData && window.OnSaveData);
    QTreeWidgetItem* first = window.ListBox1->topLevelItem(0);

    // Two more messages, with either parameter value, must change nothing. Comparing the item
    // pointer shows the tree was not rebuilt, since a refill would have created new items.
    QCoreApplication::postEvent(&start, new TWMUser1Event(1));
    QCoreApplication::postEvent(&start, new TWMUser1Event(0));
    QCoreApplication::sendPostedEvents(&start, TPelvara3_Form::WM_USER1);
    EXPECT_EQ(window.ListBox1->topLevelItem(0), first);   // not refilled
    // The flat list counts both forms, while the tree above has one top-level node because the
    // attachment lies under its declaration.
    EXPECT_EQ(window.FormulList().size(), 2);

    // The history events reach the history file and the state file.
    window.OnSaveData(&window, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("\"idRef=?240314 120000 1\""),
                      QStringLiteral("101"), QStringLiteral("?240314 120000 1"));
    EXPECT_TRUE(QFile::exists(history));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VYRTAL/Dravix.dta")));
    QString data;
    window.OnLoadData(&window, QStringLiteral("1"), data);
    EXPECT_EQ(data, QStringLiteral("\"idRef=?240314 120000 1\""));

    // The close query clears the set's modified mark and never refuses.
    start.zestaw()->Items(0)->SetUserShortCaption(QStringLiteral("zmieniony"));
    ASSERT_TRUE(start.zestaw()->Modified());
    bool canClose = true;
    window.OnCloseQuery(&window, canClose);
    EXPECT_TRUE(canClose);
    EXPECT_FALSE(start.zestaw()->Modified());
}

TEST_F(Startup, BadInputGivesAPolishErrorAndAnEmptyList)
{
    // Each input must be refused for its own reason. The first has a byte that opens a two-byte
    // UTF-8 sequence with a line end where the second byte belongs. The binary one is given with
    // its length of 16, because its zero bytes would otherwise end the text early.
    struct Case { QString path; QString message; };
    const Case cases[] = {
        {scratchFile(QStringLiteral("zly.dta"), QByteArray("\xEF\xBB\xBF[FORM_1]\nname=\xC5\n")),
         QStringLiteral("nie zawiera poprawnego tekstu UTF-8")},
        {scratchFile(QStringLiteral("binarny.dta"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         QStringLiteral("nie jest plikiem tekstowym")},
        // A file that exists but cannot be read.
        {QStringLiteral("/proc/self/mem"), QStringLiteral("Nie można odczytać pliku danych")},
    };
    for (const Case& c : cases) {
        prompter->clear();
        UVYRUtils2::SetAppParamList({QStringLiteral("-D=") + c.path});
        // The starting values match no expected result, so a callback that did not run shows up as
        // a failure.
        int treeItems = -1;
        bool visible = false;
        const int rc = runProgram(
            [&](TSelectFormulToSend_Form* window) {
                ASSERT_NE(window, nullptr);
                visible = window->isVisible();
                treeItems = window->ListBox1->topLevelItemCount();
                window->close();
            },
            300);
        // Bad input is not fatal: the error is shown once, the window opens with an empty list,
        // and closing it ends the program normally.
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(visible) << c.path.toStdString();
        EXPECT_EQ(treeItems, 0);
        const auto boxes = asked(QStringLiteral("message"));
        ASSERT_EQ(boxes.size(), 1u) << c.path.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(c.message)) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Pelvara VYR"));
        EXPECT_EQ(boxes[0].flags & mb::ICON_MASK, mb::ICONERROR);
    }
}

// --- the document tree -------------------------------------------------------------------------------------

namespace {
// Makes a form with just the data the tree needs: its own ID, the ID of the form it belongs to
// (empty for a main form) and the caption. The caller owns it and must keep it alive, since the
// list holds plain pointers.
std::unique_ptr<TFormulData> form(const QString& id, const QString& mdid, const QString& caption)
{
    auto f = std::make_unique<TFormulData>();
    f->SetID(id);
    f->SetMDID(mdid);
    f->SetUserShortCaption(caption);
    return f;
}

// Turns the tree into lines, parents before their children and two blanks for each level, so that
// one comparison covers both order and nesting.
QStringList treeText(QTreeWidget* tree)
{
    QStringList out;
    // Held in a std::function so that the lambda can call itself by name.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return out;
}
} // namespace

TEST(DocumentTree, SubFormsGoUnderTheFirstMatchingNode)
{
    // The forms are declared before the window and so outlive it; the list and the window refer to
    // them by pointer.
    std::vector<std::unique_ptr<TFormulData>> forms;
    forms.push_back(form("2", "1", "zał. A"));      // sub-form listed before its main form
    forms.push_back(form("1", "", "PIT-37"));
    forms.push_back(form("3", "2", "zał. do zał. A"));
    forms.push_back(form("4", "9", "sierota"));     // names no form
    forms.push_back(form("1", "", "PIT-37 drugi o tym samym ID"));
    forms.push_back(form("5", "1", "zał. B"));
    TFormulList list;
    for (auto& f : forms) list.append({f->UserShortCaption(), f.get()});

    TSelectFormulToSend_Form window;
    QStringList loaded;
    // Records which IDs the window asks for, so the checks below can tell when a history was
    // loaded, not just what it holds.
    window.OnLoadData = [&](QObject*, const QString& id, QString& data) {
        loaded << id;
        data = QStringLiteral("historia ") + id;
    };
    window.SetFormulList(list);
    EXPECT_EQ(treeText(window.ListBox1), QStringList({"PIT-37", "  zał. A", "    zał. do zał. A", "  zał. B",
                                                      "PIT-37 drugi o tym samym ID", "sierota"}));
    // Two, not three: the orphan sits at the top level but names a parent, so it does not count as
    // a main form.
    EXPECT_EQ(window.IleFormularzyGlownych(), 2);
    EXPECT_TRUE(window.ListBox1->selectedItems().isEmpty());   // several top-level nodes: nothing selected
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_TRUE(window.ListBox1->topLevelItem(0)->isExpanded());

    // The orphan cannot be selected; a main form can, and its history is loaded.
    window.show();
    QTreeWidget* tree = window.ListBox1;
    QTreeWidgetItem* orphan = tree->topLevelItem(2);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(orphan).center());
    EXPECT_FALSE(orphan->isSelected());
    EXPECT_TRUE(loaded.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    EXPECT_TRUE(tree->topLevelItem(1)->isSelected());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
    // Index 4 is the second form with ID 1. The selection is compared by pointer because the ID
    // could not tell it from the first one. The single recorded load also shows that the clicks on
    // the orphan and on the sub-form fetched nothing.
    EXPECT_EQ(window.SelectedFormulData(), forms[4].get());   // a click on a sub-form keeps the selection
    EXPECT_EQ(loaded, QStringList{"1"});
    EXPECT_EQ(window.LoadedHistory(), QStringLiteral("historia 1"));
}

TEST(DocumentTree, OneMainFormIsSelectedAtOnceAndItsHistoryLoaded)
{
    auto main = form("10", "", "VAT-7");
    auto sub = form("11", "10", "VAT-ZD");
    TSelectFormulToSend_Form window;
    QStringList loaded;
    // Set before the list is handed over, because a single main form is selected, and its history
    // loaded, inside SetFormulList.
    window.OnLoadData = [&](QObject*, const QString& id, QString& data) {
        loaded << id;
        data.clear();
    };
    window.SetFormulList({{sub->UserShortCaption(), sub.get()}, {main->UserShortCaption(), main.get()}});
    // The sub-form comes first in the list, yet the main form is the one selected, and its ID 10
    // is the one history asked for.
    EXPECT_EQ(window.SelectedFormulData(), main.get());
    EXPECT_EQ(loaded, QStringList{"10"});

    // An empty list must also clear the selection, or the window would go on pointing to a form
    // that is no longer listed.
    window.SetFormulList({});
    EXPECT_EQ(window.ListBox1->topLevelItemCount(), 0);
    EXPECT_EQ(window.SelectedFormulData(), nullptr);
}

// The stylesheets shipped in the program's "XSD" folder serve every view from the start: the main
// window's form view, opened before any wizard, draws a declaration whose published stylesheet imports
// a shared one as "/xsd/NAME"; without the folder that import fails.
TEST_F(Startup, TheFormViewFindsTheSharedStylesheetInTheShippedFolderFromTheStart)
{
    // The folder lies beside the test program itself, where the views look for it. It is removed
    // before each case for a known start and again afterwards, so that it does not change what
    // other tests find.
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/XSD");
    const QString shared = QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl");
    const QString input = scratchFile(QStringLiteral("widok/przyklad.txt"), testsupport::readFile(kExample));
    struct Case {
        const char* what;
        bool folderShipped;
    };
    for (const Case c : {Case{"the folder shipped", true}, Case{"no folder", false}}) {
        SCOPED_TRACE(c.what);
        QDir(shipped).removeRecursively();
        if (c.folderShipped)
            testsupport::writeFile(shipped + u'/' + shared,
                                   testsupport::readFile(testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/") + shared)));
        fakes::StyleHostSetup styles;   // the published PCC-3 form on a loopback host; no read-only folder yet
        styles.publishPcc3();
        UVYRUtils2::SetAppParamList({QStringLiteral("-D=") + input});
        QString shown;
        const int rc = runProgram([&](TSelectFormulToSend_Form* window) {
            ASSERT_NE(window, nullptr);
            window->PokazDaneWFormularzach_menu->trigger();
            // The view is drawn after the menu action returns, so events are processed until some
            // HTML is there. The minute is an upper limit, not a delay.
            testsupport::waitUntil([&] { return !window->LastHTML().isEmpty(); }, 60000);
            // Copied before closing, because the window belongs to the run and is gone by the time
            // the result is checked.
            shown = window->LastHTML();
            window->close();
        });
        QDir(shipped).removeRecursively();
        EXPECT_EQ(rc, 0);
        if (c.folderShipped) {
            EXPECT_TRUE(shown.contains(QStringLiteral("Żebrowski"))) << shown.left(3000).toStdString();
        } else {
            EXPECT_FALSE(shown.contains(QStringLiteral("Żebrowski")));
            // The view is not left blank when the import fails: it shows text that names the
            // stylesheet it could not get, and the taxpayer's surname does not appear.
            EXPECT_TRUE(shown.contains(shared)) << shown.left(3000).toStdString();
        }
        // In both cases the outcome stays inside the view; no message box is raised, even for the
        // missing stylesheet.
        EXPECT_TRUE(styles.prompter->asked().empty());
    }
}
