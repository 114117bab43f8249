// The whole road of one filing: the real program's main block on the example input, the send button,
// the signature-data dialog, the sending wizard against the loopback ministry, the history row, the
// status and receipt, the report and the grid. Only the ministry is a stand-in.
#include "app/history/HistoryFiles.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "app/startup/UDravixCommon.h"
#include "fakes/StyleHostSetup.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Form.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "sending/certs/UCertList_Form.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"
#include "tests/app/e2e/EndToEndDriver.h"
#include "tests/app/e2e/ReceiptCheck.h"
#include "tests/sending/xades/SigningSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <libxml/parser.h>

using namespace fakes;
using namespace wizardtest;

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void TearDown() override
    {
        UVYRUtils2::SetAppParamList({});
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    Environment env;
    QTemporaryDir dir{testsupport::scratchRoot() + QStringLiteral("/e2e-XXXXXX")};
};

// The requests that carried a document, to either service.
std::vector<RecordedRequest> sendsTo(const FakeMinistry& fake)
{
    std::vector<RecordedRequest> sends;
    for (const auto& r : fake.requests())
        if (!r.document.empty()) sends.push_back(r);
    return sends;
}

bool wellFormed(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "row.xml", nullptr, XML_PARSE_NONET);
    if (doc) xmlFreeDoc(doc);
    return doc != nullptr;
}

// The reference numbers the state file holds for a document.
QString stateRefs(const QString& historyFile, const QString& formId)
{
    TIniHistoryFiles files(historyFile, GetAppParamFileName());
    return files.paramFile->ReadString(formId, QStringLiteral("IdRefs"), QString());
}

// The content of the signature's object that carries the declaration (not its signed properties).
std::string signedObject(const std::string& doc)
{
    for (size_t open = doc.find("<ds:Object"); open != std::string::npos; open = doc.find("<ds:Object", open + 1)) {
        const size_t start = doc.find('>', open);
        const size_t end = doc.find("</ds:Object>", open);
        if (start == std::string::npos || end == std::string::npos || end < start) return {};
        const std::string content = doc.substr(start + 1, end - start - 1);
        if (content.rfind("<xades:", 0) != 0) return content;
    }
    return {};
}

// The text of the first element of that qualified name.
std::string elementText(const std::string& doc, const std::string& name)
{
    const size_t open = doc.find("<" + name + ">");
    const size_t end = doc.find("</" + name + ">");
    if (open == std::string::npos || end == std::string::npos) return {};
    const size_t start = open + name.size() + 2;
    return end < start ? std::string() : doc.substr(start, end - start);
}

// The receipt of the example's PCC-3 describes the declaration that was sent.
void expectReceiptOfExample(const QString& upo, const std::string& sent, const std::string& ref)
{
    const e2e::ReceiptSeen receipt = e2e::readReceipt(upo);
    EXPECT_EQ(e2e::receiptMismatch(receipt, sent, ref), "") << upo.toStdString();
    EXPECT_EQ(receipt.formCode, "PCC-3");
    EXPECT_EQ(receipt.pesel, "87112304572");
    EXPECT_NE(receipt.structure.find("PCC-3 (6)"), std::string::npos) << receipt.structure;
}

// What the user sees of one document's history row after a filing with status 200.
struct Filed {
    QString formId, gridStatus;
};

// Picks the selected document and clicks "Wyślij", optionally in test mode chosen from the send menu.
void sendSelected(TSelectFormulToSend_Form& w, Filed& filed, bool testMode)
{
    ASSERT_NE(w.SelectedFormulData(), nullptr);
    filed.formId = w.SelectedFormulData()->ID();
    if (testMode) {
        w.menu_TrybTestowy->trigger();
        ASSERT_TRUE(w.TestMode());
    }
    w.b_Wyslij->click();
}

} // namespace

TEST_F(EndToEnd, DeclarationWithAuthorisationDataIsFiledWithReceiptAndShown)
{
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    // The form view's stylesheet comes from a loopback stand-in of the ministry's form repository.
    StyleHostSetup styles;
    styles.publishPcc3();
    styles.shipSharedStylesheets();
    Prompter::install(env.prompter);
    fake.nextSendRefs({"E2E-REF-1"});
    fake.script("E2E-REF-1", {Reply::status_(301), Reply::status_(301), Reply::validReceipt()});
    const QString history = dir.filePath(QStringLiteral("historia.dta"));

    e2e::EndToEndDriver driver(env);
    QString formId;
    QString gridStatus;
    bool viewShown = false;
    QString viewHtml;
    driver.onReady = [&](TSelectFormulToSend_Form& w) {
        ASSERT_NE(w.SelectedFormulData(), nullptr);
        formId = w.SelectedFormulData()->ID();
        w.b_Wyslij->click();
    };
    // The form view is drawn once the transform has ended; the window closes then (or after 30 s).
    QTimer viewWait;
    QElapsedTimer viewLimit;
    driver.onFinished = [&](TSelectFormulToSend_Form& w) {
        gridStatus = THistoryTable::CellText(w.Data().Row(0), THistoryTable::colTEST);
        w.mXMLViewClick();
        viewLimit.start();
        QObject::connect(&viewWait, &QTimer::timeout, &w, [&] {
            if (w.LastHTML().isEmpty() && viewLimit.elapsed() < 30000) return;
            viewWait.stop();
            viewHtml = w.LastHTML();
            viewShown = w.HTMLForm() && w.HTMLForm()->isVisible();
            w.close();
        });
        viewWait.start(20);
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history});
    const QStringList& reportAtEnd = driver.reportAtEnd;

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(driver.signatureDialogs, 1);
    // The dialog showed the taxpayer's own number, the one the authorisation block carries.
    EXPECT_EQ(driver.dialogNumber, QStringLiteral("87112304572"));
    // One document arrived, with a valid authorisation block and a valid declaration under it.
    std::vector<RecordedRequest> sends;
    for (const auto& r : fake.requests())
        if (r.operation.rfind("send", 0) == 0) sends.push_back(r);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].checkedStatus, 0) << sends[0].checkDetail;
    std::string detail;
    EXPECT_EQ(checkUnsignedDocument(sends[0].document, &detail), 0) << detail;
    EXPECT_NE(sends[0].document.find(">1234.50<"), std::string::npos);
    EXPECT_EQ(sends[0].document.find("<podp:NIP>-"), std::string::npos);
    EXPECT_TRUE(fakes::validAgainst(testsupport::fixture("schemas/pcc3-2023-13064/schemat.xsd"),
                             e2e::withoutBlock(sends[0].document, "podp:DaneAutoryzujace")));
    // The history file holds the row with the reference, status 200, receipt and well-formed XML.
    auto files = OpenHistoryFiles(history);
    const std::vector<THistoryRow> rows = HistoryFromText(files->LoadDataProc(formId));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Identyfikator, QStringLiteral("E2E-REF-1"));
    EXPECT_EQ(rows[0].StatusNo.value_or(0), 200);
    EXPECT_FALSE(rows[0].TEST);
    EXPECT_TRUE(rows[0].UPO.contains(QStringLiteral("E2E-REF-1")));
    const QByteArray xml = rows[0].XML.toUtf8();
    xmlDoc* doc = xmlReadMemory(xml.constData(), int(xml.size()), "row.xml", nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr);
    if (doc) xmlFreeDoc(doc);
    EXPECT_TRUE(rows[0].XML.contains(QStringLiteral("Żebrowski")) || rows[0].XML.contains(QStringLiteral("Łukasz")));
    EXPECT_TRUE(stateRefs(history, formId).contains(QStringLiteral("E2E-REF-1")));
    expectReceiptOfExample(rows[0].UPO, sends[0].document, "E2E-REF-1");
    EXPECT_NE(sends[0].document.find("<podp:PESEL>" + driver.dialogNumber.toStdString() + "</podp:PESEL>"),
              std::string::npos);
    // The report and the grid.
    const QString caption = QStringLiteral("KONIEC wysyłania danych zeznania: ");
    EXPECT_TRUE(std::any_of(reportAtEnd.begin(), reportAtEnd.end(), [&](const QString& l) {
        return l.contains(caption) && l.contains(QStringLiteral(" do systemu e-Deklaracje."));
    }));
    EXPECT_EQ(gridStatus, QStringLiteral("WYSŁANE"));
    EXPECT_TRUE(viewShown);
    EXPECT_TRUE(viewHtml.contains(QStringLiteral("Żebrowski")) || viewHtml.contains(QStringLiteral("Łukasz")))
        << viewHtml.left(2000).toStdString();
}

TEST_F(EndToEnd, DeclarationWithQualifiedSignatureIsVerifiedByTheMinistry)
{
    // A signing certificate of a test CA in the program's certificate folder, the CA trusted.
    fakes::SigningPki pki;
    const fakes::SigningCert jan = pki.Issue(fakes::SigningCertRequest{});
    signtest::resetSources();
    testsupport::writeFile(signtest::p12Folder() + QStringLiteral("/jan.p12"),
                           fakes::SigningPki::Pkcs12(jan, "", "Jan z pliku"));
    testsupport::writeFile(signtest::trustFolder() + QStringLiteral("/ca.pem"), pki.CaPem());
    const QString signerCa = dir.filePath(QStringLiteral("signer-ca.pem"));
    testsupport::writeFile(signerCa, pki.CaPem());

    FakeMinistry::Options options = ministryOptions();
    options.signerCaFile = signerCa.toStdString();   // the ministry trusts only this CA for signers
    FakeMinistry fake(options);
    MinistrySettings settings(fake);
    fake.nextSendRefs({"E2E-SIG-1"});
    fake.script("E2E-SIG-1", {Reply::status_(301), Reply::validReceipt()});
    const QString history = dir.filePath(QStringLiteral("historia.dta"));

    e2e::EndToEndDriver driver(env);
    Filed filed;
    int choosers = 0, offered = 0;
    driver.onReady = [&](TSelectFormulToSend_Form& w) { sendSelected(w, filed, false); };
    driver.onSignatureData = e2e::answerWithSignature;
    driver.onOtherModal = [&](QWidget& modal) {
        auto* chooser = qobject_cast<TCertList_Form*>(&modal);
        if (!chooser || chooser->property("e2eAnswered").toBool()) return false;
        chooser->setProperty("e2eAnswered", true);
        ++choosers;
        offered = chooser->ListBox()->count();
        chooser->ListBox()->setCurrentRow(0);
        chooser->WybierzButton()->click();
        return true;
    };
    driver.onFinished = [&](TSelectFormulToSend_Form& w) {
        filed.gridStatus = THistoryTable::CellText(w.Data().Row(0), THistoryTable::colTEST);
        w.close();
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history});

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(driver.reachedEnd);
    EXPECT_EQ(driver.signatureDialogs, 1);
    EXPECT_EQ(choosers, 1);
    EXPECT_EQ(offered, 1);
    // The engine got the declaration without an authorisation block; the ministry verified the signature.
    ASSERT_EQ(driver.handedOver.size(), 1u);
    EXPECT_FALSE(driver.handedOver[0].contains("DaneAutoryzujace"));
    const std::vector<RecordedRequest> sends = sendsTo(fake);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].checkedStatus, 0) << sends[0].checkDetail;
    EXPECT_NE(sends[0].document.find("<ds:Signature"), std::string::npos);
    EXPECT_EQ(sends[0].document.find("DaneAutoryzujace"), std::string::npos);
    QString verifyOutput;
    EXPECT_TRUE(signtest::xmlsecVerifies(QByteArray::fromStdString(sends[0].document), pki.CaPem(), &verifyOutput))
        << verifyOutput.toStdString();
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(elementText(sends[0].document, "ds:X509Certificate"))),
              jan.CertDer) << "signed with the chosen certificate";
    EXPECT_TRUE(fakes::validAgainst(testsupport::fixture("schemas/pcc3-2023-13064/schemat.xsd"),
                                  signedObject(sends[0].document)));
    // History, state file, report and grid as for any filing.
    auto files = OpenHistoryFiles(history);
    const std::vector<THistoryRow> rows = HistoryFromText(files->LoadDataProc(filed.formId));
    files.reset();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Identyfikator, QStringLiteral("E2E-SIG-1"));
    EXPECT_EQ(rows[0].StatusNo.value_or(0), 200);
    EXPECT_FALSE(rows[0].TEST);
    EXPECT_TRUE(rows[0].UPO.contains(QStringLiteral("E2E-SIG-1")));
    EXPECT_TRUE(wellFormed(rows[0].XML));
    EXPECT_FALSE(rows[0].XML.contains(QStringLiteral("DaneAutoryzujace")));
    EXPECT_TRUE(stateRefs(history, filed.formId).contains(QStringLiteral("E2E-SIG-1")));
    expectReceiptOfExample(rows[0].UPO, sends[0].document, "E2E-SIG-1");
    const QStringList endLines = driver.reportAtEnd.filter(QStringLiteral("KONIEC wysyłania danych zeznania: "));
    ASSERT_EQ(endLines.size(), 1);
    EXPECT_TRUE(endLines[0].contains(QStringLiteral(" do systemu e-Deklaracje.")));
    EXPECT_EQ(filed.gridStatus, QStringLiteral("WYSŁANE"));
}

TEST_F(EndToEnd, TestModeFilesToTheTestGatewayAndRefusesTheReceipt)
{
    // The production gateway and the test gateway are two stand-ins, to see which one is used.
    FakeMinistry production(ministryOptions());
    FakeMinistry testGateway(ministryOptions());
    MinistrySettings settings(production);
    Registry reg;
    reg.writeString(TServiceEndpoints::RegistryKey, "BramkaTest", QString::fromStdString(testGateway.url(Service::Gateway)));
    reg.writeString(TServiceEndpoints::RegistryKey, "DokumentyTest",
                    QString::fromStdString(testGateway.url(Service::Documents)));
    testGateway.nextSendRefs({"E2E-TEST-1"});
    testGateway.script("E2E-TEST-1", {Reply::status_(301), Reply::validReceipt()});
    const QString history = dir.filePath(QStringLiteral("historia.dta"));
    std::vector<QUrl> opened;
    Shell::install([&opened](const QUrl& u) {
        opened.push_back(u);
        return true;
    });

    e2e::EndToEndDriver driver(env);
    Filed filed;
    std::vector<ScriptedPrompter::Asked> receiptAnswers;
    QString clipboardAfter;
    driver.onReady = [&](TSelectFormulToSend_Form& w) { sendSelected(w, filed, true); };
    driver.onFinished = [&](TSelectFormulToSend_Form& w) {
        filed.gridStatus = THistoryTable::CellText(w.Data().Row(0), THistoryTable::colTEST);
        // "Skopiuj identyfikator i otwórz stronę z "UPO"" on the test row.
        env.prompter->clear();
        QApplication::clipboard()->clear();
        w.menu_OtworzUPO->trigger();
        clipboardAfter = QApplication::clipboard()->text();
        receiptAnswers = env.prompter->asked();
        w.close();
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history});

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(driver.reachedEnd);
    // Only the test gateway was spoken to; the document passed its checks.
    EXPECT_EQ(production.requestCount(), 0u);
    const std::vector<RecordedRequest> sends = sendsTo(testGateway);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].checkedStatus, 0) << sends[0].checkDetail;
    EXPECT_NE(sends[0].document.find(">1234.50<"), std::string::npos);
    // The row is a test row, in the history and in the grid; the state file has the reference.
    auto files = OpenHistoryFiles(history);
    const std::vector<THistoryRow> rows = HistoryFromText(files->LoadDataProc(filed.formId));
    files.reset();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Identyfikator, QStringLiteral("E2E-TEST-1"));
    EXPECT_TRUE(rows[0].TEST);
    EXPECT_EQ(rows[0].StatusNo.value_or(0), 200);
    EXPECT_TRUE(wellFormed(rows[0].XML));
    EXPECT_TRUE(stateRefs(history, filed.formId).contains(QStringLiteral("E2E-TEST-1")));
    expectReceiptOfExample(rows[0].UPO, sends[0].document, "E2E-TEST-1");
    EXPECT_EQ(filed.gridStatus, QStringLiteral("TEST"));
    const QStringList& report = driver.reportAtEnd;
    EXPECT_EQ(report.filter(QStringLiteral("KONIEC wysyłania danych zeznania: ")).size(), 1);
    EXPECT_EQ(report.filter(QStringLiteral(" do <font color=\"Red\">TESTOWEGO</font> systemu e-Deklaracje.")).size(), 2)
        << "the opening and the closing line of the send";
    EXPECT_EQ(report.filter(QStringLiteral("przetworzony poprawnie przez <font color=\"Red\">TESTOWY</font>")).size(), 1);
    // The receipt is refused with the notice: nothing copied, no page opened.
    ASSERT_EQ(receiptAnswers.size(), 1u);
    EXPECT_EQ(receiptAnswers[0].caption, QStringLiteral("Drukowanie \"UPO\""));
    EXPECT_TRUE(receiptAnswers[0].text.startsWith(
        QStringLiteral("Wskazane dane zostały wysłane do TESTOWEGO systemu e-Deklaracje.")));
    EXPECT_TRUE(clipboardAfter.isEmpty());
    EXPECT_TRUE(opened.empty());
}

// A history "file" that is a folder (-O= a folder): nothing is sent, and the person is told why before
// the signature data are asked for.
TEST_F(EndToEnd, AHistoryThatCannotBeWrittenSendsNothing)
{
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    Prompter::install(env.prompter);
    const QString folder = dir.filePath(QStringLiteral("Historia [ź]"));
    ASSERT_TRUE(QDir().mkpath(folder));
    env.prompter->answerMessage(mb::IDOK);
    e2e::EndToEndDriver driver(env);
    driver.finished = [&](TSelectFormulToSend_Form& w) { return !w.CommandRunning() && !env.prompter->asked().empty(); };
    ASSERT_EQ(driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + folder}), 0);
    EXPECT_TRUE(driver.handedOver.empty());
    EXPECT_EQ(driver.signatureDialogs, 0);
    EXPECT_EQ(fake.requestCount(), 0u);
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("nie wysłano: nie można by zapisać historii jego wysłania.\n\n")))
        << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains(folder)) << "the reason names the history file";
}
