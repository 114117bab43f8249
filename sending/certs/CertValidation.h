#pragma once
// Validation of a certificate as of now against the system's roots plus the certificates of
// $XDG_DATA_HOME/VYRTAL/zaufane/, every problem collected and named as the certificate list shows it.
// Revocation is not checked (no revocation data is fetched).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

enum class TCertValidity { Valid, SelfSigned, Invalid, StorageError, ChainUnvalidated };

// The reasons, in the order the list shows them.
enum TCertReason : unsigned {
    cr_BadData = 1u << 0,
    cr_Revoked = 1u << 1,
    cr_NotYetValid = 1u << 2,
    cr_Expired = 1u << 3,
    cr_InvalidSignature = 1u << 4,
    cr_UnknownCA = 1u << 5,
    cr_CAUnauthorized = 1u << 6,
    cr_CRLNotVerified = 1u << 7,
    cr_OCSPNotVerified = 1u << 8,
    cr_IdentityMismatch = 1u << 9,
    cr_NoKeyUsage = 1u << 10,
    cr_Blocked = 1u << 11,
};

struct TCertValidation {
    TCertValidity Validity = TCertValidity::Valid;
    unsigned Reasons = 0;
};

// The tag of a validity (" >>>(...)", empty for a valid certificate) and the tags of the reasons.
QString ValidityTag(TCertValidity validity);
QString ReasonTags(unsigned reasons);

// Why a signature made with the certificate now would be refused: expired, not yet valid, or a key
// usage without digitalSignature and nonRepudiation. Empty when it may sign. The list still shows such
// certificates with their tags; only signing refuses them.
QString SigningRefusal(const QByteArray& der, const QDateTime& now = QDateTime::currentDateTimeUtc());

class TTrustStore {
public:
    // The system's roots and every certificate file (PEM or DER) of the folder. Reading the system's
    // bundle is costly: make one only when a certificate is to be validated.
    explicit TTrustStore(const QString& trustedFolder);
    ~TTrustStore();
    TTrustStore(const TTrustStore&) = delete;
    TTrustStore& operator=(const TTrustStore&) = delete;
    // chain: further certificates that may complete the path, not trusted themselves.
    TCertValidation Validate(const QByteArray& der, const std::vector<QByteArray>& chain = {}) const;
    // $XDG_DATA_HOME/VYRTAL/zaufane
    static QString DefaultFolder();
    // How many trust stores this process has made (they are made only when needed).
    static int Made();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
