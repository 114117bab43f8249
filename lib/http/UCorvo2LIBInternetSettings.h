#pragma once
// The one way to make an HTTP or HTTPS client: CreateHTTP turns the user's internet settings (proxy
// choice, proxy address and credentials) into a configured client over libcurl.
//
// Every client checks the server's certificate (validity, chain to a trusted root, host name) and
// nothing turns that off; trusted roots are the system's plus the CA file named by the value "CAFile"
// of the internet settings key, when present. Every request has a connect time-out and a low-speed
// time-out, an overall deadline and a cap on the size of the reply, and can be stopped through a flag. Only http and https are fetched, and a redirection from
// https to http is refused.
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// One proxy address.
struct THTTPAddress {
    explicit THTTPAddress(bool sameSettings = true) : SameSettings(sameSettings) {}
    QString AddressHTTP, PortHTTP;
    QString AddressHTTPS, PortHTTPS;
    bool Enable = false;
    bool SameSettings = true;

    QString asString() const;
    void setAsString(const QString& text);
};

class TCorvo2LIBInternetSettings {
public:
    // Where the settings live: current user, this key, this string value (the packed text).
    static const QString RegistryKey;      // "Software\VYRTAL\Internet"
    static const QString RegistryValue;    // "Settings"
    static const QString CAFileValue;      // "CAFile": extra trusted roots (PEM), optional
    // "ConnectTo": hosts reached at another address, "host=address:port" entries separated by ";"
    // (the name and certificate checked stay the host's own); optional.
    static const QString ConnectToValue;
    static const QString MaxReplyBytesValue;   // "MaxReplyBytes": largest reply taken, optional
    static const QString DeadlineValue;        // "RequestDeadlineSec": longest time one request may take, optional

    QString WSDLLocation, WSDLService, WSDLPort;
    THTTPAddress Proxy{true};
    QString UserName, Password;
    bool IgnoreProxy = false;

    bool UseUserProxy() const { return FUseUserProxy && !IgnoreProxy; }
    void setUseUserProxy(bool value) { FUseUserProxy = value; }
    // The proxy of the system settings (registry key of the system's internet settings), read afresh.
    THTTPAddress SysProxy() const;
    // Proxy with Enable set to UseUserProxy.
    THTTPAddress GetProxy() const;
    // Neither IgnoreProxy nor UseUserProxy holds and the system settings enable a proxy.
    bool IsSysProxy() const;

    // The whole settings as one packed text; a text that cannot be unpacked gives empty settings.
    QByteArray asString() const;
    void setAsString(const QByteArray& packed);
    std::function<void()> OnChange;

    // The stored packed text of the current user ("" when none), read now.
    static QByteArray ReadStored();

private:
    bool FUseUserProxy = false;
};

struct TIdAuthentication {
    QString UserName, Password;
};
enum class TIdStatus { ftpAborted };

class TMainElHTTPSClient;
using TAuthorizationEvent = std::function<void(TMainElHTTPSClient* sender, TIdAuthentication& auth, bool& handled)>;
using TStatusEvent = std::function<void(TMainElHTTPSClient* sender, TIdStatus status, const QString& text)>;

// A reply of PostData: the HTTP status line and code as the server sent them, and the body.
struct THTTPReply {
    int Code = 0;             // 0: no status line came
    QByteArray StatusLine;    // "HTTP/1.1 500 Internal Server Error", without the line end
    QByteArray Body;
};

class TMainElHTTPSClient {
public:
    explicit TMainElHTTPSClient(bool ssl);
    ~TMainElHTTPSClient();
    TMainElHTTPSClient(const TMainElHTTPSClient&) = delete;
    TMainElHTTPSClient& operator=(const TMainElHTTPSClient&) = delete;

    // GET into the stream; returns the HTTP status (also kept in ResponseCode). OnGetEnd is raised
    // afterwards, also when the request fails. Failures raise AppError.
    int Get(const QString& url, QIODevice* stream);
    // GET into text: the body when the status is 200, "" otherwise.
    QByteArray Get(const QString& url);
    // POST of the lines' text (CR LF between lines); nullptr sends nothing and gives 0.
    int Post(const QString& url, const QStringList* lines);
    // POST of the body with the given extra header lines ("Name: value"); the reply whatever its
    // status. Transport failures (connection, time-out, certificate, proxy refusal) raise
    // HttpTransferError (lib/http/TransferFailure.h), which tells whether the request may have reached
    // the server.
    THTTPReply PostData(const QString& url, const QByteArray& body, const QList<QByteArray>& headers);

    void Disconnect();
    bool Connected() const;

    // Configuration (set by CreateHTTP).
    bool SSL = true;
    bool UseProxy = false;
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUserName, ProxyPassword;
    bool RedirectionOn = false;
    QString CAFile;                  // extra trusted roots, PEM
    // libcurl connect-to entries ("host::address:port"): the connection goes to the address while the
    // request and the certificate check keep the host's name.
    QStringList ConnectTo;

    // Time-outs and stopping: a stalled server never holds a caller for ever.
    int ConnectTimeoutMs = 30000;
    int LowSpeedTimeSec = 60;        // abort when below LowSpeedLimit bytes/s for this long
    int LowSpeedLimit = 1;
    // A reply body larger than this (counted as the bytes arrive) ends the request; so does a request that
    // is not over after DeadlineSec seconds, however slowly the server keeps sending.
    static constexpr qint64 DefaultMaxReplyBytes = 512LL * 1024 * 1024;
    static constexpr int DefaultDeadlineSec = 900;
    qint64 MaxReplyBytes = DefaultMaxReplyBytes;
    int DeadlineSec = DefaultDeadlineSec;
    const std::atomic<bool>* StopFlag = nullptr;

    int ResponseCode = 0;
    QByteArray ResponseStatusLine;

    TAuthorizationEvent OnProxyAuthorization;
    TStatusEvent OnProxyStatus;
    std::function<void(TMainElHTTPSClient*)> OnGetEnd;

    // The reasons of the last rejected server certificate ("Expiried, Unknown CA"), "" when none.
    QString LastCertificateReasons() const { return FCertReasons; }

    struct Transfer;   // one request's buffers (internal)

private:
    void applyProxyCredentialRule();
    THTTPReply perform(const QString& url, bool post, const QByteArray& body, const QList<QByteArray>& headers,
                       QIODevice* sink);
    void* FCurl = nullptr;
    QString FCertReasons;
};

// The process-wide cache of proxy credentials typed by the user.
class THTTPAuth {
public:
    static THTTPAuth* Instance();          // nullptr until made
    static THTTPAuth& Ensure();

    QString Serwer() const;
    QString Port() const;
    void setSerwer(const QString& v);
    void setPort(const QString& v);
    QString login() const;
    QString password() const;
    QDateTime AuthTime() const;
    void setCredentials(const QString& login, const QString& password);
    void clearCredentials();

    // The login/password dialog provider: none in this program, so nothing is asked. It gets the
    // caption and the cached entries and returns true when the user confirmed.
    using LoginProvider = std::function<bool(const QString& caption, QString& login, QString& password)>;
    static void setLoginProvider(LoginProvider provider);

    void OnProxyAuthorization(TMainElHTTPSClient* sender, TIdAuthentication& auth, bool& handled);
    void OnProxyStatus(TMainElHTTPSClient* sender, TIdStatus status, const QString& text);

private:
    mutable std::mutex FMutex;
    QString FSerwer, FPort, FLogin, FPassword;
    QDateTime FAuthTime;
};

// Which peer addresses a connection may be opened to (the server, or the proxy when one is used); every
// address while none is set. Tests allow only loopback addresses, so nothing they run reaches an outside
// host; a refused address fails the request as a server that cannot be reached.
using TPeerAddressFilter = std::function<bool(const struct sockaddr*)>;
void SetPeerAddressFilter(TPeerAddressFilter filter);
// Allows loopback addresses only, and says so: a child process the program starts is limited the same way.
void LimitPeersToLoopback();
bool PeersLimitedToLoopback();
// 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8.
bool IsLoopbackAddress(const struct sockaddr* address);

// The libcurl connect-to entries of a "ConnectTo" setting; entries that do not read are left out.
QStringList ConnectToEntries(const QString& setting);
// A client configured from the settings (nullptr: no proxy).
std::unique_ptr<TMainElHTTPSClient> CreateHTTP(const TCorvo2LIBInternetSettings* settings, bool ssl);
// The same from the packed settings text.
std::unique_ptr<TMainElHTTPSClient> CreateHTTP(const QByteArray& packedSettings, bool ssl);
// The same from the settings stored for the current user, read now.
std::unique_ptr<TMainElHTTPSClient> CreateHTTPFromStoredSettings(bool ssl);
