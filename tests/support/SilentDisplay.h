#pragma once
// Something that takes X connections in a display's place and never says a word, as a stopped X
// server does: the system queues the connections on a listening socket nobody accepts from. Either a
// TCP port on 127.0.0.1 chosen by the system (the display "127.0.0.1:N" is port 6000 + N) or the
// abstract local socket of a display number no X server holds (":N").
#include <QByteArray>

#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace testsupport {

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
    static constexpr int kFirstTcpPort = 6000;

    void listenTcp()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(FFd, 16) != 0 ||
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        const int port = ntohs(address.sin_port);
        if (port > kFirstTcpPort) FDisplay = "127.0.0.1:" + QByteArray::number(port - kFirstTcpPort);
    }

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

} // namespace testsupport
