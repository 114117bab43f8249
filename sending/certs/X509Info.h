#pragma once
// What the certificate list and the signer read from an X.509 certificate (OpenSSL underneath):
// names, the description lines shown in the chooser, validity, the qualified test, key checks.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

typedef struct x509_st X509;

namespace x509 {

struct X509Deleter {
    void operator()(X509* x) const;
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// nullptr when the bytes are not one DER certificate.
X509Ptr Parse(const QByteArray& der);
QByteArray Der(X509* cert);
// The certificates a file holds, as DER: every PEM certificate of a text with PEM blocks, else the
// bytes themselves when they are one DER certificate; nothing for anything else.
QList<QByteArray> CertificatesOfFile(const QByteArray& bytes);
// SHA-256 of the DER bytes: the certificate's fingerprint.
QByteArray Fingerprint(const QByteArray& der);

QString SubjectCommonName(X509* cert);
QString SubjectOrganisation(X509* cert);
QString IssuerCommonName(X509* cert);
// The issuer's common name, or its organisation when it has none.
QString IssuerDisplayName(X509* cert);
// The full issuer name as RFC 4514 text (UTF-8 characters kept, not escaped).
QString IssuerRfc4514(X509* cert);
QString SubjectRfc4514(X509* cert);
// The serial number in decimal.
QString SerialDecimal(X509* cert);
QDateTime NotBefore(X509* cert);
QDateTime NotAfter(X509* cert);

// One line per present field, "Kraj = " ... "Alternatywna nazwa = ", each ended by CR LF.
QString SubjectDescription(X509* cert);
QString IssuerDescription(X509* cert);

// An extension of the qualified-statements identifier, else a critical certificate-policies extension.
bool IsQualified(X509* cert);
// RSA public key whose key usage (when the extension is present) allows a signature.
bool CanSignWithRsa(X509* cert);
bool IsRsa(X509* cert);
// Marked a certificate authority by its basic constraints.
bool IsCertificateAuthority(X509* cert);
// Issued by itself and signed by its own key.
bool IsSelfSigned(X509* cert);

} // namespace x509
