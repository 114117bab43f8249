/*
 * Lists signing certificates from a set of stores and keeps one selected, together with an opened
 * key. Setting the store names fills the listing; a label gets its validity tags when first read;
 * setting an index finds the certificate again in its store; SelectedForSigning and KeyOf then
 * lead to the key. TCert objects hold an index and a shared signer, so reading the details of one
 * moves the selection that the others see. A TFixedCertificate is a copy, which later moves of the
 * selection do not change.
 */
#include "sending/certs/UEDeklaracjeCertAndSign.h"

#include <QLocale>

#include "platform/Error.h"

namespace {
TCertStoreMaker& storeMaker()
{
    static TCertStoreMaker maker;
    return maker;
}

// Converts to local time before dropping the time: 23:30 UTC on 31 December is shown as 1 January
// where the clock is an hour ahead.
QString shortDate(const QDateTime& t) { return QLocale().toString(t.toLocalTime().date(), QLocale::ShortFormat); }
} // namespace

void SetCertStoreMaker(TCertStoreMaker maker) { storeMaker() = std::move(maker); }

std::vector<std::unique_ptr<TCertStore>> MakeStoresForNewList()
{
    if (storeMaker()) return storeMaker()();
    return MakeCertStores(DefaultCertSourceOptions());
}

// ---------------------------------------------------------------------------------------------
// TCustomPodpisElektroniczny

TCustomPodpisElektroniczny::TCustomPodpisElektroniczny() : TCustomPodpisElektroniczny(MakeStoresForNewList()) {}

TCustomPodpisElektroniczny::TCustomPodpisElektroniczny(std::vector<std::unique_ptr<TCertStore>> stores)
    : FStores(std::move(stores))
{
    // Entry i describes FStores[i], so one index is valid for both vectors.
    for (size_t i = 0; i < FStores.size(); ++i) {
        TStringObject o;
        o.S = FStores[i]->Name();
        o.Index = static_cast<int>(i);
        o.StorageType = FStores[i]->Identity();
        FListaMagazynowCertyfikatow.push_back(o);
    }
}

TCustomPodpisElektroniczny::~TCustomPodpisElektroniczny() = default;

QString TCustomPodpisElektroniczny::GetMagazynCertyfikatow(int index) const
{
    if (index < 0 || index >= MagazynyCertyfikatowCount()) return {};
    return FStores[size_t(index)]->DisplayName();
}

QString TCustomPodpisElektroniczny::GetNazwaCertyfikatu(int index) const
{
    if (index < 0 || index >= CertyfikatyCount()) return {};
    validate(size_t(index));
    return FListaCertyfikatow[size_t(index)].first;
}

const TListaCertyfikatowObject& TCustomPodpisElektroniczny::ListEntry(int index) const
{
    // at() throws on a bad index before validate uses it without a check. validate changes the
    // entry in place, so the reference shows its results; it dies when the listing is refilled.
    const TListaCertyfikatowObject& o = FListaCertyfikatow.at(size_t(index)).second;
    validate(size_t(index));
    return o;
}

// The label's validity tag and reason tags, against the system's roots loaded on the first need.
void TCustomPodpisElektroniczny::validate(size_t index) const
{
    auto& [label, o] = FListaCertyfikatow[index];
    // The tags are appended to the label, so a second pass would double them; the flag stops that.
    if (o.Validated) return;
    o.Validated = true;
    if (!FTrust) FTrust = std::make_unique<TTrustStore>(TTrustStore::DefaultFolder());
    TCertValidation v = FTrust->Validate(o.Cert.Der, o.Cert.Chain);
    const auto x = x509::Parse(o.Cert.Der);
    if (x && !x509::CanSignWithRsa(x.get())) {
        // A certificate that fails the RSA check gets this reason whatever its validity. Valid and
        // ChainUnvalidated then turn into Invalid; another verdict stays as the trust store gave
        // it.
        v.Reasons |= cr_NoKeyUsage;
        if (v.Validity == TCertValidity::Valid || v.Validity == TCertValidity::ChainUnvalidated)
            v.Validity = TCertValidity::Invalid;
    }
    o.FValidityReason = v.Reasons;
    o.FValidityResult = v.Validity;
    label += ValidityTag(v.Validity) + ReasonTags(v.Reasons);
}

void TCustomPodpisElektroniczny::clearSelection()
{
    // Both go together, so the parsed X509 never describes another certificate than FCertyfikat.
    // The key stays open, since KeyOf checks for itself whose it is.
    FCertX509.reset();
    FCertyfikat.reset();
}

// Drops the index, selection, key and problems of the former listing before reading the stores, so
// nothing refers to old entries. An empty names string takes every store.
void TCustomPodpisElektroniczny::SetUstawListaMagazynowCertyfikatowName(const QString& names)
{
    FListaMagazynowCertyfikatowName = names;
    FListaCertyfikatow.clear();
    FListaCertyfikatowIndex = -1;
    FProblems.clear();
    clearSelection();
    FKey.reset();
    FOpenStore = -1;
    QStringList wanted;
    // "My, TrustedPeople" becomes "my" and "trustedpeople"; store names are lowered for the
    // comparison too, so case and spaces around commas do not matter.
    for (const QString& n : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) wanted << n.trimmed().toLower();
    for (size_t s = 0; s < FStores.size(); ++s) {
        if (!wanted.isEmpty() && !wanted.contains(FStores[s]->Name().toLower())) continue;
        const std::vector<TStoredCertificate> certs = FStores[s]->Certificates();
        for (const TCertProblem& p : FStores[s]->Problems()) FProblems.push_back(p);
        for (size_t c = 0; c < certs.size(); ++c) {
            const TStoredCertificate& cert = certs[c];
            if (!cert.CanSign) continue;
            auto x = x509::Parse(cert.Der);
            if (!x) continue;
            QString label = cert.FriendlyName;
            if (label.isEmpty()) label = x509::SubjectCommonName(x.get());
            if (label.isEmpty()) label = x509::SubjectOrganisation(x.get());
            TListaCertyfikatowObject o;
            o.iMagazyn = static_cast<int>(s);
            // Skipped certificates count too: if the first of two in a store cannot sign, the
            // second has iCert 1 although it is that store's first listed entry.
            o.iCert = static_cast<int>(c);
            o.Cert = cert;
            FListaCertyfikatow.emplace_back(label, std::move(o));
        }
    }
}

void TCustomPodpisElektroniczny::SetListaCertyfikatowIndex(int index)
{
    // Repeating the index returns at once, so several fields of one certificate are read with one
    // store opening. Refilling the listing sets the index to -1, so the same number is then looked
    // up afresh.
    if (index == FListaCertyfikatowIndex) return;
    FListaCertyfikatowIndex = index;
    clearSelection();
    if (index < 0 || index >= CertyfikatyCount()) return;
    const TListaCertyfikatowObject& o = FListaCertyfikatow[size_t(index)].second;
    FOpenStore = o.iMagazyn;
    ++FStoreOpens;
    // Found again by fingerprint and key id: the store may have changed since the list was made.
    for (const TStoredCertificate& c : FStores[size_t(FOpenStore)]->Certificates()) {
        if (c.Fingerprint == o.Cert.Fingerprint && c.KeyId == o.Cert.KeyId) {
            FCertyfikat = c;
            FCertX509 = x509::Parse(c.Der);
            return;
        }
    }
    // Reached when nothing matched: the index is remembered but the selection stays empty.
    FLastErrorText =
        QStringLiteral("Wybranego certyfikatu nie ma już w magazynie \"%1\".").arg(FStores[size_t(FOpenStore)]->DisplayName());
}

std::optional<TFixedCertificate> TCustomPodpisElektroniczny::SelectedForSigning() const
{
    if (!FCertyfikat || FOpenStore < 0) return std::nullopt;
    return TFixedCertificate{*FCertyfikat, FOpenStore};
}

TSigningKey& TCustomPodpisElektroniczny::KeyOf(const TFixedCertificate& fixed)
{
    if (fixed.Store < 0 || fixed.Store >= MagazynyCertyfikatowCount()) throw AppError(QStringLiteral("Nie wybrano certyfikatu."));
    if (!FKey || FKeyFingerprint != fixed.Cert.Fingerprint || FKeyId != fixed.Cert.KeyId) {
        // Dropped before the next one is opened: if OpenKey throws, FKey is null and the following
        // call tries again instead of returning another certificate's key. The two identifiers are
        // recorded after success, for the test above.
        FKey.reset();
        FKey = FStores[size_t(fixed.Store)]->OpenKey(fixed.Cert);
        FKeyFingerprint = fixed.Cert.Fingerprint;
        FKeyId = fixed.Cert.KeyId;
    }
    return *FKey;
}

TSigningKey& TCustomPodpisElektroniczny::SelectedKey()
{
    const auto selected = SelectedForSigning();
    if (!selected) throw AppError(QStringLiteral("Nie wybrano certyfikatu."));
    return KeyOf(*selected);
}

// Without a selection these getters give an empty string, an invalid QDateTime or false.
QString TCustomPodpisElektroniczny::getIssuerCM() const { return FCertX509 ? x509::IssuerCommonName(FCertX509.get()) : QString(); }
QString TCustomPodpisElektroniczny::getSubject() const { return FCertX509 ? x509::SubjectDescription(FCertX509.get()) : QString(); }
QString TCustomPodpisElektroniczny::getIssuer() const { return FCertX509 ? x509::IssuerDescription(FCertX509.get()) : QString(); }
QString TCustomPodpisElektroniczny::getIssuerName() const { return FCertX509 ? x509::IssuerDisplayName(FCertX509.get()) : QString(); }
bool TCustomPodpisElektroniczny::sprKluczPrywatny() const { return FCertyfikat && FCertyfikat->CanSign; }
QDateTime TCustomPodpisElektroniczny::sprDateFrom() const { return FCertX509 ? x509::NotBefore(FCertX509.get()) : QDateTime(); }
QDateTime TCustomPodpisElektroniczny::sprDateTo() const { return FCertX509 ? x509::NotAfter(FCertX509.get()) : QDateTime(); }
bool TCustomPodpisElektroniczny::isQualified() const { return FCertX509 && x509::IsQualified(FCertX509.get()); }
QString TCustomPodpisElektroniczny::FriendlyName() const { return FCertyfikat ? FCertyfikat->FriendlyName : QString(); }

// ---------------------------------------------------------------------------------------------
// Signer class, TCert, TCertList

TSignerClass& SignerClass()
{
    static TSignerClass c;
    return c;
}

void SetSignerClass(TSignerClass signerClass) { SignerClass() = std::move(signerClass); }

std::shared_ptr<TCustomPodpisElektroniczny> MakeSigner() { return SignerClass() ? SignerClass()() : MakeDefaultSigner(); }

TCustomPodpisElektroniczny& TCert::select() const
{
    // Const holds for the TCert alone: the shared signer's selection moves to this certificate and
    // stays there.
    FSigner->SetListaCertyfikatowIndex(Index);
    return *FSigner;
}

QString TCert::Name() const { return FSigner->GetNazwaCertyfikatu(Index); }
QString TCert::NameFull() const { return select().getSubject(); }
QString TCert::Issuer() const { return select().getIssuerName(); }
QString TCert::IssuerFull() const { return select().getIssuer(); }
QDateTime TCert::DataWaznosciOd() const { return select().sprDateFrom(); }
QDateTime TCert::DataWaznosciDo() const { return select().sprDateTo(); }
bool TCert::Kwalifikowany() const { return select().isQualified(); }

TCertList::TCertList(const QString& SymboleMagazynu)
{
    FPodpisEl = MakeSigner();
    FPodpisEl->SetUstawListaMagazynowCertyfikatowName(SymboleMagazynu.isEmpty() ? QStringLiteral("My,TrustedPeople")
                                                                                : SymboleMagazynu);
    Refresh();
}

TCertList::~TCertList() = default;

void TCertList::Refresh()
{
    // Wraps the signer's present listing without reading the stores again. Pointers from
    // Certificates() die here, and CertIndex keeps its number.
    FCerts.clear();
    for (int i = 0; i < FPodpisEl->CertyfikatyCount(); ++i) FCerts.push_back(std::make_unique<TCert>(i, FPodpisEl));
}

QStringList TCertList::GetCertificationList() const
{
    QStringList lines;
    for (const auto& c : FCerts) {
        // Name() carries the validity tags. Issuer() selects the certificate and both dates use
        // that selection, so three certificates need at most three store openings.
        lines << c->Name() + QStringLiteral(" - wystawione przez: ") + c->Issuer() + QStringLiteral(" ważny od ") +
                     shortDate(c->DataWaznosciOd()) + QStringLiteral(" do ") + shortDate(c->DataWaznosciDo());
    }
    return lines;
}

QStringList TCertList::GetProblemList() const
{
    QStringList lines;
    for (const TCertProblem& p : FPodpisEl->Problems()) lines << p.Text();
    return lines;
}

QStringList TCertList::GetListaMagazynow()
{
    // A signer made for this call alone gives the display names; no certificate listing is filled
    // here.
    const auto signer = MakeSigner();
    QStringList names;
    for (int i = 0; i < signer->MagazynyCertyfikatowCount(); ++i) names << signer->GetMagazynCertyfikatow(i);
    return names;
}
