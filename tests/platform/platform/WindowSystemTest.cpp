// Telling, without trying, whether a widget application could be made: the platforms Qt would try and
// whether one of them can reach its display.
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include "support/ScopedState.h"
#include "support/SilentDisplay.h"

using windowsystem::CandidatePlatforms;
using windowsystem::TPlatformEnvironment;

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
        EXPECT_EQ(windowsystem::CanOpenWidgetPlatform(), c.expected);
    }
}

// Something that takes the connection in an X server's place and never answers (a stopped server) holds
// no question for ever: the display counts as none, and a platform named after it is still tried.
TEST(WindowSystem, ADisplayThatNeverAnswersCountsAsNone)
{
    using testsupport::SilentDisplay;
    const struct {
        const char* what;
        SilentDisplay::Kind kind;
    } cases[] = {
        {"a TCP port on 127.0.0.1", SilentDisplay::Kind::Tcp},
        {"a local socket", SilentDisplay::Kind::Local},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SilentDisplay silent(c.kind);
        ASSERT_FALSE(silent.display().isEmpty());
        testsupport::ScopedEnv display("DISPLAY", silent.display());
        testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "");
        testsupport::ScopedEnv session("XDG_SESSION_TYPE", "");
        {
            testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
            EXPECT_FALSE(windowsystem::CanOpenWidgetPlatform());
        }
        testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb;offscreen");
        EXPECT_TRUE(windowsystem::CanOpenWidgetPlatform());
    }
}
