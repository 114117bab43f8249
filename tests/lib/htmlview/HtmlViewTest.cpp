// The HTML frame and window offscreen: the PCC-3 view as the transformer makes it, other hosts and
// scripts blocked, the data source's order and limits, in-memory files, links and the link table.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineFindTextResult>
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
#include "lib/variants/VYRForm.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"
#include "support/TestSupport.h"
#include "support/UnscriptedPrompter.h"
#include "support/WebViewTestSupport.h"

using testsupport::pageText;
using testsupport::waitUntil;

namespace {

// Shows the HTML and returns once the view reports the end of loading, or gives false when the
// wait runs out. The signal's own success flag is ignored, so a true result says that loading
// ended, not that it went well.
bool showAndWait(TFrame_HTML& frame, const QString& html)
{
    bool loaded = false;
    // Connected before the page is opened, so the signal cannot be missed. The lambda writes to a
    // local variable, which is why the connection is cut before returning.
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
        // No port is given, so the system picks a free one; url() asks the server for it
        // afterwards. The addresses are therefore valid only once the constructor has run.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time. Each connection is counted and closed without an answer.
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
    // Both directories live only as long as this function, while the transformer's directory
    // settings are shared by the whole process. Hence the settings are cleared below, before the
    // paths stop existing.
    QTemporaryDir cache, readOnly;
    const QString fx = testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/"));
    auto copy = [](const QString& from, const QString& to) { testsupport::writeFile(to, testsupport::readFile(from)); };
    // Each fixture is stored under the name it has in the cache: the main style sheet at the top,
    // two shared ones under a folder named after their host, and the last in the read-only
    // directory.
    copy(fx + QStringLiteral("styl.xsl"), cache.filePath(QStringLiteral("PCC-3(6)_v1-0E.xsl")));
    copy(fx + QStringLiteral("Posredni_wspolne_v15-0E.xsl"), cache.filePath(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kPosredniPath)));
    copy(fx + QStringLiteral("ORD-ZU(3)_v14-0E.xsl"), cache.filePath(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kOrdZuXslPath)));
    copy(fx + QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl"), readOnly.filePath(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl")));
    XsltShared::SetBufferDir(cache.path());
    XsltShared::SetReadOnlyDir(readOnly.path());
    TXMLToHTML t;
    t.SetXML(testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
    // The result is taken while both directories are still set; it is a byte array of its own and
    // outlives them.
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
    // Checked on the transformer's output first, so a failed transformation is not mistaken for a
    // fault of the window.
    ASSERT_TRUE(html.contains("Żebrowski"));
    Knocks knocks;
    // Created with new because the window frees itself after close(); a window on the stack would
    // be destroyed twice.
    auto* w = new TForm_HTML;
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Pomoc"));
    ASSERT_TRUE(showAndWait(*w->HTML, QString::fromUtf8(html)));
    const QString text = pageText(w->HTML->Viewer1);
    for (const char* value : {"Żebrowski", "Piotrkowska", "DEKLARACJA W SPRAWIE PODATKU OD CZYNNOŚCI CYWILNOPRAWNYCH"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(value))) << value;
    // The window began as "Pomoc" and now carries the title of the document it shows.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("DEKLARACJA W SPRAWIE PODATKU OD CZYNNOŚCI CYWILNOPRAWNYCH"));

    // Images, frames, styles and scripts of other hosts are never fetched; scripts do not run.
    const QString page = QStringLiteral("<html><head><title>Strona</title><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                                        "<img src=\"%2\"><iframe src=\"%3\"></iframe><script>document.title='JS';</script>"
                                        "<p>tekst</p></body></html>")
                             .arg(knocks.url(QStringLiteral("s.css")), knocks.url(QStringLiteral("i.png")), knocks.url(QStringLiteral("f.htm")));
    ASSERT_TRUE(showAndWait(*w->HTML, page));
    // Gives late requests up to 20 turns of the event loop, at most 10 ms each, to reach the
    // listener. A count read straight after loading could be zero merely because it was too early.
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(knocks.count, 0);
    // The page's script would change the title to "JS", so the unchanged title shows that it did
    // not run.
    EXPECT_EQ(w->HTML->DocumentTitle(), QStringLiteral("Strona"));
    w->close();
    // Deletion after close() is only posted, and no event loop is running here to carry it out, so
    // the pending deletions are delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(HtmlFrameTest, OpenHTMLStringReleasesThePreviousMemoryFile)
{
    TFrame_HTML frame;
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>pierwsza</p>")));
    // The name is kept because the frame forgets it as soon as the next text is opened; it is
    // needed to ask whether the old file is gone.
    const QString first = frame.MemoryFileName();
    EXPECT_TRUE(first.endsWith(QLatin1String(".htm")));
    ASSERT_NE(UVYRUtils2::GetFile(first), nullptr);
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>druga</p>")));
    // The second text gets a name of its own, and a null pointer for the first name means its file
    // has been dropped. Of the two files only the current one remains.
    EXPECT_NE(frame.MemoryFileName(), first);
    EXPECT_EQ(UVYRUtils2::GetFile(first), nullptr);
    EXPECT_EQ(pageText(frame.Viewer1), QStringLiteral("druga"));
}

TEST(HtmlFrameTest, TextsWithoutACharsetKeepTheirPolishLetters)
{
    TFrame_HTML frame;
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>Urząd skarbowy, zażółć gęślą jaźń</p>")));
    EXPECT_EQ(pageText(frame.Viewer1), QStringLiteral("Urząd skarbowy, zażółć gęślą jaźń"));
    // A page that names its own encoding keeps it.
    UVYRUtils2::AddFile(QStringLiteral("cp1250.htm"),
                        "<html><head><meta charset=\"windows-1250\"></head><body><p>Urz\xB9" "d</p></body></html>");
    // showAndWait opens only strings, so a page reached by its address needs the same connect,
    // open, wait and disconnect steps written out.
    bool loaded = false;
    const auto c = QObject::connect(frame.Viewer1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    frame.setURL(QStringLiteral("cp1250.htm"));
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    QObject::disconnect(c);
    // In windows-1250 the single byte B9 is "ą". It is not valid UTF-8 on its own, so this text
    // comes out right only if the page's declared encoding is respected.
    EXPECT_EQ(pageText(frame.Viewer1), QStringLiteral("Urząd"));
    UVYRUtils2::RemoveFile(QStringLiteral("cp1250.htm"));
}

TEST(HtmlFrameTest, TitlesWithoutACharsetAreReadAsTheirBody)
{
    // Left to guess, the view took a short page whose only Polish letters are in its title for another
    // code page.
    const struct {
        // Raw bytes as the view receives them. Literals are split before a "d" because it is a
        // hexadecimal digit and would be taken into the escape: "\xB9d" would be one oversized
        // character. The second page writes its body letter as an entity, leaving non-ASCII bytes
        // in the title alone.
        QByteArray page;
        QString title, body;
    } cases[] = {
        {"<html><head><title>Urz\xC4\x85" "d</title></head><body><p>abc</p></body></html>", QStringLiteral("Urząd"), QStringLiteral("abc")},
        {"<title>\xC5\xBB\xC3\xB3\xC5\x82w</title><p>&#380;</p>", QStringLiteral("Żółw"), QStringLiteral("ż")},
        {"<html><head><META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\"><title>Urz\xB9" "d</title>"
         "</head><body><p>\xB3\xF3" "d\x9F</p></body></html>",
         QStringLiteral("Urząd"), QStringLiteral("łódź")},
    };
    TFrame_HTML frame;
    for (const auto& c : cases) {
        // The pointer difference is the index of the case, giving tytul0.htm, tytul1.htm and
        // tytul2.htm. A separate address for each case keeps one page from being taken for
        // another.
        const QString name = QStringLiteral("tytul%1.htm").arg(&c - cases);
        UVYRUtils2::AddFile(name, c.page);
        bool loaded = false;
        const auto connection = QObject::connect(frame.Viewer1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        frame.setURL(name);
        ASSERT_TRUE(waitUntil([&] { return loaded; }));
        QObject::disconnect(connection);
        // Title and body are both compared, since a wrong guess at the encoding may spoil only the
        // one that holds raw Polish letters.
        EXPECT_EQ(frame.DocumentTitle(), c.title);
        EXPECT_EQ(pageText(frame.Viewer1), c.body);
        UVYRUtils2::RemoveFile(name);
    }
    // C5 BB is a valid two-byte UTF-8 letter with neither a charset nor a byte order mark beside
    // it, so the answer is yes. The calls below each take away one of these conditions; AF, for
    // instance, can never begin a UTF-8 character.
    EXPECT_TRUE(ReadAsUtf8("<title>\xC5\xBB</title>"));
    EXPECT_FALSE(ReadAsUtf8("<title>Zolw</title>"));                                // nothing to tell
    EXPECT_FALSE(ReadAsUtf8("<title>\xAF\xF3\xB3w</title>"));                       // not UTF-8: the view guesses
    EXPECT_FALSE(ReadAsUtf8("<meta charset=\"iso-8859-2\"><title>\xC5\xBB</title>"));   // the page's own word
    EXPECT_FALSE(ReadAsUtf8("\xEF\xBB\xBF<title>\xC5\xBB</title>"));                // the mark says it
}

TEST(HtmlFrameTest, ConvertGuidElementsBecomeLinks)
{
    const struct {
        // The last case has a zero byte inside, so its lengths are given: 28 bytes for the closed
        // element, 1 for the zero and 13 for the open tag make 42, and 8 + 1 + 13 make 22
        // afterwards. Without a length the array would end at the zero.
        QByteArray in, out;
    } cases[] = {
        {"<ConvertGUID href=\"a.htm\">A</ConvertGUID>", "<a href=\"a.htm\">A</a>"},
        {"x<ConvertGUID id=1>A</ConvertGUID>y<ConvertGUID>B</ConvertGUID>z", "x<a id=1>A</a>y<a>B</a>z"},
        {"<p>none</p>", "<p>none</p>"},
        {"<ConvertGUID>open only", "<ConvertGUID>open only"},
        {QByteArray("<ConvertGUID>A</ConvertGUID>\0<ConvertGUID>", 42), QByteArray("<a>A</a>\0<ConvertGUID>", 22)},
    };
    // Both tags of a closed element are renamed and its attributes kept as written. An opening tag
    // with no closing one stays as it is, even after an element that was converted.
    for (const auto& c : cases) EXPECT_EQ(ConvertGuidLinks(c.in), c.out) << c.in.toStdString();
}

TEST(HtmlFrameTest, DataSourceOrderAndItsFolderLimits)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("strony"));
    testsupport::writeFile(folder + QStringLiteral("/a.htm"), "<p>z folderu</p>");
    testsupport::writeFile(root.filePath(QStringLiteral("sekret.txt")), "TAJNE");
    // The link itself lies inside the folder but its target does not, so a check of the name alone
    // would let it through.
    QFile::link(root.filePath(QStringLiteral("sekret.txt")), folder + QStringLiteral("/link.txt"));
    {   // a block container is shown as its first block
        // The inner scope destroys the container object before the frame reads its file below.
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
    // The ways out of the folder: a parent step, a link, an absolute path, a climb after going
    // down, and an empty name. Without an archive attached, a refused name gives empty bytes and
    // no exception.
    for (const char* outside : {"../sekret.txt", "link.txt", "/etc/hostname", "strony/../../sekret.txt", ""})
        EXPECT_TRUE(frame.GetData(QString::fromUtf8(outside)).isEmpty()) << outside;
    // An in-memory file comes before the folder; a resource after it.
    UVYRUtils2::AddFile(QStringLiteral("a.htm"), QByteArray("<p>z pamięci</p>"));
    EXPECT_EQ(frame.GetData(QStringLiteral("a.htm")), QByteArray("<p>z pamięci</p>"));
    // Taken out again, so that the file in the folder is once more the only one of this name.
    UVYRUtils2::RemoveFile(QStringLiteral("a.htm"));
    EXPECT_TRUE(frame.GetData(QStringLiteral("KodyKrajow_v13-0E.xsd")).contains("KodyKrajow"));
    // The owner's lines answer every request.
    const QStringList lines{QStringLiteral("<p>linia 1</p>"), QStringLiteral("<p>linia 2</p>")};
    frame.setStringList(&lines);
    // The lines are joined by CR LF with none after the last, and the name asked for plays no
    // part, not even its .gif ending.
    EXPECT_EQ(frame.GetData(QStringLiteral("cokolwiek.gif")), QByteArray("<p>linia 1</p>\r\n<p>linia 2</p>"));
    // a.htm exists in the folder and b.htm does not, yet the answers are equal: the owner's lines
    // come before the folder.
    EXPECT_EQ(frame.GetData(QStringLiteral("a.htm")), frame.GetData(QStringLiteral("b.htm")));
}

TEST(HtmlFrameTest, AnArchiveThatCannotBeAttachedIsDetachedAndItsErrorPassedOn)
{
    UVYRUtils2::AddFile(QStringLiteral("DOBRE.HTA"), testsupport::readFile(testsupport::fixture(QStringLiteral("container/sample.hta"))));
    UVYRUtils2::AddFile(QStringLiteral("ZEPSUTE.HTA"), QByteArray("HTA01 to nie jest archiwum"));
    struct Case { const char* file; QString message; };
    // BRAK.HTA is never added, so it stands for an archive that is not found. ZEPSUTE.HTA is found
    // but its content cannot be read, and that has a message of its own.
    const Case cases[] = {
        {"BRAK.HTA", QStringLiteral("Nie odnaleziono pliku pomocy BRAK.HTA.")},
        {"ZEPSUTE.HTA", QStringLiteral("Wystapił błąd odczytu tekstu pomocy.")},
    };
    for (const Case& c : cases) {
        TFrame_HTML frame;
        // A good archive is attached first. Otherwise an empty archive name after the failure
        // could simply mean that nothing had ever been attached.
        frame.OpenHTML(nullptr, QStringLiteral("DOBRE.HTA"), QStringLiteral("bom.htm"));
        ASSERT_EQ(frame.HTAFileName(), QStringLiteral("DOBRE.HTA"));
        // Caught by hand because the message is compared too. If nothing is thrown, the line after
        // the call records the failure.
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
    // True means the click has been dealt with and the view must not follow the link. Commands
    // count as handled with or without parameters; an ordinary address is left to the view.
    EXPECT_TRUE(frame.HotSpotClick(QStringLiteral("cmd:zamknij")));
    EXPECT_TRUE(frame.HotSpotClick(QStringLiteral("cmd:otworz?plik=a")));
    EXPECT_FALSE(frame.HotSpotClick(QStringLiteral("inna.htm")));
    // An owner's handling, when set, is asked first, commands included.
    QStringList asked;
    // The handler's answer becomes the result of the click. It returns false here, so even
    // "cmd:zamknij", which the frame consumed a moment ago, is now reported as not handled.
    frame.OnHotSpotTargetClick = [&](const QString& url, const QString&) {
        asked << url;
        return false;
    };
    EXPECT_FALSE(frame.HotSpotClick(QStringLiteral("cmd:zamknij")));
    EXPECT_FALSE(frame.HotSpotClick(QStringLiteral("inna.htm")));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("cmd:zamknij"), QStringLiteral("inna.htm")}));
    // A child of a hidden widget is never visible, so without showing the frame the two checks
    // below would pass whatever the settings did.
    frame.show();
    frame.setNoPrint(true);
    frame.setNoToolbar(true);
    EXPECT_FALSE(frame.buttonPrint->isVisible());
    EXPECT_FALSE(frame.Panel1->isVisible());
}

namespace {

// Opens the frame's find dialog by its button, its menu item or Ctrl+F; waits until the page reports
// matches or the prompter is told that there are none.
bool findThrough(TFrame_HTML& frame, const QString& way, const ScriptedPrompter& prompter)
{
    bool matched = false;
    // Connected before the search starts. A match, once seen, is kept: a later report with no
    // matches does not reset the flag.
    const auto c = QObject::connect(frame.Viewer1->page(), &QWebEnginePage::findTextFinished,
                                    [&](const QWebEngineFindTextResult& r) { matched = matched || r.numberOfMatches() > 0; });
    if (way == QLatin1String("button")) {
        frame.buttonFind->click();
    } else if (way == QLatin1String("menu")) {
        for (QAction* a : frame.PopupMenu1->actions())
            if (a->text() == QLatin1String("Szukaj tekst")) a->trigger();
    } else {
        // This key goes to the view widget itself; the route through the page's inner widget has a
        // test of its own further down.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
        QApplication::sendEvent(frame.Viewer1, &key);
    }
    // The find dialog is the prompter's first entry, so a second one is the message that nothing
    // was found. Waiting for either outcome lets both kinds of case end early.
    const bool ok = waitUntil([&] { return matched || prompter.asked().size() > 1; }, 10000);
    QObject::disconnect(c);
    // A few more turns let a surplus message arrive, so that the caller's count of questions would
    // show it.
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return ok;
}

} // namespace

TEST(HtmlFrameTest, FindDialogSearchesWithTheCaseAsTicked)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter guard(prompter);
    TFrame_HTML frame;
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>Deklaracja PIT-37</p><p>Urząd skarbowy</p>")));
    ASSERT_TRUE(frame.buttonFind->isEnabled());
    // The page has "Deklaracja" and "Urząd": "deklaracja" and "URZĄD" are found only with case
    // ignored, the latter also covering a letter outside ASCII. The three ways of opening the
    // dialog are spread over the cases.
    const struct {
        QString text;
        bool matchCase;
        QString way;
        bool found;
    } cases[] = {
        {QStringLiteral("PIT-37"), true, QStringLiteral("button"), true},
        {QStringLiteral("deklaracja"), false, QStringLiteral("menu"), true},
        {QStringLiteral("deklaracja"), true, QStringLiteral("key"), false},
        {QStringLiteral("URZĄD"), false, QStringLiteral("button"), true},
        {QStringLiteral("URZĄD"), true, QStringLiteral("menu"), false},
        {QStringLiteral("VAT-7"), false, QStringLiteral("key"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.text + u' ' + c.way + (c.matchCase ? QStringLiteral(" case") : QString())).toStdString());
        // Clearing comes before the new answer is queued. It also drops the questions of the
        // previous case, so entry 0 below is this case's dialog.
        prompter->clear();
        prompter->answerFind(FindQuery{c.text, c.matchCase});
        ASSERT_TRUE(findThrough(frame, c.way, *prompter));
        const auto asked = prompter->asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].kind, QStringLiteral("find"));
        EXPECT_EQ(asked[0].caption, QStringLiteral("Szukaj"));
        EXPECT_TRUE(asked[0].flags & ScriptedPrompter::kFindMatchCaseOffered);
        // A successful search leaves the dialog as the only question. A failed one adds the
        // message, which quotes the text as it was typed.
        if (c.found) {
            EXPECT_EQ(asked.size(), 1u);
        } else {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1].kind, QStringLiteral("message"));
            EXPECT_EQ(asked[1].text, QStringLiteral("Nie znaleziono tekstu %1!").arg(c.text));
            EXPECT_EQ(asked[1].caption, QStringLiteral("Informacja"));
        }
    }
    // The next dialog starts from the last search and its case choice; cancelling it searches nothing.
    prompter->clear();
    // No answer is queued after clear(), so this dialog counts as cancelled and no message may
    // follow it.
    frame.buttonFind->click();
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("VAT-7"));
    // Compared for equality, not by a bit test: the case choice is offered but no other flag is
    // set, because the last search, for VAT-7, ignored case.
    EXPECT_EQ(asked[0].flags, ScriptedPrompter::kFindMatchCaseOffered);
}

TEST(HtmlFrameTest, CtrlFTypedIntoThePageOpensTheFindDialog)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter guard(prompter);
    TFrame_HTML frame;
    frame.show();
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>tekst</p>")));
    QWidget* page = frame.Viewer1->focusProxy();   // where the view's keys really go
    ASSERT_NE(page, nullptr);
    page->setFocus();
    // An empty answer stands for a cancelled dialog.
    prompter->answerFind(std::nullopt);
    // Press and release are both sent, as a keyboard would do, so a dialog opened on each of them
    // would show up as two questions.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"));
        QApplication::sendEvent(page, &key);
    }
    ASSERT_TRUE(waitUntil([&] { return !prompter->asked().empty(); }, 10000));
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 1u);   // once, and the cancelled dialog searched nothing
    EXPECT_EQ(asked[0].kind, QStringLiteral("find"));
}

TEST(HtmlFrameTest, AnUnscriptedFindDialogFailsTheTest)
{
    testsupport::ScopedPrompter guard(std::make_shared<testsupport::UnscriptedPrompter>());
    TFrame_HTML frame;
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>tekst</p>")));
    QToolButton* find = frame.buttonFind;
    // The macro passes only if the click produces exactly one non-fatal failure containing this
    // text. A dialog that no test has prepared for is thus reported with its caption instead of
    // waiting for a user.
    EXPECT_NONFATAL_FAILURE(find->click(), "unscripted find dialog shown: caption \"Szukaj\"");
}

TEST(HtmlWindowTest, LinkTableOpensASecondWindowOnAnotherArchiveAndReusesIt)
{
    UVYRUtils2::AddFile(QStringLiteral("OTHER.HTA"), testsupport::readFile(testsupport::fixture(QStringLiteral("container/sample.hta"))));
    // The entry maps the link "pomoc" to an archive, then after the slash a page in it with its
    // bookmark. The new window's address is the part after the slash, "bom.htm#b".
    HTML_Form::SetLinkTable({QStringLiteral("pomoc=OTHER.HTA/bom.htm#b")});

    auto* first = new TForm_HTML;
    // Windows are counted relative to this number, so the check does not depend on how many were
    // listed before.
    const int before = HTML_Form::OpenWindows().size();
    EXPECT_TRUE(first->HTML->HotSpotClick(QStringLiteral("pomoc")));
    ASSERT_EQ(HTML_Form::OpenWindows().size(), before + 1);
    TForm_HTML* second = HTML_Form::FindFormHTML(QStringLiteral("OTHER.HTA"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->HTML->URL(), QStringLiteral("bom.htm#b"));
    // The same link again finds the window already showing OTHER.HTA, so the count stays at one
    // more than before.
    EXPECT_TRUE(first->HTML->HotSpotClick(QStringLiteral("pomoc")));
    EXPECT_EQ(HTML_Form::OpenWindows().size(), before + 1);   // reused
    HTML_Form::CloseAllFormHTML();   // closing frees them
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(HTML_Form::OpenWindows().isEmpty());
    UVYRUtils2::RemoveFile(QStringLiteral("OTHER.HTA"));
    // The link table is shared by all windows, so it is emptied for the tests that follow.
    HTML_Form::SetLinkTable({});
}

TEST(HtmlWindowTest, PlacementAndSize)
{
    // A stack object is fine here because the window is never closed; closing is what makes such a
    // window free itself.
    TForm_HTML w;
    EXPECT_EQ(w.size(), QSize(680, 442));
    EXPECT_EQ(w.FormPlacement1->IniSection, QStringLiteral("HTMLForm\\"));
    EXPECT_TRUE(w.FormPlacement1->UseRegistry);
}

// --- copying, the active viewer, the window list --------------------------------------------------

namespace {

// The widget the view's keys really go to.
QWidget* pageWidget(TFrame_HTML& frame)
{
    // The view may have no focus proxy, in which case the keys go to the view itself.
    QWidget* page = frame.Viewer1->focusProxy();
    return page ? page : frame.Viewer1;
}

void typeCtrl(QWidget* target, Qt::Key key)
{
    // Press and release are delivered synchronously, so the events can live on the stack. The
    // turns of the event loop afterwards give the page time to react.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::ControlModifier);
        QApplication::sendEvent(target, &event);
    }
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Selects the whole page and waits until the view reports what is selected (may stay empty).
QString selectAll(TFrame_HTML& frame)
{
    // The page must hold the focus before Ctrl+A is sent. The result of the wait is ignored on
    // purpose: where selecting is forbidden, three seconds pass and the empty text is the answer.
    frame.activateWindow();
    pageWidget(frame)->setFocus();
    typeCtrl(pageWidget(frame), Qt::Key_A);
    waitUntil([&] { return frame.Viewer1->hasSelection(); }, 3000);
    return frame.Viewer1->selectedText();
}

} // namespace

TEST(HtmlFrameTest, CtrlCTypedIntoThePageCopiesThroughTheFrame)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter guard(prompter);
    TFrame_HTML frame;
    frame.show();
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>do schowka</p>")));
    // A known text in the clipboard shows whether a key press has overwritten it.
    QApplication::clipboard()->setText(QStringLiteral("przedtem"));
    for (Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
        // Nothing selected: the frame says what to do instead of copying.
        prompter->clear();
        typeCtrl(pageWidget(frame), key);
        ASSERT_EQ(prompter->asked().size(), 1u);
        EXPECT_EQ(prompter->asked()[0].text, QStringLiteral("Zaznacz tekst do zapamiętania w schowku Windows."));
        EXPECT_EQ(prompter->asked()[0].caption, QStringLiteral("Informacja"));
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("przedtem"));
    }
    ASSERT_EQ(selectAll(frame), QStringLiteral("do schowka"));
    // Drops the earlier hints, so an empty list afterwards means that copying with a selection
    // asks nothing.
    prompter->clear();
    typeCtrl(pageWidget(frame), Qt::Key_C);
    EXPECT_TRUE(prompter->asked().empty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("do schowka"));
}

TEST(HtmlFrameTest, NoCopyLeavesNothingToSelectOrCopy)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter guard(prompter);
    TFrame_HTML frame;
    frame.show();
    // Set before the page is opened, just as lifting it further down is followed by opening a new
    // page.
    frame.setNoCopy(true);
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>tajemnica</p>")));
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(selectAll(frame).isEmpty());
    QApplication::clipboard()->setText(QStringLiteral("przedtem"));
    typeCtrl(pageWidget(frame), Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("przedtem"));
    // Unlike a frame that allows copying, this one does not even show the hint to select some text
    // first.
    EXPECT_TRUE(prompter->asked().empty());
    bool copyShown = false;
    for (QAction* a : frame.PopupMenu1->actions())
        if (a->text() == QLatin1String("Kopiuj tekst")) copyShown = a->isVisible();
    EXPECT_FALSE(copyShown);
    // Allowed again: the next page can be selected.
    frame.setNoCopy(false);
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<p>jawne</p>")));
    EXPECT_EQ(selectAll(frame), QStringLiteral("jawne"));
}

TEST(HtmlFrameTest, GotoBookmarkWithoutOneScrollsToTheTop)
{
    TFrame_HTML frame;
    // The frame is small and the page has 200 lines between its two marks, so the vertical scroll
    // position clearly tells the bottom mark from the top.
    frame.resize(400, 300);
    frame.show();
    QString tall = QStringLiteral("<p id=\"gora\">góra</p>");
    for (int i = 0; i < 200; ++i) tall += QStringLiteral("<p>wiersz %1</p>").arg(i);
    tall += QStringLiteral("<p id=\"dol\">dół</p>");
    ASSERT_TRUE(showAndWait(frame, tall));
    // Setting a bookmark only stores it; GotoBookmark moves the view and uses it up. That is why
    // the second call below finds none and returns to the top.
    frame.setBookmark(frame.MemoryFileName() + QStringLiteral("#dol"));
    frame.GotoBookmark();
    ASSERT_TRUE(waitUntil([&] { return frame.Viewer1->page()->scrollPosition().y() > 100; }, 10000));
    frame.GotoBookmark();   // no bookmark pending
    EXPECT_TRUE(waitUntil([&] { return frame.Viewer1->page()->scrollPosition().y() == 0; }, 10000))
        << frame.Viewer1->page()->scrollPosition().y();
    frame.setBookmark(QStringLiteral("#dol"));   // no name: on the page shown
    frame.GotoBookmark();
    EXPECT_TRUE(waitUntil([&] { return frame.Viewer1->page()->scrollPosition().y() > 100; }, 10000));
    // Jumping by a bare "#dol" moves within the page and leaves the name of the shown file
    // unchanged.
    EXPECT_EQ(frame.ActualLink(), frame.MemoryFileName());
}

TEST(HtmlFrameTest, SetActiveViewerTakesTheTitleAndZoomUsesIt)
{
    TFrame_HTML frame;
    frame.show();
    ASSERT_TRUE(showAndWait(frame, QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Tytuł strony</title></head><body><p>x</p></body></html>")));
    frame.SetActiveViewer();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tytuł strony"));
    // Emptied so that the title seen after the click must have been set by the zoom button, not
    // left over from SetActiveViewer.
    frame.setWindowTitle(QString());
    const int size = frame.FontSize();
    frame.buttonPowieksz->click();
    // One press of the button raises the font size by 3.
    EXPECT_EQ(frame.FontSize(), size + 3);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tytuł strony"));
}

TEST(HtmlWindowTest, WindowsListThemselvesAndOpenHTMLReturnsToTheMainForm)
{
    QWidget mainForm;
    SetApplicationMainForm(&mainForm);
    auto* other = new QWidget;   // whatever window is active, the new window returns to the main form
    other->show();
    other->activateWindow();
    TForm_HTML* w = HTML_Form::OpenHTML(nullptr, QString(), QStringLiteral("a.htm"), QString(), true, true, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ParentControl, &mainForm);
    EXPECT_TRUE(w->HTML->NoCopy());
    EXPECT_TRUE(HTML_Form::OpenWindows().contains(w));
    // This only takes the window off the list; the object stays alive and is added again below.
    HTML_Form::DeleteHTMLForm(w);
    EXPECT_FALSE(HTML_Form::OpenWindows().contains(w));
    HTML_Form::AddFormHTML(w);
    HTML_Form::AddFormHTML(w);   // listed once
    EXPECT_EQ(HTML_Form::OpenWindows().count(w), 1);
    // Closes the windows on the list, so w had to be put back first. The plain widget is not on it
    // and is deleted separately at the end.
    HTML_Form::CloseAllFormHTML();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(HTML_Form::OpenWindows().isEmpty());
    // The main form is a local object, so the shared pointer to it is reset before it goes out of
    // scope.
    SetApplicationMainForm(nullptr);
    delete other;
}
