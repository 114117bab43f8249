// Status reading against the loopback fake of the ministry: a binding that asks the gateway through
// the real gateway client over TLS, the main window on top of it, the history and state files below.
#include "GatewayQueryBinding.h"
#include "MainWindowSupport.h"

#include "app/history/HistoryFiles.h"
#include "app/startup/UDravixCommon.h"
#include "fakes/FakeMinistry.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/ini/UVYRINIFiles2.h"
#include "platform/Registry.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

using namespace mwtest;
using namespace fakes;

namespace {

// Reads statuses end to end: the set-up points the registry's gateway addresses at the fake
// server, and the window's engine factory hands out bindings that query it. A test scripts the
// replies for a reference, sets the form and then asks for the status. A history has to be in
// place before the form is set, because that is when the window loads its rows. The outcome is
// checked in the fake's request log, in the window's rows, messages and report, and for the
// file-backed tests in what a second reader finds on disk.
class AgainstFakeMinistry : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Registry reg;
        // The test CA has to be registered before the first query, so that the TLS client can
        // verify the certificate the fake presents.
        reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                        QString::fromStdString(TestPki::instance().caFile()));
        const QString gateway = QString::fromStdString(fake.url(Service::Gateway));
        // Production and test addresses lead to the same fake, so its log cannot tell which one
        // was asked; the choice shows in the window's texts instead.
        reg.writeString(TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"), gateway);
        reg.writeString(TServiceEndpoints::RegistryKey, QStringLiteral("BramkaTest"), gateway);
        window->EngineBindingFactory = [](bool test, QWidget*) -> std::unique_ptr<TEngineBinding> {
            return std::make_unique<GatewayQueryBinding>(test);
        };
        a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3 (6)"));
    }
    // Drops the description and the reply text; a test that needs the reply calls OdczytajStatus
    // itself.
    bool read(bool test, const QString& ref, int& status)
    {
        QString text, reply;
        return window->OdczytajStatus(window->DajEDeklaracje(test), ref, status, text, reply);
    }
    // A history file (and the state file) holding document 1 with one row R301 in processing, which the
    // window loads and saves while the files live.
    std::unique_ptr<THistoryFiles> historyWithRow301(const QString& historyFile)
    {
        // The row is written before the callbacks are set and before any form is shown, so the
        // window's first load already finds it. The callbacks keep a raw pointer to the files, so
        // the caller must hold the returned object for as long as the window may load or save.
        std::unique_ptr<THistoryFiles> files = OpenHistoryFiles(historyFile);
        const THistoryTexts before = HistoryToTexts({row(QStringLiteral("R301"), 301, QStringLiteral("W toku"))});
        files->SaveDataProc(QStringLiteral("1"), QStringLiteral("1"), before.AData, before.AStates, before.ANrRefs);
        window->OnSaveData = [f = files.get()](QObject*, const QString& type, const QString& id, const QString& d, const QString& s,
                                     const QString& r) { f->SaveDataProc(type, id, d, s, r); };
        window->OnLoadData = [f = files.get()](QObject*, const QString& id, QString& d) { d = f->LoadDataProc(id); };
        return files;
    }
    int queries(const std::string& ref) const
    {
        int n = 0;
        // The comparison adds 1 or 0. The count covers the whole life of the fake, so a test that
        // repeats a reference has to subtract what was there before.
        for (const auto& r : fake.requests()) n += r.refId == ref && r.operation == "requestUPO";
        return n;
    }

    FakeMinistry fake;
    std::unique_ptr<TFormulData> a;
};

TEST_F(AgainstFakeMinistry, ProcessingFiveTimesThenTheMessage)
{
    // One scripted reply answers all five queries, so the last reply in a script is repeated once
    // the list is used up.
    fake.script("Q102", {Reply::status_(102)});
    setForms({a.get()});
    int status = 0;
    // True means that the gateway gave a usable answer, not that the document was accepted: 102
    // still stands for processing.
    EXPECT_TRUE(read(false, QStringLiteral("Q102"), status));
    EXPECT_EQ(status, 102);
    EXPECT_EQ(queries("Q102"), 5);
    // The waiting is measured on the test clock: 1250 ms over five queries comes to 250 ms a
    // query.
    EXPECT_EQ(clock->totalSleptMs(), 1250);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.endsWith(QStringLiteral("\nNależy powtórzyć odbiór statusu.")));
}

TEST_F(AgainstFakeMinistry, Status300IsAnErrorOnTheTestGateway)
{
    fake.script("Q300", {Reply::status_(300)});
    setForms({a.get()});
    int status = 0;
    EXPECT_TRUE(read(true, QStringLiteral("Q300"), status));
    // Unlike 102, status 300 is final here: one query and no waiting for a better answer.
    EXPECT_EQ(queries("Q300"), 1);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].flags & mb::ICON_MASK, mb::ICONERROR);
    EXPECT_TRUE(reportText().contains(QStringLiteral("nie zostały przyjęte przez TESTOWY system e-Deklaracje.")));
}

TEST_F(AgainstFakeMinistry, Row301BecomesAcceptedWithItsReceiptInBothFiles)
{
    // Declared before the files object, so the directory is removed after that object is gone.
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/fake-XXXXXX"));
    const QString historyFile = dir.path() + QStringLiteral("/Pelvara3.dta");
    const auto files = historyWithRow301(historyFile);
    // Both replies are used up by a single read: 301 makes the window ask again, and the second
    // query brings 200 with the receipt.
    fake.script("R301", {Reply::status_(301), Reply::receipt()});
    setForms({a.get()});
    ASSERT_EQ(window->Data().Count(), 1);
    // Drops anything shown while the form was loading, so the single message counted below belongs
    // to the read.
    prompter->clear();

    int status = 0;
    EXPECT_TRUE(read(false, QStringLiteral("R301"), status));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(queries("R301"), 2);

    // A second reader on the same path proves that the acceptance reached the disk and not just
    // the window's table.
    TIniHistoryFiles reread(historyFile, GetAppParamFileName());
    const auto rows = HistoryFromText(reread.LoadDataProc(QStringLiteral("1")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].StatusNo, 200);
    EXPECT_TRUE(rows[0].UPO.contains(QStringLiteral("<NumerReferencyjny>")));
    TFastMemIniFile state(GetAppParamFileName());
    EXPECT_EQ(state.ReadString(historyFile, QStringLiteral("1"), QString()), QStringLiteral("ok"));
    // The default comes back, which shows that the document's own section holds no separate
    // status.
    EXPECT_EQ(state.ReadString(QStringLiteral("1"), QStringLiteral("status"), QStringLiteral("brak")), QStringLiteral("brak"));
    EXPECT_TRUE(a->Printed());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Status informuje że dokument został przetworzony poprawnie.\nMożesz "
                                                 "wydrukować \"Urzędowe Potwierdzenie Odbioru\""));
}

// 301, then 200 with its receipt, then an answer that says something else: the row, the history file and the
// state file keep the acceptance and its receipt, the report names both statuses, and a box says what is kept.
TEST_F(AgainstFakeMinistry, AnAcceptedRowAndItsReceiptSurviveALaterAnswer)
{
    // The second case repeats status 200 with another description, so it shows that even a new
    // acceptance does not overwrite the stored one.
    const struct {
        const char* name;
        Reply later;
        int laterStatus;
    } cases[] = {
        {"refused", Reply::status_(400, "ODRZUCONO"), 400},
        {"accepted again with another text", Reply::status_(200, "Inny opis"), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/fake-XXXXXX"));
        const QString historyFile = dir.path() + QStringLiteral("/Pelvara3.dta");
        const auto files = historyWithRow301(historyFile);
        fake.script("R301", {Reply::status_(301), Reply::receipt(), c.later});
        // The fake outlives the loop's passes. With two queries in the first read and one in the
        // second, a pass adds 3, so the second pass starts from 3 and ends at 6.
        const int asked = queries("R301");
        setForms({a.get()});
        int status = 0;
        ASSERT_TRUE(read(false, QStringLiteral("R301"), status));
        ASSERT_EQ(status, 200);
        // Taken between the two reads. Comparing raw bytes also catches a rewrite that would parse
        // to the same row.
        const QByteArray historyBytes = testsupport::readFile(historyFile);
        const QByteArray stateBytes = testsupport::readFile(GetAppParamFileName());
        const THistoryRow acceptedRow = window->Data().Row(0);
        ASSERT_TRUE(acceptedRow.UPO.contains(QStringLiteral("<NumerReferencyjny>R301</NumerReferencyjny>")));
        prompter->clear();
        report->Lines.clear();

        EXPECT_TRUE(read(false, QStringLiteral("R301"), status));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(queries("R301") - asked, 3);
        EXPECT_EQ(window->Data().Row(0), acceptedRow);
        EXPECT_EQ(testsupport::readFile(historyFile), historyBytes);
        EXPECT_EQ(testsupport::readFile(GetAppParamFileName()), stateBytes);
        TIniHistoryFiles reread(historyFile, GetAppParamFileName());
        const auto rows = HistoryFromText(reread.LoadDataProc(QStringLiteral("1")));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].StatusNo, 200);
        EXPECT_EQ(rows[0].UPO, acceptedRow.UPO);
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_TRUE(messages()[0].text.contains(QStringLiteral("a teraz serwer podał status %1").arg(c.laterStatus)));
        EXPECT_TRUE(messages()[0].text.contains(QStringLiteral("Zachowano status 200 i Urzędowe Potwierdzenie Odbioru")));
        EXPECT_TRUE(reportText().contains(QStringLiteral("został już przyjęty (status 200")));
    }
}

// A receipt that names another document is refused with both numbers: the row and the files stay.
TEST_F(AgainstFakeMinistry, AReceiptOfAnotherDocumentIsRefused)
{
    // An otherwise ordinary receipt with its text exchanged, so the foreign reference number is
    // what sets it apart.
    Reply other = Reply::receipt();
    other.text = "<Potwierdzenie><NumerReferencyjny>INNY-NUMER-999</NumerReferencyjny></Potwierdzenie>";
    fake.script("ADVC-REF-1", {other});
    // This test uses the fixture's in-memory histories, whose savedIds would record a save.
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("ADVC-REF-1"), 301, QStringLiteral("W toku"))});
    setForms({a.get()});
    int status = 0;
    QString text, reply;
    // False, in contrast to 102 and 300 above: a refused receipt does not count as an answer, and
    // the reason is handed back in the reply text.
    EXPECT_FALSE(window->OdczytajStatus(window->DajEDeklaracje(false), QStringLiteral("ADVC-REF-1"), status, text, reply));
    EXPECT_TRUE(reply.contains(QStringLiteral("Odrzucono odpowiedź serwera: Urzędowe Potwierdzenie Odbioru w odpowiedzi "
                                              "dotyczy dokumentu o numerze referencyjnym INNY-NUMER-999, a nie dokumentu "
                                              "ADVC-REF-1")))
        << reply.toStdString();
    EXPECT_EQ(window->Data().Row(0).StatusNo, 301);
    EXPECT_TRUE(window->Data().Row(0).UPO.isEmpty());
    EXPECT_TRUE(histories.savedIds.empty());
}

} // namespace
