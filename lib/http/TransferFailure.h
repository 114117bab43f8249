#pragma once
// What one failed request was, told from what libcurl reported of it: the Polish message for the user
// (the technical detail in parentheses after the reason) and whether the request may have reached the
// server. A request that may have reached it may have been acted on there (a declaration filed), so it
// is never repeated without the user asking; one that never left may be tried again at once.
#include <QByteArray>
#include <QString>

#include "platform/Error.h"

// What libcurl reported of one request that ended with an error.
struct TTransferFacts {
    int CurlCode = 0;              // the CURLcode of curl_easy_perform
    QString Host;                  // the server of the address
    QString ProxyHost;             // the proxy, when one was used
    bool UseProxy = false;
    QString Detail;                // libcurl's own words
    bool Connected = false;        // the connection (and TLS handshake) was made
    bool RequestStarted = false;   // libcurl began sending the request (CURLINFO_PRETRANSFER_TIME_T > 0)
    qint64 BytesUploaded = 0;      // body bytes sent (CURLINFO_SIZE_UPLOAD_T)
    bool StatusLineCame = false;   // the server's status line arrived
    bool HeadersCut = false;       // the reply ended inside its header block (libcurl calls that a success)
    bool ClientCertificateAsked = false;   // the server asked for a client certificate (maybe only as an option)
    bool ClientRefusedByAlert = false;     // the server sent its TLS alert refusing the client (certificate
                                           // required, bad certificate, handshake failure)
    bool TooLarge = false;         // the reply outgrew the cap
    bool WriteFailed = false;      // the reply could not be stored
    qint64 MaxReplyBytes = 0;
    qint64 TotalTimeMs = 0;        // libcurl's own measure of the whole request
    int DeadlineSec = 0;           // the limits the request ran under
    int LowSpeedTimeSec = 0;
};

struct TTransferFailure {
    QString Message;
    bool RequestMayHaveArrived = false;
};
TTransferFailure DescribeTransferFailure(const TTransferFacts& facts);

// The reason of an HTTP reply that is no success, for a message: a redirection (which the program
// does not follow where it was not asked to) in Polish with the status line after it, any other status
// as its status line.
QString HttpStatusText(int code, const QByteArray& statusLine);

// A failed request: the message, and whether the request may have reached the server.
class HttpTransferError : public AppError {
public:
    explicit HttpTransferError(const TTransferFailure& failure)
        : AppError(failure.Message), FMayHaveArrived(failure.RequestMayHaveArrived) {}
    bool RequestMayHaveArrived() const noexcept { return FMayHaveArrived; }

private:
    bool FMayHaveArrived;
};
