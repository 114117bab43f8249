#pragma once
// Whether this process could open Qt's window platform now, told without trying: making a widget
// application on a platform that cannot reach its display ends the process, so a library that makes
// one for a host asks here first.
#include <QByteArray>
#include <QList>

namespace windowsystem {

// What picks the platform: QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE.
struct TPlatformEnvironment {
    QByteArray qpaPlatform, display, waylandDisplay, sessionType;
    static TPlatformEnvironment current();
};

// The platforms Qt tries, in its order: those QT_QPA_PLATFORM lists (";" between them, arguments after
// ":" dropped), else wayland for a Wayland session or display, then xcb.
QList<QByteArray> CandidatePlatforms(const TPlatformEnvironment& env);

// True when one of the candidates can be opened: its plugin is installed and, for xcb, the X server
// accepts a connection (its authorisation included) and answers within about two seconds, for
// wayland, the compositor's socket takes a connection. A display that does not answer counts as none.
// Platforms without a display (offscreen, minimal, ...) need only their plugin.
bool CanOpenWidgetPlatform();

} // namespace windowsystem
