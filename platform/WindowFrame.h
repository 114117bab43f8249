#pragma once
// The frame the window manager draws around a top-level window, as the window manager itself states it.
// Qt's own answer is kept from the moment it was first asked: asked while the window manager was still
// taking the window in, it may hold a frame of the wrong size (even negative) for as long as the window
// stays where it is.
#include <QMargins>
#include <QPoint>
#include <optional>

class QWindow;

namespace windowframe {

// The frame's left, top, right and bottom widths: on X, read from the server each time (the window
// manager's _NET_FRAME_EXTENTS); empty while the window manager has not framed the window. On other
// platforms, and under an X window manager that does not state its frames, what Qt tells.
QMargins DrawnFrame(const QWindow* window);

// Where the window's client area stands on the screen, as the window system has it now (on X, asked of the
// server: Qt's copy is not told of every move the window manager makes while it takes the window in).
// Qt's position on other platforms; none when the window has no native window yet.
std::optional<QPoint> ClientOnScreen(const QWindow* window);

} // namespace windowframe
