#pragma once
// A loopback stand-in for the ministry's two SOAP services (the e-Deklaracje gateway and the document
// service), each an HTTPS server on 127.0.0.1 at a port the system chooses, with a certificate of the
// test CA (or a faulty one). Replies are scripted per reference number; every request is recorded.
// The servers stop when the object is destroyed, or by themselves after `lifetime`.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/TestPki.h"

namespace fakes {

enum class Service { Gateway, Documents };

// One scripted answer.
struct Reply {
    enum class Kind {
        Status,     // a normal reply with status code and description (and the reference number on sends)
        Receipt,    // status 200 with the official receipt (UPO)
        Fault,      // HTTP 500 with a SOAP Fault whose text is `text`
        HttpError,  // HTTP `http` with reason `text` and a plain body
        Empty,      // HTTP 200 with an empty body
        NoStatus,   // HTTP 200 with a well-formed reply that carries no status element
        Stall,      // accepts the request and answers nothing for `stall`
    };
    Kind kind = Kind::Status;
    int status = 0;
    std::string text;      // description (empty: the ministry's text for the code); fault text;
                           // for Receipt: the receipt to carry instead of the sample one
    int http = 200;
    std::chrono::milliseconds stall{30000};

    static Reply status_(int code, std::string description = {});
    static Reply receipt();
    static Reply fault(std::string text);
    static Reply httpError(int code, std::string reason);
    static Reply empty();
    static Reply noStatus();
    static Reply stallFor(std::chrono::milliseconds ms);
};

// The ministry's description of a status code (its published list), "" when not listed.
std::string ministryStatusText(int code);

// What arrived.
struct RecordedRequest {
    Service service;
    std::string path;
    std::string soapAction;
    std::string contentType;
    std::string acceptCharset;
    std::string body;        // raw envelope as received
    std::string operation;   // local name of the body's first element
    std::string document;    // decoded Base64 of the document (sends)
    std::string attachment;  // decoded Base64 of the attachment (attachment send)
    std::string refId;       // reference number asked about (status queries)
    std::string encodedDocument;  // the Base64 text exactly as it stood in the envelope
};

class FakeMinistry {
public:
    struct Options {
        CertKind cert = CertKind::Good;
        std::chrono::milliseconds lifetime{60000};
        // Namespace of the document service's replies.
        std::string documentsNamespace = "urn:test:dokumenty";
    };
    FakeMinistry();
    explicit FakeMinistry(Options options);
    ~FakeMinistry();
    FakeMinistry(const FakeMinistry&) = delete;
    FakeMinistry& operator=(const FakeMinistry&) = delete;

    // https://127.0.0.1:PORT/uslugi/dokumenty (POST); GET /ping answers "pong".
    std::string url(Service service) const;
    int port(Service service) const;

    // Replies for one reference number, used in order by the sends that are given that number and by
    // the status queries of it; the last one repeats.
    void script(const std::string& refId, std::vector<Reply> replies);
    // Reference numbers for the coming sends, in order. A send keeps its number at the head of this
    // list while its reply is below 200 (the service asked for the document again).
    void nextSendRefs(std::vector<std::string> refIds);
    // Without a script: sends answer 301 with a fresh number; queries of an unknown number answer 300.

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// A loopback HTTP proxy that serves CONNECT to 127.0.0.1 only, with optional Basic login.
class FakeProxy {
public:
    struct Options {
        std::string user, password;  // empty user: no login asked
        std::string successLine = "HTTP/1.1 200 Connection established";
        std::chrono::milliseconds lifetime{60000};
    };
    FakeProxy();
    explicit FakeProxy(Options options);
    ~FakeProxy();
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    int port() const;
    struct Seen {
        std::string requestLine;
        std::string proxyAuthorization;
        int answered = 0;  // status code given
    };
    std::vector<Seen> seen() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace fakes
