// Where the dialogs a person meets stand on a real desktop: the X server's screen of the size in the
// case's name (run-under-xvfb.sh gives it, with the openbox window manager drawing frames and title bars),
// the program's own main block on the example input, opened from its real button and menu item.
#include "app/mainwindow/Info_Form.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "lib/foundation/ScreenPlace.h"
#include "lib/report/HTMLRaport_Form.h"
#include "support/TestSupport.h"
#include "tests/app/e2e/EndToEndDriver.h"
#include "tests/app/gui/GuiSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <xcb/xcb.h>

using namespace wizardtest;
using namespace guitest;

namespace {

class WindowsOnTheScreen : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "the gui cases run on a real X server: tests/app/gui/run-under-xvfb.sh";
        const QSize screen = QGuiApplication::primaryScreen()->size();
        ASSERT_EQ(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QString::fromLatin1(GetParam()))
            << "run-under-xvfb.sh gives the screen named by the case";
    }
    void TearDown() override
    {
        ClearRaport();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    Environment env;
    QTemporaryDir dir{testsupport::scratchRoot() + QStringLiteral("/placement-XXXXXX")};
};

// Where the window manager's frame around the window stands, asked of the X server: the outer edge of
// the window that holds it as a child of the root window (Qt's own frame may have been read while the
// window manager was taking the window in, and kept). Its client area when nothing frames it.
QRect frameOnTheServer(const QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window->windowHandle()) return {};
    const auto freed = [](void* p) { std::free(p); };
    xcb_window_t outer = static_cast<xcb_window_t>(window->windowHandle()->winId());
    for (;;) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(freed)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, outer), nullptr), freed);
        if (!tree) return {};
        if (tree->parent == tree->root) break;
        outer = tree->parent;
    }
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(freed)> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, outer), nullptr), freed);
    if (!g) return {};
    return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

// Where a dialog stood once shown and framed by the window manager.
struct Opening {
    QRect frame;
    QRect area;     // the work area of its screen
    QRect client;   // where its contents stand, whatever is known of the frame
};

// The first window of a process is placed before the window manager has told the size of its frame:
// its centre may be off by up to half a title bar, up or down.
constexpr int kFewPixels = 3, kHalfATitleBar = 12;

bool centredAndWhole(const Opening& o)
{
    const QPoint off = o.frame.center() - o.area.center();
    return std::abs(off.x()) <= kFewPixels && std::abs(off.y()) <= kHalfATitleBar && o.area.contains(o.frame);
}

// Waits until the window is on the screen, `placed` holds and it has stood still for half a second (the
// window manager framing it), as a person would before reading it; at most 10 s. Then tells where it
// stands, whether it got there or not.
Opening whereItStands(QWidget* window, const std::function<bool(const Opening&)>& placed)
{
    QElapsedTimer waited, still;
    waited.start();
    still.start();
    Opening o;
    do {
        QTest::qWait(20);
        const Opening now{frameOnTheServer(window), window->screen()->availableGeometry(), window->geometry()};
        if (now.frame != o.frame || !(window->windowHandle() && window->windowHandle()->isExposed()) || !placed(now))
            still.restart();
        o = now;
    } while (still.elapsed() < 500 && waited.elapsed() < 10000);
    return o;
}

// The same for a dialog, which is placed once centred and whole.
Opening whereItStands(QWidget* dialog) { return whereItStands(dialog, centredAndWhole); }

std::string described(const Opening& o)
{
    return QStringLiteral("frame %1,%2 %3x%4 on the area %5,%6 %7x%8")
        .arg(o.frame.x())
        .arg(o.frame.y())
        .arg(o.frame.width())
        .arg(o.frame.height())
        .arg(o.area.x())
        .arg(o.area.y())
        .arg(o.area.width())
        .arg(o.area.height())
        .toStdString();
}

// Asks the window manager to maximise the window or to give it back its size, as its title bar's button
// does (a client message to the root window, the way every pager and panel asks).
void setMaximised(const QWidget* window, bool maximised)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    ASSERT_NE(c, nullptr);
    const auto atom = [c](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->windowHandle()->winId());
    message.type = atom("_NET_WM_STATE");
    message.data.data32[0] = maximised ? 1 : 0;   // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    message.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[3] = 1;   // asked by an application
    xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// Where a window stands once shown, framed by the window manager and still for half a second.
QRect settledFrame(QWidget* window)
{
    return whereItStands(window, [](const Opening&) { return true; }).frame;
}

// What of the main window a person must keep in sight to work with it, where it stands on the screen: its
// title bar (with the window manager's buttons), its menu bar and every button, a check box by its box
// and text.
std::vector<std::pair<std::string, QRect>> commandsOf(TSelectFormulToSend_Form& w)
{
    std::vector<std::pair<std::string, QRect>> commands;
    const QRect frame = frameOnTheServer(&w);
    commands.emplace_back("the title bar", QRect(frame.left(), frame.top(), frame.width(), w.geometry().top() - frame.top()));
    commands.emplace_back("the menu bar", QRect(w.MainMenu->mapToGlobal(QPoint(0, 0)), w.MainMenu->size()));
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        const bool box = qobject_cast<QCheckBox*>(b) != nullptr;
        const QString name = b->text().isEmpty() ? b->objectName() : b->text();
        commands.emplace_back(name.toStdString(), QRect(b->mapToGlobal(QPoint(0, 0)), box ? b->size().boundedTo(b->sizeHint()) : b->size()));
    }
    return commands;
}

std::string described(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

// "Spis dostępnych definicji formularzy" in the "Pomoc" menu writes the list into the report window, which
// opens on a screen where neither side of the centred main window has room for it. It stands wholly on the
// screen and hides none of the main window's buttons, its menu or its title bar; closed and opened again
// from the menu, it opens in the same place.
TEST_P(WindowsOnTheScreen, TheReportHidesNoneOfTheMainWindowsCommands)
{
    std::vector<QRect> reports;
    std::vector<std::pair<std::string, QRect>> commands;
    QRect area;
    bool measuring = false;
    std::size_t opened = 1;
    e2e::EndToEndDriver driver(env);
    driver.limitMs = 120000;
    // As a person does, once the main window stands where the window manager framed it.
    const auto openTheList = [](TSelectFormulToSend_Form& w) {
        post(&w, [&w] {
            settledFrame(&w);
            chooseFromMenuBar(w.MainMenu, w.menu_ObsugiwaneModuly);
        });
    };
    driver.onReady = openTheList;
    driver.finished = [&](TSelectFormulToSend_Form& w) {
        if (!measuring && reports.size() < opened && RaportWindow() && RaportWindow()->isVisible()) {
            measuring = true;
            post(&w, [&, openTheList] {
                reports.push_back(settledFrame(RaportWindow()));
                if (commands.empty()) {
                    commands = commandsOf(w);
                    area = w.screen()->availableGeometry();
                }
                if (reports.size() == 1) {
                    RaportWindow()->close();   // as its close box does
                    QTest::qWait(200);
                    ++opened;
                    openTheList(w);
                }
                measuring = false;
            });
        }
        return reports.size() == 2 && !measuring;
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(),
                               QStringLiteral("-O=") + dir.filePath(QStringLiteral("historia.dta"))});
    EXPECT_EQ(rc, 0);

    ASSERT_EQ(reports.size(), 2u);
    ASSERT_GE(commands.size(), 8u);
    for (const QRect& report : reports) {
        std::cout << "[ report   ] " << GetParam() << ": " << described(report) << std::endl;
        EXPECT_TRUE(area.contains(report)) << described(report) << " on " << described(area);
        EXPECT_GE(report.width(), 440);
        EXPECT_GE(report.height(), Tform_Raport::kLowestHeight);
        for (const auto& [what, where] : commands)
            EXPECT_FALSE(report.intersects(where)) << "the report " << described(report) << " hides " << what << " "
                                                   << described(where);
    }
    EXPECT_EQ(reports[1], reports[0]) << "opened again in another place";
}

// A window placed at its show is the person's once it has settled: maximised and given back its size from
// the window manager (whose frame around a maximised window differs), it comes back to the size and place
// it had, not moved while maximised and left as large as the screen.
TEST_P(WindowsOnTheScreen, AWindowMaximisedAndRestoredGetsItsSizeAndPlaceBack)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Okno"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("treść"), &window));
    window.resize(500, 300);
    ScreenPlace::PlaceWhenShown(&window, ScreenPlace::CentreOnScreen);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(4000);   // past the seconds in which the placing waits for the window manager's frame
    const QRect normal = frameOnTheServer(&window);

    setMaximised(&window, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOnTheServer(&window).width() > normal.width(); }, 10000))
        << "not maximised";
    QTest::qWait(500);
    setMaximised(&window, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOnTheServer(&window) == normal; }, 10000))
        << "given back as " << frameOnTheServer(&window).width() << "x" << frameOnTheServer(&window).height() << " at "
        << frameOnTheServer(&window).x() << "," << frameOnTheServer(&window).y() << ", was " << normal.width() << "x"
        << normal.height() << " at " << normal.x() << "," << normal.y();
}

// "Wyślij >>" opens the signature dialog, "Anuluj wysyłanie" closes it, twice; then "O programie" from the
// menu and its OK, twice. Each time the dialog stands centred on the screen and wholly on it, every
// field and button within reach of the mouse.
TEST_P(WindowsOnTheScreen, SignatureDialogAndAboutBoxOpenCentredAndWhole)
{
    std::vector<Opening> signatureDialogs, aboutBoxes;
    bool aboutAsked = false;
    e2e::EndToEndDriver driver(env);
    driver.limitMs = 120000;
    driver.onReady = [](TSelectFormulToSend_Form& w) { click(w.b_Wyslij); };
    driver.onSignatureData = [&](TEditPodpis_Form& dlg) {
        env.prompter->answerMessage(mb::IDOK);   // "... zostało przerwane przez użytkownika!"
        post(&dlg, [&signatureDialogs, &dlg] {
            signatureDialogs.push_back(whereItStands(&dlg));
            click(dlg.BitBtn3);
        });
    };
    driver.onOtherModal = [&](QWidget& modal) {
        auto* about = qobject_cast<Tform_info*>(&modal);
        if (!about || about->property("placementSeen").toBool()) return false;
        about->setProperty("placementSeen", true);
        post(about, [&aboutBoxes, about] {
            aboutBoxes.push_back(whereItStands(about));
            click(about->b_OK);
        });
        return true;
    };
    // Between dialogs, with no command running: the next button or menu item a person presses.
    driver.finished = [&](TSelectFormulToSend_Form& w) {
        if (signatureDialogs.size() == 1 && w.property("sentAgain").isNull()) {
            w.setProperty("sentAgain", true);
            post(&w, [&w] { click(w.b_Wyslij); });
        } else if (signatureDialogs.size() == 2 && aboutBoxes.size() < 2 && !aboutAsked) {
            aboutAsked = true;
            post(&w, [&w, &aboutAsked] {
                chooseFromMenuBar(w.MainMenu, w.Oprogramie1);
                aboutAsked = false;
            });
        }
        return signatureDialogs.size() == 2 && aboutBoxes.size() == 2;
    };
    const int rc = driver.run({QStringLiteral("-D=") + e2e::exampleInput(),
                               QStringLiteral("-O=") + dir.filePath(QStringLiteral("historia.dta"))});
    EXPECT_EQ(rc, 0);

    ASSERT_EQ(signatureDialogs.size(), 2u);
    ASSERT_EQ(aboutBoxes.size(), 2u);
    for (const auto& [what, openings] : {std::pair{"the signature dialog", &signatureDialogs},
                                         std::pair{"the about box", &aboutBoxes}}) {
        for (const Opening& o : *openings)
            EXPECT_TRUE(centredAndWhole(o)) << what << ": " << described(o);
        const QPoint moved = openings->at(1).client.center() - openings->at(0).client.center();
        EXPECT_LE(std::abs(moved.x()), kFewPixels) << what << " opened in another place the second time: "
                                                   << described(openings->at(0));
        EXPECT_LE(std::abs(moved.y()), kHalfATitleBar) << what << " opened in another place the second time: "
                                                       << described(openings->at(0));
    }
}

// The laptop screen most people have, and a taller one.
INSTANTIATE_TEST_SUITE_P(Screens, WindowsOnTheScreen, ::testing::Values("1366x768", "1400x1000"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
