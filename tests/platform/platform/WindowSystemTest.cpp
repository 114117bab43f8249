// Telling whether a widget application could be made: the platforms Qt would try and whether one of
// them reaches its display, asked of the check program within its deadline.
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "support/HalfAnsweringDisplay.h"
#include "support/ScopedState.h"
#include "support/SilentDisplay.h"

using windowsystem::CandidatePlatforms;
using windowsystem::TPlatformEnvironment;

namespace {

// A display that answers is given time enough on a loaded machine; one that does not keeps the deadline.
using ScopedDisplayDeadline = testsupport::ScopedInstalled<int, &windowsystem::SetDisplayAnswerDeadlineMs>;
constexpr int kPatientMs = 30000;

} // namespace


TEST(WindowSystem, CandidatePlatformsFollowTheEnvironment)
{
    const struct {
        const char* what;
        TPlatformEnvironment env;
        QList<QByteArray> expected;
    } cases[] = {
        {"nothing set", {}, {"xcb"}},
        {"an X display", {{}, ":0", {}, {}}, {"xcb"}},
        {"a Wayland display", {{}, ":0", "wayland-0", {}}, {"wayland", "xcb"}},
        {"a Wayland session", {{}, {}, {}, "wayland"}, {"wayland", "xcb"}},
        {"an X11 session", {{}, ":0", {}, "x11"}, {"xcb"}},
        {"chosen", {"offscreen", ":0", "wayland-0", {}}, {"offscreen"}},
        {"chosen with arguments", {"xcb:nograb", {}, {}, {}}, {"xcb"}},
        {"a list", {"wayland;xcb", {}, {}, {}}, {"wayland", "xcb"}},
        {"a list with a gap and a repeat", {"minimal;;minimal", {}, {}, {}}, {"minimal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CandidatePlatforms(c.env), c.expected);
    }
}

TEST(WindowSystem, CanOpenOnlyWhereAPlatformReachesItsDisplay)
{
    // (The test runs without an X server on display 93 and without a Wayland compositor's socket.)
    const struct {
        const char* what;
        QByteArray platform, display, wayland;
        bool expected;
    } cases[] = {
        {"nothing set", "", "", "", false},
        {"an X display nobody serves", "", ":93", "", false},
        {"xcb chosen, no display", "xcb", "", "", false},
        {"a Wayland display nobody serves", "wayland", "", "dravix-none-93", false},
        {"offscreen needs no display", "offscreen", "", "", true},
        {"no such platform", "dravix-none", "", "", false},
        {"a list that ends in one that opens", "xcb;offscreen", ":93", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        testsupport::ScopedEnv display("DISPLAY", c.display);
        testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        testsupport::ScopedEnv session("XDG_SESSION_TYPE", "");
        std::optional<ScopedDisplayDeadline> patient;
        if (c.expected) patient.emplace(kPatientMs);
        EXPECT_EQ(windowsystem::CanOpenWidgetPlatform(), c.expected);
    }
}

// Displays that take the connection and then stay silent, all the way or part of the way, hold no
// question for ever: the display counts as none, also where QT_QPA_PLATFORM lists a platform after the
// silent one (Qt tries the first and waits) and where a working X display is beside a silent Wayland one
// (Qt tries Wayland first). The real display behind the half-answering one counts.
TEST(WindowSystem, ADisplayThatNeverAnswersCountsAsNone)
{
    const testsupport::UnansweringDisplays d;
    ASSERT_EQ(d.missing(), QString());
    const struct {
        testsupport::DisplayCase env;
        bool expected;
    } cases[] = {
        {{"a TCP port on 127.0.0.1", "xcb", d.tcp.display(), ""}, false},
        {{"a local socket", "xcb", d.local.display(), ""}, false},
        {{"a list whose first entry is silent", "xcb;offscreen", d.tcp.display(), ""}, false},
        {{"a list of two display platforms whose first is silent", "xcb;wayland", d.tcp.display(), ""}, false},
        {{"an X server that answers the connection and nothing more", "", d.halfway.display(), ""}, false},
        {{"the real X server behind it", "", d.halfway.realDisplay(), ""}, true},
        {{"a list that ends in one that opens, after a refusing display", "xcb;offscreen", ":93", ""}, true},
        {{"a Wayland socket that never answers", "", "", d.wayland.name(), true}, false},
        {{"a Wayland socket that never answers beside a working X display", "", d.halfway.realDisplay(), d.wayland.name(), true},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.what);
        if (!d.canTry(c.env)) continue;
        testsupport::ScopedEnv platform("QT_QPA_PLATFORM", c.env.platform);
        testsupport::ScopedEnv display("DISPLAY", c.env.display);
        testsupport::ScopedEnv waylandDisplay("WAYLAND_DISPLAY", c.env.waylandDisplay);
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", d.wayland.runtimeDir());
        testsupport::ScopedEnv session("XDG_SESSION_TYPE", "");
        std::optional<ScopedDisplayDeadline> patient;
        if (c.expected) patient.emplace(kPatientMs);
        const windowsystem::TDisplayVerdict verdict = windowsystem::CheckWidgetPlatform();
        EXPECT_EQ(verdict.usable, c.expected);
        EXPECT_EQ(verdict.problem, QString());
    }
}

// Where the check program is missing, a display that might be there counts as none, and the verdict
// says why; where no platform can have a display the program is not needed.
TEST(WindowSystem, AMissingCheckProgramCountsAsNoDisplayAndSaysSo)
{
    QTemporaryDir empty;
    windowsystem::SetCheckProgramFolder(empty.path());
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    testsupport::ScopedEnv session("XDG_SESSION_TYPE", "");
    {
        testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
        const windowsystem::TDisplayVerdict verdict = windowsystem::CheckWidgetPlatform();
        EXPECT_FALSE(verdict.usable);
        EXPECT_EQ(verdict.problem, QStringLiteral("Nie odnaleziono programu sprawdzającego ekran %1/display-check.").arg(empty.path()));
    }
    {
        testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        testsupport::ScopedEnv display("DISPLAY", "");
        EXPECT_EQ(windowsystem::CheckWidgetPlatform().problem, QString());
    }
    windowsystem::SetCheckProgramFolder(QStringLiteral(DRAVIX_PROGRAM_DIR));
}

// Several threads asking at once while the display stays silent all get the answer none.
TEST(WindowSystem, ThreadsAskingAtOnceAllGetTheAnswer)
{
    testsupport::SilentDisplay silent(testsupport::SilentDisplay::Kind::Tcp);
    ASSERT_FALSE(silent.display().isEmpty());
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testsupport::ScopedEnv display("DISPLAY", silent.display());
    std::atomic<int> usable{0}, answered{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            usable += windowsystem::CanOpenWidgetPlatform() ? 1 : 0;
            ++answered;
        });
    for (std::thread& t : askers) t.join();
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(usable, 0);
}
