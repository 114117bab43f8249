#pragma once
// A main window with documents, a scripted prompter, a manual clock and an engine binding double whose
// answers a test scripts.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "sending/queue/UWendraIntf.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace mwtest {

struct ScriptedAnswer {
    bool ok = true;
    TStatusAnswer answer;
};

// What the double was asked, shared by every component the window makes.
struct EngineScript {
    bool exists = true;
    bool queueEngine = true;
    std::deque<ScriptedAnswer> online;                 // answered in order; the last one repeats
    std::map<QString, ScriptedAnswer> offline;         // by reference
    std::vector<QString> onlineAsked, offlineAsked;
    std::vector<bool> madeFor;                         // the test flag of each component made
    std::function<void()> duringQuery;                 // runs inside each online query
    int destroyed = 0;                                 // components freed
    // Splits the authorisation block off a declaration (none: the engine cannot split it).
    std::function<bool(const QByteArray& full, QByteArray& xml)> extract;
    std::vector<bool> receiptPageFor;                  // the test flag of each component asked for the receipt page
};

class FakeBinding : public TEngineBinding {
public:
    FakeBinding(std::shared_ptr<EngineScript> s, bool test) : FScript(std::move(s)), FTest(test) {}
    ~FakeBinding() override { ++FScript->destroyed; }
    bool test() const override { return FTest; }
    bool Exists() override { return FScript->exists; }
    bool NewWizard(bool) override { return FScript->queueEngine; }
    void SetNoWaitForStatus(bool) override {}
    bool GetStatus(const QString& key, TStatusAnswer& a) override
    {
        FScript->onlineAsked.push_back(key);
        if (FScript->duringQuery) FScript->duringQuery();
        if (FScript->online.empty()) return false;
        const ScriptedAnswer s = FScript->online.front();
        if (FScript->online.size() > 1) FScript->online.pop_front();
        a = s.answer;
        return s.ok;
    }
    bool GetStatusOffline(const QString& key, TStatusAnswer& a) override
    {
        FScript->offlineAsked.push_back(key);
        auto it = FScript->offline.find(key);
        if (it == FScript->offline.end()) return false;
        a = it->second.answer;
        return it->second.ok;
    }
    bool ExtractDaneAutoryzujace(const QByteArray& full, QByteArray& xml) override
    {
        return FScript->extract && FScript->extract(full, xml);
    }
    bool OpenUPO() override
    {
        FScript->receiptPageFor.push_back(FTest);
        return false;
    }

private:
    std::shared_ptr<EngineScript> FScript;
    bool FTest;
};

inline ScriptedAnswer answer(int status, const QString& text, const QString& upo = {}, const QString& ref = {})
{
    ScriptedAnswer s;
    s.answer.StatusNo = status;
    s.answer.StatusTx = text;
    s.answer.UPO = upo;
    s.answer.RefId = ref;
    return s;
}

inline std::unique_ptr<TFormulData> makeForm(const QString& id, const QString& caption, const QString& pack = {})
{
    auto f = std::make_unique<TFormulData>();
    f->SetID(id);
    f->SetTypeID(QStringLiteral("1"));
    f->SetShortCaption(caption);
    f->SetUserShortCaption(caption);
    f->SetPackID(pack);
    return f;
}

// Histories kept in memory by document ID, as the history file would keep them.
struct MemoryHistories {
    std::map<QString, QString> data;
    std::vector<QString> savedIds;
    std::vector<QString> savedStates;
    void bind(TSelectFormulToSend_Form& w)
    {
        w.OnLoadData = [this](QObject*, const QString& id, QString& out) {
            auto it = data.find(id);
            out = it == data.end() ? QString() : it->second;
        };
        w.OnSaveData = [this](QObject*, const QString&, const QString& id, const QString& d, const QString& states,
                              const QString&) {
            data[id] = d;
            savedIds.push_back(id);
            savedStates.push_back(states);
        };
    }
};

// Runs `answer` every 10 ms once started, until it is destroyed: a user answering modal dialogs.
class ModalAnswerer {
public:
    void start(std::function<void()> answer)
    {
        QObject::connect(&FTimer, &QTimer::timeout, std::move(answer));
        FTimer.start(10);
    }

private:
    QTimer FTimer;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompter = std::make_shared<ScriptedPrompter>();
        previousPrompter = Prompter::install(prompter);
        clock = std::make_shared<ManualClock>();
        previousClock = Clock::install(clock);
        previousSleeper = Sleeper::install(clock);
        script = std::make_shared<EngineScript>();
        window = std::make_unique<TSelectFormulToSend_Form>();
        report = std::make_shared<TMemoryReportSink>();
        window->SetReport(report);
        window->EngineBindingFactory = [s = script](bool test, QWidget*) -> std::unique_ptr<TEngineBinding> {
            s->madeFor.push_back(test);
            return std::make_unique<FakeBinding>(s, test);
        };
        histories.bind(*window);
    }
    void TearDown() override
    {
        window.reset();
        Sleeper::install(previousSleeper);
        Clock::install(previousClock);
        Prompter::install(previousPrompter);
    }
    void setForms(std::initializer_list<TFormulData*> forms)
    {
        TFormulList list;
        for (TFormulData* f : forms) list.append({f->UserShortCaption(), f});
        window->SetFormulList(list);
    }
    std::vector<ScriptedPrompter::Asked> messages() const
    {
        std::vector<ScriptedPrompter::Asked> out;
        for (const auto& a : prompter->asked())
            if (a.kind == QLatin1String("message")) out.push_back(a);
        return out;
    }
    QString reportText() const { return report->Lines.join(u'\n'); }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Prompter> previousPrompter;
    std::shared_ptr<Clock> previousClock;
    std::shared_ptr<Sleeper> previousSleeper;
    std::shared_ptr<EngineScript> script;
    std::shared_ptr<TMemoryReportSink> report;
    std::unique_ptr<TSelectFormulToSend_Form> window;
    MemoryHistories histories;
};

// Opens the menu-bar menu that holds the item and clicks the item, as a user does with the mouse.
inline void clickOpenMenuItem(QMenu* menu, QAction* item)
{
    ASSERT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    EXPECT_FALSE(menu->isVisible()) << item->objectName().toStdString();
}

inline void pressMenuItem(TSelectFormulToSend_Form& window, QAction* item)
{
    QMenu* menu = nullptr;
    QAction* title = nullptr;
    for (QAction* t : window.MainMenu->actions())
        if (t->menu() && t->menu()->actions().contains(item)) {
            title = t;
            menu = t->menu();
        }
    ASSERT_NE(menu, nullptr) << item->objectName().toStdString();
    QTest::mouseClick(window.MainMenu, Qt::LeftButton, {}, window.MainMenu->actionGeometry(title).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << item->objectName().toStdString();
    clickOpenMenuItem(menu, item);
}

// Clicks the arrow beside the send button and, in the pop-up it opens, the item.
inline void pressSendPopupItem(TSelectFormulToSend_Form& window, QAction* item)
{
    QTest::mouseClick(window.b_WyslijMenu, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.PopupMenu1));
    const QPoint corner = window.b_WyslijMenu->mapToGlobal(window.b_WyslijMenu->rect().topRight());
    EXPECT_EQ(window.PopupMenu1->geometry().topLeft(), corner);
    clickOpenMenuItem(window.PopupMenu1, item);
}

// The visible captions of a window whose text does not fit them whole (each as its text): a caption on one
// line needs its text's width, a wrapping one the height of its text broken into its width.
inline QStringList cutCaptions(QWidget& window)
{
    QStringList cut;
    for (QLabel* l : window.findChildren<QLabel*>()) {
        if (!l->isVisible()) continue;
        const QRect room = l->contentsRect();
        bool whole = l->width() >= l->minimumSizeHint().width();
        if (l->wordWrap()) {
            const QRect text = l->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, l->text());
            whole = text.width() <= room.width() && text.height() <= room.height();
        }
        if (!whole) cut << l->text();
    }
    return cut;
}

// The history text of rows, as the window saves it.
inline QString historyOf(const std::vector<THistoryRow>& rows) { return HistoryToTexts(rows).AData; }

// A row of a send that may have filed the document, as the main window records it (a reference number
// only when an earlier reply had given one).
inline THistoryRow possiblyFiled(bool test = false, const QString& ref = {})
{
    THistoryRow r;
    r.DataCzas = QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30));
    r.Identyfikator = ref;
    r.StatusTx = QStringLiteral("Wystąpił problem połączeniem: \"Serwer 127.0.0.1 zamknął połączenie bez odpowiedzi.\" ") +
                 TError::MayHaveArrivedLine(!ref.isEmpty());
    r.MozeZlozony = true;
    r.TEST = test;
    return r;
}

inline THistoryRow row(const QString& ref, std::optional<int> status, const QString& tx = {}, bool test = false)
{
    THistoryRow r;
    r.Identyfikator = ref;
    r.StatusNo = status;
    r.StatusTx = tx;
    r.TEST = test;
    r.DataCzas = QDateTime(QDate(2026, 1, 10), QTime(9, 30, 15));
    r.XML = QStringLiteral("<a><b>1</b></a>");
    r.CzyKorekta = 0;
    return r;
}

} // namespace mwtest
