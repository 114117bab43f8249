/*
 * Creates X.509 test certificates with OpenSSL at run time and hands out the paths of their PEM
 * files. The first instance() call picks the folder, reads or makes the trusted CA and makes a
 * second CA whose certificate stays in memory; server() then signs one certificate per kind,
 * writes it with its key and remembers the paths under a mutex. useFolder() has to come before
 * that first call, because the constructor reads the chosen folder once. A failure to make, sign
 * or write something surfaces as std::runtime_error.
 */
#include "fakes/TestPki.h"
#include "platform/ReplaceFileCore.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fakes {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr newKey()
{
    EVP_PKEY* k = EVP_EC_gen("prime256v1");
    if (!k) throw std::runtime_error("EC key generation failed");
    return KeyPtr(k, EVP_PKEY_free);
}

// "hash" is computed from the public key of cert and "keyid" is taken from the subject key
// identifier of issuer, so both must already be in place when those extensions are added.
void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_EXTENSION_free(ext);
}

// A CA's own certificate gets its fixed number; every other one a random 64-bit number, so that a CA
// kept across runs never issues two certificates under one number.
void setSerial(X509* cert, long fixed)
{
    if (fixed > 0) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), fixed);
        return;
    }
    using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    BnPtr bn(BN_new(), BN_free);
    // BN_RAND_TOP_ONE sets the highest of the 64 bits, so the number is at least 2^63 and can't be
    // zero.
    if (!bn || !BN_rand(bn.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)))
        throw std::runtime_error("serial number failed");
}

// issuer == nullptr: self-signed.
CertPtr makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                 long notBeforeDays, long notAfterDays, const char* san, long serial)
{
    CertPtr c(X509_new(), X509_free);
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c.get(), 2);
    setSerial(c.get(), serial);
    // Days are relative to now and may be negative: -730 becomes -63072000 seconds, about two
    // years ago.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), notAfterDays * 86400L);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Dravix tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // A self-signed certificate is its own signer. The issuer name is copied from the signer's
    // subject, so the subject must be filled in before this.
    X509* signer = issuer ? issuer : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(signer));
    if (ca) {
        addExt(c.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(c.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(c.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExt(c.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExt(c.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    addExt(c.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) addExt(c.get(), signer, NID_authority_key_identifier, "keyid");
    if (san) addExt(c.get(), signer, NID_subject_alt_name, san);
    // Signing comes last because the signature covers the fields and extensions set above. Without
    // an issuer key the certificate is signed with its own.
    if (!X509_sign(c.get(), issuerKey ? issuerKey : key, EVP_sha256())) throw std::runtime_error("sign failed");
    return c;
}

// Written whole by the program's one file writer; a new private key readable by its owner only.
void writePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    // The PEM text is built in memory first, so the file writer gets it complete. When cert is
    // given it is written and key is ignored; a key is written without encryption.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    const bool written = bio && (cert ? PEM_write_bio_X509(bio.get(), cert)
                                      : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr));
    char* data = nullptr;
    // data points into the buffer of bio, which must therefore live until replaceFile returns.
    const long size = written ? BIO_get_mem_data(bio.get(), &data) : 0;
    if (size <= 0) throw std::runtime_error("cannot write " + path);
    filereplace::Options options;
    options.newFileMode = cert ? 0644 : 0600;
    const filereplace::Result result = filereplace::replaceFile(path, data, std::size_t(size), options);
    if (!result.ok) throw std::runtime_error("cannot write " + path + ": " + result.error);
}

// The CA kept in a folder by an earlier run, when its key and certificate are there, belong together and
// the certificate is still valid.
bool readKeptCa(const std::string& certFile, const std::string& keyFile, CertPtr* cert, KeyPtr* key)
{
    FILE* c = std::fopen(certFile.c_str(), "r");
    if (!c) return false;
    CertPtr readCert(PEM_read_X509(c, nullptr, nullptr, nullptr), X509_free);
    std::fclose(c);
    FILE* k = std::fopen(keyFile.c_str(), "r");
    if (!k) return false;
    KeyPtr readKey(PEM_read_PrivateKey(k, nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::fclose(k);
    if (!readCert || !readKey || X509_check_private_key(readCert.get(), readKey.get()) != 1) return false;
    // X509_cmp_current_time gives -1 for a time that has passed and 0 for one it can't read, so
    // both lead to a new CA. The output pointers are touched only after this last check.
    if (X509_cmp_current_time(X509_get0_notAfter(readCert.get())) <= 0) return false;
    *cert = std::move(readCert);
    *key = std::move(readKey);
    return true;
}

const char* kLoopbackSan = "IP:127.0.0.1,DNS:localhost";

} // namespace

// Keeps the OpenSSL types out of the header. The deleters are function pointers, so even an empty
// pointer has to be given one.
struct TestPki::Impl {
    KeyPtr caKey{nullptr, EVP_PKEY_free}, otherKey{nullptr, EVP_PKEY_free};
    CertPtr ca{nullptr, X509_free}, other{nullptr, X509_free};
};

namespace {
std::string& chosenFolder()
{
    static std::string folder;
    return folder;
}
} // namespace

void TestPki::useFolder(const std::string& folder) { chosenFolder() = folder; }

TestPki& TestPki::instance()
{
    // Built on first use, once even with several threads, and destroyed at normal exit, when the
    // destructor clears a temporary folder.
    static TestPki pki;
    return pki;
}

TestPki::TestPki() : FImpl(std::make_unique<Impl>())
{
    if (!chosenFolder().empty()) {
        std::filesystem::create_directories(chosenFolder());
        FDir = chosenFolder();
        FKeep = true;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dravix-pki-XXXXXX";
        // mkdtemp replaces the six X in place, so tmpl holds the real path afterwards.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make the certificate folder");
        FDir = tmpl;
    }
    FCaFile = FDir + "/test-ca.pem";
    // A folder kept for a stand-alone server keeps its CA too: what was once trusted stays trusted.
    const std::string caKeyFile = FDir + "/test-ca-key.pem";
    // A kept pair that is incomplete, mismatched or expired is replaced by a new key and
    // certificate.
    if (!FKeep || !readKeptCa(FCaFile, caKeyFile, &FImpl->ca, &FImpl->caKey)) {
        FImpl->caKey = newKey();
        FImpl->ca = makeCert(FImpl->caKey.get(), "Dravix Test Root CA", nullptr, nullptr, true, -1, 3650, nullptr, 1);
        // In a temporary folder the CA key stays in memory, since no later run will sign with it.
        if (FKeep) writePem(caKeyFile, nullptr, FImpl->caKey.get());
        writePem(FCaFile, FImpl->ca.get(), nullptr);
    }
    FImpl->otherKey = newKey();
    FImpl->other = makeCert(FImpl->otherKey.get(), "Untrusted Test CA", nullptr, nullptr, true, -1, 3650, nullptr, 2);
}

TestPki::~TestPki()
{
    // A kept folder survives. Otherwise the error_code overload keeps a failed removal from
    // throwing out of the destructor.
    if (FKeep) return;
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
}

CertFiles TestPki::server(CertKind kind)
{
    // Held until the files are written, so two threads asking for one kind can't both make it.
    std::lock_guard lock(FMutex);
    if (auto it = FMade.find(kind); it != FMade.end()) return it->second;
    KeyPtr key = newKey();
    X509* ca = FImpl->ca.get();
    EVP_PKEY* caKey = FImpl->caKey.get();
    // These defaults describe a good certificate; the cases below change just what makes their
    // kind different.
    long from = -1, to = 365;
    const char* san = kLoopbackSan;
    const char* cn = "127.0.0.1";
    switch (kind) {
    case CertKind::Good: break;
    case CertKind::Expired: from = -730; to = -365; break;
    case CertKind::NotYetValid: from = 365; to = 730; break;
    case CertKind::WrongHost: san = "DNS:other.invalid"; cn = "other.invalid"; break;
    case CertKind::SelfSigned: ca = nullptr; caKey = nullptr; break;
    case CertKind::UnknownCA: ca = FImpl->other.get(); caKey = FImpl->otherKey.get(); break;
    case CertKind::ExpiredUnknownCA:
        ca = FImpl->other.get(); caKey = FImpl->otherKey.get(); from = -730; to = -365; break;
    case CertKind::MinistryHosts: san = "DNS:crd.gov.pl,IP:127.0.0.1"; cn = "crd.gov.pl"; break;
    }
    CertPtr cert = makeCert(key.get(), cn, ca, caKey, false, from, to, san, 0);
    // The file name carries the enum's number: Good gives server-0.pem and server-0.key, so
    // reordering CertKind renames the files.
    const std::string base = FDir + "/server-" + std::to_string(static_cast<int>(kind));
    CertFiles files{base + ".pem", base + ".key"};
    writePem(files.cert, cert.get(), nullptr);
    writePem(files.key, nullptr, key.get());
    // Remembered after both writes, so a call that threw is tried afresh next time.
    FMade[kind] = files;
    return files;
}

} // namespace fakes
