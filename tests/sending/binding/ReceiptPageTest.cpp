// The receipt page of the binding component: the web-page window on the receipt site of the settings,
// shown modally over the owner window under its own title, and freed when it is closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include "lib/webwindow/UCorvo2LIBWebBrowserForm.h"
#include "sending/binding/UEDeklaracje.h"
#include "support/LoopbackPage.h"
#include "support/ScopedState.h"
#include "support/WebViewTestSupport.h"

using testsupport::waitUntil;

namespace {

const QString kHelpKey = QStringLiteral("Software\\VYRTAL\\Pomoc");

// What the receipt window showed while it was open.
struct ShownReceipt {
    QString title, url, text;
    bool modal = false;
    QWidget* parent = nullptr;
    QPointer<TCorvo2LIBWebProwserForm> window;
};

// Looks at the receipt window once it is shown modally and the page has loaded, then closes it.
void closeWhenLoaded(ShownReceipt& shown)
{
    // A timer, not a posted call: the web engine's own work does not run in a loop nested in one.
    QTimer::singleShot(100, [&shown] {
        auto* form = qobject_cast<TCorvo2LIBWebProwserForm*>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "no receipt window shown";
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
        }
        shown.window = form;
        shown.title = form->windowTitle();
        shown.modal = form->isModal();
        shown.parent = form->parentWidget();
        EXPECT_TRUE(waitUntil([form] { return form->DocumentComplete(); }));
        shown.url = form->Browser()->url().toString();
        shown.text = testsupport::pageText(form->Browser());
        form->close();
    });
}

} // namespace

TEST(ReceiptPage, TheSiteOfTheSettingsIsShownModallyAndTheWindowFreed)
{
    testsupport::LoopbackPage site("<html><body><p>Potwierdzenie odbioru: wpisz identyfikator</p></body></html>");
    testsupport::ScopedRegistryString address(kHelpKey, QStringLiteral("AdresUPO"), site.url());
    EXPECT_EQ(TEDeklaracje::AdresUPO(), site.url());

    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    TEDeklaracje component;
    component.SetWinControl(&owner);
    ShownReceipt shown;
    closeWhenLoaded(shown);
    EXPECT_FALSE(component.OpenUPO());

    EXPECT_EQ(shown.title, QStringLiteral("strona e-Deklaracji z Urzędowym Poświadczeniem Odbioru"));
    EXPECT_TRUE(shown.modal);
    EXPECT_EQ(shown.parent, &owner);
    EXPECT_EQ(shown.url, site.url());
    EXPECT_EQ(shown.text, QStringLiteral("Potwierdzenie odbioru: wpisz identyfikator"));
    EXPECT_TRUE(site.paths().contains(QStringLiteral("/upo")));
    EXPECT_TRUE(shown.window.isNull());   // freed when the modal run ended
    EXPECT_EQ(component.UPOForm(), nullptr);

    // Again, after the first one went: a new window each time.
    ShownReceipt again;
    closeWhenLoaded(again);
    EXPECT_FALSE(component.OpenUPO());
    EXPECT_EQ(again.text, shown.text);
    EXPECT_TRUE(again.window.isNull());
}

TEST(ReceiptPage, WithoutTheSettingTheMinistrysPageIsTheSite)
{
    testsupport::ScopedRegistryString address(kHelpKey, QStringLiteral("AdresUPO"), QString());
    EXPECT_EQ(TEDeklaracje::AdresUPO(), QStringLiteral("https://www.podatki.gov.pl/e-deklaracje/"));
}
