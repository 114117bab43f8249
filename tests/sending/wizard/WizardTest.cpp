// The sending wizard and its send threads against the loopback ministry, every wait on a manual clock.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "lib/transform/uXmlXsltTransform.h"
#include "support/ScopedState.h"

#include "PressButton.h"
#include "WizardSupport.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

using namespace fakes;
using namespace wizardtest;

namespace {

// Fixture the wizard tests run on. A test queues documents, scripts what the fake ministry
// replies, drives a real TWendra_Form and then reads the results from the list, the grid, the
// prompter's log and the fake's request log. The form is a local variable of the test, so it is
// gone before the list it points at.
class WizardTest : public ::testing::Test {
protected:
    // The fake answers every request this much later (members are made before a derived fixture's
    // constructor runs, so its options come in through this one).
    explicit WizardTest(std::chrono::milliseconds latency = {}) : fake(options(latency)) {}

    // Declared first, so it is built first and destroyed last: the clock, sleeper and prompter are
    // in place before the other members start, and its destructor takes out the signer hook that
    // OriginalsSigner puts in below.
    Environment env;
    FakeMinistry fake;
    // Built from the fake, so it has to stay below it in the declaration order.
    MinistrySettings settings{fake};
    OriginalsSigner signer;
    TXMLDataList list;

    // Static because it runs inside the constructor's initialiser list, before the fixture's
    // members exist.
    static FakeMinistry::Options options(std::chrono::milliseconds latency)
    {
        FakeMinistry::Options o = ministryOptions();
        o.acceptAfterPolls = 0;   // a send answers 301, the first query 200 with the receipt
        o.latency = latency;
        return o;
    }

    // Numbers the documents from 0, and the index is appended to the prefix: three documents with
    // the default prefix carry D0, D1 and D2, while one document with prefix "SK1" carries "SK10".
    // Scripts for the fake have to use the full marker.
    std::vector<TXMLData*> queueDocs(int n, const QByteArray& prefix = "D")
    {
        std::vector<TXMLData*> docs;
        for (int i = 0; i < n; ++i)
            docs.push_back(signer.queue(list, pitDeclarationWithBlock(prefix + QByteArray::number(i)),
                                        "Dokument " + prefix + QByteArray::number(i)));
        return docs;
    }

    // Opens the wizard over the queue, signs and sends, and waits until the sending has stopped.
    void signAndSend(TWendra_Form& form, quint16 param = 0)
    {
        form.SetSWNParam(param);
        form.SetXMLDataList(&list);
        form.show();
        form.Podpisz();
        // A failed ASSERT leaves only this helper, not the test that called it. Sending is then
        // never started, and the caller's own checks fail afterwards.
        ASSERT_EQ(form.ActivePage(), TWendra_Form::pgSigned);
        // The helper does not wait for the outcome itself; callers follow it with pumpUntil and a
        // condition that suits the test.
        form.Wyslij();
    }

    // Keeps the order of the fake's request log, so a test can compare the whole sequence of sends
    // and queries and not just their number.
    std::vector<std::string> operations() const
    {
        std::vector<std::string> ops;
        for (const auto& r : fake.requests()) ops.push_back(r.operation);
        return ops;
    }
    // Status queries of one reference number.
    size_t queriesOf(const std::string& ref) const
    {
        size_t n = 0;
        for (const auto& r : fake.requests())
            if (r.operation == "requestUPO" && r.refId == ref) ++n;
        return n;
    }
    // Plain substring search in the sent document, so "D1" would also count D10 to D16. Tests with
    // more than ten documents pass pitMarker(), whose enclosing tags make the match exact.
    size_t sendsContaining(const std::string& marker) const
    {
        size_t n = 0;
        for (const auto& r : fake.requests())
            if (r.operation == "sendUnsignDocument" && r.document.find(marker) != std::string::npos) ++n;
        return n;
    }
};

// The delay keeps each send open long enough for the threads to overlap; with instant answers the
// thread limit might never be reached.
class SlowMinistry : public WizardTest {
protected:
    SlowMinistry() : WizardTest(std::chrono::milliseconds(400)) {}
};

} // namespace

TEST_F(SlowMinistry, TwentyDocumentsNeverMoreThanFifteenAtOnce)
{
    queueDocs(20);
    TWendra_Form form;
    signAndSend(form);
    // Sampled on each turn of the event loop, which shows the peak on the wizard's side; the fake
    // measures the peak on the ministry's side by itself.
    int most = 0;
    ASSERT_TRUE(pumpUntil([&] {
        most = std::max(most, form.RunningThreads());
        return idle(form);
    }));
    // An exact match proves two things: the limit is reached and it is not crossed. With 20
    // documents, five have to wait until a running thread ends.
    EXPECT_EQ(most, 15);
    // Only an upper bound here, because how many requests really overlap at the ministry depends
    // on timing.
    EXPECT_LE(fake.maxConcurrent(), 15);
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Items(i)->FStatus, 200);
        EXPECT_EQ(list.Items(i)->State(), ds_SentAccept);
        EXPECT_EQ(form.Grid()->item(i, 1)->text(), QStringLiteral("przyjęte"));
    }
}

// A 101 reply carries no reference number, so there is nothing to query and the document can only
// be sent again. The single scripted reply has to serve every one of these sends.
TEST_F(WizardTest, ServiceAskingAgainGetsThreeSendsOneSecondApartAndNoQueryWithoutANumber)
{
    queueDocs(1);
    fake.scriptSends("D0", "R101", {Reply::status_(101)});   // "send again", without a number
    TWendra_Form form;
    // The manual clock adds up the sleeps asked for, so the pauses are measured without really
    // waiting. The difference from this starting value must reach 2 passes x 3 pauses x 1000 ms =
    // 6000 ms.
    const qint64 before = env.clock->totalSleptMs();
    signAndSend(form, TWendra_Form::swnNoWait);
    ASSERT_TRUE(pumpUntil([&] { return idle(form); }));
    // Three sends in each of the two passes; nothing is asked about a document the ministry gave no number.
    EXPECT_EQ(operations(), std::vector<std::string>(6, "sendUnsignDocument"));
    EXPECT_EQ(sendsContaining("D0"), 6u);
    EXPECT_EQ(list.Items(0)->FStatus, 101);
    EXPECT_EQ(form.SendPasses(), 2);
    // Three pauses of a second between the sends of each pass, one more when a pass is broken off.
    EXPECT_GE(env.clock->totalSleptMs() - before, 6000);
}

// Flag 2 of the host's wizard keeps the break button and "do skutku" as they open: the button reads
// "Przerwij" and stays shown while the sending runs and after it is over, and "do skutku" stays shown unless
// flag 1 hides it; without flag 2 both go once nothing is left to continue.
TEST_F(WizardTest, TheKeepBreakButtonFlagKeepsPrzerwijAndDoSkutkuAsTheyOpen)
{
    struct Case {
        const char* name;
        quint16 param;
        bool buttonShownWhenOver;
        bool doSkutkuShownWhenOver;
    };
    const Case cases[] = {
        {"no flag", 0, false, false},
        {"flag 2", TWendra_Form::swnKeepBreakButton, true, true},
        {"flags 1 and 2", TWendra_Form::swnKeepBreakButton | TWendra_Form::swnNoWait, true, false},
    };
    // The fake and its request log live through all the rounds, so each round queues its own
    // marker: K10, K20 and K30, the last 0 being the index queueDocs adds.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.Clear();
        queueDocs(1, "K" + QByteArray::number(++round));
        TWendra_Form form;
        signAndSend(form, c.param);
        // Has to be checked before events are pumped, while the sending is still under way. The
        // value expected at the end serves here too, because with flag 2 nothing changes between
        // the two moments.
        if (c.param & TWendra_Form::swnKeepBreakButton) {
            EXPECT_EQ(form.BreakButton()->text(), QStringLiteral("Przerwij"));
            EXPECT_TRUE(form.BreakButton()->isVisible());
            EXPECT_EQ(form.DoSkutku()->isVisible(), c.doSkutkuShownWhenOver);
        }
        ASSERT_TRUE(pumpUntil([&] { return idle(form); }));
        EXPECT_EQ(form.BreakButton()->isVisible(), c.buttonShownWhenOver);
        if (c.buttonShownWhenOver) EXPECT_EQ(form.BreakButton()->text(), QStringLiteral("Przerwij"));
        EXPECT_EQ(form.DoSkutku()->isVisible(), c.doSkutkuShownWhenOver);
    }
}

TEST_F(WizardTest, DoSkutkuKeepsPollingUntilTheOutcome)
{
    struct Case {
        bool doSkutku;
        int status;
        const char* word;
    };
    // Both rounds face the same replies, and only the check box differs. Without it the wizard
    // gives up after two passes and leaves the document at 302; with it the polling goes on until
    // the receipt comes.
    for (const Case c : {Case{false, 302, "odbieranie"}, Case{true, 200, "przyjęte"}}) {
        SCOPED_TRACE(c.doSkutku);
        list.Clear();
        const QByteArray marker = c.doSkutku ? "SK1" : "SK0";
        queueDocs(1, marker);
        const std::string ref = "REF-" + marker.toStdString();
        // The added "0" is the index from queueDocs, so the markers are SK00 and SK10. The 301
        // gives the document its number and leaves the outcome to the queries.
        fake.scriptSends(marker.toStdString() + "0", ref, {Reply::status_(301)});
        // Two passes use 2 x 7 = 14 of the twenty 302 replies, so the round without "do skutku"
        // cannot get to the receipt. The other round receives it on its 21st query.
        std::vector<Reply> polls(20, Reply::status_(302));   // two passes poll 7 times each
        polls.push_back(Reply::validReceipt());
        fake.script(ref, polls);
        TWendra_Form form;
        form.SetXMLDataList(&list);
        form.show();
        form.Podpisz();
        // The box is set between signing and sending, which is why this test makes the calls of
        // signAndSend itself.
        form.DoSkutku()->setChecked(c.doSkutku);
        form.Wyslij();
        ASSERT_TRUE(pumpUntil([&] { return idle(form); }));
        EXPECT_EQ(list.Items(0)->FStatus, c.status);
        EXPECT_EQ(form.Grid()->item(0, 1)->text(), QString::fromUtf8(c.word));
        EXPECT_EQ(form.Grid()->item(0, 2)->text(), QString::fromStdString(ref));
        // Only the limited round has a fixed number of passes; with "do skutku" the count depends
        // on when the receipt comes.
        if (!c.doSkutku) EXPECT_EQ(form.SendPasses(), 2);
    }
}

TEST_F(WizardTest, ConnectionErrorGivesOneBoxAndRetriesOnlyThatDocument)
{
    queueDocs(3);
    // D1's first status query meets no answer (a send that met none may have been filed: it is never
    // repeated by itself, so the retry is shown on a query).
    fake.scriptSends("D1", "R-D1", {Reply::status_(301)});
    // D1's first query gets an empty answer and raises the box; after OK the second query fetches
    // the receipt. D0 and D2 keep the fake's default replies.
    fake.script("R-D1", {Reply::empty(), Reply::validReceipt()});
    env.prompter->answerMessage(mb::IDOK);
    TWendra_Form form;
    signAndSend(form);
    // Being idle does not yet show that the retry has run, so the wait also asks for D1's final
    // status.
    ASSERT_TRUE(pumpUntil([&] { return idle(form) && list.Items(1)->FStatus == 200; }));
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Nie można nawiązać połączenia z serwerem. Proszę usunąć blokadę.")));
    // The mask drops the icon bits, so just the choice of buttons is compared.
    EXPECT_EQ(asked[0].flags & mb::BUTTONS_MASK, mb::OKCANCEL);
    // One send for each document and two queries for D1 show that the retry picked up at the
    // failed step and left the finished documents alone.
    for (const char* d : {"D0", "D1", "D2"}) EXPECT_EQ(sendsContaining(d), 1u) << d;
    EXPECT_EQ(queriesOf("R-D1"), 2u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Items(i)->FStatus, 200) << i;
}

TEST_F(WizardTest, AThreadEndingWithTheAnsweredErrorAfterTheBoxClosedGetsNoSecondBox)
{
    // Two documents' status queries meet the same connection error; the second one's thread ends with it
    // only after the box about the first was answered. The answer holds for it: OK asks again, Cancel
    // leaves it.
    for (const int answer : {mb::IDOK, mb::IDCANCEL}) {
        SCOPED_TRACE(answer);
        list.Clear();
        env.prompter->clear();
        // The rounds share one fake, so their markers and reference numbers differ (OK0 and OK1,
        // then CA0 and CA1). Otherwise the counts of the first round would leak into the second.
        const std::string m = answer == mb::IDOK ? "OK" : "CA";
        queueDocs(2, QByteArray::fromStdString(m));
        fake.scriptSends(m + "0", "R-" + m + "0", {Reply::status_(301)});
        fake.scriptSends(m + "1", "R-" + m + "1", {Reply::status_(301)});
        fake.script("R-" + m + "0", {Reply::empty(), Reply::validReceipt()});
        // The second document gets the same empty answer, but 1500 ms later, when the box about
        // the first has already been answered.
        fake.script("R-" + m + "1", {Reply::after(std::chrono::milliseconds(1500), Reply::empty()), Reply::validReceipt()});
        env.prompter->answerMessage(answer);
        TWendra_Form form;
        signAndSend(form);
        if (answer == mb::IDOK) {
            ASSERT_TRUE(pumpUntil([&] { return idle(form) && list.Items(0)->FStatus == 200 && list.Items(1)->FStatus == 200; }));
            EXPECT_EQ(queriesOf("R-" + m + "1"), 2u);
        } else {
            // The break cuts the second query short: no error of its own, no second box.
            ASSERT_TRUE(pumpUntil([&] { return idle(form) && form.UserBreak(); }));
            // A condition that never holds turns pumpUntil into a fixed 300 ms of event handling.
            // Its false result is expected and ignored; the checks below then show that nothing
            // more happened.
            pumpUntil([] { return false; }, 300);   // a second box would come 100 ms after the thread's end
            EXPECT_EQ(queriesOf("R-" + m + "1"), 1u);
        }
        EXPECT_EQ(sendsContaining(m + "1"), 1u);
        EXPECT_EQ(env.prompter->asked().size(), 1u);
    }
}

// Cancel is the answer that sets UserBreak. The document has its number by then, so it stays at
// one send and one query, and the grid says that the receiving was interrupted.
TEST_F(WizardTest, CancellingTheConnectionErrorBreaksOff)
{
    queueDocs(1);
    fake.scriptSends("D0", "R-X", {Reply::status_(301)});
    fake.script("R-X", {Reply::empty()});
    env.prompter->answerMessage(mb::IDCANCEL);
    TWendra_Form form;
    signAndSend(form);
    ASSERT_TRUE(pumpUntil([&] { return idle(form) && form.UserBreak(); }));
    EXPECT_EQ(sendsContaining("D0"), 1u);
    EXPECT_EQ(queriesOf("R-X"), 1u);
    EXPECT_EQ(form.Grid()->item(0, 1)->text(), QStringLiteral("odbieranie przerwane"));
}

TEST_F(WizardTest, ConnectionErrorWithoutInternetAsksToConnect)
{
    // The environment reports the internet as present. With false the same empty answer leads to a
    // different text, asking the user to connect, under the same caption and with the same
    // buttons.
    network::SetInternetCheck([] { return false; });   // the environment puts its own back
    queueDocs(1);
    fake.scriptSends("D0", "R-N", {Reply::status_(301)});
    fake.script("R-N", {Reply::empty()});
    env.prompter->answerMessage(mb::IDCANCEL);
    TWendra_Form form;
    signAndSend(form);
    ASSERT_TRUE(pumpUntil([&] { return idle(form) && form.UserBreak(); }));
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Brak połączenia z internetem. Proszę podłączyć internet.")));
    EXPECT_EQ(asked[0].flags & mb::BUTTONS_MASK, mb::OKCANCEL);
}

TEST_F(WizardTest, FailedPollKeepsTheLastKnownStatus)
{
    queueDocs(1);
    fake.scriptSends("D0", "R-P", {Reply::status_(301)});
    // The first query brings 302 and the second is dropped without an answer. The failure must not
    // overwrite what the first one learned.
    fake.script("R-P", {Reply::status_(302), Reply::drop()});
    env.prompter->answerMessage(mb::IDOK);
    TWendra_Form form;
    signAndSend(form);
    // The box comes some time after the thread has ended, so idle() alone could be true before the
    // error was reported.
    ASSERT_TRUE(pumpUntil([&] { return idle(form) && !env.prompter->asked().empty(); }));
    TXMLData* d = list.Items(0);
    // Status and error are kept apart: FStatus and its text still hold the last real answer, while
    // FLastError records the failed query. The reference number stays too, so the document can be
    // asked about again.
    EXPECT_EQ(d->FStatus, 302);
    EXPECT_EQ(d->FStatusTxt.toStdString(), ministryStatusText(302));
    EXPECT_EQ(d->FRefId, "R-P");
    ASSERT_TRUE(d->FLastError);
    EXPECT_EQ(d->FLastError->GetId(), 2);
}

TEST_F(WizardTest, SingleThreadModeSendsAllFirstAndPollsInTheSecondPass)
{
    // Set before the form is made, since the thread limit is read from the form right after. This
    // is a process-wide setting; the environment restores the saved mode when the test ends.
    EngineMode() = em_synapse;
    queueDocs(3);
    TWendra_Form form;
    EXPECT_EQ(form.MaxSendThreads(), 1);
    signAndSend(form);
    ASSERT_TRUE(pumpUntil([&] { return idle(form); }));
    const auto ops = operations();
    // Three sends and three queries. The fake accepts at the first query, so one query for each
    // document is enough, and the two loops below prove that the queries start only after the last
    // send.
    ASSERT_EQ(ops.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ops[i], "sendUnsignDocument") << i;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(ops[i], "requestUPO") << i;
    EXPECT_EQ(fake.maxConcurrent(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Items(i)->FStatus, 200) << i;
}

TEST_F(WizardTest, QueueAwaitingProcessingOpensOnTheSendingPageAndPolls)
{
    const char* id = nullptr;
    // Queued directly with a reference number and a status, as documents sent in an earlier
    // session would be. They bypass the signer helper because they need neither signing nor
    // sending.
    AddXML0(list, pitDeclarationWithBlock("W"), nullptr, "AW-1", 302, "Wysłany wcześniej", &id);
    AddXML0(list, pitDeclarationWithBlock("W2"), nullptr, "AW-2", 102, {}, &id);
    fake.script("AW-1", {Reply::validReceipt()});
    // AW-2 is still being processed at its first query and needs a second one, whereas AW-1 is
    // settled by its first.
    fake.script("AW-2", {Reply::status_(301), Reply::validReceipt()});
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.show();
    EXPECT_EQ(form.DataList()->count(), 0);
    // Neither Podpisz nor Wyslij is called: opening the window over such a queue is enough to
    // start the polling.
    ASSERT_TRUE(pumpUntil([&] { return form.ActivePage() == TWendra_Form::pgSend && idle(form); }));
    EXPECT_EQ(list.Items(0)->FStatus, 200);
    EXPECT_EQ(list.Items(1)->FStatus, 200);
    for (const auto& op : operations()) EXPECT_EQ(op, "requestUPO");
    EXPECT_EQ(signer.calls, 0);
}

TEST_F(WizardTest, StatusCallbackGetsTemporaryIdAndReferenceNumber)
{
    // The callback lambda captures nothing, so it can only reach a variable with static storage.
    // Such a variable outlives the test body, hence the clear() before use.
    static std::vector<std::pair<std::string, std::string>> seen;
    seen.clear();
    TXMLData* d = queueDocs(1)[0];
    fake.scriptSends("D0", "R-CB", {Reply::status_(301)});
    fake.script("R-CB", {Reply::validReceipt()});
    TWendra_Form form;
    form.SetOnChangeStatusProc([](const char* temp, const char* ref) { seen.emplace_back(temp, ref); });
    signAndSend(form);
    ASSERT_TRUE(pumpUntil([&] { return idle(form); }));
    ASSERT_EQ(seen.size(), 2u);   // 301 after the send, 200 after the poll
    // Both calls carry the same pair. The temporary identifier stays valid after the ministry has
    // given a number, so the receiver can match the two.
    for (const auto& [temp, ref] : seen) {
        EXPECT_EQ(temp, d->FRefIdTemp.toStdString());
        EXPECT_EQ(ref, "R-CB");
    }
}

TEST_F(WizardTest, ClosingWhileSendingDoesNotCrash)
{
    // The shared "D" matches all four documents, D0 to D3, so each send hangs for 3 seconds and
    // the window goes away with four threads in the middle of their work.
    fake.scriptSends("D", "R-STALL", {Reply::stallFor(std::chrono::milliseconds(3000))});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        list.Clear();
        queueDocs(4);
        // Held by pointer so that the test picks the moment of destruction. Round 0 closes the
        // window first and answers its question; round 1 destroys the form with no close
        // beforehand.
        auto form = std::make_unique<TWendra_Form>();
        signAndSend(*form);
        ASSERT_TRUE(pumpUntil([&] { return form->RunningThreads() == 4; }));
        if (round == 0) {
            // The close box asks first; Yes breaks the sending off.
            env.prompter->answerMessage(mb::IDYES);
            form->close();
            EXPECT_EQ(env.prompter->asked().back().text, QStringLiteral("Czy przerwać wysyłanie?"));
        }
        form.reset();   // the destructor stops and joins every thread
    }
}

TEST_F(WizardTest, ParamSevenHidesDoSkutkuAndClosesByItself)
{
    queueDocs(2);
    TWendra_Form form;
    // 7 includes flags 1 and 2 of the flag test above: "do skutku" is hidden and the break button
    // keeps its text.
    form.SetSWNParam(7);
    form.SetXMLDataList(&list);
    form.show();
    const QString breakText = form.BreakButton()->text();
    form.Podpisz();
    form.Wyslij();
    // Nothing presses a button here, so the window has to disappear by itself for the wait to end.
    ASSERT_TRUE(pumpUntil([&] { return !form.isVisible(); }));
    // Inside a hidden window isVisible() is false for each child. isVisibleTo() tells whether the
    // box would show if the window did, so it still proves that the box itself is hidden.
    EXPECT_FALSE(form.DoSkutku()->isVisibleTo(&form));
    EXPECT_EQ(form.BreakButton()->text(), breakText);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(WizardTest, ListsTitlesAndPanelsByQueueSize)
{
    struct Case {
        int docs;
        QByteArray title;
        bool panels;
        QString listText, gridText;
    };
    // A single untitled document gets no number in the grid and no panels around the list. From
    // two documents on, the panels appear and untitled entries are numbered; a title replaces the
    // made-up name in both places.
    const Case cases[] = {
        {1, {}, false, QStringLiteral("XML 1"), QStringLiteral("Dane XML")},
        {2, {}, true, QStringLiteral("XML 1"), QStringLiteral("Dane XML 1")},
        {2, "Zeznanie ż", true, QStringLiteral("Zeznanie ż"), QStringLiteral("Zeznanie ż")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docs);
        list.Clear();
        // All the copies share the marker "T"; nothing is sent here, so the fake never has to tell
        // them apart.
        for (int i = 0; i < c.docs; ++i) signer.queue(list, pitDeclarationWithBlock("T"), c.title);
        TWendra_Form form;
        form.SetXMLDataList(&list);
        form.show();
        EXPECT_EQ(form.DataTopPanel()->isVisibleTo(&form), c.panels);
        EXPECT_EQ(form.DataList()->item(0)->text(), c.listText);
        // Fills the grid without any sending, which lets the names be checked before the ministry
        // is involved.
        form.UpdateGridSend();
        EXPECT_EQ(form.Grid()->item(0, 0)->text(), c.gridText);
        // No reference number from the ministry yet: the temporary "?" identifier is not shown.
        ASSERT_TRUE(list.Items(0)->FRefIdTemp.startsWith('?'));
        EXPECT_EQ(form.Grid()->item(0, 2)->text(), QString());
        if (c.docs == 1)
            EXPECT_TRUE(form.DataViewer()->toHtml().contains(QStringLiteral("Dane XML przed podpisaniem")));
    }
}

TEST_F(WizardTest, TestVersionSwitchesToTheFormViewAfterOneSecond)
{
    wizardseams::SetFormViewFactory([] {
        struct Renderer : wizardseams::IFormViewRenderer {
            void Start(const QByteArray&, TDone done) override { done("<p>FORMULARZ-GOTOWY</p>", {}, 0); }
            void Cancel() override {}
        };
        return std::make_unique<Renderer>();
    });
    signer.queue(list, pitDeclarationWithBlock("V"), "PCC-3 *** WERSJA TESTOWA ***");
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.show();
    EXPECT_TRUE(form.FormViewTimerActive());
    EXPECT_EQ(form.ViewTabs()->currentIndex(), 0);
    // Called directly in place of waiting for the timer; the check above has already shown that
    // the timer was running.
    form.FormViewTimerFired();
    EXPECT_EQ(form.ViewTabs()->currentIndex(), 1);
    EXPECT_TRUE(form.DataViewer()->toPlainText().contains(QStringLiteral("FORMULARZ-GOTOWY")));

    // An ordinary title starts no timer; changing the page stops it.
    TXMLDataList other;
    signer.queue(other, pitDeclarationWithBlock("V"), "PCC-3");
    TWendra_Form plain;
    plain.SetXMLDataList(&other);
    EXPECT_FALSE(plain.FormViewTimerActive());
}

TEST_F(WizardTest, SaveAllWritesEveryDocumentWithCrLfUnderItsOwnName)
{
    // Two documents with the same title, so the second must not overwrite the first. One has bare
    // line feeds, the other a CR LF inside and no line end at the close.
    signer.queue(list, "<a>\n<b>1</b>\n</a>", "Ta sama");
    signer.queue(list, "<a>\r\n<b>2</b></a>", "Ta sama");
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/save-XXXXXX"));
    env.prompter->answerFile(dir.path());
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.SaveAll();
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(u',').toStdString();
    QByteArray both;
    for (const QString& f : files) {
        const QByteArray data = testsupport::readFile(dir.filePath(f));
        EXPECT_TRUE(data.endsWith("\r\n")) << f.toStdString();
        // Blindly replacing each LF with CR LF would turn the second document's existing CR LF
        // into CR CR LF. Together with the equal counts below this proves that each line ends in
        // exactly one CR LF.
        EXPECT_FALSE(data.contains("\r\r")) << f.toStdString();
        EXPECT_EQ(data.count('\n'), data.count("\r\n")) << f.toStdString();
        // The contents are joined because the test does not fix which document gets which file
        // name.
        both += data;
    }
    EXPECT_TRUE(both.contains("<b>1</b>") && both.contains("<b>2</b>"));
    EXPECT_EQ(Registry().readString("Software\\VYRTAL\\Tobrin", "XMLSaveLastPath").value_or(QString()), dir.path());
    EXPECT_EQ(env.prompter->asked().at(0).caption, QStringLiteral("Wybierz folder dla plików XML"));
}

TEST_F(WizardTest, SaveAllAsksWhetherToGoOnAfterAFailedFile)
{
    signer.queue(list, "<a>1</a>", "Pierwszy");
    signer.queue(list, "<a>2</a>", "Drugi");
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/save-XXXXXX"));
    // A folder where the first file should go: it cannot be written.
    QDir(dir.path()).mkdir(QStringLiteral("PierwszyXML"));
    env.prompter->answerFile(dir.path());
    env.prompter->answerMessage(mb::IDNO);
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.SaveAll();
    const auto asked = env.prompter->asked();
    // The first entry is the question for the folder, the second the box about the failed file.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].text.endsWith(QStringLiteral("\n\nCzy kontynuować zapis kolejnych plików?")));
    EXPECT_EQ(asked[1].flags, mb::YESNO | mb::ICONQUESTION);
    // "No" ends the saving, so the second document is not written although nothing stands in its
    // way.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("DrugiXML"))));
}

TEST_F(WizardTest, SigningFailureShowsItsTextAndStaysOnTheDataPage)
{
    queueDocs(1);
    // Replaces the fixture's signer for this test. A false result with FLastError set is a failure
    // to report; the wizard must show the text and stay where signing can be tried again.
    wizardseams::SetQueueSigner([](TXMLDataList& l) {
        l.FLastError = TError::Create(1, QStringLiteral("(Jan) Wystąpił błąd podczas podpisywania dokumentu (brak karty)"));
        return false;
    });
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.Podpisz();
    EXPECT_EQ(form.ActivePage(), TWendra_Form::pgData);
    ASSERT_EQ(env.prompter->asked().size(), 1u);
    EXPECT_EQ(env.prompter->asked()[0].caption, QStringLiteral("UWAGA!"));
    EXPECT_EQ(env.prompter->asked()[0].flags, mb::OK | mb::ICONERROR);
}

TEST_F(WizardTest, AnEarlierSigningErrorIsNotShownAgainAfterACancelledChooser)
{
    queueDocs(1);
    int pass = 0;
    wizardseams::SetQueueSigner([&](TXMLDataList& l) {
        // The first pass fails (a wrong PIN); the second is the chooser cancelled, which says nothing.
        if (++pass == 1) l.FLastError = TError::Create(1, QStringLiteral("(Jan) Niepoprawny PIN karty"));
        return false;
    });
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.Podpisz();
    ASSERT_EQ(env.prompter->asked().size(), 1u);
    EXPECT_TRUE(env.prompter->asked()[0].text.contains(QStringLiteral("Niepoprawny PIN")));
    form.Podpisz();
    EXPECT_EQ(env.prompter->asked().size(), 1u) << "no box for the cancelled pass";
    // Empty after the second pass, so the wizard itself has removed the old error; the signer
    // never does.
    EXPECT_FALSE(list.FLastError);
    EXPECT_EQ(form.ActivePage(), TWendra_Form::pgData);
}

TEST_F(WizardTest, SendErrorsAreShownOnceEachInOneBox)
{
    struct Case {
        std::vector<IErrorPtr> errors;
        QString caption, text;
    };
    // Repeats are dropped before the caption is chosen. Two equal errors count as one and get the
    // short caption; three errors with two different texts get the plural caption, and the texts
    // are joined by a blank line in order of arrival.
    const Case cases[] = {
        {{TError::Create(1, QStringLiteral("Pierwszy")), TError::Create(1, QStringLiteral("Pierwszy"))},
         QStringLiteral("UWAGA!"),
         QStringLiteral("Pierwszy")},
        {{TError::Create(1, QStringLiteral("Pierwszy")), TError::Create(2, QStringLiteral("Drugi")),
          TError::Create(1, QStringLiteral("Pierwszy"))},
         QStringLiteral("UWAGA! Wystąpiły następujące błędy:"),
         QStringLiteral("Pierwszy\n\nDrugi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A new prompter for each case starts with an empty log, so the counts below cover this
        // case alone. The environment's pointer is changed along with the installed one to keep
        // them the same object.
        env.prompter = std::make_shared<ScriptedPrompter>();
        Prompter::install(env.prompter);
        env.prompter->answerMessage(mb::IDOK);
        TWendra_Form form;
        for (const IErrorPtr& e : c.errors) form.AddError(e);
        form.ErrorHandler();
        const auto asked = env.prompter->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].caption, c.caption);
        EXPECT_EQ(asked[0].text, c.text);
        EXPECT_EQ(asked[0].flags & mb::BUTTONS_MASK, mb::OK);
        form.ErrorHandler();
        EXPECT_EQ(env.prompter->asked().size(), 1u) << "the list is emptied once shown";
    }
}

TEST_F(WizardTest, SaveSelectedWritesTheSelectedEntryOrSaysWhyItCannot)
{
    signer.queue(list, "<a>\n<b>1</b>\n</a>", "Pierwszy");
    signer.queue(list, "<a>2</a>", "Drugi");
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/save-XXXXXX"));
    const QString key = QStringLiteral("Software\\VYRTAL\\Tobrin"), value = QStringLiteral("XMLSaveLastPath");
    // The folder is never created; its path only has to come back as the proposal in the first
    // dialog.
    const QString earlier = dir.filePath(QStringLiteral("poprzedni"));
    Registry().writeString(key, value, earlier);
    QDir(dir.path()).mkdir(QStringLiteral("katalog"));
    // The answers are used in order: the first save takes the file name, the second gets the
    // folder.
    env.prompter->answerFile(dir.filePath(QStringLiteral("wynik.XML")));
    env.prompter->answerFile(dir.filePath(QStringLiteral("katalog")));   // a folder cannot take the file
    TWendra_Form form;
    form.SetXMLDataList(&list);
    // No row has been chosen yet, so this also shows that the first entry is selected from the
    // start.
    form.SaveSelected();
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("wynik.XML"))), QByteArray("<a>\r\n<b>1</b>\r\n</a>\r\n"));
    EXPECT_EQ(Registry().readString(key, value).value_or(QString()), dir.path());

    form.DataList()->setCurrentRow(1);
    form.SaveSelected();
    const auto asked = env.prompter->asked();
    // Two save dialogs and one error box. The first dialog proposes the stored path, the second
    // the folder of the file just saved.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, QStringLiteral("save"));
    EXPECT_EQ(asked[0].text, earlier);
    EXPECT_EQ(asked[1].text, dir.path());
    EXPECT_EQ(asked[2].kind, QStringLiteral("message"));
    EXPECT_EQ(asked[2].caption, QStringLiteral("UWAGA!"));
    EXPECT_EQ(asked[2].flags, mb::OK | mb::ICONERROR);
    EXPECT_FALSE(asked[2].text.isEmpty());
    EXPECT_EQ(Registry().readString(key, value).value_or(QString()), dir.path()) << "a failed write keeps the folder";

    // With an empty queue there is no selected entry, so SaveSelected returns before it opens a
    // dialog.
    TXMLDataList empty;
    TWendra_Form none;
    none.SetXMLDataList(&empty);
    none.SaveSelected();
    EXPECT_EQ(env.prompter->asked().size(), 3u) << "nothing selected: nothing asked";
}

namespace {

// Every request is answered a second later, so that a break finds the threads in the middle of their
// sends.
class BusyMinistry : public WizardTest {
protected:
    BusyMinistry() : WizardTest(std::chrono::milliseconds(1000)) {}
};

// A prompter whose first message box stays open (serving the UI thread, as a real box does) until
// something has happened meanwhile.
class BoxOpenUntil : public ScriptedPrompter {
public:
    explicit BoxOpenUntil(std::function<bool()> done) : FDone(std::move(done)) {}
    int messageBox(const QString& text, const QString& caption, int flags) override
    {
        // The base class logs the question and supplies the answer first, so a log of exactly one
        // entry marks the first box. The answer is held back until the condition is met, and later
        // boxes return at once.
        const int answer = ScriptedPrompter::messageBox(text, caption, flags);
        if (asked().size() == 1) FWaited = pumpUntil(FDone);
        return answer;
    }
    // False when the condition did not come true within pumpUntil's limit, or when no box was
    // shown at all.
    bool waited() const { return FWaited; }

private:
    std::function<bool()> FDone;
    bool FWaited = false;
};

} // namespace

TEST_F(BusyMinistry, BreakThenContinueBringsEveryDocumentToItsOutcome)
{
    // Two more than the 15 threads, so documents 15 and 16 have not been started when the break
    // comes.
    queueDocs(17);
    // D3's first send fails while the sending is broken off: its error waits for "Kontynuuj".
    fake.scriptSends(pitMarker("D3"), "R-D3", {Reply::httpError(503, "Service Unavailable"), Reply::status_(301)});
    fake.script("R-D3", {Reply::validReceipt()});
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.show();
    press(form, "b_Podpisz");
    press(form, "b_Wyslij");
    // A moment later every thread is inside its send, and no answer has come yet.
    ASSERT_EQ(form.RunningThreads(), 15);
    // 300 ms is well inside the fake's delay of one second, so the break below falls in the middle
    // of the sends.
    pumpUntil([] { return false; }, 300);
    ASSERT_EQ(fake.requestCount(), 0u) << "no send may have been answered yet";

    press(form, "b_Przerwij");
    EXPECT_FALSE(form.IsSend());
    EXPECT_EQ(form.BreakButton()->text(), QStringLiteral("Kontynuuj"));
    // The sends under way finish: the ministry may hold those documents, so their numbers are kept.
    ASSERT_TRUE(pumpUntil([&] { return form.RunningThreads() == 0; }));
    EXPECT_TRUE(env.prompter->asked().empty()) << "no box while the sending is broken off";
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        if (i == 3) continue;
        EXPECT_FALSE(list.Items(i)->FLastError) << list.Items(i)->FLastError->GetText().toStdString();
        EXPECT_EQ(list.Items(i)->FStatus, 301);
        EXPECT_FALSE(list.Items(i)->FRefId.isEmpty());
    }
    ASSERT_TRUE(list.Items(3)->FLastError);
    // A broken-off pass starts no new documents: these two are untouched and get their first send
    // after "Kontynuuj".
    EXPECT_EQ(list.Items(15)->FStatus, 0);
    EXPECT_EQ(list.Items(16)->FStatus, 0);
    EXPECT_TRUE(form.BreakButton()->isVisible());

    // Answers the box about D3's failed send, which leads to its second send.
    env.prompter->answerMessage(mb::IDOK);
    press(form, "b_Przerwij");   // now "Kontynuuj"
    EXPECT_TRUE(form.IsSend());
    ASSERT_TRUE(pumpUntil([&] { return idle(form); }));
    // The error that came during the break was shown once the sending went on.
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("503"))) << asked[0].text.toStdString();
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.Items(i)->FStatus, 200);
        EXPECT_EQ(list.Items(i)->State(), ds_SentAccept);
        EXPECT_EQ(form.Grid()->item(i, 1)->text(), QStringLiteral("przyjęte"));
        // Each document reached the ministry once; D3 once more after its failed send.
        EXPECT_EQ(sendsContaining(pitMarker("D" + QByteArray::number(i))), i == 3 ? 2u : 1u);
    }
    // The pass has ended: nothing is left to continue and the window may be closed.
    EXPECT_FALSE(form.BreakButton()->isVisible());
    EXPECT_TRUE(form.CloseButton()->isEnabled());
    press(form, "b_Zamknij");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(WizardTest, AnErrorThatComesWhileABoxIsOpenIsShownAfterIt)
{
    struct Case {
        const char* name;
        Reply pollFailure;   // what D1's second status query meets while D0's box is open
        size_t boxes;
    };
    const Case cases[] = {
        {"another error: its own box after the first", Reply::httpError(503, "Service Unavailable"), 2},
        {"the same error: answered by the open box", Reply::empty(), 1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.Clear();
        const QByteArray prefix = "E" + QByteArray::number(++round) + "-";
        queueDocs(2, prefix);
        const std::string d0 = pitMarker(prefix + "0"), d1 = pitMarker(prefix + "1");
        const std::string r0 = "R0-" + std::to_string(round), r1 = "R1-" + std::to_string(round);
        // D0's first query meets no answer; D1's queries are slow, then one fails.
        fake.scriptSends(d0, r0, {Reply::status_(301)});
        fake.script(r0, {Reply::empty(), Reply::validReceipt()});
        fake.scriptSends(d1, r1, {Reply::status_(301)});
        // The stalled first query gives D0's box time to open, so that the failure of the next one
        // falls while the box is showing.
        fake.script(r1, {Reply::stallFor(std::chrono::milliseconds(1000)), c.pollFailure, Reply::validReceipt()});
        // Made before the prompter, whose condition refers to the form and must not outlive it.
        TWendra_Form form;
        // D1's thread has ended with its error.
        auto prompter = std::make_shared<BoxOpenUntil>(
            [&] { return list.Items(1)->FLastError && list.Items(1)->FStatus == 301 && form.RunningThreads() == 0; });
        testsupport::ScopedPrompter scoped(prompter);
        signAndSend(form);
        // The number of boxes is part of the condition because the sending can be idle for a
        // moment before the second box opens.
        ASSERT_TRUE(pumpUntil([&] { return idle(form) && prompter->asked().size() >= c.boxes; }));
        EXPECT_TRUE(prompter->waited()) << "D1's query failed while D0's box was open";
        const auto asked = prompter->asked();
        ASSERT_EQ(asked.size(), c.boxes);
        EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Nie można nawiązać połączenia z serwerem.")));
        if (c.boxes == 2) EXPECT_TRUE(asked[1].text.contains(QStringLiteral("503"))) << asked[1].text.toStdString();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list.Items(i)->FStatus, 200);
            EXPECT_EQ(list.Items(i)->State(), ds_SentAccept);
        }
        EXPECT_EQ(sendsContaining(d0), 1u);
        EXPECT_EQ(queriesOf(r0), 2u);
        EXPECT_EQ(sendsContaining(d1), 1u);
        EXPECT_TRUE(form.CloseButton()->isEnabled());
    }
}

TEST_F(WizardTest, SaveSelectedProposesTheEntrysNameInTheLastFolderWithTheExtension)
{
    signer.queue(list, "<a>1</a>", "PIT/37: 2025");
    signer.queue(list, "<a>2</a>", "Drugi");
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/save-XXXXXX"));
    const QString key = QStringLiteral("Software\\VYRTAL\\Tobrin"), value = QStringLiteral("XMLSaveLastPath");
    struct Case {
        const char* name;
        bool storedFolder;
        bool signedPage;
        QString defaultName, defaultSuffix;
    };
    // The slash and the colon of "PIT/37: 2025" cannot stand in a file name and each become an
    // underscore, while the space stays: "PIT_37_ 2025". The page decides the extension, XML for
    // the data and Sign for the signed documents.
    const Case cases[] = {
        {"data page, stored folder", true, false, QStringLiteral("PIT_37_ 2025.XML"), QStringLiteral("XML")},
        {"data page, no folder yet", false, false, QStringLiteral("PIT_37_ 2025.XML"), QStringLiteral("XML")},
        {"signed page", true, true, QStringLiteral("PIT_37_ 2025.Sign"), QStringLiteral("Sign")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry reg;
        // The registry value carries over from one round to the next, so each round writes or
        // deletes it; the third needs it back after the second has removed it.
        if (c.storedFolder) reg.writeString(key, value, dir.path());
        else reg.deleteValue(key, value);
        env.prompter->clear();
        TWendra_Form form;
        form.SetXMLDataList(&list);
        if (c.signedPage) form.Podpisz();
        ASSERT_EQ(form.ActivePage(), c.signedPage ? TWendra_Form::pgSigned : TWendra_Form::pgData);
        form.SaveSelected();   // cancelled: nothing written
        const auto asked = env.prompter->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, QStringLiteral("save"));
        EXPECT_EQ(asked[0].text, c.storedFolder ? dir.path() : QString());
        EXPECT_EQ(asked[0].defaultName, c.defaultName);
        EXPECT_EQ(asked[0].defaultSuffix, c.defaultSuffix);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(WizardTest, FormViewIsValidatedStrippedOfEmptyElementsAndTransformed)
{
    // The program's "XSD" folder, made for the test when the build has none, is the read-only folder.
    const QString xsdFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/XSD");
    // True only when the folder was missing and this test created it; an existing folder is
    // neither made nor removed.
    const bool madeXsdFolder = !QFileInfo(xsdFolder).isDir() && QDir().mkpath(xsdFolder);
    // A guard object, so the folder and both directory settings are put back even when an ASSERT
    // leaves the test early.
    struct RemoveFolder {
        QString path;
        bool made;
        ~RemoveFolder()
        {
            if (made) QDir(path).removeRecursively();
            TXMLToHTML::setReadOnlyDir(QString());
            TXMLToHTML::setBufferDir(QString());
        }
    } removeFolder{xsdFolder, madeXsdFolder};

    // Prints the name of each child of the root element in brackets, which makes visible which
    // elements reached the transformation.
    const QByteArray xsl =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        // As the ministry's stylesheets do, the page's style ends in a comment marker left open.
        "<xsl:template match=\"/\"><html><head><style type=\"text/css\">p { margin: 0 }\n&lt;!--@media print { p { "
        "page-break-inside: avoid; } }</style></head><body><p>ELEMENTY<xsl:for-each select=\"/*/*\">[<xsl:value-of "
        "select=\"local-name()\"/>]</xsl:for-each></p></body></html></xsl:template></xsl:stylesheet>";
    // Accepts any children inside D without checking them, so the declaration passes with its
    // empty element still in place.
    const QByteArray xsd =
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:x\" elementFormDefault=\"qualified\">"
        "<xs:element name=\"D\"><xs:complexType><xs:sequence><xs:any processContents=\"skip\" minOccurs=\"0\" "
        "maxOccurs=\"unbounded\"/></xs:sequence></xs:complexType></xs:element></xs:schema>";
    // Pusty is the empty element that has to be gone from the result; Pelny has content and must
    // stay.
    const QByteArray declaration =
        "<D xmlns=\"urn:x\"><Naglowek><KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1\">X</KodFormularza></Naglowek>"
        "<Pusty/><Pelny>1</Pelny></D>";
    struct Case {
        const char* name;
        bool schemaAtHand;
        bool formShown;
    };
    const Case cases[] = {
        {"stylesheet and schema in the cache", true, true},
        // The declaration is checked against its schema, so without one there is nothing to show.
        {"no schema to check against", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cache(testsupport::scratchRoot() + QStringLiteral("/cache-XXXXXX"));
        TXMLToHTML::setBufferDir(cache.path());
        // The file name matches the declaration's own header: code X and schema version 1 give
        // X_v1.
        testsupport::writeFile(cache.filePath(QStringLiteral("X_v1.xsl")), xsl);
        if (c.schemaAtHand) testsupport::writeFile(cache.filePath(QStringLiteral("X_v1.xsd")), xsd);
        list.Clear();
        signer.queue(list, declaration, "Deklaracja X");
        TWendra_Form form;
        form.SetXMLDataList(&list);
        form.show();
        EXPECT_EQ(TXMLToHTML::ReadOnlyDir(), QFileInfo(xsdFolder).absoluteFilePath() + u'/');
        QTabBar* tabs = form.ViewTabs();
        // A real click on the second tab, so the form view is started the way a user starts it.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        ASSERT_EQ(tabs->currentIndex(), 1);
        const QString waiting = QStringLiteral("Proszę czekać, trwa tworzenie formularza.");
        ASSERT_TRUE(pumpUntil([&] { return form.DataViewer()->toPlainText() != waiting; }, 20000));
        const QString shown = form.DataViewer()->toPlainText();
        if (c.formShown) {
            // Pusty is missing, so empty elements were removed before the transformation. That the
            // paragraph can be read at all shows that the comment marker left open in the style
            // did not swallow the page.
            EXPECT_EQ(shown.trimmed(), QStringLiteral("ELEMENTY[Naglowek][Pelny]"));
        } else {
            EXPECT_FALSE(shown.contains(QStringLiteral("ELEMENTY")));
            // Without the schema the view must still say something; a blank page would not tell
            // the user that the form could not be made.
            EXPECT_FALSE(shown.trimmed().isEmpty());
        }
    }
}

TEST_F(BusyMinistry, ABreakCutsHangingStatusQueriesShortWithoutAnError)
{
    queueDocs(2);
    // Both sends are answered with a number; the status queries then hang.
    for (const char* d : {"D0", "D1"}) {
        const std::string ref = std::string("R-H") + d;
        fake.scriptSends(pitMarker(d), ref, {Reply::status_(301)});
        // The query hangs for 30 seconds, but the wait after the break allows 20, so the test
        // passes only if the break really ends the queries early.
        fake.script(ref, {Reply::stallFor(std::chrono::milliseconds(30000))});
    }
    TWendra_Form form;
    form.SetXMLDataList(&list);
    form.show();
    press(form, "b_Podpisz");
    press(form, "b_Wyslij");
    // Both documents must have their numbers before the break, otherwise it would hit the sends,
    // which are allowed to finish.
    ASSERT_TRUE(pumpUntil([&] { return list.Items(0)->FStatus == 301 && list.Items(1)->FStatus == 301; }));
    pumpUntil([] { return false; }, 300);   // the queries are under way
    press(form, "b_Przerwij");
    // Long before the ministry would answer them.
    ASSERT_TRUE(pumpUntil([&] { return form.RunningThreads() == 0; }, 20000)) << "the queries were broken off";
    EXPECT_TRUE(env.prompter->asked().empty());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A break is not a failure: the number and the last status stay and no error is recorded,
        // so "Kontynuuj" can go on with the queries without sending again.
        EXPECT_FALSE(list.Items(i)->FRefId.isEmpty());
        EXPECT_EQ(list.Items(i)->FStatus, 301);
        EXPECT_FALSE(list.Items(i)->FLastError);
    }
    EXPECT_EQ(form.BreakButton()->text(), QStringLiteral("Kontynuuj"));
    press(form, "b_Zamknij");
    EXPECT_FALSE(form.isVisible());
}
