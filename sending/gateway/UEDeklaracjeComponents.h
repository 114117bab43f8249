#pragma once
// The client of the ministry's two SOAP services: the e-Deklaracje gateway and the document service.
// It posts one prepared document to the service and operation of its signature type, reads the
// status, its description and the reference number from the reply, and asks for the status and the
// official receipt of a reference number. Every failure becomes a pending IError, taken once with
// LastError.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "sending/gateway/GatewayReply.h"
#include "sending/queue/UWendraIntf.h"

// Where the services are. The gateway's addresses are the ministry's published ones; the document
// service's addresses and namespace are settings (current user, else local machine, key
// "Software\VYRTAL\Tobrin\Uslugi": "Bramka", "BramkaTest", "Dokumenty", "DokumentyTest",
// "DokumentyNamespace"), each address ending in "/uslugi/dokumenty".
struct TServiceEndpoints {
    QString Gateway, GatewayTest, Documents, DocumentsTest, DocumentsNamespace;
    static const QString RegistryKey;
    static TServiceEndpoints Read();
    // "" when the document service's address (production or test) and namespace are set; otherwise
    // the message that names the values to fill in.
    QString DocumentsNotConfigured(bool test) const;
};

namespace soapns {
inline const char* const Soap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline const char* const Soap11Encoding = "http://schemas.xmlsoap.org/soap/encoding/";
inline const char* const Soap12Envelope = "http://www.w3.org/2003/05/soap-envelope";
inline const char* const XMLSchema = "http://www.w3.org/2001/XMLSchema";
inline const char* const XMLSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
// The gateway's namespace of the attachment operation (its production host + "/xsd").
inline const char* const GatewayXsd = "https://bramka.e-deklaracje.mf.gov.pl/xsd";
}

enum class TService { Gateway, Documents };

// One row of the routing table.
struct TRoute {
    TService Service;
    QByteArray Operation;
    QByteArray Action;   // the SOAPAction header is "urn:" + this, in double quotes
};
enum class TCall { SendWithCert, SendWithoutCert, RefreshStatus };
TRoute RouteFor(TCall call, TSignatureType type, bool withAttachment = false);

// Standard Base64, padded, in lines of 76 characters, each full line followed by CR LF.
QByteArray EncodeBase64(const QByteArray& data);

// The three envelopes, byte for byte.
QByteArray DocumentServiceEnvelope(const QByteArray& operation, const QByteArray& ns, const QByteArray& element,
                                   const QByteArray& value);
QByteArray GatewayEncodedEnvelope(const QByteArray& operation, const QByteArray& value);
QByteArray GatewayAttachmentEnvelope(const QByteArray& attachmentBase64, const QByteArray& documentBase64);


class TSendDataEDeklaracje {
public:
    using TGetSignedDataEvent = std::function<bool(TSendDataEDeklaracje* sender, const QByteArray& data,
                                                   QByteArray& signedData)>;
    TSendDataEDeklaracje() = default;

    bool GatewayTest = false;
    TSignatureType SignatureType = stCert_EDEK;
    QString NrRef;
    int Status() const { return FStatus; }
    QString StatusOpis() const { return FStatusOpis; }
    QString OutputData() const { return FOutputData; }
    QStringList InputData;
    bool UseCerificate = false;
    TGetSignedDataEvent OnGetSignedData;
    bool UseSynapse() const { return true; }
    void setUseSynapse(bool) {}

    // Time-outs of every request and a flag that stops the one under way.
    int ConnectTimeoutMs = 30000;
    int LowSpeedTimeSec = 60;
    int LowSpeedLimit = 1;
    const std::atomic<bool>* StopFlag = nullptr;

    bool SendDataWithCert(const QByteArray& ASignedData, const QByteArray& ASignedAttachment);
    bool SendDataWithoutCert(const QByteArray& ASignedData);
    bool RefreshStatusAndUPO();
    // The pending error, handed out once (nullptr when nothing failed).
    IErrorPtr LastError();
    bool SendData(const QString& AData);
    bool SendInputData();

private:
    bool request(const TRoute& route, const QByteArray& envelope, bool isSend, bool keepOutput);
    QString endpoint(TService service, QByteArray* ns, QString* problem) const;
    int FStatus = 0;
    QString FStatusOpis;
    QString FOutputData;
    IErrorPtr FPending;
};

// An archive in memory of the entries, in order, each deflated at level 2.
struct TZipEntry {
    QByteArray Name;   // UTF-8
    QByteArray Data;
};
QByteArray ZIPEntries(const QList<TZipEntry>& entries);

// The size in bytes of the ZIP archive of the files (entries named by file name, deflate level 2);
// 0 for none. A file that cannot be read raises AppError naming it.
qint64 ZIPDataSizeOf(const QStringList& files);
// The archive itself.
QByteArray ZIPFiles(const QStringList& files);

// Exported: files[0..last] as zero-terminated UTF-16 paths; -1 when a file cannot be read.
extern "C" __attribute__((visibility("default"))) qint32 ZIPDataSize(const char16_t* const* files, qint32 last);
