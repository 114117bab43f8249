#pragma once
// Where certificates come from on Linux. Each source is one store entry of the certificate list:
// - "My": every PKCS#11 token present (one entry each, shown under the token's label) and the
//   PKCS#12 files of $XDG_DATA_HOME/VYRTAL/certyfikaty/;
// - "TrustedPeople": a folder of certificates without keys ($XDG_DATA_HOME/VYRTAL/osoby/).
// A certificate is found again by its fingerprint (and, on a token, the token's serial and the key's
// id), never by its position.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Asks for a secret (PIN or password); nullopt when the user cancels.
using TSecretProvider = std::function<std::optional<QString>(const QString& caption, const QString& prompt)>;

// A secret taken from an environment variable (command-line tools); nullopt when it is not set.
TSecretProvider SecretFromEnvironment(const QString& variable);

// Settings of the sources. Defaults: the registered p11-kit modules plus the module paths of the
// setting "Software\VYRTAL\Tobrin\Podpis" / "ModulyPKCS11" (separated by ";"); the value
// "ModulySystemowe" = 0 leaves the registered modules out. Secrets come from the prompter.
struct TCertSourceOptions {
    QStringList ModulePaths;
    bool SystemModules = true;
    QString Pkcs12Folder;          // $XDG_DATA_HOME/VYRTAL/certyfikaty
    QString TrustedPeopleFolder;   // $XDG_DATA_HOME/VYRTAL/osoby
    TSecretProvider Pin;
    TSecretProvider Password;
    // A token that hides its keys until login is logged into while listing (when a PIN is given
    // without asking the user, as the command-line tools do); otherwise its certificates are listed
    // by key usage and the key is confirmed after login at signing.
    bool LoginWhileListing = false;

    static const QString RegistryKey;
    static TCertSourceOptions FromSettings();
};
// The options every new certificate list uses (tools and tests replace them).
TCertSourceOptions& DefaultCertSourceOptions();

// A private key that signs SHA-256 digests with RSA PKCS#1 v1.5.
class TSigningKey {
public:
    virtual ~TSigningKey() = default;
    // The signature of the data (hashed here with SHA-256). Raises AppError.
    virtual QByteArray SignSha256(const QByteArray& data) = 0;
};

// One certificate of a store.
struct TStoredCertificate {
    QByteArray Der;
    QByteArray Fingerprint;          // SHA-256 of Der
    QString FriendlyName;            // PKCS#12 friendly name or the token object's label
    bool CanSign = false;            // an RSA private key for signing goes with it (key usage not checked)
    QByteArray KeyId;                // token: CKA_ID of the certificate and its key
    std::vector<QByteArray> Chain;   // further certificates that came with it (DER), untrusted
};

// Why one source of a store (a file, a card) gave no certificate: the file or token, and the reason.
struct TCertProblem {
    QString Source;
    QString Reason;
    QString Text() const { return Source + QStringLiteral(": ") + Reason; }
};

class TCertStore {
public:
    virtual ~TCertStore() = default;
    // "My" or "TrustedPeople".
    virtual QString Name() const = 0;
    virtual QString DisplayName() const = 0;
    // The certificates in store order; a store that cannot be read gives none.
    virtual std::vector<TStoredCertificate> Certificates() = 0;
    // The key of a certificate found again by fingerprint (and key id); raises AppError with the reason.
    virtual std::unique_ptr<TSigningKey> OpenKey(const TStoredCertificate& cert) = 0;
    // What the last Certificates() could not read, one entry a source, in store order.
    virtual std::vector<TCertProblem> Problems() const { return {}; }
    // Identity of the store beyond its name (a token's serial number), to find it again.
    virtual QString Identity() const { return DisplayName(); }
};

// Every store entry, in listing order: tokens, the PKCS#12 folder, the trusted-people folder.
std::vector<std::unique_ptr<TCertStore>> MakeCertStores(const TCertSourceOptions& options);

// Single sources, for the command-line tools.
// The file is named by its bytes (RawFileNames): a name that is not UTF-8 is opened as it is.
std::unique_ptr<TCertStore> MakePkcs12FileStore(const QByteArray& file, TSecretProvider password);
std::vector<std::unique_ptr<TCertStore>> MakeTokenStores(const QStringList& modulePaths, bool systemModules,
                                                         TSecretProvider pin, bool loginWhileListing);

// PKCS#12 reading with the legacy and default providers both loaded (files exported elsewhere with
// older ciphers open too). False when one of them could not be loaded.
bool EnsureLegacyProvider();
