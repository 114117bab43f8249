// The HTML window's links in their order (the window's hook, the link table, the frame's own handling),
// followed by real mouse clicks on the page, and the wait cursor of a load that a closed window leaves
// unfinished.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/htmlview/HTML_Frame.h"
#include "lib/htmlview/HtmlViewScheme.h"
#include "support/ScopedState.h"
#include "support/WebViewTestSupport.h"

using testsupport::waitUntil;

namespace {

// Shows the page in the window and waits until it has loaded, shows the marker text (a load finishing
// late may belong to the page before) and has been painted once.
bool showPage(TForm_HTML& w, const QString& html, const QString& marker)
{
    bool loaded = false;
    const auto c = QObject::connect(w.HTML->Viewer1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    w.HTML->OpenHTMLString(nullptr, html);
    const bool ok = waitUntil([&] { return loaded && testsupport::pageText(w.HTML->Viewer1).contains(marker); });
    QObject::disconnect(c);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return ok;
}

// Clicks the middle of the page with the mouse, where the widget that takes the view's input is.
void clickPage(TForm_HTML& w)
{
    QWidget* input = w.HTML->Viewer1->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
}

} // namespace

TEST(HtmlWindowTest, LinksGoToTheWindowsHookThenTheLinkTableThenTheFrame)
{
    HTML_Form::SetLinkTable({QStringLiteral("pomoc-www=http://127.0.0.1:9/pomoc"), QStringLiteral("poczta=mailto:biuro@example.com")});
    std::vector<QString> calls;   // "hook ADDRESS" and "shell ADDRESS", in the order they came
    testsupport::ScopedShell shell([&](const QUrl& url) {
        calls.push_back(QStringLiteral("shell ") + url.toString());
        return true;
    });
    const struct {
        QString link;
        bool hookHandles;
        std::vector<QString> calls;
        QString pageAfter;   // the page shown afterwards when the link was left to the view ("" : unchanged)
    } cases[] = {
        // The hook sees web and mail links first; what it handles goes nowhere else.
        {QStringLiteral("http://127.0.0.1:9/strona"), true, {QStringLiteral("hook http://127.0.0.1:9/strona")}, {}},
        {QStringLiteral("mailto:biuro@example.com"), true, {QStringLiteral("hook mailto:biuro@example.com")}, {}},
        {QStringLiteral("http://127.0.0.1:9/strona"), false,
         {QStringLiteral("hook http://127.0.0.1:9/strona"), QStringLiteral("shell http://127.0.0.1:9/strona")}, {}},
        // Names are translated through the table before the frame's handling gets them.
        {QStringLiteral("pomoc-www"), false, {QStringLiteral("hook pomoc-www"), QStringLiteral("shell http://127.0.0.1:9/pomoc")}, {}},
        {QStringLiteral("poczta"), false, {QStringLiteral("hook poczta"), QStringLiteral("shell mailto:biuro@example.com")}, {}},
        {QStringLiteral("pomoc-www"), true, {QStringLiteral("hook pomoc-www")}, {}},
        // Commands are the frame's too: the hook may take them first.
        {QStringLiteral("cmd:zamknij"), true, {QStringLiteral("hook cmd:zamknij")}, {}},
        {QStringLiteral("cmd:zamknij"), false, {QStringLiteral("hook cmd:zamknij")}, {}},
        // Left unhandled by all: the view follows it.
        {QStringLiteral("druga.htm"), false, {QStringLiteral("hook druga.htm")}, QStringLiteral("druga.htm")},
    };
    UVYRUtils2::AddFile(QStringLiteral("druga.htm"), QByteArray("<p>druga</p>"));
    auto* w = new TForm_HTML;
    w->resize(400, 300);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    int shown = 0;
    for (const auto& c : cases) {
        const QString marker = QStringLiteral("odnośnik %1").arg(++shown);
        SCOPED_TRACE((c.link + (c.hookHandles ? QStringLiteral(" (hook handles)") : QString())).toStdString());
        calls.clear();
        w->OnHTMLViewer1HotSpotTargetClick = [&](QObject* sender, const QString&, const QString& url, bool& handled) {
            EXPECT_EQ(sender, w);
            calls.push_back(QStringLiteral("hook ") + url);
            handled = c.hookHandles;
        };
        // A link over the whole page.
        ASSERT_TRUE(showPage(*w, QStringLiteral("<html><body style=\"margin:0\"><a href=\"%1\" style=\"display:block;"
                                                "width:100vw;height:100vh\">%2</a></body></html>")
                                     .arg(c.link.toHtmlEscaped(), marker),
                                 marker));
        const QString before = w->HTML->ActualLink();
        // A click that comes before the page takes input is lost: clicked again until the hook hears one.
        for (int attempt = 0; attempt < 5 && calls.empty(); ++attempt) {
            clickPage(*w);
            waitUntil([&] { return !calls.empty(); }, 2000);
        }
        ASSERT_TRUE(waitUntil([&] { return calls.size() >= c.calls.size(); }, 10000));
        for (int i = 0; i < 30; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);   // nothing more comes
        EXPECT_EQ(calls, c.calls);
        if (c.pageAfter.isEmpty()) {
            EXPECT_EQ(w->HTML->ActualLink(), before);
        } else {
            EXPECT_TRUE(waitUntil([&] { return w->HTML->ActualLink() == c.pageAfter; }, 10000)) << w->HTML->ActualLink().toStdString();
        }
    }
    EXPECT_TRUE(waitUntil([] { return UVYRUtils2::WaitCount() == 0; }, 10000));   // the last page has loaded
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UVYRUtils2::RemoveFile(QStringLiteral("druga.htm"));
    HTML_Form::SetLinkTable({});
}

TEST(HtmlFrameTest, AFrameWithoutAnOwnersHandlingHandlesItsOwnLinks)
{
    std::vector<QUrl> opened;
    testsupport::ScopedShell shell([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const struct {
        QString link;
        bool consumed;
        bool toDesktop;
    } cases[] = {
        {QStringLiteral("https://127.0.0.1:9/a"), true, true},
        {QStringLiteral("mailto:biuro@example.com"), true, true},
        {QStringLiteral("cmd:zamknij"), true, false},
        {QStringLiteral("cmd:otworz?plik=a"), true, false},
        {QStringLiteral("inna.htm"), false, false},
    };
    TFrame_HTML frame;
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(frame.HotSpotClick(c.link), c.consumed) << c.link.toStdString();
        EXPECT_EQ(opened.size(), c.toDesktop ? 1u : 0u) << c.link.toStdString();
    }
}

// --- the wait cursor of a load that never ends ---------------------------------------------------

namespace {

// Holds every request of the frames' scheme unanswered while it is installed in place of the frames'
// own handler: a page asked for stays loading.
class StallingHandler : public QWebEngineUrlSchemeHandler {
public:
    void requestStarted(QWebEngineUrlRequestJob* job) override { FJobs << job; }
    int pending() const
    {
        int n = 0;
        for (const auto& job : FJobs) n += job ? 1 : 0;
        return n;
    }

private:
    QList<QPointer<QWebEngineUrlRequestJob>> FJobs;
};

class ScopedStall {
public:
    explicit ScopedStall(QWebEngineProfile* profile) : FProfile(profile)
    {
        FOriginal = const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(kHtmlViewScheme));
        profile->removeUrlSchemeHandler(FOriginal);
        profile->installUrlSchemeHandler(kHtmlViewScheme, &FStalling);
    }
    ~ScopedStall()
    {
        FProfile->removeUrlSchemeHandler(&FStalling);
        FProfile->installUrlSchemeHandler(kHtmlViewScheme, FOriginal);
    }
    const StallingHandler& handler() const { return FStalling; }

private:
    QWebEngineProfile* FProfile;
    QWebEngineUrlSchemeHandler* FOriginal = nullptr;
    StallingHandler FStalling;
};

} // namespace

TEST(HtmlWindowTest, AWindowClosedWhileItsPageLoadsTakesItsWaitCursorAlong)
{
    const struct {
        const char* way;
        std::function<void(TForm_HTML*)> end;
    } cases[] = {
        {"toolbar close button", [](TForm_HTML* w) { QTest::mouseClick(w->HTML->RxSpeedButton1, Qt::LeftButton); }},
        {"window closed", [](TForm_HTML* w) { w->close(); }},
        {"all windows closed", [](TForm_HTML*) { HTML_Form::CloseAllFormHTML(); }},
        {"window deleted", [](TForm_HTML* w) { delete w; }},
    };
    const int before = UVYRUtils2::WaitCount();
    UVYRUtils2::StartWait();   // an outer wait of the caller stays as it was
    int shown = 0;
    for (const auto& c : cases) {
        const QString marker = QStringLiteral("odnośnik %1").arg(++shown);
        SCOPED_TRACE(c.way);
        QPointer<TForm_HTML> w = new TForm_HTML;
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        {
            ScopedStall stall(w->HTML->Viewer1->page()->profile());
            w->HTML->OpenHTMLString(nullptr, QStringLiteral("<p>nigdy</p>"));
            ASSERT_TRUE(waitUntil([&] { return stall.handler().pending() > 0; }, 10000));
            for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(UVYRUtils2::WaitCount(), before + 2);   // the page is loading
            c.end(w.data());
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(w.isNull());
            EXPECT_EQ(UVYRUtils2::WaitCount(), before + 1);
        }
        for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(UVYRUtils2::WaitCount(), before + 1);
    }
    UVYRUtils2::StopWait();
    EXPECT_EQ(UVYRUtils2::WaitCount(), before);

    // A page that loads to its end gives its wait back once, however often it is reloaded.
    TForm_HTML w;
    w.show();
    for (const char* page : {"<p>a</p>", "<p>b</p>"}) {
        bool loaded = false;
        const auto c = QObject::connect(w.HTML->Viewer1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        w.HTML->OpenHTMLString(nullptr, QString::fromLatin1(page));
        w.HTML->buttonPowieksz->click();   // a reload on top of the load
        ASSERT_TRUE(waitUntil([&] { return loaded && UVYRUtils2::WaitCount() == before; }, 10000)) << page;
        QObject::disconnect(c);
    }
}
