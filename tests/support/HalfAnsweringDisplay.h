#pragma once
// Displays that answer part of the way or not at all, for the checks of a display. HalfAnsweringDisplay
// is an X display that answers part of the way: a relay on a TCP port of 127.0.0.1 in front of a real Xvfb
// of its own, which hands each client the server's answer to the connection setup and then swallows
// every request without a reply. A client's connection succeeds and its first request waits for ever.
// display() is the relay ("127.0.0.1:N", port 6000 + N); realDisplay() the Xvfb behind it, which
// answers everything.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WindowSystem.h"
#include "support/SilentDisplay.h"

namespace testsupport {

class HalfAnsweringDisplay {
public:
    HalfAnsweringDisplay()
    {
        // Xvfb picks a free display number and writes it once it takes connections.
        FServer.setStandardErrorFile(QProcess::nullDevice());
        FServer.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("640x480x24")});
        QByteArray number;
        while (!number.endsWith('\n') && FServer.waitForReadyRead(20000)) number += FServer.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty()) return;
        FRealDisplay = ':' + number;
        FServerSocket = "/tmp/.X11-unix/X" + number;
        FDisplay = ListenAsTcpDisplay(FListen);
        if (FDisplay.isEmpty()) return;
        ::pipe2(FWake, O_CLOEXEC);
        FAccepting = std::thread([this] { acceptLoop(); });
    }
    ~HalfAnsweringDisplay()
    {
        FStopping = true;
        if (FWake[1] >= 0) (void)::write(FWake[1], "x", 1);
        if (FAccepting.joinable()) FAccepting.join();
        {
            std::lock_guard lock(FMutex);
            for (int fd : FOpen) ::shutdown(fd, SHUT_RDWR);   // wakes the relays in their reads
        }
        for (std::thread& t : FRelays) t.join();
        for (int fd : FOpen) ::close(fd);
        for (int fd : {FListen, FWake[0], FWake[1]})
            if (fd >= 0) ::close(fd);
        FServer.terminate();
        if (!FServer.waitForFinished(5000)) {
            FServer.kill();
            FServer.waitForFinished(-1);
        }
    }
    HalfAnsweringDisplay(const HalfAnsweringDisplay&) = delete;
    HalfAnsweringDisplay& operator=(const HalfAnsweringDisplay&) = delete;

    // Empty when the display could not be set up.
    const QByteArray& display() const { return FDisplay; }
    const QByteArray& realDisplay() const { return FRealDisplay; }

private:
    void acceptLoop()
    {
        while (!FStopping) {
            pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) continue;
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(FMutex);
            FOpen.push_back(client);
            FRelays.emplace_back([this, client] { relay(client); });
        }
    }

    static bool readAll(int fd, char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    static bool writeAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    static quint16 card16(const char* p, bool bigEndian)
    {
        const auto b0 = static_cast<quint8>(p[0]), b1 = static_cast<quint8>(p[1]);
        return bigEndian ? static_cast<quint16>(b0 << 8 | b1) : static_cast<quint16>(b1 << 8 | b0);
    }
    static size_t padded(size_t n) { return (n + 3) & ~size_t(3); }

    int connectServer()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, FServerSocket.constData(), static_cast<size_t>(FServerSocket.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            std::lock_guard lock(FMutex);
            FOpen.push_back(fd);
            return fd;
        }
        if (fd >= 0) ::close(fd);
        return -1;
    }

    // The setup request goes to the server and its answer back; then every request is read and dropped.
    void relay(int client)
    {
        char head[12];
        if (!readAll(client, head, sizeof head)) return;
        const bool bigEndian = head[0] == 'B';
        std::vector<char> request(head, head + sizeof head);
        request.resize(sizeof head + padded(card16(head + 6, bigEndian)) + padded(card16(head + 8, bigEndian)));
        if (!readAll(client, request.data() + sizeof head, request.size() - sizeof head)) return;
        const int server = connectServer();
        if (server < 0 || !writeAll(server, request.data(), request.size())) return;
        char replyHead[8];
        if (!readAll(server, replyHead, sizeof replyHead)) return;
        std::vector<char> reply(replyHead, replyHead + sizeof replyHead);
        reply.resize(sizeof replyHead + 4 * size_t(card16(replyHead + 6, bigEndian)));
        if (!readAll(server, reply.data() + sizeof replyHead, reply.size() - sizeof replyHead)) return;
        if (!writeAll(client, reply.data(), reply.size())) return;
        char swallowed[4096];
        while (::read(client, swallowed, sizeof swallowed) > 0) {
        }
    }

    QProcess FServer;
    QByteArray FDisplay, FRealDisplay, FServerSocket;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FStopping{false};
    std::thread FAccepting;
    std::mutex FMutex;
    std::vector<int> FOpen;   // the relays' sockets, closed when the display goes
    std::vector<std::thread> FRelays;
};

// One environment of a display check: QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY (empty: unset).
struct DisplayCase {
    const char* what;
    QByteArray platform, display, waylandDisplay;
    bool needsWayland = false;
};

// Every kind of display that takes connections and does not answer, set up together, and Qt's Wayland
// plugin, without which a Wayland socket is never tried.
struct UnansweringDisplays {
    SilentDisplay tcp{SilentDisplay::Kind::Tcp}, local{SilentDisplay::Kind::Local};
    HalfAnsweringDisplay halfway;
    SilentWaylandSocket wayland;
    const bool waylandPlugin = windowsystem::PluginInstalled("wayland");

    // What could not be set up ("" when all could).
    QString missing() const
    {
        if (tcp.display().isEmpty() || local.display().isEmpty()) return QStringLiteral("a silent X socket");
        if (halfway.display().isEmpty()) return QStringLiteral("Xvfb or the relay in front of it");
        if (wayland.name().isEmpty()) return QStringLiteral("a silent Wayland socket");
        return {};
    }
    // False, with a line saying why, for a case that needs Qt's Wayland plugin where it is not installed.
    bool canTry(const DisplayCase& c) const
    {
        if (!c.needsWayland || waylandPlugin) return true;
        std::cout << "[ skipped  ] " << c.what << ": Qt's Wayland plugin is not installed (Debian qt6-wayland)\n";
        return false;
    }
};

} // namespace testsupport
