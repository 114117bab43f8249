#pragma once
// Displays that take connections and never answer. SilentDisplay takes X connections in a display's
// place and never says a word, as a stopped X server does: the system queues the connections on a
// listening socket nobody accepts from. Either a TCP port on 127.0.0.1 chosen by the system (the display
// "127.0.0.1:N" is port 6000 + N) or the abstract local socket of a display number no X server holds (":N").
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace testsupport {

// A socket listening on a TCP port of 127.0.0.1 chosen by the system, and the X display that leads to it
// ("127.0.0.1:N" is port 6000 + N); empty when none could be had. `fd` gets the socket (or -1).
inline QByteArray ListenAsTcpDisplay(int& fd)
{
    constexpr int kFirstTcpPort = 6000;
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    const int port = ntohs(address.sin_port);
    return port > kFirstTcpPort ? "127.0.0.1:" + QByteArray::number(port - kFirstTcpPort) : QByteArray();
}

class SilentDisplay {
public:
    enum class Kind { Tcp, Local };

    explicit SilentDisplay(Kind kind) { kind == Kind::Tcp ? listenTcp() : listenLocal(); }
    ~SilentDisplay()
    {
        if (FFd >= 0) ::close(FFd);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // The DISPLAY value that leads to it; empty when no socket could be had.
    const QByteArray& display() const { return FDisplay; }

private:
    void listenTcp() { FDisplay = ListenAsTcpDisplay(FFd); }

    // libxcb tries a local display's abstract socket first; a number whose name is taken is skipped.
    void listenLocal()
    {
        for (int number = 5000; number < 5100 && FDisplay.isEmpty(); ++number) {
            const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
            const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
                FFd = fd;
                FDisplay = ":" + QByteArray::number(number);
            } else {
                ::close(fd);
            }
        }
    }

    int FFd = -1;
    QByteArray FDisplay;
};

// A Wayland compositor's socket that takes connections and never says a word: a listening local socket
// in a runtime folder of its own that nobody accepts from (the system queues the connections, so a
// client's connect succeeds and its first round trip waits). XDG_RUNTIME_DIR=runtimeDir() and
// WAYLAND_DISPLAY=name() lead to it.
class SilentWaylandSocket {
public:
    SilentWaylandSocket()
    {
        const QByteArray path = QFile::encodeName(FRuntime.filePath(QStringLiteral("wayland-silent")));
        sockaddr_un address{};
        if (!FRuntime.isValid() || path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(FFd, 16) == 0)
            FName = "wayland-silent";
    }
    ~SilentWaylandSocket()
    {
        if (FFd >= 0) ::close(FFd);
    }
    SilentWaylandSocket(const SilentWaylandSocket&) = delete;
    SilentWaylandSocket& operator=(const SilentWaylandSocket&) = delete;

    // Empty when no socket could be had.
    const QByteArray& name() const { return FName; }
    QByteArray runtimeDir() const { return QFile::encodeName(FRuntime.path()); }

private:
    QTemporaryDir FRuntime;   // made with mode 0700, as a runtime folder must be
    int FFd = -1;
    QByteArray FName;
};

} // namespace testsupport
