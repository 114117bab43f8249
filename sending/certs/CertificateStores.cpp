/*
 * Lists the certificates held in PKCS#12 files and in a folder of other people's certificates, and
 * joins these sources with the token stores into one ordered set. Options are read from the
 * settings once and then turned into stores. A PKCS#12 store opens each file with openPkcs12,
 * which keeps the outcome beside the file's bytes, so listing and a later key request share one
 * opening and one password question. Opened content becomes a list entry in describePkcs12, and
 * the fingerprint computed there leads back to the key. The helpers empty OpenSSL's error queue
 * after calls that may fail, so that stale errors do not reach later code.
 */
#include "sending/certs/CertificateStores.h"


#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <map>
#include <mutex>

#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/RawFileNames.h"
#include "platform/Registry.h"
#include "sending/certs/X509Info.h"

const QString TCertSourceOptions::RegistryKey = QStringLiteral("Software\\VYRTAL\\Tobrin\\Podpis");

// Each value is looked up on its own: the user's setting wins, and the machine's is read only when
// the user has none.
TCertSourceOptions TCertSourceOptions::FromSettings()
{
    TCertSourceOptions o;
    const Registry user(RegistryRoot::CurrentUser), machine(RegistryRoot::LocalMachine);
    auto read = [&](const char* name) -> std::optional<QString> {
        if (auto v = user.readString(RegistryKey, QString::fromLatin1(name))) return v;
        return machine.readString(RegistryKey, QString::fromLatin1(name));
    };
    // "/a.so; /b.so;" gives two paths: the empty piece after the last separator is dropped and the
    // space before /b.so is trimmed. A piece made only of spaces survives as an empty path, which
    // the module loader refuses because it is not absolute.
    if (auto paths = read("ModulyPKCS11"))
        for (const QString& p : paths->split(QLatin1Char(';'), Qt::SkipEmptyParts)) o.ModulePaths << p.trimmed();
    // Only "0" switches the registered modules off; a missing value or any other text leaves them
    // on.
    if (auto system = read("ModulySystemowe")) o.SystemModules = system->trimmed() != QLatin1String("0");
    o.Pkcs12Folder = Folders::userDataDir() + QStringLiteral("/certyfikaty");
    o.TrustedPeopleFolder = Folders::userDataDir() + QStringLiteral("/osoby");
    auto ask = [](const QString& caption, const QString& prompt) {
        return Prompter::instance().secretInputBox(caption, prompt);
    };
    // LoginWhileListing keeps its default of false here, so listing does not ask for a PIN. The
    // password of a PKCS#12 file can still be asked for while listing.
    o.Pin = ask;
    o.Password = ask;
    return o;
}

// The variable is read each time the secret is wanted, not when the provider is made; caption and
// prompt are ignored because nobody is asked.
TSecretProvider SecretFromEnvironment(const QString& variable)
{
    return [variable](const QString&, const QString&) -> std::optional<QString> {
        const QByteArray name = variable.toLocal8Bit();
        // A variable that is set but empty yields an empty secret, which differs from nullopt:
        // nullopt means that no secret was given.
        if (name.isEmpty() || !qEnvironmentVariableIsSet(name.constData())) return std::nullopt;
        return qEnvironmentVariable(name.constData());
    };
}

// The reference is to one shared object, so a change made through it reaches all later callers.
// The settings are read at the first call and not again.
TCertSourceOptions& DefaultCertSourceOptions()
{
    static TCertSourceOptions options = TCertSourceOptions::FromSettings();
    return options;
}

namespace {
// Kept for the whole process.
struct LoadedProviders {
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* standard = nullptr;
};
LoadedProviders gProviders;
} // namespace

// The first attempt decides for the whole process: if a provider is missing then, later calls
// return false without trying again.
bool EnsureLegacyProvider()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading one provider explicitly stops the default one from loading by itself: load both.
        gProviders.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        gProviders.standard = OSSL_PROVIDER_load(nullptr, "default");
        ERR_clear_error();
    });
    return gProviders.legacy && gProviders.standard;
}

namespace {

// Owns the three objects that PKCS12_parse hands out; the free functions accept null, so partly
// filled content is fine. Keep it behind a reference or unique_ptr, because a copy would free the
// same objects twice.
struct Pkcs12Content {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    ~Pkcs12Content()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
    }
};

class EvpSigningKey : public TSigningKey {
public:
    // Takes its own reference to the key, so the signing key stays usable after the store is gone
    // or has replaced the content of a changed file.
    explicit EvpSigningKey(EVP_PKEY* key) : FKey(key) { EVP_PKEY_up_ref(key); }
    ~EvpSigningKey() override { EVP_PKEY_free(FKey); }
    QByteArray SignSha256(const QByteArray& data) override
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = 0;
        QByteArray sig;
        // No padding is set, so an RSA key signs with OpenSSL's default, PKCS#1 v1.5, as the
        // interface promises. This first pass has no output buffer and only asks for the largest
        // size, 256 bytes for a 2048-bit key.
        bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, FKey) == 1 &&
                  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                                 static_cast<size_t>(data.size())) == 1;
        if (ok) {
            sig.resize(static_cast<qsizetype>(len));
            ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                                reinterpret_cast<const unsigned char*>(data.constData()),
                                static_cast<size_t>(data.size())) == 1;
            // The second call stores the length really written, which may be below the size asked
            // for.
            sig.resize(static_cast<qsizetype>(len));
        }
        // Freed before the result is looked at, so the throwing path does not leak it.
        EVP_MD_CTX_free(ctx);
        if (!ok) {
            ERR_clear_error();
            throw AppError(QStringLiteral("Klucz prywatny nie złożył podpisu."));
        }
        return sig;
    }

private:
    EVP_PKEY* FKey;
};

// One PKCS#12 file, opened once: the empty password first, else the password asked once. A file
// that gives no signing certificate keeps the reason (problem) for the list and the tools.
struct Pkcs12File {
    QByteArray path;    // the file's name as the system keeps it
    QByteArray bytes;   // what was opened; a file that changed is opened again
    // Both flags are false only in a new entry; after openPkcs12 exactly one of them is true.
    bool opened = false;
    bool failed = false;
    // May be set on an opened file too: a certificate whose key is not RSA is listed and its
    // problem reported.
    QString problem;
    std::unique_ptr<Pkcs12Content> content;
};

using Pkcs12Ptr = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;

Pkcs12Ptr decodePkcs12(const QByteArray& bytes)
{
    // d2i_PKCS12 moves the pointer it is given, hence a separate variable instead of the array's
    // own pointer.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, bytes.size()), PKCS12_free);
    ERR_clear_error();
    return p12;
}

// A null password and an empty one are different inputs to PKCS#12 key derivation, and files
// without a password exist in both forms. That is why the password is a pointer here and callers
// try both.
bool parsePkcs12(PKCS12* p12, const QByteArray* password, Pkcs12Content& out)
{
    const bool ok = PKCS12_parse(p12, password ? password->constData() : nullptr, &out.key, &out.cert, &out.ca) == 1;
    ERR_clear_error();
    return ok;
}

// Also false for a file that has no MAC at all, so a caller must check for its presence before
// reading false as a wrong password.
bool macVerifies(PKCS12* p12, const QByteArray* password)
{
    const bool ok = PKCS12_verify_mac(p12, password ? password->constData() : nullptr, password ? int(password->size()) : 0) == 1;
    ERR_clear_error();
    return ok;
}

// A damaged file fails the integrity check (MAC) whatever the password, as a wrong password does. Its
// content tells them apart: a safe that does not read as bags is broken whatever the password, and a
// part that decrypts with the password into well-formed bags or a well-formed key shows the password
// right. A wrong password gives well-formed output only by a rare accident of padding and DER together.
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), void (*)(STACK_OF(PKCS7)*)>;
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)>;

SafesPtr unpackSafes(PKCS12* p12)
{
    SafesPtr safes(PKCS12_unpack_authsafes(p12), [](STACK_OF(PKCS7)* s) { sk_PKCS7_pop_free(s, PKCS7_free); });
    ERR_clear_error();
    return safes;
}

// Takes over the bags as soon as they are unpacked; null stays null and tells the caller that the
// part could not be read.
BagsPtr ownBags(STACK_OF(PKCS12_SAFEBAG)* bags)
{
    ERR_clear_error();
    return BagsPtr(bags, [](STACK_OF(PKCS12_SAFEBAG)* b) { sk_PKCS12_SAFEBAG_pop_free(b, PKCS12_SAFEBAG_free); });
}

bool structureBroken(PKCS12* p12)
{
    const SafesPtr safes = unpackSafes(p12);
    if (!safes) return true;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        // Encrypted parts are passed over, since without the password nothing can be said about
        // them.
        if (PKCS7_type_is_data(p7) && !ownBags(PKCS12_unpack_p7data(p7))) return true;
    }
    return false;
}

// The password can show itself in two places: in an encrypted safe as a whole, or in a shrouded
// key bag inside a safe that is itself plain. One success is enough.
bool somePartDecrypts(PKCS12* p12, const QByteArray* password)
{
    const char* pass = password ? password->constData() : nullptr;
    const int length = password ? int(password->size()) : 0;
    const SafesPtr safes = unpackSafes(p12);
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        if (PKCS7_type_is_encrypted(p7) && ownBags(PKCS12_unpack_p7encdata(p7, pass, length))) return true;
        if (!PKCS7_type_is_data(p7)) continue;
        const BagsPtr bags = ownBags(PKCS12_unpack_p7data(p7));
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            // Other bags in a plain safe are not encrypted under this scheme, so reading them
            // would prove nothing about the password.
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
            PKCS8_PRIV_KEY_INFO* key = PKCS12_decrypt_skey(bag, pass, length);
            ERR_clear_error();
            const bool decrypted = key != nullptr;
            PKCS8_PRIV_KEY_INFO_free(key);
            if (decrypted) return true;
        }
    }
    return false;
}

// Why bytes that are no PKCS#12 structure fail: a PKCS#12 file begins with a DER SEQUENCE whose first
// element is the version INTEGER 3.
QString undecodableReason(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n == 0) return QStringLiteral("plik jest pusty");
    if (b[0] != 0x30 || n < 2) return QStringLiteral("to nie jest plik PKCS#12");
    // Worked example: 30 82 01 F4 has the long form with count 2, so length is 1 * 256 + 244 = 500
    // and header is 4. A file of 300 bytes is then reported as cut off, because 504 > 300.
    qsizetype header = 2, length = b[1];
    if (b[1] & 0x80) {
        const int count = b[1] & 0x7F;
        // A count of 0 is the indefinite form, which DER does not allow; more than 4 length bytes
        // would describe a size far beyond the read limit.
        if (count == 0 || count > 4) return QStringLiteral("plik jest uszkodzony");
        if (n < 2 + count) return QStringLiteral("plik jest niepełny (ucięty)");
        length = 0;
        for (int i = 0; i < count; ++i) length = length * 256 + b[2 + i];
        header += count;
    }
    // Tested before the length, so another kind of DER file that is also cut off is named as the
    // wrong kind and not as an incomplete PKCS#12 file.
    if (n >= header + 3 && !(b[header] == 0x02 && b[header + 1] == 0x01 && b[header + 2] == 0x03))
        return QStringLiteral("to nie jest plik PKCS#12");
    if (header + length > n) return QStringLiteral("plik jest niepełny (ucięty)");
    return QStringLiteral("plik jest uszkodzony");
}

// Why an opened file gives no signing certificate; empty when it gives one.
QString contentProblem(const Pkcs12Content& c)
{
    // Without a key, the certificates come back as the chain: none is the key's own.
    if (!c.cert && c.ca && sk_X509_num(c.ca) > 0) return QStringLiteral("w pliku nie ma klucza prywatnego");
    if (!c.cert) return QStringLiteral("w pliku nie ma certyfikatu");
    if (!c.key) return QStringLiteral("w pliku nie ma klucza prywatnego");
    // EVP_PKEY_RSA is the plain RSA type; a key restricted to RSA-PSS has another id and is
    // refused here too.
    if (EVP_PKEY_get_base_id(c.key) != EVP_PKEY_RSA || !x509::IsRsa(c.cert))
        return QStringLiteral("klucz nie jest kluczem RSA, a podpis wymaga RSA");
    const bool matches = X509_check_private_key(c.cert, c.key) == 1;
    ERR_clear_error();
    if (!matches) return QStringLiteral("klucz prywatny nie pasuje do certyfikatu");
    return {};
}

QString shownFileName(const QByteArray& path)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole name is shown.
    return RawFileNames::Shown(path.mid(path.lastIndexOf('/') + 1));
}

// Brings the entry up to date with the file on disk: read, compare with the cached bytes, decode,
// try without a password, rule out damage, and only then ask. The outcome is left in the entry;
// nothing is returned.
void openPkcs12(Pkcs12File& f, const TSecretProvider& password)
{
    EnsureLegacyProvider();
    // Keeps only the path and the reason. Content from an earlier opening is dropped, so a file
    // that has vanished no longer offers its key.
    auto refuse = [&](const QString& reason) { f = Pkcs12File{f.path, {}, false, true, reason, nullptr}; };
    const RawFileNames::ReadResult read = RawFileNames::Read(f.path, 16 * 1024 * 1024);
    switch (read.failure) {
    case RawFileNames::ReadFailure::None: break;
    case RawFileNames::ReadFailure::Missing: return refuse(QStringLiteral("nie ma takiego pliku"));
    case RawFileNames::ReadFailure::NotAFile: return refuse(QStringLiteral("to nie jest plik"));
    case RawFileNames::ReadFailure::TooLarge: return refuse(QStringLiteral("plik jest za duży na plik certyfikatu"));
    case RawFileNames::ReadFailure::Unreadable: return refuse(QStringLiteral("nie można odczytać pliku"));
    }
    const QByteArray& bytes = *read.bytes;
    // Failures are remembered as well as successes: after a wrong or withheld password the same
    // bytes are not asked about again by this store, only a changed file is.
    if ((f.opened || f.failed) && bytes == f.bytes) return;
    // Marked as failed from the start, so each early return below leaves a consistent entry and
    // only the end of the function turns it into an opened one.
    f = Pkcs12File{f.path, bytes, false, true, QString(), nullptr};
    const Pkcs12Ptr p12 = decodePkcs12(bytes);
    if (!p12) {
        f.problem = undecodableReason(bytes);
        return;
    }
    auto content = std::make_unique<Pkcs12Content>();
    const QByteArray empty;
    bool macOk = macVerifies(p12.get(), &empty) || macVerifies(p12.get(), nullptr);
    bool ok = parsePkcs12(p12.get(), &empty, *content);
    if (!ok) {
        // Fresh content for each attempt, so nothing left by a failed parse mixes with the next
        // one.
        content = std::make_unique<Pkcs12Content>();
        ok = parsePkcs12(p12.get(), nullptr, *content);
    }
    const QString damaged = QStringLiteral("zawartość pliku jest uszkodzona");
    const bool hasMac = PKCS12_mac_present(p12.get()) == 1;
    // Asking is pointless if the file is broken whatever the password, or if the empty or null
    // password is evidently right (the MAC verifies or a part decrypts) and parsing still fails.
    if (!ok && (structureBroken(p12.get()) || (hasMac && macOk) ||
                somePartDecrypts(p12.get(), &empty) || somePartDecrypts(p12.get(), nullptr))) {
        f.problem = damaged;
        return;
    }
    bool asked = false, given = false, decrypts = false;
    if (!ok && !macOk && password) {
        asked = true;
        const auto typed = password(QStringLiteral("Hasło pliku certyfikatu"),
                                    QStringLiteral("Podaj hasło pliku %1:").arg(shownFileName(f.path)));
        if (typed) {
            given = true;
            QByteArray secret = typed->toUtf8();
            macOk = macVerifies(p12.get(), &secret);
            content = std::make_unique<Pkcs12Content>();
            ok = parsePkcs12(p12.get(), &secret, *content);
            // Must come before the secret is overwritten below, and is needed only when parsing
            // failed: it tells a damaged file from a wrong password.
            decrypts = !ok && somePartDecrypts(p12.get(), &secret);
            secret.fill('\0');
        }
    }
    if (!ok) {
        // Without a MAC a wrong password and damage cannot be told apart, so that message names
        // both.
        if (decrypts || (hasMac && macOk)) f.problem = damaged;
        else if (given) f.problem = hasMac ? QStringLiteral("błędne hasło") : QStringLiteral("błędne hasło albo uszkodzony plik");
        else if (asked) f.problem = QStringLiteral("nie podano hasła pliku");
        else f.problem = QStringLiteral("plik jest chroniony hasłem, którego nie podano");
        return;
    }
    f.problem = contentProblem(*content);
    // The entry stays marked as failed, with the reason set just above.
    if (!content->cert) return;   // nothing to list
    f.content = std::move(content);
    f.opened = true;
    f.failed = false;
}

TStoredCertificate describePkcs12(const Pkcs12Content& c)
{
    TStoredCertificate s;
    s.Der = x509::Der(c.cert);
    s.Fingerprint = x509::Fingerprint(s.Der);
    int len = 0;
    // PKCS12_parse stores the friendly name of the bag as the certificate's alias, in UTF-8.
    if (const unsigned char* alias = X509_alias_get0(c.cert, &len))
        s.FriendlyName = QString::fromUtf8(reinterpret_cast<const char*>(alias), len);
    // Uses the same test that produces the reported problem, so a certificate is offered for
    // signing exactly when its file has no problem.
    s.CanSign = contentProblem(c).isEmpty();
    for (int i = 0; c.ca && i < sk_X509_num(c.ca); ++i) s.Chain.push_back(x509::Der(sk_X509_value(c.ca, i)));
    return s;
}

// PKCS#12 files: a folder of them, or one file given by name.
class Pkcs12Store : public TCertStore {
public:
    Pkcs12Store(QByteArray folder, QByteArray singleFile, TSecretProvider password)
        : FFolder(std::move(folder)), FSingle(std::move(singleFile)), FPassword(std::move(password)) {}
    QString Name() const override { return QStringLiteral("My"); }
    QString DisplayName() const override { return QStringLiteral("Osobisty (pliki PKCS#12)"); }

    std::vector<TStoredCertificate> Certificates() override
    {
        std::vector<TStoredCertificate> out;
        FProblems.clear();
        for (const QByteArray& path : files()) {
            // The map entry outlives the listing and carries the cache; a new path starts with an
            // empty entry. Entries of deleted files remain but are not visited.
            Pkcs12File& f = FFiles[path];
            f.path = path;
            openPkcs12(f, FPassword);
            if (f.opened) out.push_back(describePkcs12(*f.content));
            if (!f.problem.isEmpty()) FProblems.push_back({RawFileNames::Shown(path), f.problem});
        }
        return out;
    }

    std::vector<TCertProblem> Problems() const override { return FProblems; }

    // Goes through openPkcs12 again, so a file changed since the listing is read anew and may ask
    // for its password. Matching by fingerprint then refuses a file that now holds another
    // certificate.
    std::unique_ptr<TSigningKey> OpenKey(const TStoredCertificate& cert) override
    {
        for (const QByteArray& path : files()) {
            Pkcs12File& f = FFiles[path];
            f.path = path;
            openPkcs12(f, FPassword);
            if (!f.opened) continue;
            const TStoredCertificate s = describePkcs12(*f.content);
            if (s.Fingerprint != cert.Fingerprint) continue;
            if (!s.CanSign) throw AppError(QStringLiteral("Certyfikat nie ma klucza prywatnego RSA do podpisu."));
            return std::make_unique<EvpSigningKey>(f.content->key);
        }
        throw AppError(QStringLiteral("Nie znaleziono wybranego certyfikatu w plikach PKCS#12."));
    }

private:
    // The folder's ".p12" and ".pfx" files (any case), by the bytes of their names.
    std::vector<QByteArray> files() const
    {
        // A file given by name is taken whatever its extension.
        if (!FSingle.isEmpty()) return {FSingle};
        std::vector<QByteArray> out;
        for (const QByteArray& name : RawFileNames::FilesIn(FFolder)) {
            const QByteArray lower = name.toLower();
            if (lower.endsWith(".p12") || lower.endsWith(".pfx")) out.push_back(RawFileNames::Join(FFolder, name));
        }
        return out;
    }
    QByteArray FFolder, FSingle;
    TSecretProvider FPassword;
    std::map<QByteArray, Pkcs12File> FFiles;
    std::vector<TCertProblem> FProblems;
};

// Certificates of other people: listed by nobody (no key can sign), kept as a store entry.
class TrustedPeopleStore : public TCertStore {
public:
    explicit TrustedPeopleStore(QByteArray folder) : FFolder(std::move(folder)) {}
    QString Name() const override { return QStringLiteral("TrustedPeople"); }
    QString DisplayName() const override { return QStringLiteral("Zaufane osoby"); }
    std::vector<TStoredCertificate> Certificates() override
    {
        std::vector<TStoredCertificate> out;
        for (const QByteArray& name : RawFileNames::FilesIn(FFolder)) {
            // Files that cannot be read, exceed 1 MiB or hold no certificate are skipped without a
            // reported problem; CanSign keeps its default of false for the rest.
            const RawFileNames::ReadResult read = RawFileNames::Read(RawFileNames::Join(FFolder, name), 1024 * 1024);
            if (!read.bytes) continue;
            // A file stands for one certificate: the first it holds.
            const QList<QByteArray> held = x509::CertificatesOfFile(*read.bytes);
            if (held.isEmpty()) continue;
            TStoredCertificate s;
            s.Der = held.first();
            s.Fingerprint = x509::Fingerprint(s.Der);
            out.push_back(std::move(s));
        }
        return out;
    }
    std::unique_ptr<TSigningKey> OpenKey(const TStoredCertificate&) override
    {
        throw AppError(QStringLiteral("Certyfikat z magazynu zaufanych osób nie ma klucza prywatnego."));
    }

private:
    QByteArray FFolder;
};

} // namespace

std::unique_ptr<TCertStore> MakePkcs12FileStore(const QByteArray& file, TSecretProvider password)
{
    // An empty folder with a file name set makes files() return just that name.
    return std::make_unique<Pkcs12Store>(QByteArray(), file, std::move(password));
}

std::vector<std::unique_ptr<TCertStore>> MakeCertStores(const TCertSourceOptions& options)
{
    std::vector<std::unique_ptr<TCertStore>> stores =
        MakeTokenStores(options.ModulePaths, options.SystemModules, options.Pin, options.LoginWhileListing);
    // Making this store reads no file yet; reading and password questions start with
    // Certificates() or OpenKey().
    stores.push_back(std::make_unique<Pkcs12Store>(RawFileNames::Of(options.Pkcs12Folder), QByteArray(), options.Password));
    stores.push_back(std::make_unique<TrustedPeopleStore>(RawFileNames::Of(options.TrustedPeopleFolder)));
    return stores;
}
