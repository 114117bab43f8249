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
        Drop,       // closes the connection in the middle of the answer
        Cut,        // the normal reply of the status, its headers promising the whole body, cut off halfway
    };
    Kind kind = Kind::Status;
    int status = 0;
    std::string text;      // description (empty: the ministry's text for the code); fault text;
                           // for Receipt: the receipt to carry instead of the sample one
    int http = 200;
    bool receiptForRef = false;   // Receipt: made for the reference number asked about
    std::chrono::milliseconds stall{30000};
    std::chrono::milliseconds delay{0};   // waited before any answer

    // The reply, answered only after the delay.
    static Reply after(std::chrono::milliseconds delay, Reply reply);

    static Reply status_(int code, std::string description = {});
    static Reply receipt();
    // Status 200 with a receipt made for the document's reference number, valid against the
    // ministry's receipt schema.
    static Reply validReceipt();
    static Reply fault(std::string text);
    static Reply httpError(int code, std::string reason);
    static Reply empty();
    static Reply noStatus();
    static Reply stallFor(std::chrono::milliseconds ms);
    static Reply drop();
    // The reply of a send with this status, cut off halfway through its body.
    static Reply cut(int code = 301);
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
    int checkedStatus = 0;   // 403 or 401 when the document failed the ministry's checks, else 0
    std::string checkDetail; // why
};

// What a receipt says of the document it confirms.
struct ReceiptFacts {
    std::string formCode;     // KodFormularza
    std::string structure;    // the logical structure: namespace, form and schema version
    std::string officeCode;   // KodUrzedu
    std::string nip, pesel;   // the taxpayer's (one of them)
    std::string received;     // when it arrived (xsd:dateTime)
    std::string digest;       // SHA-1 and MD5 of the bytes received
};
// The facts of a document as it arrived: a declaration, signed or not, or the document service's
// wrapper around one (packed or not).
ReceiptFacts receiptFactsOf(const std::string& document);

// The ministry's checks of one arriving document, usable on their own. 0 when it passes, else the
// status the ministry answers (403 signature, 401 authorisation block), with the reason in `detail`.
int checkSignedDocument(const std::string& document, const std::string& signerCaFile, std::string* detail);
int checkUnsignedDocument(const std::string& document, std::string* detail);

class FakeMinistry {
public:
    struct Options {
        CertKind cert = CertKind::Good;
        std::chrono::milliseconds lifetime{60000};
        // Namespace of the document service's replies.
        std::string documentsNamespace = "urn:test:dokumenty";
        // Fixed ports (0: the system chooses).
        int gatewayPort = 0, documentsPort = 0;
        // Check what arrives as the ministry would: a signed document must verify (xmlsec1), else the
        // send is answered 403; an authorisation block must be valid against the ministry's schema,
        // else 401. Off for tests of the transport alone, which send placeholder documents.
        bool checkDocuments = false;
        // Trusted roots for the signer's certificate; empty: the signature is checked against the
        // certificate it carries, whoever issued it.
        std::string signerCaFile;
        // A send without a script gets a fresh number answered 302 this many times and then 200 with
        // a receipt; -1: its status queries answer 300 ("Brak dokumentu").
        int acceptAfterPolls = -1;
        // Every request is answered this much later (to see requests overlap).
        std::chrono::milliseconds latency{0};
        // A folder where the last reference number handed out is kept, so that a fake started again on
        // it goes on from there and never gives a number twice; empty: counted from 1 in memory.
        std::string stateDir;
        // Every send's reply is cut off halfway through its body (the document is taken all the same).
        bool cutSendReplies = false;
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
    // Sends of a document that contains `marker` get the number `refId` and these replies, in order
    // (the last one repeats), whatever order the sends come in.
    void scriptSends(const std::string& marker, const std::string& refId, std::vector<Reply> replies);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // The most requests that were being served at the same moment.
    int maxConcurrent() const;
    // A receipt for a reference number, valid against the ministry's receipt schema: for a document
    // this ministry received, the receipt describes it; otherwise it is a sample with that number.
    std::string receiptFor(const std::string& refId) const;
    static std::string receiptFor(const std::string& refId, const ReceiptFacts& facts);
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
