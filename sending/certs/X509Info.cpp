/*
 * Turns certificate bytes into X509 objects and reads text, dates and yes/no answers from them
 * through OpenSSL. Bytes come in through Parse or CertificatesOfFile; the other functions borrow
 * the X509 pointer, leave it to its owner and dereference it without a null check. Name readers
 * share the helpers entry and asn1Text, so a missing or unconvertible field becomes an empty
 * string rather than an error. No state is kept between calls.
 */
#include "sending/certs/X509Info.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace x509 {

void X509Deleter::operator()(X509* x) const { X509_free(x); }

X509Ptr Parse(const QByteArray& der)
{
    // d2i_X509 moves this pointer past what it decodes, so it is a copy and the start stays
    // available for the length check.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x = d2i_X509(nullptr, &p, der.size());
    // A certificate followed by extra bytes is refused: 1000 bytes holding a 990-byte certificate
    // leave p ten short of the end.
    if (x && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        X509_free(x);
        return nullptr;
    }
    return X509Ptr(x);
}

QByteArray Der(X509* cert)
{
    // With a null output pointer i2d_X509 allocates the buffer itself, so it must be released with
    // OPENSSL_free once copied.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    if (n <= 0) return {};
    QByteArray der(reinterpret_cast<const char*>(out), n);
    OPENSSL_free(out);
    return der;
}

QList<QByteArray> CertificatesOfFile(const QByteArray& bytes)
{
    QList<QByteArray> out;
    // The PEM marker decides the route: a text that has it is never tried as DER, even if no
    // certificate comes out of it.
    if (!bytes.contains("-----BEGIN")) {
        if (Parse(bytes)) out << bytes;
        return out;
    }
    // The BIO reads straight from the caller's bytes without copying them, so they must outlive
    // it.
    BIO* bio = BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()));
    // The PEM reader passes over blocks of other kinds, such as a private key, and gives null when
    // it can read no further certificate. File order and duplicates are kept.
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        out << Der(x);
        X509_free(x);
    }
    BIO_free(bio);
    ERR_clear_error();   // the end of the text is reported as an error
    return out;
}

QByteArray Fingerprint(const QByteArray& der) { return QCryptographicHash::hash(der, QCryptographicHash::Sha256); }

namespace {

QString asn1Text(const ASN1_STRING* s)
{
    if (!s) return {};
    unsigned char* utf8 = nullptr;
    // Converts from whichever ASN.1 string type the certificate uses; a negative length means
    // failure, with nothing to free.
    const int n = ASN1_STRING_to_UTF8(&utf8, s);
    if (n < 0) return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return text;
}

QString entry(const X509_NAME* name, int nid)
{
    // Searching from -1 finds the first entry; when a name has two organisational units, only the
    // first is returned.
    const int i = X509_NAME_get_index_by_NID(name, nid, -1);
    if (i < 0) return {};
    return asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

// A postal address: a sequence of directory strings, written as one line joined by ", ".
QString postalAddress(const X509_NAME* name)
{
    const int i = X509_NAME_get_index_by_NID(name, NID_postalAddress, -1);
    if (i < 0) return {};
    const ASN1_STRING* raw = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    if (!raw) return {};
    // The entry's data is the DER of the attribute value when its type is not a plain string.
    const unsigned char* p = ASN1_STRING_get0_data(raw);
    const long total = ASN1_STRING_length(raw);
    const int type = ASN1_STRING_type(raw);
    if (type != V_ASN1_SEQUENCE) return asn1Text(raw);
    QStringList lines;
    long len = 0;
    int tag = 0, cls = 0;
    const unsigned char* end = p + total;
    // Steps p over the sequence header to the first element; bit 0x80 in the result signals a
    // malformed header. The end was computed beforehand, because p moves here.
    if (ASN1_get_object(&p, &len, &tag, &cls, total) & 0x80 || tag != V_ASN1_SEQUENCE) return {};
    while (p < end) {
        const unsigned char* start = p;
        ASN1_STRING* s = d2i_ASN1_PRINTABLE(nullptr, &p, end - p);
        if (!s) {
            // Both attempts must start at the same element, so the position is restored before the
            // second decoder. If that fails too, the lines gathered so far are still returned.
            p = start;
            ASN1_STRING* u = d2i_DIRECTORYSTRING(nullptr, &p, end - p);
            if (!u) break;
            s = u;
        }
        const QString line = asn1Text(s).trimmed();
        if (!line.isEmpty()) lines << line;
        ASN1_STRING_free(s);
    }
    return lines.join(QStringLiteral(", "));
}

QString altNames(X509* cert, int nid)
{
    GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, nid, nullptr, nullptr));
    if (!names) return {};
    QStringList parts;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        // The type tells which union member is valid, so each case may read only its own. Other
        // kinds, such as IP addresses, are left out.
        switch (g->type) {
        case GEN_EMAIL:
        case GEN_DNS:
        case GEN_URI: parts << asn1Text(g->d.ia5); break;
        case GEN_DIRNAME: {
            char buf[512];
            X509_NAME_oneline(g->d.directoryName, buf, sizeof buf);
            parts << QString::fromUtf8(buf);
            break;
        }
        default: break;
        }
    }
    GENERAL_NAMES_free(names);
    // Qt treats a null string and an empty one as equal, so this drops both and the join leaves no
    // stray commas.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString description(X509* cert, const X509_NAME* name, int altNid)
{
    struct Field {
        const char* label;
        int nid;
    };
    static const Field parsed[] = {
        {"Kraj = ", NID_countryName},
        {"Województwo = ", NID_stateOrProvinceName},
        {"Miasto = ", NID_localityName},
        {"Organizacja = ", NID_organizationName},
        {"Jednostka organizacyjna = ", NID_organizationalUnitName},
        {"Nazwa powszechna = ", NID_commonName},
        {"e-mail = ", NID_pkcs9_emailAddress},
    };
    QString out;
    // Absent fields produce no line at all; a country of PL gives "Kraj = PL" and CR LF.
    auto line = [&](const char* label, const QString& value) {
        if (!value.isEmpty()) out += QString::fromUtf8(label) + value + QStringLiteral("\r\n");
    };
    for (const Field& f : parsed) line(f.label, entry(name, f.nid));
    line("Adres = ", postalAddress(name));
    line("Pseudonim = ", entry(name, NID_pseudonym));
    line("Imię = ", entry(name, NID_givenName));
    line("Nazwisko = ", entry(name, NID_surname));
    line("Numer seryjny = ", entry(name, NID_serialNumber));
    line("Alternatywna nazwa = ", altNames(cert, altNid));
    return out;
}

QString rfc4514(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // This format lists the name's parts in reverse of their encoded order. Clearing the MSB flag
    // keeps letters such as "ł" as UTF-8 instead of escaped bytes.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The data still belongs to the BIO, so the text is copied before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromUtf8(data, n);
    BIO_free(bio);
    return text;
}

QDateTime asn1Time(const ASN1_TIME* t)
{
    struct tm tm {};
    // The null check matters: ASN1_TIME_to_tm takes a null time to mean the current moment. A
    // failure gives an invalid QDateTime.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    // Years count from 1900 and months from 0: 126 and 11 become December 2026.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

} // namespace

QString SubjectCommonName(X509* cert) { return entry(X509_get_subject_name(cert), NID_commonName); }
QString SubjectOrganisation(X509* cert) { return entry(X509_get_subject_name(cert), NID_organizationName); }
QString IssuerCommonName(X509* cert) { return entry(X509_get_issuer_name(cert), NID_commonName); }

QString IssuerDisplayName(X509* cert)
{
    const QString cn = IssuerCommonName(cert);
    return cn.isEmpty() ? entry(X509_get_issuer_name(cert), NID_organizationName) : cn;
}

QString IssuerRfc4514(X509* cert) { return rfc4514(X509_get_issuer_name(cert)); }
QString SubjectRfc4514(X509* cert) { return rfc4514(X509_get_subject_name(cert)); }

QString SerialDecimal(X509* cert)
{
    // Goes through a big number because a serial may be up to 20 octets, too long for a 64-bit
    // integer.
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    if (!bn) return {};
    char* dec = BN_bn2dec(bn);
    const QString s = QString::fromLatin1(dec);
    OPENSSL_free(dec);
    BN_free(bn);
    return s;
}

QDateTime NotBefore(X509* cert) { return asn1Time(X509_get0_notBefore(cert)); }
QDateTime NotAfter(X509* cert) { return asn1Time(X509_get0_notAfter(cert)); }

QString SubjectDescription(X509* cert) { return description(cert, X509_get_subject_name(cert), NID_subject_alt_name); }
QString IssuerDescription(X509* cert) { return description(cert, X509_get_issuer_name(cert), NID_issuer_alt_name); }

bool IsQualified(X509* cert)
{
    // DER content octets of 1.3.6.1.5.5.7.1.3 (qualified statements).
    static const QByteArray qcStatements = QByteArray::fromHex("2b06010505070103");
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        const ASN1_OBJECT* oid = X509_EXTENSION_get_object(X509_get_ext(cert, i));
        const size_t n = OBJ_length(oid);
        const QByteArray encoded(reinterpret_cast<const char*>(OBJ_get0_data(oid)), static_cast<qsizetype>(n));
        // A containment test, so a longer identifier that includes these octets also counts.
        if (encoded.contains(qcStatements)) return true;
    }
    const int i = X509_get_ext_by_NID(cert, NID_certificate_policies, -1);
    return i >= 0 && X509_EXTENSION_get_critical(X509_get_ext(cert, i)) == 1;
}

bool IsRsa(X509* cert)
{
    EVP_PKEY* key = X509_get0_pubkey(cert);
    // The key is borrowed from the certificate and is null when it cannot be decoded. RSA-PSS keys
    // have an identifier of their own and give false.
    return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}

bool CanSignWithRsa(X509* cert)
{
    if (!IsRsa(cert)) return false;
    const uint32_t usage = X509_get_key_usage(cert);   // all bits when the extension is absent
    // Either bit is enough. A key marked for key encipherment alone has usage 0x20, and 0x20 &
    // (0x80 | 0x40) is 0, so it is refused.
    return (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

bool IsCertificateAuthority(X509* cert) { return (X509_get_extension_flags(cert) & EXFLAG_CA) != 0; }

// The argument 1 has the signature verified as well as the names compared; an error (-1) counts as
// not self-signed.
bool IsSelfSigned(X509* cert) { return X509_self_signed(cert, 1) == 1; }

} // namespace x509
