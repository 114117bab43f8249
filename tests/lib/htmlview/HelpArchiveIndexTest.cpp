// A help archive whose index page is named after the archive: every address written to the frame is
// shown through that index at the address's bookmark, unless the frame is told it holds no help.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineView>

#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Frame.h"
#include "support/TestSupport.h"
#include "support/WebViewTestSupport.h"

using testsupport::pageText;
using testsupport::waitUntil;

namespace {

// Packs the entries (name, content) with tools/htapack and gives the archive's bytes.
QByteArray packArchive(const std::vector<std::pair<QString, QByteArray>>& entries)
{
    // The directory and everything in it go when the function returns, so the finished archive is
    // read back into memory as the return value rather than handed on as a path.
    QTemporaryDir dir;
    QStringList args{dir.filePath(QStringLiteral("out.hta"))};
    int n = 0;
    for (const auto& [name, content] : entries) {
        // Contents are stored as e0, e1 and so on, and the entry name travels only in the
        // argument. The first entry of an index archive becomes "POMOC.HTM=<dir>/e0", so a name
        // with a backslash such as "pomoc\POMOC.HTM" never has to work as a file name on disk.
        const QString file = dir.filePath(QStringLiteral("e%1").arg(n++));
        testsupport::writeFile(file, content);
        args << name + u'=' + file;
    }
    QProcess pack;
    pack.start(QStringLiteral(DRAVIX_BINARY_DIR "/htapack"), args);
    // ADD_FAILURE records the error without leaving the function. The empty result is what stops
    // the test, through the ASSERT on the packed bytes.
    if (!pack.waitForFinished(30000) || pack.exitCode() != 0) {
        ADD_FAILURE() << "htapack: " << pack.readAllStandardError().toStdString();
        return {};
    }
    return testsupport::readFile(dir.filePath(QStringLiteral("out.hta")));
}

// The first paragraph tells which page is shown. The 150 filler lines put the "dwa" bookmark far
// below a frame 300 pixels high, so reaching it must scroll the view.
QByteArray page(const char* text)
{
    QByteArray html = QByteArray("<html><body><p>") + text + "</p>";
    for (int i = 0; i < 150; ++i) html += "<p>wiersz</p>";
    return html + "<p id=\"dwa\">dwa</p></body></html>";
}

} // namespace

TEST(HtmlFrameTest, AHelpArchiveShowsEveryAddressThroughItsIndex)
{
    using Entries = std::vector<std::pair<QString, QByteArray>>;
    const Entries withIndex{{QStringLiteral("POMOC.HTM"), page("spis")}, {QStringLiteral("strona.htm"), page("strona")}};
    // shownName is checked against the frame's actual link and shownMark against the fragment of
    // the view's address. An empty shownMark means no bookmark is expected, and the scroll check
    // is left out.
    const struct {
        const char* what;
        QString archive;   // the name the archive is attached under (the in-memory file of its file name)
        Entries entries;
        bool noHelpDoc;
        QString url;
        QString shownName, shownMark, shownText;
    } cases[] = {
        {"index .HTM", QStringLiteral("POMOC.HTA"), withIndex, false,
         QStringLiteral("strona.htm#dwa"), QStringLiteral("POMOC.HTM"), QStringLiteral("dwa"), QStringLiteral("spis")},
        {"index .HTML when there is no .HTM", QStringLiteral("Pomoc.hta"),
         {{QStringLiteral("POMOC.HTML"), page("spis html")}, {QStringLiteral("strona.htm"), page("strona")}}, false,
         QStringLiteral("strona.htm#dwa"), QStringLiteral("Pomoc.HTML"), QStringLiteral("dwa"), QStringLiteral("spis html")},
        {".HTM before .HTML", QStringLiteral("POMOC.HTA"),
         {{QStringLiteral("POMOC.HTML"), page("spis html")}, {QStringLiteral("POMOC.HTM"), page("spis")}}, false,
         QStringLiteral("POMOC.HTML"), QStringLiteral("POMOC.HTM"), QString(), QStringLiteral("spis")},
        {"the archive's folder stays in the index name", QStringLiteral("pomoc/POMOC.HTA"),
         {{QStringLiteral("POMOC.HTM"), page("spis bez folderu")}, {QStringLiteral("pomoc\\POMOC.HTM"), page("spis w folderze")},
          {QStringLiteral("strona.htm"), page("strona")}},
         false, QStringLiteral("strona.htm#dwa"), QStringLiteral("pomoc/POMOC.HTM"), QStringLiteral("dwa"),
         QStringLiteral("spis w folderze")},
        {"a folder the archive does not hold", QStringLiteral("inne/POMOC.HTA"),
         {{QStringLiteral("POMOC.HTM"), page("spis bez folderu")}, {QStringLiteral("strona.htm"), page("strona")}}, false,
         QStringLiteral("strona.htm#dwa"), QStringLiteral("strona.htm"), QStringLiteral("dwa"), QStringLiteral("strona")},
        {"NoHelpDoc", QStringLiteral("POMOC.HTA"), withIndex, true,
         QStringLiteral("strona.htm#dwa"), QStringLiteral("strona.htm"), QStringLiteral("dwa"), QStringLiteral("strona")},
        {"no index in the archive", QStringLiteral("POMOC.HTA"),
         {{QStringLiteral("INNE.HTM"), page("inne")}, {QStringLiteral("strona.htm"), page("strona")}}, false,
         QStringLiteral("strona.htm#dwa"), QStringLiteral("strona.htm"), QStringLiteral("dwa"), QStringLiteral("strona")},
        {"an address without a bookmark", QStringLiteral("POMOC.HTA"), withIndex, false,
         QStringLiteral("strona.htm"), QStringLiteral("POMOC.HTM"), QString(), QStringLiteral("spis")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text after the last slash: "pomoc/POMOC.HTA" gives "POMOC.HTA", and a name without a
        // slash stays whole. The bytes are stored under this short name, while the frame is given
        // the full one.
        const QString memoryName = c.archive.section(u'/', -1);
        const QByteArray archive = packArchive(c.entries);
        ASSERT_FALSE(archive.isEmpty());
        UVYRUtils2::AddFile(memoryName, archive);
        TFrame_HTML frame;
        frame.resize(400, 300);
        frame.show();
        // The no-help setting and the archive are set before the address, so both are in force
        // when setURL decides which page to show.
        frame.setNoHelpDoc(c.noHelpDoc);
        frame.setHTAFileName(c.archive);
        frame.setURL(c.url);
        EXPECT_EQ(frame.URL(), c.url);   // the address is kept as written
        // Loading is asynchronous, so name and fragment are polled together for up to ten seconds.
        ASSERT_TRUE(waitUntil([&] { return frame.ActualLink() == c.shownName && frame.Viewer1->url().fragment() == c.shownMark; }, 10000))
            << frame.Viewer1->url().toString().toStdString();
        // The line break after the expected text makes the match exact: "spis" would otherwise
        // also accept the page that begins with "spis html".
        ASSERT_TRUE(waitUntil([&] { return pageText(frame.Viewer1).startsWith(c.shownText + u'\n'); }, 10000))
            << pageText(frame.Viewer1).left(40).toStdString();
        if (!c.shownMark.isEmpty())   // at the bookmark
            EXPECT_TRUE(waitUntil([&] { return frame.Viewer1->page()->scrollPosition().y() > 100; }, 10000));
        // Most cases reuse the name POMOC.HTA, so each takes its archive away before the next one
        // adds its own.
        UVYRUtils2::RemoveFile(memoryName);
    }
}
