#pragma once
// The signer interface: the certificate list of the chosen stores, the selected certificate's
// description, and signing (supplied by the XAdES signer).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

class IPodpisElektroniczny {
public:
    virtual ~IPodpisElektroniczny() = default;
    virtual void SetListaCertyfikatowIndex(int index) = 0;
    virtual int GetListaCertyfikatowIndex() const = 0;
    virtual QString GetMagazynCertyfikatow(int index) const = 0;
    virtual QString GetNazwaCertyfikatu(int index) const = 0;
    virtual int MagazynyCertyfikatowCount() const = 0;
    virtual QString GetListaMagazynowCertyfikatowName() const = 0;
    virtual void SetUstawListaMagazynowCertyfikatowName(const QString& names) = 0;
    virtual int CertyfikatyCount() const = 0;
    virtual QString getIssuerCM() const = 0;
    virtual QString getSubject() const = 0;
    virtual QString getIssuer() const = 0;
    virtual QString getIssuerName() const = 0;
    virtual bool sprKluczPrywatny() const = 0;
    virtual QDateTime sprDateFrom() const = 0;
    virtual QDateTime sprDateTo() const = 0;
    virtual bool isQualified() const = 0;
    virtual QString FriendlyName() const = 0;
    virtual QByteArray PodpiszBase64(const QByteArray& data, bool writeBOM) = 0;
    virtual QByteArray PodpiszXML(const QByteArray& xml) = 0;
    // Copies the signature document and a zero byte into the buffer when they fit in size bytes.
    virtual bool PodpiszXML(const char* xml, char* signedXml, qint32 size) = 0;
    virtual QString GetLastErrorText() const = 0;
};
using IPodpisElektronicznyPtr = std::shared_ptr<IPodpisElektroniczny>;
