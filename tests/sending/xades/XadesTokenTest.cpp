// The XAdES signer with keys on the softhsm2 tokens: the signature made on the card verifies with
// xmlsec1, the PIN is asked once and never tried again, and the xadessign tool signs from both sources.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "sending/certs/X509Info.h"
#include "sending/xades/SignDataEDeklaracje.h"
#include "tests/sending/xades/SigningSupport.h"

using namespace signtest;

namespace {

QString tokenDir() { return QFileInfo(qEnvironmentVariable("SOFTHSM2_CONF")).absolutePath(); }
QByteArray tokenCa() { return testsupport::readFile(tokenDir() + QStringLiteral("/ca.pem")); }
QByteArray declaration() { return testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))); }

// The list index of the certificate labelled so.
int indexOf(const TCertList& list, const QString& labelStart)
{
    for (int i = 0; i < list.CertificateCount(); ++i)
        if (list.Certificates(i)->Name().startsWith(labelStart)) return i;
    return -1;
}

class XadesToken : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(qEnvironmentVariable("SOFTHSM2_CONF"))) << "the softhsm2 fixture has not run";
        resetSources({QStringLiteral(DRAVIX_SOFTHSM2_MODULE)});
    }
    PrompterGuard guard;
};

struct ToolRun {
    int code;
    QString err;
};

ToolRun runTool(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEST_SECRET"), QStringLiteral("1234"));
    env.insert(QStringLiteral("TEST_EMPTY"), QString());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DRAVIX_TOOLS_DIR "/xadessign"), args);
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
    tampered[tampered.indexOf("<KodUrzedu>") + 11] = '9';
    EXPECT_FALSE(xmlsecVerifies(tampered, tokenCa()));
    for (const auto& a : guard.prompter->asked()) EXPECT_EQ(a.kind, QStringLiteral("secret"));
}

TEST_F(XadesToken, CardHidingItsKeysSignsAfterLoginWithThePinAskedOnce)
{
    TSignDataEDeklaracje list;
    list.CertIndex = indexOf(list, QStringLiteral("Anna Nowak (karta)"));
    ASSERT_GE(list.CertIndex, 0);
    guard.prompter->answerInput(QStringLiteral("1234"));
    QByteArray a, b;
    ASSERT_TRUE(list.Sign(declaration(), false, a)) << list.LastError->GetText().toStdString();
    ASSERT_TRUE(list.Sign("<a/>", true, b)) << list.LastError->GetText().toStdString();
    EXPECT_EQ(guard.prompter->asked().size(), 1u) << "one login for the whole pass";
    EXPECT_EQ(guard.prompter->asked()[0].kind, QStringLiteral("secret"));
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
    guard.prompter->answerInput(QStringLiteral("1234"));
    EXPECT_FALSE(list.Sign("<a/>", false, s));
    EXPECT_EQ(guard.prompter->asked().size(), 1u) << "not asked again, not retried";
    guard.prompter->inputBox(QString(), QString(), QString());   // takes the unused answer

    // Cancelling the PIN signs nothing either.
    guard.prompter->clear();
    TSignDataEDeklaracje other;
    other.CertIndex = indexOf(other, QStringLiteral("Anna Nowak (karta)"));
    guard.prompter->answerInput(std::nullopt);
    EXPECT_FALSE(other.Sign("<a/>", false, s));
    EXPECT_TRUE(s.isEmpty());
}

TEST_F(XadesToken, XadessignSignsFromAFileAndFromTheToken)
{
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
    const QStringList token = {in, out, QStringLiteral("--pkcs11-module"), module, QStringLiteral("--token"),
                               QStringLiteral("Dravix Test"), QStringLiteral("--pin-env"), QStringLiteral("TEST_SECRET")};
    r = runTool(token);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--cert-sha256"))) << r.err.toStdString();
    const QByteArray pem = testsupport::readFile(tokenDir() + QStringLiteral("/valid.pem"));
    const QByteArray der = QByteArray::fromBase64(pem.mid(pem.indexOf('\n') + 1, pem.indexOf("-----END") - pem.indexOf('\n') - 1));
    const QString fingerprint = QString::fromLatin1(x509::Fingerprint(der).toHex().toUpper());
    QFile::remove(out);
    r = runTool(token + QStringList{QStringLiteral("--cert-sha256"), fingerprint});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray signedOnCard = testsupport::readFile(out);
    EXPECT_TRUE(xmlsecVerifies(signedOnCard, tokenCa()));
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
