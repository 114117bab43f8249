// Hostile documents and stylesheets: names made from a document stay in the cache, a runaway stylesheet
// stops (cancelled, at its deadline, when its memory is spent) and what a stylesheet may reach.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <iostream>
#include <thread>

#include <signal.h>

#include "TransformTestSupport.h"
#include "fakes/StyleHostSetup.h"
#include "lib/download/StyleDownload.h"
#include "lib/download/ViewLimits.h"
#include "lib/download/XsltSharedState.h"
#include "lib/transform/TransformChild.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/NetworkState.h"
#include "platform/Registry.h"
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

// A string of 2^`doublings` copies of `unit` (a token and a space), made by a template that doubles it: the
// whole of a large input made from a few instructions.
QString doubled(const QString& variable, const QString& unit, int doublings)
{
    return QStringLiteral("<xsl:variable name=\"%1\"><xsl:call-template name=\"doubled\"><xsl:with-param name=\"s\" select=\"'%2'\"/>"
                          "<xsl:with-param name=\"n\" select=\"%3\"/></xsl:call-template></xsl:variable>")
        .arg(variable, unit)
        .arg(doublings);
}

const QString kDoubling = QStringLiteral(
    "<xsl:template name=\"doubled\"><xsl:param name=\"s\"/><xsl:param name=\"n\"/><xsl:choose><xsl:when test=\"$n &gt; 0\">"
    "<xsl:call-template name=\"doubled\"><xsl:with-param name=\"s\" select=\"concat($s, $s)\"/>"
    "<xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template></xsl:when>"
    "<xsl:otherwise><xsl:value-of select=\"$s\"/></xsl:otherwise></xsl:choose></xsl:template>");

const QString kStrings = QStringLiteral("xmlns:str=\"http://exslt.org/strings\"");

// "=" between two node sets of 2^18 elements each with no value in common: libxml2 compares every pair
// without allocating anything (over a minute).
QString comparedNodeSets()
{
    return QStringLiteral("<xsl:template match=\"/\">") + doubled(QStringLiteral("a"), QStringLiteral("a1 "), 18) +
           doubled(QStringLiteral("b"), QStringLiteral("b2 "), 18) +
           QStringLiteral("<html><xsl:if test=\"str:tokenize($a) = str:tokenize($b)\">równe</xsl:if></html></xsl:template>") + kDoubling;
}

// A number sort of 2^18 values, large ones at the even places and small ones at the odd: the order that
// makes libxslt's sort (Shell's gaps, all even but the last) move every small value past half the others,
// comparing numbers without allocating (over a minute).
QString worstOrderSort()
{
    return QStringLiteral("<xsl:template match=\"/\">") + doubled(QStringLiteral("s"), QStringLiteral("9 1 "), 17) +
           QStringLiteral("<html><xsl:for-each select=\"str:tokenize($s)\"><xsl:sort select=\".\" data-type=\"number\"/>"
                          "<xsl:if test=\"position() = 1\"><xsl:value-of select=\".\"/></xsl:if></xsl:for-each></html></xsl:template>") +
           kDoubling;
}

// Stylesheets that never end on their own (or not within minutes), each in its own way, and the document
// they transform: a small form X, or the PCC-3 example with the stylesheet under the name that form's
// download gets.
struct Runaway {
    const char* name;
    QString body;
    QString namespaces;
    bool pcc3;
};
const Runaway kRunaways[] = {
    {"templates calling themselves", kLooping, {}, false},
    {"one XPath expression nested seven levels deep", nestedFollowing(), {}, false},
    {"a comparison of two large node sets", comparedNodeSets(), kStrings, true},
    {"a number sort in its worst order", worstOrderSort(), kStrings, true},
};

constexpr int kRunawayFields = 100;

const QString kDeadlineLine = QStringLiteral("trwało dłużej niż dopuszczalne 1 s i zostało przerwane.");

const QString kPcc3Stylesheet = QStringLiteral("PCC-3(6)_v1-0E.xsl");

QString pcc3Example() { return testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml")); }

// Writes the runaway's stylesheet into the cache and gives the document it transforms.
QByteArray placeRunaway(const SideBySide& folders, const Runaway& r)
{
    if (!r.pcc3) {
        folders.formXStylesheet(r.body);
        return formX(kRunawayFields);
    }
    testsupport::writeFile(folders.cache + u'/' + kPcc3Stylesheet, stylesheet(r.body, r.namespaces));
    return testsupport::readFile(pcc3Example());
}

// A runaway's stylesheet in the cache and its document set on a transformer.
struct PreparedRunaway {
    SideBySide folders;
    TXMLToHTML t;
    explicit PreparedRunaway(const Runaway& r) { t.SetXML(placeRunaway(folders, r)); }
};

// The child transformers of the process `parent`, ended or not (one not waited for stays as a zombie):
// process id and state letter.
QList<QPair<qint64, char>> childTransformersOf(qint64 parent)
{
    QList<QPair<qint64, char>> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) continue;   // not a process, or one that has gone meanwhile
        const QByteArray stat = file.readAll();
        // pid (comm) state ppid ...: the name may hold spaces, so fields are counted after its ")".
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || !stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1).startsWith("xslt-child")) continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent) found.append({pid.toLongLong(), fields[0].at(0)});
    }
    return found;
}

// Child transformers of this process besides the one kept idle between views: working, or left behind.
int childTransformers()
{
    int found = 0;
    for (const auto& child : childTransformersOf(QCoreApplication::applicationPid()))
        if (child.first != TransformChild::IdleChildPid()) ++found;
    return found;
}

// Whether the process has ended (gone, or a zombie nobody has collected yet).
bool processEnded(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return true;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z" || stat.mid(close + 2, 1) == "X";
}

// Longest a transformation stopped at a 1-s deadline or by a stop may take here: a guard against a hang on
// a loaded machine, not a measure of speed (the deadline plus about a second is the aim).
constexpr qint64 kHangGuardMs = 15000;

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
        PreparedRunaway p(r);
        TXMLToHTML& t = p.t;
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        const int letGo = TXMLToHTML::WorkersLetGo();
        Deliveries d;
        d.attach(t);
        t.RunTransform();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // well inside the transformation
        ASSERT_EQ(t.RunningWorkers(), 1);   // still running
        QElapsedTimer clock;
        clock.start();
        t.Cancel();
        d.waitFor(t, 0);
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        EXPECT_EQ(t.RunningWorkers(), 0);
        EXPECT_TRUE(d.got.isEmpty());
        EXPECT_EQ(TXMLToHTML::ErrTx(), QStringLiteral("Anulowano generowanie podglądu dokumentu.<br>\r\n"));
        EXPECT_EQ(TXMLToHTML::WorkersLetGo(), letGo);
        EXPECT_EQ(childTransformers(), 0);
    }
}

TEST(TransformRunawayTest, ARunawaySynchronousTransformationStopsOnTheCancelFlag)
{
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.name);
        PreparedRunaway p(r);
        TXMLToHTML& t = p.t;
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        // The synchronous HTML holds the UI thread; the flag is what Cancel sets first, from wherever it runs.
        std::thread canceller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XsltShared::CancelFlag() = true;
        });
        QElapsedTimer clock;
        clock.start();
        const QByteArray html = t.HTML();
        canceller.join();
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        EXPECT_TRUE(html.isEmpty()) << html.toStdString();
        EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();
        EXPECT_EQ(childTransformers(), 0);
    }
}

TEST(TransformRunawayTest, ARunawayStylesheetStopsAtTheDeadlineWithAPolishLine)
{
    testsupport::ScopedRegistryInteger deadline(ViewLimits::kRegistryKey, ViewLimits::kTransformDeadlineValue, 1);
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.name);
        PreparedRunaway p(r);
        TXMLToHTML& t = p.t;
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        QElapsedTimer clock;
        clock.start();
        const QString html = QString::fromUtf8(t.HTML());   // synchronous: the error text
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        EXPECT_TRUE(html.startsWith(QStringLiteral("<p><font color=\"red\">Błąd transformacji XSLT pliku:</font><br> "))) << html.toStdString();
        EXPECT_TRUE(html.contains(kDeadlineLine)) << html.toStdString();
        // What the libraries say about being stopped is not shown.
        EXPECT_EQ(TXMLToHTML::ErrCount(), 2) << html.toStdString();
        EXPECT_EQ(childTransformers(), 0);

        // The same on a worker.
        Deliveries d;
        d.attach(t);
        clock.restart();
        t.RunTransform();
        d.waitFor(t, 1);
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        ASSERT_EQ(d.got.size(), 1);
        EXPECT_EQ(d.got[0].count, 2) << d.got[0].errors.toStdString();
        EXPECT_TRUE(d.got[0].errors.contains(kDeadlineLine)) << d.got[0].errors.toStdString();
        EXPECT_EQ(childTransformers(), 0);
    }
}

TEST(TransformRunawayTest, TheDestructorStopsARunawayWorkerAndReturns)
{
    for (const Runaway& r : kRunaways) {
        SCOPED_TRACE(r.name);
        SideBySide folders;
        const QByteArray xml = placeRunaway(folders, r);
        const int letGo = TXMLToHTML::WorkersLetGo();
        int delivered = 0;
        QElapsedTimer clock;
        {
            TXMLToHTML t;
            t.OnEndTransform = [&](QObject*, const QByteArray&, const QString&, int) { ++delivered; };
            t.SetXML(xml);
            t.RunTransform();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            clock.start();
        }   // the worker is stopped and joined, not let go
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(TXMLToHTML::WorkersLetGo(), letGo);
        EXPECT_EQ(childTransformers(), 0);
    }
}

// xml2html transforms in its own process: what its guard stops ends with its line, and what the guard
// cannot stop (one comparison or sort inside libxslt) is ended with the process by its watchdog, with the
// same lines, the same code and no file left behind.
TEST(TransformRunawayTest, Xml2htmlStopsARunawayAtTheDeadline)
{
    testsupport::ScopedRegistryInteger deadline(ViewLimits::kRegistryKey, ViewLimits::kTransformDeadlineValue, 1);
    const Runaway pcc3Runaways[] = {
        {"templates calling themselves", kLooping, {}, true},
        {"one XPath expression nested seven levels deep", nestedFollowing(), {}, true},
        kRunaways[2],
        kRunaways[3],
    };
    for (const Runaway& r : pcc3Runaways) {
        SCOPED_TRACE(r.name);
        SideBySide folders;
        placeRunaway(folders, r);
        const QString out = folders.root.filePath(QStringLiteral("out.html"));
        QProcess tool;
        QElapsedTimer clock;
        clock.start();
        tool.start(QStringLiteral(XML2HTML_PATH), {pcc3Example(), out, QStringLiteral("--buffer-dir"), folders.cache});
        ASSERT_TRUE(tool.waitForFinished(60000));   // a hang guard only
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        EXPECT_EQ(tool.exitCode(), 1);
        const QString said = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_TRUE(said.contains(QStringLiteral("Błąd transformacji XSLT pliku:"))) << said.toStdString();
        EXPECT_TRUE(said.contains(kDeadlineLine)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Operation limit exceeded"))) << said.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(filesUnder(folders.root.path()), QStringList{QStringLiteral("cache/") + kPcc3Stylesheet});
    }
}

// xml2html needs no child transformer for a downloaded stylesheet: alone in a folder it shows the view.
TEST(TransformRunawayTest, Xml2htmlTransformsADownloadedStylesheetItself)
{
    SideBySide folders;
    folders.formXStylesheet(QStringLiteral("<xsl:template match=\"/\"><html><p>strona</p></html></xsl:template>"));
    const QString tool = folders.root.filePath(QStringLiteral("xml2html")), in = folders.root.filePath(QStringLiteral("in.xml")),
                  out = folders.root.filePath(QStringLiteral("out.html"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(XML2HTML_PATH), tool));
    testsupport::writeFile(in, formX());
    QProcess run;
    run.start(tool, {in, out, QStringLiteral("--buffer-dir"), folders.cache});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_TRUE(testsupport::readFile(out).contains("strona"));
}

// The child transformer missing, ending without a word, answering what cannot be read, or announcing an
// answer beyond the memory budget: the transformation fails with the Polish line of what happened.
TEST(TransformChildTest, AChildWithoutAUsableAnswerFailsWithAPolishLine)
{
    const struct {
        const char* name;
        const char* script;   // the child's shell script; nullptr: no child program at all
        QString line;
    } cases[] = {
        {"no child program", nullptr, QStringLiteral("Nie odnaleziono programu przekształceń ")},
        {"ends without an answer", "exit 0", QStringLiteral("Program przekształceń zakończył się bez wyniku.<br>")},
        {"an answer that cannot be read", "printf '\\0\\0\\0\\0\\0\\0\\0\\1x'",
         QStringLiteral("Program przekształceń dał nieczytelną odpowiedź.<br>")},
        {"an answer beyond the budget", "printf '\\377\\377\\377\\377\\377\\377\\377\\377'; sleep 30",
         QStringLiteral("Przekształcenie dokumentu arkuszem stylów przekroczyło dopuszczalną pamięć (1024 MB) i zostało przerwane.<br>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir programs;
        if (c.script) {
            const QString child = programs.filePath(TransformChild::kProgramName);
            testsupport::writeFile(child, QByteArray("#!/bin/sh\n") + c.script + '\n');
            ASSERT_TRUE(QFile::setPermissions(child, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        TransformChild::SetProgramFolder(programs.path());
        SideBySide folders;
        folders.formXStylesheet(QStringLiteral("<xsl:template match=\"/\"><html><p>strona</p></html></xsl:template>"));
        TXMLToHTML t;
        t.SetXML(formX());
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        QElapsedTimer clock;
        clock.start();
        const QString html = QString::fromUtf8(t.HTML());
        TransformChild::SetProgramFolder(QStringLiteral(DRAVIX_PROGRAM_DIR));
        EXPECT_LT(clock.elapsed(), kHangGuardMs);
        EXPECT_TRUE(html.startsWith(QStringLiteral("<p><font color=\"red\">Błąd transformacji XSLT pliku:</font><br> %1</p>")
                                        .arg(folders.cache + QStringLiteral("/X_v1.xsl"))))
            << html.toStdString();
        EXPECT_TRUE(html.contains(c.line)) << html.toStdString();
        EXPECT_EQ(TXMLToHTML::ErrCount(), 2) << html.toStdString();
        EXPECT_EQ(childTransformers(), 0);
    }
}

// A refused server certificate is told in one box a view, whether the stylesheet runs in the child (whose
// boxes the caller shows) or, carried with the program, in this process: twenty imports from one host whose
// certificate is not trusted ask once, and the next view asks again.
TEST(TransformChildTest, ARefusedCertificateIsOneBoxAView)
{
    QString imports;
    for (int i = 0; i < 20; ++i) imports += QStringLiteral("<xsl:import href=\"http://crd.gov.pl/import/a%1.xsl\"/>").arg(i);
    const struct {
        const char* road;
        bool carried;
    } roads[] = {{"the child", false}, {"in this process", true}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        StyleHostSetup env;
        testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"), stylesheet(imports));
        // A stylesheet in the folder of shipped files runs in this process.
        if (road.carried) XsltShared::SetReadOnlyDir(env.cacheDir());
        // The test CA no longer trusted: the host's certificate is refused.
        Registry().deleteValue(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue);
        for (int view = 1; view <= 2; ++view) {
            TXMLToHTML t;
            t.SetXML(formX());
            ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
            t.HTML();
            const std::vector<ScriptedPrompter::Asked> asked = env.prompter->asked();
            ASSERT_EQ(asked.size(), std::size_t(view));
            EXPECT_EQ(asked.back().kind, QStringLiteral("message"));
            EXPECT_EQ(asked.back().caption, QStringLiteral("Uwaga!"));
            EXPECT_EQ(asked.back().text, QStringLiteral("Wystąpił problem \"Unknown CA\" z certyfikatem strony crd.gov.pl."));
        }
        EXPECT_TRUE(env.host->requests().empty());
    }
}

// Cancel while the child waits for an import from a slow server: the child is ended, the download with
// it, and nothing of the download is left in the cache.
TEST(TransformChildTest, CancelWhileAnImportDownloadsLeavesNothingInTheCache)
{
    StyleHostSetup env;
    HostedFile slow;
    slow.body = stylesheet(QStringLiteral("<xsl:template match=\"/\"><html/></xsl:template>")).toStdString();
    slow.delayMs = 20000;
    env.host->put("/import/a.xsl", slow);
    testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                           stylesheet(QStringLiteral("<xsl:import href=\"http://crd.gov.pl/import/a.xsl\"/>")));
    TXMLToHTML t;
    Deliveries d;
    d.attach(t);
    t.SetXML(formX());
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    t.RunTransform();
    QElapsedTimer clock;
    clock.start();
    while (env.host->requests().empty() && clock.elapsed() < kHangGuardMs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(env.host->requests().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.Cancel();
    d.waitFor(t, 0);
    EXPECT_TRUE(d.got.isEmpty());
    EXPECT_EQ(childTransformers(), 0);
    EXPECT_EQ(env.cacheEntries(), QStringList{QStringLiteral("X_v1.xsl")});
}

// The download time a view has used before its stylesheet goes to the child counts there too: once the
// view's time is over, the child fetches no import.
TEST(TransformChildTest, TheChildGoesOnWithTheDownloadTimeAlreadyUsed)
{
    StyleHostSetup env;
    HostedFile import;
    import.body = stylesheet(QStringLiteral("<xsl:template match=\"/\"><html/></xsl:template>")).toStdString();
    env.host->put("/import/a.xsl", import);
    testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                           stylesheet(QStringLiteral("<xsl:import href=\"http://crd.gov.pl/import/a.xsl\"/>")));
    testsupport::ScopedRegistryInteger seconds(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadSecValue, 60);
    auto clock = std::make_shared<ManualClock>();
    testsupport::ScopedClock installed(clock);
    StyleDownload::DownloadRun view;
    clock->advanceMs(61 * 1000);
    TXMLToHTML t;
    t.SetXML(formX());
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    const QString html = QString::fromUtf8(t.HTML());
    EXPECT_TRUE(html.contains(QStringLiteral("Przekroczono dopuszczalny łączny czas pobierania plików (60 s)"))) << html.toStdString();
    EXPECT_TRUE(env.host->requests().empty());
    EXPECT_EQ(childTransformers(), 0);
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

// --- the child kept between views ----------------------------------------------------------------

namespace {

const QString kPage = QStringLiteral("<xsl:template match=\"/\"><html><p>strona</p></html></xsl:template>");

} // namespace

// A second view is served by the child the first one left idle, with the same result; a view the child
// was ended for (Cancel) leaves no child, and the next view gets a fresh one.
TEST(TransformKeptChildTest, TheNextViewIsServedByTheKeptChild)
{
    TransformChild::EndIdleChild();
    SideBySide folders;
    folders.formXStylesheet(kPage);
    TXMLToHTML t;
    t.SetXML(formX());
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    const QByteArray first = t.HTML();
    EXPECT_TRUE(first.contains("strona")) << TXMLToHTML::ErrTx().toStdString();
    const qint64 kept = TransformChild::IdleChildPid();
    ASSERT_NE(kept, 0);
    EXPECT_EQ(t.HTML(), first);
    EXPECT_EQ(TransformChild::IdleChildPid(), kept);
    EXPECT_EQ(childTransformers(), 0);

    // A view of a runaway is cancelled: its child (the kept one) is ended with it.
    folders.formXStylesheet(kLooping);
    Deliveries d;
    d.attach(t);
    t.SetXML(formX(kRunawayFields));
    t.RunTransform();
    QElapsedTimer clock;
    clock.start();
    while (TransformChild::IdleChildPid() != 0 && clock.elapsed() < kHangGuardMs)   // taken by the running view
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(t.RunningWorkers(), 1);
    t.Cancel();
    d.waitFor(t, 0);
    EXPECT_TRUE(processEnded(kept));
    EXPECT_EQ(childTransformers(), 0);

    folders.formXStylesheet(kPage);
    t.SetXML(formX());
    EXPECT_EQ(t.HTML(), first);
    EXPECT_NE(TransformChild::IdleChildPid(), 0);
    EXPECT_NE(TransformChild::IdleChildPid(), kept);
}

// Nothing of one job carries over to the next in the same child: neither its error lines nor the boxes
// it was asked to show (the compiled stylesheets are what is kept).
TEST(TransformKeptChildTest, NothingOfAJobCarriesOverToTheNext)
{
    TransformChild::EndIdleChild();
    StyleHostSetup env;
    env.host->putFile("/import/a.xsl", stylesheet(QStringLiteral("<xsl:template match=\"/\"><html/></xsl:template>")).toStdString());
    // An import from a server whose certificate is refused: an error line and a box.
    Registry().deleteValue(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue);
    testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"),
                           stylesheet(QStringLiteral("<xsl:import href=\"http://crd.gov.pl/import/a.xsl\"/>")));
    TXMLToHTML t;
    t.SetXML(formX());
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_TRUE(t.HTML().startsWith("<p><font color=\"red\">Błąd transformacji XSLT pliku:"));
    EXPECT_GT(TXMLToHTML::ErrCount(), 1);
    EXPECT_EQ(env.prompter->asked().size(), 1u);
    const qint64 kept = TransformChild::IdleChildPid();
    ASSERT_NE(kept, 0);

    testsupport::writeFile(env.cacheDir() + QStringLiteral("X_v1.xsl"), stylesheet(kPage));
    t.SetXML(formX());
    EXPECT_TRUE(t.HTML().contains("strona"));
    EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_EQ(env.prompter->asked().size(), 1u);
    EXPECT_EQ(TransformChild::IdleChildPid(), kept);
}

// A kept child that has ended meanwhile (killed from outside) is replaced: the view is shown all the same.
TEST(TransformKeptChildTest, AKeptChildThatHasEndedIsReplaced)
{
    SideBySide folders;
    folders.formXStylesheet(kPage);
    TXMLToHTML t;
    t.SetXML(formX());
    ASSERT_TRUE(t.HTML().contains("strona")) << TXMLToHTML::ErrTx().toStdString();
    const qint64 kept = TransformChild::IdleChildPid();
    ASSERT_NE(kept, 0);
    ::kill(static_cast<pid_t>(kept), SIGKILL);
    QElapsedTimer clock;
    clock.start();
    while (!processEnded(kept) && clock.elapsed() < kHangGuardMs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(t.HTML().contains("strona")) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_NE(TransformChild::IdleChildPid(), 0);
    EXPECT_NE(TransformChild::IdleChildPid(), kept);
    EXPECT_EQ(childTransformers(), 0);
}

// The program killed with kill -9 while its kept child works on a runaway (a comparison that never calls
// back), or while the child waits idle: the child ends with it. The program's part is played by this test
// binary started again with the role in its environment.
TEST(TransformRunawayTest, AKeptChildEndsWithItsParentKilledByKill9)
{
    const QByteArray role = qgetenv("DRAVIX_TEST_PARENT_ROLE");
    if (!role.isEmpty()) {
        SideBySide folders;
        TXMLToHTML t;
        if (role == "idle") {
            folders.formXStylesheet(kPage);
            t.SetXML(formX());
            t.HTML();
            std::cout << "\ngotowe\n" << std::flush;
            std::this_thread::sleep_for(std::chrono::minutes(5));
        } else {
            t.SetXML(placeRunaway(folders, kRunaways[2]));
            std::cout << "\ngotowe\n" << std::flush;
            t.HTML();
        }
        return;
    }
    for (const char* kind : {"working", "idle"}) {
        SCOPED_TRACE(kind);
        QProcess parent;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DRAVIX_TEST_PARENT_ROLE"), QString::fromLatin1(kind));
        parent.setProcessEnvironment(env);
        parent.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=TransformRunawayTest.AKeptChildEndsWithItsParentKilledByKill9")});
        ASSERT_TRUE(parent.waitForStarted(kHangGuardMs));
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains("\ngotowe\n") && clock.elapsed() < 60000 && parent.state() == QProcess::Running)
            if (parent.waitForReadyRead(100)) said += parent.readAllStandardOutput();
        ASSERT_TRUE(said.contains("\ngotowe\n")) << said.toStdString();
        QList<QPair<qint64, char>> children;
        clock.restart();
        while (children.isEmpty() && clock.elapsed() < kHangGuardMs) {
            children = childTransformersOf(parent.processId());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(children.size(), 1);
        // Past the building of the two node sets, well inside their comparison, which allocates nothing
        // and so never sees a stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        ASSERT_FALSE(processEnded(children[0].first));
        ::kill(static_cast<pid_t>(parent.processId()), SIGKILL);
        parent.waitForFinished(kHangGuardMs);
        clock.restart();
        while (!processEnded(children[0].first) && clock.elapsed() < kHangGuardMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(processEnded(children[0].first)) << "the child outlived its parent";
    }
}

// The kept child's address space leaves room for twice the memory budget beyond its size (what libxml2
// may hold under the guard, and the HTML copied out of it), so that a result the guard lets through is
// delivered whole, and one the guard stops gets the memory line. (Making a text by doubling it holds about
// eight times the text at once: the largest such result under a 32 MB budget is 4 MB.)
TEST(TransformKeptChildTest, TheAddressSpaceLimitCutsNoResultTheGuardLetsThrough)
{
    constexpr int kBudgetMB = 32;
    testsupport::ScopedRegistryInteger budget(ViewLimits::kRegistryKey, ViewLimits::kTransformMaxMBValue, kBudgetMB);
    TransformChild::EndIdleChild();
    const struct {
        const char* name;
        int doublings;   // of a 16-byte text: 2^18 make 4 MB, 2^20 make 16 MB
        bool delivered;
    } cases[] = {
        {"the largest result the guard lets through", 18, true},
        {"a result the guard stops", 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SideBySide folders;
        folders.formXStylesheet(QStringLiteral("<xsl:template match=\"/\"><html>") + doubled(QStringLiteral("t"), QStringLiteral("0123456789abcde "), c.doublings) +
                                QStringLiteral("<xsl:value-of select=\"$t\"/></html></xsl:template>") + kDoubling);
        TXMLToHTML t;
        t.SetXML(formX());
        const QByteArray html = t.HTML();
        if (c.delivered) {
            EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().left(2000).toStdString();
            EXPECT_GT(html.size(), 16 << c.doublings);
        } else {
            EXPECT_TRUE(TXMLToHTML::ErrTx().contains(QStringLiteral("przekroczyło dopuszczalną pamięć (%1 MB)").arg(kBudgetMB)))
                << TXMLToHTML::ErrTx().left(2000).toStdString();
        }
    }
    // The limit itself: the child's size when it started, twice the budget and room for the rest (512 MB).
    SideBySide folders;
    folders.formXStylesheet(kPage);
    TXMLToHTML t;
    t.SetXML(formX());
    ASSERT_TRUE(t.HTML().contains("strona"));
    const qint64 kept = TransformChild::IdleChildPid();
    ASSERT_NE(kept, 0);
    qint64 limit = 0, size = 0;
    for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/%1/limits").arg(kept)).split('\n'))
        if (line.startsWith("Max address space")) limit = line.simplified().split(' ').value(3).toLongLong();
    for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/%1/status").arg(kept)).split('\n'))
        if (line.startsWith("VmSize:")) size = line.simplified().split(' ').value(1).toLongLong() * 1024;
    const qint64 beyondItsSize = 2LL * kBudgetMB * 1024 * 1024 + 512LL * 1024 * 1024;
    EXPECT_GE(limit, beyondItsSize) << "limit " << limit;
    EXPECT_LE(limit, size + beyondItsSize) << "limit " << limit << ", size " << size;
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
