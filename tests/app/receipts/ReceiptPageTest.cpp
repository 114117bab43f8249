// The receipt commands with the program's own binding component: the receipt site of the settings (a
// loopback page here) opens in the component's web-page window over the main window, never in the
// desktop's browser, and the window is gone when the command ends.
#include "../mainwindow/MainWindowSupport.h"

#include "app/mainwindow/EDeklaracjeBinding.h"
#include "lib/webwindow/UCorvo2LIBWebBrowserForm.h"
#include "support/LoopbackPage.h"
#include "support/ScopedState.h"
#include "support/WebViewTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace mwtest;
using testsupport::waitUntil;

class ReceiptPage : public MainWindowTest {};

TEST_F(ReceiptPage, TheReceiptCommandsOpenTheSiteInTheWebPageWindow)
{
    testsupport::LoopbackPage site("<html><body>Strona UPO</body></html>");
    testsupport::ScopedRegistryString address(QStringLiteral("Software\\VYRTAL\\Pomoc"), QStringLiteral("AdresUPO"),
                                              site.url());
    std::vector<QUrl> desktop;
    testsupport::ScopedShell shell([&](const QUrl& url) {
        desktop.push_back(url);
        return true;
    });
    window->EngineBindingFactory = ProgramEngineBindingFactory();
    window->show();
    auto fd = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("REF-9"), 200, QStringLiteral("Dokument przyjęty"))});
    setForms({fd.get()});
    window->otworzUPO_menu->setChecked(true);
    window->UpdateMenu0();

    struct Shown {
        QString title, text;
        QWidget* parent = nullptr;
        QPointer<QWidget> form;
    };
    const auto closeWhenLoaded = [](Shown& shown) {
        // A timer, not a posted call: the web engine's own work does not run in a loop nested in one.
        QTimer::singleShot(100, [&shown] {
            auto* form = qobject_cast<TCorvo2LIBWebProwserForm*>(QApplication::activeModalWidget());
            if (!form) {
                ADD_FAILURE() << "no receipt window";
                return;
            }
            shown.form = form;
            shown.title = form->windowTitle();
            shown.parent = form->parentWidget();
            EXPECT_TRUE(waitUntil([form] { return form->DocumentComplete(); }));
            shown.text = testsupport::pageText(form->Browser());
            form->close();
        });
    };

    // The button: the reference copied, the notice, then the site.
    Shown byButton;
    closeWhenLoaded(byButton);
    QTest::mouseClick(window->b_UPOPrint, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("REF-9"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].caption, QStringLiteral("Drukowanie UPO"));
    EXPECT_EQ(byButton.title, QStringLiteral("strona e-Deklaracji z Urzędowym Poświadczeniem Odbioru"));
    EXPECT_EQ(byButton.parent, window.get());
    EXPECT_EQ(byButton.text, QStringLiteral("Strona UPO"));
    EXPECT_TRUE(byButton.form.isNull());

    // The pop-up's item: the same site, without the notice.
    Shown byItem;
    closeWhenLoaded(byItem);
    window->otworzUPO_menu->trigger();
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(byItem.text, QStringLiteral("Strona UPO"));
    EXPECT_TRUE(byItem.form.isNull());

    EXPECT_TRUE(desktop.empty());
    EXPECT_GE(site.paths().count(QStringLiteral("/upo")), 2);
}
