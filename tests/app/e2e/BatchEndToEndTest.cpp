// The whole road of a batch: the real program on three statements (two of one package, one filed so far
// only at the test gateway), "Wyślij" and the mode that merges packages, the signature-data dialog once
// for the one person, one wizard run that files the collective document with the ministry's document
// service and the plain one with the gateway, then every history row and state entry.
#include "app/history/HistoryFiles.h"
#include "app/history/HistoryRow.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "declaration/generator/UDataXSDXML.h"
#include "fakes/MinistrySetup.h"
#include "lib/report/HTMLRaport_Form.h"
#include "support/TestSupport.h"
#include "support/ZipReading.h"
#include "tests/app/e2e/EndToEndDriver.h"
#include "tests/app/e2e/ReceiptCheck.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace fakes;
using namespace wizardtest;

namespace {

const QString kInput = testsupport::fixture(QStringLiteral("batch/trzy-formularze.txt"));
const QString kSchema = testsupport::fixture(QStringLiteral("batch/zbiorczy.xsd"));

// The history file before the run: the third statement was filed so far only at the test gateway.
void seedTestRow(const QString& history)
{
    THistoryRow tested;
    tested.TEST = true;
    tested.DataCzas = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
    tested.Identyfikator = QStringLiteral("E2E-TEST-13");
    tested.StatusNo = 200;
    tested.StatusTx = QStringLiteral("Przyjęty (bramka testowa)");
    tested.XML = QStringLiteral("<a/>");
    const THistoryTexts t = HistoryToTexts({tested});
    OpenHistoryFiles(history)->SaveDataProc(QStringLiteral("ZB"), QStringLiteral("13"), t.AData, t.AStates, t.ANrRefs);
}

// The declaration inside the document service's wrapper: Base64 of a ZIP archive whose one entry is it.
std::string unpackedDocument(const std::string& wrapper)
{
    const size_t a = wrapper.find("<Dokument>"), b = wrapper.find("</Dokument>");
    if (a == std::string::npos || b == std::string::npos) return {};
    const auto entries =
        testsupport::ZipEntries(QByteArray::fromBase64(QByteArray::fromStdString(wrapper.substr(a + 10, b - a - 10))));
    if (!entries || entries->size() != 1 || entries->front().name != QLatin1String("XMLZ.XML")) return {};
    return entries->front().data.toStdString();
}

// The receipt describes the statement sent: the reference, the form, the office and the taxpayer.
void expectReceiptOf(const QString& upo, const std::string& sent, const std::string& ref, const std::string& office)
{
    const e2e::ReceiptSeen receipt = e2e::readReceipt(upo);
    EXPECT_EQ(e2e::receiptMismatch(receipt, sent, ref), "") << upo.toStdString();
    EXPECT_EQ(receipt.formCode, "ZB");
    EXPECT_EQ(receipt.office, office);
    EXPECT_EQ(receipt.nip, "5260250274");
}

} // namespace

TEST(EndToEndBatch, CollectivePackageAndPlainDocumentAreFiledInOneRun)
{
    Environment env;
    QTemporaryDir dir{testsupport::scratchRoot() + QStringLiteral("/e2e-batch-XXXXXX")};
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    fake.scriptSends("KodUrzedu>1435<", "E2E-ZB-2", {Reply::status_(301)});
    fake.script("E2E-ZB-2", {Reply::status_(301), Reply::validReceipt()});
    fake.scriptSends("PodpisDaneAutoryzujace", "E2E-ZB-1", {Reply::status_(301)});
    fake.script("E2E-ZB-1", {Reply::status_(301), Reply::validReceipt()});
    const QString history = dir.filePath(QStringLiteral("historia.dta"));
    seedTestRow(history);
    e2e::EndToEndDriver driver(env);
    std::vector<QString> dialogs;
    bool menuShown = false;
    QTimer menuWait;
    driver.onReady = [&](TSelectFormulToSend_Form& w) {
        // The test statements' definitions and schema stand in the program's folder.
        w.DataXSDXML()->SetApplicationDir(testsupport::fixture(QStringLiteral("batch")));
        // Several documents and a package: "Wyślij" offers the modes; the merging one is chosen.
        QObject::connect(&menuWait, &QTimer::timeout, &w, [&] {
            if (!w.PopupMenu1->isVisible()) return;
            menuWait.stop();
            menuShown = true;
            w.PopupMenu1->close();
            w.m_SendAllZ->trigger();
        });
        menuWait.start(20);
        w.b_Wyslij->click();
    };
    driver.onSignatureData = [&](TEditPodpis_Form& dlg) {
        dialogs.push_back(dlg.DaneAutoryzujace());
        e2e::answerWithAuthorisationData(dlg);
    };
    driver.finished = [](TSelectFormulToSend_Form& w) {
        return !w.DataXSDXML()->IsCreationXML() && !RaportLines().filter(QStringLiteral("KONIEC wysyłania danych: ")).isEmpty();
    };
    driver.limitMs = 60000;
    const int rc = driver.run({QStringLiteral("-D=") + kInput, QStringLiteral("-O=") + history});
    QGuiApplication::setQuitOnLastWindowClosed(true);
    const QStringList& reportAtEnd = driver.reportAtEnd;

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(menuShown);
    // The one person of the collective document and of the plain one was asked once.
    EXPECT_EQ(driver.signatureDialogs, 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].contains(QStringLiteral("NIP=5260250274")));

    // One collective send to the document service, one plain send to the gateway.
    std::vector<RecordedRequest> collective, plain;
    for (const auto& r : fake.requests()) {
        if (r.operation == "WyslijNiepodpisanyDokumentZbiorczyPytanie") collective.push_back(r);
        else if (r.operation.rfind("send", 0) == 0 || r.operation.rfind("Wyslij", 0) == 0) plain.push_back(r);
    }
    ASSERT_EQ(collective.size(), 1u);
    EXPECT_EQ(collective[0].service, Service::Documents);
    EXPECT_EQ(collective[0].checkedStatus, 0) << collective[0].checkDetail;
    EXPECT_NE(collective[0].document.find("<Kwota>1234.50</Kwota>"), std::string::npos) << collective[0].document;
    // The collective declaration: office code 0000 and one position for each form of the package.
    const std::string zbiorczy = unpackedDocument(collective[0].document);
    EXPECT_NE(zbiorczy.find("<tns:KodUrzedu>0000</tns:KodUrzedu>"), std::string::npos) << zbiorczy;
    size_t positions = 0;
    for (size_t at = zbiorczy.find("<tns:Pozycja Typ=\"G\">"); at != std::string::npos;
         at = zbiorczy.find("<tns:Pozycja Typ=\"G\">", at + 1))
        ++positions;
    EXPECT_EQ(positions, 2u);
    EXPECT_NE(zbiorczy.find("<tns:NIP>5260250274</tns:NIP>"), std::string::npos);
    EXPECT_NE(zbiorczy.find("<tns:NIP>7680002466</tns:NIP>"), std::string::npos);
    EXPECT_TRUE(fakes::validAgainst(kSchema, zbiorczy));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].service, Service::Gateway);
    EXPECT_EQ(plain[0].checkedStatus, 0) << plain[0].checkDetail;
    EXPECT_NE(plain[0].document.find("<podp:Kwota>1234.50</podp:Kwota>"), std::string::npos);
    EXPECT_NE(plain[0].document.find("<tns:KodUrzedu>1435</tns:KodUrzedu>"), std::string::npos);
    EXPECT_TRUE(fakes::validAgainst(kSchema, e2e::withoutBlock(plain[0].document, "podp:DaneAutoryzujace")));

    // Every document has its row and its state entry.
    auto files = OpenHistoryFiles(history);
    const auto rows = [&](const char* id) { return HistoryFromText(files->LoadDataProc(QString::fromLatin1(id))); };
    const auto r11 = rows("11"), r12 = rows("12"), r13 = rows("13");
    ASSERT_EQ(r11.size(), 1u);
    EXPECT_EQ(r11[0].Identyfikator, QStringLiteral("E2E-ZB-1"));
    EXPECT_EQ(r11[0].StatusNo.value_or(0), 200);
    EXPECT_FALSE(r11[0].TEST);
    EXPECT_TRUE(r11[0].UPO.contains(QStringLiteral("E2E-ZB-1")));
    expectReceiptOf(r11[0].UPO, collective[0].document, "E2E-ZB-1", "0000");
    ASSERT_EQ(r12.size(), 1u);
    EXPECT_EQ(r12[0].Identyfikator, QStringLiteral("E2E-ZB-1"));
    EXPECT_TRUE(r12[0].XML.startsWith(QStringLiteral("Dane XML są zapamiętane w formularzu: 11 - ")));
    // The statement filed only for testing was filed for real; its test row stays.
    ASSERT_EQ(r13.size(), 2u);
    EXPECT_TRUE(r13[0].TEST);
    EXPECT_EQ(r13[1].Identyfikator, QStringLiteral("E2E-ZB-2"));
    EXPECT_EQ(r13[1].StatusNo.value_or(0), 200);
    EXPECT_FALSE(r13[1].TEST);
    expectReceiptOf(r13[1].UPO, plain[0].document, "E2E-ZB-2", "1435");
    auto* ini = dynamic_cast<TIniHistoryFiles*>(files.get());
    ASSERT_NE(ini, nullptr);
    for (const auto& [id, ref] : {std::pair{"11", "E2E-ZB-1"}, std::pair{"12", "E2E-ZB-1"}, std::pair{"13", "E2E-ZB-2"}})
        EXPECT_TRUE(ini->paramFile->ReadString(QString::fromLatin1(id), QStringLiteral("IdRefs"), {}).contains(QString::fromLatin1(ref)))
            << id;
    EXPECT_FALSE(reportAtEnd.filter(QStringLiteral("KONIEC wysyłania danych: ")).isEmpty());
}
