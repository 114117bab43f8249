#pragma once
// Certificates for the loopback servers, made when the tests run (nothing is committed): a trusted
// test CA, a second CA that nobody trusts, and server certificates of several faults.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace fakes {

enum class CertKind {
    Good,              // from the test CA, for 127.0.0.1 and localhost, valid now
    Expired,           // from the test CA, validity ended a year ago
    NotYetValid,       // from the test CA, valid from next year
    WrongHost,         // from the test CA, for other.invalid only
    SelfSigned,        // its own issuer, for 127.0.0.1 and localhost
    UnknownCA,         // from the untrusted CA, for 127.0.0.1 and localhost
    ExpiredUnknownCA,  // from the untrusted CA, expired
    MinistryHosts,     // from the test CA, for crd.gov.pl (reached through a connect-to mapping) and 127.0.0.1
};

struct CertFiles {
    std::string cert;  // PEM file of the certificate
    std::string key;   // PEM file of its private key
};

class TestPki {
public:
    // One set per test process, in a folder of the process's scratch area.
    static TestPki& instance();
    // Before the first instance(): keep the certificates in this folder (made when missing) and leave
    // them there at exit, for a server that runs stand-alone.
    static void useFolder(const std::string& folder);
    // PEM file of the test CA that tests configure as trusted.
    const std::string& caFile() const { return FCaFile; }
    // A client certificate issued by the test CA is not needed; servers only.
    CertFiles server(CertKind kind);
    const std::string& folder() const { return FDir; }

    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;
    ~TestPki();

private:
    TestPki();
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    std::string FDir, FCaFile;
    bool FKeep = false;
    std::mutex FMutex;
    std::map<CertKind, CertFiles> FMade;
};

} // namespace fakes
