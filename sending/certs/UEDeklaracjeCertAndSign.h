#pragma once
// The certificate list: the store entries, the signing-capable certificates of the chosen stores
// with a label that tells their validity, the selected certificate and its description.
// TCertList presents it as TCert objects with a chosen index.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "sending/certs/CertValidation.h"
#include "sending/certs/CertificateStores.h"
#include "sending/certs/UPodpisElektronicznyIntf.h"
#include "sending/certs/X509Info.h"
#include "sending/queue/UWendraIntf.h"

// One store entry: its name, position in the listing and where it comes from.
struct TStringObject {
    QString S;
    int Index = 0;
    QString AccessType;    // "token", "pliki", "folder"
    QString StorageType;   // the store's identity (a token's serial, a folder)
};

// One listed certificate. Its validity is worked out when its label is first read.
struct TListaCertyfikatowObject {
    int iMagazyn = -1;   // store entry
    int iCert = -1;      // position inside that store when the list was made
    unsigned FValidityReason = 0;
    TCertValidity FValidityResult = TCertValidity::Valid;
    TStoredCertificate Cert;   // fingerprint and key id: how it is found again
    bool Validated = false;
};

// A certificate together with the store entry it came from: what a signing record fixes.
struct TFixedCertificate {
    TStoredCertificate Cert;
    int Store = -1;
};

// Where store entries come from (the program's sources by default; tools and tests set their own).
using TCertStoreMaker = std::function<std::vector<std::unique_ptr<TCertStore>>()>;
void SetCertStoreMaker(TCertStoreMaker maker);
std::vector<std::unique_ptr<TCertStore>> MakeStoresForNewList();

class TCustomPodpisElektroniczny : public IPodpisElektroniczny {
public:
    TCustomPodpisElektroniczny();
    explicit TCustomPodpisElektroniczny(std::vector<std::unique_ptr<TCertStore>> stores);
    ~TCustomPodpisElektroniczny() override;

    void SetListaCertyfikatowIndex(int index) override;
    int GetListaCertyfikatowIndex() const override { return FListaCertyfikatowIndex; }
    QString GetMagazynCertyfikatow(int index) const override;
    QString GetNazwaCertyfikatu(int index) const override;
    int MagazynyCertyfikatowCount() const override { return static_cast<int>(FListaMagazynowCertyfikatow.size()); }
    QString GetListaMagazynowCertyfikatowName() const override { return FListaMagazynowCertyfikatowName; }
    void SetUstawListaMagazynowCertyfikatowName(const QString& names) override;
    int CertyfikatyCount() const override { return static_cast<int>(FListaCertyfikatow.size()); }
    QString getIssuerCM() const override;
    QString getSubject() const override;
    QString getIssuer() const override;
    QString getIssuerName() const override;
    bool sprKluczPrywatny() const override;
    QDateTime sprDateFrom() const override;
    QDateTime sprDateTo() const override;
    bool isQualified() const override;
    QString FriendlyName() const override;
    QByteArray PodpiszBase64(const QByteArray&, bool) override { return {}; }
    QByteArray PodpiszXML(const QByteArray&) override { return {}; }
    bool PodpiszXML(const char*, char*, qint32) override { return false; }
    QString GetLastErrorText() const override { return FLastErrorText; }

    // A listed certificate with its validity (worked out now when not yet done).
    const TListaCertyfikatowObject& ListEntry(int index) const;
    // A listed certificate as its store gave it (no validation).
    const TStoredCertificate& ListedCertificate(int index) const { return FListaCertyfikatow.at(size_t(index)).second.Cert; }
    // Why sources of the chosen stores gave no certificate (files, cards), from the last listing.
    const std::vector<TCertProblem>& Problems() const { return FProblems; }
    // The selected certificate (nullptr when none could be found again).
    const TStoredCertificate* Certyfikat() const { return FCertyfikat ? &*FCertyfikat : nullptr; }
    X509* CertyfikatX509() const { return FCertX509.get(); }
    // The selected certificate with its store; nullopt when none is selected.
    std::optional<TFixedCertificate> SelectedForSigning() const;
    // The private key of a certificate, opened once while it stays the one used (PIN or password asked
    // then). Raises AppError.
    TSigningKey& KeyOf(const TFixedCertificate& fixed);
    TSigningKey& SelectedKey();
    // How often a store was opened to select a certificate.
    int StoreOpenCount() const { return FStoreOpens; }

protected:
    QString FLastErrorText;

private:
    void clearSelection();
    void validate(size_t index) const;
    std::vector<std::unique_ptr<TCertStore>> FStores;
    std::vector<TStringObject> FListaMagazynowCertyfikatow;
    QString FListaMagazynowCertyfikatowName;
    // Labels and validity are filled in on first reading (validation loads the system's roots).
    mutable std::vector<std::pair<QString, TListaCertyfikatowObject>> FListaCertyfikatow;
    mutable std::unique_ptr<TTrustStore> FTrust;
    std::vector<TCertProblem> FProblems;
    int FListaCertyfikatowIndex = -1;
    int FOpenStore = -1;
    std::optional<TStoredCertificate> FCertyfikat;
    x509::X509Ptr FCertX509;
    std::unique_ptr<TSigningKey> FKey;
    QByteArray FKeyFingerprint, FKeyId;   // whose key FKey is
    int FStoreOpens = 0;
};

// The class of signer every certificate list creates: the XAdES signer unless another is set.
using TSignerClass = std::function<std::shared_ptr<TCustomPodpisElektroniczny>()>;
void SetSignerClass(TSignerClass signerClass);
TSignerClass& SignerClass();
std::shared_ptr<TCustomPodpisElektroniczny> MakeDefaultSigner();   // the XAdES signer
std::shared_ptr<TCustomPodpisElektroniczny> MakeSigner();           // of the class in force

class TCert {
public:
    TCert(int index, std::shared_ptr<TCustomPodpisElektroniczny> signer) : Index(index), FSigner(std::move(signer)) {}
    int Index;
    QString Name() const;
    QString NameFull() const;
    QString Issuer() const;
    QString IssuerFull() const;
    QDateTime DataWaznosciOd() const;
    QDateTime DataWaznosciDo() const;
    bool Kwalifikowany() const;

private:
    TCustomPodpisElektroniczny& select() const;
    std::shared_ptr<TCustomPodpisElektroniczny> FSigner;
};

class TCertList {
public:
    // SymboleMagazynu: comma list of store names; empty: "My,TrustedPeople".
    explicit TCertList(const QString& SymboleMagazynu = QString());
    virtual ~TCertList();
    TCertList(const TCertList&) = delete;
    TCertList& operator=(const TCertList&) = delete;

    void Refresh();
    int CertificateCount() const { return static_cast<int>(FCerts.size()); }
    TCert* Certificates(int index) const { return FCerts.at(size_t(index)).get(); }
    // label + " - wystawione przez: " + issuer + " ważny od " + from + " do " + to, one a certificate.
    QStringList GetCertificationList() const;
    // One line a source that gave no certificate: the file or card, ": ", and why.
    QStringList GetProblemList() const;
    static QStringList GetListaMagazynow();

    int CertIndex = -1;
    TCert* Certyfikat() const { return CertIndex >= 0 && CertIndex < CertificateCount() ? Certificates(CertIndex) : nullptr; }
    TCustomPodpisElektroniczny& PodpisEl() const { return *FPodpisEl; }
    IErrorPtr LastError;

protected:
    std::shared_ptr<TCustomPodpisElektroniczny> FPodpisEl;
    std::vector<std::unique_ptr<TCert>> FCerts;
};
