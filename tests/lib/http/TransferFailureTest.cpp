// How a failed request is named for the user and whether it may have reached the server: from what
// libcurl reports (a table), and against a loopback server that breaks its replies on purpose.
#include <gtest/gtest.h>

#include <curl/curl.h>


#include <optional>

#include "fakes/ScriptedTlsServer.h"
#include "fakes/TestPki.h"
#include "lib/http/TransferFailure.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Registry.h"
#include "support/ScopedState.h"

using namespace fakes;
using namespace std::chrono_literals;

namespace {

// Baseline facts for the table: only the code, the host and the two time limits are set, and the
// rest keeps the defaults of TTransferFacts. A case built from this alone stands for a request
// that never left. The limits are far apart on purpose: with 900 s and 60 s, a timeout a little
// after 60 s can only be the low-speed limit.
TTransferFacts factsFor(int code)
{
    TTransferFacts f;
    f.CurlCode = code;
    f.Host = QStringLiteral("serwer.example");
    f.DeadlineSec = 900;
    f.LowSpeedTimeSec = 60;
    return f;
}

// Connected, request written, nothing or something answered.
TTransferFacts afterRequest(int code, bool statusLine = false)
{
    // Builds on factsFor, so host and limits are the same and only the progress differs.
    // statusLine separates "no answer at all" from "the answer began", which changes the wording
    // for several codes.
    TTransferFacts f = factsFor(code);
    f.Connected = f.RequestStarted = true;
    f.BytesUploaded = 1200;
    f.StatusLineCame = statusLine;
    return f;
}

} // namespace

// Feeds hand-built facts to DescribeTransferFailure without any network, so combinations that are
// hard to provoke on a socket can be covered. Many cases come in pairs that share a curl code and
// differ in one or two facts; those pairs pin down which fact decides, so keep both halves when
// changing one.
TEST(TransferFailure, MessagesAndWhetherTheRequestMayHaveArrived)
{
    struct Case {
        const char* name;
        TTransferFacts facts;
        const char* message;
        bool mayHaveArrived;
    };
    TTransferFacts refused = factsFor(CURLE_COULDNT_CONNECT);
    refused.Detail = QStringLiteral("Failed to connect to serwer.example port 443 after 0 ms: Couldn't connect to server");
    // This case and the next share CURLE_UNSUPPORTED_PROTOCOL. Here no status line came, so the
    // reply itself is damaged; in the next one a status line came first, so the code concerns the
    // address the server redirected to.
    TTransferFacts http09 = afterRequest(CURLE_UNSUPPORTED_PROTOCOL);
    http09.Detail = QStringLiteral("Received HTTP/0.9 when not allowed");
    TTransferFacts plainRedirection = afterRequest(CURLE_UNSUPPORTED_PROTOCOL, true);
    plainRedirection.Detail = QStringLiteral("Protocol \"http\" not supported or disabled in libcurl");
    TTransferFacts headersCut = afterRequest(CURLE_OK, true);
    // The curl code is CURLE_OK, so this flag is the only fact that marks the transfer as failed.
    headersCut.HeadersCut = true;
    // No Detail is set, and the expected message accordingly ends without a bracketed part.
    TTransferFacts lookup = factsFor(CURLE_COULDNT_RESOLVE_HOST);
    TTransferFacts handshake = factsFor(CURLE_SSL_CONNECT_ERROR);
    handshake.Detail = QStringLiteral("OpenSSL/3.0: error:0A000410:SSL routines::sslv3 alert handshake failure");
    TTransferFacts connectTimeOut = factsFor(CURLE_OPERATION_TIMEDOUT);
    // 30000 ms is below both the 60 s low-speed time and the 900 s deadline, and Connected is not
    // set, so the message must speak of connecting rather than of a missing answer.
    connectTimeOut.TotalTimeMs = 30000;
    // The two stopped cases have the same code and the same message. Only the progress set by
    // afterRequest differs, and with it the answer to whether the request may have arrived.
    TTransferFacts stoppedBeforeSending = factsFor(CURLE_ABORTED_BY_CALLBACK);
    TTransferFacts stoppedWhileWaiting = afterRequest(CURLE_ABORTED_BY_CALLBACK);

    // The deadline and the low-speed limit share one code: how long the request took tells them apart.
    TTransferFacts deadlineNoAnswer = afterRequest(CURLE_OPERATION_TIMEDOUT);
    deadlineNoAnswer.DeadlineSec = 1;
    deadlineNoAnswer.TotalTimeMs = 1000;
    TTransferFacts deadlineHairEarly = afterRequest(CURLE_OPERATION_TIMEDOUT, true);
    deadlineHairEarly.DeadlineSec = 1;
    deadlineHairEarly.TotalTimeMs = 998;   // libcurl's timer fires a little before the full second
    // The 119995 ms set below lie well past the 60 s low-speed time but 5 ms short of the 120 s
    // deadline. The deadline must win, so passing the low-speed time is not enough to blame low
    // speed.
    TTransferFacts deadlineAfterLowSpeedTime = afterRequest(CURLE_OPERATION_TIMEDOUT, true);
    deadlineAfterLowSpeedTime.DeadlineSec = 120;
    deadlineAfterLowSpeedTime.TotalTimeMs = 119995;
    TTransferFacts lowSpeedNoAnswer = afterRequest(CURLE_OPERATION_TIMEDOUT);
    // 10 ms past the 60 s low-speed time and nowhere near the 900 s deadline, so this is the
    // low-speed limit.
    lowSpeedNoAnswer.TotalTimeMs = 60010;
    TTransferFacts lowSpeedInBody = afterRequest(CURLE_OPERATION_TIMEDOUT, true);
    // Low speed may set in after some data has flowed, so the total can be well above 60 s: here
    // 75 s, still far from the 900 s deadline.
    lowSpeedInBody.TotalTimeMs = 75000;
    TTransferFacts lowSpeedLongerThanDeadline = afterRequest(CURLE_OPERATION_TIMEDOUT, true);
    // With a 30 s deadline the 60 s low-speed time can't be reached, so a timeout at 30000 ms has
    // to be named as the deadline.
    lowSpeedLongerThanDeadline.DeadlineSec = 30;
    lowSpeedLongerThanDeadline.TotalTimeMs = 30000;

    TTransferFacts chunk = afterRequest(CURLE_RECV_ERROR, true);
    chunk.Detail = QStringLiteral("Illegal or missing hexadecimal sequence in chunked-encoding");
    TTransferFacts reset = afterRequest(CURLE_RECV_ERROR);
    reset.Detail = QStringLiteral("Recv failure: Connection reset by peer");
    // In TLS 1.3 the client finishes its side of the handshake before the server judges the
    // certificate, so the refusal shows up as a read error after the request was written. The
    // expected answer is still "not arrived", although RequestStarted is set.
    TTransferFacts clientCert13 = afterRequest(CURLE_RECV_ERROR);
    clientCert13.ClientCertificateAsked = clientCert13.ClientRefusedByAlert = true;
    clientCert13.Detail = QStringLiteral("OpenSSL SSL_read: error:0A00045C:SSL routines::tlsv13 alert certificate required, errno 0");
    // In TLS 1.2 the refusal comes within the handshake, so the code is a connect error and
    // RequestStarted stays unset, while the message must start the same way as for TLS 1.3.
    TTransferFacts clientCert12 = factsFor(CURLE_SSL_CONNECT_ERROR);
    clientCert12.Connected = true;
    clientCert12.ClientCertificateAsked = clientCert12.ClientRefusedByAlert = true;
    clientCert12.Detail = QStringLiteral("alert handshake failure");
    // A certificate asked for as an option excuses nothing: the request was served without one.
    TTransferFacts optionalCertReset = reset;
    // Only the asking is recorded, not a refusal by alert, so the result must equal that of the
    // plain reset.
    optionalCertReset.ClientCertificateAsked = true;
    TTransferFacts optionalCertCut = afterRequest(CURLE_PARTIAL_FILE, true);
    optionalCertCut.ClientCertificateAsked = true;
    // The Detail copied from the handshake case mentions an alert, much like clientCert12. What
    // differs is that ClientRefusedByAlert is unset, so the text of the detail must not lead to
    // the client certificate message.
    TTransferFacts optionalCertHandshake = handshake;
    optionalCertHandshake.Connected = true;
    optionalCertHandshake.ClientCertificateAsked = true;
    // An alert after the reply began refuses nothing: the service had the request.
    TTransferFacts alertInReply = afterRequest(CURLE_RECV_ERROR, true);
    // Same two flags as in clientCert13, but here the status line came, and that outweighs them:
    // the reply counts as damaged and the request as possibly arrived.
    alertInReply.ClientCertificateAsked = alertInReply.ClientRefusedByAlert = true;
    alertInReply.Detail = QStringLiteral("sslv3 alert bad certificate");
    TTransferFacts tooLarge = afterRequest(CURLE_WRITE_ERROR, true);
    tooLarge.TooLarge = true;
    // The limit is part of the expected message, which names 1024 bytes.
    tooLarge.MaxReplyBytes = 1024;
    TTransferFacts other = afterRequest(CURLE_SEND_ERROR);
    // Replaces the code given to afterRequest, which here only supplies the progress. The new code
    // has no wording of its own, so the general message with the detail in brackets is expected,
    // and the request counts as possibly arrived.
    other.CurlCode = CURLE_HTTP3;
    other.Detail = QStringLiteral("x");

    const std::vector<Case> cases = {
        {"refused connection", refused,
         "Nie można połączyć się z serwerem serwer.example (Failed to connect to serwer.example port 443 after 0 ms: "
         "Couldn't connect to server).", false},
        {"a reply without a status line", http09,
         "Serwer serwer.example przesłał uszkodzoną odpowiedź (Received HTTP/0.9 when not allowed).", true},
        {"a redirection to plain http", plainRedirection,
         "Odrzucono przekierowanie na adres bez szyfrowania lub nieobsługiwany (Protocol \"http\" not supported or disabled "
         "in libcurl).", true},
        {"reply cut inside its headers", headersCut,
         "Serwer serwer.example przerwał przesyłanie danych: odebrano niepełne nagłówki odpowiedzi.", true},
        {"unknown host", lookup, "Nie można odnaleźć serwera serwer.example.", false},
        {"handshake refused", handshake,
         "Nie można nawiązać bezpiecznego połączenia z serwerem serwer.example (OpenSSL/3.0: error:0A000410:SSL "
         "routines::sslv3 alert handshake failure).", false},
        {"no connection in time", connectTimeOut, "Przekroczono czas oczekiwania na połączenie z serwerem serwer.example.", false},
        {"stopped before the request left", stoppedBeforeSending, "Połączenie przerwano.", false},
        {"stopped while waiting for the reply", stoppedWhileWaiting, "Połączenie przerwano.", true},
        {"deadline, no answer", deadlineNoAnswer, "Serwer serwer.example nie odpowiedział w dozwolonym czasie (1 s).", true},
        {"deadline a hair early", deadlineHairEarly,
         "Serwer serwer.example nie przesłał całej odpowiedzi w dozwolonym czasie (1 s).", true},
        {"deadline after the low-speed time", deadlineAfterLowSpeedTime,
         "Serwer serwer.example nie przesłał całej odpowiedzi w dozwolonym czasie (120 s).", true},
        {"low speed, no answer", lowSpeedNoAnswer, "Przekroczono czas oczekiwania na odpowiedź serwera serwer.example.", true},
        {"low speed in the body", lowSpeedInBody,
         "Serwer serwer.example przestał przesyłać odpowiedź (przekroczono czas oczekiwania na dane).", true},
        {"deadline shorter than the low-speed time", lowSpeedLongerThanDeadline,
         "Serwer serwer.example nie przesłał całej odpowiedzi w dozwolonym czasie (30 s).", true},
        {"connection closed after the request", afterRequest(CURLE_GOT_NOTHING),
         "Serwer serwer.example zamknął połączenie bez odpowiedzi.", true},
        {"reply cut short", afterRequest(CURLE_PARTIAL_FILE, true),
         "Serwer serwer.example przerwał przesyłanie danych: odebrano niepełną odpowiedź.", true},
        {"broken chunk", chunk,
         "Serwer serwer.example przesłał uszkodzoną odpowiedź (Illegal or missing hexadecimal sequence in chunked-encoding).", true},
        {"reset before the reply", reset,
         "Połączenie z serwerem serwer.example zostało przerwane (Recv failure: Connection reset by peer).", true},
        {"client certificate asked, TLS 1.3", clientCert13,
         "Serwer serwer.example wymaga certyfikatu klienta, którego program nie wysyła (OpenSSL SSL_read: "
         "error:0A00045C:SSL routines::tlsv13 alert certificate required, errno 0).", false},
        {"client certificate asked, TLS 1.2", clientCert12,
         "Serwer serwer.example wymaga certyfikatu klienta, którego program nie wysyła (alert handshake failure).", false},
        {"certificate asked as an option, reset before the reply", optionalCertReset,
         "Połączenie z serwerem serwer.example zostało przerwane (Recv failure: Connection reset by peer).", true},
        {"certificate asked as an option, reply cut", optionalCertCut,
         "Serwer serwer.example przerwał przesyłanie danych: odebrano niepełną odpowiedź.", true},
        {"certificate asked as an option, handshake refused otherwise", optionalCertHandshake,
         "Nie można nawiązać bezpiecznego połączenia z serwerem serwer.example (OpenSSL/3.0: error:0A000410:SSL "
         "routines::sslv3 alert handshake failure).", false},
        {"refusal alert inside the reply", alertInReply, "Serwer serwer.example przesłał uszkodzoną odpowiedź (sslv3 alert bad certificate).",
         true},
        {"reply too large", tooLarge, "Odpowiedź serwera serwer.example jest większa niż dozwolone 1024 bajtów.", true},
        {"anything else", other, "Błąd połączenia z serwerem serwer.example (x).", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTransferFailure f = DescribeTransferFailure(c.facts);
        // Whole messages are compared as UTF-8, so any change of wording or punctuation has to be
        // repeated in the table.
        EXPECT_EQ(f.Message.toStdString(), c.message);
        EXPECT_EQ(f.RequestMayHaveArrived, c.mayHaveArrived);
    }
}

// 302 and 308 get an explanation with the status line in brackets; 503 comes back as the bare
// status line.
TEST(TransferFailure, RedirectionsAreNamedOtherStatusesKeepTheirLine)
{
    EXPECT_EQ(HttpStatusText(302, "HTTP/1.1 302 Found"), QStringLiteral("Odrzucono przekierowanie na inny adres (HTTP/1.1 302 Found)"));
    EXPECT_EQ(HttpStatusText(308, "HTTP/1.1 308 Permanent Redirect"),
              QStringLiteral("Odrzucono przekierowanie na inny adres (HTTP/1.1 308 Permanent Redirect)"));
    EXPECT_EQ(HttpStatusText(503, "HTTP/1.1 503 Service Unavailable"), QStringLiteral("HTTP/1.1 503 Service Unavailable"));
}

namespace {

class BrokenRepliesTest : public ::testing::Test {
protected:
    // A member, so the test CA is in the settings before the test body runs and post builds its
    // client from them. Without it the server's certificate would not be trusted, and the cases
    // would end in the handshake instead of in the break they script.
    testsupport::ScopedRegistryString trust{TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                                            QString::fromStdString(TestPki::instance().caFile())};
    // Posts once; the error, or none.
    static std::optional<HttpTransferError> post(const std::string& url, THTTPReply* reply = nullptr)
    {
        auto c = CreateHTTPFromStoredSettings(true);
        // Keeps the silent cases short: the client gives up after about 2 s, long before the 20 s
        // of silence scripted for the server end.
        c->LowSpeedTimeSec = 2;
        try {
            THTTPReply r = c->PostData(QString::fromStdString(url), "<a/>", {});
            // Filled only when PostData returns; after an error the caller's reply is left as it
            // was.
            if (reply) *reply = r;
        } catch (const HttpTransferError& e) {
            // Other exception types are not caught here and fail the test.
            return e;
        }
        // No error means only that a reply came back, whatever its status; the caller has to look
        // at the code.
        return std::nullopt;
    }
};


} // namespace

// Provokes the breaks on a real connection, which checks that the facts gathered from libcurl lead
// to the same wording that the table test expects from hand-built ones.
TEST_F(BrokenRepliesTest, EachBreakIsNamedAndToldApartFromARequestThatNeverLeft)
{
    const std::string body = "<Envelope>" + std::string(4000, 'x') + "</Envelope>";
    struct Case {
        const char* name;
        ScriptedTlsServer::Act act;
        const char* message;
        bool mayHaveArrived;
    };
    // The raw rows break at a chosen byte. In "broken chunk", the 5 bytes "abcde" form a valid
    // chunk and the next size "zz" is not hexadecimal, so the error comes after the reply has
    // begun. "Content-Len" stops in the middle of a header name, and "<Envelope/>" has no status
    // line, which libcurl takes for HTTP/0.9.
    const std::vector<Case> cases = {
        {"closed after the request", ScriptedTlsServer::Act::close(), "Serwer 127.0.0.1 zamknął połączenie bez odpowiedzi.", true},
        {"cut in the body", ScriptedTlsServer::Act::cut(body),
         "Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełną odpowiedź.", true},
        {"broken chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nabcde\r\nzz\r\n", {}},
         "Serwer 127.0.0.1 przesłał uszkodzoną odpowiedź (Illegal or missing hexadecimal sequence in chunked-encoding).", true},
        {"nothing until the low-speed limit", ScriptedTlsServer::Act::silence(20s),
         "Przekroczono czas oczekiwania na odpowiedź serwera 127.0.0.1.", true},
        {"cut inside the headers", {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Len", {}},
         "Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełne nagłówki odpowiedzi.", true},
        {"cut right after the status line", {"HTTP/1.1 200 OK\r\n", {}},
         "Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełne nagłówki odpowiedzi.", true},
        {"no status line", {"<Envelope/>", {}},
         "Serwer 127.0.0.1 przesłał uszkodzoną odpowiedź (Received HTTP/0.9 when not allowed).", true},
        {"a status that is no number", {"HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", {}},
         "Serwer 127.0.0.1 przesłał uszkodzoną odpowiedź (Unsupported response code in HTTP response).", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each row, so its request count starts anew. The handler holds c by
        // reference, which is fine as the server is gone before the loop moves on.
        ScriptedTlsServer server([&](const std::string&, const std::string&) { return c.act; });
        const auto error = post(server.url());
        // Must stop the test, since the error is dereferenced below; the remaining rows are then
        // not run.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message().toStdString(), c.message);
        EXPECT_EQ(error->RequestMayHaveArrived(), c.mayHaveArrived);
        // Exactly one request backs the expected "may have arrived" and also shows that the failed
        // post was not sent again.
        EXPECT_EQ(server.requestCount(), 1u);
    }

    // Nothing listens on this port, so the connection is refused before any request. Only the
    // start of the message is compared, because libcurl's detail goes on with the port and the
    // elapsed time, which vary.
    const auto refused = post("https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/uslugi/dokumenty");
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->message().startsWith(QStringLiteral("Nie można połączyć się z serwerem 127.0.0.1 (Failed to connect")))
        << refused->message().toStdString();
    EXPECT_FALSE(refused->RequestMayHaveArrived());
}

TEST_F(BrokenRepliesTest, AServerRequiringAClientCertificateIsNamedAndNeverGotTheRequest)
{
    // Both versions are needed because the refusal reaches the client at different points: inside
    // the handshake for TLS 1.2, after it for TLS 1.3. Message and answer must be the same.
    for (const bool tls12 : {false, true}) {
        SCOPED_TRACE(tls12 ? "TLS 1.2" : "TLS 1.3");
        // The handler would give a good reply, so an error can only come from the refused
        // certificate, not from a scripted break.
        ScriptedTlsServer server([](const std::string&, const std::string&) { return ScriptedTlsServer::Act::reply("<ok/>"); },
                                 {.requireClientCertificate = true, .tls12 = tls12});
        const auto error = post(server.url());
        ASSERT_TRUE(error.has_value());
        // The bracketed rest is the TLS library's own text and differs between the two versions,
        // so only the start is fixed.
        EXPECT_TRUE(
            error->message().startsWith(QStringLiteral("Serwer 127.0.0.1 wymaga certyfikatu klienta, którego program nie wysyła (")))
            << error->message().toStdString();
        EXPECT_FALSE(error->RequestMayHaveArrived());
        // The server's own count confirms the claim above: no request was read, even where the
        // client had already written it.
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

TEST_F(BrokenRepliesTest, AClientCertificateAskedForAsAnOptionExcusesNoBrokenReply)
{
    const std::string body = "<Envelope>" + std::string(4000, 'x') + "</Envelope>";
    struct Case {
        const char* name;
        ScriptedTlsServer::Act act;
        const char* message;
    };
    // No column for the arrival, since all three rows expect true. The messages are the same as in
    // the test without a certificate request.
    const std::vector<Case> cases = {
        {"cut in the body", ScriptedTlsServer::Act::cut(body),
         "Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełną odpowiedź."},
        {"closed after the request", ScriptedTlsServer::Act::close(), "Serwer 127.0.0.1 zamknął połączenie bez odpowiedzi."},
        {"nothing until the low-speed limit", ScriptedTlsServer::Act::silence(20s),
         "Przekroczono czas oczekiwania na odpowiedź serwera 127.0.0.1."},
    };
    // Three breaks under two TLS versions make six servers; the two silent ones each wait for the
    // 2 s low-speed limit.
    for (const bool tls12 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (tls12 ? ", TLS 1.2" : ", TLS 1.3"));
            ScriptedTlsServer server([&](const std::string&, const std::string&) { return c.act; },
                                     {.askClientCertificate = true, .tls12 = tls12});
            const auto error = post(server.url());
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->message().toStdString(), c.message);
            // Asking for a certificate must not turn this into "never arrived", or a request the
            // server did read could be taken as safe to repeat.
            EXPECT_TRUE(error->RequestMayHaveArrived());
            EXPECT_EQ(server.requestCount(), 1u);
        }
    }
}

TEST_F(BrokenRepliesTest, ARedirectionIsAReplyNotAFailure)
{
    ScriptedTlsServer server([](const std::string&, const std::string&) {
        // The target is another port, so following it would not lead back to this server. Getting
        // the 302 itself is what shows that the redirection was not followed.
        return ScriptedTlsServer::Act::reply("", 302, "Location: https://127.0.0.1:1/gdzie-indziej\r\n");
    });
    THTTPReply reply;
    // PostData returns the redirection as an ordinary reply; naming it is left to HttpStatusText,
    // which gets the code and status line from that reply below.
    EXPECT_FALSE(post(server.url(), &reply).has_value());
    EXPECT_EQ(reply.Code, 302);
    EXPECT_EQ(HttpStatusText(reply.Code, reply.StatusLine), QStringLiteral("Odrzucono przekierowanie na inny adres (HTTP/1.1 302 Found)"));
    EXPECT_EQ(server.requestCount(), 1u);
}
