// Makes the softhsm2 tokens the certificate and signer tests use, in a folder of the build (its
// softhsm2.conf is what SOFTHSM2_CONF names for the tests):
// - "Dravix Test" (PIN 1234, keys readable without login): a valid certificate with its RSA key,
//   an expired self-signed one with its key, an organisation-only one (no object label) with its key,
//   one without a private key and an EC one with its EC key;
// - "Dravix Karta" (PIN 1234, keys hidden until login): a valid certificate with its RSA key;
// - "Dravix Podpis" (PIN 1234, keys hidden until login), as qualified-signature cards are: a key that
//   needs the PIN again for every signature (CKA_ALWAYS_AUTHENTICATE) with its certificate, and a
//   certificate issued by an intermediate CA that only the card holds, with its key.
// The test CA and each certificate are written beside it as PEM.
// Usage: token_fixture FOLDER SOFTHSM2_MODULE
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <p11-kit/p11-kit.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/SigningPki.h"

namespace {

// The function table of the loaded PKCS#11 module. main sets it before calling the token helpers,
// which go through it without testing for null.
CK_FUNCTION_LIST* F = nullptr;

// Turns a PKCS#11 result other than CKR_OK into an exception, which main reports before it exits
// with 1.
void check(CK_RV rv, const char* what)
{
    if (rv != CKR_OK) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rv));
}

void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Finds the slot whose token carries the label; an empty label asks instead for a slot whose token
// is not initialised yet. Throws when there is none.
CK_SLOT_ID slotOf(const QByteArray& label)
{
    CK_ULONG n = 0;
    // The first call, without a buffer, asks for the number of slots and the second fills the
    // list. CK_TRUE limits both to slots with a token present.
    check(F->C_GetSlotList(CK_TRUE, nullptr, &n), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slotIds(n);
    check(F->C_GetSlotList(CK_TRUE, slotIds.data(), &n), "C_GetSlotList");
    for (CK_SLOT_ID s : slotIds) {
        CK_TOKEN_INFO info;
        check(F->C_GetTokenInfo(s, &info), "C_GetTokenInfo");
        // The label field is 32 bytes padded with blanks and has no terminating zero, so its size
        // is given here and the padding trimmed before the comparison.
        QByteArray l(reinterpret_cast<const char*>(info.label), sizeof info.label);
        if (label.isEmpty() ? !(info.flags & CKF_TOKEN_INITIALIZED) : l.trimmed() == label) return s;
    }
    throw std::runtime_error("no slot for " + label.toStdString());
}

// Takes a free slot through the whole set-up: initialise the token, restart the module, find the
// token again by its label, then log in as security officer to set the user PIN that userSession
// uses.
void initToken(const QByteArray& label)
{
    // C_InitToken reads exactly 32 bytes of label: "Dravix Karta" has 12 characters and gets 20
    // blanks.
    QByteArray padded = label.leftJustified(32, ' ');
    const QByteArray so = "87654321";
    check(F->C_InitToken(slotOf(""), (CK_UTF8CHAR_PTR)so.constData(), so.size(), (CK_UTF8CHAR_PTR)padded.data()),
          "C_InitToken");
    // Slots are numbered anew after an initialisation.
    check(p11_kit_module_finalize(F), "finalize");
    // Finalising ends the module's sessions, so a handle from userSession doesn't survive a later
    // initToken.
    check(p11_kit_module_initialize(F), "initialize");
    CK_SESSION_HANDLE s;
    check(F->C_OpenSession(slotOf(label), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s), "C_OpenSession");
    // The user PIN can be set only by the security officer, in a read/write session, with the same
    // PIN that C_InitToken was given.
    check(F->C_Login(s, CKU_SO, (CK_UTF8CHAR_PTR)so.constData(), so.size()), "C_Login SO");
    const QByteArray pin = "1234";
    check(F->C_InitPIN(s, (CK_UTF8CHAR_PTR)pin.constData(), pin.size()), "C_InitPIN");
    // The officer must log out first, since a token refuses a user login while the officer is
    // logged in.
    F->C_Logout(s);
    F->C_CloseSession(s);
}

// Opens a read/write session logged in as the user, which is needed to store private objects on
// the token. The caller logs out and closes it.
CK_SESSION_HANDLE userSession(const QByteArray& label)
{
    CK_SESSION_HANDLE s;
    check(F->C_OpenSession(slotOf(label), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s), "C_OpenSession");
    const QByteArray pin = "1234";
    check(F->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)pin.constData(), pin.size()), "C_Login");
    return s;
}

// Gives one number of a key as big-endian bytes without leading zeros, the form PKCS#11 uses for
// big integers: 65537 would come out as the three bytes 01 00 01.
QByteArray bn(EVP_PKEY* k, const char* name)
{
    BIGNUM* b = nullptr;
    // With b null OpenSSL allocates the number, so it is freed here after the copy.
    if (!EVP_PKEY_get_bn_param(k, name, &b)) throw std::runtime_error(std::string("no key part ") + name);
    QByteArray out(BN_num_bytes(b), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(b);
    return out;
}

// Collects the attribute template for C_CreateObject. The entries of list hold bare pointers into
// keep, so an Attrs must stay alive, and its values unchanged, until that call has returned.
struct Attrs {
    std::vector<CK_ATTRIBUTE> list;
    std::vector<QByteArray> keep;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    void bytes(CK_ATTRIBUTE_TYPE t, const QByteArray& v)
    {
        keep.push_back(v);
        // The non-const data() gives keep an unshared copy, so the pointer stays good after the
        // caller's array, often a temporary, is gone.
        list.push_back({t, keep.back().data(), CK_ULONG(keep.back().size())});
    }
    // Copies the value as it lies in memory, so T must be the exact PKCS#11 type: the length of
    // the attribute is sizeof v.
    template <typename T> void value(CK_ATTRIBUTE_TYPE t, T v) { bytes(t, QByteArray(reinterpret_cast<const char*>(&v), sizeof v)); }
    void flag(CK_ATTRIBUTE_TYPE t, bool v) { value<CK_BBOOL>(t, v ? CK_TRUE : CK_FALSE); }
    // More than the templates here need: the longest, an RSA key that asks for the PIN each time,
    // has 16 attributes.
    Attrs() { keep.reserve(64); }
};

// Stores a certificate as a public token object. Subject and issuer are taken from the DER itself,
// and id must equal that of the matching key, because programs pair the two by CKA_ID.
void createCertificate(CK_SESSION_HANDLE s, const QByteArray& der, const QByteArray& id, const QByteArray& label)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the pointer it is given, hence the separate p.
    X509* x = d2i_X509(nullptr, &p, der.size());
    auto nameDer = [](const X509_NAME* n) {
        unsigned char* out = nullptr;
        // With out null, i2d_X509_NAME allocates the buffer, which is freed once the bytes are
        // copied.
        const int len = i2d_X509_NAME(n, &out);
        QByteArray d(reinterpret_cast<char*>(out), len);
        OPENSSL_free(out);
        return d;
    };
    Attrs a;
    a.value<CK_OBJECT_CLASS>(CKA_CLASS, CKO_CERTIFICATE);
    a.value<CK_CERTIFICATE_TYPE>(CKA_CERTIFICATE_TYPE, CKC_X_509);
    a.flag(CKA_TOKEN, true);
    // Visible without login even on tokens whose keys are hidden, so a program can list
    // certificates before it asks for a PIN.
    a.flag(CKA_PRIVATE, false);
    a.bytes(CKA_VALUE, der);
    a.bytes(CKA_SUBJECT, nameDer(X509_get_subject_name(x)));
    a.bytes(CKA_ISSUER, nameDer(X509_get_issuer_name(x)));
    a.bytes(CKA_ID, id);
    // An empty label leaves the attribute out instead of storing an empty one.
    if (!label.isEmpty()) a.bytes(CKA_LABEL, label);
    X509_free(x);
    CK_OBJECT_HANDLE h;
    check(F->C_CreateObject(s, a.list.data(), CK_ULONG(a.list.size()), &h), "C_CreateObject certificate");
}

// Stores a private key from PEM under the id of its certificate. With hidden set, the token
// doesn't show the key until the user logs in.
void createKey(CK_SESSION_HANDLE s, const QByteArray& keyPem, const QByteArray& id, bool hidden,
               bool alwaysAuthenticate = false)
{
    BIO* bio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    Attrs a;
    a.value<CK_OBJECT_CLASS>(CKA_CLASS, CKO_PRIVATE_KEY);
    a.flag(CKA_TOKEN, true);
    a.flag(CKA_PRIVATE, hidden);
    a.flag(CKA_SENSITIVE, true);
    a.flag(CKA_SIGN, true);
    if (alwaysAuthenticate) a.flag(CKA_ALWAYS_AUTHENTICATE, true);   // softhsm2 takes it on a private key only
    a.bytes(CKA_ID, id);
    // An RSA key is stored with its primes and CRT values. Any other type is handled as EC, and
    // the curve below is written out rather than read from the key, so only a prime256v1 key fits.
    if (EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA) {
        a.value<CK_KEY_TYPE>(CKA_KEY_TYPE, CKK_RSA);
        a.bytes(CKA_MODULUS, bn(k, "n"));
        a.bytes(CKA_PUBLIC_EXPONENT, bn(k, "e"));
        a.bytes(CKA_PRIVATE_EXPONENT, bn(k, "d"));
        a.bytes(CKA_PRIME_1, bn(k, "rsa-factor1"));
        a.bytes(CKA_PRIME_2, bn(k, "rsa-factor2"));
        a.bytes(CKA_EXPONENT_1, bn(k, "rsa-exponent1"));
        a.bytes(CKA_EXPONENT_2, bn(k, "rsa-exponent2"));
        a.bytes(CKA_COEFFICIENT, bn(k, "rsa-coefficient1"));
    } else {
        a.value<CK_KEY_TYPE>(CKA_KEY_TYPE, CKK_EC);
        a.bytes(CKA_EC_PARAMS, QByteArray::fromHex("06082a8648ce3d030107"));   // prime256v1
        a.bytes(CKA_VALUE, bn(k, "priv"));
    }
    EVP_PKEY_free(k);
    CK_OBJECT_HANDLE h;
    check(F->C_CreateObject(s, a.list.data(), CK_ULONG(a.list.size()), &h), "C_CreateObject key");
}

// How place stores the key: None leaves it off, Readable shows it without login, Hidden sets
// CKA_PRIVATE, and EverySignature sets CKA_PRIVATE and CKA_ALWAYS_AUTHENTICATE.
enum class KeyOnToken { None, Readable, Hidden, EverySignature };

// Writes the certificate beside the tokens as FILE.pem and puts it, with its key as asked, on the token.
void place(CK_SESSION_HANDLE s, const QString& dir, const char* file, const fakes::SigningCert& c, const QByteArray& id,
           const QByteArray& label, KeyOnToken key)
{
    write(dir + QLatin1Char('/') + QLatin1String(file) + QStringLiteral(".pem"), c.CertPem);
    createCertificate(s, c.CertDer, id, label);
    // EverySignature differs from Readable, so it also makes hidden true.
    if (key != KeyOnToken::None) createKey(s, c.KeyPem, id, key != KeyOnToken::Readable, key == KeyOnToken::EverySignature);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: token_fixture FOLDER SOFTHSM2_MODULE\n");
        return 2;
    }
    try {
        const QString dir = QString::fromLocal8Bit(argv[1]);
        // Deletes everything already in the folder, so the argument must name one that belongs to
        // this tool alone. Each run then starts without old tokens.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/tokens"));
        write(dir + QStringLiteral("/softhsm2.conf"),
              "directories.tokendir = " + QFile::encodeName(dir) + "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
        // Must be set before the module is initialised, which is when softhsm2 looks for its
        // configuration. The 1 replaces a value inherited from the environment, so the tokens land
        // in this folder.
        setenv("SOFTHSM2_CONF", QFile::encodeName(dir + QStringLiteral("/softhsm2.conf")).constData(), 1);
        F = p11_kit_module_load(argv[2], 0);
        if (!F) throw std::runtime_error("cannot load the softhsm2 module");
        check(p11_kit_module_initialize(F), "initialize");

        fakes::SigningPki pki;
        write(dir + QStringLiteral("/ca.pem"), pki.CaPem());

        fakes::SigningCertRequest valid;
        valid.Subject = {{"C", "PL"}, {"L", "Warszawa"}, {"O", "Dravix tests"}, {"CN", "Jan Kowalski"}};
        fakes::SigningCertRequest expired;
        expired.Subject = {{"C", "PL"}, {"CN", "Stary Podpis"}};
        // Its validity ran from 400 to 30 days ago.
        expired.SelfSigned = true;
        expired.NotBeforeDays = -400;
        expired.NotAfterDays = -30;
        fakes::SigningCertRequest organisation;
        organisation.Subject = {{"C", "PL"}, {"O", "Firma Testowa sp. z o.o."}};
        fakes::SigningCertRequest withoutKey;
        withoutKey.Subject = {{"C", "PL"}, {"CN", "Bez Klucza"}};
        fakes::SigningCertRequest ec;
        ec.Subject = {{"C", "PL"}, {"CN", "Klucz EC"}};
        ec.Ec = true;

        initToken("Dravix Test");
        CK_SESSION_HANDLE s = userSession("Dravix Test");
        // One certificate for the first token. wanted points at the requests above, and key false
        // leaves the token without the private key.
        struct Item {
            const char* file;
            const fakes::SigningCertRequest* wanted;
            QByteArray id, label;
            bool key;
        };
        // The ids must differ within a token, as they tie each key to its certificate. The empty
        // label of "organisation" becomes a missing CKA_LABEL.
        const Item items[] = {
            {"valid", &valid, QByteArray::fromHex("01"), "Jan Kowalski (karta)", true},
            {"expired", &expired, QByteArray::fromHex("02"), "Stary Podpis", true},
            {"organisation", &organisation, QByteArray::fromHex("03"), "", true},
            {"nokey", &withoutKey, QByteArray::fromHex("04"), "Bez Klucza", false},
            {"ec", &ec, QByteArray::fromHex("05"), "Klucz EC", true},
        };
        for (const Item& i : items)
            place(s, dir, i.file, pki.Issue(*i.wanted), i.id, i.label, i.key ? KeyOnToken::Readable : KeyOnToken::None);
        // Closed before the next initToken restarts the module, after which this handle would mean
        // nothing.
        F->C_Logout(s);
        F->C_CloseSession(s);

        initToken("Dravix Karta");
        s = userSession("Dravix Karta");
        fakes::SigningCertRequest card;
        card.Subject = {{"C", "PL"}, {"CN", "Anna Nowak"}};
        place(s, dir, "card", pki.Issue(card), QByteArray::fromHex("0a"), "Anna Nowak (karta)", KeyOnToken::Hidden);
        F->C_Logout(s);
        F->C_CloseSession(s);

        initToken("Dravix Podpis");
        s = userSession("Dravix Podpis");
        fakes::SigningCertRequest everyTime;
        everyTime.Subject = {{"C", "PL"}, {"CN", "Ewa Podpis"}};
        place(s, dir, "always", pki.Issue(everyTime), QByteArray::fromHex("0b"), "Ewa Podpis (karta)", KeyOnToken::EverySignature);
        fakes::SigningCertRequest sub;
        sub.Subject = {{"C", "PL"}, {"O", "Dravix tests"}, {"CN", "Dravix Test Sub CA"}};
        sub.CertificateAuthority = true;
        // Kept in a variable because it is placed on the card and also acts as issuer of the
        // "viasub" certificate below.
        const fakes::SigningCert subCa = pki.Issue(sub);
        // Stored without its key: the certificate is enough for a program to build the chain from
        // "viasub" to the test CA.
        place(s, dir, "subca", subCa, QByteArray::fromHex("0c"), "Dravix Test Sub CA", KeyOnToken::None);
        fakes::SigningCertRequest viaSub;
        viaSub.Subject = {{"C", "PL"}, {"CN", "Piotr Posredni"}};
        place(s, dir, "viasub", pki.Issue(viaSub, subCa), QByteArray::fromHex("0d"), "Piotr Posredni (karta)", KeyOnToken::Hidden);
        F->C_Logout(s);
        F->C_CloseSession(s);
        p11_kit_module_finalize(F);
        p11_kit_module_release(F);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "token_fixture: %s\n", e.what());
        return 1;
    }
}
