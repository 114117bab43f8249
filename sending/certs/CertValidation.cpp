/*
 * Judges certificates with OpenSSL and words the verdict for the user. SigningRefusal is a quick
 * check of one certificate by its dates and key usage, without its chain. TTrustStore loads the
 * trusted certificates once, in its constructor, and Validate then runs a chain verification
 * against them, gathering the problems as bits through the collect callback and deriving one
 * validity from them. ValidityTag and ReasonTags turn that validity and those bits into text.
 */
#include "sending/certs/CertValidation.h"


#include <atomic>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/Folders.h"
#include "platform/RawFileNames.h"
#include "sending/certs/X509Info.h"

QString ValidityTag(TCertValidity validity)
{
    switch (validity) {
    case TCertValidity::Valid: return {};
    case TCertValidity::SelfSigned: return QStringLiteral(" >>>(SelfSigned - podpis własny)");
    case TCertValidity::Invalid: return QStringLiteral(" >>>(Invalid - nieważny)");
    case TCertValidity::StorageError: return QStringLiteral(" >>>(Storage error - błąd przechowywania)");
    case TCertValidity::ChainUnvalidated: return QStringLiteral(" >>>(Chain unvalidated - niewłaściwy łańcuch)");
    }
    return {};
}

QString ReasonTags(unsigned reasons)
{
    // The position is the bit number, so the order must follow the cr_ values. Reasons 10 (2 + 8,
    // bits 1 and 3) gives the Revoked tag followed by the Expired tag.
    static const char* const tags[] = {
        "[BadData - Błąd danych]",
        "[Revoked - Odwołany]",
        "[NotYetValid - Jeszcze nie jest ważny]",
        "[Expired - Przedawniony]",
        "[InvalidSignature - ValidityReason]",
        "[UnknownCA - Nieznany dostawca certyfikatu]",
        "[CAUnauthorized - Nieautoryzowany dostawca certyfikatu]",
        "[CRLNotVerified - Ważność podpisu CRL nie może by sprawdzona]",
        "[OCSPNotVerified - Brak odpowiedzi lub potwierdzenia OCSP]",
        "[IdentityMismatch - Niedopasowanie tożsamości]",
        "[NoKeyUsage - Brak klucza]",
        "[Blocked - Zablokowany]",
    };
    QString out;
    // The bound follows the table's length; bits beyond it are ignored.
    for (unsigned i = 0; i < sizeof tags / sizeof *tags; ++i)
        if (reasons & (1u << i)) out += QString::fromUtf8(tags[i]);
    return out;
}

// An empty result means no objection. Only the first obstacle is reported, in the order damaged,
// expired, not yet valid, wrong key usage.
QString SigningRefusal(const QByteArray& der, const QDateTime& now)
{
    const auto cert = x509::Parse(der);
    if (!cert) return QStringLiteral("certyfikat jest uszkodzony");
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm");
    // The comparison is strict, so a certificate is still accepted at the exact moment of its end,
    // and likewise at that of its start.
    if (x509::NotAfter(cert.get()) < now)
        return QStringLiteral("certyfikat stracił ważność %1; ministerstwo nie przyjmie podpisanego nim dokumentu")
            .arg(x509::NotAfter(cert.get()).toLocalTime().toString(format));
    if (x509::NotBefore(cert.get()) > now)
        return QStringLiteral("certyfikat jest ważny dopiero od %1").arg(x509::NotBefore(cert.get()).toLocalTime().toString(format));
    if (!x509::CanSignWithRsa(cert.get()))
        return QStringLiteral("certyfikat nie służy do składania podpisu (jego klucz nie ma użycia digitalSignature "
                              "ani nonRepudiation)");
    return {};
}

namespace {
// Counts constructions; destroying a store does not lower it. Atomic, since stores may be made on
// several threads.
std::atomic<int> gTrustStoresMade{0};
}

int TTrustStore::Made() { return gTrustStoresMade.load(); }

struct TTrustStore::Impl {
    X509_STORE* store = nullptr;
};

namespace {

void addFile(X509_STORE* store, const QByteArray& path)
{
    // Files are read up to 4 MiB; one that gives no bytes is passed over silently, so a stray file
    // does not stop the store from being built.
    const RawFileNames::ReadResult read = RawFileNames::Read(path, 4 * 1024 * 1024);
    if (!read.bytes) return;
    for (const QByteArray& der : x509::CertificatesOfFile(*read.bytes))
        if (const auto x = x509::Parse(der)) X509_STORE_add_cert(store, x.get());
    ERR_clear_error();
}

// Being self-signed is reported through the flag and adds no reason bit, because Validate treats
// it as a validity of its own. Codes not listed count as bad data, so an unfamiliar error is never
// lost.
unsigned reasonOf(int error, bool& selfSigned)
{
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: selfSigned = true; return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID: return cr_NotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED: return cr_Expired;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return cr_InvalidSignature;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return cr_UnknownCA;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_CERT_REJECTED: return cr_CAUnauthorized;
    case X509_V_ERR_CERT_REVOKED: return cr_Revoked;
    case X509_V_ERR_INVALID_PURPOSE: return cr_NoKeyUsage;
    default: return cr_BadData;
    }
}

struct Collected {
    unsigned reasons = 0;
    bool selfSigned = false;
};

int collect(int ok, X509_STORE_CTX* ctx)
{
    if (!ok) {
        // Points to the Collected in Validate's frame, which must be attached before verification
        // starts.
        auto* c = static_cast<Collected*>(X509_STORE_CTX_get_app_data(ctx));
        c->reasons |= reasonOf(X509_STORE_CTX_get_error(ctx), c->selfSigned);
    }
    return 1;   // go on: every problem is collected
}

} // namespace

TTrustStore::TTrustStore(const QString& trustedFolder) : FImpl(std::make_unique<Impl>())
{
    ++gTrustStoresMade;
    FImpl->store = X509_STORE_new();
    // The system's certificates are trusted together with those of the given folder.
    X509_STORE_set_default_paths(FImpl->store);
    // By the bytes of the names: a certificate copied from Windows keeps a Windows-1250 name.
    const QByteArray folder = RawFileNames::Of(trustedFolder);
    for (const QByteArray& name : RawFileNames::FilesIn(folder)) addFile(FImpl->store, RawFileNames::Join(folder, name));
    ERR_clear_error();
}

TTrustStore::~TTrustStore() { X509_STORE_free(FImpl->store); }

QString TTrustStore::DefaultFolder() { return Folders::userDataDir() + QStringLiteral("/zaufane"); }

TCertValidation TTrustStore::Validate(const QByteArray& der, const std::vector<QByteArray>& chain) const
{
    TCertValidation v;
    auto cert = x509::Parse(der);
    if (!cert) {
        v.Validity = TCertValidity::Invalid;
        v.Reasons = cr_BadData;
        return v;
    }
    // Certificates sent along only help to build the chain; they gain no trust by being here.
    // Unreadable ones are left out, and release hands the others to the stack, which
    // sk_X509_pop_free later frees.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (const QByteArray& c : chain)
        if (auto x = x509::Parse(c)) sk_X509_push(untrusted, x.release());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    Collected collected;
    X509_STORE_CTX_init(ctx, FImpl->store, cert.get(), untrusted);
    X509_STORE_CTX_set_app_data(ctx, &collected);
    X509_STORE_CTX_set_verify_cb(ctx, collect);
    // Because collect returns 1 for every problem, this can be true for a certificate with errors.
    // The verdict therefore rests on what was collected.
    const bool verified = X509_verify_cert(ctx) == 1;
    // The context only borrows the stack and the certificate, so it is freed before them.
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(untrusted, X509_free);
    ERR_clear_error();
    // Verification can fail without the callback noting anything; without this bit such a failure
    // would come out as Valid.
    if (!verified && collected.reasons == 0 && !collected.selfSigned) collected.reasons = cr_BadData;

    v.Reasons = collected.reasons;
    const unsigned chainOnly = cr_UnknownCA | cr_CAUnauthorized;
    // The second test also catches a self-signed certificate that is itself in the store, for
    // which OpenSSL raises no error. Other reasons are kept, so an expired one is SelfSigned with
    // cr_Expired.
    if (collected.selfSigned || x509::IsSelfSigned(cert.get())) {
        v.Validity = TCertValidity::SelfSigned;
        v.Reasons &= ~cr_UnknownCA;   // the self-signed tag says it already
    } else if (v.Reasons == 0) {
        v.Validity = TCertValidity::Valid;
    } else if ((v.Reasons & ~chainOnly) == 0) {
        // Only issuer problems remain: cr_UnknownCA alone gives ChainUnvalidated, while
        // cr_UnknownCA with cr_Expired gives Invalid.
        v.Validity = TCertValidity::ChainUnvalidated;
    } else {
        v.Validity = TCertValidity::Invalid;
    }
    return v;
}
