// The roads a person walks through the program, on a real X server (xcb under xvfb-run): the program's own
// main block on the example input against the loopback ministry, driven with mouse events on the real
// buttons, menu items, list and grid. Offscreen painting hides window and backing-store faults; these
// roads show them.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "fakes/StyleHostSetup.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/report/HTMLRaport_Form.h"
#include "lib/variants/VYRForm.h"
#include "sending/queue/UWendraIntf.h"
#include "support/TestSupport.h"
#include "tests/app/e2e/EndToEndDriver.h"
#include "tests/app/gui/GuiSupport.h"
#include "tests/app/mainwindow/MainWindowSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace fakes;
using namespace wizardtest;
using namespace guitest;

namespace {

class GuiRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "the gui cases run on a real X server: tests/app/gui/run-under-xvfb.sh";
    }
    void TearDown() override
    {
        ClearRaport();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    Environment env;
    QTemporaryDir dir{testsupport::scratchRoot() + QStringLiteral("/gui-XXXXXX")};
};

QPoint centreOfNode(QTreeWidget* tree, QTreeWidgetItem* node) { return tree->visualItemRect(node).center(); }

// Asked on every tick once the window was closed: a program still running 15 s later fails the test.
void expectTheProgramEnds(const QElapsedTimer& closing)
{
    if (closing.elapsed() < 15000) return;
    ADD_FAILURE() << "the program did not end after its window closed";
    QCoreApplication::exit(4);
}

bool QtPolishCatalogueInstalled()
{
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pl.qm"));
}

bool sendsOver(TSelectFormulToSend_Form& w, int rows)
{
    return QApplication::activeModalWidget() == nullptr && !w.DataXSDXML()->IsCreationXML() &&
           w.Data().Count() == rows && e2e::endOfSendLines(RaportLines()) == rows &&
           w.Data().Row(rows - 1).StatusNo.value_or(0) == 200;
}

} // namespace

// Sends with authorisation data, opens the form view from the menu, sends again with the view open (a
// generation's waiting loop painting the windows), picks the first history row, shows its details,
// deletes it after the question, and closes with no document selected: the program ends.
TEST_F(GuiRoad, SendFormViewSendAgainDetailsDeleteAndClose)
{
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    StyleHostSetup styles;
    styles.publishPcc3();
    styles.shipSharedStylesheets();
    Prompter::install(env.prompter);
    fake.nextSendRefs({"GUI-REF-1", "GUI-REF-2"});
    fake.script("GUI-REF-1", {Reply::status_(301), Reply::validReceipt()});
    fake.script("GUI-REF-2", {Reply::status_(301), Reply::validReceipt()});
    const QString history = dir.filePath(QStringLiteral("historia.dta"));

    e2e::EndToEndDriver driver(env);
    driver.limitMs = 240000;
    driver.onReady = [](TSelectFormulToSend_Form& w) { click(w.b_Wyslij); };

    int stage = 0;
    bool viewShown = false;
    QString viewHtml;
    int rowsAfterSecondSend = 0;
    int currentAfterClick = -1;
    QStringList cutAfterSends{QStringLiteral("not looked at")};
    QString printCaption;
    bool detailsShown = false;
    std::vector<ScriptedPrompter::Asked> deleteQuestions;
    int rowsAfterDelete = -1;
    QElapsedTimer closing;
    QTimer road;
    TSelectFormulToSend_Form* window = nullptr;
    QObject::connect(&road, &QTimer::timeout, [&] {
        TSelectFormulToSend_Form& w = *window;
        // A person acts between commands: a step taken while one runs (its report pumps run this timer)
        // would meet a locked list and disabled buttons.
        if (w.CommandRunning() || QApplication::activeModalWidget()) return;
        switch (stage) {
        case 1:   // "Dane" > "Podgląd wysłanych danych w formularzu"
            stage = 2;
            post(&w, [&w] { chooseFromMenuBar(w.MainMenu, w.menu_XMLView); });
            return;
        case 2:   // the view has its page: select the declaration and send it again
            if (!w.HTMLForm() || w.LastHTML().isEmpty()) return;
            viewShown = w.HTMLForm()->isVisible();
            viewHtml = w.LastHTML();
            stage = 3;
            post(&w, [&w] {
                click(w.ListBox1->viewport(), centreOfNode(w.ListBox1, w.ListBox1->topLevelItem(0)));
                click(w.b_Wyslij);
            });
            return;
        case 3:   // the second filing is in: pick the first row of the history
            if (!sendsOver(w, 2)) return;
            rowsAfterSecondSend = w.Data().Count();
            // With rows in the history every caption under the buttons is whole, and Qt's own dialogs
            // speak Polish (the program loaded Qt's catalogue at start-up).
            cutAfterSends = mwtest::cutCaptions(w);
            printCaption = QCoreApplication::translate("QPrintDialog", "Print");
            stage = 4;
            post(&w, [&] {
                w.DBGrid1->scrollToTop();
                click(w.DBGrid1->viewport(), w.DBGrid1->visualRect(w.Data().index(0, 1)).center());
                currentAfterClick = w.Data().Current();
                click(w.b_WiecejInfo);
            });
            return;
        case 4:   // "Więcej informacji" wrote the row's details into the report window
            if (!RaportLines().filter(QStringLiteral("Informacje o wysłanym zeznaniu")).isEmpty() && RaportWindow() &&
                RaportWindow()->isVisible()) {
                detailsShown = true;
                env.prompter->clear();
                stage = 5;
                post(&w, [&w] { click(w.b_usun); });
            }
            return;
        case 5:   // "Usuń" asked and deleted the row; now nothing is selected (Ctrl+click) and "Zamknij"
            if (w.Data().Count() != rowsAfterSecondSend - 1) return;
            rowsAfterDelete = w.Data().Count();
            deleteQuestions = env.prompter->asked();
            stage = 6;
            post(&w, [&w] {
                click(w.ListBox1->viewport(), centreOfNode(w.ListBox1, w.ListBox1->topLevelItem(0)), Qt::ControlModifier);
            });
            return;
        case 6:
            if (w.SelectedFormulData()) return;
            stage = 7;
            closing.start();
            post(&w, [&w] { click(w.b_Close); });
            return;
        case 7:   // the program must end by itself
            expectTheProgramEnds(closing);
            return;
        default:
            return;
        }
    });
    driver.onFinished = [&](TSelectFormulToSend_Form& w) {
        window = &w;
        stage = 1;
        road.start(50);
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history});
    road.stop();

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(stage, 7);
    EXPECT_EQ(driver.signatureDialogs, 2);
    EXPECT_EQ(driver.handedOver.size(), 2u);
    EXPECT_TRUE(viewShown);
    EXPECT_FALSE(viewHtml.isEmpty());
    EXPECT_EQ(rowsAfterSecondSend, 2);
    EXPECT_EQ(cutAfterSends, QStringList());
    if (QtPolishCatalogueInstalled()) EXPECT_EQ(printCaption, QStringLiteral("Drukowanie"));
    EXPECT_EQ(currentAfterClick, 0);
    EXPECT_TRUE(detailsShown);
    ASSERT_EQ(deleteQuestions.size(), 1u);
    EXPECT_EQ(deleteQuestions[0].caption, QStringLiteral("UWAGA !"));
    EXPECT_TRUE(deleteQuestions[0].text.startsWith(QStringLiteral("Czy usunąć wybrany status ?")));
    EXPECT_EQ(rowsAfterDelete, 1);
}

// Closing the window with no document selected ends the program, also when the report window is open
// beside it (here opened by "Pomoc" > "Spis dostępnych definicji formularzy").
TEST_F(GuiRoad, ClosingWithNothingSelectedEndsTheProgramBesideTheReport)
{
    const QString history = dir.filePath(QStringLiteral("historia.dta"));
    e2e::EndToEndDriver driver(env);
    driver.limitMs = 60000;
    driver.finished = [](TSelectFormulToSend_Form&) { return false; };
    int stage = 0;
    bool reportOpen = false;
    QElapsedTimer closing;
    QTimer road;
    TSelectFormulToSend_Form* window = nullptr;
    QObject::connect(&road, &QTimer::timeout, [&] {
        TSelectFormulToSend_Form& w = *window;
        // A person acts between commands: a step taken while one runs (its report pumps run this timer)
        // would meet a locked list and disabled buttons.
        if (w.CommandRunning() || QApplication::activeModalWidget()) return;
        switch (stage) {
        case 1:
            if (!RaportWindow() || !RaportWindow()->isVisible()) return;
            reportOpen = true;
            stage = 2;
            post(&w, [&w] {
                click(w.ListBox1->viewport(), centreOfNode(w.ListBox1, w.ListBox1->topLevelItem(0)), Qt::ControlModifier);
            });
            return;
        case 2:
            if (w.SelectedFormulData()) return;
            stage = 3;
            closing.start();
            post(&w, [&w] { click(w.b_Close); });
            return;
        case 3:
            expectTheProgramEnds(closing);
            return;
        default:
            return;
        }
    });
    driver.onReady = [&](TSelectFormulToSend_Form& w) {
        window = &w;
        stage = 1;
        road.start(50);
        chooseFromMenuBar(w.MainMenu, w.menu_ObsugiwaneModuly);
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history});
    road.stop();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(reportOpen);
    EXPECT_EQ(stage, 3);
}

// A send whose reply is cut: one document at the ministry, the line in the boxes and the row; after the
// program is started again the row reads the same, "Wyślij >>" asks first, and "Nie" sends nothing.
TEST_F(GuiRoad, ALostReplyIsAskedAboutAfterARestartAndNoSendsNothing)
{
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    Prompter::install(env.prompter);
    fake.nextSendRefs({"LOST-1"});
    fake.script("LOST-1", {Reply::cut()});
    const QString history = dir.filePath(QStringLiteral("historia [ż].dta"));
    for (int i = 0; i < 2; ++i) env.prompter->answerMessage(mb::IDOK);   // the wizard's box, the window's box

    e2e::EndToEndDriver first(env);
    first.limitMs = 120000;
    first.finished = [](TSelectFormulToSend_Form& w) {
        return !w.CommandRunning() && e2e::endOfSendLines(RaportLines()) == 1 && w.Data().Count() == 1;
    };
    QStringList cellsAfterSend;
    auto cells = [](TSelectFormulToSend_Form& w) {
        const THistoryRow& r = w.Data().Row(0);
        return QStringList{THistoryTable::CellText(r, THistoryTable::colTEST), THistoryTable::CellText(r, THistoryTable::colStatusNo),
                           THistoryTable::CellText(r, THistoryTable::colStatusTx)};
    };
    first.onFinished = [&](TSelectFormulToSend_Form& w) {
        cellsAfterSend = cells(w);
        w.close();
    };
    ASSERT_EQ(first.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history}), 0);
    ASSERT_EQ(first.handedOver.size(), 1u);
    const size_t requestsAfterSend = fake.requestCount();
    const auto boxes = env.prompter->asked();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) EXPECT_TRUE(box.text.endsWith(TError::MayHaveArrivedLine())) << box.text.toStdString();

    env.prompter->clear();
    env.prompter->answerMessage(mb::IDNO);
    e2e::EndToEndDriver second(env);
    second.limitMs = 60000;
    QStringList cellsAfterRestart;
    second.onReady = [&](TSelectFormulToSend_Form& w) {
        cellsAfterRestart = cells(w);
        click(w.b_Wyslij);
    };
    second.finished = [&](TSelectFormulToSend_Form& w) { return !w.CommandRunning() && !env.prompter->asked().empty(); };
    ASSERT_EQ(second.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history}), 0);

    EXPECT_EQ(cellsAfterSend.value(0), QStringLiteral("   ?"));
    EXPECT_EQ(cellsAfterSend.value(1), QString());
    EXPECT_TRUE(cellsAfterSend.value(2).endsWith(TError::MayHaveArrivedLine()));
    EXPECT_EQ(cellsAfterRestart, cellsAfterSend) << "the row reads the same after a restart";
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Ten dokument był już wysłany ("))) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA !"));
    EXPECT_TRUE(second.handedOver.empty());
    EXPECT_EQ(second.signatureDialogs, 0);
    EXPECT_EQ(fake.requestCount(), requestsAfterSend) << "nothing went to the ministry";
}

namespace {

// A main window with the program's report window, a document with two history rows and a scripted
// engine.
class GuiCommands : public mwtest::MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        MainWindowTest::SetUp();
        window->SetReport(nullptr);
        a = mwtest::makeForm(QStringLiteral("1"), QStringLiteral("PIT-37 (2025)"));
        b = mwtest::makeForm(QStringLiteral("2"), QStringLiteral("VAT-7 (2025)"));
        histories.data[QStringLiteral("1")] =
            mwtest::historyOf({mwtest::row(QStringLiteral("R1"), 301), mwtest::row(QStringLiteral("R2"), 200)});
        setForms({a.get(), b.get()});
        window->move(40, 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->SelectFormulData(a.get());
        script->online = {mwtest::answer(200, QStringLiteral("OK"), QStringLiteral("<UPO/>"))};
    }
    void TearDown() override
    {
        ClearRaport();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<TFormulData> a, b;
};

// Counts mouse presses delivered to any widget.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && o->isWidgetType()) ++presses;
        return false;
    }
};

} // namespace

// A real click from the X server (xdotool) on the other document while a status query refreshes the
// report: the refresh paints but takes no click; the click is handled after the command, on the
// document list as it is then.
TEST_F(GuiCommands, AClickFromTheXServerDuringACommandWaitsForItsEnd)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool missing";
    PressCounter counter;
    qApp->installEventFilter(&counter);
    int pressesInside = -1;
    TFormulData* selectedInside = nullptr;
    script->duringQuery = [&] {
        if (pressesInside >= 0) return;
        // The report window opens beside the main window, not over the list.
        window->AddRaport(QStringLiteral("start"));
        ASSERT_NE(RaportWindow(), nullptr);
        RaportWindow()->move(window->frameGeometry().right() + 20, 40);
        QTreeWidget* tree = window->ListBox1;
        const QPoint at = tree->viewport()->mapToGlobal(centreOfNode(tree, tree->topLevelItem(1)));
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                     QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}),
                  0);
        QThread::msleep(300);   // the press and release are on their way to the program
        for (int i = 0; i < 5; ++i) {
            window->AddRaport(QStringLiteral("w toku"));
            QThread::msleep(20);
        }
        pressesInside = counter.presses;
        selectedInside = window->SelectedFormulData();
    };
    QTest::mouseClick(window->b_GetStatus, Qt::LeftButton);
    const int pressesOfTheButton = 1;
    QElapsedTimer wait;
    wait.start();
    while (counter.presses <= pressesOfTheButton && wait.elapsed() < 5000) QTest::qWait(20);
    qApp->removeEventFilter(&counter);

    EXPECT_EQ(pressesInside, pressesOfTheButton) << "the refresh took the click in the middle of the command";
    EXPECT_EQ(selectedInside, a.get());
    EXPECT_GT(counter.presses, pressesOfTheButton) << "the click never arrived";
    EXPECT_EQ(script->onlineAsked.size(), 1u);
    EXPECT_EQ(window->SelectedFormulData(), b.get()) << "after the command the click selects as usual";
    ASSERT_NE(RaportWindow(), nullptr);
    EXPECT_TRUE(RaportWindow()->isVisible());
}

// The report window that a menu command opens stands beside the main window, inside the screen, and never
// over the main window's menu bar, also when the main window fills the screen.
TEST_F(GuiCommands, TheReportOpensBesideTheMainWindowNotOverItsMenu)
{
    SetApplicationMainForm(window.get());
    const QRect area = window->screen()->availableGeometry();
    for (bool fillsTheScreen : {false, true}) {
        SCOPED_TRACE(fillsTheScreen ? "main window fills the screen" : "main window at the top left");
        if (fillsTheScreen) {
            window->setGeometry(area);
            QTest::qWait(100);
        }
        chooseFromMenuBar(window->MainMenu, window->menu_ObsugiwaneModuly);
        ASSERT_NE(RaportWindow(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(RaportWindow()));
        const QRect report = RaportWindow()->frameGeometry();
        const QRect menu(window->MainMenu->mapToGlobal(QPoint(0, 0)), window->MainMenu->size());
        EXPECT_TRUE(area.contains(report)) << report.x() << "," << report.y();
        EXPECT_FALSE(report.intersects(menu)) << report.x() << "," << report.y();
        if (!fillsTheScreen) EXPECT_FALSE(report.intersects(window->frameGeometry()));
        CloseRaport();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetApplicationMainForm(nullptr);
}
