// A send whose reply is lost after the request reached the service may have filed the document: its
// error says so and carries the mark; a request that never left carries neither. Replies to sends that
// claim the document was taken must give its reference number.
#include <gtest/gtest.h>


#include "fakes/FakeMinistry.h"
#include "fakes/ScriptedTlsServer.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Registry.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/ScopedState.h"

using namespace fakes;
using namespace std::chrono_literals;

namespace {

// Wraps the given elements in a SOAP 1.1 envelope whose Body holds one element. The text goes in
// unescaped, and the prefix ns is bound here, so callers write ns:status and ns:refId without
// declaring it.
QByteArray gatewayReply(const QByteArray& inner)
{
    return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><ns:r xmlns:ns=\"urn:r\">" + inner +
           "</ns:r></e:Body></e:Envelope>";
}

// Filled during static initialisation, before any test runs. This is the wording without an
// argument; the variant for a known number is asked for separately with true.
const QString kLine = TError::MayHaveArrivedLine();

} // namespace

// Calls ParseReply directly, with no network, so each row fixes one combination of HTTP code,
// status line, body and kind of request. The statuses in the row names, such as 301, are the ones
// inside the SOAP body; the HTTP code is a separate column.
TEST(GatewayParsing, SendRepliesThatClaimTheDocumentNeedItsNumber)
{
    const QByteArray ok = "HTTP/1.1 200 OK";
    const char* const noNumber =
        "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: brak numeru referencyjnego dokumentu\"";
    struct Case {
        const char* name;
        int code;
        QByteArray line, body;
        // True for the reply to a send, false for the reply to a status query. A body status of
        // 200 without a number is an error for the first and acceptable for the second.
        bool send;
        bool ok;
        // Compared in full with the error text. Rows that succeed leave it null, so it must not be
        // read before ok has been checked.
        const char* error;     // when not ok
        bool mayHaveTakenIt;   // when not ok
    };
    // Body statuses 100, 102, 199, 200, 300 and 399 fail without a number, while 101 and 419 pass.
    // Blanks around a number do not count: a refId of one space is missing, and "R1" and " R1 "
    // are the same number, whereas R1 and R2 conflict. With HTTP 500 the mark depends on where the
    // Fault stands: directly in the Body it is the service's own refusal and clears the mark, but
    // nested inside another element it only supplies the message and the mark stays. 503 clears
    // the mark, 504 sets it.
    const std::vector<Case> cases = {
        {"300 without refId", 200, ok, gatewayReply("<ns:status>300</ns:status>"), true, false, noNumber, true},
        {"200 with an empty refId", 200, ok, gatewayReply("<ns:status>200</ns:status><ns:refId> </ns:refId>"), true, false,
         noNumber, true},
        {"399 without refId", 200, ok, gatewayReply("<ns:status>399</ns:status>"), true, false, noNumber, true},
        {"301 with refId", 200, ok, gatewayReply("<ns:status>301</ns:status><ns:refId>R1</ns:refId>"), true, true, nullptr, false},
        {"101 without refId: sent again", 200, ok, gatewayReply("<ns:status>101</ns:status>"), true, true, nullptr, false},
        {"419 without refId: the refusal", 200, ok, gatewayReply("<ns:status>419</ns:status>"), true, true, nullptr, false},
        {"a status query's 200 carries no number", 200, ok, gatewayReply("<ns:status>200</ns:status>"), false, true, nullptr, false},
        {"empty 2xx", 200, ok, "", true, false, "Wystąpił problem z połączeniem.", true},
        {"unreadable 2xx", 200, ok, "<html>", true, false,
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: to nie jest komunikat SOAP (brak elementów Envelope i "
         "Body)\"", true},
        {"100 without refId", 200, ok, gatewayReply("<ns:status>100</ns:status>"), true, false, noNumber, true},
        {"102 without refId", 200, ok, gatewayReply("<ns:status>102</ns:status>"), true, false, noNumber, true},
        {"199 with an empty refId", 200, ok, gatewayReply("<ns:status>199</ns:status><ns:refId/>"), true, false, noNumber, true},
        {"refId written with markup", 200, ok, gatewayReply("<ns:status>200</ns:status><ns:refId>ADVB<b>X</b>Y</ns:refId>"),
         true, false, "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: numer referencyjny zawiera znaczniki\"",
         true},
        {"two different refIds", 200, ok,
         gatewayReply("<ns:status>300</ns:status><ns:refId>R1</ns:refId><ns:x><ns:refId>R2</ns:refId></ns:x>"), true, false,
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: odpowiedź zawiera różne numery referencyjne\"", true},
        {"the same refId twice", 200, ok,
         gatewayReply("<ns:status>300</ns:status><ns:refId>R1</ns:refId><ns:x><ns:refId> R1 </ns:refId></ns:x>"), true, true,
         nullptr, false},
        {"redirection", 302, "HTTP/1.1 302 Found", "", true, false,
         "Wystąpił problem połączeniem: \"Odrzucono przekierowanie na inny adres (HTTP/1.1 302 Found)\"", true},
        {"see other: the request was processed", 303, "HTTP/1.1 303 See Other", "", true, false,
         "Wystąpił problem połączeniem: \"Odrzucono przekierowanie na inny adres (HTTP/1.1 303 See Other)\"", true},
        {"internal error with an HTML page", 500, "HTTP/1.1 500 Internal Server Error", "<html><body>Błąd</body></html>", true,
         false, "Wystąpił problem połączeniem: \"HTTP/1.1 500 Internal Server Error\"", true},
        {"internal error without a body", 500, "HTTP/1.1 500 Internal Server Error", "", true, false,
         "Wystąpił problem połączeniem: \"HTTP/1.1 500 Internal Server Error\"", true},
        {"internal error with a Fault outside the Body", 500, "HTTP/1.1 500 Internal Server Error",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><x><s:Fault><faultstring>Zły"
         "</faultstring></s:Fault></x></s:Body></s:Envelope>",
         true, false, "Wystąpił problem połączeniem: \"Zły\"", true},
        {"internal error with the service's Fault", 500, "HTTP/1.1 500 Internal Server Error",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Server</faultcode>"
         "<faultstring>Dokument odrzucony</faultstring></s:Fault></s:Body></s:Envelope>",
         true, false, "Wystąpił problem połączeniem: \"Dokument odrzucony\"", false},
        {"service unavailable", 503, "HTTP/1.1 503 Service Unavailable", "", true, false,
         "Wystąpił problem połączeniem: \"HTTP/1.1 503 Service Unavailable\"", false},
        {"gateway time-out in front of the service", 504, "HTTP/1.1 504 Gateway Timeout", "", true, false,
         "Wystąpił problem połączeniem: \"HTTP/1.1 504 Gateway Timeout\"", true},
        {"the service's own refusal", 200, ok,
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><s:Fault><s:Reason><s:Text>Zły</s:Text>"
         "</s:Reason></s:Fault></s:Body></s:Envelope>",
         true, false, "Wystąpił problem połączeniem: \"Zły\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TReplyResult r = ParseReply(c.code, c.line, c.body, c.send);
        EXPECT_EQ(r.Ok, c.ok);
        // A successful row has no expected error text, so the checks below do not apply to it.
        if (c.ok) continue;
        // A fatal check, because the next line dereferences the error. It ends the whole test, so
        // later rows are not run after a failure here.
        ASSERT_TRUE(r.Error);
        EXPECT_EQ(r.Error->GetText().toStdString(), c.error);
        EXPECT_EQ(r.ServerMayHaveTakenIt, c.mayHaveTakenIt);
    }
    // Covers the redirect codes beyond the 302 and 303 rows above. Only the outcome and the mark
    // are checked, since the message would repeat each status line.
    for (const int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        const TReplyResult r = ParseReply(code, "HTTP/1.1 " + QByteArray::number(code) + " Moved", "", true);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.ServerMayHaveTakenIt) << "a redirected send may have been processed";
    }
}

namespace {

// Runs real sends over TLS against a scripted server on the loopback address. Each test first
// calls pointAt with the server's address and then sends, because the client finds the test
// gateway through the registry.
class LostReplyTest : public ::testing::Test {
protected:
    // Makes the client accept the scripted server's certificate by naming the test authority's
    // file. As a fixture member it is set up before each test body and destroyed after it.
    testsupport::ScopedRegistryString trust{TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                                            QString::fromStdString(TestPki::instance().caFile())};
    static void pointAt(const std::string& url)
    {
        Registry().writeString(TServiceEndpoints::RegistryKey, "BramkaTest", QString::fromStdString(url));
    }
    // One send of a document with authorisation data to the test gateway; its error, or none.
    static IErrorPtr send(TSendDataEDeklaracje& c)
    {
        c.GatewayTest = true;
        c.SignatureType = stPIT_EDEK;
        c.LowSpeedTimeSec = 2;
        // These checks are non-fatal because gtest's ASSERT macros need a function returning void,
        // and this one returns the error.
        EXPECT_FALSE(c.SendDataWithoutCert("<Deklaracja/>"));
        // A failed send must leave neither a status nor a number behind, even on an object whose
        // previous send ended with status 101.
        EXPECT_EQ(c.Status(), 0);
        EXPECT_TRUE(c.NrRef.isEmpty());
        return c.LastError();
    }
};


} // namespace

TEST_F(LostReplyTest, ASendWhoseReplyIsLostSaysTheMinistryMayHoldTheDocument)
{
    struct Case {
        const char* name;
        ScriptedTlsServer::Act act;
        // The expected text is this, a newline and then kLine, matched exactly.
        const char* detail;   // the message before the line
        ScriptedTlsServer::Options options{};
    };
    // A complete success reply with status 301 and number R1. When it is cut short the send must
    // still fail, so a number seen in a partial reply is not taken as proof of filing.
    const std::string half = gatewayReply("<ns:status>301</ns:status><ns:refId>R1</ns:refId>").toStdString();
    // A server that asks for a client certificate only as an option serves the request without one.
    const ScriptedTlsServer::Options optional13{.askClientCertificate = true};
    const ScriptedTlsServer::Options optional12{.askClientCertificate = true, .tls12 = true};
    const std::vector<Case> cases = {
        {"reply cut mid-body", ScriptedTlsServer::Act::cut(half),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełną odpowiedź.\""},
        {"empty 2xx reply", ScriptedTlsServer::Act::reply(""), "Wystąpił problem z połączeniem."},
        {"connection closed after the request", ScriptedTlsServer::Act::close(),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 zamknął połączenie bez odpowiedzi.\""},
        {"no reply before the deadline", ScriptedTlsServer::Act::silence(20s),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 nie odpowiedział w dozwolonym czasie (1 s).\""},
        {"reply cut right after its status line", {"HTTP/1.1 200 OK\r\n", {}},
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełne nagłówki "
         "odpowiedzi.\""},
        {"taken without a number", ScriptedTlsServer::Act::reply(gatewayReply("<ns:status>300</ns:status>").toStdString()),
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: brak numeru referencyjnego dokumentu\""},
        {"certificate asked as an option, reply cut", ScriptedTlsServer::Act::cut(half),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełną odpowiedź.\"",
         optional13},
        {"certificate asked as an option, TLS 1.2, reply cut", ScriptedTlsServer::Act::cut(half),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych: odebrano niepełną odpowiedź.\"",
         optional12},
        {"certificate asked as an option, closed after the request", ScriptedTlsServer::Act::close(),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 zamknął połączenie bez odpowiedzi.\"", optional13},
        {"certificate asked as an option, no reply before the deadline", ScriptedTlsServer::Act::silence(20s),
         "Wystąpił problem połączeniem: \"Serwer 127.0.0.1 nie odpowiedział w dozwolonym czasie (1 s).\"", optional12},
    };
    // One second, well below the 20 s silence of the scripted server and below the 2 s low-speed
    // time set in send, so the deadline ends the wait first and the message names 1 s.
    testsupport::ScopedRegistryInteger deadline(TCorvo2LIBInternetSettings::RegistryKey,
                                                TCorvo2LIBInternetSettings::DeadlineValue, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The handler refers to k by reference; that holds because the server is destroyed at the
        // end of each pass, before k moves on to the next case.
        ScriptedTlsServer server([&](const std::string&, const std::string&) { return k.act; }, k.options);
        pointAt(server.url());
        TSendDataEDeklaracje c;
        const IErrorPtr e = send(c);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->MayHaveReachedServer());
        EXPECT_EQ(e->GetText(), QString::fromUtf8(k.detail) + u'\n' + kLine);
        // Exactly one request: a lost reply must not trigger an automatic second send, which could
        // file the document twice.
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

// After a 101 that gave a number the document is sent again; when that reply is lost the number is
// known, and the line says to ask for the status.
TEST_F(LostReplyTest, ALostReplyAfterA101WithANumberSaysToAskForTheStatus)
{
    // Counts requests across calls of the handler: the first gets 101 with number R-101, the
    // second gets a closed connection. It is declared before the server so that it outlives the
    // handler using it.
    int sends = 0;
    ScriptedTlsServer server([&](const std::string&, const std::string&) {
        if (++sends == 1)
            return ScriptedTlsServer::Act::reply(
                gatewayReply("<ns:status>101</ns:status><ns:refId>R-101</ns:refId>").toStdString());
        return ScriptedTlsServer::Act::close();
    });
    pointAt(server.url());
    // The same object makes both sends, because the second error's wording depends on what the
    // first reply left in it.
    TSendDataEDeklaracje c;
    c.GatewayTest = true;
    c.SignatureType = stPIT_EDEK;
    // A 101 reply counts as a successful call with no error, although the document still has to be
    // sent again by the caller.
    EXPECT_TRUE(c.SendDataWithoutCert("<Deklaracja/>"));
    EXPECT_EQ(c.Status(), 101);
    EXPECT_FALSE(c.LastError());
    const IErrorPtr e = send(c);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->MayHaveReachedServer());
    // Passing true selects the wording for a known number. Only the ending is compared, as the
    // cause of the failure comes before it.
    EXPECT_TRUE(e->GetText().endsWith(u'\n' + TError::MayHaveArrivedLine(true))) << e->GetText().toStdString();
    // The mark can also be recognised from the text alone, and this must work for the variant
    // wording too.
    EXPECT_TRUE(TError::SaysMayHaveArrived(e->GetText()));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(LostReplyTest, ARequestThatNeverLeftOrAStatusQuerySaysNothingOfTheMinistry)
{
    // Nothing listens on this port, so the connection is refused before a request can be written.
    pointAt("https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/uslugi/dokumenty");
    TSendDataEDeklaracje c;
    const IErrorPtr refused = send(c);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->MayHaveReachedServer());
    // Compares only the beginning, since the rest of the connection error varies, for example with
    // the port.
    EXPECT_TRUE(refused->GetText().startsWith(
        QStringLiteral("Wystąpił problem połączeniem: \"Nie można połączyć się z serwerem 127.0.0.1 (Failed to connect")))
        << refused->GetText().toStdString();

    // A server that requires a client certificate refuses the handshake: its service never saw the send.
    for (const bool tls12 : {false, true}) {
        // Both versions matter because the refusal arrives at different moments. In TLS 1.3 the
        // client can finish its side of the handshake and start writing before the server rejects
        // the missing certificate; in TLS 1.2 the rejection falls within the handshake. Neither
        // may set the mark.
        SCOPED_TRACE(tls12 ? "TLS 1.2" : "TLS 1.3");
        ScriptedTlsServer strict([](const std::string&, const std::string&) { return ScriptedTlsServer::Act::close(); },
                                 {.requireClientCertificate = true, .tls12 = tls12});
        pointAt(strict.url());
        TSendDataEDeklaracje s;
        const IErrorPtr e = send(s);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->MayHaveReachedServer());
        EXPECT_TRUE(e->GetText().contains(QStringLiteral("wymaga certyfikatu klienta"))) << e->GetText().toStdString();
        // Confirms from the server's side that no request was received, which is what justifies
        // the missing mark.
        EXPECT_EQ(strict.requestCount(), 0u);
    }

    // A status query asks again harmlessly: its lost reply is a plain error.
    ScriptedTlsServer server([](const std::string&, const std::string&) { return ScriptedTlsServer::Act::close(); });
    pointAt(server.url());
    TSendDataEDeklaracje q;
    q.GatewayTest = true;
    q.SignatureType = stPIT_EDEK;
    // The number is set by hand, so the query goes out without a send before it.
    q.NrRef = QStringLiteral("R1");
    EXPECT_FALSE(q.RefreshStatusAndUPO());
    const IErrorPtr lost = q.LastError();
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->MayHaveReachedServer());
    EXPECT_FALSE(lost->GetText().contains(kLine));

    // Nothing is asked about a document without the ministry's number.
    for (const char* none : {"", "?261218 0330001"}) {
        // An empty number and one starting with a question mark are both treated as no number from
        // the ministry. The object still points at the running server, so a query let through
        // would be counted there.
        q.NrRef = QString::fromLatin1(none);
        EXPECT_FALSE(q.RefreshStatusAndUPO());
        EXPECT_TRUE(q.LastError());
    }
    // The single request is the query for R1; the two values in the loop added none.
    EXPECT_EQ(server.requestCount(), 1u);
}
