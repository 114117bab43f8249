// The loopback ministry answers as scripted per reference number and checks what arrives as the
// ministry would: signatures (xmlsec1) and authorisation blocks (the ministry's schema).
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>

#include "fakes/SchemaValidation.h"
#include "fakes/FakeMinistry.h"
#include "fakes/MinistrySetup.h"
#include "support/TestSupport.h"
#include "sending/gateway/UEDeklaracjeComponents.h"

#include <QFile>
#include <algorithm>

#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Registry.h"

using namespace fakes;

namespace {

// The receipt inside a status reply.
std::string receiptIn(const QString& reply)
{
    // The receipt is cut from its start tag through its end tag; 16 is the length of
    // "</Potwierdzenie>". The cut piece has no XML declaration, so one is put in front to make it
    // a document for the schema check. A reply lacking either tag gives an empty string.
    const std::string r = reply.toStdString();
    const size_t a = r.find("<Potwierdzenie"), b = r.find("</Potwierdzenie>");
    if (a == std::string::npos || b == std::string::npos) return {};
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + r.substr(a, b + 16 - a);
}

class FakeMinistryTest : public ::testing::Test {
protected:
    // The order of these two members matters: settings is built from fake, so fake must be
    // constructed first and destroyed last.
    FakeMinistry fake{ministryOptions()};
    MinistrySettings settings{fake};

    TSendDataEDeklaracje client(TSignatureType type)
    {
        TSendDataEDeklaracje c;
        c.SignatureType = type;
        return c;
    }
};

} // namespace

TEST_F(FakeMinistryTest, ScriptedReplyRunsPerReferenceNumber)
{
    fake.nextSendRefs({"R-1"});
    // One reply is used up per request for R-1, whether a send or a query: the two sends take 101
    // and 301, the two refreshes 302 and the receipt.
    fake.script("R-1", {Reply::status_(101), Reply::status_(301), Reply::status_(302), Reply::validReceipt()});
    TSendDataEDeklaracje c = client(stPIT_EDEK);
    // 101 keeps the number for the next send of the same document.
    ASSERT_TRUE(c.SendDataWithoutCert(validPitDocument()));
    EXPECT_EQ(c.Status(), 101);
    // It has to be the same document again, because the number is kept for that document only. A
    // new number would miss the rest of the script.
    ASSERT_TRUE(c.SendDataWithoutCert(validPitDocument()));
    EXPECT_EQ(c.Status(), 301);
    EXPECT_EQ(c.NrRef, "R-1");
    // The refresh asks about the number that the send left in NrRef, so it works only after a send
    // or after NrRef has been set by hand.
    ASSERT_TRUE(c.RefreshStatusAndUPO());
    EXPECT_EQ(c.Status(), 302);
    ASSERT_TRUE(c.RefreshStatusAndUPO());
    EXPECT_EQ(c.Status(), 200);
    const std::string upo = receiptIn(c.OutputData());
    ASSERT_FALSE(upo.empty());
    EXPECT_NE(upo.find("<NumerReferencyjny>R-1</NumerReferencyjny>"), std::string::npos);
    // The schema check covers the structure; the line before it ties the receipt to this
    // document's number.
    EXPECT_TRUE(fakes::validAgainst(testsupport::fixture("upo/Potwierdzenie_v6-0.xsd"), upo));
}

TEST_F(FakeMinistryTest, TransportFailuresAndMinistryRefusals)
{
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
        int status;   // expected status when ok; expected IError id otherwise
    };
    // A lost connection and an HTTP error share error id 2, while an empty body has its own, 3.
    // The ministry's refusals 408, 412 and 419 are proper answers, so the call succeeds and the
    // refusal is read from Status().
    const Case cases[] = {
        {"dropped connection", Reply::drop(), false, 2},
        {"HTTP 503", Reply::httpError(503, "Service Unavailable"), false, 2},
        {"empty body", Reply::empty(), false, 3},
        {"status 408", Reply::status_(408), true, 408},
        {"status 412", Reply::status_(412), true, 412},
        {"status 419", Reply::status_(419), true, 419},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own number, Q-1 to Q-6, so no scripted reply can be left over for the
        // next case.
        const std::string ref = "Q-" + std::to_string(++n);
        fake.script(ref, {c.reply});
        TSendDataEDeklaracje q = client(stPIT_EDEK);
        // Setting NrRef directly allows a query without a send before it.
        q.NrRef = QString::fromStdString(ref);
        EXPECT_EQ(q.RefreshStatusAndUPO(), c.ok);
        IErrorPtr e = q.LastError();
        if (c.ok) {
            EXPECT_EQ(q.Status(), c.status);
            EXPECT_EQ(q.StatusOpis().toStdString(), ministryStatusText(c.status));
        } else {
            // Stops the test here if no error was recorded, since the next line dereferences it.
            ASSERT_TRUE(e);
            EXPECT_EQ(e->GetId(), c.status);
        }
    }
}

TEST_F(FakeMinistryTest, AuthorisationBlockIsCheckedAgainstTheMinistrySchema)
{
    struct Case {
        const char* name;
        QByteArray document;
        int status;
    };
    QByteArray badNip = validPitDocument();
    // Had the fixture's NIP been a different one, nothing would be replaced, and the case would
    // fail by getting 301 in place of 401.
    badNip.replace("<podp:NIP>5260250274</podp:NIP>", "<podp:NIP>12AB</podp:NIP>");
    const Case cases[] = {
        {"valid block", validPitDocument(), 301},
        {"NIP against its pattern", badNip, 401},
        {"no block", "<Deklaracja xmlns=\"urn:x\"><A>1</A></Deklaracja>", 401},
        {"not XML", "<Deklaracja", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSendDataEDeklaracje s = client(stPIT_EDEK);
        // A refused document still counts as sent: the call returns true and a reference number is
        // given, with the refusal only in the status.
        ASSERT_TRUE(s.SendDataWithoutCert(c.document));
        EXPECT_EQ(s.Status(), c.status);
        EXPECT_FALSE(s.NrRef.isEmpty());
        if (c.status != 301) {
            // The refusal is what a later query reads too.
            ASSERT_TRUE(s.RefreshStatusAndUPO());
            EXPECT_EQ(s.Status(), c.status);
        }
    }
}

TEST_F(FakeMinistryTest, SignatureIsVerifiedWithXmlsec)
{
    const QByteArray good = xmlsecSigned("<Deklaracja xmlns=\"urn:x\"><A>1</A></Deklaracja>");
    // Signing relies on an outside program. Stopping on an empty result keeps its failure from
    // looking like a refused signature.
    ASSERT_FALSE(good.isEmpty());
    QByteArray tampered = good;
    // The content changes while the signature stays as it was, so the digest recorded in it no
    // longer fits and the answer is 403.
    tampered.replace("<A>1</A>", "<A>2</A>");
    struct Case {
        const char* name;
        QByteArray document;
        int status;
    };
    const Case cases[] = {
        {"verifies", good, 301},
        {"changed after signing", tampered, 403},
        {"no signature", "<Deklaracja xmlns=\"urn:x\"><A>1</A></Deklaracja>", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSendDataEDeklaracje s = client(stCert_EDEK);
        ASSERT_TRUE(s.SendDataWithCert(c.document, {}));
        EXPECT_EQ(s.Status(), c.status);
    }
    // Every send makes exactly one request, recorded in order, so index 1 is the document changed
    // after signing. Its record also holds the reason for the refusal.
    const auto recorded = fake.requests();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[1].checkedStatus, 403);
    EXPECT_FALSE(recorded[1].checkDetail.empty());
}

TEST_F(FakeMinistryTest, RecordsTheMostRequestsServedAtOnce)
{
    // Each answer is held back for 300 ms so that the four requests overlap; the count reaches 4
    // only if the last one arrives before the first is answered. The scripts are in place before
    // any thread starts.
    for (int i = 0; i < 4; ++i) fake.script("S" + std::to_string(i), {Reply::stallFor(std::chrono::milliseconds(300))});
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            // Every thread has its own client and number, so the threads share only the fake. The
            // result of the query is ignored because only the overlap is measured.
            TSendDataEDeklaracje q;
            q.NrRef = QStringLiteral("S%1").arg(i);
            q.RefreshStatusAndUPO();
        });
    // The maximum is read after all threads have ended, when it can no longer change.
    for (auto& t : threads) t.join();
    EXPECT_EQ(fake.maxConcurrent(), 4);
}

TEST(FakeMinistryTool, PrintsItsCaAndSettingsAndServes)
{
    QTemporaryDir state(testsupport::scratchRoot() + QStringLiteral("/fm-XXXXXX"));
    QProcess tool;
    // Port 0 lets the system choose a free port, so runs side by side do not collide. That is why
    // the address is checked below only up to the colon before the port.
    tool.start(QStringLiteral(DRAVIX_BINARY_DIR "/fakeministry"),
               {"--gateway-port", "0", "--documents-port", "0", "--state-dir", state.path()});
    ASSERT_TRUE(tool.waitForStarted(10000));
    // Output can arrive in pieces, so it is gathered until the DokumentyNamespace setting shows
    // up. The wait also ends when nothing more comes for 20 seconds or the process stops.
    QByteArray out;
    while (!out.contains("DokumentyNamespace") && tool.waitForReadyRead(20000)) out += tool.readAllStandardOutput();
    // terminate() only asks the process to end. The exit code 0 expected below therefore means
    // that the tool handles the request and leaves normally, not that the signal killed it.
    tool.terminate();
    tool.waitForFinished(10000);
    EXPECT_TRUE(out.startsWith("CA: " + state.path().toUtf8() + "/pki/test-ca.pem")) << out.constData();
    EXPECT_TRUE(out.contains("Software\\VYRTAL\\Tobrin\\Uslugi\\Bramka=https://127.0.0.1:")) << out.constData();
    EXPECT_TRUE(out.contains("Software\\VYRTAL\\Internet\\CAFile=")) << out.constData();
    EXPECT_EQ(tool.exitCode(), 0);
}

namespace {

// A fakeministry process on a state folder, with the addresses and CA file it printed.
struct RunningTool {
    QProcess process;
    QByteArray out;
    // Both stay empty if the tool does not start or does not print them, so a test has to check
    // before using them.
    QString gateway, ca;

    explicit RunningTool(const QString& stateDir)
    {
        process.start(QStringLiteral(DRAVIX_BINARY_DIR "/fakeministry"),
                      {"--gateway-port", "0", "--documents-port", "0", "--state-dir", stateDir});
        if (!process.waitForStarted(10000)) return;
        while (!out.contains("DokumentyNamespace") && process.waitForReadyRead(20000)) out += process.readAllStandardOutput();
        // The values are what follows the marker: everything after the four characters of "CA: ",
        // and for the gateway everything after the first equals sign.
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("CA: ")) ca = QString::fromUtf8(line.mid(4));
            if (line.startsWith("Software\\VYRTAL\\Tobrin\\Uslugi\\Bramka="))
                gateway = QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        }
    }
    // Waits for the process to end, for up to 10 seconds, so that the next run on the same folder
    // does not start while this one is still using it.
    ~RunningTool()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
};

} // namespace

TEST(FakeMinistryTool, StartedAgainOnItsStateFolderKeepsItsCaNumbersAndDocuments)
{
    QTemporaryDir state(testsupport::scratchRoot() + QStringLiteral("/fm-XXXXXX"));
    // The trusted copy lies outside the state folder, so a tool that made itself a new CA could
    // not change it, and the difference would show.
    QTemporaryDir trusted(testsupport::scratchRoot() + QStringLiteral("/ca-XXXXXX"));
    // The program trusts the CA of the first run, as it was then.
    const QString trustedCa = trusted.filePath(QStringLiteral("zaufany.pem"));
    // The path is registered before the file exists; the first run fills it before anything is
    // sent.
    Registry().writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue, trustedCa);

    std::vector<std::string> numbers;
    for (int run = 0; run < 3; ++run) {
        // Declared inside the loop, so the tool is stopped at the end of each round and started
        // anew on the same folder in the next.
        RunningTool tool(state.path());
        ASSERT_FALSE(tool.gateway.isEmpty()) << tool.out.constData();
        // Copied in the first run only. Later runs must work with that same CA, or their
        // connections would not be trusted.
        if (run == 0) ASSERT_TRUE(QFile::copy(tool.ca, trustedCa));
        EXPECT_EQ(testsupport::readFile(tool.ca), testsupport::readFile(trustedCa)) << "run " << run;
        // The port differs from run to run, so the gateway has to be registered again before each
        // run's sends.
        Registry().writeString(TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"), tool.gateway);
        // Two sends in each of three runs give six numbers, which shows repeats within a run as
        // well as after a restart.
        for (int send = 0; send < 2; ++send) {
            TSendDataEDeklaracje c;
            c.SignatureType = stPIT_EDEK;
            ASSERT_TRUE(c.SendDataWithoutCert(validPitDocument())) << "run " << run << ": " << c.StatusOpis().toStdString();
            EXPECT_EQ(c.Status(), 301);
            numbers.push_back(c.NrRef.toStdString());
        }
        // The first run has no earlier run to look back on. In the later ones numbers.front() is
        // the first document of run 0, which had status 301 when sent.
        if (run == 0) continue;
        // A document of the first run is found again, its processing ended: 200 and its receipt.
        TSendDataEDeklaracje query;
        query.SignatureType = stPIT_EDEK;
        query.NrRef = QString::fromStdString(numbers.front());
        ASSERT_TRUE(query.RefreshStatusAndUPO()) << "run " << run;
        EXPECT_EQ(query.Status(), 200) << "run " << run;
        EXPECT_TRUE(query.OutputData().contains(query.NrRef)) << query.OutputData().left(300).toStdString();
        // A number this fake never gave is no document.
        query.NrRef = QStringLiteral("f0000000000000000000000000000ff0");
        // The query itself succeeds for an unknown number; that there is no such document is told
        // by status 300.
        ASSERT_TRUE(query.RefreshStatusAndUPO());
        EXPECT_EQ(query.Status(), 300);
    }
    // unique() drops only neighbouring repeats, so the copy is sorted first. The six numbers must
    // still be six afterwards.
    std::vector<std::string> distinct = numbers;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), numbers.size()) << ::testing::PrintToString(numbers);
    // The CA's key stays with its owner.
    EXPECT_EQ(QFile::permissions(state.filePath(QStringLiteral("pki/test-ca-key.pem"))) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

namespace {

// Runs fakeministry --write-settings with its settings under ConfigHome until it has said what it wrote (or
// ended); returns what it printed, standard error after standard output.
QByteArray writeSettingsRun(const QString& configHome, const QString& stateDir, int* exitCode)
{
    QProcess tool;
    // Starts from the current environment so that only the configuration folder differs, and it
    // must be set before the process starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(DRAVIX_BINARY_DIR "/fakeministry"),
               {"--gateway-port", "0", "--documents-port", "0", "--state-dir", stateDir, "--write-settings"});
    // exitCode is left untouched when the tool cannot start. Callers set it to -1 beforehand,
    // which matches no code they expect.
    if (!tool.waitForStarted(10000)) return {};
    QByteArray out;
    // The tool keeps running once it has written its settings but ends by itself when it cannot,
    // so the loop watches for both.
    while (!out.contains("Zapisano ustawienia w") && tool.state() == QProcess::Running && tool.waitForReadyRead(20000))
        out += tool.readAllStandardOutput();
    // Only a tool still running is asked to stop; one that has ended keeps its own exit code for
    // the caller.
    if (tool.state() == QProcess::Running) tool.terminate();
    tool.waitForFinished(10000);
    *exitCode = tool.exitCode();
    // Read after the end, so that text printed late, and the whole of standard error, is included.
    return out + tool.readAllStandardOutput() + tool.readAllStandardError();
}

} // namespace

// --write-settings replaces only its six values: every other line of registry.ini, comments too, stays; the
// person's values it replaces (their company's CA, a gateway of theirs, never asked here) are kept in a copy
// beside the file first, which it names; a later run neither overwrites what the copy kept nor adds the
// first run's own values to it.
TEST(FakeMinistryTool, WriteSettingsKeepsThePersonsLinesAndValues)
{
    // The space, the brackets and the Polish letter in the folder name check that such a path is
    // used and printed unchanged.
    QTemporaryDir config(testsupport::scratchRoot() + QStringLiteral("/fm-config [ż]-XXXXXX"));
    const QString folder = config.filePath(QStringLiteral("VYRTAL"));
    const QString file = folder + QStringLiteral("/registry.ini");
    const QString copy = folder + QStringLiteral("/registry-przed-fakeministry.ini");
    QDir().mkpath(folder);
    // Comments, a blank line and a foreign section surround the two values to be replaced, so a
    // tool that rewrote the file from its parsed values would lose something visible.
    testsupport::writeFile(file, "; ustawienia firmy\n"
                                 "[Software]\n"
                                 "; nasz własny urząd certyfikacji\n"
                                 "VYRTAL\\Internet\\CAFile=/etc/firma/ca.pem\n"
                                 "VYRTAL\\Tobrin\\Uslugi\\Bramka=https://bramka.firma.invalid/\n"
                                 "\n"
                                 "[Inne]\n"
                                 "x=1\n");
    QString previousCa = QStringLiteral("/etc/firma/ca.pem");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // A new state folder for each run gives each its own CA path, so the second run really
        // replaces the first one's value.
        QTemporaryDir state(testsupport::scratchRoot() + QStringLiteral("/fm-XXXXXX"));
        int exitCode = -1;
        const QString out = QString::fromUtf8(writeSettingsRun(config.path(), state.path(), &exitCode));
        EXPECT_EQ(exitCode, 0) << out.toStdString();
        const QString settings = QString::fromUtf8(testsupport::readFile(file));
        // The first piece stops after "CAFile=" because the value behind it is meant to change;
        // the comments above it must still be in place.
        for (const char* kept : {"; ustawienia firmy\n[Software]\n; nasz własny urząd certyfikacji\nVYRTAL\\Internet\\CAFile=",
                                 "\n[Inne]\nx=1\n"})
            EXPECT_TRUE(settings.contains(QString::fromUtf8(kept))) << settings.toStdString();
        EXPECT_TRUE(settings.contains(QStringLiteral("CAFile=") + state.path())) << settings.toStdString();
        EXPECT_FALSE(settings.contains(QStringLiteral("/etc/firma/ca.pem"))) << settings.toStdString();
        // What was replaced is named, with where it is kept; the first run's copy stays as it was.
        EXPECT_TRUE(out.contains(QStringLiteral("Software\\VYRTAL\\Internet\\CAFile (było: %1)").arg(previousCa))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Poprzednie wartości zachowano w pliku ") + copy)) << out.toStdString();
        // The copy holds only the replaced values under their section, without comments. The same
        // bytes are expected after run 2, although that run replaced values written by run 1.
        EXPECT_EQ(testsupport::readFile(copy), QByteArray("[Software]\n"
                                                          "VYRTAL\\Internet\\CAFile=/etc/firma/ca.pem\n"
                                                          "VYRTAL\\Tobrin\\Uslugi\\Bramka=https://bramka.firma.invalid/\n"));
        // In the second run the replaced CA is the one from run 1: the tool must name it as the
        // earlier value, yet the copy must not take it in.
        previousCa = state.path() + QStringLiteral("/pki/test-ca.pem");
    }
}

// A settings file that is a FIFO: the tool says why in Polish and ends at once, the FIFO left as it was.
TEST(FakeMinistryTool, WriteSettingsOnAFifoSaysWhyAndEnds)
{
    QTemporaryDir config(testsupport::scratchRoot() + QStringLiteral("/fm-config-XXXXXX"));
    QTemporaryDir state(testsupport::scratchRoot() + QStringLiteral("/fm-XXXXXX"));
    const QString file = config.filePath(QStringLiteral("VYRTAL/registry.ini"));
    QDir().mkpath(config.filePath(QStringLiteral("VYRTAL")));
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a tool
    // that simply read its settings file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    int exitCode = -1;
    const QString out = QString::fromUtf8(writeSettingsRun(config.path(), state.path(), &exitCode));
    // This is the tool's own exit code, as writeSettingsRun() does not terminate a process that
    // has already ended.
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(out.contains(QStringLiteral("potokiem nazwanym (FIFO)"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Ustawień nie zapisano w ") + file)) << out.toStdString();
    // The path exists but is no regular file, so the FIFO was not replaced by a newly written
    // settings file.
    EXPECT_TRUE(QFileInfo(file).exists() && !QFileInfo(file).isFile());
}
