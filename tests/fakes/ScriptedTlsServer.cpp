/*
 * Runs a small TLS server on the loopback interface that answers each fully read request with raw
 * bytes chosen by a callback. The constructor prepares the TLS context and the listening socket
 * before it starts the accepting thread, so the port is known once construction ends. That thread
 * hands every accepted connection to a thread of its own, which serves one request: read it,
 * record the body, ask the script, write, hold, close. The threads share a stop flag, looked at
 * between short waits, and the list of bodies, guarded by a mutex. The destructor raises the flag
 * and joins the threads before it frees what they use.
 */
#include "fakes/ScriptedTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include "fakes/TestPki.h"

namespace fakes {

namespace {

// Limits both the search for the end of the head and the body length waited for; a larger
// Content-Length is lowered to this.
constexpr size_t kMostRequestBytes = 64 * 1024 * 1024;
// Serves as poll timeout, receive timeout after the handshake and sleep step, so it sets how soon
// a waiting thread sees the stop flag.
constexpr int kStepMs = 20;

std::string statusLine(int status)
{
    const char* reason = status == 200 ? "OK" : status == 302 ? "Found" : status == 500 ? "Internal Server Error" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

// The Content-Length of a request head, 0 when it has none.
size_t contentLength(const std::string& head)
{
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the search text: two for the line break, fourteen for the name, one for
    // the colon. strtoull skips the space and stops at the line end, so "Content-Length: 42" gives
    // 42.
    return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

} // namespace

ScriptedTlsServer::Act ScriptedTlsServer::Act::cut(const std::string& body, int status)
{
    // The division rounds down: a body of 5 bytes is announced as 5 and sent as 2.
    return {statusLine(status) + "Content-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body.substr(0, body.size() / 2),
            {}};
}

ScriptedTlsServer::Act ScriptedTlsServer::Act::reply(const std::string& body, int status, const std::string& extraHeaders)
{
    // The extra headers stand before the blank line that ends the head, so each of them must bring
    // its own "\r\n".
    return {statusLine(status) + "Content-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
            {}};
}

ScriptedTlsServer::ScriptedTlsServer(Script script) : ScriptedTlsServer(std::move(script), Options{}) {}

ScriptedTlsServer::ScriptedTlsServer(Script script, Options options) : FScript(std::move(script)), FOptions(options)
{
    const CertFiles files = TestPki::instance().server(CertKind::Good);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, files.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed by hand
        // here and below; SSL_CTX_free accepts null.
        SSL_CTX_free(ctx);
        throw std::runtime_error("scripted TLS server: bad certificate");
    }
    if (FOptions.requireClientCertificate || FOptions.askClientCertificate) {
        // SSL_VERIFY_PEER alone only asks; the second flag turns a missing certificate into a
        // failed handshake. In both cases a certificate that is sent must verify against the test
        // CA.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (FOptions.requireClientCertificate ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                           nullptr);
        SSL_CTX_load_verify_locations(ctx, TestPki::instance().caFile().c_str(), nullptr);
        SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(TestPki::instance().caFile().c_str()));
    }
    if (FOptions.tls12) SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    FContext = ctx;
    // The port in the address stays 0, which lets the system choose one; getsockname then writes
    // the chosen port back into the same structure.
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (FListen >= 0) ::close(FListen);
        SSL_CTX_free(ctx);
        throw std::runtime_error("scripted TLS server: cannot listen");
    }
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { serve(); });
}

ScriptedTlsServer::~ScriptedTlsServer()
{
    FStop = true;
    // The accepting thread is joined first because it alone appends to FConnections; after that
    // the vector can be walked without a lock.
    FThread.join();
    for (std::thread& t : FConnections) t.join();
    ::close(FListen);
    SSL_CTX_free(static_cast<SSL_CTX*>(FContext));
}

std::string ScriptedTlsServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(FPort) + path;
}

size_t ScriptedTlsServer::requestCount() const
{
    std::lock_guard lock(FMutex);
    return FBodies.size();
}

std::vector<std::string> ScriptedTlsServer::bodies() const
{
    std::lock_guard lock(FMutex);
    return FBodies;
}

void ScriptedTlsServer::serve()
{
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, kStepMs) <= 0) continue;
        const int fd = ::accept(FListen, nullptr, nullptr);
        if (fd < 0) continue;
        FConnections.emplace_back([this, fd] { handle(fd); });
    }
}

void ScriptedTlsServer::handle(int fd)
{
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(FContext));
    SSL_set_fd(ssl, fd);
    // Reads what is there, waiting in short steps so that a stop is seen.
    auto readSome = [&](std::string& into) {
        char buf[16384];
        while (!FStop) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n > 0) {
                into.append(buf, static_cast<size_t>(n));
                return true;
            }
            const int err = SSL_get_error(ssl, n);
            // WANT_READ means the receive timeout ran out before a whole record came, so the loop
            // looks at FStop and tries again. Any other result, such as a closed connection, ends
            // the reading.
            if (err != SSL_ERROR_WANT_READ) return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, kStepMs);
        }
        return false;
    };
    // A handshake that never comes to an end does not hold the server past its destruction.
    timeval handshakeLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &handshakeLimit, sizeof handshakeLimit);
    if (SSL_accept(ssl) == 1) {
        timeval step{0, kStepMs * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
        std::string data;
        size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos && data.size() < kMostRequestBytes && readSome(data)) headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // The two extra bytes keep the line break of the last header, so every line of the
            // head given to the script is terminated.
            const std::string head = data.substr(0, headEnd + 2);
            const size_t want = std::min(contentLength(head), kMostRequestBytes);
            while (data.size() - headEnd - 4 < want && readSome(data)) {}
            const std::string body = data.substr(headEnd + 4);
            // False when the client closed early or a stop came: such a request is neither
            // recorded nor shown to the script.
            if (body.size() >= want) {
                {
                    std::lock_guard lock(FMutex);
                    FBodies.push_back(body);
                }
                // The script runs on the connection's thread and without the lock. It may
                // therefore call requestCount itself, and two connections may run it at the same
                // time. The body is already recorded, so a client holding its reply finds its
                // request counted.
                const Act act = FScript(head, body);
                if (!act.bytes.empty()) SSL_write(ssl, act.bytes.data(), static_cast<int>(act.bytes.size()));
                for (const auto until = std::chrono::steady_clock::now() + act.holdFor;
                     !FStop && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
            }
        }
        SSL_shutdown(ssl);   // a clean end of the stream: what is missing is missing from the reply
    } else {
        // A refused handshake ends as a careful server ends it: its alert goes out first and what the
        // client still writes is read to the end, so that no reset throws the alert away unread.
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        // Ends when the client closes or when the handshake's receive timeout, still in force
        // here, expires.
        while (!FStop && ::recv(fd, buf, sizeof buf, 0) > 0) {}
    }
    ERR_clear_error();
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
    // it.
    SSL_free(ssl);
    ::close(fd);
}

int UnusedLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The socket is bound but never listens, and closing it gives the port back; the number is not
    // reserved for the caller.
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(s);
    if (!bound) throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

} // namespace fakes
