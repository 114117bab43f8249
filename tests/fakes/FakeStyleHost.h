#pragma once
// A loopback stand-in for the ministry's host of stylesheets and schemas: an HTTPS server on 127.0.0.1
// (port chosen by the system) with a certificate of the test CA for crd.gov.pl, serving scripted files
// by path. Tests send crd.gov.pl here through the HTTPS client's connect-to setting.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

struct HostedFile {
    enum class Kind {
        Whole,       // status `status` with `body`
        Truncated,   // announces body's length, sends half of it and closes
        Unbounded,   // chunked, no length announced, `endless` bytes of filler
    };
    Kind kind = Kind::Whole;
    int status = 200;
    std::string body;
    std::string contentType = "application/xml";
    size_t endless = 0;
    int delayMs = 0;   // a slow server: waits this long before answering (cut short when the host stops)
};

class FakeStyleHost {
public:
    FakeStyleHost();
    ~FakeStyleHost();
    FakeStyleHost(const FakeStyleHost&) = delete;
    FakeStyleHost& operator=(const FakeStyleHost&) = delete;

    int port() const { return FPort; }
    void put(const std::string& path, HostedFile file);
    void putFile(const std::string& path, const std::string& body, const std::string& contentType = "application/xml");
    // Every path asked for, in order.
    std::vector<std::string> requests() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    int FPort = 0;
};

} // namespace fakes
