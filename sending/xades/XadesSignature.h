#pragma once
// Our own enveloping XAdES signature (XML-Signature over libxml2's canonicalisation and a signing
// key): SHA-256 digests, RSA-SHA256 signature, Canonical XML 1.0 without comments, the signing
// certificate in the key info and in the signed properties, the signed data in an object.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

typedef struct _xmlDoc xmlDoc;

namespace xades {

inline const char* const DSig = "http://www.w3.org/2000/09/xmldsig#";
inline const char* const XAdES = "http://uri.etsi.org/01903/v1.3.2#";
inline const char* const C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline const char* const RsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline const char* const Sha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline const char* const SignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";

// The identifiers of one signer record: "ID-" and a lower-case GUID each.
struct TIds {
    QString Dokument, Signature, SignedProperties, SignedInfo, KeyInfo, Reference;
    static TIds Make();
};

// The signing certificate as the signed properties carry it.
struct TSigningCertificate {
    QByteArray Der;
    QString IssuerName;     // RFC 4514
    QString SerialNumber;   // decimal
    static TSigningCertificate From(const QByteArray& der);
};

// How the data object is described and what it holds.
struct TDataObject {
    QByteArray MimeType, Encoding, Description;   // data object format
    // Exactly one of: a parsed document whose root element is moved into the object (the document
    // keeps nothing else of use), or a Base64 text held as CDATA (the object then carries MimeType
    // "text/plain" and the Base64 encoding).
    xmlDoc* Xml = nullptr;
    QByteArray Base64;
};

using TSignFunction = std::function<QByteArray(const QByteArray& canonicalSignedInfo)>;

// The signature document, Canonical XML 1.0 in UTF-8 (no XML declaration). Raises AppError.
QByteArray Sign(const TIds& ids, const TSigningCertificate& cert, const QDateTime& signingTime,
                const TDataObject& data, const TSignFunction& sign);

// Parses a document to sign: UTF-8, no network, no DTD, no entities; a DOCTYPE is refused.
// Raises AppError with the parser's reason.
struct XmlDocDeleter {
    void operator()(xmlDoc* d) const;
};
std::unique_ptr<xmlDoc, XmlDocDeleter> ParseDocument(const QByteArray& xml);

} // namespace xades
