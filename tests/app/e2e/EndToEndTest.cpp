// The whole road of one filing: the real program's main block on the example input, the send button,
// the signature-data dialog, the sending wizard against the loopback ministry, the history row, the
// status and receipt, the report and the grid. Only the ministry is a stand-in.
#include "app/history/HistoryFiles.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "lib/foundation/UVYRUtils2.h"
#include "support/TestSupport.h"
#include "tests/app/e2e/EndToEndDriver.h"

#include <QApplication>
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

} // namespace

TEST_F(EndToEnd, DeclarationWithAuthorisationDataIsFiledWithReceiptAndShown)
{
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    fake.nextSendRefs({"E2E-REF-1"});
    fake.script("E2E-REF-1", {Reply::status_(301), Reply::status_(301), Reply::validReceipt()});
    const QString history = dir.filePath(QStringLiteral("historia.dta"));

    e2e::EndToEndDriver driver(env);
    QString formId;
    QString gridStatus;
    bool viewShown = false;
    driver.onReady = [&](TSelectFormulToSend_Form& w) {
        ASSERT_NE(w.SelectedFormulData(), nullptr);
        formId = w.SelectedFormulData()->ID();
        w.b_Wyslij->click();
    };
    driver.onFinished = [&](TSelectFormulToSend_Form& w) {
        gridStatus = THistoryTable::CellText(w.Data().Row(0), THistoryTable::colTEST);
        w.mXMLViewClick();
        QTimer::singleShot(50, &w, [&] {
            viewShown = !w.LastHTML().isEmpty();
            w.close();
        });
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(), QStringLiteral("-O=") + history});
    const QStringList& reportAtEnd = driver.reportAtEnd;

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(driver.signatureDialogs, 1);
    EXPECT_TRUE(driver.dialogHadNip);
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
    EXPECT_TRUE(e2e::validAgainst(testsupport::fixture("schemas/pcc3-2023-13064/schemat.xsd"),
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
    // The report and the grid.
    const QString caption = QStringLiteral("KONIEC wysyłania danych zeznania: ");
    EXPECT_TRUE(std::any_of(reportAtEnd.begin(), reportAtEnd.end(), [&](const QString& l) {
        return l.contains(caption) && l.contains(QStringLiteral(" do systemu e-Deklaracje."));
    }));
    EXPECT_EQ(gridStatus, QStringLiteral("WYSŁANE"));
    EXPECT_TRUE(viewShown);
}
