// One command at a time: while a command a person started runs, the other commands are disabled, a
// command that still arrives is dropped (it could free what the outer one holds), the report is refreshed
// without taking clicks or keys, and closing waits for the command's end. The program's own report window.
#include "MainWindowSupport.h"

#include "lib/report/HTMLRaport_Form.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace mwtest;

namespace {

class OneCommand : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window->SetReport(nullptr);   // the program's report window
        a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37 (2025)"));
        histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 301), row(QStringLiteral("R2"), 200)});
        setForms({a.get()});
        window->show();
        script->online = {answer(200, QStringLiteral("OK"), QStringLiteral("<UPO/>"))};
    }
    void TearDown() override
    {
        ClearRaport();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<TFormulData> a;
};

TEST_F(OneCommand, CommandsArrivingDuringAStatusQueryAreDroppedAndItsComponentStays)
{
    struct Seen {
        bool statusEnabled = true, deleteEnabled = true, menuEnabled = true, closeEnabled = false;
        int destroyedInside = -1;
        size_t queriesInside = 0;
    } seen;
    script->duringQuery = [&] {
        if (seen.destroyedInside >= 0) return;
        seen.statusEnabled = window->b_GetStatus->isEnabled();
        seen.deleteEnabled = window->b_usun->isEnabled();
        seen.menuEnabled = window->MainMenu->isEnabled();
        seen.closeEnabled = window->b_Close->isEnabled();
        // A second status query and a delete reach the window anyway (their actions are live).
        window->menu_SprawdzStatus->trigger();
        window->menu_Usun->trigger();
        window->b_WiecejInfo->click();
        seen.destroyedInside = script->destroyed;
        seen.queriesInside = script->onlineAsked.size();
    };
    QTest::mouseClick(window->b_GetStatus, Qt::LeftButton);

    EXPECT_FALSE(seen.statusEnabled);
    EXPECT_FALSE(seen.deleteEnabled);
    EXPECT_FALSE(seen.menuEnabled);
    EXPECT_TRUE(seen.closeEnabled);
    EXPECT_EQ(seen.destroyedInside, 0) << "the component of the running query was freed under it";
    EXPECT_EQ(seen.queriesInside, 1u);
    EXPECT_EQ(script->onlineAsked.size(), 1u);
    for (const auto& m : messages()) EXPECT_FALSE(m.text.startsWith(QStringLiteral("Czy usunąć"))) << "a nested delete ran";
    EXPECT_EQ(window->Data().Count(), 2);
    EXPECT_TRUE(RaportLines().filter(QStringLiteral("Informacje o wysłanym zeznaniu")).isEmpty());
    // The command is over: its component is freed, the commands are live again, the report is shown.
    EXPECT_EQ(script->destroyed, 1);
    EXPECT_TRUE(window->b_GetStatus->isEnabled());
    EXPECT_TRUE(window->b_usun->isEnabled());
    EXPECT_TRUE(window->MainMenu->isEnabled());
    ASSERT_NE(RaportWindow(), nullptr);
    EXPECT_TRUE(RaportWindow()->isVisible());
    EXPECT_FALSE(RaportLines().filter(QStringLiteral("KONIEC odczytywania statusu")).isEmpty());
}

TEST_F(OneCommand, ClosingDuringACommandClosesWhenItEnds)
{
    bool visibleAfterClose = false;
    script->duringQuery = [&] {
        QTest::mouseClick(window->b_Close, Qt::LeftButton);
        visibleAfterClose = window->isVisible();
    };
    QTest::mouseClick(window->b_GetStatus, Qt::LeftButton);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(script->onlineAsked.size(), 1u);
}

TEST_F(OneCommand, TheReportWindowNeverKeepsTheProgramRunning)
{
    window->b_WiecejInfo->click();
    ASSERT_NE(RaportWindow(), nullptr);
    EXPECT_TRUE(RaportWindow()->isVisible());
    EXPECT_FALSE(RaportWindow()->testAttribute(Qt::WA_QuitOnClose));
}

// A host that hides the window and turns report boxes off does not get the report window either.
TEST_F(OneCommand, HiddenWindowWithoutReportBoxesKeepsTheReportOutOfSight)
{
    window->hide();
    window->ShowRaport = false;
    window->AddRaport(QStringLiteral("linia"));
    EXPECT_TRUE(RaportHideMode());
    EXPECT_TRUE(RaportWindow() == nullptr || !RaportWindow()->isVisible());
    EXPECT_TRUE(RaportLines().contains(QStringLiteral("linia")));
    RaportShow();
}

} // namespace
