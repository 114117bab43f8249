#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

namespace windowsystem {

namespace {

bool pluginInstalled(const QByteArray& platform)
{
    const QString pattern = QStringLiteral("libq%1*.so").arg(QString::fromLatin1(platform));
    for (const QString& folder : QCoreApplication::libraryPaths())
        if (!QDir(folder + QStringLiteral("/platforms")).entryList({pattern}, QDir::Files).isEmpty()) return true;
    return false;
}

// A full connection, as the xcb platform makes it: DISPLAY and XAUTHORITY are read by libxcb.
bool xServerAccepts(const QByteArray& display)
{
    if (display.isEmpty()) return false;
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

bool waylandSocketAnswers(const QByteArray& waylandDisplay)
{
    const QByteArray name = waylandDisplay.isEmpty() ? QByteArray("wayland-0") : waylandDisplay;
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

bool canOpen(const QByteArray& platform, const TPlatformEnvironment& env)
{
    if (!pluginInstalled(platform)) return false;
    if (platform == "xcb") return xServerAccepts(env.display);
    if (platform.startsWith("wayland")) return waylandSocketAnswers(env.waylandDisplay);
    return true;
}

} // namespace

TPlatformEnvironment TPlatformEnvironment::current()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
}

QList<QByteArray> CandidatePlatforms(const TPlatformEnvironment& env)
{
    QList<QByteArray> names;
    if (!env.qpaPlatform.isEmpty()) {
        for (const QByteArray& entry : env.qpaPlatform.split(';')) {
            const QByteArray name = entry.split(':').constFirst().trimmed();
            if (!name.isEmpty() && !names.contains(name)) names << name;
        }
        return names;
    }
    if (!env.waylandDisplay.isEmpty() || env.sessionType == "wayland") names << "wayland";
    names << "xcb";
    return names;
}

bool CanOpenWidgetPlatform()
{
    const TPlatformEnvironment env = TPlatformEnvironment::current();
    for (const QByteArray& platform : CandidatePlatforms(env))
        if (canOpen(platform, env)) return true;
    return false;
}

} // namespace windowsystem
