// The engine's exported C functions: the library a C host loads, the names it exports, the edge cases
// of queuing and status queries, and the self-test against the loopback ministry.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "../wizard/WizardSupport.h"
#include "platform/Registry.h"
#include "sending/exports/DravixEngine.h"
#include "sending/exports/UWendraExports.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/HalfAnsweringDisplay.h"
#include "support/SilentDisplay.h"
#include "support/TestSupport.h"

using namespace fakes;
using namespace wizardtest;

namespace {

const QByteArray kBlockXml =
    "<Deklaracja xmlns=\"urn:d\"><KodUrzedu>1010</KodUrzedu><podp:DaneAutoryzujace xmlns:podp=\"urn:p\">"
    "<podp:NIP>5260250274</podp:NIP><podp:Kwota>12.5</podp:Kwota></podp:DaneAutoryzujace></Deklaracja>";

struct StatusOut {
    const char* ref = "x";
    int32_t status = 5;
    const char* txt = "x";
    const char* upo = "x";
    const char* err = "x";
    int32_t call(const char* id, bool online, bool test = false)
    {
        return _GetStatus(id, &ref, &status, &txt, &upo, test ? -1 : 0, online ? -1 : 0, &err);
    }
};

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { _RemoveXML(nullptr); }
    void TearDown() override { _RemoveXML(nullptr); }
    Environment env;
};

class ExportsAgainstFake : public ExportsTest {
protected:
    FakeMinistry fake{[] {
        FakeMinistry::Options o = ministryOptions();
        o.acceptAfterPolls = 0;
        return o;
    }()};
    MinistrySettings settings{fake};
};

// Presses the wizard's buttons whenever it is the modal window: sign, then send.
class WizardDriver {
public:
    WizardDriver()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* form = qobject_cast<TWendra_Form*>(QApplication::activeModalWidget());
            if (!form) return;
            seen = true;
            if (form->ActivePage() == TWendra_Form::pgData) form->Podpisz();
            else if (form->ActivePage() == TWendra_Form::pgSigned) form->Wyslij();
        });
        FTimer.start(20);
    }
    bool seen = false;

private:
    QTimer FTimer;
};

} // namespace

TEST(ExportsLibrary, HostWrittenInCLoadsIt)
{
    QProcess host;
    host.start(QStringLiteral(DRAVIX_C_HOST), {QStringLiteral(DRAVIX_ENGINE_LIB)});
    ASSERT_TRUE(host.waitForFinished(60000));
    const QByteArray out = host.readAllStandardOutput() + host.readAllStandardError();
    EXPECT_EQ(host.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.startsWith("OK")) << out.constData();
}

namespace {

// The names a module defines in its dynamic symbol table.
QSet<QString> dynamicNames(const QString& file)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {"-D", "--defined-only", file});
    nm.waitForFinished(60000);
    QSet<QString> names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 3) names.insert(QString::fromLatin1(parts[2]).section(u'@', 0, 0));
    }
    return names;
}

const QSet<QString> kEngineNames{"_AddXML",  "_AddXML2",    "_AddXML3",       "_ShowWizard",
                                 "_ShowWizardNew", "_GetStatus", "_RemoveXML", "_SetEngineMode",
                                 "_TestEngineMode", "_ExtractDaneAutoryzujace", "ZIPDataSize"};

} // namespace

TEST(ExportsLibrary, ExportsExactlyTheElevenNames)
{
    const QSet<QString> names = dynamicNames(QStringLiteral(DRAVIX_ENGINE_LIB));
    EXPECT_EQ(names, kEngineNames) << QStringList(names.values()).join(u' ').toStdString();
}

TEST(ExportsLibrary, ProgramExportsTheSameFromItsExecutable)
{
    const QSet<QString> names = dynamicNames(QStringLiteral(DRAVIX_PROGRAM));
    for (const QString& n : kEngineNames) EXPECT_TRUE(names.contains(n)) << n.toStdString();
}

TEST_F(ExportsTest, AddXML2TakesTheAttachmentListOutOfTheDocument)
{
    const char* id = nullptr;
    const QByteArray xml = "<Deklaracja><A>1</A><Ex_AttachmentFileNames>/tmp/a.pdf\r\n/tmp/b ż.pdf</Ex_AttachmentFileNames></Deklaracja>";
    ASSERT_EQ(_AddXML2(xml.constData(), "R-7", 302, "T", &id), -1);
    EXPECT_STREQ(id, "R-7");
    const TXMLData* d = XMLDataList().GetXMLDataByRefId("R-7");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FAttachmentFileNames, QStringList({"/tmp/a.pdf", QStringLiteral("/tmp/b ż.pdf")}));
    EXPECT_EQ(d->FXML, "<Deklaracja><A>1</A></Deklaracja>");
    EXPECT_EQ(d->FStatus, 302);
}

TEST_F(ExportsAgainstFake, AHostsReferenceNumberMustBePlainAsciiOfAServiceNumbersLength)
{
    // A host's reference number is sent in the services' status requests: characters that XML cannot
    // carry, letters beyond ASCII and lengths no service issues are refused, queued or asked about.
    const struct {
        const char* what;
        QByteArray ref;
    } refused[] = {
        {"control character", "R\x01" "7"}, {"line break", "R\n7"}, {"delete", "R\x7F"},
        {"beyond ASCII", "R\xC5\xBB"},      {"too long", QByteArray(65, 'A')},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const char* id = nullptr;
        EXPECT_EQ(_AddXML2(kBlockXml.constData(), c.ref.constData(), 302, "T", &id), 0);
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(XMLDataList().Count(), 0);
        StatusOut o;
        EXPECT_EQ(o.call(c.ref.constData(), true), 0);
        EXPECT_EQ(o.ref, nullptr);
    }
    EXPECT_EQ(fake.requestCount(), 0u);

    // No file name is made from a reference number; markup is escaped where it is sent.
    const QByteArray longest(64, 'b');
    const struct {
        const char* what;
        QByteArray given, queued;
    } accepted[] = {
        {"service number", "2f6d0e1c9a8b47d5b3e2a1f0c9d8e7b6", "2f6d0e1c9a8b47d5b3e2a1f0c9d8e7b6"},
        {"way up", "../../etc/passwd", "../../etc/passwd"},
        {"markup", "<a>R&amp;</a>", "<a>R&amp;</a>"},
        {"the longest", longest, longest},
        {"temporary identifier handed back", "?991231 2359591", "?991231 2359591"},
        {"ends at the zero byte", QByteArray("R-8\0\x01", 5), "R-8"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.what);
        const char* id = nullptr;
        ASSERT_EQ(_AddXML2(kBlockXml.constData(), c.given.constData(), 302, "T", &id), -1);
        EXPECT_EQ(QByteArray(id), c.queued);
        EXPECT_NE(XMLDataList().GetXMLDataByRefId(c.queued), nullptr);
    }
    StatusOut o;
    o.call("<a>R&amp;</a>", true);
    ASSERT_GE(fake.requestCount(), 1u);
    // (The fake records the element's text as written.)
    EXPECT_EQ(fake.requests().front().refId, "&lt;a&gt;R&amp;amp;&lt;/a&gt;");
}

TEST_F(ExportsTest, AddXML3TakesAUtf16List)
{
    const char* id = nullptr;
    const std::u16string files = u"/x/ą.pdf\n/x/b.pdf";
    ASSERT_EQ(_AddXML3("<a/>", files.c_str(), nullptr, &id), -1);
    const TXMLData* d = XMLDataList().GetXMLDataByRefId(QByteArray(id));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FAttachmentFileNames, QStringList({QStringLiteral("/x/ą.pdf"), "/x/b.pdf"}));
    EXPECT_TRUE(d->FTitle.isEmpty());
}

TEST_F(ExportsTest, NullsWhereAValueIsNeededGiveFalse)
{
    const char* id = nullptr;
    const char* a = nullptr;
    int32_t s = 0;
    EXPECT_EQ(_AddXML(nullptr, "t", &id), 0);
    EXPECT_EQ(_AddXML("<a/>", "t", nullptr), 0);
    EXPECT_EQ(_AddXML2(nullptr, nullptr, 0, nullptr, &id), 0);
    EXPECT_EQ(_AddXML3(nullptr, nullptr, nullptr, &id), 0);
    EXPECT_EQ(_GetStatus(nullptr, &a, &s, &a, &a, 0, 0, nullptr), 0);
    EXPECT_EQ(_GetStatus("x", nullptr, &s, &a, &a, 0, 0, nullptr), 0);
    EXPECT_EQ(_ExtractDaneAutoryzujace(nullptr, &a, &a), 0);
    EXPECT_EQ(_ShowWizard(nullptr, 0, nullptr, nullptr, &a, &a, 0), 0);
    EXPECT_EQ(XMLDataList().Count(), 0);
}

TEST_F(ExportsTest, RemoveXML)
{
    const char* id = nullptr;
    ASSERT_EQ(_AddXML("<a/>", nullptr, &id), -1);
    ASSERT_EQ(_AddXML("<b/>", nullptr, &id), -1);
    EXPECT_EQ(_RemoveXML("?nieznany"), 0);
    EXPECT_EQ(XMLDataList().Count(), 2);
    EXPECT_EQ(_RemoveXML(id), -1);
    EXPECT_EQ(XMLDataList().Count(), 1);
    EXPECT_EQ(_RemoveXML(nullptr), -1);
    EXPECT_EQ(XMLDataList().Count(), 0);
}

TEST_F(ExportsTest, ExtractDaneAutoryzujace)
{
    const char* xml = "unchanged";
    const char* block = "unchanged";
    ASSERT_EQ(_ExtractDaneAutoryzujace(kBlockXml.constData(), &xml, &block), -1);
    EXPECT_STREQ(block, "<podp:NIP>5260250274</podp:NIP><podp:Kwota>12.5</podp:Kwota>");
    EXPECT_STREQ(xml, "<Deklaracja xmlns=\"urn:d\"><KodUrzedu>1010</KodUrzedu></Deklaracja>");
    xml = block = "unchanged";
    EXPECT_EQ(_ExtractDaneAutoryzujace("<Deklaracja/>", &xml, &block), 0);
    EXPECT_STREQ(xml, "unchanged");
    EXPECT_STREQ(block, "unchanged");
}

TEST_F(ExportsAgainstFake, GetStatusEdgeCases)
{
    const char* temp = nullptr;
    ASSERT_EQ(_AddXML(kBlockXml.constData(), "t", &temp), -1);
    const QByteArray tempId(temp);
    struct Case {
        const char* name;
        QByteArray id;
        bool online;
        int32_t result;
    };
    const Case cases[] = {
        {"offline, not queued", "R-NONE", false, 0},
        {"online, temporary identifier not queued", "?991231 2359591", true, 0},
        // Queued but never sent: its own values, and no question to the service.
        {"online, queued without a reference number", tempId, true, -1},
        {"offline, queued", tempId, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusOut o;
        EXPECT_EQ(o.call(c.id.constData(), c.online), c.result);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, nullptr);
        if (c.result == 0) EXPECT_EQ(o.ref, nullptr);
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

// A host that runs the wizard on the library's own application and ends by returning from main: the
// process ends with exit code 0 and the host's buffered output intact (it crashed in QtWebEngine's
// clean-up when exit() destroyed the application). The platform is offscreen, or that of
// DRAVIX_HOST_QPA (the xvfb run of this case sets xcb).
TEST_F(ExportsAgainstFake, CHostRunningTheWizardEndsCleanly)
{
    fake.script("R-HOST", {Reply::receipt()});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("DRAVIX_HOST_QPA", QStringLiteral("offscreen")));
    if (geteuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(DRAVIX_C_HOST_WIZARD), {QStringLiteral(DRAVIX_ENGINE_LIB), QStringLiteral("R-HOST")});
    ASSERT_TRUE(host.waitForFinished(120000));
    const QByteArray out = host.readAllStandardOutput();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << host.readAllStandardError().constData();
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(out, "wizard -1\nKONIEC\n");
    ASSERT_GE(fake.requestCount(), 1u);
    EXPECT_EQ(fake.requests().front().refId, "R-HOST");
}

TEST_F(ExportsAgainstFake, StatusThreeHundredIsAskedAgainAtTheOtherService)
{
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-300", 0, nullptr, &id), -1);
    ASSERT_EQ(XMLDataList().GetXMLDataByRefId("R-300")->FSignatureType, stPIT_EDEK);
    fake.script("R-300", {Reply::status_(300), Reply::validReceipt()});
    StatusOut o;
    ASSERT_EQ(o.call("R-300", true), -1);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].operation, "requestUPO");
    EXPECT_EQ(reqs[1].operation, "PobierzUpoPytanie");
    EXPECT_EQ(reqs[1].service, Service::Documents);
    EXPECT_EQ(o.status, 200);
    EXPECT_NE(std::string(o.upo).find("<NumerReferencyjny>R-300</NumerReferencyjny>"), std::string::npos);
}

// The other service failing leaves the document with the first service's answer, and says why.
TEST_F(ExportsAgainstFake, StatusThreeHundredWhoseRepeatFailsKeepsTheFirstAnswer)
{
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-300F", 302, nullptr, &id), -1);
    fake.script("R-300F", {Reply::status_(300), Reply::httpError(503, "Service Unavailable")});
    StatusOut o;
    EXPECT_EQ(o.call("R-300F", true), 0);
    EXPECT_EQ(fake.requests().size(), 2u);
    const TXMLData* d = XMLDataList().GetXMLDataByRefId("R-300F");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FStatus, 300);
    ASSERT_NE(o.err, nullptr);
    EXPECT_NE(std::string(o.err).find("503"), std::string::npos);
}

TEST_F(ExportsAgainstFake, FailedOnlineQueryKeepsTheStoredValuesAndReportsTheError)
{
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-F", 302, nullptr, &id), -1);
    TXMLData* d = XMLDataList().GetXMLDataByRefId("R-F");
    d->FStatusTxt = "w toku";
    fake.script("R-F", {Reply::httpError(503, "Service Unavailable")});
    StatusOut o;
    EXPECT_EQ(o.call("R-F", true), 0);
    EXPECT_EQ(d->FStatus, 302);
    EXPECT_EQ(d->FStatusTxt, "w toku");
    ASSERT_NE(o.err, nullptr);
    EXPECT_NE(std::string(o.err).find("503"), std::string::npos);
    // Offline the stored values come back, without the failure of the query before.
    StatusOut off;
    EXPECT_EQ(off.call("R-F", false), -1);
    EXPECT_EQ(off.status, 302);
    EXPECT_EQ(off.err, nullptr) << off.err;
}

// A queued document answered 301, then 200 with its receipt, keeps that acceptance and receipt whatever a
// later query answers: the host gets the kept values, and Errors names both statuses; the offline query
// gives the kept values without the notice.
TEST_F(ExportsAgainstFake, AnAcceptedDocumentKeepsItsStatusAndReceiptInTheQueue)
{
    const struct {
        const char* ref;
        Reply later;
        const char* laterStatus;
    } cases[] = {
        {"R-ACC-400", Reply::status_(400, "ODRZUCONO"), "status 400 (\"ODRZUCONO\")"},
        {"R-ACC-200", Reply::status_(200, "Inny opis"), "status 200 (\"Inny opis\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        const char* id = nullptr;
        ASSERT_EQ(_AddXML2(kBlockXml.constData(), c.ref, 301, nullptr, &id), -1);
        fake.script(c.ref, {Reply::validReceipt(), c.later});
        StatusOut accepted;
        ASSERT_EQ(accepted.call(c.ref, true), -1);
        ASSERT_EQ(accepted.status, 200);
        EXPECT_EQ(accepted.err, nullptr);
        const std::string receipt = accepted.upo, text = accepted.txt;
        ASSERT_NE(receipt.find(std::string("<NumerReferencyjny>") + c.ref + "</NumerReferencyjny>"), std::string::npos);

        for (int again = 0; again < 2; ++again) {
            StatusOut later;
            EXPECT_EQ(later.call(c.ref, true), -1);
            EXPECT_EQ(later.status, 200);
            EXPECT_EQ(std::string(later.txt), text);
            EXPECT_EQ(std::string(later.upo), receipt);
            EXPECT_STREQ(later.ref, c.ref);
            ASSERT_NE(later.err, nullptr);
            const QString err = QString::fromUtf8(later.err);
            EXPECT_TRUE(err.startsWith(QStringLiteral("Sprzeczna odpowiedź serwera e-Deklaracje: dokument %1 został już "
                                                      "przyjęty (status 200: \"%2\"), a teraz serwer podał ")
                                           .arg(QString::fromLatin1(c.ref), QString::fromUtf8(text.c_str()))))
                << later.err;
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.laterStatus))) << later.err;
        }
        const TXMLData* d = XMLDataList().GetXMLDataByRefId(c.ref);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->FStatus, 200);
        EXPECT_EQ(d->FUPO.toStdString(), receipt);
        StatusOut off;
        EXPECT_EQ(off.call(c.ref, false), -1);
        EXPECT_EQ(off.status, 200);
        EXPECT_EQ(std::string(off.upo), receipt);
        EXPECT_EQ(off.err, nullptr) << off.err;
    }
}

// A receipt that names another document is refused, naming both numbers, and nothing of it is stored, for
// a queued document and for one asked about online only.
TEST_F(ExportsAgainstFake, AReceiptOfAnotherDocumentIsRefusedAndNothingStored)
{
    Reply other = Reply::receipt();
    other.text = "<Potwierdzenie><NumerReferencyjny>INNY-NUMER-999</NumerReferencyjny></Potwierdzenie>";
    fake.script("ADVC-REF-1", {other});
    const std::string why = "Odrzucono odpowiedź serwera: Urzędowe Potwierdzenie Odbioru w odpowiedzi dotyczy dokumentu "
                            "o numerze referencyjnym INNY-NUMER-999, a nie dokumentu ADVC-REF-1";
    {
        StatusOut notQueued;
        EXPECT_EQ(notQueued.call("ADVC-REF-1", true), 0);
        EXPECT_EQ(notQueued.ref, nullptr);
        EXPECT_EQ(notQueued.status, 0);
        EXPECT_EQ(notQueued.upo, nullptr);
        ASSERT_NE(notQueued.err, nullptr);
        EXPECT_NE(std::string(notQueued.err).find(why), std::string::npos) << notQueued.err;
    }
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "ADVC-REF-1", 301, nullptr, &id), -1);
    StatusOut queued;
    EXPECT_EQ(queued.call("ADVC-REF-1", true), 0);
    ASSERT_NE(queued.err, nullptr);
    EXPECT_NE(std::string(queued.err).find(why), std::string::npos) << queued.err;
    const TXMLData* d = XMLDataList().GetXMLDataByRefId("ADVC-REF-1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FStatus, 301);
    EXPECT_TRUE(d->FUPO.isEmpty());
    StatusOut off;
    EXPECT_EQ(off.call("ADVC-REF-1", false), -1);
    EXPECT_EQ(off.status, 301);
    EXPECT_STREQ(off.upo, "");
}

TEST_F(ExportsAgainstFake, TestEngineModeGivesTrueWhenAcceptedAndFalseWhenRefused)
{
    // The stand-in signer puts the sample back whole (authorisation data) or leaves a document that
    // needs a qualified signature unsigned, which the ministry refuses with 403.
    const QByteArray sample = wendraexports::TestXML();
    ASSERT_FALSE(sample.isEmpty());
    wizardseams::SetQueueSigner([sample](TXMLDataList& list) {
        for (int i = 0; i < list.Count(); ++i) {
            TXMLData* d = list.Items(i);
            d->FSignedData = d->FSignatureType == stPIT_EDEK ? sample : d->FXML;
        }
        return true;
    });
    struct Case {
        uint8_t dropBlock;
        uint16_t result;
        int status;
    };
    for (const Case c : {Case{0, 65535, 200}, Case{1, 0, 403}}) {
        SCOPED_TRACE(int(c.dropBlock));
        const size_t before = fake.requestCount();
        WizardDriver driver;
        EXPECT_EQ(_TestEngineMode(em_SecureBB, c.dropBlock, 0), c.result);
        EXPECT_TRUE(driver.seen);
        const auto reqs = fake.requests();
        int sends = 0;
        for (size_t i = before; i < reqs.size(); ++i)
            if (reqs[i].operation.rfind("send", 0) == 0) {
                ++sends;
                EXPECT_EQ(reqs[i].checkedStatus, c.status == 200 ? 0 : c.status);
            }
        EXPECT_EQ(sends, 5);
    }
}

namespace {

// Resolves the schema's imports by their last path segment in the fixture folders.
xmlParserInputPtr fixtureLoader(const char* url, const char*, xmlParserCtxtPtr ctxt)
{
    const QString name = QString::fromUtf8(url).section(u'/', -1);
    for (const char* folder : {"schemas/pcc3-2023-13064/", "schemas/shared-v4/"}) {
        const QString path = testsupport::fixture(QString::fromLatin1(folder) + name);
        if (QFile::exists(path)) return xmlNewInputFromFile(ctxt, QFile::encodeName(path).constData());
    }
    return nullptr;
}

} // namespace

TEST(ExportsSample, TestXmlIsAValidPcc3WithAValidAuthorisationBlock)
{
    const QByteArray sample = wendraexports::TestXML();
    ASSERT_TRUE(sample.contains("kodSystemowy=\"PCC-3 (6)\""));
    ASSERT_TRUE(sample.contains("Zalacznik_ORD-ZU"));
    EXPECT_EQ(checkUnsignedDocument(sample.toStdString(), nullptr), 0);

    const QByteArray declaration = wendraexports::DropAuthBlock(sample);
    EXPECT_FALSE(declaration.contains("DaneAutoryzujace"));
    EXPECT_TRUE(declaration.trimmed().endsWith("</Deklaracja>"));
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(fixtureLoader);
    const QByteArray main = QFile::encodeName(testsupport::fixture("schemas/pcc3-2023-13064/schemat.xsd"));
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(main.constData());
    xmlSchemaPtr schema = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    xmlSetExternalEntityLoader(previous);
    ASSERT_TRUE(schema);
    xmlDocPtr doc = xmlReadMemory(declaration.constData(), int(declaration.size()), "t.xml", nullptr, XML_PARSE_NONET);
    ASSERT_TRUE(doc);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    EXPECT_EQ(xmlSchemaValidateDoc(v, doc), 0);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    xmlSchemaFree(schema);
}

namespace {

// The environment of a host started from a terminal without any display: no platform chosen, no X
// server, no Wayland compositor.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace

// A host without windows asks online about a number while the gateway shows a certificate nobody
// trusts: no box is shown (none can be without a display) and nothing is printed; the call returns false
// with the reason in Errors and the host goes on.
TEST(ExportsHostWithoutDisplay, StatusQueryOverAnUntrustedCertificateReturnsTheReason)
{
    const struct {
        CertKind cert;
        const char* reasons;
    } cases[] = {
        {CertKind::SelfSigned, "Unknown CA"},
        {CertKind::UnknownCA, "Unknown CA"},
        {CertKind::WrongHost, "Identity mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reasons);
        FakeMinistry fake(FakeMinistry::Options{c.cert});
        MinistrySettings settings(fake);
        QProcess host;
        host.setProcessEnvironment(withoutDisplay());
        host.start(QStringLiteral(DRAVIX_C_HOST_STATUS), {QStringLiteral(DRAVIX_ENGINE_LIB), QStringLiteral("R-CERT")});
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_EQ(host.readAllStandardError(), QByteArray());
        const QByteArray expected = "result 0\nstatus 0\nerrors Wystąpił problem połączeniem: \"Wystąpił problem \"" +
                                    QByteArray(c.reasons) + "\" z certyfikatem strony 127.0.0.1.\"\n";
        EXPECT_EQ(host.readAllStandardOutput(), expected);
        EXPECT_EQ(fake.requestCount(), 0u);
    }
}

namespace {

const QByteArray kUntrustedAnswer = "result 0\nstatus 0\nerrors Wystąpił problem połączeniem: \"Wystąpił problem \"Unknown CA\" z "
                                    "certyfikatem strony 127.0.0.1.\"";

// The C host's status query run in the environment, and how long it took.
struct HostRun {
    bool ended = false;
    qint64 ms = 0;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out, err;
};

HostRun runHostStatus(const QProcessEnvironment& env, const QString& engine, qint64 killAfterMs)
{
    HostRun run;
    QProcess host;
    host.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    host.start(QStringLiteral(DRAVIX_C_HOST_STATUS), {engine, QStringLiteral("R-SILENT")});
    run.ended = host.waitForFinished(static_cast<int>(killAfterMs));
    if (!run.ended) {
        host.kill();
        host.waitForFinished(-1);
    }
    run.ms = clock.elapsed();
    run.exitStatus = host.exitStatus();
    run.exitCode = host.exitCode();
    run.out = host.readAllStandardOutput();
    run.err = host.readAllStandardError();
    return run;
}

// What the same query costs where no display is named at all (the engine loaded, the gateway asked):
// the yardstick of the bound below, so that a loaded machine does not pass for a host that waits.
qint64 hostWithoutDisplayMs(const QString& engine)
{
    const HostRun run = runHostStatus(withoutDisplay(), engine, 120000);
    EXPECT_TRUE(run.ended);
    return run.ms;
}

// Runs the C host's status query in the environment; its output, after the checks every such run passes:
// a display that stays silent costs the host less than 10 s beyond the run without a display
// (`withoutDisplayMs`; the check itself gives up at 2 s, a host that waits for the display never
// returns), and the host ends normally with 0 and prints nothing on standard error.
QByteArray hostStatusOutput(const QProcessEnvironment& env, qint64 withoutDisplayMs,
                            const QString& engine = QStringLiteral(DRAVIX_ENGINE_LIB))
{
    const HostRun run = runHostStatus(env, engine, withoutDisplayMs + 30000);
    if (!run.ended) {
        ADD_FAILURE() << "the host still waits for the display";
        return {};
    }
    EXPECT_LT(run.ms - withoutDisplayMs, 10000) << "the host waited for the display (" << run.ms << " ms against "
                                                << withoutDisplayMs << " ms without one)";
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    return run.out;
}

} // namespace

// The same host where the display takes the connection and then stays silent, all the way (a stopped X
// server, a Wayland compositor that never answers) or part of the way (an X server that answers the
// connection setup and no request), also where QT_QPA_PLATFORM lists a further platform and where a
// working X display is beside a silent Wayland one: the display counts as none, so no box is shown and
// the call comes back with the reason.
TEST(ExportsHostWithoutDisplay, StatusQueryWithADisplayThatNeverAnswersReturns)
{
    const testsupport::UnansweringDisplays d;
    ASSERT_EQ(d.missing(), QString());
    const testsupport::DisplayCase cases[] = {
        {"an X server that never answers", "", d.tcp.display(), ""},
        {"an X server that answers the connection and nothing more", "", d.halfway.display(), ""},
        {"xcb;offscreen with a silent X server", "xcb;offscreen", d.tcp.display(), ""},
        {"xcb;wayland with a silent X server", "xcb;wayland", d.tcp.display(), ""},
        {"a Wayland socket that never answers", "", "", d.wayland.name(), true},
        {"a Wayland socket that never answers beside a working X display", "", d.halfway.realDisplay(), d.wayland.name(), true},
    };
    FakeMinistry fake(FakeMinistry::Options{CertKind::SelfSigned});
    MinistrySettings settings(fake);
    const qint64 withoutDisplayMs = hostWithoutDisplayMs(QStringLiteral(DRAVIX_ENGINE_LIB));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!d.canTry(c)) continue;
        QProcessEnvironment env = withoutDisplay();
        auto set = [&env](const char* name, const QByteArray& value) {
            if (!value.isEmpty()) env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        };
        set("QT_QPA_PLATFORM", c.platform);
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.waylandDisplay);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromLocal8Bit(d.wayland.runtimeDir()));
        EXPECT_EQ(hostStatusOutput(env, withoutDisplayMs), kUntrustedAnswer + '\n');
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

// libdravix.so without its display check beside it: a display that may be there counts as none, and the
// host is told why in Errors, after the reason of the failure.
TEST(ExportsHostWithoutDisplay, AMissingDisplayCheckIsToldInErrors)
{
    QTemporaryDir alone;
    const QString engine = alone.filePath(QStringLiteral("libdravix.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVIX_ENGINE_LIB), engine));
    FakeMinistry fake(FakeMinistry::Options{CertKind::SelfSigned});
    MinistrySettings settings(fake);
    const qint64 withoutDisplayMs = hostWithoutDisplayMs(engine);
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":93"));   // no X server there; only the check could tell
    EXPECT_EQ(hostStatusOutput(env, withoutDisplayMs, engine),
              kUntrustedAnswer + "\nNie odnaleziono programu sprawdzającego ekran " + alone.path().toUtf8() + "/display-check.\n");
    EXPECT_EQ(fake.requestCount(), 0u);
}

// The record of numbers that are not queued starts clean for each query. A queued document's Errors is
// its last sending or signing error; a query's own failure is told with that call's answer alone, on a
// line after the document's error, and never handed out by a later query.
TEST_F(ExportsAgainstFake, AQueryHandsOnNoErrorOfAnEarlierOne)
{
    const QString signing = QStringLiteral("(Jan) Wystąpił błąd podczas podpisywania dokumentu (brak karty)");
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-Q", 302, nullptr, &id), -1);
    XMLDataList().GetXMLDataByRefId("R-Q")->FLastError = TError::Create(1, signing);
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-N", 302, nullptr, &id), -1);
    fake.script("R-A", {Reply::httpError(503, "Service Unavailable")});
    fake.script("R-B", {Reply::status_(200)});
    fake.script("R-C", {Reply::status_(200)});
    fake.script("R-Q", {Reply::status_(302), Reply::httpError(502, "Bad Gateway"), Reply::status_(302)});
    fake.script("R-N", {Reply::httpError(504, "Gateway Timeout"), Reply::status_(200)});
    const struct {
        const char* id;
        int32_t result, status;
        QStringList lines;   // what each line of Errors holds, in order; none: Errors is null
    } steps[] = {
        {"R-A", 0, 0, {QStringLiteral("503")}},
        {"R-B", -1, 200, {}},
        {"R-C", -1, 200, {}},
        {"R-Q", -1, 302, {signing}},
        {"R-Q", 0, 0, {signing, QStringLiteral("502")}},
        {"R-Q", -1, 302, {signing}},
        {"R-N", 0, 0, {QStringLiteral("504")}},
        {"R-N", -1, 200, {}},
        {"R-B", -1, 200, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        StatusOut o;
        EXPECT_EQ(o.call(step.id, true), step.result);
        EXPECT_EQ(o.status, step.status);
        if (step.lines.isEmpty()) {
            EXPECT_EQ(o.err, nullptr) << o.err;
            continue;
        }
        ASSERT_NE(o.err, nullptr);
        const QStringList lines = QString::fromUtf8(o.err).split(u'\n');
        ASSERT_EQ(lines.size(), step.lines.size()) << o.err;
        for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].contains(step.lines[i])) << o.err;
    }
    // The queries left the documents' errors as sending and signing left them.
    EXPECT_EQ(XMLDataList().GetXMLDataByRefId("R-Q")->FLastError->GetText(), signing);
    EXPECT_EQ(XMLDataList().GetXMLDataByRefId("R-N")->FLastError, nullptr);
}

// Status 300 is asked again at the document service only where its settings are filled in; otherwise
// the first answer stands and Errors names the value to fill in.
TEST_F(ExportsAgainstFake, StatusThreeHundredWithTheDocumentServiceNotConfigured)
{
    const struct {
        bool test;
        const char* emptied;
        const char* named;
    } cases[] = {
        {false, "Dokumenty", "wartość \"Dokumenty\""},
        {true, "DokumentyTest", "wartość \"DokumentyTest\""},
        {false, "DokumentyNamespace", "wartość \"DokumentyNamespace\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emptied);
        MinistrySettings filled(fake);
        Registry().writeString(TServiceEndpoints::RegistryKey, QString::fromLatin1(c.emptied), QString());
        _RemoveXML(nullptr);
        const char* id = nullptr;
        ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-300", 0, nullptr, &id), -1);
        fake.script("R-300", {Reply::status_(300)});
        const size_t before = fake.requestCount();
        StatusOut o;
        ASSERT_EQ(o.call("R-300", true, c.test), -1);
        EXPECT_EQ(o.status, 300);
        EXPECT_STREQ(o.ref, "R-300");
        ASSERT_NE(o.err, nullptr);
        EXPECT_EQ(QString::fromUtf8(o.err),
                  QStringLiteral("Nie skonfigurowano adresu usługi przyjmującej dokumenty. Uzupełnij %1 w kluczu "
                                 "Software\\VYRTAL\\Tobrin\\Uslugi.").arg(QString::fromUtf8(c.named)));
        EXPECT_EQ(fake.requestCount(), before + 1);
        // The message is this query's alone: the document keeps no error from it.
        EXPECT_EQ(XMLDataList().GetXMLDataByRefId("R-300")->FLastError, nullptr);
    }
}

namespace {

// What one host thread does many times over with documents of its own.
struct HostThreadWork {
    int thread;
    int rounds;
    int failures = 0;
    int online = 0;

    void check(bool ok) { failures += ok ? 0 : 1; }
    void run()
    {
        const QByteArray nip = QByteArray::number(1000000000 + thread);
        const QByteArray xml = "<Deklaracja><podp:DaneAutoryzujace><podp:NIP>" + nip +
                               "</podp:NIP></podp:DaneAutoryzujace></Deklaracja>";
        for (int n = 0; n < rounds; ++n) {
            const QByteArray ref = "R-" + QByteArray::number(thread) + "-" + QByteArray::number(n);
            const char* id = nullptr;
            check(_AddXML(xml.constData(), "t", &id) == -1 && id);
            const QByteArray temp(id);
            const char* out = nullptr;
            check(_AddXML2(xml.constData(), ref.constData(), 302, "t", &out) == -1 && ref == out);

            StatusOut a;
            check(a.call(temp.constData(), false) == -1 && a.status == 0);
            StatusOut b;
            check(b.call(ref.constData(), false) == -1 && b.status == 302 && ref == b.ref);
            if (n % 25 == 0) {
                // Unknown to the fake: 300 from both services. One queued, one not (the thread's own record).
                StatusOut c;
                check(c.call(ref.constData(), true) == -1 && c.status == 300 && c.err == nullptr);
                StatusOut d;
                const QByteArray other = "S-" + QByteArray::number(thread);
                check(d.call(other.constData(), true) == -1 && d.status == 300 && other == d.ref);
                online += 2;
            }
            const char* rest = nullptr;
            const char* block = nullptr;
            check(_ExtractDaneAutoryzujace(xml.constData(), &rest, &block) == -1 &&
                  QByteArray(block) == "<podp:NIP>" + nip + "</podp:NIP>");

            check(_RemoveXML(temp.constData()) == -1);
            check(_RemoveXML(ref.constData()) == -1);
            check(_RemoveXML(ref.constData()) == 0);
        }
    }
};

} // namespace

// Four host threads queue, ask and remove at once; online queries go out side by side (no lock is
// held while a request is under way), and what a thread is handed is its own.
TEST_F(ExportsTest, FourHostThreadsUseTheQueueAtOnce)
{
    FakeMinistry slow([] {
        FakeMinistry::Options o;
        o.latency = std::chrono::milliseconds(100);
        return o;
    }());
    MinistrySettings settings(slow);
    std::vector<HostThreadWork> work;
    for (int t = 0; t < 4; ++t) work.push_back({t, 100});
    std::vector<std::thread> threads;
    for (HostThreadWork& w : work) threads.emplace_back([&w] { w.run(); });
    for (std::thread& t : threads) t.join();
    for (const HostThreadWork& w : work) {
        SCOPED_TRACE(w.thread);
        EXPECT_EQ(w.failures, 0);
        EXPECT_EQ(w.online, 8);
    }
    EXPECT_EQ(XMLDataList().Count(), 0);
    EXPECT_GE(slow.maxConcurrent(), 2);
}

namespace {

// What the status callback below saw, and a host thread it starts.
struct CallbackState {
    std::atomic<int> calls{0};
    int status = 0;
    int32_t addInside = 0, removeInside = 0, wizardInside = 0;
    std::atomic<bool> threadAdded{false};
    bool threadWaited = false;
    std::thread other;
    QByteArray otherId;
};
CallbackState* gCallback = nullptr;

// Runs on the wizard's thread while the wizard is open: reads go ahead; changes of the queue are
// refused, since the wizard works on it; another thread's call waits until the wizard has closed.
void onChangeStatus(const char* tempId, const char* refId)
{
    CallbackState& s = *gCallback;
    if (s.calls++ > 0) return;
    StatusOut o;
    if (o.call(refId, false) == -1) s.status = o.status;
    (void)tempId;
    const char* id = nullptr;
    s.addInside = _AddXML("<a/>", "t", &id);
    s.removeInside = _RemoveXML(refId);
    s.wizardInside = _ShowWizardNew(nullptr, 0, 0, 4, nullptr);
    s.other = std::thread([&s] {
        const char* added = nullptr;
        if (_AddXML("<b/>", "t", &added) == -1) s.otherId = added;
        s.threadAdded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.threadWaited = !s.threadAdded;
}

} // namespace

TEST_F(ExportsAgainstFake, StatusCallbackCallsExportsWhileTheWizardIsOpen)
{
    fake.script("R-CB", {Reply::status_(200)});
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-CB", 302, "t", &id), -1);
    CallbackState state;
    gCallback = &state;
    const uint16_t autoClose = 4, noWait = 1;
    const int32_t result = _ShowWizardNew(nullptr, 0, 0, autoClose | noWait, onChangeStatus);
    if (state.other.joinable()) state.other.join();
    gCallback = nullptr;
    EXPECT_EQ(result, -1);
    ASSERT_GE(state.calls.load(), 1);
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(state.addInside, 0);
    EXPECT_EQ(state.removeInside, 0);
    EXPECT_EQ(state.wizardInside, 0);
    EXPECT_TRUE(state.threadWaited);
    EXPECT_TRUE(state.threadAdded);
    EXPECT_EQ(XMLDataList().Count(), 2);
    EXPECT_NE(XMLDataList().GetXMLDataByRefId(state.otherId), nullptr);
}

// A document removed by another thread while its status is being asked online: the answer has no
// document to go into, the query fails and nothing comes back into the queue.
TEST_F(ExportsTest, DocumentRemovedDuringItsOnlineQuery)
{
    FakeMinistry slow([] {
        FakeMinistry::Options o = ministryOptions();
        o.latency = std::chrono::milliseconds(500);
        return o;
    }());
    MinistrySettings settings(slow);
    slow.script("R-GONE", {Reply::status_(200)});
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-GONE", 302, "t", &id), -1);
    int32_t result = 1;
    std::thread query([&result] {
        StatusOut o;
        result = o.call("R-GONE", true);
    });
    // The request is under way once the service serves it; the queue is free meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slow.maxConcurrent() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(_RemoveXML("R-GONE"), -1);
    query.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(XMLDataList().Count(), 0);
}

// The wizard opens only on the thread of the widget application; another thread is refused at once.
TEST_F(ExportsTest, WizardAskedForFromAnotherThreadIsRefused)
{
    const char* id = nullptr;
    ASSERT_EQ(_AddXML2(kBlockXml.constData(), "R-T", 302, "t", &id), -1);
    int32_t newWizard = 1, testMode = 1;
    std::thread other([&] {
        newWizard = _ShowWizardNew(nullptr, 0, 0, 0, nullptr);
        testMode = _TestEngineMode(0, 0, 0);
    });
    other.join();
    EXPECT_EQ(newWizard, 0);
    EXPECT_EQ(testMode, 0);
}

// A host's run of the wizard that closes by itself: the send whose reply was cut off halfway goes out
// once, and Errors of the status read afterwards says that the ministry may hold the document.
TEST_F(ExportsTest, AHostSeesThatALostReplyMayHaveFiledTheDocument)
{
    FakeMinistry cutting([] {
        FakeMinistry::Options o = ministryOptions();
        o.cutSendReplies = true;
        return o;
    }());
    MinistrySettings settings(cutting);
    const char* id = nullptr;
    ASSERT_EQ(_AddXML(kBlockXml.constData(), "t", &id), -1);
    const QByteArray temp(id);
    env.prompter->answerMessage(mb::IDOK);
    WizardDriver driver;
    const uint16_t autoClose = 4;
    EXPECT_EQ(_ShowWizardNew(nullptr, 0, 0, autoClose, nullptr), -1);
    EXPECT_TRUE(driver.seen);
    EXPECT_EQ(cutting.requestCount(), 1u);
    StatusOut o;
    EXPECT_EQ(o.call(temp.constData(), false), -1);
    ASSERT_NE(o.err, nullptr);
    EXPECT_TRUE(QString::fromUtf8(o.err).endsWith(TError::MayHaveArrivedLine())) << o.err;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(env.prompter->asked().size(), 1u);
}
