/*
 * Turns stored connection settings into a configured libcurl client and runs its HTTP and HTTPS
 * requests. CreateHTTP picks the limits, the proxy and its login, and ties the client to a
 * process-wide login cache. The Get and Post methods meet in perform, which resets the handle,
 * sets its options, runs the transfer and throws HttpTransferError on failure. During the
 * handshake OpenSSL callbacks note certificate problems in a CertCheck, while libcurl's write and
 * header callbacks fill a Transfer. The login cache, the peer filter and the trusted root stores
 * are shared between threads and guarded by mutexes.
 */
#include "lib/http/UCorvo2LIBInternetSettings.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/x509v3.h>

#include <array>
#include <set>

#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/http/CertificateBox.h"
#include "lib/http/LazyLibraries.h"
#include "lib/http/TransferFailure.h"
#include "lib/http/UserDataProtection.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"

// ---------------------------------------------------------------------------------------------
// THTTPAddress

namespace {

QString hostPort(const QString& host, const QString& port)
{
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

// Cuts at the first colon: "proxy:8080" gives "proxy" and "8080", while text without a colon
// leaves the port empty.
void splitHostPort(const QString& text, QString& host, QString& port)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = text;
        port.clear();
    } else {
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
}

} // namespace

// Writes the form setAsString reads back: "host:port" when one proxy serves both schemes,
// otherwise "http=host:port;https=host:port". Enable is not part of the text, so it has to be set
// separately.
QString THTTPAddress::asString() const
{
    if (SameSettings) return hostPort(AddressHTTP, PortHTTP);
    return QStringLiteral("http=") + hostPort(AddressHTTP, PortHTTP) + QStringLiteral(";https=") +
           hostPort(AddressHTTPS, PortHTTPS);
}

void THTTPAddress::setAsString(const QString& text)
{
    // Text without "http=" names one proxy for both schemes. The HTTPS pair is emptied so that
    // nothing of an earlier value remains; CreateHTTP reads the HTTP pair whenever SameSettings is
    // true.
    if (!text.contains(QStringLiteral("http="))) {
        splitHostPort(text, AddressHTTP, PortHTTP);
        AddressHTTPS.clear();
        PortHTTPS.clear();
        SameSettings = true;
        return;
    }
    QString http, https;
    for (const QString& pair : text.split(QLatin1Char(';'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString name = pair.left(eq);
        // The first entry of each name wins, because a name already filled is no longer null:
        // "http=a:1;http=b:2" keeps a:1.
        if (name == QLatin1String("http") && http.isNull()) http = pair.mid(eq + 1);
        else if (name == QLatin1String("https") && https.isNull()) https = pair.mid(eq + 1);
    }
    splitHostPort(http, AddressHTTP, PortHTTP);
    splitHostPort(https, AddressHTTPS, PortHTTPS);
    SameSettings = false;
}

// ---------------------------------------------------------------------------------------------
// TCorvo2LIBInternetSettings

const QString TCorvo2LIBInternetSettings::RegistryKey = QStringLiteral("Software\\VYRTAL\\Internet");
const QString TCorvo2LIBInternetSettings::RegistryValue = QStringLiteral("Settings");
const QString TCorvo2LIBInternetSettings::CAFileValue = QStringLiteral("CAFile");
const QString TCorvo2LIBInternetSettings::ConnectToValue = QStringLiteral("ConnectTo");
const QString TCorvo2LIBInternetSettings::MaxReplyBytesValue = QStringLiteral("MaxReplyBytes");
const QString TCorvo2LIBInternetSettings::DeadlineValue = QStringLiteral("RequestDeadlineSec");

THTTPAddress TCorvo2LIBInternetSettings::SysProxy() const
{
    THTTPAddress a(true);
    const Registry reg(RegistryRoot::CurrentUser);
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    // Only an integer of exactly 1 switches the system proxy on; with a missing or different value
    // ProxyServer is not even read.
    const std::optional<qint64> enable = reg.readInteger(key, QStringLiteral("ProxyEnable"));
    if (enable && *enable == 1) {
        a.setAsString(reg.readString(key, QStringLiteral("ProxyServer")).value_or(QString()));
        a.Enable = true;
    }
    return a;
}

// Works on a copy, so the stored Proxy keeps its own Enable while callers get one that follows
// UseUserProxy.
THTTPAddress TCorvo2LIBInternetSettings::GetProxy() const
{
    THTTPAddress a = Proxy;
    a.Enable = UseUserProxy();
    return a;
}

// Follows the same precedence as CreateHTTP: IgnoreProxy, then the user's proxy, then the
// system's. The registry is read last, and just when the first two leave the choice open.
bool TCorvo2LIBInternetSettings::IsSysProxy() const
{
    return !IgnoreProxy && !UseUserProxy() && SysProxy().Enable;
}

// Builds one name=value line per setting, joins them with CRLF and packs the result; setAsString
// takes it apart again. The two flags are written only when set, so a missing line means off.
QByteArray TCorvo2LIBInternetSettings::asString() const
{
    QStringList lines;
    lines << QStringLiteral("WSDLLocation=") + WSDLLocation << QStringLiteral("WSDLService=") + WSDLService
          << QStringLiteral("WSDLPort=") + WSDLPort << QStringLiteral("Proxy=") + Proxy.asString()
          << QStringLiteral("UserName=") + UserName;
    // Protected bytes could contain line breaks, so they are stored as Base64. Its trailing "="
    // does no harm, as lines are split at their first "=". An empty password is stored as empty,
    // without protection.
    const QString protectedPassword =
        Password.isEmpty() ? QString()
                           : QString::fromLatin1(UserDataProtection::protect(Password.toUtf8()).toBase64());
    lines << QStringLiteral("Password=") + protectedPassword;
    if (FUseUserProxy) lines << QStringLiteral("UseUserProxy=1");
    if (IgnoreProxy) lines << QStringLiteral("IgnoreProxy=1");
    return UCorvo2LIBUtils::StringToStringZIP(lines.join(QStringLiteral("\r\n")), false);
}

// Replaces the settings as a whole: a name absent from the text comes back empty or off instead of
// keeping its earlier value. Unpacking that fails with AppError counts as empty text, so damaged
// storage gives blank settings and no exception.
void TCorvo2LIBInternetSettings::setAsString(const QByteArray& packed)
{
    QString text;
    try {
        if (!packed.isEmpty()) text = UCorvo2LIBUtils::StringZIPToString(packed, false);
    } catch (const AppError&) {
        text.clear();
    }
    QHash<QString, QString> values;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splitting at the first "=" leaves later ones in the value. Lines without a name are
        // skipped, and the first line of a name wins.
        if (eq > 0 && !values.contains(line.left(eq))) values.insert(line.left(eq), line.mid(eq + 1));
    }
    WSDLLocation = values.value(QStringLiteral("WSDLLocation"));
    WSDLService = values.value(QStringLiteral("WSDLService"));
    WSDLPort = values.value(QStringLiteral("WSDLPort"));
    Proxy = THTTPAddress(true);
    Proxy.setAsString(values.value(QStringLiteral("Proxy")));
    UserName = values.value(QStringLiteral("UserName"));
    const QString stored = values.value(QStringLiteral("Password"));
    // The stored text itself is the starting point. It stays the password when it is not Base64,
    // or when its decoded bytes can neither be opened nor are recognised as protected.
    Password = stored;
    if (!stored.isEmpty()) {
        // Strict decoding matters here: the lenient mode skips characters outside the alphabet and
        // would turn ordinary text into stray bytes.
        const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            if (auto plain = UserDataProtection::unprotect(*decoded))
                Password = QString::fromUtf8(*plain);
            else if (UserDataProtection::isProtected(*decoded))
                Password.clear();   // protected with a key this user no longer has: no password known
        }
    }
    FUseUserProxy = values.value(QStringLiteral("UseUserProxy")) == QLatin1String("1");
    IgnoreProxy = values.value(QStringLiteral("IgnoreProxy")) == QLatin1String("1");
    // Called last, so the listener sees the complete new state.
    if (OnChange) OnChange();
}

QByteArray TCorvo2LIBInternetSettings::ReadStored()
{
    // Turns each character of the registry text into one byte. A missing value gives an empty
    // array, which setAsString reads as blank settings.
    return Registry(RegistryRoot::CurrentUser).readString(RegistryKey, RegistryValue).value_or(QString()).toLatin1();
}

// ---------------------------------------------------------------------------------------------
// THTTPAuth

namespace {
// Guards the pointer to the cache and the login provider; the login data inside the cache has its
// own FMutex.
std::mutex gAuthMutex;
std::unique_ptr<THTTPAuth> gAuth;
THTTPAuth::LoginProvider gLoginProvider;
} // namespace

// Null until Ensure has run, which lets callers tell whether a cache exists. The object is not
// replaced once made, so the pointer outlives the lock.
THTTPAuth* THTTPAuth::Instance()
{
    std::lock_guard lock(gAuthMutex);
    return gAuth.get();
}

THTTPAuth& THTTPAuth::Ensure()
{
    std::lock_guard lock(gAuthMutex);
    if (!gAuth) gAuth = std::make_unique<THTTPAuth>();
    return *gAuth;
}

void THTTPAuth::setLoginProvider(LoginProvider provider)
{
    std::lock_guard lock(gAuthMutex);
    gLoginProvider = std::move(provider);
}

QString THTTPAuth::Serwer() const { std::lock_guard l(FMutex); return FSerwer; }
QString THTTPAuth::Port() const { std::lock_guard l(FMutex); return FPort; }
QString THTTPAuth::login() const { std::lock_guard l(FMutex); return FLogin; }
QString THTTPAuth::password() const { std::lock_guard l(FMutex); return FPassword; }
QDateTime THTTPAuth::AuthTime() const { std::lock_guard l(FMutex); return FAuthTime; }

void THTTPAuth::setSerwer(const QString& v)
{
    std::lock_guard l(FMutex);
    // A login belongs to one server and port. A different server empties it, while setting the
    // same one again keeps it, so repeated CreateHTTP calls for one proxy do not lose what the
    // user typed.
    if (v != FSerwer) { FLogin.clear(); FPassword.clear(); }
    FSerwer = v;
}

void THTTPAuth::setPort(const QString& v)
{
    std::lock_guard l(FMutex);
    // The port counts as part of the proxy's identity: going from 8080 to 3128 on the same host
    // drops the login too.
    if (v != FPort) { FLogin.clear(); FPassword.clear(); }
    FPort = v;
}

void THTTPAuth::setCredentials(const QString& login, const QString& password)
{
    std::lock_guard l(FMutex);
    FLogin = login;
    FPassword = password;
    FAuthTime = QDateTime::currentDateTime();
}

// Leaves FAuthTime alone, so that time tells when a login was last stored, not whether one is held
// now.
void THTTPAuth::clearCredentials()
{
    std::lock_guard l(FMutex);
    FLogin.clear();
    FPassword.clear();
}

// Asks the login provider, offering the cached login as starting values. Acceptance stores the
// answer for later clients, passes it to the caller and sets handled; refusal empties the cache
// and leaves handled as the caller set it.
void THTTPAuth::OnProxyAuthorization(TMainElHTTPSClient*, TIdAuthentication& auth, bool& handled)
{
    LoginProvider provider;
    {
        std::lock_guard lock(gAuthMutex);
        // Copied so that the call below runs without gAuthMutex. Held during a prompt, the lock
        // would stall other threads in Instance and Ensure.
        provider = gLoginProvider;
    }
    if (!provider) return;
    QString l = login(), p = password();
    const QString caption = QStringLiteral("Wpisz dane dostępu do serwera proxy: %1").arg(Serwer() + QLatin1Char(':') + Port());
    if (provider(caption, l, p)) {
        setCredentials(l, p);
        auth.UserName = l;
        auth.Password = p;
        handled = true;
    } else {
        clearCredentials();
    }
}

// The status needs no look, since perform reports only an answer containing " 407", that is a
// login the proxy did not accept. With the cache emptied, the next client does not pick up the
// same login.
void THTTPAuth::OnProxyStatus(TMainElHTTPSClient*, TIdStatus, const QString&) { clearCredentials(); }

// ---------------------------------------------------------------------------------------------
// Certificate check

namespace {

const OpenSslLibrary& openssl() { return OpenSslLibrary::get(); }

// The names of the reasons, in the order they are reported.
enum CertReason { crBadData, crRevoked, crNotYetValid, crExpired, crInvalidSignature, crUnknownCA,
                  crCAUnauthorized, crCRLNotVerified, crOCSPNotVerified, crIdentityMismatch, crNoKeyUsage,
                  crBlocked, crCount };
// Indexed by CertReason, so the order must match the enum; a name missing from the list would
// leave a null pointer at the end.
const std::array<const char*, crCount> kReasonNames = {
    "Bad Data", "Revoked", "Not yet valid", "Expiried", "Invalid signature", "Unknown CA",
    "CA unauthorized", "CRL not verified", "OCSP not verified", "Identity mismatch", "No key usage", "Blocked"};

// Folds OpenSSL's codes into the coarser reasons shown to the user: an expired certificate and an
// expired CRL both give crExpired. A code not listed becomes crBadData, so an unfamiliar error
// still refuses the server.
CertReason reasonOf(int err)
{
    switch (err) {
    case X509_V_ERR_CERT_REVOKED: return crRevoked;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID: return crNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED: return crExpired;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE: return crInvalidSignature;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: return crUnknownCA;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_NON_CA: return crCAUnauthorized;
    case X509_V_ERR_UNABLE_TO_GET_CRL: return crCRLNotVerified;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH: return crIdentityMismatch;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE: return crNoKeyUsage;
    default: return crBadData;
    }
}

// The record of one request's handshake. perform fills host and caFile before the transfer, the
// OpenSSL callbacks write their findings, and perform reads those afterwards to choose the error.
struct CertCheck {
    QByteArray host;
    QByteArray caFile;
    // A set keeps a reason once even when several certificates in the chain share it, and its
    // order gives the order of the message.
    std::set<int> reasons;
    bool checked = false;
    bool clientCertificateAsked = false;
    bool clientRefusedByAlert = false;
};

// OpenSSL's verify callback has no user argument, so verifyServerChain leaves the CertCheck in
// this slot of the store context and collectReason picks it up. The static asks for the slot once
// per process, also when several threads arrive together.
int storeCtxIndex()
{
    static const int idx = openssl().CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE_CTX, 0, nullptr, nullptr, nullptr, nullptr);
    return idx;
}

// Called for every certificate and every problem found while the chain is verified: every problem is
// noted and verification goes on, so that all reasons are known.
int collectReason(int preverifyOk, X509_STORE_CTX* store)
{
    auto* check = static_cast<CertCheck*>(openssl().X509_STORE_CTX_get_ex_data(store, storeCtxIndex()));
    if (!preverifyOk && check) check->reasons.insert(reasonOf(openssl().X509_STORE_CTX_get_error(store)));
    // This 1 overrides OpenSSL's own verdict, so X509_verify_cert may report success for a bad
    // chain. The decision therefore has to rest on the collected reasons.
    return 1;
}

// Replaces the library's chain verification for the handshake: verification with the host name (or
// address) of the request, for a TLS server, at the current moment, against the trusted roots; the
// handshake fails when any reason was found.
int verifyServerChain(X509_STORE_CTX* store, void* arg)
{
    auto* check = static_cast<CertCheck*>(arg);
    check->checked = true;
    X509_VERIFY_PARAM* param = openssl().X509_STORE_CTX_get0_param(store);
    // Lets a wildcard stand only for a whole label: a certificate name beginning with "*." can
    // match, one beginning with "w*." cannot.
    openssl().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    QByteArray host = check->host;
    // Turns "[::1]" into "::1", because inet_pton takes the bare address.
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    unsigned char addr[16];
    // Addresses and names are matched against different entries of a certificate, so the kind must
    // be known before choosing the setter. The parsed bytes themselves are not used; 16 of them
    // hold either family.
    const bool isAddress = inet_pton(AF_INET, host.constData(), addr) == 1 || inet_pton(AF_INET6, host.constData(), addr) == 1;
    if (!isAddress)
        openssl().X509_VERIFY_PARAM_set1_host(param, check->host.constData(), static_cast<size_t>(check->host.size()));
    else
        openssl().X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
    // The slot and the callback must be set before X509_verify_cert, which calls collectReason
    // while it walks the chain.
    openssl().X509_STORE_CTX_set_ex_data(store, storeCtxIndex(), check);
    openssl().X509_STORE_CTX_set_verify_cb(store, collectReason);
    const int ok = openssl().X509_verify_cert(store);
    // Catches a failure that did not pass through the callback; without this the set would stay
    // empty and the handshake would go on.
    if (ok <= 0 && check->reasons.empty()) check->reasons.insert(reasonOf(openssl().X509_STORE_CTX_get_error(store)));
    if (!check->reasons.empty()) {
        openssl().X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// The trusted roots: the system's, plus the configured CA file. Reading the system's bundle costs
// tens of milliseconds, so each store is made once per process (again when the CA file changes) and
// then only read, by any number of connections at once.
X509_STORE* trustedRoots(const QByteArray& caFile)
{
    struct Entry {
        X509_STORE* store = nullptr;
        QDateTime modified;
    };
    static std::mutex mutex;
    static QHash<QByteArray, Entry> stores;
    // The modification time is part of the match, so an edited CA file leads to a new store.
    // Without a file both times are null and compare equal, so the store with just the system's
    // roots is reused.
    const QDateTime modified = caFile.isEmpty() ? QDateTime() : QFileInfo(QString::fromLocal8Bit(caFile)).lastModified();
    // Held while a store is built as well, so that threads starting together wait for one load
    // instead of each reading the bundle.
    std::lock_guard lock(mutex);
    auto it = stores.find(caFile);
    if (it != stores.end() && it->modified == modified) {
        // The extra reference belongs to the caller; the map keeps its own.
        openssl().X509_STORE_up_ref(it->store);
        return it->store;
    }
    X509_STORE* store = openssl().X509_STORE_new();
    if (!store) return nullptr;
    if (openssl().X509_STORE_set_default_paths(store) != 1 ||
        (!caFile.isEmpty() && openssl().X509_STORE_load_file(store, caFile.constData()) != 1)) {
        // A failed load is not cached, so the next handshake tries again. The null result becomes
        // CURLE_SSL_CACERT_BADFILE in prepareSslContext.
        openssl().X509_STORE_free(store);
        return nullptr;
    }
    if (it != stores.end()) openssl().X509_STORE_free(it->store);   // connections still using it hold their own reference
    stores.insert(caFile, Entry{store, modified});
    // The reference from X509_STORE_new stays with the map. This second one goes to the caller,
    // whose SSL_CTX releases it.
    openssl().X509_STORE_up_ref(store);
    return store;
}

// Called when the server asks for a client certificate: the program has none to give, so the handshake
// goes on without one; the server's refusal that may follow is then named for what it is.
int noteClientCertificateRequest(SSL*, void* arg)
{
    static_cast<CertCheck*>(arg)->clientCertificateAsked = true;
    return 1;
}

// Watches the TLS records the server sends for its alert refusing the client: a certificate it
// requires, one it finds bad, or the handshake as such. Only that alert proves that the server's
// service never saw the request; under TLS 1.3 it comes after the request was already written.
void noteRefusalAlert(int writeP, int, int contentType, const void* buf, size_t len, SSL*, void* arg)
{
    // An alert is two bytes, level and then description, hence the length check and index 1.
    // Outgoing messages and other content types are passed over.
    if (writeP || contentType != SSL3_RT_ALERT || len < 2) return;
    const int description = static_cast<const unsigned char*>(buf)[1];
    if (description == SSL_AD_CERTIFICATE_REQUIRED || description == SSL_AD_BAD_CERTIFICATE ||
        description == SSL_AD_HANDSHAKE_FAILURE)
        static_cast<CertCheck*>(arg)->clientRefusedByAlert = true;
}

// libcurl calls this for a new TLS context before the handshake. It puts in the root store, the
// chain check and the two watchers, all with the same CertCheck; an error returned here ends the
// transfer before anything is sent to the server over TLS.
CURLcode prepareSslContext(CURL*, void* sslctx, void* userptr)
{
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    auto* check = static_cast<CertCheck*>(userptr);
    // Under SSL_VERIFY_PEER a 0 from verifyServerChain fails the handshake; with SSL_VERIFY_NONE a
    // client would carry on regardless.
    openssl().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    X509_STORE* store = trustedRoots(check->caFile);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    openssl().SSL_CTX_set_cert_store(ctx, store);   // takes our reference
    openssl().SSL_CTX_set_cert_verify_callback(ctx, verifyServerChain, check);
    openssl().SSL_CTX_set_cert_cb(ctx, noteClientCertificateRequest, check);
    openssl().SSL_CTX_set_msg_callback(ctx, noteRefusalAlert);
    // OpenSSL offers the setter for this argument only as a macro over SSL_CTX_ctrl, so there is
    // no function of that name to bind from the loaded library.
    openssl().SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MSG_CALLBACK_ARG, 0, check);
    return CURLE_OK;
}

// Lists the names in enum order: crUnknownCA and crNotYetValid give "Not yet valid, Unknown CA",
// whichever was found first.
QString reasonsText(const std::set<int>& reasons)
{
    QStringList names;
    for (int r : reasons) names << QString::fromLatin1(kReasonNames[static_cast<size_t>(r)]);
    return names.join(QStringLiteral(", "));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMainElHTTPSClient

struct TMainElHTTPSClient::Transfer {
    TMainElHTTPSClient* self = nullptr;
    // Takes the reply's body when set, and then body stays empty. The caller owns it.
    QIODevice* sink = nullptr;
    QByteArray body;
    QList<QByteArray> statusLines;       // every status line seen (a proxy's CONNECT answer first)
    // The status line of the latest reply, which after redirections is that of the final one.
    QByteArray lastStatusLine;
    bool headersEnded = false;           // the blank line after the last status line's headers came
    bool writeFailed = false;
    qint64 received = 0;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

namespace {

// Taking fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR. The flags tooLarge
// and writeFailed then tell the two causes apart for the message.
size_t onWrite(char* data, size_t size, size_t n, void* userp)
{
    auto* t = static_cast<TMainElHTTPSClient::Transfer*>(userp);
    const qint64 len = static_cast<qint64>(size * n);
    t->received += len;
    // Counts what really arrives, so a reply that announces no length is capped too. With a cap of
    // 1000 and 900 bytes received, a block of 100 still fits, while one of 101 is refused before
    // any of it is stored.
    if (t->received > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    if (t->sink) {
        if (t->sink->write(data, len) != len) {
            t->writeFailed = true;
            return 0;
        }
    } else {
        t->body.append(data, len);
    }
    return size * n;
}

// libcurl passes one header line per call, the status line and the closing blank line included. A
// new status line begins a new block and resets headersEnded, so the flag speaks of the latest
// reply, and perform can tell when that one was cut short.
size_t onHeader(char* data, size_t size, size_t n, void* userp)
{
    auto* t = static_cast<TMainElHTTPSClient::Transfer*>(userp);
    QByteArray line(data, static_cast<qsizetype>(size * n));
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.startsWith("HTTP/")) {
        t->statusLines << line;
        t->lastStatusLine = line;
        t->headersEnded = false;
    } else if (line.isEmpty() && !t->statusLines.isEmpty()) {
        t->headersEnded = true;
    }
    return size * n;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. Setting the flag from another
// thread is thus how a running request is cancelled; a null flag means it cannot be.
int onProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(userp);
    return flag && flag->load() ? 1 : 0;
}

} // namespace

namespace {
std::mutex gPeerFilterMutex;
TPeerAddressFilter gPeerFilter;
// Changed together with gPeerFilter under the same mutex, so PeersLimitedToLoopback describes the
// filter in force.
bool gLoopbackOnly = false;

// Hands out a copy, so a request keeps one filter from start to end even if another thread sets a
// new one meanwhile.
TPeerAddressFilter peerFilter()
{
    std::lock_guard lock(gPeerFilterMutex);
    return gPeerFilter;
}

// libcurl calls this with the resolved address of each connection it is about to open, so
// redirections are covered and, where a proxy is used, the proxy's address is the one judged.
// CURL_SOCKET_BAD makes that connection attempt fail.
curl_socket_t openFilteredSocket(void* filter, curlsocktype, curl_sockaddr* address)
{
    const auto& allowed = *static_cast<const TPeerAddressFilter*>(filter);
    if (!allowed(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}
} // namespace

void SetPeerAddressFilter(TPeerAddressFilter filter)
{
    std::lock_guard lock(gPeerFilterMutex);
    gPeerFilter = std::move(filter);
    gLoopbackOnly = false;
}

void LimitPeersToLoopback()
{
    std::lock_guard lock(gPeerFilterMutex);
    gPeerFilter = IsLoopbackAddress;
    gLoopbackOnly = true;
}

bool PeersLimitedToLoopback()
{
    std::lock_guard lock(gPeerFilterMutex);
    return gLoopbackOnly;
}

bool IsLoopbackAddress(const sockaddr* address)
{
    if (!address) return false;
    // In host byte order the top byte is the first number of the address, so the whole 127 block
    // counts, not just 127.0.0.1.
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
    }
    return false;
}


// Kept out of the header: libcurl's handle type.
#define CURLH static_cast<CURL*>(FCurl)

TMainElHTTPSClient::TMainElHTTPSClient(bool ssl) : SSL(ssl)
{
    // The first client also loads libcurl, so construction can throw AppError for a missing
    // library as well as for a missing handle.
    FCurl = CurlLibrary::get().easy_init();
    if (!FCurl) throw AppError(QStringLiteral("Nie można utworzyć klienta HTTP."));
}

TMainElHTTPSClient::~TMainElHTTPSClient()
{
    if (FCurl) CurlLibrary::get().easy_cleanup(CURLH);
}

// Cleaning up the handle closes the connections it keeps; a fresh handle then takes its place so
// the client can be used again.
void TMainElHTTPSClient::Disconnect()
{
    const CurlLibrary& curl = CurlLibrary::get();
    if (FCurl) curl.easy_cleanup(CURLH);
    FCurl = curl.easy_init();
}

// Asks for the socket of the last transfer that is still open, so it is false before the first
// request.
bool TMainElHTTPSClient::Connected() const
{
    curl_socket_t s = CURL_SOCKET_BAD;
    if (!FCurl || CurlLibrary::get().easy_getinfo(static_cast<CURL*>(FCurl), CURLINFO_ACTIVESOCKET, &s) != CURLE_OK) return false;
    return s != CURL_SOCKET_BAD;
}

// Settles the proxy login before a request. Without a proxy, an existing cache and a handler it
// changes nothing. Both Get methods call it; Post and PostData go straight to perform with the
// login the client already holds.
void TMainElHTTPSClient::applyProxyCredentialRule()
{
    if (!UseProxy || !THTTPAuth::Instance() || !OnProxyAuthorization) return;
    if (ProxyUserName.isEmpty()) {
        TIdAuthentication auth;
        bool handled = false;
        OnProxyAuthorization(this, auth, handled);
        if (handled) {
            ProxyUserName = auth.UserName;
            ProxyPassword = auth.Password;
        }
    }
    // A name and password of "*" mean that no login is sent. Emptying them here makes perform skip
    // the proxy login options.
    if (ProxyUserName == QLatin1String("*") && ProxyPassword == QLatin1String("*")) {
        ProxyUserName.clear();
        ProxyPassword.clear();
    }
}

// Runs one request from a reset handle and judges the outcome in a fixed order: certificate
// reasons, a refusal by the proxy, then other failures. A reply is returned only when none
// applies. A status such as 404 or 500 is no failure here; the caller finds it in Code. Addresses
// of t, check, errbuf and body are handed to libcurl, so they must last until easy_perform
// returns.
THTTPReply TMainElHTTPSClient::perform(const QString& urlText, bool post, const QByteArray& body,
                                       const QList<QByteArray>& headers, QIODevice* sink)
{
    const QUrl url(urlText);
    const QString scheme = url.scheme().toLower();
    // A relative address, or one with another scheme such as ftp, throws here before the handle is
    // touched.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw AppError(QStringLiteral("Nieobsługiwany adres: %1").arg(urlText));
    const QString host = url.host();

    const CurlLibrary& curl = CurlLibrary::get();
    CURL* c = CURLH;
    // Drops the options of the previous request, such as its POST body or proxy, but keeps open
    // connections for reuse.
    curl.easy_reset(c);
    Transfer t;
    t.self = this;
    t.sink = sink;
    // A limit of zero or less falls back to the default, here and for the deadline, so no request
    // runs without a cap.
    t.maxBytes = MaxReplyBytes > 0 ? MaxReplyBytes : DefaultMaxReplyBytes;
    const int deadlineSec = DeadlineSec > 0 ? DeadlineSec : DefaultDeadlineSec;
    CertCheck check;
    check.host = host.toUtf8();
    check.caFile = CAFile.toLocal8Bit();
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toEncoded();

    curl.easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request begun over https may be redirected only to https. A redirection to plain http ends
    // with CURLE_UNSUPPORTED_PROTOCOL, which has its own message.
    curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme == QLatin1String("https") ? "https" : "http,https");
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, RedirectionOn ? 1L : 0L);
    curl.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time limits, which does not work with requests on
    // several threads.
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl.easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
    // Ends a transfer that stays below LowSpeedLimit bytes per second for LowSpeedTimeSec seconds.
    // The overall time-out below also bounds one that is slow but steady.
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(LowSpeedLimit));
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(LowSpeedTimeSec));
    curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineSec) * 1000L);
    curl.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBytes));
    // libcurl calls onProgress only with progress switched on; without this line StopFlag would
    // have no effect.
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, StopFlag);
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    // Certificate checking is always on: chain to a trusted root, validity, host name.
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Turns off libcurl's own caching of roots, since trustedRoots already keeps the stores.
    curl.easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // The roots are put in place by prepareSslContext; libcurl loads none of its own.
    curl.easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl.easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, prepareSslContext);
    curl.easy_setopt(c, CURLOPT_SSL_CTX_DATA, &check);

    const QByteArray proxy = ProxyHost.toUtf8() + ":" + QByteArray::number(ProxyPort);
    const QByteArray proxyUser = ProxyUserName.toUtf8(), proxyPass = ProxyPassword.toUtf8();
    if (UseProxy) {
        curl.easy_setopt(c, CURLOPT_PROXY, proxy.constData());
        curl.easy_setopt(c, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        curl.easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        // Has libcurl open a tunnel with CONNECT, so the proxy relays encrypted bytes. A plain
        // http request is instead given to the proxy to forward.
        if (scheme == QLatin1String("https")) curl.easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!proxyUser.isEmpty()) {
            curl.easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl.easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPass.constData());
        }
    } else {
        curl.easy_setopt(c, CURLOPT_PROXY, "");   // no proxy, not even one named by the environment
    }

    // This copy has to outlive easy_perform, because libcurl gets its address. With no filter set,
    // libcurl opens its sockets itself.
    const TPeerAddressFilter allowedPeers = peerFilter();
    if (allowedPeers) {
        curl.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openFilteredSocket);
        curl.easy_setopt(c, CURLOPT_OPENSOCKETDATA, &allowedPeers);
    }

    curl_slist* connectTo = nullptr;
    for (const QString& entry : ConnectTo) connectTo = curl.slist_append(connectTo, entry.toUtf8().constData());
    // Changes only where the connection goes; the Host header and the certificate check keep the
    // host of the address.
    if (connectTo) curl.easy_setopt(c, CURLOPT_CONNECT_TO, connectTo);

    curl_slist* headerList = nullptr;
    for (const QByteArray& h : headers) headerList = curl.slist_append(headerList, h.constData());
    if (post) {
        curl.easy_setopt(c, CURLOPT_POST, 1L);
        curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl.easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        // A header name without a value removes it: libcurl would otherwise announce a larger body
        // with "Expect: 100-continue" and wait for the server's go-ahead.
        headerList = curl.slist_append(headerList, "Expect:");
    } else {
        curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (headerList) curl.easy_setopt(c, CURLOPT_HTTPHEADER, headerList);

    const CURLcode rc = curl.easy_perform(c);
    // libcurl does not copy these lists, so they are freed only after the transfer. A null list is
    // accepted.
    curl.slist_free_all(headerList);
    curl.slist_free_all(connectTo);

    // connectCode is the proxy's answer to CONNECT and stays 0 without a tunnel; code belongs to
    // the last reply received.
    long code = 0, connectCode = 0;
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    curl.easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    FCertReasons.clear();

    // Comes before any look at rc, which would show just a general TLS error. As the handshake
    // failed, the request did not go out, hence the false.
    if (!check.reasons.empty()) {
        FCertReasons = reasonsText(check.reasons);
        const QString text = QStringLiteral("Wystąpił problem \"%1\" z certyfikatem strony %2.").arg(FCertReasons, host);
        CertificateBoxScope::Show(text, QStringLiteral("Uwaga!"), mb::OK | mb::ICONERROR);
        throw HttpTransferError({text, false});
    }

    // The proxy's answer is judged by its status code: any 2xx to CONNECT opens the tunnel. A refused
    // tunnel carried nothing to the server.
    auto proxyRefused = [&](const QByteArray& line, bool mayHaveArrived) {
        // Only a 407 concerns the login, so another refusal, such as 403, leaves the cached one in
        // place.
        if (OnProxyStatus && line.contains(" 407")) OnProxyStatus(this, TIdStatus::ftpAborted, QString::fromLatin1(line));
        throw HttpTransferError({QStringLiteral("Serwer proxy odmówił połączenia: %1").arg(QString::fromLatin1(line)), mayHaveArrived});
    };
    // The first status line is the proxy's, as CONNECT precedes the request. If none was recorded,
    // one is made from the code: 502 gives "HTTP/1.1 502".
    if (UseProxy && connectCode != 0 && (connectCode < 200 || connectCode > 299))
        proxyRefused(t.statusLines.isEmpty() ? "HTTP/1.1 " + QByteArray::number(connectCode) : t.statusLines.first(), false);
    // A plain-http proxy got the request itself and may have passed it on.
    if (UseProxy && scheme == QLatin1String("http") && code == 407) proxyRefused(t.lastStatusLine, true);

    // libcurl takes a reply that ends inside its header block (even right after the status line) for a
    // whole reply without a body.
    const bool headersCut = rc == CURLE_OK && !t.statusLines.isEmpty() && !t.headersEnded;
    if (rc != CURLE_OK || headersCut) {
        TTransferFacts f;
        f.HeadersCut = headersCut;
        f.CurlCode = rc;
        f.Host = host;
        f.ProxyHost = ProxyHost;
        f.UseProxy = UseProxy;
        // Prefers libcurl's specific text for this failure and falls back to the general wording
        // of the code when the buffer is empty.
        f.Detail = QString::fromLocal8Bit(errbuf[0] ? errbuf : curl.easy_strerror(rc)).trimmed();
        curl_off_t connectUs = 0, tlsUs = 0, pretransferUs = 0, uploaded = 0, totalUs = 0;
        curl.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectUs);
        curl.easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
        curl.easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransferUs);
        curl.easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl.easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &totalUs);
        // For https the TLS handshake must be complete too, so a time-out during the handshake is
        // reported as a failure to connect.
        f.Connected = connectUs > 0 && (scheme != QLatin1String("https") || tlsUs > 0);
        f.RequestStarted = pretransferUs > 0;
        f.BytesUploaded = uploaded;
        // Through a proxy the first status line may be the proxy's answer to CONNECT.
        f.StatusLineCame = code != 0 || t.statusLines.size() > (connectCode != 0 ? 1 : 0);
        f.ClientCertificateAsked = check.clientCertificateAsked;
        f.ClientRefusedByAlert = check.clientRefusedByAlert;
        f.TooLarge = t.tooLarge;
        f.WriteFailed = t.writeFailed;
        f.MaxReplyBytes = t.maxBytes;
        // Microseconds become milliseconds: 2500000 gives 2500. The time is compared with the two
        // limits below to tell which of them ended the request.
        f.TotalTimeMs = totalUs / 1000;
        f.DeadlineSec = deadlineSec;
        f.LowSpeedTimeSec = LowSpeedTimeSec;
        throw HttpTransferError(DescribeTransferFailure(f));
    }

    THTTPReply reply;
    reply.Code = static_cast<int>(code);
    reply.StatusLine = t.lastStatusLine;
    // Empty when a sink was given, since the bytes went there.
    reply.Body = std::move(t.body);
    ResponseCode = reply.Code;
    ResponseStatusLine = reply.StatusLine;
    return reply;
}

// Returns the status code, while the body goes to the stream. That includes the body of an error
// reply such as 404, and a transfer that fails midway may leave part of a body there.
int TMainElHTTPSClient::Get(const QString& url, QIODevice* stream)
{
    // Its destructor runs on every way out, so OnGetEnd is called even when the login step or
    // perform throws.
    struct EndGuard {
        TMainElHTTPSClient* self;
        ~EndGuard() { if (self->OnGetEnd) self->OnGetEnd(self); }
    } guard{this};
    // Stays 0 when the request throws, because perform stores a code only on success.
    ResponseCode = 0;
    applyProxyCredentialRule();
    perform(url, false, {}, {}, stream);
    return ResponseCode;
}

QByteArray TMainElHTTPSClient::Get(const QString& url)
{
    struct EndGuard {
        TMainElHTTPSClient* self;
        ~EndGuard() { if (self->OnGetEnd) self->OnGetEnd(self); }
    } guard{this};
    ResponseCode = 0;
    applyProxyCredentialRule();
    THTTPReply r = perform(url, false, {}, {}, nullptr);
    // Any status but 200 gives an empty array, as does a 200 without a body; ResponseCode tells
    // them apart.
    return r.Code == 200 ? r.Body : QByteArray();
}

// Ends each line with CRLF, the last one too: "a=1" and "b=2" are sent as ten bytes. A null list
// sends nothing and returns 0, while an empty list posts an empty body.
int TMainElHTTPSClient::Post(const QString& url, const QStringList* lines)
{
    if (!lines) return 0;
    QString text;
    for (const QString& l : *lines) text += l + QStringLiteral("\r\n");
    return perform(url, true, text.toUtf8(), {}, nullptr).Code;
}

// Each header is a complete line such as "Content-Type: text/xml" and is passed to libcurl as
// given.
THTTPReply TMainElHTTPSClient::PostData(const QString& url, const QByteArray& body, const QList<QByteArray>& headers)
{
    return perform(url, true, body, headers, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CreateHTTP

QStringList ConnectToEntries(const QString& setting)
{
    // Turns items of the form "host=address:port", separated by semicolons, into libcurl's
    // "host:port:address:port". The first port is left empty, which matches any:
    // "a.test=localhost:8443" becomes "a.test::localhost:8443".
    QStringList entries;
    for (const QString& item : setting.split(u';', Qt::SkipEmptyParts)) {
        const QString host = item.section(u'=', 0, 0).trimmed();
        const QString target = item.section(u'=', 1).trimmed();
        QString address, port;
        splitHostPort(target, address, port);
        // Admits no colon, the separator of libcurl's entries, so a name cannot shift the fields.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9.-]+$"));
        bool portOk = false;
        const int portNumber = port.toInt(&portOk);
        // An unusable item, for instance one without a port or with port 70000, is skipped and the
        // others still apply.
        if (!name.match(host).hasMatch() || !name.match(address).hasMatch() || !portOk || portNumber <= 0 ||
            portNumber > 65535)
            continue;
        entries << host + QStringLiteral("::") + address + u':' + QString::number(portNumber);
    }
    return entries;
}

// The CA file, the connection rules and the limits come from the registry even when settings is
// null. The proxy is then chosen: none with IgnoreProxy, else the user's, else the system's if
// enabled.
std::unique_ptr<TMainElHTTPSClient> CreateHTTP(const TCorvo2LIBInternetSettings* settings, bool ssl)
{
    using S = TCorvo2LIBInternetSettings;
    auto client = std::make_unique<TMainElHTTPSClient>(ssl);
    const Registry reg(RegistryRoot::CurrentUser);
    client->CAFile = reg.readString(S::RegistryKey, S::CAFileValue).value_or(QString());
    client->ConnectTo = ConnectToEntries(reg.readString(S::RegistryKey, S::ConnectToValue).value_or(QString()));
    if (const auto v = reg.readInteger(S::RegistryKey, S::MaxReplyBytesValue); v && *v > 0) client->MaxReplyBytes = *v;
    // A deadline is taken from 1 to 86400 seconds; anything else leaves the client's own value.
    if (const auto v = reg.readInteger(S::RegistryKey, S::DeadlineValue); v && *v > 0 && *v <= 24 * 3600)
        client->DeadlineSec = static_cast<int>(*v);
    if (!settings || settings->IgnoreProxy) return client;

    THTTPAddress address;
    if (settings->UseUserProxy()) {
        address = settings->Proxy;
        client->ProxyUserName = settings->UserName;
        client->ProxyPassword = settings->Password;
    } else {
        address = settings->SysProxy();
        if (!address.Enable) return client;
    }
    // The HTTPS pair is used only by an ssl client whose address has separate pairs: from
    // "http=a:80;https=b:443" it gets b, any other client a.
    const bool httpPair = address.SameSettings || !ssl;
    client->UseProxy = true;
    client->ProxyHost = httpPair ? address.AddressHTTP : address.AddressHTTPS;
    bool ok = false;
    const int port = (httpPair ? address.PortHTTP : address.PortHTTPS).toInt(&ok);
    client->ProxyPort = ok ? port : 0;

    // Holds for a system proxy and for a user proxy saved without a name. With a stored name the
    // handlers stay unset, so the user is not asked.
    if (client->ProxyUserName.isEmpty()) {
        // The cache is first pointed at this proxy (which empties it when the proxy differs) and
        // only then read, so credentials typed for one proxy never go to another.
        THTTPAuth* existing = THTTPAuth::Instance();
        THTTPAuth& auth = THTTPAuth::Ensure();
        auth.setSerwer(client->ProxyHost);
        auth.setPort(QString::number(client->ProxyPort));
        // A cache made just now has no login to offer; only one that existed before Ensure can.
        if (existing) {
            client->ProxyUserName = auth.login();
            client->ProxyPassword = auth.password();
        }
        // The captured reference stays valid after this function returns, because the cache is
        // kept until the process's statics are destroyed.
        client->OnProxyAuthorization = [&auth](TMainElHTTPSClient* s, TIdAuthentication& a, bool& h) {
            auth.OnProxyAuthorization(s, a, h);
        };
        client->OnProxyStatus = [&auth](TMainElHTTPSClient* s, TIdStatus st, const QString& text) {
            auth.OnProxyStatus(s, st, text);
        };
    }
    return client;
}

// Empty or damaged settings still give a client, as setAsString reads them as blank with
// IgnoreProxy off.
std::unique_ptr<TMainElHTTPSClient> CreateHTTP(const QByteArray& packedSettings, bool ssl)
{
    TCorvo2LIBInternetSettings settings;
    settings.setAsString(packedSettings);
    return CreateHTTP(&settings, ssl);
}

// Reads the registry on each call, so saved changes reach the next client but not those already
// made.
std::unique_ptr<TMainElHTTPSClient> CreateHTTPFromStoredSettings(bool ssl)
{
    return CreateHTTP(TCorvo2LIBInternetSettings::ReadStored(), ssl);
}
