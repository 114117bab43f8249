#pragma once
// A loopback HTTPS server (127.0.0.1, a port the system chooses, the test CA's certificate) that reads
// each request whole and then does exactly what its script says with the raw connection: write some
// bytes (a reply cut short, a broken chunk, nothing at all), keep the connection open for a while, or
// close it. For the failures an ordinary server library never produces. Every request is counted.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class ScriptedTlsServer {
public:
    // What the server does once it has read a request.
    struct Act {
        std::string bytes;                            // written at once
        std::chrono::milliseconds holdFor{0};         // then the connection is kept open this long
        static Act close() { return {}; }
        // A reply whose headers promise the whole body and whose body stops halfway.
        static Act cut(const std::string& body, int status = 200);
        // A complete reply.
        static Act reply(const std::string& body, int status = 200, const std::string& extraHeaders = {});
        // Nothing for this long, then the connection closes.
        static Act silence(std::chrono::milliseconds ms) { return {{}, ms}; }
    };
    using Script = std::function<Act(const std::string& requestHead, const std::string& body)>;

    struct Options {
        // Ask for a client certificate and refuse the handshake without one.
        bool requireClientCertificate = false;
        // Ask for a client certificate as an option: the handshake goes on without one.
        bool askClientCertificate = false;
        // Speak TLS 1.2 at most (else 1.3 as well).
        bool tls12 = false;
    };
    explicit ScriptedTlsServer(Script script);
    ScriptedTlsServer(Script script, Options options);
    ~ScriptedTlsServer();
    ScriptedTlsServer(const ScriptedTlsServer&) = delete;
    ScriptedTlsServer& operator=(const ScriptedTlsServer&) = delete;

    int port() const { return FPort; }
    std::string url(const std::string& path = "/uslugi/dokumenty") const;
    // Requests read whole so far, and their bodies.
    size_t requestCount() const;
    std::vector<std::string> bodies() const;

private:
    void serve();
    void handle(int fd);

    Script FScript;
    Options FOptions;
    void* FContext = nullptr;   // SSL_CTX
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    std::vector<std::string> FBodies;
    std::vector<std::thread> FConnections;
    std::thread FThread;
};

// A port on 127.0.0.1 where nothing listens (a connection to it is refused).
int UnusedLoopbackPort();

} // namespace fakes
