// The HTTPS client against loopback servers: internet settings and their stored form, proxies with and
// without login, the server certificate check with its reasons, time-outs, stopping and the addresses
// that are never fetched.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <thread>

#include "fakes/FakeMinistry.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/http/UserDataProtection.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "support/ScopedState.h"

using namespace fakes;
using namespace std::chrono_literals;

namespace {

// SetUp deletes this whole key, so a test starts with no system proxy. ProxyChoiceFromSettings
// writes ProxyEnable and ProxyServer under it to bring one in.
const QString kSysKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// Puts packed settings where CreateHTTPFromStoredSettings looks for them. Latin-1 turns each byte
// into exactly one character, so binary output of asString() survives the registry string. An
// empty array stores an empty string, which stands for no settings.
void storeSettings(const QByteArray& packed)
{
    Registry().writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::RegistryValue,
                           QString::fromLatin1(packed));
}

// Works through the registry and not through a client, so call it before the client is created.
// With false the value is deleted, not left empty, which is the state of an installation where no
// CA file was configured.
void trustTestCA(bool trust = true)
{
    Registry reg;
    if (trust)
        reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                        QString::fromStdString(TestPki::instance().caFile()));
    else
        reg.deleteValue(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue);
}

QByteArray userProxySettings(int port, const QString& user = {}, const QString& password = {})
{
    TCorvo2LIBInternetSettings s;
    s.Proxy.setAsString(QStringLiteral("127.0.0.1:%1").arg(port));
    s.setUseUserProxy(true);
    s.UserName = user;
    s.Password = password;
    return s.asString();
}

// Resets what the tests share through the registry and the static login provider, since values
// left by one test would steer the clients of the next. Tests that need another state change it
// after SetUp and before they create a client.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustTestCA();
        storeSettings({});
        Registry().deleteKey(kSysKey);
        // A provider left by an earlier test could hold references to that test's locals, so it is
        // dropped before a client can call it.
        THTTPAuth::setLoginProvider(nullptr);
    }
    // Must stay declared before prompterGuard, which is initialised from it. Members are destroyed
    // in reverse order, so the guard also goes first.
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard{prompter};
};

} // namespace

TEST(HttpAddress, TextForms)
{
    // The fields are the input, the expected SameSettings, then host and port for http and for
    // https, and the text that asString() gives back. When same is true the https pair stays empty
    // and the first pair serves both.
    struct Case { const char* text; bool same; const char* h, *hp, *s, *sp; const char* back; };
    // The split form needs a leading "http=": "https=b:2" alone is read as a plain host named
    // "https=b" with port 2. The separator is a bare semicolon, so in "http=a:1; https=b:2" the
    // space keeps the second part from being recognised and the text comes back as
    // "http=a:1;https=".
    const std::vector<Case> cases = {
        {"proxy.local:8080", true, "proxy.local", "8080", "", "", "proxy.local:8080"},
        {"proxy.local", true, "proxy.local", "", "", "", "proxy.local"},
        {"http=a:1;https=b:2", false, "a", "1", "b", "2", "http=a:1;https=b:2"},
        {"http=a;https=b:2", false, "a", "", "b", "2", "http=a;https=b:2"},
        {"https=b:2", true, "https=b", "2", "", "", "https=b:2"},
        {"http=a:1; https=b:2", false, "a", "1", "", "", "http=a:1;https="},
        {"", true, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        THTTPAddress a;
        a.setAsString(QString::fromLatin1(c.text));
        EXPECT_EQ(a.SameSettings, c.same) << c.text;
        EXPECT_EQ(a.AddressHTTP, QString::fromLatin1(c.h)) << c.text;
        EXPECT_EQ(a.PortHTTP, QString::fromLatin1(c.hp)) << c.text;
        EXPECT_EQ(a.AddressHTTPS, QString::fromLatin1(c.s)) << c.text;
        EXPECT_EQ(a.PortHTTPS, QString::fromLatin1(c.sp)) << c.text;
        EXPECT_EQ(a.asString(), QString::fromLatin1(c.back)) << c.text;
    }
}

TEST(HttpLibrary, LibcurlIsLoadedWithTheFirstClientNotAtStart)
{
    QProcess p;
    p.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("/proc/self/exe")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString dynamic = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_TRUE(dynamic.contains(QStringLiteral("(NEEDED)"))) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libcurl"))) << dynamic.toStdString();

    const TMainElHTTPSClient client(true);
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the check
    // cannot load it by itself. A handle obtained this way still counts as a reference, hence the
    // dlclose.
    void* loaded = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded) dlclose(loaded);
}

TEST_F(HttpTest, SettingsRoundTripWithProtectedPassword)
{
    TCorvo2LIBInternetSettings s;
    s.WSDLLocation = QStringLiteral("loc");
    s.Proxy.setAsString(QStringLiteral("http=h:1;https=s:2"));
    s.UserName = QStringLiteral("jan");
    s.Password = QStringLiteral("Tajne hasło ż");
    s.setUseUserProxy(true);
    const QByteArray packed = s.asString();
    const QString text = UCorvo2LIBUtils::StringZIPToString(packed, false);
    // The compared prefix stops at "Password=" because the protected value that follows is not a
    // fixed text. The lines are name=value pairs in a fixed order, separated by CR LF, and the
    // proxy value may itself contain "=" signs.
    EXPECT_TRUE(text.startsWith(QStringLiteral("WSDLLocation=loc\r\nWSDLService=\r\nWSDLPort=\r\n"
                                               "Proxy=http=h:1;https=s:2\r\nUserName=jan\r\nPassword=")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\nUseUserProxy=1")));
    EXPECT_FALSE(text.contains(QStringLiteral("Tajne"))) << "the password is never stored in clear";
    QFile key(UserDataProtection::keyFile());
    ASSERT_TRUE(key.exists());
    // The key opens the stored passwords, so the mask picks the read and write bits of group and
    // others, and none of them may be set.
    EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    TCorvo2LIBInternetSettings r;
    int changes = 0;
    r.OnChange = [&] { ++changes; };
    r.setAsString(packed);
    // Reading a whole text counts as one change, however many fields it fills.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(r.Password, QStringLiteral("Tajne hasło ż"));
    EXPECT_EQ(r.UserName, QStringLiteral("jan"));
    EXPECT_TRUE(r.UseUserProxy());
    EXPECT_FALSE(r.Proxy.SameSettings);
    EXPECT_EQ(r.Proxy.AddressHTTPS, QStringLiteral("s"));

    // A password written in plain form by an older program is still read.
    TCorvo2LIBInternetSettings old;
    // Packed by hand from plain text, because asString() would write the password in its protected
    // form. Both UseUserProxy and IgnoreProxy are 1 here, to show which one decides.
    old.setAsString(UCorvo2LIBUtils::StringToStringZIP(
        QStringLiteral("WSDLLocation=\r\nWSDLService=\r\nWSDLPort=\r\nProxy=p:3128\r\nUserName=u\r\n"
                       "Password=plainPass1\r\nUseUserProxy=1\r\nIgnoreProxy=1"), false));
    EXPECT_EQ(old.Password, QStringLiteral("plainPass1"));
    EXPECT_TRUE(old.IgnoreProxy);
    EXPECT_FALSE(old.UseUserProxy()) << "IgnoreProxy wins";

    // A protected password whose key is gone (a new key was made meanwhile) is no password at all:
    // neither the stored text nor anything else is sent to the proxy as one.
    ASSERT_TRUE(QFile::remove(UserDataProtection::keyFile()));
    (void)UserDataProtection::protect("makes a new key");
    TCorvo2LIBInternetSettings lost;
    lost.setAsString(packed);
    EXPECT_TRUE(lost.Password.isEmpty()) << lost.Password.toStdString();
    // Only the password depends on the key, so the other fields of the same text must still be
    // read.
    EXPECT_EQ(lost.UserName, QStringLiteral("jan"));

    // Damaged text: empty settings, no error.
    TCorvo2LIBInternetSettings bad;
    bad.setAsString("@@not packed@@");
    EXPECT_TRUE(bad.Proxy.AddressHTTP.isEmpty());
    EXPECT_FALSE(bad.UseUserProxy());
}

TEST_F(HttpTest, ProxyChoiceFromSettings)
{
    TCorvo2LIBInternetSettings s;
    s.Proxy.setAsString(QStringLiteral("http=hp:81;https=sp:x"));
    s.setUseUserProxy(true);
    // The second argument picks the half of the address pair: true takes the https proxy "sp",
    // false the http proxy "hp" with port 81.
    auto ssl = CreateHTTP(&s, true);
    EXPECT_TRUE(ssl->UseProxy);
    EXPECT_EQ(ssl->ProxyHost, QStringLiteral("sp"));
    // The port text "x" becomes 0 and the proxy stays configured, so a bad port does not silently
    // turn into a direct connection.
    EXPECT_EQ(ssl->ProxyPort, 0) << "a port that is not a number";
    auto plain = CreateHTTP(&s, false);
    EXPECT_EQ(plain->ProxyHost, QStringLiteral("hp"));
    EXPECT_EQ(plain->ProxyPort, 81);

    // UseUserProxy was set above and is not taken back, so this shows that IgnoreProxy overrides
    // it. Passing no settings object also gives a direct client.
    s.IgnoreProxy = true;
    EXPECT_FALSE(CreateHTTP(&s, true)->UseProxy);
    EXPECT_FALSE(CreateHTTP(nullptr, true)->UseProxy);

    // The system's proxy: enabled without an address still configures one (empty host).
    Registry().writeInteger(kSysKey, QStringLiteral("ProxyEnable"), 1);
    TCorvo2LIBInternetSettings none;
    EXPECT_TRUE(none.IsSysProxy());
    auto sys = CreateHTTP(&none, true);
    EXPECT_TRUE(sys->UseProxy);
    EXPECT_TRUE(sys->ProxyHost.isEmpty());
    Registry().writeString(kSysKey, QStringLiteral("ProxyServer"), QStringLiteral("sys.local:8080"));
    // The same settings object now gives another host, so the system's values are looked up when a
    // client is created and not kept from before. The port is split off the stored
    // "sys.local:8080".
    EXPECT_EQ(CreateHTTP(&none, true)->ProxyHost, QStringLiteral("sys.local"));
    // ProxyServer stays stored, so the switch alone decides whether the system's proxy is used.
    Registry().writeInteger(kSysKey, QStringLiteral("ProxyEnable"), 0);
    EXPECT_FALSE(CreateHTTP(&none, true)->UseProxy);
}

TEST_F(HttpTest, CredentialCacheBelongsToOneProxy)
{
    TCorvo2LIBInternetSettings s;
    s.setUseUserProxy(true);
    s.Proxy.setAsString(QStringLiteral("first.local:1"));
    // Called only for its effect on the shared THTTPAuth: it ties the cache to first.local:1, so
    // the credentials set next belong to that proxy. The returned client is not needed.
    CreateHTTP(&s, true);
    THTTPAuth::Ensure().setCredentials(QStringLiteral("u1"), QStringLiteral("p1"));
    auto same = CreateHTTP(&s, true);
    EXPECT_EQ(same->ProxyUserName, QStringLiteral("u1"));
    // The port stays 1, so a different host alone is enough to make it another proxy.
    s.Proxy.setAsString(QStringLiteral("second.local:1"));
    auto other = CreateHTTP(&s, true);
    EXPECT_TRUE(other->ProxyUserName.isEmpty()) << "credentials of one proxy never go to another";
    // The shared cache itself has been emptied, and not merely passed over for this one client.
    EXPECT_TRUE(THTTPAuth::Ensure().login().isEmpty());
}

TEST_F(HttpTest, TrustedServerAnswers)
{
    FakeMinistry fake;
    auto c = CreateHTTPFromStoredSettings(true);
    // Replacing only the path keeps the host and port of the running fake server.
    EXPECT_EQ(c->Get(QString::fromStdString(fake.url(Service::Gateway)).replace("/uslugi/dokumenty", "/ping")), "pong");
    EXPECT_EQ(c->ResponseCode, 200);
    EXPECT_TRUE(prompter->asked().empty());
}

TEST_F(HttpTest, CertificateReasonsAndNoRequestToRefusedServer)
{
    struct Case { CertKind kind; bool trustCA; const char* reasons; };
    // Several reasons are joined by a comma and a space, as for the expired certificate of an
    // unknown CA. A self-signed certificate is reported as an unknown CA. The last case has a good
    // certificate and fails only because the CA setting is deleted.
    const std::vector<Case> cases = {
        {CertKind::Expired, true, "Expiried"},
        {CertKind::NotYetValid, true, "Not yet valid"},
        {CertKind::UnknownCA, true, "Unknown CA"},
        {CertKind::WrongHost, true, "Identity mismatch"},
        {CertKind::SelfSigned, true, "Unknown CA"},
        {CertKind::ExpiredUnknownCA, true, "Expiried, Unknown CA"},
        {CertKind::Good, false, "Unknown CA"},   // our CA is not trusted unless configured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reasons);
        trustTestCA(c.trustCA);
        // The prompter lives as long as the test, so without this the second case would find two
        // messages where exactly one is expected.
        prompter->clear();
        FakeMinistry fake(FakeMinistry::Options{c.kind});
        auto client = CreateHTTPFromStoredSettings(true);
        const QString expected = QStringLiteral("Wystąpił problem \"%1\" z certyfikatem strony 127.0.0.1.")
                                     .arg(QString::fromLatin1(c.reasons));
        try {
            // A post with a body is used so that the request count below can show that the refusal
            // comes during the handshake, before any request is sent.
            client->PostData(QString::fromStdString(fake.url(Service::Gateway)), "<secret/>", {});
            ADD_FAILURE() << "accepted";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), expected);
        }
        EXPECT_EQ(fake.requestCount(), 0u) << "nothing may be sent to a refused server";
        const auto asked = prompter->asked();
        ASSERT_EQ(asked.size(), 1u);
        // The user sees the same sentence in the message box as the caller gets in the exception.
        EXPECT_EQ(asked[0].text, expected);
        EXPECT_EQ(asked[0].caption, QStringLiteral("Uwaga!"));
    }
}

TEST_F(HttpTest, ProxyWithAndWithoutLogin)
{
    FakeMinistry fake;
    const QString ping = QString::fromStdString(fake.url(Service::Gateway)).replace("/uslugi/dokumenty", "/ping");
    {
        FakeProxy proxy;
        auto c = CreateHTTP(userProxySettings(proxy.port()), true);
        EXPECT_EQ(c->Get(ping), "pong");
        ASSERT_EQ(proxy.seen().size(), 1u);
        // An https address is reached through a tunnel, so the proxy is given only host and port.
        // rfind with start 0 finds a match only at the beginning, which makes this a "starts with"
        // check.
        EXPECT_EQ(proxy.seen()[0].requestLine.rfind("CONNECT 127.0.0.1:", 0), 0u);
        EXPECT_EQ(proxy.seen()[0].answered, 200) << "\"200 Connection established\" is a success";
        EXPECT_TRUE(proxy.seen()[0].proxyAuthorization.empty());
    }
    {
        FakeProxy proxy(FakeProxy::Options{"jan", "sekret"});
        auto c = CreateHTTP(userProxySettings(proxy.port(), "jan", "sekret"), true);
        EXPECT_EQ(c->Get(ping), "pong");
        ASSERT_EQ(proxy.seen().size(), 1u);
        // The single entry in seen() shows that the login goes out with the first CONNECT, without
        // waiting for the proxy to refuse one.
        EXPECT_EQ(proxy.seen()[0].proxyAuthorization, "Basic amFuOnNla3JldA==");

        // Wrong password: refused by status 407; the cache is emptied.
        THTTPAuth::Ensure().setSerwer(QStringLiteral("127.0.0.1"));
        // Host and port must match the proxy in the settings below, otherwise CreateHTTP would
        // empty the cache as for a foreign proxy. Those settings hold no user, so the wrong
        // password can only come from the cache.
        THTTPAuth::Ensure().setPort(QString::number(proxy.port()));
        THTTPAuth::Ensure().setCredentials(QStringLiteral("jan"), QStringLiteral("zle"));
        TCorvo2LIBInternetSettings s;
        s.setAsString(userProxySettings(proxy.port()));
        auto bad = CreateHTTP(&s, true);
        EXPECT_EQ(bad->ProxyUserName, QStringLiteral("jan"));
        try {
            bad->Get(ping);
            ADD_FAILURE() << "accepted";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("407"))) << e.message().toStdString();
        }
        EXPECT_TRUE(THTTPAuth::Ensure().login().isEmpty());
        EXPECT_EQ(fake.requestCount(), 0u);

        // The login provider is asked with the proxy in its caption.
        QString caption;
        // The refusal emptied the cache and the settings have no user, so the provider is the only
        // source of a login left. The lambda refers to the local caption, therefore the next block
        // replaces the provider before it creates a client.
        THTTPAuth::setLoginProvider([&](const QString& cap, QString& l, QString& p) {
            caption = cap;
            l = QStringLiteral("jan");
            p = QStringLiteral("sekret");
            return true;
        });
        auto asked = CreateHTTP(&s, true);
        EXPECT_EQ(asked->Get(ping), "pong");
        EXPECT_EQ(caption, QStringLiteral("Wpisz dane dostępu do serwera proxy: 127.0.0.1:%1").arg(proxy.port()));
    }
    {
        // "*" and "*" from the provider: no credentials at all.
        FakeProxy proxy;
        THTTPAuth::setLoginProvider([](const QString&, QString& l, QString& p) { l = p = QStringLiteral("*"); return true; });
        auto c = CreateHTTP(userProxySettings(proxy.port()), true);
        EXPECT_EQ(c->Get(ping), "pong");
        ASSERT_EQ(proxy.seen().size(), 1u);
        EXPECT_TRUE(proxy.seen()[0].proxyAuthorization.empty());
        THTTPAuth::setLoginProvider(nullptr);
    }
}

TEST_F(HttpTest, StalledServerEndsByTimeOutAndStopFlag)
{
    FakeMinistry fake;
    // Two references for two posts: S1 is held up for the client that times out, S2 for the one
    // that is stopped.
    fake.nextSendRefs({"S1", "S2"});
    fake.script("S1", {Reply::stallFor(20s)});
    fake.script("S2", {Reply::stallFor(20s)});
    auto c = CreateHTTPFromStoredSettings(true);
    c->LowSpeedTimeSec = 1;
    // With these two values a transfer slower than 100000 bytes a second for one second is given
    // up.
    c->LowSpeedLimit = 100000;   // libcurl averages the speed over a few seconds; a high floor ends it sooner
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(c->PostData(QString::fromStdString(fake.url(Service::Gateway)), "<a/>", {}), AppError);
    // The bound is half of the 20 second stall, so passing it means that the client gave up and
    // not that the server finally answered.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);

    std::atomic<bool> stop{false};
    auto d = CreateHTTPFromStoredSettings(true);
    d->StopFlag = &stop;
    // PostData blocks this thread, so the flag has to be set from another one. The delay lets the
    // request get under way first, so that a running transfer is what gets interrupted.
    std::thread stopper([&] { std::this_thread::sleep_for(300ms); stop = true; });
    try {
        d->PostData(QString::fromStdString(fake.url(Service::Gateway)), "<a/>", {});
        ADD_FAILURE() << "not stopped";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Połączenie przerwano."));
    }
    // Joined after the try block, so both the stopped and the unexpected outcome reach it.
    // Destroying a thread that is still joinable would end the program.
    stopper.join();
}

// A loopback HTTPS server with hostile replies: a chunked body without end, a body announced too large, and
// one that drips two bytes every half second.
class HostileServer {
public:
    HostileServer()
    {
        const CertFiles files = TestPki::instance().server(CertKind::Good);
        FServer = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
        FServer->Get("/bez-konca", [this](const httplib::Request&, httplib::Response& res) {
            // The library calls the provider again as long as it returns true, and nothing here
            // marks the body as done, so 64 KiB blocks follow each other until FStop is set or the
            // client hangs up.
            res.set_chunked_content_provider("text/xml", [this](size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'x');
                return !FStop && sink.write(block.data(), block.size());
            });
        });
        // set_content sends the length ahead of the body, so the client can learn of the 3 MiB
        // before they arrive, unlike with the chunked reply.
        FServer->Get("/za-duza", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(3 * 1024 * 1024, 'y'), "text/xml");
        });
        FServer->Get("/kapanie", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/xml", [this](size_t, httplib::DataSink& sink) {
                // Ten naps of 50 ms make the half second. Checking FStop between them lets the
                // destructor go on after about one nap.
                for (int i = 0; i < 10 && !FStop; ++i) std::this_thread::sleep_for(50ms);
                return !FStop && sink.write("ab", 2);
            });
        });
        FServer->Get("/mala", [](const httplib::Request&, httplib::Response& res) { res.set_content("<ok/>", "text/xml"); });
        // Binding before the thread starts means that FPort is already set when the constructor
        // returns, so url() can be used at once.
        FPort = FServer->bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer->listen_after_bind(); });
    }
    ~HostileServer()
    {
        // The flag comes first because stop() and join() need the handlers to return, and the
        // endless ones do so only when they see it or lose their client.
        FStop = true;
        FServer->stop();
        FThread.join();
    }
    QString url(const char* path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(path)); }

private:
    std::atomic<bool> FStop{false};
    std::unique_ptr<httplib::SSLServer> FServer;
    std::thread FThread;
    int FPort = 0;
};

// Reply sizes are capped as the bytes arrive and every request has an overall deadline; both are settings
// and both end in a Polish error naming the server.
TEST_F(HttpTest, ReplySizeCapAndDeadlineFromTheSettings)
{
    HostileServer server;
    {
        // Has to be in place before the client is created, which takes the limit over at that
        // moment. The guard ends with the block, so the deadline part below runs without this cap.
        testsupport::ScopedRegistryInteger cap(TCorvo2LIBInternetSettings::RegistryKey,
                                               TCorvo2LIBInternetSettings::MaxReplyBytesValue, 1024 * 1024);
        auto c = CreateHTTPFromStoredSettings(true);
        EXPECT_EQ(c->MaxReplyBytes, 1024 * 1024);
        const QString tooLarge = QStringLiteral("Odpowiedź serwera 127.0.0.1 jest większa niż dozwolone 1048576 bajtów.");
        for (const char* path : {"/bez-konca", "/za-duza"}) {
            SCOPED_TRACE(path);
            try {
                c->Get(server.url(path));
                ADD_FAILURE() << "no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), tooLarge);
            }
            // The second form of Get writes into a stream instead of returning the body, and the
            // cap has to hold there too.
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            try {
                c->Get(server.url(path), &sink);
                ADD_FAILURE() << "no error";
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), tooLarge);
            }
            // Bytes written before the error may stay in the sink, but never more than the cap.
            EXPECT_LE(sink.size(), 1024 * 1024);
        }
        // The same client has just failed four times. It must still work, and the cap must count
        // each reply by itself and not their sum.
        EXPECT_EQ(c->Get(server.url("/mala")), "<ok/>");
    }
    {
        testsupport::ScopedRegistryInteger deadline(TCorvo2LIBInternetSettings::RegistryKey,
                                                    TCorvo2LIBInternetSettings::DeadlineValue, 1);
        auto c = CreateHTTPFromStoredSettings(true);
        EXPECT_EQ(c->DeadlineSec, 1);
        try {
            // Two bytes every 500 ms keep the connection alive without an end, so only a limit on
            // the whole request can finish it; one second allows just a few bytes.
            c->Get(server.url("/kapanie"));
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Serwer 127.0.0.1 nie przesłał całej odpowiedzi w dozwolonym czasie (1 s)."));
        }
    }
    // without settings the defaults are generous, and values that make no sense keep them
    EXPECT_EQ(CreateHTTPFromStoredSettings(true)->MaxReplyBytes, TMainElHTTPSClient::DefaultMaxReplyBytes);
    testsupport::ScopedRegistryInteger zero(TCorvo2LIBInternetSettings::RegistryKey,
                                           TCorvo2LIBInternetSettings::DeadlineValue, 0);
    // A stored 0 is treated like a missing value and does not mean "no time" or "no limit".
    EXPECT_EQ(CreateHTTPFromStoredSettings(true)->DeadlineSec, TMainElHTTPSClient::DefaultDeadlineSec);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAndNoDowngradeOnRedirect)
{
    auto c = CreateHTTPFromStoredSettings(true);
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "dict://127.0.0.1:1/"})
        EXPECT_THROW(c->Get(QString::fromLatin1(url)), AppError) << url;

    // A trusted https server that sends the client on to plain http.
    httplib::Server plain;
    plain.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    // One request per connection, so that no idle kept-alive connection delays the end of the
    // server threads.
    plain.set_keep_alive_max_count(1);
    const int plainPort = plain.bind_to_any_port("127.0.0.1");
    std::thread pt([&] { plain.listen_after_bind(); });
    const CertFiles files = TestPki::instance().server(CertKind::Good);
    httplib::SSLServer secure(files.cert.c_str(), files.key.c_str());
    secure.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(plainPort) + "/x");
    });
    secure.Get("/up", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    secure.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    secure.set_keep_alive_max_count(1);
    const int securePort = secure.bind_to_any_port("127.0.0.1");
    std::thread st([&] { secure.listen_after_bind(); });
    while (!plain.is_running() || !secure.is_running()) std::this_thread::sleep_for(1ms);

    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(securePort);
    c->RedirectionOn = true;
    // Shows that redirects are followed while they stay on https, so the failure of "/down" next
    // can be put down to the change to plain http.
    EXPECT_EQ(c->Get(base + "/up"), "ok");
    EXPECT_THROW(c->Get(base + "/down"), AppError);
    c->RedirectionOn = false;
    // With redirection off the 302 is itself the answer: an empty body and no error.
    EXPECT_EQ(c->Get(base + "/down"), "");
    EXPECT_EQ(c->ResponseCode, 302);

    // Plain http may be fetched where asked for (schemas and stylesheets are published that way).
    EXPECT_EQ(CreateHTTPFromStoredSettings(false)->Get(QStringLiteral("http://127.0.0.1:%1/x").arg(plainPort)), "plain");
    plain.stop();
    secure.stop();
    // The checks since the threads started are all EXPECTs. A failing ASSERT would return early
    // and destroy running threads, which ends the program.
    pt.join();
    st.join();
}

TEST_F(HttpTest, GetIntoStreamRaisesOnGetEndAlsoOnFailure)
{
    FakeMinistry fake;
    auto c = CreateHTTPFromStoredSettings(true);
    int ends = 0;
    c->OnGetEnd = [&](TMainElHTTPSClient*) { ++ends; };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // With a stream the return value is the status code and the body goes to the buffer.
    EXPECT_EQ(c->Get(QString::fromStdString(fake.url(Service::Gateway)).replace("/uslugi/dokumenty", "/ping"), &buffer), 200);
    EXPECT_EQ(buffer.data(), "pong");
    // The connection fails, so the exception reaches the caller, yet OnGetEnd must have been
    // raised as well: one success and one failure make the 2 below.
    EXPECT_THROW(c->Get(QStringLiteral("https://127.0.0.1:1/none"), &buffer), AppError);
    EXPECT_EQ(ends, 2);
    QStringList lines{"a", "b"};
    EXPECT_EQ(c->Post(QStringLiteral("https://127.0.0.1:1/"), nullptr), 0);
}

namespace {
// Both pointers look at the same zeroed storage. The family is set only after a successful parse,
// so text that is no address leaves it at 0, which the caller checks.
sockaddr_storage addressOf(const char* text)
{
    sockaddr_storage s{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) v4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) v6->sin6_family = AF_INET6;
    return s;
}
} // namespace

TEST(PeerAddresses, LoopbackAddressesAreKnown)
{
    const struct { const char* address; bool loopback; } cases[] = {
        {"127.0.0.1", true},       {"127.8.9.10", true},      {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},       {"192.0.2.1", false},
        {"128.0.0.1", false},      {"::ffff:192.0.2.1", false}, {"2001:db8::1", false},
        {"::", false},
    };
    for (const auto& c : cases) {
        const sockaddr_storage s = addressOf(c.address);
        ASSERT_NE(s.ss_family, 0) << c.address;
        EXPECT_EQ(IsLoopbackAddress(reinterpret_cast<const sockaddr*>(&s)), c.loopback) << c.address;
    }
    // No address at all is answered with false, so a filter built on this function refuses it.
    EXPECT_FALSE(IsLoopbackAddress(nullptr));
}

TEST_F(HttpTest, ConnectionsGoOnlyWhereThePeerFilterAllows)
{
    FakeMinistry fake;
    std::vector<bool> asked;   // the filter's answers, one per connection the client tried to open
    // The filter is set for the whole process and refers to the local vector, so it must be
    // replaced before this test returns.
    SetPeerAddressFilter([&asked](const sockaddr* a) {
        asked.push_back(IsLoopbackAddress(a));
        return asked.back();
    });
    auto c = CreateHTTPFromStoredSettings(true);
    EXPECT_EQ(c->Get(QString::fromStdString(fake.url(Service::Gateway)).replace("/uslugi/dokumenty", "/ping")), "pong");
    // An outside address is refused before any packet leaves (a documentation address, never routed).
    EXPECT_THROW(c->Get(QStringLiteral("https://192.0.2.1:9/")), AppError);
    LimitPeersToLoopback();   // as the test main left it
    // Exactly one true for the ping and one false for the outside address: the second request
    // ended because of the filter's answer and not because of a failed route, and it was not tried
    // again.
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}
