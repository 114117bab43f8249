// The single send's edge roads, one case each, against the loopback ministry: the deadline question,
// interrupted and failed sends (with the question whether to go on), an answer without a reference, a
// reference of a document stored for later, a cancelled signature-data dialog, a form that cannot be
// filed without a signature, the host's authorisation data, the XML preview and a generation error.
// The real generator builds each declaration; a binding double hands it to the ministry through the
// real gateway client and asks the ministry for its status, as the engine would.
#include "../mainwindow/GatewayQueryBinding.h"
#include "../mainwindow/MainWindowSupport.h"

#include "app/signdialog/UEditPodpis_Form.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "lib/labels/UHtmlLabel.h"
#include "declaration/generator/GeneratorEngines.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "fakes/FakeMinistry.h"
#include "fakes/MinistrySetup.h"
#include "fakes/ScriptedTlsServer.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace mwtest;
using namespace fakes;

namespace {

// What the binding double was handed.
struct Handed {
    int sends = 0;
    bool bezPodpisu = false;
    QByteArray xml;
};

// Sends through the real gateway client to the loopback ministry and reads statuses from it. A document
// whose title holds "[odlozony]" is kept by the engine for later sending: a "?" reference, no result.
class GatewayBinding : public GatewayQueryBinding {
public:
    GatewayBinding(bool test, bool queueEngine, std::shared_ptr<Handed> handed)
        : GatewayQueryBinding(test), FQueue(queueEngine), FHanded(std::move(handed))
    {
    }
    bool NewWizard(bool) override { return FQueue; }
    bool WizardExecute(const QByteArray& xml, const QStringList&, const QString&, QString& ref, QString& tx,
                       bool bez, QString& answer, const QString& title) override
    {
        ++FHanded->sends;
        FHanded->bezPodpisu = bez;
        FHanded->xml = xml;
        if (title.contains(QLatin1String("[odlozony]"))) {
            ref = QStringLiteral("?0001");
            return false;
        }
        if (title.contains(QLatin1String("[przerwany]"))) return false;   // the user broke the wizard off
        TSendDataEDeklaracje client;
        client.GatewayTest = FTest;
        client.SignatureType = bez ? stPIT_EDEK : stCert_EDEK;
        // As the queue does: a 101 asks for the document again, and a number it gave stays the
        // document's when a later send fails.
        bool sent = false;
        QString given;
        for (int tries = 0; tries < 3; ++tries) {
            sent = bez ? client.SendDataWithoutCert(xml) : client.SendDataWithCert(xml, QByteArray());
            if (!client.NrRef.isEmpty()) given = client.NrRef;
            if (!sent || client.Status() != 101) break;
        }
        ref = client.NrRef.isEmpty() ? given : client.NrRef;
        tx = client.StatusOpis();
        if (IErrorPtr e = client.LastError()) answer = e->GetText();
        return sent && client.Status() > 0 && client.Status() < 400;
    }

private:
    bool FQueue;
    std::shared_ptr<Handed> FHanded;
};

// The statements of the case: "ok" (may go without a signature), "kw" (its definition offers no filing
// without a signature), "bad" (a NIP the schema refuses), "later" (kept by the engine for later), "broken"
// (the wizard broken off before anything was sent).
enum class Kind { Ok, Kw, Bad, Later, Broken };

enum class Command { Send, SendTwo, Preview };

enum class Dialog { None, WithoutSignature, Cancel };

struct Expect {
    int sends;                       // documents handed to the engine
    int dialogs;                     // signature-data dialogs shown
    std::vector<int> rows;           // history rows per form, as read back
    std::vector<QString> boxes;      // the beginnings of the boxes shown, in order (status boxes aside)
    std::vector<QString> report;     // lines the report contains
    std::vector<QString> notInReport;
    QString lastRowStatus = {};      // the status text of form 1's newest row, when given
    QString lastRowRef = {};         // and its reference number
};

struct FailureCase {
    const char* name;
    std::vector<Kind> forms;
    Command command = Command::Send;
    Dialog dialog = Dialog::WithoutSignature;
    std::function<void(FakeMinistry&)> ministry;   // scripts the ministry's answers
    std::vector<int> answers;                      // answers to the questions asked, in order
    QString ext;                                   // the host's authorisation data
    bool deadlineToday = false;
    bool queueEngine = true;
    Expect expect;
    std::function<void(const Handed&)> check = nullptr;
    bool firstSaved = false;                       // form 1's history was saved
    std::vector<THistoryRow> history = {};         // form 1's history before the command
    QString cannotRecord = {};                     // why the history could not record a send
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const QString kBoxFailed = QStringLiteral("Wysłanie zeznania \"ZB 1\" nie powiodło się !");
const QString kNoReference = QStringLiteral("Wystąpił nieznany problem z wysyłką danych. Brak identyfikatora danych.");
const QString kUserBreak = QStringLiteral("Wysłanie zeznania \"ZB 1\" zostało przerwane przez użytkownika!");
const QString kEndOfSend = QStringLiteral("KONIEC wysyłania danych zeznania: ZB 1");

// A gateway for replies the loopback ministry never gives, kept until the case ends.
std::unique_ptr<ScriptedTlsServer>& scriptedGateway()
{
    static std::unique_ptr<ScriptedTlsServer> server;
    return server;
}

// The production gateway answers the first send 101 with the number R-101, and cuts its reply to the next.
void numbered101ThenCut(FakeMinistry&)
{
    auto body = [](const std::string& inner) {
        return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><ns:r xmlns:ns=\"urn:r\">" +
               inner + "</ns:r></e:Body></e:Envelope>";
    };
    auto sends = std::make_shared<int>(0);
    scriptedGateway() = std::make_unique<ScriptedTlsServer>([=](const std::string&, const std::string&) {
        if (++*sends == 1) return ScriptedTlsServer::Act::reply(body("<ns:status>101</ns:status><ns:refId>R-101</ns:refId>"));
        return ScriptedTlsServer::Act::cut(body("<ns:status>301</ns:status><ns:refId>R-101</ns:refId>"));
    });
    Registry().writeString(TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"),
                           QString::fromStdString(scriptedGateway()->url()));
}

// Every send to the ministry gets this number and these answers.
std::function<void(FakeMinistry&)> sendsAnswer(std::vector<Reply> replies, std::string ref = "R-1")
{
    return [replies = std::move(replies), ref](FakeMinistry& fake) {
        fake.nextSendRefs({ref});
        fake.script(ref, replies);
    };
}

QStringList inputLines(const std::vector<Kind>& kinds)
{
    QStringList lines;
    int n = 0;
    for (Kind k : kinds) {
        ++n;
        lines << QStringLiteral("[FORM_%1]").arg(n) << QStringLiteral("symbol=ZB") << QStringLiteral("alias=ZB")
              << QStringLiteral("name=ZB %1%2")
                     .arg(n)
                     .arg(k == Kind::Later ? QStringLiteral(" [odlozony]")
                                           : k == Kind::Broken ? QStringLiteral(" [przerwany]") : QString())
              << QStringLiteral("ID=%1").arg(n) << QStringLiteral("Type=ZB")
              << (k == Kind::Kw ? QStringLiteral("DIGXName=ZBIORKW") : QStringLiteral("DIGXName=ZBIOR"))
              << (k == Kind::Bad ? QStringLiteral("P1=12") : QStringLiteral("P1=5260250274"))
              << QStringLiteral("P2=Nowak") << QStringLiteral("P3=Jan") << QStringLiteral("P4=1980-05-15")
              << QStringLiteral("P5=10.00") << QStringLiteral("P6=1471") << QString();
    }
    return lines;
}

class SendFailures : public MainWindowTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallGeneratorEngines();
        // The fixture definitions, and one that offers no filing without a signature.
        const QDir from(testsupport::fixture(QStringLiteral("batch")));
        for (const QString& f : from.entryList(QDir::Files)) QFile::copy(from.filePath(f), folder.filePath(f));
        QFile plain(from.filePath(QStringLiteral("ZBIOR.DIGX")));
        ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
        QByteArray kw = plain.readAll();
        kw.replace("  Eksport('JESTBEZPODPISU') := 1;\n", "");
        testsupport::writeFile(folder.filePath(QStringLiteral("ZBIORKW.DIGX")), kw);
        window->DataXSDXML()->SetApplicationDir(folder.path());

        MinistrySettings settings(fake);
        driver.start([this] { answerDialog(); });
    }
    void TearDown() override
    {
        scriptedGateway().reset();
        MainWindowTest::TearDown();
        GeneratorEngines() = {};
    }
    void answerDialog()
    {
        auto* dlg = qobject_cast<TEditPodpis_Form*>(QApplication::activeModalWidget());
        if (!dlg || dlg->property("answered").toBool()) return;
        dlg->setProperty("answered", true);
        ++dialogs;
        descriptions.push_back(dlg->HtmlLabel1->Caption());
        if (dialog == Dialog::Cancel) {
            dlg->BitBtn3->click();
            return;
        }
        dlg->SetFormats(QStringLiteral("dd-MM-yyyy"), QLatin1Char(','));
        dlg->e_Kwota->setText(QStringLiteral("1 234,5"));
        dlg->e_KwotaExit();
        dlg->BitBtn1->click();
    }

    QTemporaryDir folder{testsupport::scratchRoot() + QStringLiteral("/sendone-XXXXXX")};
    FakeMinistry fake;
    TZestawFormularzy forms;
    ModalAnswerer driver;
    Dialog dialog = Dialog::None;
    int dialogs = 0;
    std::vector<QString> descriptions;   // what each signature-data dialog said of filing without a signature
};

} // namespace

TEST_P(SendFailures, EachRoadEndsAsTheUserIsTold)
{
    const FailureCase& c = GetParam();
    auto handed = std::make_shared<Handed>();
    window->EngineBindingFactory = [s = script, handed, q = c.queueEngine](bool test, QWidget*) {
        s->madeFor.push_back(test);
        return std::unique_ptr<TEngineBinding>(std::make_unique<GatewayBinding>(test, q, handed));
    };
    if (c.ministry) c.ministry(fake);
    if (!c.history.empty()) histories.data[QStringLiteral("1")] = historyOf(c.history);
    window->OnCheckSaveData = [why = c.cannotRecord](const QString&) { return why; };
    for (int a : c.answers) prompter->answerMessage(a);
    dialog = c.dialog;
    window->ExtAuthenticationData = c.ext;
    if (c.deadlineToday)
        window->OnGetTerminRozliczenia = [this](QObject*, TFormulData*, QDateTime& when) { when = clock->now(); };
    forms.LoadFromStrings(inputLines(c.forms));
    TFormulList list;
    for (int i = 0; i < forms.Count(); ++i) list.append({forms.Items(i)->UserShortCaption(), forms.Items(i)});
    window->SetFormulList(list);
    window->SelectFormulData(forms.Items(0));

    switch (c.command) {
    case Command::Send: window->b_WyslijClick(window->menu_Wylij); break;
    case Command::SendTwo: {
        // A host's send of several documents: the question whether to go on comes between them.
        QList<QByteArray> xmls;
        window->TworzXML(true, list, xmls, false);
        break;
    }
    case Command::Preview: window->PokazDane_menuClick(); break;
    }

    const Expect& e = c.expect;
    EXPECT_EQ(handed->sends, e.sends);
    EXPECT_EQ(dialogs, e.dialogs);
    // The definition's start script gives the description; its Polish letters must survive the reading.
    for (const QString& d : descriptions)
        EXPECT_EQ(d, QStringLiteral("Zestawienie można wysłać <b>bez podpisu kwalifikowanego</b>.")) << d.toStdString();
    for (size_t i = 0; i < e.rows.size(); ++i) {
        auto it = histories.data.find(QString::number(i + 1));
        const size_t rows = it == histories.data.end() ? 0 : HistoryFromText(it->second).size();
        EXPECT_EQ(rows, size_t(e.rows[i])) << "form " << i + 1;
    }
    // The boxes expected, in order; any other box is only the status of an accepted send.
    size_t next = 0;
    for (const auto& box : messages()) {
        if (next < e.boxes.size() && box.text.startsWith(e.boxes[next])) ++next;
        else EXPECT_EQ(box.flags & mb::ICON_MASK, mb::ICONINFORMATION) << box.text.toStdString();
    }
    EXPECT_EQ(next, e.boxes.size()) << reportText().toStdString();
    for (const QString& l : e.report) EXPECT_TRUE(reportText().contains(l)) << l.toStdString();
    for (const QString& l : e.notInReport) EXPECT_FALSE(reportText().contains(l)) << l.toStdString();
    if (!e.lastRowStatus.isEmpty()) {
        // A possibly filed row: the same in the window's table as read back from the history.
        const THistoryTable& table = window->Data();
        ASSERT_GT(table.Count(), 0);
        const THistoryRow& row = table.Row(table.Count() - 1);
        EXPECT_EQ(row.StatusTx, e.lastRowStatus);
        EXPECT_EQ(row.Identyfikator, e.lastRowRef);
        EXPECT_TRUE(row.MozeZlozony);
        EXPECT_FALSE(row.StatusNo.has_value());
        EXPECT_EQ(THistoryTable::CellText(row, THistoryTable::colTEST), QStringLiteral("   ?")) << "not filed";
        const auto stored = HistoryFromText(histories.data[QStringLiteral("1")]);
        ASSERT_FALSE(stored.empty());
        for (int col : {int(THistoryTable::colTEST), int(THistoryTable::colStatusNo), int(THistoryTable::colStatusTx)})
            EXPECT_EQ(THistoryTable::CellText(stored.back(), col), THistoryTable::CellText(row, col)) << "column " << col;
    }
    if (c.check) c.check(*handed);
    const bool saved = std::find(histories.savedIds.begin(), histories.savedIds.end(), QStringLiteral("1")) !=
                       histories.savedIds.end();
    EXPECT_EQ(saved, c.firstSaved || (!e.rows.empty() && e.rows[0] > int(c.history.size())));
}

INSTANTIATE_TEST_SUITE_P(
    SendOne, SendFailures,
    ::testing::Values(
        FailureCase{"DeadlineTodayAnsweredNo", {Kind::Ok}, Command::Send, Dialog::WithoutSignature, nullptr, {mb::IDNO},
                    {}, true, true, Expect{0, 0, {0}, {QStringLiteral("Dzisiaj (")}, {}, {kEndOfSend}},
                    nullptr},
        FailureCase{"DeadlineTodayAnsweredYes", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(301), Reply::validReceipt()}), {mb::IDYES}, {}, true, true,
                    Expect{1, 1, {1}, {QStringLiteral("Dzisiaj (")}, {kEndOfSend}, {}}, nullptr},
        FailureCase{"InterruptedWithoutAnyAnswer", {Kind::Broken}, Command::Send, Dialog::WithoutSignature,
                    nullptr, {}, {}, false, true,
                    Expect{1, 1, {0}, {QStringLiteral("Wysłanie zeznania \"ZB 1 [przerwany]\" zostało przerwane!")},
                           {QStringLiteral("Wysłanie danych zostało przerwane!")}, {kEndOfSend}},
                    nullptr},
        // The reply to the send was lost: the ministry may hold the document. The attempt stays in the
        // history as not filed, with what the engine said, and nothing advises sending it again.
        FailureCase{"LostReplyRecordedAsNotFiled", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::cut()}), {}, {}, false, true,
                    Expect{1, 1, {1},
                           {kBoxFailed + QStringLiteral("\n\nWystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał "
                                                        "przesyłanie danych: odebrano niepełną odpowiedź.\"\n") +
                            TError::MayHaveArrivedLine()},
                           {TError::MayHaveArrivedLine(), kEndOfSend},
                           {QStringLiteral("Prawdopodobnie należy powtórzyć")},
                           QStringLiteral("Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych: "
                                          "odebrano niepełną odpowiedź.\" ") + TError::MayHaveArrivedLine()},
                    nullptr, true},
        // After a 101 that gave a number the document is sent again and that reply is cut: the row keeps the
        // number, the line says to ask for the status, and nothing reads as "not accepted".
        FailureCase{"LostReplyAfterA101KeepsItsNumber", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    numbered101ThenCut, {}, {}, false, true,
                    Expect{1, 1, {1},
                           {kBoxFailed + QStringLiteral("\n\nWystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał "
                                                        "przesyłanie danych: odebrano niepełną odpowiedź.\"\n") +
                            TError::MayHaveArrivedLine(true)},
                           {TError::MayHaveArrivedLine(true), kEndOfSend},
                           {QStringLiteral("wystąpiły błędy"), QStringLiteral("nie został przyjęty"),
                            QStringLiteral("Prawdopodobnie należy powtórzyć")},
                           QStringLiteral("Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych: "
                                          "odebrano niepełną odpowiedź.\" ") + TError::MayHaveArrivedLine(true),
                           QStringLiteral("R-101")},
                    [](const Handed&) { EXPECT_EQ(scriptedGateway()->requestCount(), 2u) << "two sends, no status query"; },
                    true},
        FailureCase{"RefusedLastDocument", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(408)}), {}, {}, false, false,
                    Expect{1, 1, {0}, {kBoxFailed}, {QStringLiteral("Wysłanie danych zeznania nie powiodło się !"), kEndOfSend},
                           {}},
                    nullptr},
        FailureCase{"RefusedThenStop", {Kind::Ok, Kind::Ok}, Command::SendTwo, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(408)}), {mb::IDNO}, {}, false, false,
                    Expect{1, 1, {0, 0},
                           {QStringLiteral("Wysłanie zeznania \"ZB 1\" nie powiodło się !\n\nCzy kontynuować")}, {},
                           {kEndOfSend}},
                    nullptr},
        FailureCase{"RefusedThenGoOn", {Kind::Ok, Kind::Ok}, Command::SendTwo, Dialog::WithoutSignature,
                    [](FakeMinistry& f) {
                        f.nextSendRefs({"R-1", "R-2"});
                        f.script("R-1", {Reply::status_(408)});
                        f.script("R-2", {Reply::status_(301), Reply::validReceipt()});
                    },
                    {mb::IDYES}, {}, false, false,
                    Expect{2, 2, {0, 1}, {QStringLiteral("Wysłanie zeznania \"ZB 1\" nie powiodło się !\n\nCzy kontynuować")},
                           {kEndOfSend, QStringLiteral("KONIEC wysyłania danych zeznania: ZB 2")}, {}},
                    nullptr},
        // Sent by the engine's word, without a number: the ministry may hold the document; nothing
        // advises sending it again.
        FailureCase{"AnswerWithoutReference", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(101)}), {}, {}, false, true,
                    Expect{1, 1, {1}, {kNoReference + QStringLiteral("\n\n") + TError::MayHaveArrivedLine()},
                           {QStringLiteral("Brak identyfikatora danych.<br>"), kEndOfSend},
                           {QStringLiteral("Prawdopodobnie należy powtórzyć")}},
                    nullptr, true},
        // A send that never left files nothing: no row, only the reason.
        FailureCase{"RefusedConnectionAddsNoRow", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    [](FakeMinistry&) {
                        Registry().writeString(TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"),
                                               QStringLiteral("https://127.0.0.1:%1/uslugi").arg(UnusedLoopbackPort()));
                    },
                    {}, {}, false, true,
                    Expect{1, 1, {0},
                           {kBoxFailed + QStringLiteral("\n\nWystąpił problem połączeniem: \"Nie można połączyć się z "
                                                        "serwerem 127.0.0.1 (")},
                           {kEndOfSend}, {TError::MayHaveArrivedLine().toHtmlEscaped()}},
                    nullptr},
        // The last send may have filed the document: "Wyślij >>" asks first, and "Nie" sends nothing.
        FailureCase{"PossiblyFiledAskedAndNoSendsNothing", {Kind::Ok}, Command::Send, Dialog::WithoutSignature, nullptr,
                    {mb::IDNO}, {}, false, true,
                    Expect{0, 0, {1}, {QStringLiteral("Ten dokument był już wysłany (")}, {}, {kEndOfSend}},
                    nullptr, false, {possiblyFiled()}},
        FailureCase{"PossiblyFiledAskedAndYesSendsAgain", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(301), Reply::validReceipt()}), {mb::IDYES}, {}, false, true,
                    Expect{1, 1, {2}, {QStringLiteral("Ten dokument był już wysłany (")}, {kEndOfSend}, {}},
                    nullptr, true, {possiblyFiled()}},
        // A filing the history could not record would read as not sent: it does not begin.
        FailureCase{"SendThatCouldNotBeRecordedDoesNotBegin", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    nullptr, {}, {}, false, true,
                    Expect{0, 0, {0},
                           {QStringLiteral("Zeznania \"ZB 1\" nie wysłano: nie można by zapisać historii jego wysłania."
                                           "\n\nPlik jest folderem.")},
                           {QStringLiteral("Zeznania nie wysłano: nie można by zapisać jego historii. Plik jest folderem.")},
                           {QStringLiteral("Trwa podpisywanie danych i wysyłanie.")}},
                    nullptr, false, {}, QStringLiteral("Plik jest folderem.")},
        // A possibly filed test row asks nothing of a production send.
        FailureCase{"PossiblyFiledAtTheTestGatewayAsksNothing", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(301), Reply::validReceipt()}), {}, {}, false, true,
                    Expect{1, 1, {2}, {}, {kEndOfSend}, {}}, nullptr, true, {possiblyFiled(true)}},
        FailureCase{"StoredForLaterAddsNoRow", {Kind::Later}, Command::Send, Dialog::WithoutSignature, nullptr, {}, {},
                    false, true,
                    Expect{1, 1, {0}, {QStringLiteral("Wysłanie zeznania \"ZB 1 [odlozony]\" nie powiodło się !")},
                           {QStringLiteral("Wysłanie danych zeznania nie powiodło się !")}, {}},
                    nullptr},
        FailureCase{"SignatureDataDialogCancelled", {Kind::Ok}, Command::Send, Dialog::Cancel, nullptr, {}, {}, false,
                    true,
                    Expect{0, 1, {0}, {kUserBreak},
                           {QStringLiteral("Wysłanie danych zostało przerwane przez użytkownika!")}, {kEndOfSend}},
                    nullptr},
        FailureCase{"FormWithoutFilingWithoutSignatureAsksNothing", {Kind::Kw}, Command::Send,
                    Dialog::WithoutSignature, sendsAnswer({Reply::status_(301), Reply::validReceipt()}), {}, {}, false,
                    true, Expect{1, 0, {1}, {}, {kEndOfSend}, {}},
                    [](const Handed& h) {
                        EXPECT_FALSE(h.bezPodpisu);
                        EXPECT_FALSE(h.xml.contains("DaneAutoryzujace"));
                    }},
        FailureCase{"HostAuthorisationDataWithAmount", {Kind::Ok}, Command::Send, Dialog::WithoutSignature,
                    sendsAnswer({Reply::status_(301), Reply::validReceipt()}), {},
                    QStringLiteral("NIP=5260250274,NAZWISKO=Nowak,IMIE1=Jan,DATAUR=1980-05-15,KWOTAPOP=1234.5"), false,
                    true, Expect{1, 0, {1}, {}, {kEndOfSend}, {}},
                    [](const Handed& h) {
                        EXPECT_TRUE(h.bezPodpisu);
                        EXPECT_TRUE(h.xml.contains("<podp:Kwota>1234.50</podp:Kwota>")) << h.xml.toStdString();
                        EXPECT_TRUE(h.xml.contains("<podp:DataUrodzenia>1980-05-15</podp:DataUrodzenia>"));
                    }},
        FailureCase{"PreviewShowsTheXmlOnly", {Kind::Ok}, Command::Preview, Dialog::WithoutSignature, nullptr, {}, {},
                    false, true,
                    Expect{0, 0, {0}, {}, {QStringLiteral("<b>Dane XML:</b>"), QStringLiteral("<b>Koniec danych XML.</b>"),
                                           QStringLiteral("5260250274")},
                           {QStringLiteral("Trwa podpisywanie danych i wysyłanie.")}},
                    nullptr},
        FailureCase{"GenerationErrorEndsBeforeSending", {Kind::Bad}, Command::Send, Dialog::WithoutSignature, nullptr,
                    {}, {}, false, true,
                    Expect{0, 0, {0}, {QStringLiteral("Wystąpiły błędy podczas tworzenia pliku XML z zeznaniem ZB 1")},
                           {QStringLiteral("Wystąpiły błędy podczas tworzenia pliku XML. Wysyłanie danych nie może być "
                                           "kontynuowane.")},
                           {QStringLiteral("Trwa podpisywanie danych i wysyłanie.")}},
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The preview asks the engine nothing: its component is made and freed, no query, no send.
TEST_F(SendFailures, PreviewMakesNoBindingCallButTheComponent)
{
    auto handed = std::make_shared<Handed>();
    window->EngineBindingFactory = [s = script, handed](bool test, QWidget*) {
        s->madeFor.push_back(test);
        return std::unique_ptr<TEngineBinding>(std::make_unique<GatewayBinding>(test, true, handed));
    };
    forms.LoadFromStrings(inputLines({Kind::Ok}));
    window->SetFormulList({{forms.Items(0)->UserShortCaption(), forms.Items(0)}});
    window->SelectFormulData(forms.Items(0));
    window->PokazDane_menuClick();
    EXPECT_EQ(script->madeFor.size(), 1u);
    EXPECT_EQ(fake.requestCount(), 0u);
    EXPECT_TRUE(histories.savedIds.empty());
}
