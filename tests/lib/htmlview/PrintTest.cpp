// Printing the HTML frame onto a PDF printer: the print command goes through the (scripted) print dialog,
// prints every page or the range chosen, keeps its printer until the view is done, and one print runs at
// a time.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include "lib/htmlview/HTML_Form.h"
#include "lib/htmlview/HTML_Frame.h"
#include "support/ScopedState.h"
#include "support/TestSupport.h"
#include "support/WebViewTestSupport.h"

using testsupport::waitUntil;

namespace {

// A page of that many printed pages: each block is followed by a page break.
QString pagesHtml(int pages)
{
    QString html = QStringLiteral("<html><body>");
    for (int i = 1; i <= pages; ++i)
        html += QStringLiteral("<div style=\"%1\">Strona %2</div>")
                    .arg(i < pages ? QStringLiteral("page-break-after: always") : QString())
                    .arg(i);
    return html + QStringLiteral("</body></html>");
}

bool loadPages(TFrame_HTML& frame, int pages)
{
    bool loaded = false;
    const auto c = QObject::connect(frame.Viewer1, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    frame.OpenHTMLString(nullptr, pagesHtml(pages));
    const bool ok = waitUntil([&] { return loaded; });
    QObject::disconnect(c);
    return ok;
}

// Pages of a PDF file: its page objects (the page tree's own object is "/Pages").
int pdfPages(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(pdf).count(page));
}

// The text of a PDF file as a reader finds it (pdftotext, page by page).
QString pdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QStringLiteral("(pdftotext failed)");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The print dialog as a user fills it in: a PDF file, every page or a range. Counts how often it was
// shown and with which parent.
struct ScriptedPrintDialog {
    QString file;
    int from = 0, to = 0;   // 0, 0: every page
    bool accept = true;
    int shown = 0;
    QWidget* parent = nullptr;
    testsupport::ScopedValue<std::function<bool(QPrinter&, QWidget*)>> guard{
        TFrame_HTML::PrintDialog(), [this](QPrinter& printer, QWidget* p) {
            ++shown;
            parent = p;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setResolution(96);
            printer.setOutputFileName(file);
            if (from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(from, to);
            } else {
                printer.setPrintRange(QPrinter::AllPages);
            }
            return accept;
        }};
};

struct PrintEnd {
    bool finished = false, ok = false;
    explicit PrintEnd(TFrame_HTML& frame)
    {
        frame.OnPrintFinished = [this](bool r) {
            finished = true;
            ok = r;
        };
    }
};

void pressPrint(TFrame_HTML& frame, const QString& way)
{
    if (way == QLatin1String("button")) {
        QTest::mouseClick(frame.buttonPrint, Qt::LeftButton);
        return;
    }
    for (QAction* a : frame.PopupMenu1->actions())
        if (a->text() == QLatin1String("Drukuj")) a->trigger();
}

} // namespace

TEST(HtmlFramePrint, PrintsEveryPageOrTheRangeChosenOnThePrinterChosen)
{
    QTemporaryDir dir;
    TFrame_HTML frame;
    frame.resize(640, 480);
    frame.show();
    ASSERT_TRUE(loadPages(frame, 3));

    // A PDF file holds the pages as text, as the page has it.
    struct Case { const char* what; QString way; int from, to; int pages; QStringList texts; };
    const Case cases[] = {
        {"every page, by the toolbar button", QStringLiteral("button"), 0, 0, 3, {"Strona 1", "Strona 2", "Strona 3"}},
        {"one page of three, by \"Drukuj\"", QStringLiteral("menu"), 2, 2, 1, {"Strona 2"}},
        {"the last two pages", QStringLiteral("button"), 2, 3, 2, {"Strona 2", "Strona 3"}},
        {"a range running past the last page", QStringLiteral("menu"), 3, 9999, 1, {"Strona 3"}},
    };
    for (const Case& c : cases) {
        ScriptedPrintDialog dialog;
        dialog.file = dir.filePath(QString::fromLatin1(c.what).left(8) + QStringLiteral(".pdf"));
        dialog.from = c.from;
        dialog.to = c.to;
        PrintEnd end(frame);
        pressPrint(frame, c.way);
        EXPECT_EQ(dialog.shown, 1) << c.what;
        EXPECT_EQ(dialog.parent, &frame) << c.what;
        EXPECT_TRUE(frame.Printing()) << c.what;
        ASSERT_TRUE(waitUntil([&] { return end.finished; }, 60000)) << c.what;
        EXPECT_TRUE(end.ok) << c.what;
        EXPECT_FALSE(frame.Printing()) << c.what;
        waitUntil([] { return false; }, 50);   // the printer is let go after the view's signal
        EXPECT_EQ(pdfPages(testsupport::readFile(dialog.file)), c.pages) << c.what;
        const QString text = pdfText(dialog.file);
        for (int page = 1; page <= 3; ++page) {
            const QString line = QStringLiteral("Strona %1").arg(page);
            EXPECT_EQ(text.contains(line), c.texts.contains(line)) << c.what << ": " << text.toStdString();
        }
    }
}

TEST(HtmlFramePrint, CancelledOffOrBusyPrintsNothing)
{
    QTemporaryDir dir;
    TFrame_HTML frame;
    frame.show();
    ASSERT_TRUE(loadPages(frame, 2));

    {   // Cancelling the dialog.
        ScriptedPrintDialog dialog;
        dialog.file = dir.filePath(QStringLiteral("anulowane.pdf"));
        dialog.accept = false;
        pressPrint(frame, QStringLiteral("button"));
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_FALSE(frame.Printing());
        EXPECT_FALSE(QFile::exists(dialog.file));
    }
    {   // A second print while the first runs is refused without a dialog; the first ends well.
        ScriptedPrintDialog dialog;
        dialog.file = dir.filePath(QStringLiteral("pierwszy.pdf"));
        PrintEnd end(frame);
        pressPrint(frame, QStringLiteral("button"));
        ASSERT_TRUE(frame.Printing());
        pressPrint(frame, QStringLiteral("menu"));
        EXPECT_FALSE(frame.PrintPages(std::make_unique<QPrinter>(), 0, 0));
        EXPECT_EQ(dialog.shown, 1);
        ASSERT_TRUE(waitUntil([&] { return end.finished; }, 60000));
        EXPECT_TRUE(end.ok);
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(pdfPages(testsupport::readFile(dialog.file)), 2);
    }
    {   // A file name that leads to a folder: the print ends as failed, a box tells why, the folder stays.
        auto prompter = std::make_shared<ScriptedPrompter>();
        testsupport::ScopedPrompter guard(prompter);
        prompter->answerMessage(mb::IDOK);
        ScriptedPrintDialog dialog;
        dialog.file = dir.filePath(QStringLiteral("katalog [wydruki] ż.pdf"));
        ASSERT_TRUE(QDir().mkpath(dialog.file));
        PrintEnd end(frame);
        pressPrint(frame, QStringLiteral("button"));
        ASSERT_TRUE(waitUntil([&] { return end.finished; }, 60000));
        EXPECT_FALSE(end.ok);
        EXPECT_FALSE(frame.Printing());
        ASSERT_EQ(prompter->asked().size(), 1u);
        EXPECT_EQ(prompter->asked()[0].caption, QStringLiteral("Drukowanie"));
        EXPECT_TRUE(prompter->asked()[0].text.contains(QStringLiteral("katalog [wydruki] ż.pdf")))
            << prompter->asked()[0].text.toStdString();
        EXPECT_EQ(prompter->asked()[0].flags & mb::ICON_MASK, mb::ICONERROR);
        EXPECT_TRUE(QFileInfo(dialog.file).isDir());
        EXPECT_TRUE(QDir(dialog.file).isEmpty());
    }
    {   // Printing switched off: no dialog, nothing printed.
        ScriptedPrintDialog dialog;
        frame.setNoPrint(true);
        pressPrint(frame, QStringLiteral("menu"));
        frame.Print();
        EXPECT_FALSE(frame.PrintPages(std::make_unique<QPrinter>(), 0, 0));
        EXPECT_EQ(dialog.shown, 0);
    }
}

TEST(HtmlFramePrint, TheWindowPrintsThroughItsFrameAndMayCloseWhilePrinting)
{
    QTemporaryDir dir;
    ScriptedPrintDialog dialog;
    dialog.file = dir.filePath(QStringLiteral("okno.pdf"));
    auto* window = new TForm_HTML;
    window->HTML->setNoPrint(false);
    window->show();
    ASSERT_TRUE(loadPages(*window->HTML, 4));
    window->Print();
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_TRUE(window->HTML->Printing());
    // Closing frees the window while the view is still printing: the view goes when the print has ended.
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(HTML_Form::OpenWindows().isEmpty());
    const auto views = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets()) n += qobject_cast<QWebEngineView*>(w) != nullptr;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return views() == 0; }, 60000));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(pdfPages(testsupport::readFile(dialog.file)), 4);
}
