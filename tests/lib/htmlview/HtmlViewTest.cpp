// The HTML frame and window offscreen: the PCC-3 view as the transformer makes it, other hosts and
// scripts blocked, the data source's order and limits, in-memory files, links and the link table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "fakes/StyleHostSetup.h"
#include "lib/container/UHTAFiles.h"
#include "lib/container/UQ7W.h"
#include "lib/download/XsltSharedState.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/htmlview/HTML_Frame.h"
#include "lib/settings/RxRename.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Error.h"
#include "support/TestSupport.h"
#include "support/WebViewTestSupport.h"

using testsupport::pageText;
using testsupport::waitUntil;

namespace {

bool showAndWait(TFrame_HTML& frame, const QString& html)
{
    bool loaded = false;
    const auto c = QObject::connect(frame.Viewer1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    frame.OpenHTMLString(nullptr, html);
    const bool ok = waitUntil([&] { return loaded; });
    QObject::disconnect(c);
    QApplication::processEvents();
    return ok;
}

// A loopback listener that only counts who knocks.
struct Knocks {
    QTcpServer server;
    int count = 0;
    Knocks()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++count;
                s->close();
            }
        });
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path); }
};

// The PCC-3 view from a cache laid out as after a download (no network).
QByteArray pcc3Html()
{
    QTemporaryDir cache, readOnly;
    const QString fx = testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/"));
    auto copy = [](const QString& from, const QString& to) { testsupport::writeFile(to, testsupport::readFile(from)); };
    copy(fx + QStringLiteral("styl.xsl"), cache.filePath(QStringLiteral("PCC-3(6)_v1-0E.xsl")));
    copy(fx + QStringLiteral("Posredni_wspolne_v15-0E.xsl"), cache.filePath(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kPosredniPath)));
    copy(fx + QStringLiteral("ORD-ZU(3)_v14-0E.xsl"), cache.filePath(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kOrdZuXslPath)));
    copy(fx + QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl"), readOnly.filePath(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl")));
    XsltShared::SetBufferDir(cache.path());
    XsltShared::SetReadOnlyDir(readOnly.path());
    TXMLToHTML t;
    t.SetXML(testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
    const QByteArray html = t.HTML();
    XsltShared::SetBufferDir(QString());
    XsltShared::SetReadOnlyDir(QString());
    XsltShared::ClearState();
    return html;
}

} // namespace

TEST(HtmlWindowTest, ShowsThePcc3ViewAndReachesNoOtherHost)
{
    const QByteArray html = pcc3Html();
    ASSERT_TRUE(html.contains("Żebrowski"));
    Knocks knocks;
    auto* w = new TForm_HTML;
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Pomoc"));
    ASSERT_TRUE(showAndWait(*w->HTML, QString::fromUtf8(html)));
    const QString text = pageText(w->HTML->Viewer1);
    for (const char* value : {"Żebrowski", "Piotrkowska", "DEKLARACJA W SPRAWIE PODATKU OD CZYNNOŚCI CYWILNOPRAWNYCH"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(value))) << value;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("DEKLARACJA W SPRAWIE PODATKU OD CZYNNOŚCI CYWILNOPRAWNYCH"));

    // Images, frames, styles and scripts of other hosts are never fetched; scripts do not run.
    const QString page = QStringLiteral("<html><head><title>Strona</title><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                                        "<img src=\"%2\"><iframe src=\"%3\"></iframe><script>document.title='JS';</script>"
                                        "<p>tekst</p></body></html>")
                             .arg(knocks.url(QStringLiteral("s.css")), knocks.url(QStringLiteral("i.png")), knocks.url(QStringLiteral("f.htm")));
    ASSERT_TRUE(showAndWait(*w->HTML, page));
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(knocks.count, 0);
    EXPECT_EQ(w->HTML->DocumentTitle(), QStringLiteral("Strona"));
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(HtmlFrameTest, OpenHTMLStringReleasesThePreviousMemoryFile)
{
    TFrame_HTML frame;
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>pierwsza</p>")));
    const QString first = frame.MemoryFileName();
    EXPECT_TRUE(first.endsWith(QLatin1String(".htm")));
    ASSERT_NE(UVYRUtils2::GetFile(first), nullptr);
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>druga</p>")));
    EXPECT_NE(frame.MemoryFileName(), first);
    EXPECT_EQ(UVYRUtils2::GetFile(first), nullptr);
    EXPECT_EQ(pageText(frame.Viewer1), QStringLiteral("druga"));
}

TEST(HtmlFrameTest, ConvertGuidElementsBecomeLinks)
{
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"<ConvertGUID href=\"a.htm\">A</ConvertGUID>", "<a href=\"a.htm\">A</a>"},
        {"x<ConvertGUID id=1>A</ConvertGUID>y<ConvertGUID>B</ConvertGUID>z", "x<a id=1>A</a>y<a>B</a>z"},
        {"<p>none</p>", "<p>none</p>"},
        {"<ConvertGUID>open only", "<ConvertGUID>open only"},
        {QByteArray("<ConvertGUID>A</ConvertGUID>\0<ConvertGUID>", 42), QByteArray("<a>A</a>\0<ConvertGUID>", 22)},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertGuidLinks(c.in), c.out) << c.in.toStdString();
}

TEST(HtmlFrameTest, DataSourceOrderAndItsFolderLimits)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("strony"));
    testsupport::writeFile(folder + QStringLiteral("/a.htm"), "<p>z folderu</p>");
    testsupport::writeFile(root.filePath(QStringLiteral("sekret.txt")), "TAJNE");
    QFile::link(root.filePath(QStringLiteral("sekret.txt")), folder + QStringLiteral("/link.txt"));
    {   // a block container is shown as its first block
        TQ7WFile container(folder + QStringLiteral("/opak.q7w"), true);
        container.AddBlock(QStringList{QStringLiteral("<p>pierwszy blok</p>")}, true, QString());
        container.AddBlock(QStringList{QStringLiteral("<p>drugi</p>")}, false, QString());
    }
    TFrame_HTML frame;
    frame.setPath(folder);
    EXPECT_EQ(frame.GetData(QStringLiteral("a.htm")), QByteArray("<p>z folderu</p>"));
    const QByteArray unwrapped = frame.GetData(QStringLiteral("opak.q7w"));
    EXPECT_TRUE(unwrapped.contains("<p>pierwszy blok</p>")) << unwrapped.toStdString();
    EXPECT_FALSE(unwrapped.contains("drugi"));
    for (const char* outside : {"../sekret.txt", "link.txt", "/etc/hostname", "strony/../../sekret.txt", ""})
        EXPECT_TRUE(frame.GetData(QString::fromUtf8(outside)).isEmpty()) << outside;
    // An in-memory file comes before the folder; a resource after it.
    UVYRUtils2::AddFile(QStringLiteral("a.htm"), QByteArray("<p>z pamięci</p>"));
    EXPECT_EQ(frame.GetData(QStringLiteral("a.htm")), QByteArray("<p>z pamięci</p>"));
    UVYRUtils2::RemoveFile(QStringLiteral("a.htm"));
    EXPECT_TRUE(frame.GetData(QStringLiteral("KodyKrajow_v13-0E.xsd")).contains("KodyKrajow"));
    // The owner's lines answer every request.
    const QStringList lines{QStringLiteral("<p>linia 1</p>"), QStringLiteral("<p>linia 2</p>")};
    frame.setStringList(&lines);
    EXPECT_EQ(frame.GetData(QStringLiteral("cokolwiek.gif")), QByteArray("<p>linia 1</p>\r\n<p>linia 2</p>"));
    EXPECT_EQ(frame.GetData(QStringLiteral("a.htm")), frame.GetData(QStringLiteral("b.htm")));
}

TEST(HtmlFrameTest, AnArchiveThatCannotBeAttachedIsDetachedAndItsErrorPassedOn)
{
    UVYRUtils2::AddFile(QStringLiteral("DOBRE.HTA"), testsupport::readFile(testsupport::fixture(QStringLiteral("container/sample.hta"))));
    UVYRUtils2::AddFile(QStringLiteral("ZEPSUTE.HTA"), QByteArray("HTA01 to nie jest archiwum"));
    struct Case { const char* file; QString message; };
    const Case cases[] = {
        {"BRAK.HTA", QStringLiteral("Nie odnaleziono pliku pomocy BRAK.HTA.")},
        {"ZEPSUTE.HTA", QStringLiteral("Wystapił błąd odczytu tekstu pomocy.")},
    };
    for (const Case& c : cases) {
        TFrame_HTML frame;
        frame.OpenHTML(nullptr, QStringLiteral("DOBRE.HTA"), QStringLiteral("bom.htm"));
        ASSERT_EQ(frame.HTAFileName(), QStringLiteral("DOBRE.HTA"));
        try {
            frame.OpenHTML(nullptr, QString::fromUtf8(c.file), QStringLiteral("a.htm"));
            ADD_FAILURE() << c.file;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), c.message) << c.file;
        }
        EXPECT_TRUE(frame.HTAFileName().isEmpty()) << c.file;
        // Detached: names are served from the other sources again, not from the old archive.
        EXPECT_TRUE(frame.GetData(QStringLiteral("bom.htm")).isEmpty()) << c.file;
    }
    // With an archive attached, a name it does not hold is the archive's error.
    TFrame_HTML frame;
    frame.OpenHTML(nullptr, QStringLiteral("DOBRE.HTA"), QStringLiteral("bom.htm"));
    EXPECT_THROW(frame.GetData(QStringLiteral("brak.htm")), AppError);
    UVYRUtils2::RemoveFile(QStringLiteral("DOBRE.HTA"));
    UVYRUtils2::RemoveFile(QStringLiteral("ZEPSUTE.HTA"));
}

TEST(HtmlFrameTest, CommandLinksAreConsumedAndOtherSettingsHideTheirParts)
{
    TFrame_HTML frame;
    bool asked = false;
    frame.OnHotSpotTargetClick = [&](const QString&, const QString&) { return asked = true; };
    EXPECT_TRUE(frame.HotSpotClick(QStringLiteral("cmd:zamknij")));
    EXPECT_TRUE(frame.HotSpotClick(QStringLiteral("cmd:otworz?plik=a")));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(frame.HotSpotClick(QStringLiteral("inna.htm")));
    EXPECT_TRUE(asked);
    frame.show();
    frame.setNoPrint(true);
    frame.setNoToolbar(true);
    EXPECT_FALSE(frame.buttonPrint->isVisible());
    EXPECT_FALSE(frame.Panel1->isVisible());
}

TEST(HtmlWindowTest, LinkTableOpensASecondWindowOnAnotherArchiveAndReusesIt)
{
    UVYRUtils2::AddFile(QStringLiteral("OTHER.HTA"), testsupport::readFile(testsupport::fixture(QStringLiteral("container/sample.hta"))));
    HTML_Form::SetLinkTable({QStringLiteral("pomoc=OTHER.HTA/bom.htm#b")});

    auto* first = new TForm_HTML;
    const int before = HTML_Form::OpenWindows().size();
    EXPECT_TRUE(first->HTML->HotSpotClick(QStringLiteral("pomoc")));
    ASSERT_EQ(HTML_Form::OpenWindows().size(), before + 1);
    TForm_HTML* second = HTML_Form::FindFormHTML(QStringLiteral("OTHER.HTA"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->HTML->URL(), QStringLiteral("bom.htm#b"));
    EXPECT_TRUE(first->HTML->HotSpotClick(QStringLiteral("pomoc")));
    EXPECT_EQ(HTML_Form::OpenWindows().size(), before + 1);   // reused
    HTML_Form::CloseAllFormHTML();   // closing frees them
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(HTML_Form::OpenWindows().isEmpty());
    UVYRUtils2::RemoveFile(QStringLiteral("OTHER.HTA"));
    HTML_Form::SetLinkTable({});
}

TEST(HtmlWindowTest, PlacementAndSize)
{
    TForm_HTML w;
    EXPECT_EQ(w.size(), QSize(680, 442));
    EXPECT_EQ(w.FormPlacement1->IniSection, QStringLiteral("HTMLForm\\"));
    EXPECT_TRUE(w.FormPlacement1->UseRegistry);
}
