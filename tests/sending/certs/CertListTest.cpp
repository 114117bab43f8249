// The certificate list: labels and validity tags of the softhsm2 token's certificates and of PKCS#12
// files, the subject and issuer description lines, the qualified test, selection found again by
// fingerprint, the chooser offscreen and the certlist tool.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <optional>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/Registry.h"
#include "sending/certs/UCertList_Form.h"
#include "sending/certs/X509Info.h"
#include "sending/xades/SignDataEDeklaracje.h"
#include "tests/sending/xades/SigningSupport.h"

using namespace signtest;

namespace {

// The PEM copies of the token's certificates lie beside the softhsm2 configuration file, so its
// folder is where the tests look for them.
QString tokenDir() { return QFileInfo(qEnvironmentVariable("SOFTHSM2_CONF")).absolutePath(); }

// "dd.MM.yyyy" of a certificate's validity bound in local time, read with OpenSSL from its PEM file.
QString pemDate(const QString& file, bool notAfter)
{
    const QByteArray pem = testsupport::readFile(file);
    // The BIO reads pem in place and does not copy it, so pem must outlive it. The certificate is
    // an object of its own, and the BIO can be freed as soon as it has been read.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    struct tm tm {};
    // The two validity pointers belong to the certificate, so they are converted before X509_free.
    // ASN1_TIME_to_tm gives the time in UTC.
    ASN1_TIME_to_tm(notAfter ? X509_get0_notAfter(x) : X509_get0_notBefore(x), &tm);
    X509_free(x);
    // tm counts years from 1900 and months from 0, so 125 and 0 mean January 2025. The change to
    // local time can move the day: 23:30 UTC on 31 December is already 1 January in Poland.
    const QDateTime utc(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
    return utc.toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
}

// Builds the chooser line expected for a certificate. The label has to include the tags, if there
// are any, because they stand before the issuer; the dates come from the PEM file and so are
// independent of the code under test.
QString line(const QString& label, const QString& issuer, const QString& pem)
{
    const QString file = tokenDir() + QLatin1Char('/') + pem;
    return label + QStringLiteral(" - wystawione przez: ") + issuer + QStringLiteral(" ważny od ") + pemDate(file, false) +
           QStringLiteral(" do ") + pemDate(file, true);
}

// Shared set-up for the list tests: sources are reset before each one, and a test then adds the
// token, PKCS#12 files or trusted certificates it needs before it builds a TCertList.
class CertList : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        // A fatal failure in SetUp keeps the test body from running, so a missing token shows up
        // as this message and not as a row of wrong lists.
        ASSERT_TRUE(QFile::exists(qEnvironmentVariable("SOFTHSM2_CONF"))) << "the softhsm2 fixture has not run";
        resetSources();
    }
    // Call it before the list is built. It names the token's module and trusts the test CA;
    // without that second step the same certificates are listed with a chain tag. QFile::copy does
    // not replace an existing file.
    void useToken()
    {
        DefaultCertSourceOptions().ModulePaths = {QStringLiteral(DRAVIX_SOFTHSM2_MODULE)};
        QFile::copy(tokenDir() + QStringLiteral("/ca.pem"), trustFolder() + QStringLiteral("/ca.pem"));
    }
    // Records the questions asked, so that tests can count them and supply the answers in advance.
    PrompterGuard guard;
};

} // namespace

// Lines are compared as a set, so the order in which the token returns its objects does not
// matter. The separate count of 6 is needed because a set would hide a certificate listed twice.
TEST_F(CertList, TokenListShowsTheLabelsAndTagsOfItsSigningCertificates)
{
    useToken();
    const QSet<QString> expected = {
        line(QStringLiteral("Jan Kowalski (karta)"), QStringLiteral("Dravix Test CA"), QStringLiteral("valid.pem")),
        line(QStringLiteral("Stary Podpis >>>(SelfSigned - podpis własny)[Expired - Przedawniony]"), QStringLiteral("Stary Podpis"),
             QStringLiteral("expired.pem")),
        line(QStringLiteral("Firma Testowa sp. z o.o."), QStringLiteral("Dravix Test CA"), QStringLiteral("organisation.pem")),
        // The card hiding its keys lists by key usage; the key is confirmed after login.
        line(QStringLiteral("Anna Nowak (karta)"), QStringLiteral("Dravix Test CA"), QStringLiteral("card.pem")),
        // A key that needs the PIN for every signature is listed as any other.
        line(QStringLiteral("Ewa Podpis (karta)"), QStringLiteral("Dravix Test CA"), QStringLiteral("always.pem")),
        // Its intermediate CA is only on the card: the card's other certificates complete the chain.
        line(QStringLiteral("Piotr Posredni (karta)"), QStringLiteral("Dravix Test Sub CA"), QStringLiteral("viasub.pem")),
    };
    const TCertList list;
    const QStringList lines = list.GetCertificationList();
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), expected) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.size(), 6) << "no certificate without a key, no EC certificate, no CA certificate";
    EXPECT_TRUE(guard.prompter->asked().empty()) << "listing asks for no PIN";
    QStringList stores;
    // Stores are looked up by name, not by position, so further stores do not disturb the check.
    for (int i = 0; i < list.PodpisEl().MagazynyCertyfikatowCount(); ++i) stores << list.PodpisEl().GetMagazynCertyfikatow(i);
    EXPECT_TRUE(stores.contains(QStringLiteral("Dravix Test")));
    EXPECT_TRUE(stores.contains(QStringLiteral("Dravix Karta")));
    EXPECT_TRUE(stores.contains(QStringLiteral("Dravix Podpis")));
    EXPECT_TRUE(list.GetProblemList().isEmpty()) << list.GetProblemList().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stores.contains(QStringLiteral("Zaufane osoby")));
}

TEST_F(CertList, WithoutTheTestCaTheChainIsUnvalidated)
{
    // useToken is left out on purpose: the module is set but the CA is not copied to the trust
    // folder. The certificate that the token test lists plainly now carries two tags, one for the
    // chain and one for the unknown CA.
    DefaultCertSourceOptions().ModulePaths = {QStringLiteral(DRAVIX_SOFTHSM2_MODULE)};
    const TCertList list;
    const QStringList lines = list.GetCertificationList();
    EXPECT_TRUE(lines.contains(line(QStringLiteral("Jan Kowalski (karta) >>>(Chain unvalidated - niewłaściwy łańcuch)"
                                                   "[UnknownCA - Nieznany dostawca certyfikatu]"),
                                    QStringLiteral("Dravix Test CA"), QStringLiteral("valid.pem"))))
        << lines.join(QLatin1Char('\n')).toStdString();
}

// Names are separated by commas. "my" and "MY,trustedpeople" both give the token's 6 certificates,
// because TrustedPeople adds none, and neither it nor Root gives one when named alone.
TEST_F(CertList, StoreNamesSelectStoresWithoutRegardToCase)
{
    useToken();
    struct Case {
        const char* names;
        int count;
    };
    for (const Case& c : {Case{"my", 6}, Case{"MY,trustedpeople", 6}, Case{"TrustedPeople", 0}, Case{"Root", 0}}) {
        const TCertList list(QString::fromLatin1(c.names));
        EXPECT_EQ(list.CertificateCount(), c.count) << c.names;
    }
}

// The label is the friendly name if the file has one, else the common name, else the organisation.
TEST_F(CertList, LabelFallsBackToCommonNameThenOrganisation)
{
    fakes::SigningPki pki;
    testsupport::writeFile(trustFolder() + QStringLiteral("/ca.pem"), pki.CaPem());
    struct Case {
        const char* file;
        QList<QPair<QByteArray, QByteArray>> subject;
        QByteArray friendly;
        QString label;
    };
    // The file names matter: the list follows them alphabetically, and the test below compares
    // entry i with case i.
    const QList<Case> cases = {
        {"a.p12", {{"CN", "Zofia Z"}, {"O", "Org A"}}, "Przyjazna", QStringLiteral("Przyjazna")},
        {"b.p12", {{"CN", "Zofia Z"}, {"O", "Org B"}}, "", QStringLiteral("Zofia Z")},
        {"c.p12", {{"O", "Tylko Organizacja"}}, "", QStringLiteral("Tylko Organizacja")},
    };
    for (const Case& c : cases) {
        fakes::SigningCertRequest wanted;
        wanted.Subject = c.subject;
        testsupport::writeFile(p12Folder() + QLatin1Char('/') + QLatin1String(c.file),
                               fakes::SigningPki::Pkcs12(pki.Issue(wanted), "", c.friendly));
    }
    // A certificate file without its key and one with an EC key are not listed; one whose key usage
    // does not allow a signature is, with its tag (signing refuses it).
    fakes::SigningCertRequest ec;
    ec.Ec = true;
    testsupport::writeFile(p12Folder() + QStringLiteral("/d.p12"), fakes::SigningPki::Pkcs12(pki.Issue(ec), "", "EC"));
    // The last argument leaves the private key out of the file.
    testsupport::writeFile(p12Folder() + QStringLiteral("/e.p12"), fakes::SigningPki::Pkcs12(pki.Issue({}), "", "bez", false, false));
    fakes::SigningCertRequest encipherOnly;
    encipherOnly.KeyUsage = "critical,keyEncipherment";
    testsupport::writeFile(p12Folder() + QStringLiteral("/f.p12"), fakes::SigningPki::Pkcs12(pki.Issue(encipherOnly), "", "szyfr"));

    const TCertList list(QStringLiteral("My"));
    // Six files were written, and d.p12 and e.p12 give no entry. That leaves a, b, c and f, so
    // f.p12 stands at position 3.
    ASSERT_EQ(list.CertificateCount(), 4) << list.GetCertificationList().join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Certificates(i)->Name(), cases[i].label);
    EXPECT_EQ(list.Certificates(3)->Name(), QStringLiteral("szyfr >>>(Invalid - nieważny)[NoKeyUsage - Brak klucza]"));
}

TEST_F(CertList, SubjectAndIssuerDescriptionLines)
{
    fakes::SigningPki pki;
    fakes::SigningCertRequest wanted;
    // Names with Polish letters check that the subject is decoded as text.
    wanted.Subject = {{"C", "PL"}, {"ST", "mazowieckie"}, {"L", "Warszawa"}, {"O", "Żółta Firma"}, {"OU", "Księgowość"},
                    {"CN", "Łucja Ćwik"}, {"emailAddress", "lucja@example.invalid"}, {"pseudonym", "Lu"},
                    {"GN", "Łucja"}, {"SN", "Ćwik"}, {"serialNumber", "PNOPL-80010112345"}};
    // The two parts of the address come out on one line, joined by a comma and a space. They are
    // set apart from the subject fields, yet their line stands between the e-mail and the
    // pseudonym.
    wanted.PostalAddress = {"ul. Długa 1", "00-001 Warszawa"};
    wanted.SubjectAltName = "email:lucja@example.invalid";
    testsupport::writeFile(p12Folder() + QStringLiteral("/l.p12"), fakes::SigningPki::Pkcs12(pki.Issue(wanted), "", "L"));
    fakes::SigningCertRequest plain;
    plain.Subject = {{"CN", "Prosty"}};
    testsupport::writeFile(p12Folder() + QStringLiteral("/p.p12"), fakes::SigningPki::Pkcs12(pki.Issue(plain), "", "P"));

    const TCertList list(QStringLiteral("My"));
    ASSERT_EQ(list.CertificateCount(), 2);
    // The whole text is compared, so this fixes the order of the lines as well as their wording.
    // The last line ends with a line break too.
    EXPECT_EQ(list.Certificates(0)->NameFull(),
              QStringLiteral("Kraj = PL\r\nWojewództwo = mazowieckie\r\nMiasto = Warszawa\r\nOrganizacja = Żółta Firma\r\n"
                             "Jednostka organizacyjna = Księgowość\r\nNazwa powszechna = Łucja Ćwik\r\n"
                             "e-mail = lucja@example.invalid\r\nAdres = ul. Długa 1, 00-001 Warszawa\r\nPseudonim = Lu\r\n"
                             "Imię = Łucja\r\nNazwisko = Ćwik\r\nNumer seryjny = PNOPL-80010112345\r\n"
                             "Alternatywna nazwa = lucja@example.invalid\r\n"));
    EXPECT_EQ(list.Certificates(0)->IssuerFull(),
              QStringLiteral("Kraj = PL\r\nOrganizacja = Dravix tests\r\nNazwa powszechna = Dravix Test CA\r\n"));
    EXPECT_EQ(list.Certificates(0)->Issuer(), QStringLiteral("Dravix Test CA"));
    EXPECT_EQ(list.Certificates(1)->NameFull(), QStringLiteral("Nazwa powszechna = Prosty\r\n"))
        << "no lines for what the subject does not have";
    EXPECT_EQ(list.PodpisEl().getIssuerCM(), QStringLiteral("Dravix Test CA"));
    EXPECT_TRUE(list.PodpisEl().sprKluczPrywatny());
    // Both sides are in UTC, so the machine's time zone plays no part in the comparison.
    EXPECT_LT(list.Certificates(1)->DataWaznosciOd(), QDateTime::currentDateTimeUtc());
    EXPECT_GT(list.Certificates(1)->DataWaznosciDo(), QDateTime::currentDateTimeUtc());
}

TEST_F(CertList, QualifiedTest)
{
    fakes::SigningPki pki;
    struct Case {
        bool qc, criticalPolicies, qualified;
    };
    // Either sign is enough: the QC statements or a critical policies extension. The last case
    // shows that both together also count, and the third that neither means not qualified.
    const Case cases[] = {{true, false, true}, {false, true, true}, {false, false, false}, {true, true, true}};
    int n = 0;
    for (const Case& c : cases) {
        fakes::SigningCertRequest wanted;
        wanted.QcStatements = c.qc;
        wanted.CriticalPolicies = c.criticalPolicies;
        // Numbering the files q0 to q3 keeps the list in the order of the cases.
        testsupport::writeFile(p12Folder() + QStringLiteral("/q%1.p12").arg(n++), fakes::SigningPki::Pkcs12(pki.Issue(wanted), "", ""));
    }
    const TCertList list(QStringLiteral("My"));
    ASSERT_EQ(list.CertificateCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.Certificates(i)->Kwalifikowany(), cases[i].qualified) << i;
}

// An index is only a position in the list as it was read. If the store changes afterwards, signing
// must find the chosen certificate by its fingerprint or refuse, so that nobody signs with another
// person's key.
TEST_F(CertList, SelectionIsFoundAgainByFingerprintNotPosition)
{
    fakes::SigningPki pki;
    fakes::SigningCertRequest mine;
    mine.Subject = {{"CN", "Moja"}};
    fakes::SigningCertRequest someoneElse;
    someoneElse.Subject = {{"CN", "Cudza"}};
    testsupport::writeFile(p12Folder() + QStringLiteral("/a.p12"), fakes::SigningPki::Pkcs12(pki.Issue(mine), "", ""));
    TSignDataEDeklaracje list(QStringLiteral("My"));
    ASSERT_EQ(list.CertificateCount(), 1);

    // Selecting the same index twice does not open the store again.
    TCustomPodpisElektroniczny& signer = list.PodpisEl();
    signer.SetListaCertyfikatowIndex(0);
    signer.SetListaCertyfikatowIndex(0);
    EXPECT_EQ(signer.StoreOpenCount(), 1);

    // The store changes under the list: another person's certificate now stands at position 0.
    signer.SetListaCertyfikatowIndex(-1);
    // The new certificate takes the same file name, so path and position still match the old entry
    // and the fingerprint alone tells them apart.
    testsupport::writeFile(p12Folder() + QStringLiteral("/a.p12"), fakes::SigningPki::Pkcs12(pki.Issue(someoneElse), "", ""));
    list.CertIndex = 0;
    QByteArray s;
    // Index 0 still means the certificate of "Moja" that was listed. Since it is gone, Sign must
    // fail, leave the output empty and say that it is no longer there.
    EXPECT_FALSE(list.Sign("<a/>", false, s));
    EXPECT_TRUE(s.isEmpty());
    ASSERT_TRUE(list.LastError);
    EXPECT_TRUE(list.LastError->GetText().contains(QStringLiteral("nie ma już"))) << list.LastError->GetText().toStdString();
}

TEST_F(CertList, ChooserRunsOffscreen)
{
    fakes::SigningPki pki;
    // The order of the two files does not matter here, since the dialog is compared with the list
    // itself.
    for (const char* cn : {"Pierwszy", "Drugi"}) {
        fakes::SigningCertRequest wanted;
        wanted.Subject = {{"CN", cn}};
        testsupport::writeFile(p12Folder() + QStringLiteral("/%1.p12").arg(QLatin1String(cn)),
                               fakes::SigningPki::Pkcs12(pki.Issue(wanted), "", cn));
    }
    TCertList list(QStringLiteral("My"));
    ASSERT_EQ(list.CertificateCount(), 2);
    TCertList_Form form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Wybór certyfikatu do podpisania danych"));
    form.setSignDataEDeklaracje(&list);
    ASSERT_EQ(form.ListBox()->count(), 2);
    EXPECT_EQ(form.ListBox()->item(0)->text(), list.GetCertificationList().at(0));
    EXPECT_TRUE(form.WybierzButton()->isDefault());

    // "Wybierz" without a line keeps the dialog open; a line chosen closes it with OK.
    QTimer::singleShot(0, &form, [&] {
        // This runs inside exec(), so the buttons act on an open modal dialog. The click with no
        // line chosen must leave it visible, and the click at the end is what lets exec() return.
        form.WybierzButton()->click();
        EXPECT_TRUE(form.isVisible());
        form.ListBox()->setCurrentRow(1);
        // The text box returns plain line feeds, so the carriage returns are removed from the
        // expected text.
        EXPECT_EQ(form.SubjectMemo()->toPlainText(), list.Certificates(1)->NameFull().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(form.IssuerMemo()->toPlainText(), list.Certificates(1)->IssuerFull().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        form.WybierzButton()->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(list.CertIndex, 1);

    // A double click acts as "Wybierz"; "Anuluj" cancels.
    list.CertIndex = -1;
    QTimer::singleShot(0, &form, [&] {
        form.ListBox()->setCurrentRow(0);
        // The signal is emitted directly; no mouse is needed offscreen.
        emit form.ListBox()->itemDoubleClicked(form.ListBox()->item(0));
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(list.CertIndex, 0);
    QTimer::singleShot(0, &form, [&] { form.AnulujButton()->click(); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);

    // An empty list: only "Anuluj" closes.
    QDir(p12Folder()).removeRecursively();
    TCertList empty(QStringLiteral("My"));
    form.setSignDataEDeklaracje(&empty);
    QTimer::singleShot(0, &form, [&] {
        form.WybierzButton()->click();
        EXPECT_TRUE(form.isVisible());
        form.AnulujButton()->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}

TEST_F(CertList, CertlistToolPrintsTheChooserLines)
{
    useToken();
    // certlist is a separate process and cannot see the options that useToken set in this one, so
    // the module is passed through the registry.
    Registry(RegistryRoot::CurrentUser).writeString(TCertSourceOptions::RegistryKey, QStringLiteral("ModulyPKCS11"),
                                                    QStringLiteral(DRAVIX_SOFTHSM2_MODULE));
    Registry(RegistryRoot::CurrentUser).writeString(TCertSourceOptions::RegistryKey, QStringLiteral("ModulySystemowe"),
                                                    QStringLiteral("0"));
    // Starts certlist and returns its output lines as a set, without regard to order. The PIN or
    // password goes into the environment variable TEST_PIN, whose name is given on the command
    // line, so the secret is not among the arguments. The exit code is checked for each call, 0
    // unless stated.
    auto run = [](const QStringList& args, const QByteArray& pin = {}, int code = 0) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!pin.isEmpty()) env.insert(QStringLiteral("TEST_PIN"), QString::fromLatin1(pin));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DRAVIX_TOOLS_DIR "/certlist"), args);
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), code) << p.readAllStandardError().toStdString();
        QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return QSet<QString>(lines.begin(), lines.end());
    };
    const QSet<QString> listed = run({QStringLiteral("--stores"), QStringLiteral("My")});
    // The same stores read in this process are the reference for the tool's lines.
    const QStringList inProcess = TCertList(QStringLiteral("My")).GetCertificationList();
    EXPECT_EQ(listed, QSet<QString>(inProcess.begin(), inProcess.end()));
    EXPECT_EQ(listed.size(), 6);

    // With the PIN the card that hides its keys is logged into: the same certificate, confirmed.
    const QSet<QString> withPin = run({QStringLiteral("--pin-env"), QStringLiteral("TEST_PIN")}, "1234");
    EXPECT_EQ(withPin, listed);

    // A PKCS#12 file with a password is listed when the password is given.
    fakes::SigningPki pki;
    fakes::SigningCertRequest wanted;
    wanted.Subject = {{"CN", "Z hasłem"}};
    testsupport::writeFile(p12Folder() + QStringLiteral("/h.p12"), fakes::SigningPki::Pkcs12(pki.Issue(wanted), "1234", "Z hasłem"));
    // The file cannot be opened without its password, which the tool reports with exit code 2
    // while still printing the token's certificates.
    const QSet<QString> withoutPassword = run({QStringLiteral("--stores"), QStringLiteral("My")}, {}, 2);
    EXPECT_EQ(withoutPassword, listed) << "no password: the file contributes nothing, nobody is asked";
    const QSet<QString> withPassword = run({QStringLiteral("--password-env"), QStringLiteral("TEST_PIN")}, "1234");
    // Six from the token and one from the file.
    EXPECT_EQ(withPassword.size(), 7);
    bool found = false;
    // The start of the line is enough, as the issuer and the dates follow. The tag appears because
    // this CA was not put in the trust folder.
    for (const QString& l : withPassword) found = found || l.startsWith(QStringLiteral("Z hasłem >>>(Chain unvalidated"));
    EXPECT_TRUE(found) << "issued by a CA nobody trusts";
}

// A file changed inside its encrypted content fails its integrity check with the right password as with
// a wrong one; the right password shows the damage, a wrong one stays a wrong password.
TEST_F(CertList, DamagedContentIsToldFromAWrongPassword)
{
    fakes::SigningPki pki;
    using Part = fakes::SigningPki::Pkcs12Part;
    // damaged is empty for an intact file; legacy is passed on to Pkcs12 when the file is made;
    // typed is the answer given to the password question.
    struct Case {
        const char* what;
        bool legacy;
        std::optional<Part> damaged;
        const char* typed;
        const char* reason;   // nullptr: listed
    };
    // A wrong password gives the same reason whether or not the file is damaged. Damage is
    // reported only with the right one, and the same way for the certificates and for the key.
    const Case cases[] = {
        {"intact, right password", false, std::nullopt, "1234", nullptr},
        {"intact, wrong password", false, std::nullopt, "zle", "błędne hasło"},
        {"certificates damaged, right password", false, Part::Certificates, "1234", "zawartość pliku jest uszkodzona"},
        {"key damaged, right password", false, Part::Key, "1234", "zawartość pliku jest uszkodzona"},
        {"certificates damaged, wrong password", false, Part::Certificates, "zle", "błędne hasło"},
        {"key damaged, wrong password", false, Part::Key, "zle", "błędne hasło"},
        {"legacy, certificates damaged, right password", true, Part::Certificates, "1234", "zawartość pliku jest uszkodzona"},
        {"legacy, key damaged, right password", true, Part::Key, "1234", "zawartość pliku jest uszkodzona"},
        {"legacy, key damaged, wrong password", true, Part::Key, "zle", "błędne hasło"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass needs a clean folder, as the expected problem list names this pass's file and
        // nothing else.
        resetSources();
        QByteArray file = fakes::SigningPki::Pkcs12(pki.Issue({}), "1234", "Jan", c.legacy);
        if (c.damaged) file = fakes::SigningPki::DamagePkcs12(file, *c.damaged);
        const QString path = p12Folder() + QStringLiteral("/jan.p12");
        testsupport::writeFile(path, file);
        // One answer is queued for a pass, and the count at the end, taken over all passes, shows
        // that a wrong password is not asked for again.
        guard.prompter->answerInput(QString::fromUtf8(c.typed));
        TCertList list(QStringLiteral("My"));
        // Problem lines have the form "path: reason", with the path in the platform's own
        // separators.
        const QStringList problems = c.reason ? QStringList{QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromUtf8(c.reason)}
                                              : QStringList{};
        EXPECT_EQ(list.GetProblemList(), problems);
        EXPECT_EQ(list.CertificateCount(), c.reason ? 0 : 1);
    }
    EXPECT_EQ(guard.prompter->asked().size(), std::size(cases));
}

// A file is read as PEM blocks, in their order, or as exactly one DER certificate. A single byte
// after the DER form makes the file give nothing, and so does a PEM file that holds just a key.
TEST(CertificateFiles, PemBlocksOrOneDerCertificate)
{
    fakes::SigningPki pki;
    const fakes::SigningCert leaf = pki.Issue({});
    struct Case {
        const char* what;
        QByteArray file;
        QList<QByteArray> ders;
    };
    const Case cases[] = {
        {"one PEM certificate", pki.CaPem(), {pki.CaDer()}},
        {"a PEM bundle, in order", leaf.CertPem + "\n" + pki.CaPem(), {leaf.CertDer, pki.CaDer()}},
        {"one DER certificate", leaf.CertDer, {leaf.CertDer}},
        {"DER with trailing bytes", leaf.CertDer + "x", {}},
        {"a PEM key only", leaf.KeyPem, {}},
        {"text", "to nie jest certyfikat", {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(x509::CertificatesOfFile(c.file), c.ders) << c.what;
}

// Each unusable file must give its own reason, and the list, the chooser and certlist must agree
// on the lines. Usable files beside it are still listed.
TEST_F(CertList, EachFileThatGivesNoCertificateSaysWhyInTheListTheChooserAndCertlist)
{
    fakes::SigningPki pki;
    testsupport::writeFile(trustFolder() + QStringLiteral("/ca.pem"), pki.CaPem());
    const QByteArray good = fakes::SigningPki::Pkcs12(pki.Issue({}), "", "Dobry");
    // The PKCS#12 header (SEQUENCE, its length, version 3) kept, the rest overwritten.
    const QByteArray corrupt = good.left(7) + QByteArray(good.size() - 7, 'x');
    fakes::SigningCertRequest ec;
    ec.Ec = true;
    fakes::SigningCertRequest expired;
    // The validity ended two days ago. Such a certificate can be read, so it is listed with a tag
    // and is not a problem of the file.
    expired.NotBeforeDays = -400;
    expired.NotAfterDays = -2;
    struct Case {
        const char* file;
        QByteArray bytes;
        const char* reason;   // nullptr: listed
    };
    // The letters at the start of the names fix the order in which files are read. The expected
    // lines and the queued password answers both depend on it, so a new case needs a name that
    // sorts at its place in this table.
    const QList<Case> cases = {
        {"a-pusty.p12", QByteArray(), "plik jest pusty"},
        {"b-uciety.p12", good.left(good.size() / 2), "plik jest niepełny (ucięty)"},
        {"c-uszkodzony.p12", corrupt, "plik jest uszkodzony"},
        {"d-tekst.p12", "to nie jest certyfikat", "to nie jest plik PKCS#12"},
        {"e-certyfikat.p12", pki.CaDer(), "to nie jest plik PKCS#12"},
        {"f-ec.p12", fakes::SigningPki::Pkcs12(pki.Issue(ec), "", "EC"), "klucz nie jest kluczem RSA, a podpis wymaga RSA"},
        {"g-haslo.p12", fakes::SigningPki::Pkcs12(pki.Issue({}), "1234", "G"), "błędne hasło"},
        {"h-bez-hasla.p12", fakes::SigningPki::Pkcs12(pki.Issue({}), "1234", "H"), "nie podano hasła pliku"},
        {"i-bez-klucza.p12", fakes::SigningPki::Pkcs12(pki.Issue({}), "", "I", false, false), "w pliku nie ma klucza prywatnego"},
        {"j-dobry.p12", good, nullptr},
        {"k-stary.p12", fakes::SigningPki::Pkcs12(pki.Issue(expired), "", "Stary"), nullptr},
        {"l-tresc-certyfikatow.p12", fakes::SigningPki::DamagePkcs12(good, fakes::SigningPki::Pkcs12Part::Certificates),
         "zawartość pliku jest uszkodzona"},
        {"m-tresc-klucza.p12", fakes::SigningPki::DamagePkcs12(good, fakes::SigningPki::Pkcs12Part::Key),
         "zawartość pliku jest uszkodzona"},
    };
    QStringList expected;
    for (const Case& c : cases) {
        const QString path = p12Folder() + QLatin1Char('/') + QLatin1String(c.file);
        testsupport::writeFile(path, c.bytes);
        if (c.reason) expected << QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromUtf8(c.reason);
    }
    // Answers are taken in the order the files are read: g-haslo.p12 gets a wrong password, and
    // h-bez-hasla.p12 gets none, as if the question had been cancelled.
    guard.prompter->answerInput(QStringLiteral("zle"));   // g-haslo.p12
    guard.prompter->answerInput(std::nullopt);            // h-bez-hasla.p12
    TCertList list(QStringLiteral("My"));
    EXPECT_EQ(list.GetProblemList(), expected);
    // These are j-dobry.p12 at 0 and k-stary.p12 at 1; the rows chosen below depend on that.
    ASSERT_EQ(list.CertificateCount(), 2);
    // Two files have a password, so two questions are asked. The damaged files l and m were made
    // without one and ask nothing.
    EXPECT_EQ(guard.prompter->asked().size(), 2u);

    // The chooser shows the same lines, and why the clicked certificate cannot sign.
    TCertList_Form form;
    form.setSignDataEDeklaracje(&list);
    // The dialog is not shown in this test, so isVisible would be false whatever the state;
    // isHidden tells whether the label itself was hidden.
    EXPECT_FALSE(form.ProblemsLabel()->isHidden());
    for (const QString& l : expected) EXPECT_TRUE(form.ProblemsLabel()->text().contains(l)) << l.toStdString();
    form.ListBox()->setCurrentRow(1);
    EXPECT_TRUE(form.ListBox()->item(1)->text().contains(QStringLiteral("[Expired - Przedawniony]")));
    EXPECT_FALSE(form.RefusalLabel()->isHidden());
    EXPECT_TRUE(form.RefusalLabel()->text().contains(QStringLiteral("stracił ważność"))) << form.RefusalLabel()->text().toStdString();
    // Going back to the usable certificate must take the refusal away again.
    form.ListBox()->setCurrentRow(0);
    EXPECT_TRUE(form.RefusalLabel()->isHidden());

    // certlist: the chooser's lines on standard output, a line a skipped file on standard error, exit 2.
    Registry(RegistryRoot::CurrentUser).writeString(TCertSourceOptions::RegistryKey, QStringLiteral("ModulySystemowe"),
                                                    QStringLiteral("0"));
    // The empty value keeps the token out, so the tool sees the same files as the list above.
    Registry(RegistryRoot::CurrentUser).writeString(TCertSourceOptions::RegistryKey, QStringLiteral("ModulyPKCS11"), QString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // certlist offers this one password for the protected files and asks nobody.
    env.insert(QStringLiteral("TEST_PASSWORD"), QStringLiteral("zle"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DRAVIX_TOOLS_DIR "/certlist"), {QStringLiteral("--password-env"), QStringLiteral("TEST_PASSWORD")});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), list.GetCertificationList());
    QStringList err;
    // h-bez-hasla.p12 now does get a password, the wrong one, so its reason changes from no
    // password to a wrong one. l is a copy because replace changes it.
    for (QString l : expected) err << QStringLiteral("certlist: ") + l.replace(QStringLiteral("nie podano hasła pliku"), QStringLiteral("błędne hasło"));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), err);

    // Every file readable: exit 0 and nothing on standard error.
    for (const Case& c : cases)
        if (c.reason) QFile::remove(p12Folder() + QLatin1Char('/') + QLatin1String(c.file));
    // What remains is the good file and the expired one. Exit code 0 shows that a listed but
    // expired certificate does not count as a problem.
    p.start(QStringLiteral(DRAVIX_TOOLS_DIR "/certlist"), {QStringLiteral("--stores"), QStringLiteral("My")});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
