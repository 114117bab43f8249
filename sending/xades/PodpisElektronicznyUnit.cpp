/*
 * Produces XAdES signatures for XML documents and for ZIP bytes. PodpiszXML and PodpiszBase64 each
 * describe their data and pass it to sign with a record of their own, so the two variants can hold
 * different certificates. The first signature fills the record and later ones use it again.
 * Exceptions stop at these two methods, which store the message in FLastErrorText and return an
 * empty result.
 */
#include "sending/xades/PodpisElektronicznyUnit.h"

#include <cstring>

#include "platform/Error.h"

QByteArray TPodpisElektroniczny::sign(TRec& rec, const xades::TDataObject& data)
{
    if (!rec.Ids) {
        // A missing selection or a certificate without a usable key throws before the record is
        // touched, so the next call looks at the selection again.
        const auto selected = SelectedForSigning();
        if (!selected) throw AppError(FLastErrorText.isEmpty() ? QStringLiteral("Nie wybrano certyfikatu.") : FLastErrorText);
        if (!selected->Cert.CanSign) throw AppError(QStringLiteral("Certyfikat nie ma klucza prywatnego do podpisu."));
        rec.Ids = xades::TIds::Make();
        rec.Certificate = xades::TSigningCertificate::From(selected->Cert.Der);
        rec.Signer = selected;
    }
    // The ministry refuses what such a certificate signs: say so before the card is asked.
    const QString refusal = SigningRefusal(rec.Signer->Cert.Der);
    // This check stands outside the first-use block and so runs for every signature.
    if (!refusal.isEmpty()) throw AppError(refusal);
    // The record's certificate, whatever is selected now: the signature must match the certificate it names.
    TSigningKey& key = KeyOf(*rec.Signer);
    return xades::Sign(*rec.Ids, *rec.Certificate, QDateTime::currentDateTimeUtc(), data,
                       [&](const QByteArray& signedInfo) { return key.SignSha256(signedInfo); });
}

QByteArray TPodpisElektroniczny::PodpiszXML(const QByteArray& xml)
{
    try {
        // data.Xml is a plain pointer into doc, so doc must live until sign returns.
        const auto doc = xades::ParseDocument(xml);
        xades::TDataObject data;
        data.MimeType = "text/xml";
        data.Encoding = "binary";
        data.Description = "XML";
        data.Xml = doc.get();
        return sign(FRXML, data);
    } catch (const AppError& e) {
        FLastErrorText = e.message();
    } catch (const std::exception& e) {
        FLastErrorText = QString::fromLocal8Bit(e.what());
    }
    return {};
}

bool TPodpisElektroniczny::PodpiszXML(const char* xml, char* signedXml, qint32 size)
{
    if (!xml || !signedXml || size <= 0) return false;
    const QByteArray result = PodpiszXML(QByteArray(xml));
    if (result.isEmpty()) return false;
    // One byte more is needed for the closing zero: a result of 100 bytes needs a size of at least
    // 101. Nothing is written when it does not fit.
    if (result.size() + 1 > size) {
        FLastErrorText = QStringLiteral("Podpisany dokument nie mieści się w buforze.");
        return false;
    }
    std::memcpy(signedXml, result.constData(), static_cast<size_t>(result.size()));
    signedXml[result.size()] = '\0';
    return true;
}

QByteArray TPodpisElektroniczny::PodpiszBase64(const QByteArray& bytes, bool writeBOM)
{
    try {
        xades::TDataObject data;
        data.MimeType = "application/zip";
        data.Encoding = "binary";
        data.Description = "BINARY_FORMAT [ZIP]";
        data.Base64 = bytes.toBase64();
        QByteArray out = sign(FRBase64, data);
        // The mark goes in front of the finished signature document and is not part of the signed
        // data.
        if (writeBOM) out.prepend("\xEF\xBB\xBF");
        return out;
    } catch (const AppError& e) {
        FLastErrorText = e.message();
    } catch (const std::exception& e) {
        FLastErrorText = QString::fromLocal8Bit(e.what());
    }
    return {};
}

// Each call gives a new signer with empty records, so its first signature fixes the certificate
// anew.
std::shared_ptr<TCustomPodpisElektroniczny> MakeDefaultSigner() { return std::make_shared<TPodpisElektroniczny>(); }
