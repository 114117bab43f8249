#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

#include "platform/DynLib.h"

namespace windowsystem {

namespace {

// How long a display has to answer before it counts as none.
constexpr std::chrono::seconds kDisplayAnswerDeadline{2};

bool pluginInstalled(const QByteArray& platform)
{
    const QString pattern = QStringLiteral("libq%1*.so").arg(QString::fromLatin1(platform));
    for (const QString& folder : QCoreApplication::libraryPaths())
        if (!QDir(folder + QStringLiteral("/platforms")).entryList({pattern}, QDir::Files).isEmpty()) return true;
    return false;
}

// A full connection, as the xcb platform makes it: DISPLAY and XAUTHORITY are read by libxcb.
bool xcbConnects(const QByteArray& display)
{
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

// One connection attempt to a display, shared by every caller that asks while it runs.
struct XConnectAttempt {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool accepted = false;
    std::chrono::steady_clock::time_point deadline;
};

// Starts a connection attempt on a thread of its own; nullptr when no thread can be had.
std::shared_ptr<XConnectAttempt> startAttempt(const QByteArray& display)
{
    auto attempt = std::make_shared<XConnectAttempt>();
    attempt->deadline = std::chrono::steady_clock::now() + kDisplayAnswerDeadline;
    // The thread may outlive any loader's wish to unload this module.
    DynLib::keepModuleLoaded(reinterpret_cast<const void*>(&xcbConnects));
    try {
        std::thread([attempt, display] {
            const bool accepted = xcbConnects(display);
            std::lock_guard guard(attempt->lock);
            attempt->accepted = accepted;
            attempt->done = true;
            attempt->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return attempt;
}

// The attempt still running for the display, else a new one.
std::shared_ptr<XConnectAttempt> attemptFor(const QByteArray& display)
{
    static std::mutex attemptsLock;
    static std::map<QByteArray, std::shared_ptr<XConnectAttempt>> attempts;
    std::lock_guard guard(attemptsLock);
    std::shared_ptr<XConnectAttempt>& slot = attempts[display];
    if (slot) {
        std::lock_guard slotGuard(slot->lock);
        if (!slot->done) return slot;
    }
    slot = startAttempt(display);
    return slot;
}

// An X server (or anything listening in its place) may take the connection and never answer, and
// xcb_connect waits for its answer without a time limit. So the connection is made on a thread of its
// own and given up at the deadline: the display then counts as none. The thread is left to end when
// the server answers or goes away; while it waits, later questions about that display get their
// answer from it (none) instead of starting another.
bool xServerAccepts(const QByteArray& display)
{
    if (display.isEmpty()) return false;
    const std::shared_ptr<XConnectAttempt> attempt = attemptFor(display);
    if (!attempt) return false;   // no thread to wait with: not worth an unbounded wait
    std::unique_lock wait(attempt->lock);
    attempt->finished.wait_until(wait, attempt->deadline, [&] { return attempt->done; });
    return attempt->done && attempt->accepted;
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
    // Without blocking: a compositor that stopped taking connections fills its queue, and a blocking
    // connect would then wait for it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
