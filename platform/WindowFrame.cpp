/*
 * Finds a window's frame widths and the place of its client area by asking the X server, and takes
 * Qt's answer where there is no X connection. DrawnFrame reads the window's own property first; if
 * that is missing, StatesFrames tells whether the window manager states frames at all, which
 * decides between no margins and Qt's. Each request waits for the server's reply, and the two
 * cached atoms are globals without a lock.
 */
#include "platform/WindowFrame.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace windowframe {
namespace {

// Xcb replies are allocated with malloc, so the receiver has to release them with free, not
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// An atom the X server already knows, asked once per connection (the frame is read at every paint while a
// window settles); none while no client has named it yet, asked again then.
struct KnownAtom {
    const char* name;
    xcb_connection_t* connection = nullptr;
    xcb_atom_t atom = XCB_ATOM_NONE;

    xcb_atom_t On(xcb_connection_t* c)
    {
        // Atom numbers belong to one server, so a cached one counts only for the connection it was
        // read from.
        if (c == connection && atom != XCB_ATOM_NONE) return atom;
        // The 1 tells the server not to create the atom, so XCB_ATOM_NONE comes back while the
        // name is unregistered.
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        connection = c;
        atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        return atom;
    }
};
KnownAtom gFrameExtents{"_NET_FRAME_EXTENTS"}, gSupported{"_NET_SUPPORTED"};

// Up to `count` 32-bit values of a CARDINAL or ATOM property; an empty reply when it is not set.
Reply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type, uint32_t count)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr));
    // An unset property, or one of another type, still gets a reply but without a usable value;
    // dropping it lets callers read 32-bit values directly.
    if (reply && (reply->type != type || reply->format != 32)) reply.reset();
    return reply;
}

bool StatesFrames(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t frameExtents)
{
    const Reply<xcb_get_property_reply_t> supported =
        Property(connection, root, gSupported.On(connection), XCB_ATOM_ATOM, 4096);
    if (!supported) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    for (uint32_t i = 0; i < supported->value_len; ++i)
        if (atoms[i] == frameExtents) return true;
    return false;
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

QMargins DrawnFrame(const QWindow* window)
{
    // winId() would create a native window if there were none, so the handle is checked before it.
    if (!window || !window->handle()) return {};
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return window->frameMargins();

    const auto xWindow = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t frameExtents = gFrameExtents.On(connection);
    if (frameExtents != XCB_ATOM_NONE) {
        const Reply<xcb_get_property_reply_t> extents =
            Property(connection, xWindow, frameExtents, XCB_ATOM_CARDINAL, 4);
        if (extents && extents->value_len == 4) {
            // left, right, top, bottom
            const auto* width = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
            // QMargins takes the sides in another order: 1, 1, 28, 2 becomes left 1, top 28, right
            // 1, bottom 2.
            return QMargins(int(width[0]), int(width[2]), int(width[1]), int(width[3]));
        }
        // The window manager states frames but has set none here, so the window counts as not
        // framed yet.
        if (StatesFrames(connection, RootOf(connection, xWindow), frameExtents)) return {};
    }
    return window->frameMargins();
}

std::optional<QPoint> ClientOnScreen(const QWindow* window)
{
    if (!window || !window->handle()) return std::nullopt;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return window->position();
    const auto xWindow = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = RootOf(connection, xWindow);
    if (root == XCB_WINDOW_NONE) return std::nullopt;
    // Translating the corner 0,0 to the root gives the screen place however the window manager has
    // nested the window.
    const Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, xWindow, root, 0, 0), nullptr));
    if (!at) return std::nullopt;
    return QPoint(at->dst_x, at->dst_y);
}

} // namespace windowframe
