// Hostile documents and stylesheets: names made from a document stay in the cache, a runaway stylesheet
// stops (cancelled, at its deadline, when its memory is spent) and what a stylesheet may reach.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

#include "TransformTestSupport.h"
#include "fakes/StyleHostSetup.h"
#include "lib/download/ViewLimits.h"
#include "lib/download/XsltSharedState.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/NetworkState.h"
#include "support/ScopedState.h"

using namespace fakes;
using transformtest::declarationOf;
using transformtest::Deliveries;
using transformtest::filesUnder;
using transformtest::stylesheet;

namespace {

// A cache folder and a folder of the user's beside it, both under one root; the cache is the buffer folder
// (the shared state is put back afterwards).
struct SideBySide {
    QTemporaryDir root;
    QString cache = root.filePath(QStringLiteral("cache")), target = root.filePath(QStringLiteral("target"));
    SideBySide()
    {
        QDir().mkpath(cache);
        QDir().mkpath(target);
        XsltShared::SetBufferDir(cache);
    }
    ~SideBySide()
    {
        XsltShared::CancelFlag() = false;
        XsltShared::SetBufferDir(QString());
        XsltShared::ClearState();
    }
    // The stylesheet of form X (version 1) in the cache.
    void formXStylesheet(const QString& body) const { testsupport::writeFile(cache + QStringLiteral("/X_v1.xsl"), stylesheet(body)); }
};

// A form X (version 1) whose stylesheet is already in the cache; `fields` more elements with text in its header.
QByteArray formX(int fields = 0)
{
    return declarationOf(QStringLiteral("<KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1\">X</KodFormularza>") +
                         QStringLiteral("<Pole>1</Pole>").repeated(fields));
}

// Calls itself twice 60 levels deep: never ends on its own, writes nothing.
const QString kLooping = QStringLiteral(
    "<xsl:template match=\"/\"><html><xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"60\"/>"
    "</xsl:call-template></html></xsl:template>"
    "<xsl:template name=\"t\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
    "<xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
    "<xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
    "</xsl:if></xsl:template>");

// One XPath expression, nested seven levels deep over the following nodes: a single xsl:value-of that never
// finishes on a document of a few hundred nodes (kRunawayFields), during which libxslt runs no instruction of
// its own.
QString nestedFollowing()
{
    QString inner = QStringLiteral("following::node()");
    for (int level = 0; level < 6; ++level) inner = QStringLiteral("following::node()[count(%1) &gt;= 0]").arg(inner);
    return QStringLiteral("<xsl:template match=\"/\"><html><xsl:value-of select=\"count(//node()[count(%1) &gt;= 0])\"/>"
                          "</html></xsl:template>")
        .arg(inner);
}

// Stylesheets that never end on their own, each in its own way.
struct Runaway {
    const char* name;
    QString body;
};
const Runaway kRunaways[] = {
    {"templates calling themselves", kLooping},
    {"one XPath expression nested seven levels deep", nestedFollowing()},
};

constexpr int kRunawayFields = 100;

const QString kDeadlineLine = QStringLiteral("trwało dłużej niż dopuszczalne 1 s i zostało przerwane.");

} // namespace

// --- names made from the document ---------------------------------------------------------------

TEST(TransformCacheNamesTest, AVersionWithAWayUpWritesTheDownloadInsideTheCache)
{
    StyleHostSetup env;
    SideBySide folders;
    env.host->putFile(kNsPath, "<a href=\"./styl.xsl\">styl</a>\n", "text/html");
    env.host->putFile(kNsPath + "styl.xsl",
                      stylesheet(QStringLiteral("<xsl:template match=\"/\"><html>z serwera</html></xsl:template>")).toStdString());
    TXMLToHTML t;
    t.SetXML(declarationOf(QStringLiteral("<KodFormularza kodSystemowy=\"k\" wersjaSchemy=\"/../../target/PWNED.x\">k</KodFormularza>"),
                           kNsAddress));
    EXPECT_EQ(t.XslFileName(), QStringLiteral("k_v-..-..-target-PWNED.xsl"));
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_TRUE(t.HTML().contains("z serwera")) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_EQ(filesUnder(folders.root.path()), QStringList{QStringLiteral("cache/k_v-..-..-target-PWNED.xsl")});

    // The same document through xml2html into an empty cache.
    QDir(folders.cache).removeRecursively();
    const QString in = folders.root.filePath(QStringLiteral("in.xml")), out = folders.root.filePath(QStringLiteral("out.html"));
    testsupport::writeFile(in, declarationOf(QStringLiteral("<KodFormularza kodSystemowy=\"k\" wersjaSchemy=\"/../../target/PWNED.x\">k"
                                                            "</KodFormularza>"),
                                             kNsAddress));
    QProcess tool;
    tool.start(QStringLiteral(XML2HTML_PATH), {in, out, QStringLiteral("--buffer-dir"), folders.cache});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(filesUnder(folders.root.path()),
              (QStringList{QStringLiteral("cache/k_v-..-..-target-PWNED.xsl"), QStringLiteral("in.xml"), QStringLiteral("out.html")}));
}

TEST(TransformCacheNamesTest, AVersionWithAWayUpDeletesNothingOutsideTheCache)
{
    SideBySide folders;
    const QString victim = folders.target + QStringLiteral("/ofiara.xsl");
    testsupport::writeFile(victim, "moje dane, nie arkusz");
    const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
    {
        TXMLToHTML t;
        Deliveries d;
        d.attach(t);
        t.SetXML(declarationOf(QStringLiteral("<KodFormularza kodSystemowy=\"k\" wersjaSchemy=\"/../../target/ofiara.x\">k</KodFormularza>")));
        EXPECT_EQ(t.XslFileName(), QStringLiteral("k_v-..-..-target-ofiara.xsl"));
        EXPECT_FALSE(t.InDataOk());
        t.HTML();
        t.RunTransform();
        d.waitFor(t, 1);
    }
    network::SetInternetCheck(previous);
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("moje dane, nie arkusz"));
    EXPECT_EQ(filesUnder(folders.root.path()), QStringList{QStringLiteral("target/ofiara.xsl")});
}

// --- runaway stylesheets -------------------------------------------------------------------------

TEST(TransformRunawayTest, ARunawayStylesheetStopsOnCancel)
{
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.name);
        SideBySide folders;
        folders.formXStylesheet(r.body);
        const int letGo = TXMLToHTML::WorkersLetGo();
        TXMLToHTML t;
        Deliveries d;
        d.attach(t);
        t.SetXML(formX(kRunawayFields));
        ASSERT_TRUE(t.InDataOk());
        t.RunTransform();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // well inside the transformation
        ASSERT_EQ(t.RunningWorkers(), 1);   // still running
        t.Cancel();
        d.waitFor(t, 0);
        EXPECT_EQ(t.RunningWorkers(), 0);
        EXPECT_TRUE(d.got.isEmpty());
        EXPECT_EQ(TXMLToHTML::ErrTx(), QStringLiteral("Anulowano generowanie podglądu dokumentu.<br>\r\n"));
        EXPECT_EQ(TXMLToHTML::WorkersLetGo(), letGo);
    }
}

TEST(TransformRunawayTest, ARunawayStylesheetStopsAtTheDeadlineWithAPolishLine)
{
    testsupport::ScopedRegistryInteger deadline(ViewLimits::kRegistryKey, ViewLimits::kTransformDeadlineValue, 1);
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.name);
        SideBySide folders;
        folders.formXStylesheet(r.body);
        TXMLToHTML t;
        t.SetXML(formX(kRunawayFields));
        ASSERT_TRUE(t.InDataOk());
        const QString html = QString::fromUtf8(t.HTML());   // synchronous: the error text
        EXPECT_TRUE(html.startsWith(QStringLiteral("<p><font color=\"red\">Błąd transformacji XSLT pliku:</font><br> "))) << html.toStdString();
        EXPECT_TRUE(html.contains(kDeadlineLine)) << html.toStdString();
        // What the libraries say about being stopped is not shown.
        EXPECT_EQ(TXMLToHTML::ErrCount(), 2) << html.toStdString();

        // The same on a worker.
        Deliveries d;
        d.attach(t);
        t.RunTransform();
        d.waitFor(t, 1);
        ASSERT_EQ(d.got.size(), 1);
        EXPECT_EQ(d.got[0].count, 2) << d.got[0].errors.toStdString();
        EXPECT_TRUE(d.got[0].errors.contains(kDeadlineLine)) << d.got[0].errors.toStdString();
    }
}

TEST(TransformRunawayTest, TheDestructorStopsARunawayWorkerAndReturns)
{
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.name);
        SideBySide folders;
        folders.formXStylesheet(r.body);
        const int letGo = TXMLToHTML::WorkersLetGo();
        int delivered = 0;
        {
            TXMLToHTML t;
            t.OnEndTransform = [&](QObject*, const QByteArray&, const QString&, int) { ++delivered; };
            t.SetXML(formX(kRunawayFields));
            t.RunTransform();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }   // the worker is stopped and joined, not let go
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(TXMLToHTML::WorkersLetGo(), letGo);
    }
}

TEST(TransformRunawayTest, Xml2htmlStopsALongXPathExpressionAtTheDeadline)
{
    SideBySide folders;
    // The example declaration's form, its stylesheet already in the cache.
    testsupport::writeFile(folders.cache + QStringLiteral("/PCC-3(6)_v1-0E.xsl"), stylesheet(nestedFollowing()));
    testsupport::ScopedRegistryInteger deadline(ViewLimits::kRegistryKey, ViewLimits::kTransformDeadlineValue, 1);
    const QString out = folders.root.filePath(QStringLiteral("out.html"));
    QProcess tool;
    tool.start(QStringLiteral(XML2HTML_PATH),
               {testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml")), out, QStringLiteral("--buffer-dir"), folders.cache});
    ASSERT_TRUE(tool.waitForFinished(30000));   // a hang guard only
    EXPECT_EQ(tool.exitCode(), 1);
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Błąd transformacji XSLT pliku:"))) << said.toStdString();
    EXPECT_TRUE(said.contains(kDeadlineLine)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Operation limit exceeded"))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

TEST(TransformRunawayTest, AHugeOutputEndsWithAPolishErrorAtTheMemoryBudget)
{
    const struct {
        const char* name;
        QString body;
    } cases[] = {
        {"a string doubled 30 times",
         QStringLiteral("<xsl:template match=\"/\"><html><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"'0123456789abcdef'\"/>"
                        "<xsl:with-param name=\"n\" select=\"30\"/></xsl:call-template></html></xsl:template>"
                        "<xsl:template name=\"d\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/><xsl:choose>"
                        "<xsl:when test=\"$n &gt; 0\"><xsl:call-template name=\"d\"><xsl:with-param name=\"s\" select=\"concat($s,$s)\"/>"
                        "<xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template></xsl:when>"
                        "<xsl:otherwise><xsl:value-of select=\"$s\"/></xsl:otherwise></xsl:choose></xsl:template>")},
        {"a billion paragraphs",
         QStringLiteral("<xsl:template match=\"/\"><html><xsl:call-template name=\"p\"><xsl:with-param name=\"n\" select=\"30\"/>"
                        "</xsl:call-template></html></xsl:template>"
                        "<xsl:template name=\"p\"><xsl:param name=\"n\"/><xsl:choose><xsl:when test=\"$n &gt; 0\">"
                        "<xsl:call-template name=\"p\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
                        "<xsl:call-template name=\"p\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
                        "</xsl:when><xsl:otherwise><p class=\"wiersz\">akapit</p></xsl:otherwise></xsl:choose></xsl:template>")},
    };
    testsupport::ScopedRegistryInteger budget(ViewLimits::kRegistryKey, ViewLimits::kTransformMaxMBValue, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SideBySide folders;
        folders.formXStylesheet(c.body);
        TXMLToHTML t;
        Deliveries d;
        d.attach(t);
        t.SetXML(formX());
        ASSERT_TRUE(t.InDataOk());
        t.RunTransform();
        d.waitFor(t, 1);
        ASSERT_EQ(d.got.size(), 1);
        EXPECT_GT(d.got[0].count, 0);
        EXPECT_TRUE(d.got[0].errors.startsWith(
            QStringLiteral("<p><font color=\"red\">Błąd transformacji XSLT pliku:</font><br> ")))
            << d.got[0].errors.toStdString();
        EXPECT_TRUE(d.got[0].errors.contains(
            QStringLiteral("Przekształcenie dokumentu arkuszem stylów przekroczyło dopuszczalną pamięć (16 MB) i zostało przerwane.<br>")))
            << d.got[0].errors.toStdString();
    }
}

// --- what a stylesheet may reach -----------------------------------------------------------------

TEST(TransformReachTest, DocumentReadsNothingFromTheNetworkOrOutsideOurFolders)
{
    StyleHostSetup env;
    QTemporaryDir outside;
    const QString secret = QStringLiteral("SEKRET-51a9");
    testsupport::writeFile(outside.filePath(QStringLiteral("obcy.xml")), ("<a>" + secret + "</a>").toUtf8());
    env.host->putFile("/leak/87112304572", ("<a>" + secret + "</a>").toStdString());
    const QString references[] = {
        QStringLiteral("https://crd.gov.pl/leak/87112304572"),
        QStringLiteral("http://crd.gov.pl/leak/87112304572"),
        outside.filePath(QStringLiteral("obcy.xml")),
        QStringLiteral("file://") + outside.filePath(QStringLiteral("obcy.xml")),
    };
    for (const QString& reference : references) {
        SCOPED_TRACE(reference.toStdString());
        testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                               stylesheet(QStringLiteral("<xsl:template match=\"/\"><html><p>strona</p><p><xsl:value-of select=\"document('%1')\"/></p>"
                                                         "</html></xsl:template>")
                                              .arg(reference)));
        TXMLToHTML t;
        t.SetXML(formX());
        ASSERT_TRUE(t.InDataOk());
        const QByteArray html = t.HTML();
        EXPECT_FALSE(html.contains(secret.toUtf8())) << html.toStdString();
        EXPECT_TRUE(env.host->requests().empty());
        EXPECT_EQ(env.cacheEntries(), QStringList{QStringLiteral("X_v1.xsl")});
    }
    // A copy already in the cache is read without the network.
    testsupport::writeFile(env.cacheDir() + QStringLiteral("crd.gov.pl/kody/lista.xml"), "<a>z pamięci podręcznej</a>");
    testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                           stylesheet(QStringLiteral("<xsl:template match=\"/\"><html><xsl:value-of select=\"document('http://crd.gov.pl/kody/lista.xml')\"/>"
                                                     "</html></xsl:template>")));
    TXMLToHTML t;
    t.SetXML(formX());
    EXPECT_TRUE(QString::fromUtf8(t.HTML()).contains(QStringLiteral("z pamięci podręcznej"))) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_TRUE(env.host->requests().empty());
}

TEST(TransformReachTest, AStylesheetWritesNoFile)
{
    SideBySide folders;
    const QString written = folders.target + QStringLiteral("/zapis.html");
    testsupport::writeFile(folders.cache + QStringLiteral("/X_v1.xsl"),
                           stylesheet(QStringLiteral("<xsl:template match=\"/\"><html><p>strona</p>"
                                                     "<exsl:document href=\"%1\"><p>zapis</p></exsl:document></html></xsl:template>")
                                          .arg(written),
                                      QStringLiteral("xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\"")));
    TXMLToHTML t;
    t.SetXML(formX());
    t.HTML();
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_EQ(filesUnder(folders.root.path()), QStringList{QStringLiteral("cache/X_v1.xsl")});
}

TEST(TransformReachTest, ServersOffTheAllowListAreNeverAsked)
{
    StyleHostSetup env;
    env.publishPcc3();
    // The fake answers for crd.gov.pl; with only the ministry's other hosts allowed it must not be asked.
    testsupport::ScopedRegistryString allowed(ViewLimits::kRegistryKey, ViewLimits::kAllowedHostsValue, QStringLiteral("*.mf.gov.pl"));
    const QString refused = QStringLiteral("Serwer crd.gov.pl nie należy do dozwolonych serwerów");
    {   // the namespace page
        TXMLToHTML t;
        t.SetXML(testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
        EXPECT_FALSE(t.InDataOk());
        EXPECT_TRUE(TXMLToHTML::ErrTx().contains(refused)) << TXMLToHTML::ErrTx().toStdString();
    }
    {   // an import of a stylesheet already in the cache
        testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                               stylesheet(QStringLiteral("<xsl:import href=\"http://crd.gov.pl%1\"/>").arg(QString::fromStdString(kPosredniPath))));
        TXMLToHTML t;
        t.SetXML(formX());
        ASSERT_TRUE(t.InDataOk());
        t.HTML();
        EXPECT_TRUE(TXMLToHTML::ErrTx().contains(refused)) << TXMLToHTML::ErrTx().toStdString();
    }
    EXPECT_TRUE(env.host->requests().empty());
    EXPECT_EQ(env.cacheEntries(), QStringList{QStringLiteral("X_v1.xsl")});
}

TEST(TransformReachTest, AnImportChainEndsAtTheRunsFileLimit)
{
    StyleHostSetup env;
    testsupport::ScopedRegistryInteger files(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadFilesValue, 3);
    for (int i = 1; i <= 6; ++i)
        env.host->putFile(QStringLiteral("/lancuch/%1.xsl").arg(i).toStdString(),
                          stylesheet(QStringLiteral("<xsl:import href=\"http://crd.gov.pl/lancuch/%1.xsl\"/>").arg(i + 1)).toStdString());
    testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                           stylesheet(QStringLiteral("<xsl:import href=\"http://crd.gov.pl/lancuch/1.xsl\"/>")));
    TXMLToHTML t;
    t.SetXML(formX());
    ASSERT_TRUE(t.InDataOk());
    t.HTML();
    EXPECT_EQ(env.host->requests().size(), 3u);
    EXPECT_TRUE(TXMLToHTML::ErrTx().contains(QStringLiteral("Przekroczono dopuszczalną liczbę pobieranych plików (3); plik http://crd.gov.pl/lancuch/4.xsl nie został pobrany.")))
        << TXMLToHTML::ErrTx().toStdString();
}
