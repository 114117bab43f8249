/*
 * Builds X.509 certificates and PKCS#12 files in memory with OpenSSL. The constructor makes an RSA
 * key and a self-signed CA that live as long as the object; both public forms of Issue end in the
 * private issue, one with that CA, the other with a certificate and key parsed back from an
 * earlier result. Results are byte arrays with their own data, so they outlive the object and can
 * go into the static Pkcs12, which needs no CA. DamagePkcs12 parses such a file to find a
 * ciphertext, then changes a byte in a copy.
 */
#include "fakes/SigningPki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace fakes {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr rsaKey() { return KeyPtr(EVP_RSA_gen(2048), EVP_PKEY_free); }

// Takes the value in OpenSSL's configuration syntax, where a leading "critical," marks the
// extension critical. Values such as "hash" and "keyid" are worked out from the subject and the
// issuer in the context, so the certificate's public key must be set before this is called. A
// value that does not parse throws.
void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error(std::string("bad extension ") + value);
    // The certificate keeps a copy, so the extension made here is still freed below; -1 appends it
    // after those already present.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Puts ready DER into an extension as its content without parsing it, for contents given as bytes
// rather than as configuration text.
void addRawExt(X509* cert, const char* oid, bool critical, const QByteArray& der)
{
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(der.constData()), int(der.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical ? 1 : 0, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(obj);
}

// Takes over the BIO and frees it. The data pointer leads into the BIO's own buffer, so the bytes
// are copied first.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, n);
    BIO_free(bio);
    return out;
}

QByteArray certDer(X509* c)
{
    // A null pointer makes i2d_X509 allocate the buffer itself, which must then be released with
    // OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_X509(c, &out);
    QByteArray der(reinterpret_cast<char*>(out), n);
    OPENSSL_free(out);
    return der;
}

QByteArray certPem(X509* c)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, c);
    return bioBytes(bio);
}

// A DER postal address: SEQUENCE OF UTF8String.
QByteArray postalAddressDer(const QList<QByteArray>& lines)
{
    QByteArray body;
    // Each length is written as one byte, the DER short form, which reaches 127; every line, and
    // the body with two extra bytes per line, has to stay within that. Lines of 7 and 6 bytes give
    // a body of 9 + 8 = 17 and a result of 19 bytes.
    for (const QByteArray& l : lines) body += char(0x0C) + QByteArray(1, char(l.size())) + l;
    return char(0x30) + QByteArray(1, char(body.size())) + body;
}

} // namespace

struct SigningPki::Impl {
    KeyPtr caKey{nullptr, EVP_PKEY_free};
    CertPtr ca{nullptr, X509_free};
};

SigningPki::SigningPki() : FImpl(std::make_unique<Impl>())
{
    FImpl->caKey = rsaKey();
    FImpl->ca = CertPtr(X509_new(), X509_free);
    X509* c = FImpl->ca.get();
    // X.509 versions count from zero: 2 means version 3, the one that may carry extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    // Starts two days back, so that a certificate with the default start of one day ago falls
    // inside the CA's own period.
    X509_gmtime_adj(X509_getm_notBefore(c), -2 * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(c), 3650 * 86400L);
    X509_set_pubkey(c, FImpl->caKey.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("PL"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Dravix tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Dravix Test CA"), -1, -1, 0);
    X509_set_issuer_name(c, name);
    addExt(c, c, NID_basic_constraints, "critical,CA:TRUE");
    addExt(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Certificates issued later copy this identifier into their authority key identifier, so the
    // CA must have it.
    addExt(c, c, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers all fields and extensions set above.
    X509_sign(c, FImpl->caKey.get(), EVP_sha256());
}

SigningPki::~SigningPki() = default;

QByteArray SigningPki::CaPem() const { return certPem(FImpl->ca.get()); }
QByteArray SigningPki::CaDer() const { return certDer(FImpl->ca.get()); }

SigningCert SigningPki::Issue(const SigningCertRequest& wanted) const { return issue(wanted, FImpl->ca.get(), FImpl->caKey.get()); }

SigningCert SigningPki::Issue(const SigningCertRequest& wanted, const SigningCert& issuer) const
{
    // d2i_X509 moves the pointer it is given, so it gets a separate variable and not the array's
    // own address.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(issuer.CertDer.constData());
    CertPtr cert(d2i_X509(nullptr, &p, issuer.CertDer.size()), X509_free);
    BIO* kb = BIO_new_mem_buf(issuer.KeyPem.constData(), int(issuer.KeyPem.size()));
    KeyPtr key(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr), EVP_PKEY_free);
    BIO_free(kb);
    if (!cert || !key) throw std::runtime_error("bad issuer");
    return issue(wanted, cert.get(), key.get());
}

SigningCert SigningPki::issue(const SigningCertRequest& wanted, X509* caCert, EVP_PKEY* caKey) const
{
    KeyPtr key = wanted.Ec ? KeyPtr(EVP_EC_gen("prime256v1"), EVP_PKEY_free) : rsaKey();
    CertPtr c(X509_new(), X509_free);
    X509_set_version(c.get(), 2);
    if (wanted.Serial) {
        ASN1_INTEGER_set(X509_get_serialNumber(c.get()), wanted.Serial);
    } else {
        unsigned char rnd[12];
        RAND_bytes(rnd, sizeof rnd);
        // Clears the top bit, so 0xC3 becomes 0x43. DER integers are signed, and a set top bit
        // would add a leading zero byte; this way the serial takes at most 12 bytes.
        rnd[0] &= 0x7F;
        BIGNUM* bn = BN_bin2bn(rnd, sizeof rnd, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
        BN_free(bn);
    }
    // Both limits are day offsets from now, negative ones in the past: -1 gives 86400 seconds ago.
    // Two negative offsets make a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), wanted.NotBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), wanted.NotAfterDays * 86400L);
    X509_set_pubkey(c.get(), key.get());
    X509_NAME* name = X509_get_subject_name(c.get());
    // Position -1 and set 0 append each attribute as a separate name component, which keeps the
    // order of the request.
    for (const auto& [field, value] : wanted.Subject)
        X509_NAME_add_entry_by_txt(name, field.constData(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()), -1, 0);
    if (!wanted.PostalAddress.isEmpty()) {
        const QByteArray der = postalAddressDer(wanted.PostalAddress);
        // The type V_ASN1_SEQUENCE stores the bytes as finished DER, without the string conversion
        // the other attributes go through.
        X509_NAME_add_entry_by_NID(name, NID_postalAddress, V_ASN1_SEQUENCE,
                                   reinterpret_cast<const unsigned char*>(der.constData()), int(der.size()), -1, 0);
    }
    // A self-signed certificate is its own issuer. Its subject must be complete by now, because
    // the next line copies the name.
    X509* issuer = wanted.SelfSigned ? c.get() : caCert;
    X509_set_issuer_name(c.get(), X509_get_subject_name(issuer));
    addExt(c.get(), issuer, NID_basic_constraints, wanted.CertificateAuthority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    // A CA gets the signing usages whatever KeyUsage says; for other certificates an empty
    // KeyUsage leaves the extension out.
    if (wanted.CertificateAuthority) addExt(c.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    else if (!wanted.KeyUsage.isEmpty()) addExt(c.get(), issuer, NID_key_usage, wanted.KeyUsage.constData());
    addExt(c.get(), issuer, NID_subject_key_identifier, "hash");
    if (!wanted.SelfSigned) addExt(c.get(), issuer, NID_authority_key_identifier, "keyid");
    if (!wanted.SubjectAltName.isEmpty()) addExt(c.get(), issuer, NID_subject_alt_name, wanted.SubjectAltName.constData());
    // certificatePolicies: SEQUENCE { PolicyInformation { anyPolicy } }
    if (wanted.CriticalPolicies) addRawExt(c.get(), "2.5.29.32", true, QByteArray::fromHex("30083006060455" "1d2000"));
    // QCStatements: SEQUENCE { SEQUENCE { OID 0.4.0.1862.1.1 (QcCompliance) } }
    if (wanted.QcStatements) addRawExt(c.get(), "1.3.6.1.5.5.7.1.3", false, QByteArray::fromHex("300a3008060604008e460101"));
    // The key has to match the issuer chosen above: the certificate's own when self-signed,
    // otherwise the one passed in.
    X509_sign(c.get(), wanted.SelfSigned ? key.get() : caKey, EVP_sha256());

    SigningCert out;
    out.CertDer = certDer(c.get());
    out.CertPem = certPem(c.get());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.KeyPem = bioBytes(bio);
    // The same key once more, as bare PKCS#8 DER without the PEM wrapping.
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key.get());
    unsigned char* p8der = nullptr;
    const int p8n = i2d_PKCS8_PRIV_KEY_INFO(p8, &p8der);
    out.KeyDer = QByteArray(reinterpret_cast<char*>(p8der), p8n);
    OPENSSL_free(p8der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return out;
}

QByteArray SigningPki::Pkcs12(const SigningCert& cert, const QByteArray& password, const QByteArray& friendlyName,
                              bool legacy, bool withKey)
{
    if (legacy) {
        // The old RC2 cipher lives in the legacy provider. Loading a provider explicitly stops
        // OpenSSL from loading the default one by itself, so that one is loaded as well. Neither
        // is unloaded, so both stay for the rest of the process.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cert.CertDer.constData());
    CertPtr x(d2i_X509(nullptr, &p, cert.CertDer.size()), X509_free);
    BIO* kb = BIO_new_mem_buf(cert.KeyPem.constData(), int(cert.KeyPem.size()));
    KeyPtr key(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr), EVP_PKEY_free);
    BIO_free(kb);
    // Zero leaves the choice of the encryption method to the library's defaults.
    const int keyNid = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    const int certNid = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    // A null password array is passed on as null and an empty one as a zero-length password, which
    // PKCS#12 encodes differently. When a key is included it must belong to the certificate, or
    // the call fails.
    PKCS12* p12 = PKCS12_create(password.isNull() ? nullptr : password.constData(),
                                friendlyName.isEmpty() ? nullptr : friendlyName.constData(),
                                withKey ? key.get() : nullptr, x.get(), nullptr, keyNid, certNid, 0, 0, 0);
    if (!p12) throw std::runtime_error("PKCS12_create failed");
    unsigned char* out = nullptr;
    const int n = i2d_PKCS12(p12, &out);
    QByteArray bytes(reinterpret_cast<char*>(out), n);
    OPENSSL_free(out);
    PKCS12_free(p12);
    return bytes;
}

namespace {

// The ciphertext of the chosen part, found through the file's own structure.
QByteArray encryptedBytes(PKCS12* p12, SigningPki::Pkcs12Part part)
{
    QByteArray found;
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    for (int i = 0; safes && found.isEmpty() && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes, i);
        if (part == SigningPki::Pkcs12Part::Certificates && PKCS7_type_is_encrypted(p7)) {
            const ASN1_OCTET_STRING* data = p7->d.encrypted->enc_data->enc_data;
            found = QByteArray(reinterpret_cast<const char*>(data->data), data->length);
        } else if (part == SigningPki::Pkcs12Part::Key && PKCS7_type_is_data(p7)) {
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(p7);
            for (int j = 0; bags && found.isEmpty() && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
                const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(bags, j));
                // Null for a bag that is not an encrypted key, such as a certificate bag.
                if (!shrouded) continue;
                const ASN1_OCTET_STRING* data = nullptr;
                X509_SIG_get0(shrouded, nullptr, &data);
                // A deep copy, because the bags and containers the data belongs to are freed
                // before the function returns.
                found = QByteArray(reinterpret_cast<const char*>(data->data), data->length);
            }
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        }
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return found;
}

} // namespace

QByteArray SigningPki::DamagePkcs12(const QByteArray& p12, Pkcs12Part part)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(p12.constData());
    PKCS12* parsed = d2i_PKCS12(nullptr, &p, p12.size());
    if (!parsed) throw std::runtime_error("not a PKCS#12 file");
    const QByteArray encrypted = encryptedBytes(parsed, part);
    PKCS12_free(parsed);
    const qsizetype at = encrypted.isEmpty() ? -1 : p12.indexOf(encrypted);
    // The ciphertext must occur exactly once, otherwise the wrong bytes could be changed. Asking
    // for the key of a file made without one also ends here.
    if (at < 0 || p12.indexOf(encrypted, at + 1) >= 0) throw std::runtime_error("encrypted part not found once");
    QByteArray damaged = p12;
    // XOR with a non-zero value is certain to change the byte, and the size stays the same, so the
    // DER lengths around it still fit. With 1000 encrypted bytes at offset 60, byte 560 changes.
    damaged[at + encrypted.size() / 2] = static_cast<char>(damaged[at + encrypted.size() / 2] ^ 0x5A);
    return damaged;
}

} // namespace fakes
