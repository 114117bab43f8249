// Signing a 1 MB declaration with a key from a PKCS#12 file: our signer in the process and as the
// xadessign tool, against xmlsec1 --sign of the same document (our own output with DigestValue and
// SignatureValue emptied as the template).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "fakes/SigningPki.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "sending/xades/SignDataEDeklaracje.h"
#include "support/TestSupport.h"

namespace {

// Rows are added until the text is within 40 bytes of the requested size, and the closing tag
// comes on top. The last row is longer than 40 bytes, so the result can pass the request by part
// of a row. Amounts derive from the row number, so row 3 carries 21.00 and repeated runs sign the
// same bytes.
QByteArray declaration(qsizetype bytes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"http://crd.gov.pl/wzor/x\">";
    for (int i = 0; xml.size() < bytes - 40; ++i)
        xml += "<Pozycja Lp=\"" + QByteArray::number(i) + "\"><Kwota>" + QByteArray::number(i * 7 % 100000) +
               ".00</Kwota><Opis>Zażółć gęślą jaźń</Opis></Pozycja>";
    return xml + "</Deklaracja>";
}

// Holds the document, the key material and the files that the external programs read. The
// constructor's order matters: user folders are isolated before userDataDir() is asked for, and
// the certificate is issued before its files are written and before the trial signature that
// yields the template.
struct Setup {
    QString dir;
    QByteArray document;
    fakes::SigningPki pki;
    fakes::SigningCert cert;
    Setup()
    {
        testsupport::isolateUserFolders();
        Prompter::install(std::make_shared<ScriptedPrompter>());
        dir = testsupport::scratchRoot() + QStringLiteral("/bench");
        QDir().mkpath(dir);
        document = declaration(1024 * 1024);
        cert = pki.Issue({});
        // The same PKCS#12 content is stored twice. BM_XadessignTool names the copy in dir on its
        // command line, whereas the in-process signer is given no path, just a store name and an
        // index.
        testsupport::writeFile(Folders::userDataDir() + QStringLiteral("/certyfikaty/jan.p12"),
                               fakes::SigningPki::Pkcs12(cert, "", "Jan"));
        testsupport::writeFile(dir + QStringLiteral("/jan.p12"), fakes::SigningPki::Pkcs12(cert, "", "Jan"));
        testsupport::writeFile(dir + QStringLiteral("/in.xml"), document);
        testsupport::writeFile(dir + QStringLiteral("/key.pem"), cert.KeyPem);
        testsupport::writeFile(dir + QStringLiteral("/cert.pem"), cert.CertPem);
        // Set before the first certificate list is made, so that index 0 does not depend on
        // modules installed on the machine.
        DefaultCertSourceOptions().SystemModules = false;
        DefaultCertSourceOptions().ModulePaths.clear();
        // The template: our output for the same document with both values emptied.
        TSignDataEDeklaracje list(QStringLiteral("My"));
        list.CertIndex = 0;
        QByteArray signedData;
        // An exception here leaves the static in instance() uninitialised, so no benchmark can run
        // with a missing template.
        if (!list.Sign(document, false, signedData)) throw std::runtime_error("signing failed");
        QString tmpl = QString::fromUtf8(signedData);
        tmpl.replace(QRegularExpression(QStringLiteral("<ds:DigestValue>[^<]*</ds:DigestValue>")), QStringLiteral("<ds:DigestValue></ds:DigestValue>"));
        // The class [^<] also matches line breaks, so a value wrapped over several lines is
        // emptied completely.
        tmpl.replace(QRegularExpression(QStringLiteral("<ds:SignatureValue>[^<]*</ds:SignatureValue>")), QStringLiteral("<ds:SignatureValue></ds:SignatureValue>"));
        // The certificate digest inside the signed properties stays: it is data, not a value to compute.
        testsupport::writeFile(dir + QStringLiteral("/tmpl.xml"), tmpl.toUtf8());
    }
    // Built on the first call and shared from then on. The benchmarks that use it call it ahead of
    // their timed loop, which keeps key generation and file writing out of the results.
    static Setup& instance()
    {
        static Setup s;
        return s;
    }
};

// Times one complete process per iteration, from start to exit. An unexpected exit code ends the
// benchmark with the program's own error output as the message.
void runProcess(benchmark::State& state, const QString& program, const QStringList& args, int expectedCode = 0)
{
    for (auto _ : state) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(120000);
        if (p.exitCode() != expectedCode) {
            state.SkipWithError(p.readAllStandardError().constData());
            return;
        }
    }
}

// The certificate list is made once outside the loop, so the time is that of Sign() without the
// cost of opening the list.
void BM_OurSignerInProcess(benchmark::State& state)
{
    Setup& s = Setup::instance();
    TSignDataEDeklaracje list(QStringLiteral("My"));
    list.CertIndex = 0;
    QByteArray out;
    for (auto _ : state) {
        if (!list.Sign(s.document, false, out)) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(out.data());
    }
    // The rate refers to the unsigned input, not to the larger signed output.
    state.SetBytesProcessed(state.iterations() * s.document.size());
}

void BM_XadessignTool(benchmark::State& state)
{
    Setup& s = Setup::instance();
    // The child inherits this process's environment, so the variable named after --password-env
    // has to be set before runProcess starts it.
    qputenv("BENCH_EMPTY", "");
    runProcess(state, QStringLiteral(DRAVIX_PROGRAM_DIR "/xadessign"),
               {s.dir + QStringLiteral("/in.xml"), s.dir + QStringLiteral("/ours.xml"), QStringLiteral("--p12"),
                s.dir + QStringLiteral("/jan.p12"), QStringLiteral("--password-env"), QStringLiteral("BENCH_EMPTY")});
}

// Key and certificate form a single argument joined by a comma, which sits at the end of the first
// literal. xmlsec1 fills the emptied values of tmpl.xml and overwrites out.xml in each iteration.
void BM_Xmlsec1Sign(benchmark::State& state)
{
    Setup& s = Setup::instance();
    runProcess(state, QStringLiteral("xmlsec1"),
               {QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
                s.dir + QStringLiteral("/key.pem,") + s.dir + QStringLiteral("/cert.pem"), QStringLiteral("--output"),
                s.dir + QStringLiteral("/out.xml"), s.dir + QStringLiteral("/tmpl.xml")});
}

// What starting each program costs before any work: our tool answering a wrong command line, and
// xmlsec1 printing its version.
void BM_XadessignStartOnly(benchmark::State& state)
{
    // Without arguments the tool exits with 1, so that code counts as success here.
    runProcess(state, QStringLiteral(DRAVIX_PROGRAM_DIR "/xadessign"), {}, 1);
}

void BM_Xmlsec1StartOnly(benchmark::State& state) { runProcess(state, QStringLiteral("xmlsec1"), {QStringLiteral("--version")}); }

} // namespace

BENCHMARK(BM_OurSignerInProcess)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The CPU column covers this process and not the child it waits for, so compare the wall-clock
// column for the benchmarks that start a program.
BENCHMARK(BM_XadessignTool)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Xmlsec1Sign)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_XadessignStartOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Xmlsec1StartOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
