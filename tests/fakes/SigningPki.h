#pragma once
// Signing certificates for the signer and certificate-list tests, made when the tests run: a test CA,
// leaf certificates of chosen names, dates, keys and extensions, PEM and PKCS#12 files of them.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

struct x509_st;
struct evp_pkey_st;

namespace fakes {

struct SigningCertRequest {
    // Subject attributes as (short name or OID text, UTF-8 value), in order.
    QList<QPair<QByteArray, QByteArray>> Subject = {{"C", "PL"}, {"O", "Dravix tests"}, {"CN", "Jan Testowy"}};
    QList<QByteArray> PostalAddress;   // lines of a postal address attribute
    QByteArray SubjectAltName;         // e.g. "email:jan@example.invalid"
    bool SelfSigned = false;
    long NotBeforeDays = -1, NotAfterDays = 365;
    bool Ec = false;                   // an EC key instead of RSA
    QByteArray KeyUsage = "critical,digitalSignature,nonRepudiation";
    bool QcStatements = false;
    bool CriticalPolicies = false;
    long Serial = 0;                   // 0: random
    bool CertificateAuthority = false; // an intermediate CA (signs certificates, not documents)
};

struct SigningCert {
    QByteArray CertDer, CertPem, KeyPem;   // the private key as unencrypted PKCS#8 PEM
    QByteArray KeyDer;                     // PKCS#8 DER
};

class SigningPki {
public:
    // A fresh CA, "Dravix Test CA".
    SigningPki();
    ~SigningPki();
    SigningPki(const SigningPki&) = delete;
    SigningPki& operator=(const SigningPki&) = delete;

    QByteArray CaPem() const;
    QByteArray CaDer() const;
    SigningCert Issue(const SigningCertRequest& wanted) const;
    // Issued by an intermediate CA made by Issue (CertificateAuthority set) instead of the test CA.
    SigningCert Issue(const SigningCertRequest& wanted, const SigningCert& issuer) const;
    // A PKCS#12 file of a certificate and its key; legacy: RC2/3DES as older exporters write it.
    static QByteArray Pkcs12(const SigningCert& cert, const QByteArray& password, const QByteArray& friendlyName,
                             bool legacy = false, bool withKey = true);
    // The PKCS#12 file with one byte changed in the middle of the encrypted certificates or of the
    // encrypted key; everything around them stays as it was.
    enum class Pkcs12Part { Certificates, Key };
    static QByteArray DamagePkcs12(const QByteArray& p12, Pkcs12Part part);

private:
    SigningCert issue(const SigningCertRequest& wanted, x509_st* caCert, evp_pkey_st* caKey) const;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace fakes
