// PKCS#11 tokens found through p11-kit: the modules the system registers (trust-policy modules left
// out) plus module paths from the settings; one store entry per token present.
#include "sending/certs/CertificateStores.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <p11-kit/p11-kit.h>

#include <functional>
#include <map>

#include "platform/Error.h"
#include "sending/certs/X509Info.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// Modules loaded once per process and kept until it ends (a card's session outlives one list).
class Modules {
public:
    static Modules& instance()
    {
        static Modules m;
        return m;
    }
    // The flag is set before loading, so a failed load is not repeated and leaves the list empty
    // for the rest of the process.
    std::vector<CK_FUNCTION_LIST*> system()
    {
        if (!FSystemLoaded) {
            FSystemLoaded = true;
            if (CK_FUNCTION_LIST** mods = p11_kit_modules_load_and_initialize(0)) {
                for (CK_FUNCTION_LIST** m = mods; *m; ++m) {
                    // The option comes back as an allocated string that the caller frees, or null
                    // when it is not set; a module without the option counts as an ordinary token
                    // module.
                    char* trust = p11_kit_config_option(*m, "trust-policy");
                    const bool isTrust = trust && QByteArray(trust) == "yes";
                    free(trust);
                    if (!isTrust) FSystem.push_back(*m);
                }
                free(mods);   // the modules stay loaded
            }
        }
        return FSystem;
    }
    // The result is kept under the path as written, null included: a module that failed to load is
    // not tried again in this process, even if its file appears later.
    CK_FUNCTION_LIST* byPath(const QString& path)
    {
        auto it = FByPath.find(path);
        if (it != FByPath.end()) return it->second;
        CK_FUNCTION_LIST* m = nullptr;
        // Only an absolute path is accepted, because p11-kit would look up a relative name in its
        // own module directory.
        if (QFileInfo(path).isAbsolute() && QFileInfo::exists(path)) {
            m = p11_kit_module_load(QFile::encodeName(path).constData(), 0);
            if (m && p11_kit_module_initialize(m) != CKR_OK) {
                p11_kit_module_release(m);
                m = nullptr;
            }
        }
        FByPath[path] = m;
        return m;
    }

private:
    bool FSystemLoaded = false;
    std::vector<CK_FUNCTION_LIST*> FSystem;
    std::map<QString, CK_FUNCTION_LIST*> FByPath;
};

// Token text fields have a fixed size, are filled up with blanks and have no terminating zero, so
// the size must be passed in and the blanks trimmed.
QString padded(const unsigned char* text, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text), static_cast<qsizetype>(size)).trimmed();
}

// Asks twice, first for the length and then for the value. A missing, hidden or oversized
// attribute and a refused call all give an empty array, so callers cannot tell these from an
// attribute that is really empty.
QByteArray attribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE a{type, nullptr, 0};
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION ||
        a.ulValueLen > 1024 * 1024)
        return {};
    QByteArray v(static_cast<qsizetype>(a.ulValueLen), '\0');
    a.pValue = v.data();
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
    return v;
}

std::vector<CK_OBJECT_HANDLE> find(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls)
{
    std::vector<CK_OBJECT_HANDLE> out;
    CK_ATTRIBUTE t{CKA_CLASS, &cls, sizeof cls};
    if (f->C_FindObjectsInit(s, &t, 1) != CKR_OK) return out;
    // Handles arrive in batches of up to 32 until an error or an empty batch. The limit of 4096 is
    // checked between batches, which stops a module that never reports the end.
    CK_OBJECT_HANDLE h[32];
    CK_ULONG n = 0;
    while (f->C_FindObjects(s, h, 32, &n) == CKR_OK && n > 0 && out.size() < 4096) out.insert(out.end(), h, h + n);
    // A session allows one search at a time; without this call the next C_FindObjectsInit on it
    // would be refused.
    f->C_FindObjectsFinal(s);
    return out;
}

// Reads a number or flag from raw attribute bytes. A length other than the type's own, such as the
// empty array of a missing attribute, gives the default; memcpy avoids relying on the alignment of
// the bytes.
template <typename T> T scalar(const QByteArray& v, T dflt)
{
    if (v.size() != sizeof(T)) return dflt;
    T t;
    memcpy(&t, v.constData(), sizeof(T));
    return t;
}

QByteArray rsaModulus(X509* cert)
{
    BIGNUM* n = nullptr;
    // A key of another type has no "n" parameter and gives an empty result, which cannot equal a
    // modulus reported by a token.
    if (!EVP_PKEY_get_bn_param(X509_get0_pubkey(cert), "n", &n)) return {};
    QByteArray out(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(n);
    return out;
}

// The slots that hold a token (at most 256); none when the module does not answer.
std::vector<CK_SLOT_ID> slotsWithToken(CK_FUNCTION_LIST* f)
{
    CK_ULONG n = 0;
    if (!f || f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0 || n > 256) return {};
    std::vector<CK_SLOT_ID> slotIds(n);
    if (f->C_GetSlotList(CK_TRUE, slotIds.data(), &n) != CKR_OK) return {};
    // The second call sets n to the number really written; a token removed between the two calls
    // makes it smaller than the first count.
    slotIds.resize(n);
    return slotIds;
}

// Makes moduli comparable: a card may report 00 C1 5A where OpenSSL writes C1 5A. A lone zero byte
// and an empty array stay as they are.
QByteArray withoutLeadingZeros(QByteArray v)
{
    while (v.size() > 1 && v[0] == '\0') v.remove(0, 1);
    return v;
}

// A key on a token. A key marked CKA_ALWAYS_AUTHENTICATE (qualified-signature cards) needs a
// context-specific login after every C_SignInit: reauthenticate does it, once per signature.
class TokenKey : public TSigningKey {
public:
    // The session belongs to the TokenStore and is only borrowed, so the store must outlive the
    // key.
    TokenKey(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, std::function<void()> reauthenticate)
        : F(f), S(s), K(key), FReauthenticate(std::move(reauthenticate))
    {
    }
    QByteArray SignSha256(const QByteArray& data) override
    {
        // DigestInfo of SHA-256 followed by the digest, signed with plain PKCS#1 v1.5 (any card does it).
        QByteArray input = QByteArray::fromHex("3031300d060960864801650304020105000420") +
                           QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        // CKM_RSA_PKCS pads but does not hash, so the card receives 51 bytes: 19 of prefix and 32
        // of digest.
        CK_MECHANISM mech{CKM_RSA_PKCS, nullptr, 0};
        CK_ULONG len = 0;
        auto in = reinterpret_cast<CK_BYTE_PTR>(input.data());
        // Has to come before the reauthentication, since a context-specific login applies to the
        // operation that is already open.
        if (F->C_SignInit(S, &mech, K) != CKR_OK) throw AppError(QStringLiteral("Karta nie złożyła podpisu."));
        if (FReauthenticate) {
            try {
                FReauthenticate();
            } catch (...) {
                abandon(in, CK_ULONG(input.size()));
                throw;
            }
        }
        // The length query keeps the operation (and its login) for the signature itself.
        if (F->C_Sign(S, in, CK_ULONG(input.size()), nullptr, &len) != CKR_OK || len == 0 || len > 4096) {
            abandon(in, CK_ULONG(input.size()));
            throw AppError(QStringLiteral("Karta nie złożyła podpisu."));
        }
        // Sized by the length query, 256 bytes for a 2048-bit key; the second call then reports
        // the length really written.
        QByteArray sig(static_cast<qsizetype>(len), '\0');
        if (F->C_Sign(S, in, CK_ULONG(input.size()), reinterpret_cast<CK_BYTE_PTR>(sig.data()), &len) != CKR_OK)
            throw AppError(QStringLiteral("Karta nie złożyła podpisu."));
        sig.resize(static_cast<qsizetype>(len));
        return sig;
    }

private:
    // Ends a signing operation left open (a C_Sign that fails ends it), so the next C_SignInit is not refused.
    void abandon(CK_BYTE_PTR in, CK_ULONG size)
    {
        CK_BYTE sink[8];
        CK_ULONG len = sizeof sink;
        F->C_Sign(S, in, size, sink, &len);
    }
    CK_FUNCTION_LIST* F;
    CK_SESSION_HANDLE S;
    CK_OBJECT_HANDLE K;
    std::function<void()> FReauthenticate;
};

class TokenStore : public TCertStore {
public:
    TokenStore(CK_FUNCTION_LIST* f, QString label, QString serial, TSecretProvider pin, bool loginWhileListing)
        : F(f), FLabel(std::move(label)), FSerial(std::move(serial)), FPin(std::move(pin)), FLoginWhileListing(loginWhileListing)
    {
    }
    ~TokenStore() override
    {
        if (FSession != CK_INVALID_HANDLE) {
            if (FLoggedIn) F->C_Logout(FSession);
            F->C_CloseSession(FSession);
        }
    }
    QString Name() const override { return QStringLiteral("My"); }
    QString DisplayName() const override { return FLabel; }
    QString Identity() const override { return FSerial; }

    // Opens the session, logs in if the options ask for it, collects the private keys, and then
    // matches each certificate with them. OpenKey calls this too, so Problems() reflects that run
    // as well.
    std::vector<TStoredCertificate> Certificates() override
    {
        std::vector<TStoredCertificate> out;
        FProblems.clear();
        try {
            if (!open()) {
                FProblems.push_back({FLabel, QStringLiteral("nie można otworzyć sesji karty")});
                return out;
            }
            // FFlags is filled by open(), so this test is meaningful only after it. A failed login
            // throws, and the catch below turns it into a reported problem instead of ending the
            // whole listing.
            if (FLoginWhileListing && (FFlags & CKF_LOGIN_REQUIRED) && !FLoggedIn && FPin) login();
        } catch (const AppError& e) {
            FProblems.push_back({FLabel, e.message()});
            return out;   // a token that cannot be opened contributes nothing
        }
        struct Key {
            QByteArray id, modulus;
            bool rsa, sign;
        };
        std::vector<Key> keys;
        for (CK_OBJECT_HANDLE k : find(F, FSession, CKO_PRIVATE_KEY)) {
            // The default matters: CKK_RSA is 0, so a default of zero would make a key with an
            // unreadable type look like RSA.
            const auto type = scalar<CK_KEY_TYPE>(attribute(F, FSession, k, CKA_KEY_TYPE), CK_KEY_TYPE(~0ul));
            const auto sign = scalar<CK_BBOOL>(attribute(F, FSession, k, CKA_SIGN), CK_FALSE);
            // An empty modulus means that the token did not give it; the key is then matched by
            // id, type and signing flag alone.
            keys.push_back({attribute(F, FSession, k, CKA_ID), withoutLeadingZeros(attribute(F, FSession, k, CKA_MODULUS)),
                            type == CKK_RSA, sign == CK_TRUE});
        }
        // A token that hides its keys until login: listed by key usage, the key confirmed at signing.
        const bool keysHidden = keys.empty() && !FLoggedIn && (FFlags & CKF_LOGIN_REQUIRED);
        for (CK_OBJECT_HANDLE c : find(F, FSession, CKO_CERTIFICATE)) {
            TStoredCertificate s;
            s.Der = attribute(F, FSession, c, CKA_VALUE);
            // An object whose value is not a readable X.509 certificate is left out without a
            // reported problem.
            auto x = x509::Parse(s.Der);
            if (!x) continue;
            s.Fingerprint = x509::Fingerprint(s.Der);
            s.KeyId = attribute(F, FSession, c, CKA_ID);
            s.FriendlyName = QString::fromUtf8(attribute(F, FSession, c, CKA_LABEL));
            // A CA certificate is no signing certificate even when a key shares its id.
            const bool usable = x509::IsRsa(x.get()) && !x509::IsCertificateAuthority(x.get());
            if (keysHidden) {
                // With no key visible there is nothing to match, so each RSA certificate that is
                // not a CA is offered; OpenKey logs in and looks for the real key.
                s.CanSign = usable;
            } else {
                // Comparing the modulus as well as the id keeps a certificate from being paired
                // with another key that carries the same id.
                const QByteArray modulus = withoutLeadingZeros(rsaModulus(x.get()));
                for (const Key& k : keys)
                    if (k.id == s.KeyId && k.rsa && k.sign && (k.modulus.isEmpty() || k.modulus == modulus))
                        s.CanSign = usable;
            }
            out.push_back(std::move(s));
        }
        // A card often holds the intermediate certificates of its issuer: each certificate gets the
        // card's CA certificates as the untrusted part of its chain.
        std::vector<QByteArray> authorities;
        // Runs after the list is complete, because a CA certificate may come later on the card
        // than the certificates that need it.
        for (const TStoredCertificate& s : out)
            if (const auto x = x509::Parse(s.Der); x && x509::IsCertificateAuthority(x.get())) authorities.push_back(s.Der);
        // With one signing certificate L and authorities A and B on the card, L gets A and B, A
        // gets only B, and B gets only A.
        for (TStoredCertificate& s : out)
            for (const QByteArray& ca : authorities)
                if (ca != s.Der) s.Chain.push_back(ca);
        return out;
    }

    std::vector<TCertProblem> Problems() const override { return FProblems; }

    // The order counts: open() sets the flags, login makes hidden keys visible, the new listing
    // confirms that the certificate is still on the card, and only then is its key searched for.
    std::unique_ptr<TSigningKey> OpenKey(const TStoredCertificate& cert) override
    {
        if (!open()) throw AppError(QStringLiteral("Karty \"%1\" nie ma w czytniku.").arg(FLabel));
        if (!FLoggedIn && (FFlags & CKF_LOGIN_REQUIRED)) login();
        bool present = false;
        // The key id is compared too, since the same certificate may be stored twice on a card
        // under different ids.
        for (const TStoredCertificate& c : Certificates())
            present = present || (c.Fingerprint == cert.Fingerprint && c.KeyId == cert.KeyId);
        if (!present) throw AppError(QStringLiteral("Na karcie \"%1\" nie ma już wybranego certyfikatu.").arg(FLabel));
        auto x = x509::Parse(cert.Der);
        const QByteArray modulus = x ? withoutLeadingZeros(rsaModulus(x.get())) : QByteArray();
        for (CK_OBJECT_HANDLE k : find(F, FSession, CKO_PRIVATE_KEY)) {
            // The same tests as in the listing are applied to the live objects, because a listing
            // made before login may have offered the certificate without having seen any key.
            if (attribute(F, FSession, k, CKA_ID) != cert.KeyId) continue;
            if (scalar<CK_KEY_TYPE>(attribute(F, FSession, k, CKA_KEY_TYPE), CK_KEY_TYPE(~0ul)) != CKK_RSA) continue;
            if (scalar<CK_BBOOL>(attribute(F, FSession, k, CKA_SIGN), CK_FALSE) != CK_TRUE) continue;
            const QByteArray keyModulus = withoutLeadingZeros(attribute(F, FSession, k, CKA_MODULUS));
            if (!keyModulus.isEmpty() && keyModulus != modulus) continue;
            std::function<void()> reauthenticate;
            // A token that does not know this attribute gives the default of false, so its key
            // signs on the ordinary login alone.
            if (scalar<CK_BBOOL>(attribute(F, FSession, k, CKA_ALWAYS_AUTHENTICATE), CK_FALSE) == CK_TRUE)
                reauthenticate = [this] { contextLogin(); };
            // The key borrows the session, and the reauthentication calls back into this store;
            // neither may be used once the store is destroyed.
            return std::make_unique<TokenKey>(F, FSession, k, std::move(reauthenticate));
        }
        throw AppError(QStringLiteral("Na karcie \"%1\" nie ma klucza prywatnego RSA do podpisu tym certyfikatem.").arg(FLabel));
    }

private:
    // The token's slot found again by its serial number; one session kept for the store's life.
    bool open()
    {
        // An open session is reused without looking at the slots again, so login state and object
        // handles stay tied to one session.
        if (FSession != CK_INVALID_HANDLE) return true;
        for (const CK_SLOT_ID slot : slotsWithToken(F)) {
            CK_TOKEN_INFO info;
            if (F->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
            // Serial and label are cleaned by the same function as when the store was made; a
            // difference between the two would make the token impossible to find again.
            if (padded(info.serialNumber, sizeof info.serialNumber) != FSerial ||
                padded(info.label, sizeof info.label) != FLabel)
                continue;
            if (F->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &FSession) != CKR_OK) return false;
            // Kept from the moment of opening, since the login decisions in Certificates() and
            // OpenKey() depend on it.
            FFlags = info.flags;
            return true;
        }
        return false;
    }

    // Asked once; a wrong PIN is never tried again (cards lock).
    void login()
    {
        enter(CKU_USER, QStringLiteral("Podaj PIN karty \"%1\":").arg(FLabel));
        // Reached only when enter() returns normally; it throws on any failure, and the flag then
        // stays false.
        FLoggedIn = true;
    }

    // The PIN for one signature of a key that needs it every time; asked afresh for each one.
    void contextLogin()
    {
        enter(CKU_CONTEXT_SPECIFIC, QStringLiteral("Podaj PIN karty \"%1\", aby złożyć podpis:").arg(FLabel));
    }

    // One login of the kind; after a wrong or withheld PIN no further login of the store is tried.
    void enter(CK_USER_TYPE kind, const QString& prompt)
    {
        // The flag is shared by both kinds of login and is not reset, so after one failure this
        // store makes no further attempt on the card.
        if (FLoginFailed) throw AppError(QStringLiteral("Logowanie do karty \"%1\" już się nie powiodło.").arg(FLabel));
        if (!FPin) throw AppError(QStringLiteral("Nie można zapytać o PIN karty \"%1\".").arg(FLabel));
        const auto pin = FPin(QStringLiteral("PIN karty"), prompt);
        if (!pin) {
            // A cancelled question counts as a failure too, so the user is not asked again by this
            // store.
            FLoginFailed = true;
            throw AppError(QStringLiteral("Nie podano PIN-u karty \"%1\".").arg(FLabel));
        }
        QByteArray secret = pin->toUtf8();
        const CK_RV rv = F->C_Login(FSession, kind, reinterpret_cast<CK_UTF8CHAR_PTR>(secret.data()), CK_ULONG(secret.size()));
        // Overwritten straight after the login and before any throw, so this copy of the PIN is
        // cleared on success and failure alike.
        secret.fill('\0');
        // Login state is shared by all sessions of the process on a token, so "already logged in"
        // is a success for the user login. A context-specific login must really succeed, because
        // it authorizes a single signature.
        if (rv == CKR_OK || (kind == CKU_USER && rv == CKR_USER_ALREADY_LOGGED_IN)) return;
        FLoginFailed = true;
        if (rv == CKR_PIN_INCORRECT)
            throw AppError(QStringLiteral("Niepoprawny PIN karty \"%1\". Nie ponowiono próby, aby nie zablokować karty.").arg(FLabel));
        if (rv == CKR_PIN_LOCKED) throw AppError(QStringLiteral("Karta \"%1\" jest zablokowana.").arg(FLabel));
        // The code is shown in hexadecimal, as the PKCS#11 headers write it: CKR_PIN_EXPIRED
        // appears as 0xa3.
        throw AppError(QStringLiteral("Logowanie do karty \"%1\" nie powiodło się (kod 0x%2).").arg(FLabel).arg(rv, 0, 16));
    }

    CK_FUNCTION_LIST* F;
    QString FLabel, FSerial;
    TSecretProvider FPin;
    bool FLoginWhileListing;
    CK_SESSION_HANDLE FSession = CK_INVALID_HANDLE;
    CK_FLAGS FFlags = 0;
    bool FLoggedIn = false;
    bool FLoginFailed = false;
    std::vector<TCertProblem> FProblems;
};

void addTokens(CK_FUNCTION_LIST* f, const TSecretProvider& pin, bool loginWhileListing,
               std::vector<std::unique_ptr<TCertStore>>& out)
{
    for (const CK_SLOT_ID slot : slotsWithToken(f)) {
        CK_TOKEN_INFO info;
        // A token that is not initialized yet is passed over, as is a slot that does not answer.
        // No session is opened here; the store does that when first used.
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) continue;
        out.push_back(std::make_unique<TokenStore>(f, padded(info.label, sizeof info.label),
                                                   padded(info.serialNumber, sizeof info.serialNumber), pin,
                                                   loginWhileListing));
    }
}

} // namespace

// Registered modules come first, then those from the paths in their given order, and this fixes
// the order of the token entries.
std::vector<std::unique_ptr<TCertStore>> MakeTokenStores(const QStringList& modulePaths, bool systemModules,
                                                         TSecretProvider pin, bool loginWhileListing)
{
    std::vector<std::unique_ptr<TCertStore>> out;
    std::vector<CK_FUNCTION_LIST*> modules;
    if (systemModules) modules = Modules::instance().system();
    for (const QString& path : modulePaths) {
        CK_FUNCTION_LIST* m = Modules::instance().byPath(path);
        // A path that could not be loaded gives null and is skipped. The comparison is by
        // function-list pointer, so a module named twice does not list its tokens twice.
        if (m && std::find(modules.begin(), modules.end(), m) == modules.end()) modules.push_back(m);
    }
    for (CK_FUNCTION_LIST* m : modules) addTokens(m, pin, loginWhileListing, out);
    return out;
}
