// The view's validation (xml2html --validate) finds the schemas a declaration's schema imports by the
// generator's rule: a schema the program carries is read from the program, never fetched, so a form whose
// stylesheet and schema are in the cache is validated with no connection.
#include "fakes/StyleHostSetup.h"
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

// The PCC-3 form's stylesheet (with what it imports) and schema, in the cache as the view keeps them.
void cacheForm(const QString& cache)
{
    const auto put = [&](const QString& kept, const QString& fixture) {
        const QString file = cache + u'/' + kept;
        QDir().mkpath(QFileInfo(file).path());
        testsupport::writeFile(file, QByteArray::fromStdString(fakes::pcc3Fixture(fixture)));
    };
    put(QStringLiteral("PCC-3(6)_v1-0E.xsl"), QStringLiteral("styl.xsl"));
    put(QStringLiteral("PCC-3(6)_v1-0E.xsd"), QStringLiteral("schemat.xsd"));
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

} // namespace
