// Certificate files whose names are not UTF-8 (a PKCS#12 file copied from Windows keeps its
// Windows-1250 name): the folder store lists them and says why one gives nothing under the name decoded
// as Windows-1250, certlist does the same, and xadessign opens such a file named on its command line.
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RawFileNames.h"
#include "sending/certs/CertificateStores.h"
#include "sending/certs/UEDeklaracjeCertAndSign.h"
#include "tests/sending/xades/SigningSupport.h"

using namespace signtest;

namespace {

// Writes a file under a name given as bytes (QFile would take the name as text).
void writeRawNamed(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

struct ToolRun {
    int code = -1;
    QString out, err;
};

// Runs a tool through the shell so that an argument can carry bytes that are not UTF-8: the shell's
// printf makes them from octal escapes.
ToolRun runThroughShell(const QString& script, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEST_PASSWORD"), QStringLiteral("1234"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(RawFileNames, ANameIsShownAsUtf8WhenValidElseAsWindows1250PartByPart)
{
    struct Case {
        const char* what;
        QByteArray path;
        const char* shown;   // UTF-8
    };
    const Case cases[] = {
        {"Windows-1250 name", "\xa3ukasz.p12", "Łukasz.p12"},
        {"UTF-8 name", "\xc5\x81ukasz.p12", "Łukasz.p12"},
        {"UTF-8 folder, Windows-1250 name", "/dane/\xc5\xbc\xc3\xb3\xc5\x82w/\xaf" "aneta \xb9.pfx", "/dane/żółw/Żaneta ą.pfx"},
        {"a cut UTF-8 sequence is no UTF-8", "Zo\xc5", "ZoĹ"},
        {"plain ASCII", "/tmp/a.p12", "/tmp/a.p12"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RawFileNames::Shown(c.path), QString::fromUtf8(c.shown)) << c.what;
}

class RawNamedCertificates : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));   // certlist's dates
        resetSources();
    }
    PrompterGuard guard;
    fakes::SigningPki pki;
};

TEST_F(RawNamedCertificates, TheFolderStoreListsThemAndNamesTheOnesThatGiveNothing)
{
    testsupport::writeFile(trustFolder() + QStringLiteral("/ca.pem"), pki.CaPem());
    const QByteArray folder = RawFileNames::Of(p12Folder());
    struct Case {
        QByteArray name;
        QByteArray content;
        const char* friendly;   // listed under this label; nullptr: gives nothing
        const char* problem;    // the line of a file that gives nothing (UTF-8)
    };
    const QList<Case> cases = {
        {"\xa3ukasz.p12", fakes::SigningPki::Pkcs12(pki.Issue({}), "", "Cert 1250"), "Cert 1250", nullptr},
        {"\xc5\xbb" "aneta.PFX", fakes::SigningPki::Pkcs12(pki.Issue({}), "", "Cert UTF-8"), "Cert UTF-8", nullptr},
        {"\xa3ukasz-pusty.p12", QByteArray(), nullptr, "/Łukasz-pusty.p12: plik jest pusty"},
        {"\xb9\xe6.txt", fakes::SigningPki::Pkcs12(pki.Issue({}), "", "Nie z folderu"), nullptr, nullptr},
    };
    QStringList problems;
    for (const Case& c : cases) {
        writeRawNamed(RawFileNames::Join(folder, c.name), c.content);
        if (c.problem) problems << p12Folder() + QString::fromUtf8(c.problem);
    }
    TCertList list(QStringLiteral("My"));
    EXPECT_EQ(list.GetProblemList(), problems);
    const QStringList lines = list.GetCertificationList();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    QStringList labels;
    for (int i = 0; i < list.CertificateCount(); ++i) labels << list.Certificates(i)->Name();
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Cert 1250"), QStringLiteral("Cert UTF-8")}));

    // certlist: the same lines, the file that gives nothing under its decoded name, exit 2.
    Registry(RegistryRoot::CurrentUser).writeString(TCertSourceOptions::RegistryKey, QStringLiteral("ModulySystemowe"),
                                                    QStringLiteral("0"));
    Registry(RegistryRoot::CurrentUser).writeString(TCertSourceOptions::RegistryKey, QStringLiteral("ModulyPKCS11"), QString());
    const QString certlist = QStringLiteral(DRAVIX_TOOLS_DIR "/certlist");
    ToolRun r = runThroughShell(QStringLiteral("exec \"$1\" --stores My"), {certlist});
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).join(u'\n').toStdString(), lines.join(u'\n').toStdString());
    EXPECT_EQ(r.err.split(u'\n', Qt::SkipEmptyParts), QStringList{QStringLiteral("certlist: ") + problems.first()});

    // Without the broken one every source was read: exit 0, nothing on standard error.
    ASSERT_EQ(::unlink(RawFileNames::Join(folder, "\xa3ukasz-pusty.p12").constData()), 0);
    r = runThroughShell(QStringLiteral("exec \"$1\" --stores My"), {certlist});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).join(u'\n').toStdString(), lines.join(u'\n').toStdString());
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(RawNamedCertificates, XadessignOpensAFileNamedInWindows1250OnItsCommandLine)
{
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/xadessign-1250");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    testsupport::writeFile(dir + QStringLiteral("/in.xml"),
                           testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
    writeRawNamed(RawFileNames::Join(RawFileNames::Of(dir), "\xa3ukasz.p12"),
                  fakes::SigningPki::Pkcs12(pki.Issue({}), "1234", "Łukasz"));
    const QString xadessign = QStringLiteral(DRAVIX_TOOLS_DIR "/xadessign");
    // $3 is the folder; the file's name is made of bytes by printf ("\243" is Ł in Windows-1250).
    const QString script = QStringLiteral(
        "exec \"$1\" \"$3/in.xml\" \"$3/out.xml\" --p12 \"$3/$(printf \"$2\")\" --password-env TEST_PASSWORD");
    ToolRun r = runThroughShell(script, {xadessign, QStringLiteral("\\243ukasz.p12"), dir});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QString verifier;
    EXPECT_TRUE(xmlsecVerifies(testsupport::readFile(dir + QStringLiteral("/out.xml")), pki.CaPem(), &verifier))
        << verifier.toStdString();

    // A name that is not there is told under its decoded name.
    r = runThroughShell(script, {xadessign, QStringLiteral("\\243ucja.p12"), dir});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(dir + QStringLiteral("/Łucja.p12: nie ma takiego pliku"))) << r.err.toStdString();
}

// A PKCS#12 file named on its own (as xadessign names one) that is no regular file, or too large for a
// certificate file, gives its reason under its shown name; a FIFO is never waited on.
TEST_F(RawNamedCertificates, ANamedFileThatIsNoCertificateFileSaysWhyAndNeverBlocks)
{
    const QByteArray dir = RawFileNames::Of(testsupport::scratchRoot() + QStringLiteral("/p12-rodzaje"));
    QDir(QFile::decodeName(dir)).removeRecursively();
    QDir().mkpath(QFile::decodeName(dir));
    const QByteArray folder = RawFileNames::Join(dir, "\xa3ukasz-folder.p12");
    const QByteArray fifo = RawFileNames::Join(dir, "kolejka.p12");
    const QByteArray large = RawFileNames::Join(dir, "duzy.p12");
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    writeRawNamed(large, QByteArray());
    ASSERT_EQ(::truncate(large.constData(), 16 * 1024 * 1024 + 1), 0);   // sparse: one byte over the bound
    struct Case {
        const char* what;
        QByteArray path;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder", folder, "to nie jest plik"},
        {"a FIFO", fifo, "to nie jest plik"},
        {"over 16 MB", large, "plik jest za duży na plik certyfikatu"},
        {"missing", RawFileNames::Join(dir, "brak.p12"), "nie ma takiego pliku"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<TCertStore> store = MakePkcs12FileStore(c.path, TSecretProvider());
        EXPECT_TRUE(store->Certificates().empty());
        const std::vector<TCertProblem> problems = store->Problems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].Source, RawFileNames::Shown(c.path));
        EXPECT_EQ(problems[0].Reason, QString::fromUtf8(c.reason));
    }
}
