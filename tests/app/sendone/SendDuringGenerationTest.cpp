// The send button while a generation runs: it only stops the generation, as "Zamknij" does. The same
// press without a generation opens the mode menu or asks the repeat question, which shows the cases
// would notice either.
#include "../mainwindow/MainWindowSupport.h"

#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/generator/PasGenScriptEngine.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

using namespace mwtest;

namespace {

class SendDuringGeneration : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallGeneratorEngines();
        forms.LoadFromStrings(ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
        TFormulList list;
        for (int i = 0; i < forms.Count(); ++i) {
            list.append({forms.Items(i)->UserShortCaption(), forms.Items(i)});
            if (forms.Items(i)->ID() == QLatin1String("1")) pcc3 = forms.Items(i);
        }
        ASSERT_NE(pcc3, nullptr);
        // A second main form, so that the button without a selection offers the modes; the PCC-3 was
        // filed already, so that with it selected the button asks whether to file it again.
        list.append({other->UserShortCaption(), other.get()});
        histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
        // Should a press get as far as sending, it ends at once for want of an engine (no dialog waits).
        script->exists = false;
        window->SetFormulList(list);
        window->show();
        window->DataXSDXML()->SetApplicationDir(empty.path());
    }
    void TearDown() override
    {
        GeneratorEngines() = {};
        MainWindowTest::TearDown();
    }

    // Generates the PCC-3 and presses the send button as the generation begins.
    struct Run {
        bool runningWhenPressed = false, made = false, userBreak = false;
    };
    Run pressSendWhileGenerating()
    {
        TDataXSDXML* gen = window->DataXSDXML();
        gen->SetIsOrgValue(true);
        gen->SetMainFormulDataToXML(pcc3);
        Run run;
        QString xml, forUser, attachments;
        run.made = gen->GenerateXML(false, true, xml, forUser, attachments, run.userBreak, [&](QObject*, bool) {
            run.runningWhenPressed = gen->IsCreationXML();
            window->b_Wyslij->click();
        });
        return run;
    }

    TZestawFormularzy forms;
    std::unique_ptr<TFormulData> other = makeForm(QStringLiteral("2"), QStringLiteral("PIT-8C"));
    TFormulData* pcc3 = nullptr;
    QTemporaryDir empty;
};

TEST_F(SendDuringGeneration, SendButtonOnlyStopsTheGeneration)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int answer;                       // the answer to the question of the press without a generation
        std::function<bool()> wouldAsk;   // after a press: the menu or the question came
    } cases[] = {
        {"nothing selected: the mode menu",
         [&] {
             window->ListBox1->clearSelection();
             window->ListBox1->setCurrentItem(nullptr);
         },
         0,
         [&] { return window->PopupMenu1->isVisible(); }},
        {"a filed document selected: the repeat question",
         [&] { window->SelectFormulData(pcc3); },
         mb::IDNO,
         [&] { return !messages().empty(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        if (c.answer) prompter->answerMessage(c.answer);
        window->b_WyslijClick(window->b_Wyslij);
        EXPECT_TRUE(c.wouldAsk()) << "without a generation the press asks";
        window->PopupMenu1->hide();
        prompter->clear();

        c.prepare();
        script->madeFor.clear();
        const Run run = pressSendWhileGenerating();
        EXPECT_TRUE(run.runningWhenPressed);
        EXPECT_FALSE(c.wouldAsk());
        EXPECT_TRUE(messages().empty());
        EXPECT_FALSE(window->PopupMenu1->isVisible());
        EXPECT_FALSE(run.made);
        EXPECT_TRUE(run.userBreak) << "the press stopped the generation";
        EXPECT_TRUE(script->madeFor.empty()) << "nothing was handed to an engine";
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->b_Wyslij->isEnabled());
        EXPECT_FALSE(window->b_WyslijMenu->isEnabled());
        // Once the generation is over the button is given back by the window's end-of-generation handler;
        // here the test ran the generation itself.
        window->b_Wyslij->setEnabled(true);
        window->b_WyslijMenu->setEnabled(true);
        prompter->clear();
    }
}

} // namespace

namespace {

// The memory report that lets a test act when a line arrives (a generation's lines arrive inside its
// waiting loop).
class HookedReport : public TMemoryReportSink {
public:
    std::function<void(const QString&)> onLine;
    void AddRaport(const QString& html) override
    {
        TMemoryReportSink::AddRaport(html);
        if (onLine) onLine(html);
    }
};

} // namespace

// A send started with the button: while its declaration is generated only "STOP" and "Zamknij" are live;
// other commands that still arrive are dropped, and "STOP" ends the generation.
TEST_F(SendDuringGeneration, DuringAGenerationOnlyStopAndCloseAreLive)
{
    script->exists = true;
    auto hooked = std::make_shared<HookedReport>();
    window->SetReport(hooked);
    window->SelectFormulData(pcc3);
    window->UpdateMenu0();   // no packages: the button sends the selected document without the mode menu
    struct Seen {
        bool acted = false, stopLive = false, closeLive = false, othersLive = true;
        QString caption;
    } seen;
    hooked->onLine = [&](const QString&) {
        if (seen.acted || !window->DataXSDXML()->IsCreationXML()) return;
        seen.acted = true;
        seen.caption = window->b_Wyslij->text();
        seen.stopLive = window->b_Wyslij->isEnabled();
        seen.closeLive = window->b_Close->isEnabled();
        seen.othersLive = window->MainMenu->isEnabled() || window->b_GetStatus->isEnabled() ||
                          window->b_usun->isEnabled() || window->c_BramkaTestowa->isEnabled() ||
                          window->b_WyslijMenu->isEnabled();
        window->menu_SprawdzStatus->trigger();
        window->menu_Usun->trigger();
        QTest::mouseClick(window->b_Wyslij, Qt::LeftButton);   // "STOP"
    };
    QTest::mouseClick(window->b_Wyslij, Qt::LeftButton);
    hooked->onLine = nullptr;

    ASSERT_TRUE(seen.acted) << "no report line arrived during the generation: "
                            << hooked->Lines.join(u'\n').toStdString();
    EXPECT_EQ(seen.caption, QStringLiteral("STOP"));
    EXPECT_TRUE(seen.stopLive);
    EXPECT_TRUE(seen.closeLive);
    EXPECT_FALSE(seen.othersLive);
    EXPECT_TRUE(script->onlineAsked.empty()) << "a status query ran inside the send";
    for (const auto& m : messages()) EXPECT_FALSE(m.text.startsWith(QStringLiteral("Czy usunąć")));
    EXPECT_EQ(window->Data().Count(), 1);
    EXPECT_TRUE(script->madeFor.size() <= 1u);
    EXPECT_FALSE(window->DataXSDXML()->IsCreationXML());
    // The command is over: the button reads "Wyślij" again and the commands are live.
    EXPECT_EQ(window->b_Wyslij->text(), QStringLiteral("&Wyślij >>"));
    EXPECT_TRUE(window->b_Wyslij->isEnabled());
    EXPECT_TRUE(window->MainMenu->isEnabled());
    EXPECT_TRUE(window->b_GetStatus->isEnabled());
}
