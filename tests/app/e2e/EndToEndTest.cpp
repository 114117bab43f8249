// The whole road of one filing: the real program's main block on the example input, the send button,
// the signature-data dialog, the sending wizard against the loopback ministry, the history row, the
// status and receipt, the report and the grid. Only the ministry is a stand-in.
#include "app/history/HistoryFiles.h"
#include "app/mainwindow/EDeklaracjeBinding.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "fakes/LocalFileResolver.h"
#include "fakes/StyleHostSetup.h"
#include "app/startup/Program.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/report/HTMLRaport_Form.h"
#include "sending/binding/UEDeklaracje.h"
#include "sending/wizard/WizardSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

using namespace fakes;
using namespace wizardtest;

namespace {

const QString kExample = QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt");

bool validAgainst(const QString& xsd, const std::string& xml)
{
    fakes::LocalFileResolver files(QFileInfo(xsd).absolutePath());
    XmlResolverScope scope(files);
    xmlSchemaParserCtxt* p = xmlSchemaNewParserCtxt(QFile::encodeName(xsd).constData());
    xmlSchema* schema = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    if (!schema) return false;
    xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    xmlSchemaValidCtxt* v = xmlSchemaNewValidCtxt(schema);
    const bool ok = doc && xmlSchemaValidateDoc(v, doc) == 0;
    xmlSchemaFreeValidCtxt(v);
    if (doc) xmlFreeDoc(doc);
    xmlSchemaFree(schema);
    return ok;
}

// The declaration with the authorisation element and its content cut out.
std::string withoutBlock(const std::string& doc, const std::string& element)
{
    const size_t a = doc.find("<" + element);
    const std::string close = "</" + element + ">";
    const size_t b = doc.find(close);
    if (a == std::string::npos || b == std::string::npos) return doc;
    return doc.substr(0, a) + doc.substr(b + close.size());
}

// The program's binding, remembering the declarations it hands to the engine so that the stand-in
// signer can give each back whole.
class RecordingBinding : public TEDeklaracjeBinding {
public:
    RecordingBinding(bool test, QWidget* w, std::vector<QByteArray>* sent) : TEDeklaracjeBinding(test, w), FSent(sent) {}
    bool WizardExecute(const QByteArray& xml, const QStringList& visible, const QString& att, QString& ref,
                       QString& tx, bool bez, QString& answer, const QString& title) override
    {
        FSent->push_back(xml);
        return TEDeklaracjeBinding::WizardExecute(xml, visible, att, ref, tx, bez, answer, title);
    }

private:
    std::vector<QByteArray>* FSent;
};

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
    // The form view's stylesheet comes from a loopback stand-in of the ministry's form repository.
    StyleHostSetup styles;
    styles.publishPcc3();
    styles.shipSharedStylesheets();
    Prompter::install(env.prompter);
    fake.nextSendRefs({"E2E-REF-1"});
    fake.script("E2E-REF-1", {Reply::status_(301), Reply::status_(301), Reply::validReceipt()});
    std::vector<QByteArray> handedOver;
    const QString history = dir.filePath(QStringLiteral("historia.dta"));
    UVYRUtils2::SetAppParamList({QStringLiteral("-D=") + kExample, QStringLiteral("-O=") + history});

    TSelectFormulToSend_Form* window = nullptr;
    bool dialogSeen = false, dialogHadNip = false;
    QString formId;
    QStringList reportAtEnd;
    QString gridStatus;
    bool viewShown = false;
    QString viewHtml;
    int stage = 0;
    QElapsedTimer limit;
    limit.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (limit.elapsed() > 30000) {
            ADD_FAILURE() << "timed out at stage " << stage;
            for (const auto& a : env.prompter->asked()) ADD_FAILURE() << a.caption.toStdString() << ": " << a.text.toStdString();
            for (const QString& l : RaportLines()) std::cerr << l.toStdString() << "\n";
            if (QWidget* m = QApplication::activeModalWidget()) ADD_FAILURE() << m->metaObject()->className();
            QCoreApplication::exit(3);
            return;
        }
        if (stage == 0) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<TSelectFormulToSend_Form*>(w)) window = m;
            if (!window || window->ListBox1->topLevelItemCount() == 0) return;
            ASSERT_NE(window->SelectedFormulData(), nullptr);
            formId = window->SelectedFormulData()->ID();
            // The test program carries no version block of its own: its engine counts as current.
            TEDeklaracje::SetVersionReader([](const QString&) { return QStringLiteral("1.2.0.0"); });
            window->EngineBindingFactory = [&handedOver](bool test, QWidget* w) -> std::unique_ptr<TEngineBinding> {
                return std::make_unique<RecordingBinding>(test, w, &handedOver);
            };
            stage = 1;
            QTimer::singleShot(0, window, [&] { window->b_Wyslij->click(); });
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<TEditPodpis_Form*>(modal)) {
            if (dialogSeen) return;
            dialogSeen = true;
            dialogHadNip = dlg->DaneAutoryzujace().contains(QStringLiteral("NIP="));
            dlg->SetFormats(QStringLiteral("dd-MM-yyyy"), QLatin1Char(','));
            if (dlg->eDataUr->isVisible() && dlg->eDataUr->text().trimmed().isEmpty()) {
                dlg->eDataUrEnter();
                dlg->eDataUr->setText(QStringLiteral("23-11-1987"));
                dlg->eDataUrExit();
            }
            dlg->e_Kwota->setText(QStringLiteral("1 234,5"));
            dlg->e_KwotaExit();
            dlg->BitBtn1->click();
            return;
        }
        if (auto* wiz = qobject_cast<TWendra_Form*>(modal)) {
            if (wiz->ActivePage() == TWendra_Form::pgData) wiz->Podpisz();
            else if (wiz->ActivePage() == TWendra_Form::pgSigned) wiz->Wyslij();
            else if (wiz->ActivePage() == TWendra_Form::pgSend && idle(*wiz)) wiz->Zamknij();
            return;
        }
        if (stage == 1 && !modal && window->Data().Count() > 0 && !window->DataXSDXML()->IsCreationXML() &&
            window->Data().Row(0).StatusNo.value_or(0) == 200 &&
            RaportLines().filter(QStringLiteral("KONIEC wysyłania danych zeznania: ")).size() == 1) {
            stage = 2;
            reportAtEnd = RaportLines();
            gridStatus = THistoryTable::CellText(window->Data().Row(0), THistoryTable::colTEST);
            window->mXMLViewClick();
            return;
        }
        if (stage == 2 && !window->LastHTML().isEmpty()) {
            stage = 3;
            viewHtml = window->LastHTML();
            viewShown = window->HTMLForm() && window->HTMLForm()->isVisible();
            window->close();
        }
    });
    driver.start(20);
    const int rc = RunProgram();
    driver.stop();
    wizardseams::SetQueueSigner(nullptr);
    TEDeklaracje::SetVersionReader(nullptr);

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(dialogHadNip);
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
    EXPECT_TRUE(validAgainst(testsupport::fixture("schemas/pcc3-2023-13064/schemat.xsd"),
                             withoutBlock(sends[0].document, "podp:DaneAutoryzujace")));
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
    EXPECT_TRUE(viewHtml.contains(QStringLiteral("Żebrowski")) || viewHtml.contains(QStringLiteral("Łukasz")))
        << viewHtml.left(2000).toStdString();
}
