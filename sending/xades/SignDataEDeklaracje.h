#pragma once
// The certificate list extended by signing: signs one document with the chosen certificate, as XML
// or packed as ZIP, and packs the attachment files; failures become IError 1.
#include <QByteArray>
#include <QStringList>

#include "sending/certs/UEDeklaracjeCertAndSign.h"

class TSignDataEDeklaracje : public TCertList {
public:
    using TCertList::TCertList;

    // Signs with the certificate at CertIndex. zip: the document is packed as "XMLZ.XML" and the
    // archive signed as Base64 (the result begins with a byte-order mark).
    bool Sign(const QByteArray& DataToBeSigned, bool ZIP, QByteArray& SignedData);
    // Signs the document as XML and packs the attachments (an entry "path=text" names the path).
    bool Sign(const QByteArray& DataToBeSigned, const QStringList& attachments, QByteArray& SignedData,
              QByteArray& SignedAttachment);

    // The name the error texts give the certificate: its friendly name, else its label.
    QString CertificateName() const;

private:
    void fail(const char* what, const QString& reason);
};
