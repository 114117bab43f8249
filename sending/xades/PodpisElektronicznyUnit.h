#pragma once
// The XAdES signer: the certificate list of the chosen stores extended by signing. A signer object
// serves one certificate: its identifiers and certificate are fixed on the first signature of each
// variant (XML, Base64) and every later document gets its own signature with them.
#include <optional>

#include "sending/certs/UEDeklaracjeCertAndSign.h"
#include "sending/xades/XadesSignature.h"

class TPodpisElektroniczny : public TCustomPodpisElektroniczny {
public:
    using TCustomPodpisElektroniczny::TCustomPodpisElektroniczny;

    // The signature document of a UTF-8 XML document (no byte-order mark); empty on failure, the
    // reason in GetLastErrorText.
    QByteArray PodpiszXML(const QByteArray& xml) override;
    bool PodpiszXML(const char* xml, char* signedXml, qint32 size) override;
    // The signature document holding the bytes as Base64; with a byte-order mark when asked.
    QByteArray PodpiszBase64(const QByteArray& data, bool writeBOM) override;

    // What each variant fixed on first use (empty identifiers before).
    struct TRec {
        std::optional<xades::TIds> Ids;
        std::optional<xades::TSigningCertificate> Certificate;
        std::optional<TFixedCertificate> Signer;   // whose key signs every document of the record
        void Clear()
        {
            Ids.reset();
            Certificate.reset();
            Signer.reset();
        }
    };
    const TRec& RXML() const { return FRXML; }
    const TRec& RBase64() const { return FRBase64; }

private:
    QByteArray sign(TRec& rec, const xades::TDataObject& data);
    TRec FRXML, FRBase64;
};

