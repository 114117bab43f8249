#pragma once
// The frame the window manager draws around a top-level window, as the window manager itself states it.
// Qt's own answer is kept from the moment it was first asked: asked while the window manager was still
// taking the window in, it may hold a frame of the wrong size (even negative) for as long as the window
// stays where it is.
#include <QMargins>

class QWindow;

namespace windowframe {

// The frame's left, top, right and bottom widths: on X, read from the server each time (the window
// manager's _NET_FRAME_EXTENTS); empty while the window manager has not framed the window. On other
// platforms, and under an X window manager that does not state its frames, what Qt tells.
QMargins DrawnFrame(const QWindow* window);

} // namespace windowframe
