/*
 * Signs one document with the certificate at CertIndex by calling the signing component behind
 * FPodpisEl, and turns a failure into LastError and a false answer. The overload with attachments
 * runs the plain one first and packs the files only once the document is signed. On false the
 * output arrays are empty, so a caller cannot pick up half a result.
 */
#include "sending/xades/SignDataEDeklaracje.h"

#include "platform/Error.h"
#include "sending/authdata/AuthorisationData.h"
#include "sending/gateway/UEDeklaracjeComponents.h"

QString TSignDataEDeklaracje::CertificateName() const
{
    const QString friendly = FPodpisEl->FriendlyName();
    if (!friendly.isEmpty()) return friendly;
    return FPodpisEl->GetNazwaCertyfikatu(CertIndex);
}

void TSignDataEDeklaracje::fail(const char* what, const QString& reason)
{
    LastError = TError::Create(1, QStringLiteral("(%1) Wystąpił błąd podczas podpisywania %2 (%3)")
                                      .arg(CertificateName(), QString::fromUtf8(what), reason));
}

bool TSignDataEDeklaracje::Sign(const QByteArray& DataToBeSigned, bool ZIP, QByteArray& SignedData)
{
    SignedData.clear();
    try {
        FPodpisEl->SetListaCertyfikatowIndex(CertIndex);
        SignedData = ZIP ? FPodpisEl->PodpiszBase64(ZIPData(DataToBeSigned), true) : FPodpisEl->PodpiszXML(DataToBeSigned);
        // An empty result counts as a failure just as an exception does; only here does the reason
        // come from the component.
        if (!SignedData.isEmpty()) return true;
        fail("dokumentu", FPodpisEl->GetLastErrorText());
    } catch (const AppError& e) {
        fail("dokumentu", e.message());
    } catch (const std::exception& e) {
        fail("dokumentu", QString::fromLocal8Bit(e.what()));
    }
    SignedData.clear();
    return false;
}

bool TSignDataEDeklaracje::Sign(const QByteArray& DataToBeSigned, const QStringList& attachments,
                                QByteArray& SignedData, QByteArray& SignedAttachment)
{
    SignedAttachment.clear();
    if (!Sign(DataToBeSigned, false, SignedData)) return false;
    if (attachments.isEmpty()) return true;
    QStringList paths;
    for (const QString& entry : attachments) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // The entry "C:\a.pdf=Scan" gives the path "C:\a.pdf"; an entry without '=' is taken
        // whole.
        paths << (eq >= 0 ? entry.left(eq) : entry);
    }
    try {
        SignedAttachment = ZIPFiles(paths);
        if (!SignedAttachment.isEmpty()) return true;
        fail("załaczników", FPodpisEl->GetLastErrorText());
    } catch (const AppError& e) {
        fail("załaczników", e.message());
    }
    SignedAttachment.clear();
    // The document is already signed here, but it is dropped too: the caller gets both parts or
    // neither.
    SignedData.clear();
    return false;
}
