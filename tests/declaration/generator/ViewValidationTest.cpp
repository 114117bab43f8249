// The view's validation (xml2html --validate) finds the schemas a declaration's schema imports by the
// generator's rule: a schema the program carries is read from the program, never fetched, so a form whose
// stylesheet and schema are in the cache is validated with no connection.
#include "fakes/StyleHostSetup.h"
#include "lib/download/XslXsdLocation.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Xml2Html {
    int exitCode = -1;
    QString printed;
};

Xml2Html xml2html(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/xml2html"), args);
    Xml2Html r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.printed = QString::fromUtf8(p.readAllStandardError());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The PCC-3 form's stylesheet (with what it imports) and, unless told otherwise, its schema, in the cache
// as the view keeps them.
void cacheForm(const QString& cache, bool withSchema = true)
{
    const auto put = [&](const QString& kept, const QString& fixture) {
        const QString file = cache + u'/' + kept;
        QDir().mkpath(QFileInfo(file).path());
        testsupport::writeFile(file, QByteArray::fromStdString(fakes::pcc3Fixture(fixture)));
    };
    put(QStringLiteral("PCC-3(6)_v1-0E.xsl"), QStringLiteral("styl.xsl"));
    if (withSchema) put(QStringLiteral("PCC-3(6)_v1-0E.xsd"), QStringLiteral("schemat.xsd"));
    put(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kPosredniPath), QStringLiteral("Posredni_wspolne_v15-0E.xsl"));
    put(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kOrdZuXslPath), QStringLiteral("ORD-ZU(3)_v14-0E.xsl"));
    put(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl"), QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl"));
}

TEST(ViewValidation, CarriedSchemasAreReadFromTheProgramAndNeverFetched)
{
    fakes::StyleHostSetup env;
    env.publishPcc3();
    QTemporaryDir work, cache;
    cacheForm(cache.path());
    const QByteArray valid = testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml")));
    QByteArray invalid = valid;
    invalid.replace("<Data poz=\"P_4\">2024-03-14</Data>", "<Data poz=\"P_4\">14-03-2024</Data>");
    ASSERT_NE(invalid, valid);
    const QString in = work.filePath(QStringLiteral("pcc3.xml")), wrong = work.filePath(QStringLiteral("zla.xml")),
                  out = work.filePath(QStringLiteral("pcc3.html"));
    testsupport::writeFile(in, valid);
    testsupport::writeFile(wrong, invalid);
    const QStringList folder{QStringLiteral("--buffer-dir"), cache.path(), QStringLiteral("--validate")};

    const Xml2Html ok = xml2html(QStringList{in, out} + folder);
    EXPECT_EQ(ok.exitCode, 0) << ok.printed.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    const Xml2Html refused = xml2html(QStringList{wrong, out} + folder);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.printed.contains(QStringLiteral("Walidacja wykazała błędy."))) << refused.printed.toStdString();
    EXPECT_TRUE(refused.printed.contains(QStringLiteral("14-03-2024"))) << refused.printed.toStdString();
    EXPECT_TRUE(env.host->requests().empty());

    // With no server at all.
    env.host->stop();
    QFile::remove(out);
    const Xml2Html offline = xml2html(QStringList{in, out} + folder);
    EXPECT_EQ(offline.exitCode, 0) << offline.printed.toStdString();
    EXPECT_TRUE(QFile::exists(out));
}

// The form's own schema is one the program carries: the namespace page names it, and the view takes the
// program's copy instead of downloading it.
TEST(ViewValidation, TheFormsCarriedSchemaIsTakenFromTheProgramNotDownloaded)
{
    fakes::StyleHostSetup env;
    env.publishPcc3();
    QTemporaryDir work, cache;
    cacheForm(cache.path(), false);
    const QString in = work.filePath(QStringLiteral("pcc3.xml")), out = work.filePath(QStringLiteral("pcc3.html"));
    testsupport::writeFile(in, testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));

    const Xml2Html ok =
        xml2html({in, out, QStringLiteral("--buffer-dir"), cache.path(), QStringLiteral("--validate")});
    EXPECT_EQ(ok.exitCode, 0) << ok.printed.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    const std::vector<std::string> asked = env.host->requests();
    EXPECT_EQ(asked, std::vector<std::string>{fakes::kNsPath}) << "the page that names the schema, nothing else";
    EXPECT_EQ(testsupport::readFile(cache.filePath(QStringLiteral("PCC-3(6)_v1-0E.xsd"))).toStdString(),
              fakes::pcc3Fixture(QStringLiteral("schemat.xsd")));
}

// Where the form's schema comes from once the namespace page has named it: the program's copy, the copy the
// generator keeps in the cache under its host and path, else a download.
TEST(ViewValidation, TheFormsSchemaIsDownloadedOnlyWhenTheProgramAndTheCacheHaveNone)
{
    const std::string ownPath = "/wzor/2099/02/02/99998/schemat.xsd";
    const QByteArray kept = "<?xml version=\"1.0\"?><xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"/>\n";
    const QByteArray served = "<?xml version=\"1.0\"?><!-- z serwera --><xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"/>\n";
    struct Case {
        const char* what;
        std::string path;          // where the schema is published
        bool inGeneratorsCache;    // `kept` stands in the cache under host and path
        QByteArray expected;       // what the view validates against
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"carried", fakes::kNsPath + "schemat.xsd", false, QByteArray::fromStdString(fakes::pcc3Fixture(QStringLiteral("schemat.xsd"))), {}},
        {"kept by the generator", ownPath, true, kept, {}},
        {"nowhere yet", ownPath, false, served, {ownPath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes::StyleHostSetup env;
        env.host->putFile(c.path, served.toStdString());
        const QString address = QStringLiteral("http://crd.gov.pl") + QString::fromStdString(c.path);
        if (c.inGeneratorsCache)
            testsupport::writeFile(env.cacheDir() + QStringLiteral("crd.gov.pl") + QString::fromStdString(c.path), kept);
        TXslXsdFiles f;
        f.xsl_FileName = QStringLiteral("FORM(1)_v1-0E.xsl");
        f.xsd_FileName = QStringLiteral("FORM(1)_v1-0E.xsd");
        f.xsd_URL = address;
        f.fHref = address.left(address.lastIndexOf(u'/') + 1);
        f.ValidateInData = true;
        testsupport::writeFile(env.cacheDir() + f.xsl_FileName, QByteArray::fromStdString(fakes::pcc3Fixture(QStringLiteral("styl.xsl"))));
        QString xslPath;
        ASSERT_TRUE(XslXsdLocation::GetXslXsdFiles(f, xslPath)) << XsltShared::ErrorText().toStdString();
        EXPECT_EQ(testsupport::readFile(env.cacheDir() + f.xsd_FileName), c.expected);
        EXPECT_EQ(env.host->requests(), c.asked);
    }
}

} // namespace
