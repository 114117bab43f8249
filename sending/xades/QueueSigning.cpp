/*
 * Signs the documents of a queue in order. SignAll first gets a certificate if some document needs
 * one, from the chooser or by finding the earlier choice again. It then passes each document
 * waiting or already signed to SignData, which runs the procedure for its signature type and keeps
 * the result or the error in the document. The last choice is held in one static record shared by
 * all queues.
 */
#include "sending/xades/QueueSigning.h"

#include "platform/Error.h"
#include "sending/authdata/AuthorisationData.h"
#include "sending/certs/UCertList_Form.h"
#include "sending/xades/SignDataEDeklaracje.h"

namespace {

TCertChooser& chooser()
{
    static TCertChooser c;
    return c;
}

// The certificate a queue chose last, so that a CertIndex kept from an earlier pass is found again by
// fingerprint and key id in the fresh list, never taken by position.
struct TChosen {
    // Used only to compare addresses and never dereferenced, so it does not keep the queue alive.
    const TXMLDataList* list = nullptr;
    int index = -1;
    QByteArray fingerprint, keyId;
};
TChosen& lastChosen()
{
    static TChosen c;
    return c;
}

void remember(const TXMLDataList& list, TSignDataEDeklaracje& certificates)
{
    const int i = certificates.CertIndex;
    // An index outside the list leaves the earlier record as it was.
    if (i < 0 || i >= certificates.CertificateCount()) return;
    const TStoredCertificate& c = certificates.PodpisEl().ListedCertificate(i);
    lastChosen() = {&list, i, c.Fingerprint, c.KeyId};
}

// The index of the earlier choice in the fresh list; -1 when it is no longer there (or unknown).
int findAgain(const TXMLDataList& list, TSignDataEDeklaracje& certificates)
{
    const TChosen& c = lastChosen();
    if (c.list != &list || c.index != list.FCertIndex) return list.FCertIndex;   // set by the caller itself
    for (int i = 0; i < certificates.CertificateCount(); ++i) {
        const TStoredCertificate& s = certificates.PodpisEl().ListedCertificate(i);
        // Both values must match. A certificate remembered at index 2 that now stands at 4 gives
        // 4.
        if (s.Fingerprint == c.fingerprint && s.KeyId == c.keyId) return i;
    }
    return -1;
}

// Signed documents are included, so a new pass signs them again.
bool toBeSigned(const TXMLData& d) { return d.State() == ds_ToSign || d.State() == ds_Signed; }

bool needsCertificate(TSignatureType t) { return t == stCert_EDEK || t == stCert_UBD || t == stCertZ_UBD; }

} // namespace

void SetCertChooser(TCertChooser c) { chooser() = std::move(c); }

bool SignData(TXMLData& data, TSignDataEDeklaracje* signer)
{
    const TSignatureProc proc = SignatureProcOf(data.FSignatureType);
    if (!proc) return false;
    // Old results go before the attempt, so a failed one leaves no earlier signature behind.
    data.FSignedData.clear();
    data.FSignedAttachment.clear();
    TSignatureJob job;
    job.Data = data.FXML;
    job.AttachmentFileNames = data.FAttachmentFileNames;
    job.SigData = data.FSigData;
    // This is null when no document in the queue needs a certificate.
    job.Signer = signer;
    job.Type = data.FSignatureType;
    TSignatureResult result;
    bool ok = false;
    try {
        ok = proc(job, result);
    } catch (const AppError& e) {
        // A thrown error is put where the procedure reports its own, so both take the same path
        // below.
        result.Error = TError::Create(1, e.message());
    } catch (const std::exception& e) {
        result.Error = TError::Create(1, QString::fromLocal8Bit(e.what()));
    }
    if (ok) {
        data.FSignedData = result.SignedData;
        data.FSignedAttachment = result.SignedAttachment;
        data.FLastError.reset();
        return true;
    }
    // The procedure's own error comes first, then the signer's, and the general text only when
    // neither exists.
    data.FLastError = result.Error ? result.Error : (signer ? signer->LastError : IErrorPtr());
    if (!data.FLastError) data.FLastError = TError::Create(1, QStringLiteral("Nie udało się podpisać dokumentu."));
    return false;
}

bool SignAll(TXMLDataList& list)
{
    // An earlier pass's failure is not this pass's: a cancelled chooser must not bring it back.
    list.FLastError.reset();
    std::unique_ptr<TSignDataEDeklaracje> certificates;
    for (int i = 0; i < list.Count(); ++i) {
        const TXMLData* d = list.Items(i);
        // The first document that needs a certificate settles it for the whole queue: the loop
        // breaks after it, so the user is asked at most once per pass.
        if (!toBeSigned(*d) || !needsCertificate(d->FSignatureType)) continue;
        certificates = std::make_unique<TSignDataEDeklaracje>();
        if (list.FCertIndex == -1) {
            const bool chosen = chooser() ? chooser()(*certificates) : ShowCertChooser(*certificates);
            if (!chosen) {
                // Returning false with no error set marks a cancelled choice, as opposed to a
                // failure. FCertIndex stays -1, so the next pass asks again.
                list.FLastError.reset();
                return false;
            }
            list.FCertIndex = certificates->CertIndex;
            remember(list, *certificates);
            if (TCert* c = certificates->Certyfikat()) {
                list.FCertName = c->NameFull();
                list.FIssuer = c->IssuerFull();
            }
        } else {
            // Only the fresh list gets the new position. list.FCertIndex keeps the old one, which
            // findAgain compares with the remembered index on the next pass.
            certificates->CertIndex = findAgain(list, *certificates);
            if (certificates->CertIndex < 0) {
                list.FLastError = TError::Create(1, QStringLiteral("Wybranego wcześniej certyfikatu nie ma już w magazynie; "
                                                                   "wybierz certyfikat ponownie."));
                return false;
            }
        }
        break;
    }
    for (int i = 0; i < list.Count(); ++i) {
        TXMLData* d = list.Items(i);
        if (!toBeSigned(*d)) continue;
        // The first failure ends the pass; documents signed before it keep their new signatures.
        if (!SignData(*d, certificates.get())) {
            list.FLastError = d->FLastError;
            return false;
        }
    }
    return true;
}
