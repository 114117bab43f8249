// The web-page window offscreen: documents complete, certificate errors are refused, the waiting page
// is shown without writing a file, and the clipboard goes through the hidden edit box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "fakes/FakeStyleHost.h"
#include "lib/foundation/ScreenPlace.h"
#include "lib/webwindow/UCorvo2LIBWebBrowserForm.h"
#include "support/LoopbackPage.h"
#include "support/TestSupport.h"
#include "support/WebViewTestSupport.h"

using testsupport::pageText;
using testsupport::waitUntil;

TEST(WebWindowTest, ACompletedDocumentIsReported)
{
    TCorvo2LIBWebProwserForm form;
    int raised = 0;
    form.OnDocumentComplete = [&](QObject* sender) {
        EXPECT_EQ(sender, &form);
        ++raised;
    };
    EXPECT_FALSE(form.DocumentComplete());
    form.setURLStart(QStringLiteral("data:text/html;charset=utf-8,<p>Potwierdzenie</p>"));
    ASSERT_TRUE(waitUntil([&] { return form.DocumentComplete(); }));
    // The count is read right after the flag turned true, so the event must have been raised by
    // then, and not twice.
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(form.URLStart(), QStringLiteral("data:text/html;charset=utf-8,<p>Potwierdzenie</p>"));
    EXPECT_EQ(pageText(form.Browser()), QStringLiteral("Potwierdzenie"));
}

TEST(WebWindowTest, CertificateErrorsAreNeverAccepted)
{
    // A loopback host whose certificate the browser does not trust (the test CA is not in its store).
    fakes::FakeStyleHost host;
    host.putFile("/upo", "<html><body>TAJNE</body></html>", "text/html");
    TCorvo2LIBWebProwserForm form;
    // ok starts as true so that the check below can pass solely because loadFinished reported a
    // failure. The wait is on finished, since DocumentComplete() is expected to stay false for a
    // refused page.
    bool finished = false, ok = true;
    QObject::connect(form.Browser(), &QWebEngineView::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    form.setURLStart(QStringLiteral("https://127.0.0.1:%1/upo").arg(host.port()));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(form.DocumentComplete());
    // A lower bound, because the browser may try the connection more than once.
    EXPECT_GE(form.RefusedCertificates(), 1);
    // Whatever the view shows after the failure, the host's text must not be in it.
    EXPECT_FALSE(pageText(form.Browser()).contains(QStringLiteral("TAJNE")));
    EXPECT_TRUE(host.requests().empty());   // the request never went out over the refused connection
}

TEST(WebWindowTest, WaitingPageIsShownWithoutAFile)
{
    TCorvo2LIBWebProwserForm form;
    form.show();
    form.setWaitingText(QStringLiteral("x"));
    ASSERT_NE(form.WaitingTextBrowser(), nullptr);
    // The view exists and is visible as soon as the text is set, but its page loads through the
    // event loop, hence the wait for the sentence below.
    EXPECT_TRUE(form.WaitingTextBrowser()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pageText(form.WaitingTextBrowser()).contains(QStringLiteral("Urzędowego Poświadczenia Odbioru.")); }));
    // The page carries its own wording; the "x" passed in must not turn up as the end of a line,
    // yet WaitingText() gives it back.
    EXPECT_FALSE(pageText(form.WaitingTextBrowser()).contains(QStringLiteral("x\n")));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(QStringLiteral("WaitText.htm"))));
    EXPECT_EQ(form.WaitingText(), QStringLiteral("x"));
    // An empty text ends the waiting state and WaitingTextBrowser() becomes null, so ask for the
    // view again instead of keeping the pointer.
    form.setWaitingText(QString());
    EXPECT_EQ(form.WaitingTextBrowser(), nullptr);
}

TEST(WebWindowTest, ClipboardTextRoundTrip)
{
    TCorvo2LIBWebProwserForm form;
    // The Polish letters show that the text survives the trip through the edit box beyond ASCII.
    form.setClipboardText(QStringLiteral("Numer referencyjny: 4a1b2c3d ąę"));
    EXPECT_EQ(form.ClipboardText(), QStringLiteral("Numer referencyjny: 4a1b2c3d ąę"));
}

TEST(WebWindowTest, TheStartInstanceIsForgottenWhenDestroyed)
{
    auto* form = new TCorvo2LIBWebProwserForm;
    // The global pointer does not own the form. The destructor must reset it, otherwise later code
    // would reach a deleted window through it.
    Corvo2LIBWebProwserForm = form;
    delete form;
    EXPECT_EQ(Corvo2LIBWebProwserForm, nullptr);
}

TEST(WebWindowTest, ALoopbackPageLoadsAndTheWindowSitsOverItsOwnerOnTheScreen)
{
    testsupport::LoopbackPage site("<html><body>Strona z UPO</body></html>");
    const QRect area = ScreenPlace::WorkAreaAt(QPoint(0, 0));
    struct Case { const char* what; QRect owner; };
    // A window centred on the second owner would start above and to the left of the work area, so
    // that case makes the placement push it back.
    const Case cases[] = {
        {"an owner in the middle of the screen", QRect(area.center() - QPoint(200, 150), QSize(400, 300))},
        {"an owner partly above and left of the screen", QRect(area.topLeft() - QPoint(500, 400), QSize(400, 300))},
    };
    for (const Case& c : cases) {
        QWidget owner;
        owner.setGeometry(c.owner);
        owner.show();
        TCorvo2LIBWebProwserForm form(&owner);
        form.show();   // placed once shown, at the size it shows with
        const QRect at = form.frameGeometry();
        EXPECT_GE(at.top(), area.top()) << c.what;
        EXPECT_GE(at.left(), area.left()) << c.what;
        // A window larger than the work area cannot lie inside it, so containment is asked only
        // when both sides fit. The top and left edges are checked in either case, which keeps the
        // window's upper left corner on the screen.
        if (form.height() <= area.height() && form.width() <= area.width()) {
            EXPECT_TRUE(area.contains(at)) << c.what;
        }
        // Centred on the owner as far as the screen allows.
        const QPoint centred = c.owner.center() - QRect(QPoint(), at.size()).center();
        // Subtracting the middle of a rectangle at the origin turns the owner's centre into the
        // window's top left corner: for an 800 by 600 frame that middle is (399, 299), so an owner
        // centred at (960, 540) gives (561, 241). Kept then fits this position into the area.
        EXPECT_EQ(at.topLeft(), ScreenPlace::Kept(centred, at.size(), area)) << c.what;
    }

    TCorvo2LIBWebProwserForm form;
    form.setURLStart(site.url());
    ASSERT_TRUE(waitUntil([&] { return form.DocumentComplete(); }));
    EXPECT_EQ(pageText(form.Browser()), QStringLiteral("Strona z UPO"));
    // The recorded path shows that the text came from a real request to the loopback server.
    EXPECT_TRUE(site.paths().contains(QStringLiteral("/upo")));
}
