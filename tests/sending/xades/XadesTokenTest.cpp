// The XAdES signer with keys on the softhsm2 tokens: the signature made on the card verifies with
// xmlsec1, the PIN is asked once and never tried again, and the xadessign tool signs from both sources.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "sending/certs/X509Info.h"
#include "sending/queue/UWendra.h"
#include "sending/xades/SignDataEDeklaracje.h"
#include "tests/sending/xades/SigningSupport.h"

using namespace signtest;

namespace {

// The softhsm2 configuration and the PEM files of the test certificates sit in one folder, so
// SOFTHSM2_CONF is enough to find both. The CA read from here is what xmlsec1 is given to check
// signatures made on a token.
QString tokenDir() { return QFileInfo(qEnvironmentVariable("SOFTHSM2_CONF")).absolutePath(); }
QByteArray tokenCa() { return testsupport::readFile(tokenDir() + QStringLiteral("/ca.pem")); }
QByteArray declaration() { return testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))); }

// The list index of the certificate labelled so.
int indexOf(const TCertList& list, const QString& labelStart)
{
    // The first match wins, so a label start shared by two certificates would pick whichever is
    // listed first.
    for (int i = 0; i < list.CertificateCount(); ++i)
        if (list.Certificates(i)->Name().startsWith(labelStart)) return i;
    // Callers must rule this value out before signing: the tests assert an index of at least 0,
    // and the chooser of the queue test turns it into a refusal.
    return -1;
}

// Each test gets a new fixture object, and with it a new prompter and a fresh setting of the
// sources. A test queues the answers first, signs, then reads asked() to see how many prompts
// appeared and of what kind.
class XadesToken : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing fixture gives
        // this one message instead of a string of signing errors. An unset variable ends here too,
        // as an empty path never exists.
        ASSERT_TRUE(QFile::exists(qEnvironmentVariable("SOFTHSM2_CONF"))) << "the softhsm2 fixture has not run";
        resetSources({QStringLiteral(DRAVIX_SOFTHSM2_MODULE)});
    }
    // Answers are handed out in the order they were queued, and std::nullopt stands for a
    // cancelled prompt. Prompts are recorded until clear(), so a count covers everything asked
    // since then.
    PrompterGuard guard;
};

// The exit code is -1 when the tool crashed. The tests expect only 0 or 1, so a crash is not
// mistaken for a refusal with code 1.
struct ToolRun {
    int code;
    QString err;
};

ToolRun runTool(const QStringList& args)
{
    QProcess p;
    // The tool starts from the test's own environment, because it needs SOFTHSM2_CONF to find the
    // tokens. PINs and passwords are added as variables and the command line carries only their
    // names. TEST_UNSET, used by a later test, is deliberately absent from this set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEST_SECRET"), QStringLiteral("1234"));
    env.insert(QStringLiteral("TEST_EMPTY"), QString());
    env.insert(QStringLiteral("TEST_WRONG"), QStringLiteral("0000"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DRAVIX_TOOLS_DIR "/xadessign"), args);
    // The limit is in milliseconds, so a run has two minutes, well above QProcess's default of 30
    // seconds.
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST_F(XadesToken, DeclarationSignedOnTheTokenVerifiesAndOneChangedByteFails)
{
    TSignDataEDeklaracje list;
    list.CertIndex = indexOf(list, QStringLiteral("Jan Kowalski (karta)"));
    ASSERT_GE(list.CertIndex, 0);
    guard.prompter->answerInput(QStringLiteral("1234"));   // the key is readable; signing still logs in
    QByteArray s;
    ASSERT_TRUE(list.Sign(declaration(), false, s)) << list.LastError->GetText().toStdString();
    QString out;
    EXPECT_TRUE(xmlsecVerifies(s, tokenCa(), &out)) << out.toStdString();
    QByteArray tampered = s;
    // The tag "<KodUrzedu>" is 11 characters long, so with the tag at offset 500 the byte changed
    // is 511, the first one of the element's value. The document stays well-formed and only signed
    // content differs. The fixture's value must not begin with 9, or nothing would change and the
    // check below would fail.
    tampered[tampered.indexOf("<KodUrzedu>") + 11] = '9';
    EXPECT_FALSE(xmlsecVerifies(tampered, tokenCa()));
    // Only the kind of each prompt is checked here, not their number; the next test counts them.
    for (const auto& a : guard.prompter->asked()) EXPECT_EQ(a.kind, QStringLiteral("secret"));
}

TEST_F(XadesToken, CardHidingItsKeysSignsAfterLoginWithThePinAskedOnce)
{
    TSignDataEDeklaracje list;
    list.CertIndex = indexOf(list, QStringLiteral("Anna Nowak (karta)"));
    ASSERT_GE(list.CertIndex, 0);
    // One answer is queued for two signatures, so the second Sign has to work with the login made
    // by the first.
    guard.prompter->answerInput(QStringLiteral("1234"));
    QByteArray a, b;
    ASSERT_TRUE(list.Sign(declaration(), false, a)) << list.LastError->GetText().toStdString();
    ASSERT_TRUE(list.Sign("<a/>", true, b)) << list.LastError->GetText().toStdString();
    EXPECT_EQ(guard.prompter->asked().size(), 1u) << "one login for the whole pass";
    EXPECT_EQ(guard.prompter->asked()[0].kind, QStringLiteral("secret"));
    // The prompt has to name the token, so that the user knows which card's PIN is wanted.
    EXPECT_TRUE(guard.prompter->asked()[0].text.contains(QStringLiteral("Dravix Karta")));
    EXPECT_TRUE(xmlsecVerifies(a, tokenCa()));
    EXPECT_TRUE(xmlsecVerifies(b, tokenCa()));
}

TEST_F(XadesToken, WrongPinIsNeverTriedAgain)
{
    TSignDataEDeklaracje list;
    list.CertIndex = indexOf(list, QStringLiteral("Anna Nowak (karta)"));
    ASSERT_GE(list.CertIndex, 0);
    guard.prompter->answerInput(QStringLiteral("0000"));
    QByteArray s;
    EXPECT_FALSE(list.Sign("<a/>", false, s));
    EXPECT_TRUE(list.LastError->GetText().contains(QStringLiteral("Niepoprawny PIN"))) << list.LastError->GetText().toStdString();
    EXPECT_FALSE(list.LastError->GetText().contains(QStringLiteral("0000"))) << "the PIN is never shown";
    // The right PIN is now waiting, yet the second Sign must still fail. If the list asked again
    // it would take this answer, and the count below would be 2 instead of 1.
    guard.prompter->answerInput(QStringLiteral("1234"));
    EXPECT_FALSE(list.Sign("<a/>", false, s));
    EXPECT_EQ(guard.prompter->asked().size(), 1u) << "not asked again, not retried";
    guard.prompter->inputBox(QString(), QString(), QString());   // takes the unused answer

    // Cancelling the PIN signs nothing either.
    guard.prompter->clear();
    // The first list goes on refusing after its wrong PIN, so the cancel case needs a list of its
    // own.
    TSignDataEDeklaracje other;
    other.CertIndex = indexOf(other, QStringLiteral("Anna Nowak (karta)"));
    guard.prompter->answerInput(std::nullopt);
    EXPECT_FALSE(other.Sign("<a/>", false, s));
    // The same buffer went through all three failed calls, so this shows that none of them left
    // output in it.
    EXPECT_TRUE(s.isEmpty());
}

TEST_F(XadesToken, XadessignSignsFromAFileAndFromTheToken)
{
    // The file-based run uses a CA made for this test, so its output is checked against
    // pki.CaPem() and the token runs against tokenCa().
    fakes::SigningPki pki;
    const fakes::SigningCert cert = pki.Issue({});
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/xadessign");
    testsupport::writeFile(dir + QStringLiteral("/in.xml"), declaration());
    testsupport::writeFile(dir + QStringLiteral("/jan.p12"), fakes::SigningPki::Pkcs12(cert, "1234", "Jan"));
    const QString in = dir + QStringLiteral("/in.xml"), out = dir + QStringLiteral("/out.xml");

    ToolRun r = runTool({in, out, QStringLiteral("--p12"), dir + QStringLiteral("/jan.p12"), QStringLiteral("--password-env"),
                         QStringLiteral("TEST_SECRET")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(xmlsecVerifies(testsupport::readFile(out), pki.CaPem()));

    // The token holds several signing certificates: one is named by its fingerprint.
    const QString module = QStringLiteral(DRAVIX_SOFTHSM2_MODULE);
    // This list names no certificate and is the base for later runs, which append the fingerprint.
    // On its own it must end with code 1 and point the user to --cert-sha256.
    const QStringList token = {in, out, QStringLiteral("--pkcs11-module"), module, QStringLiteral("--token"),
                               QStringLiteral("Dravix Test"), QStringLiteral("--pin-env"), QStringLiteral("TEST_SECRET")};
    r = runTool(token);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--cert-sha256"))) << r.err.toStdString();
    const QByteArray pem = testsupport::readFile(tokenDir() + QStringLiteral("/valid.pem"));
    // Takes the text between the end of the BEGIN line and "-----END". With the first newline at
    // 27 and the END mark at 1000, that is 972 characters from offset 28. The line breaks inside
    // do no harm, because fromBase64 skips characters outside its alphabet. The BEGIN line must be
    // the first line of the file.
    const QByteArray der = QByteArray::fromBase64(pem.mid(pem.indexOf('\n') + 1, pem.indexOf("-----END") - pem.indexOf('\n') - 1));
    // Upper-case hex here and lower-case in the test of the key that needs its PIN every time: the
    // option has to accept both.
    const QString fingerprint = QString::fromLatin1(x509::Fingerprint(der).toHex().toUpper());
    // The .p12 run wrote to the same path, so its result is removed and the checks below can only
    // read what this run wrote.
    QFile::remove(out);
    r = runTool(token + QStringList{QStringLiteral("--cert-sha256"), fingerprint});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray signedOnCard = testsupport::readFile(out);
    EXPECT_TRUE(xmlsecVerifies(signedOnCard, tokenCa()));
    // toBase64 puts in no line breaks, so the certificate has to stand in the signed document as
    // one unbroken string.
    EXPECT_TRUE(signedOnCard.contains(der.toBase64()));

    // The card that hides its keys holds one certificate: no fingerprint needed.
    r = runTool({in, out, QStringLiteral("--pkcs11-module"), module, QStringLiteral("--token"), QStringLiteral("Dravix Karta"),
                 QStringLiteral("--pin-env"), QStringLiteral("TEST_SECRET")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(xmlsecVerifies(testsupport::readFile(out), tokenCa()));

    struct Bad {
        QStringList args;
        const char* reason;
    };
    // In order: an empty password, a fingerprint that matches no certificate (one byte where
    // SHA-256 has 32), an input file that does not exist, --p12 without its value, and no key
    // source at all. The last two must give the usage text.
    const QList<Bad> bad = {
        {{in, out, QStringLiteral("--p12"), dir + QStringLiteral("/jan.p12"), QStringLiteral("--password-env"), QStringLiteral("TEST_EMPTY")},
         "nie ma certyfikatu"},
        {token + QStringList{QStringLiteral("--cert-sha256"), QStringLiteral("00")}, "odcisku"},
        {{dir + QStringLiteral("/brak.xml"), out, QStringLiteral("--p12"), dir + QStringLiteral("/jan.p12"),
          QStringLiteral("--password-env"), QStringLiteral("TEST_SECRET")}, "nie można odczytać"},
        {{in, out, QStringLiteral("--p12")}, "użycie"},
        {{in, out}, "użycie"},
    };
    for (const Bad& b : bad) {
        const ToolRun br = runTool(b.args);
        EXPECT_EQ(br.code, 1) << b.args.join(' ').toStdString();
        EXPECT_TRUE(br.err.contains(QString::fromUtf8(b.reason))) << br.err.toStdString();
    }
}

namespace {

// The prompts that asked for the PIN of one signature (not the card's login).
int signaturePrompts(const ScriptedPrompter& prompter)
{
    // Counts by a phrase found only in the prompt for a single signature, so the total of asked()
    // less this number is the number of other prompts, the card's login.
    int n = 0;
    for (const auto& a : prompter.asked()) n += a.text.contains(QStringLiteral("aby złożyć podpis")) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(XadesToken, KeyThatNeedsThePinForEverySignatureSignsOneDocumentAndAQueueOfThree)
{
    {
        TSignDataEDeklaracje list;
        list.CertIndex = indexOf(list, QStringLiteral("Ewa Podpis (karta)"));
        ASSERT_GE(list.CertIndex, 0);
        guard.prompter->answerInput(QStringLiteral("1234"));   // the card's login
        guard.prompter->answerInput(QStringLiteral("1234"));   // this signature
        QByteArray s;
        ASSERT_TRUE(list.Sign(declaration(), false, s)) << list.LastError->GetText().toStdString();
        QString out;
        EXPECT_TRUE(xmlsecVerifies(s, tokenCa(), &out)) << out.toStdString();
        EXPECT_EQ(guard.prompter->asked().size(), 2u);
        EXPECT_EQ(signaturePrompts(*guard.prompter), 1) << "one PIN for the signature, not one per C_Sign";
        for (const auto& a : guard.prompter->asked()) EXPECT_EQ(a.kind, QStringLiteral("secret"));
    }

    // Drops the two prompts recorded above, so that the counts for the queue start from zero.
    guard.prompter->clear();
    TXMLDataList queue;
    for (const char* title : {"a", "b", "c"}) AddXML0(queue, declaration(), nullptr, nullptr, 0, title);
    // SignAll takes its certificate from this chooser instead of a dialog. Returning false when
    // the label is not found means no choice was made.
    ChooserGuard chosen([](TSignDataEDeklaracje& certificates) {
        certificates.CertIndex = indexOf(certificates, QStringLiteral("Ewa Podpis (karta)"));
        return certificates.CertIndex >= 0;
    });
    // One answer for the login and one for each of the three signatures.
    for (int i = 0; i < 4; ++i) guard.prompter->answerInput(QStringLiteral("1234"));
    // The message allows for a null FLastError, as a failed SignAll need not have set one.
    ASSERT_TRUE(SignAll(queue)) << (queue.FLastError ? queue.FLastError->GetText().toStdString() : "");
    EXPECT_EQ(signaturePrompts(*guard.prompter), 3) << "three signatures, three PINs";
    EXPECT_EQ(guard.prompter->asked().size(), 4u) << "and one login";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(xmlsecVerifies(queue.Items(i)->FSignedData, tokenCa())) << i;
}

TEST_F(XadesToken, WrongPinForOneSignatureIsNeverTriedAgainNorShown)
{
    TSignDataEDeklaracje list;
    list.CertIndex = indexOf(list, QStringLiteral("Ewa Podpis (karta)"));
    ASSERT_GE(list.CertIndex, 0);
    guard.prompter->answerInput(QStringLiteral("1234"));
    // The login succeeds with the first answer; this second one is the wrong PIN for the signature
    // itself.
    guard.prompter->answerInput(QStringLiteral("0000"));
    QByteArray s;
    EXPECT_FALSE(list.Sign("<a/>", false, s));
    ASSERT_TRUE(list.LastError);
    EXPECT_TRUE(list.LastError->GetText().contains(QStringLiteral("Niepoprawny PIN"))) << list.LastError->GetText().toStdString();
    EXPECT_FALSE(list.LastError->GetText().contains(QStringLiteral("0000")));
    // No answer is left in the queue and the prompt count must stay at 2, so this refusal has to
    // come without asking.
    EXPECT_FALSE(list.Sign("<a/>", false, s));
    EXPECT_EQ(guard.prompter->asked().size(), 2u) << "not asked again, not retried";
    EXPECT_TRUE(s.isEmpty());

    // A withheld PIN signs nothing and leaves the card usable for the next pass.
    guard.prompter->clear();
    {
        // The inner scope destroys this list before the next one is made, so the next pass starts
        // after this one has ended completely.
        TSignDataEDeklaracje other;
        other.CertIndex = indexOf(other, QStringLiteral("Ewa Podpis (karta)"));
        guard.prompter->answerInput(QStringLiteral("1234"));
        guard.prompter->answerInput(std::nullopt);
        EXPECT_FALSE(other.Sign("<a/>", false, s));
        EXPECT_TRUE(other.LastError->GetText().contains(QStringLiteral("Nie podano PIN-u"))) << other.LastError->GetText().toStdString();
    }
    TSignDataEDeklaracje next;
    next.CertIndex = indexOf(next, QStringLiteral("Ewa Podpis (karta)"));
    guard.prompter->answerInput(QStringLiteral("1234"));
    guard.prompter->answerInput(QStringLiteral("1234"));
    EXPECT_TRUE(next.Sign(declaration(), false, s)) << next.LastError->GetText().toStdString();
    EXPECT_TRUE(xmlsecVerifies(s, tokenCa()));
}

TEST_F(XadesToken, XadessignSignsWithAKeyThatNeedsThePinEveryTimeAndSaysWhyItCannot)
{
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/xadessign-always");
    testsupport::writeFile(dir + QStringLiteral("/in.xml"), declaration());
    const QString in = dir + QStringLiteral("/in.xml"), out = dir + QStringLiteral("/out.xml");
    const QByteArray pem = testsupport::readFile(tokenDir() + QStringLiteral("/always.pem"));
    const auto certs = x509::CertificatesOfFile(pem);
    // Exactly one certificate is required, which also makes certs[0] below valid.
    ASSERT_EQ(certs.size(), 1);
    const QString fingerprint = QString::fromLatin1(x509::Fingerprint(certs[0]).toHex());
    // The PIN option is left out, so that each run can add its own variable.
    const QStringList args = {in, out, QStringLiteral("--pkcs11-module"), QStringLiteral(DRAVIX_SOFTHSM2_MODULE),
                              QStringLiteral("--token"), QStringLiteral("Dravix Podpis"), QStringLiteral("--cert-sha256"), fingerprint};
    ToolRun r = runTool(args + QStringList{QStringLiteral("--pin-env"), QStringLiteral("TEST_SECRET")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QString output;
    EXPECT_TRUE(xmlsecVerifies(testsupport::readFile(out), tokenCa(), &output)) << output.toStdString();

    struct Bad {
        QStringList args;
        const char* reason;
    };
    // The first case reaches the card with a wrong PIN; the second names a token that does not
    // exist, and the message must repeat that name.
    const QList<Bad> bad = {
        {args + QStringList{QStringLiteral("--pin-env"), QStringLiteral("TEST_WRONG")}, "Niepoprawny PIN"},
        {QStringList{in, out, QStringLiteral("--pkcs11-module"), QStringLiteral(DRAVIX_SOFTHSM2_MODULE), QStringLiteral("--token"),
                     QStringLiteral("Nie Ma Takiej"), QStringLiteral("--pin-env"), QStringLiteral("TEST_SECRET")},
         "nie ma karty \"Nie Ma Takiej\""},
    };
    for (const Bad& b : bad) {
        const ToolRun br = runTool(b.args);
        EXPECT_EQ(br.code, 1);
        EXPECT_TRUE(br.err.contains(QString::fromUtf8(b.reason))) << br.err.toStdString();
        EXPECT_FALSE(br.err.contains(QStringLiteral("0000"))) << "the PIN is never shown";
    }
}

TEST_F(XadesToken, XadessignSaysWhyAFileGivesNoCertificate)
{
    fakes::SigningPki pki;
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/xadessign-why");
    testsupport::writeFile(dir + QStringLiteral("/in.xml"), declaration());
    const QByteArray file = fakes::SigningPki::Pkcs12(pki.Issue({}), "1234", "Jan");
    testsupport::writeFile(dir + QStringLiteral("/jan.p12"), file);
    testsupport::writeFile(dir + QStringLiteral("/cut.p12"), file.left(file.size() / 2));
    // Only the certificates part is damaged, which lets the table below try this file with both
    // the right and the wrong password.
    testsupport::writeFile(dir + QStringLiteral("/damaged.p12"),
                           fakes::SigningPki::DamagePkcs12(file, fakes::SigningPki::Pkcs12Part::Certificates));
    testsupport::writeFile(dir + QStringLiteral("/empty.p12"), QByteArray());
    // PEM text under a .p12 name: the content has to decide, not the extension.
    testsupport::writeFile(dir + QStringLiteral("/cert.p12"), pki.CaPem());
    fakes::SigningCertRequest expired;
    // Days are counted from now, so this certificate was valid for 398 days and expired two days
    // ago.
    expired.NotBeforeDays = -400;
    expired.NotAfterDays = -2;
    testsupport::writeFile(dir + QStringLiteral("/old.p12"), fakes::SigningPki::Pkcs12(pki.Issue(expired), "1234", "Stary"));
    fakes::SigningCertRequest encipher;
    // The certificate is in date and its file opens, so the key usage is the one thing left to
    // refuse.
    encipher.KeyUsage = "critical,keyEncipherment";
    testsupport::writeFile(dir + QStringLiteral("/enc.p12"), fakes::SigningPki::Pkcs12(pki.Issue(encipher), "1234", "Szyfr"));
    struct Case {
        const char* file;
        const char* passwordEnv;
        const char* reason;
    };
    // The reasons must stay distinct. The damaged file is reported as damaged with the right
    // password but as a wrong password with the wrong one, so the password has to be judged before
    // the contents. A variable that is not set has its own message, different from a wrong
    // password.
    const Case cases[] = {
        {"brak.p12", "TEST_SECRET", "nie ma takiego pliku"},
        {"jan.p12", "TEST_WRONG", "błędne hasło"},
        {"jan.p12", "TEST_UNSET", "nie podano hasła"},
        {"cut.p12", "TEST_SECRET", "niepełny"},
        {"damaged.p12", "TEST_SECRET", "zawartość pliku jest uszkodzona"},
        {"damaged.p12", "TEST_WRONG", "błędne hasło"},
        {"empty.p12", "TEST_SECRET", "pusty"},
        {"cert.p12", "TEST_SECRET", "to nie jest plik PKCS#12"},
        {"old.p12", "TEST_SECRET", "stracił ważność"},
        {"enc.p12", "TEST_SECRET", "nie służy do składania podpisu"},
    };
    for (const Case& c : cases) {
        const QString p12 = dir + QLatin1Char('/') + QLatin1String(c.file);
        const ToolRun r = runTool({dir + QStringLiteral("/in.xml"), dir + QStringLiteral("/out.xml"), QStringLiteral("--p12"), p12,
                                   QStringLiteral("--password-env"), QLatin1String(c.passwordEnv)});
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << c.file << ": " << r.err.toStdString();
    }
}
