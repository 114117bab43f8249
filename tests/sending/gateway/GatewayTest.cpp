// The gateway SOAP client: routing, the envelopes byte for byte, reply parsing, and whole exchanges
// with the loopback fake of the ministry's two services.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <chrono>

#include "fakes/FakeMinistry.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

using namespace fakes;
using namespace std::chrono_literals;

namespace {

// The golden files equal the output of the envelope functions. A sent body has one more line end,
// which the request test adds before it compares.
QByteArray golden(const char* name) { return testsupport::readFile(testsupport::fixture(QStringLiteral("gateway/golden/") + name)); }

// Each test gets its own fake ministry, started as a member before SetUp runs, so its addresses
// are known when they are written to the registry. The client takes its addresses from there,
// which means a test can simply create one and send.
class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registry reg;
        // The loopback services present certificates of the test PKI, so the client is pointed at
        // that PKI's CA file to be able to verify them.
        reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                        QString::fromStdString(TestPki::instance().caFile()));
        reg.writeString(TServiceEndpoints::RegistryKey, "Bramka", QString::fromStdString(fake.url(Service::Gateway)));
        reg.writeString(TServiceEndpoints::RegistryKey, "Dokumenty", QString::fromStdString(fake.url(Service::Documents)));
        // This namespace also stands in the golden files of the document service, so changing it
        // here alone breaks the byte comparison of the requests.
        reg.writeString(TServiceEndpoints::RegistryKey, "DokumentyNamespace", "urn:test:dokumenty");
    }

    FakeMinistry fake;
    // The prompter has to be declared before its guard, because members are initialised in order
    // of declaration and the guard is built from it.
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard{prompter};
};

} // namespace

TEST(GatewayRouting, Table)
{
    // The type column holds the numeric values of TSignatureType, cast back below, so renumbering
    // that enum changes what the rows mean. The attachment flag picks another gateway operation,
    // as the two rows of type 0 show.
    struct Row { TCall call; int type; bool att; TService service; const char* op; const char* action; };
    const TService G = TService::Gateway, D = TService::Documents;
    // The service depends on the call as well as on the type. Type 7 sent with a certificate goes
    // to the gateway, yet sent without one, or asked for its status, it goes to the document
    // service. Operations of the document service have an empty action.
    const std::vector<Row> rows = {
        {TCall::SendWithCert, 3, false, D, "WyslijDokumentPytanie", ""},
        {TCall::SendWithCert, 6, true, D, "WyslijDokumentZbiorczyPytanie", ""},
        {TCall::SendWithCert, 0, false, G, "sendDocument", "sendDocument"},
        {TCall::SendWithCert, 0, true, G, "sendDocumentWithAttachment", "sendDocumentWithAttachment"},
        {TCall::SendWithCert, 7, false, G, "sendDocument", "sendDocument"},
        {TCall::SendWithoutCert, 4, false, D, "WyslijNiepodpisanyDokument", ""},
        {TCall::SendWithoutCert, 7, false, D, "WyslijNiepodpisanyDokumentZbiorczyPytanie", ""},
        {TCall::SendWithoutCert, 1, false, G, "sendUnsignDocument", "sendUnsignDocument"},
        {TCall::SendWithoutCert, 2, false, G, "sendUnsignDocument", "sendUnsignDocument"},
        {TCall::SendWithoutCert, 5, false, G, "sendUnsignDocument", "sendUnsignDocument"},
        {TCall::RefreshStatus, 3, false, D, "PobierzUpoPytanie", ""},
        {TCall::RefreshStatus, 4, false, D, "PobierzUpoPytanie", ""},
        {TCall::RefreshStatus, 6, false, D, "PobierzUpoPytanie", ""},
        {TCall::RefreshStatus, 7, false, D, "PobierzUpoPytanie", ""},
        {TCall::RefreshStatus, 0, false, G, "requestUPO", "requestUPO#requestUPO"},
        {TCall::RefreshStatus, 1, false, G, "requestUPO", "requestUPO#requestUPO"},
        {TCall::RefreshStatus, 2, false, G, "requestUPO", "requestUPO#requestUPO"},
        {TCall::RefreshStatus, 5, false, G, "requestUPO", "requestUPO#requestUPO"},
    };
    for (const Row& r : rows) {
        const TRoute route = RouteFor(r.call, static_cast<TSignatureType>(r.type), r.att);
        EXPECT_EQ(route.Service, r.service) << r.op << " " << r.type;
        EXPECT_EQ(route.Operation, QByteArray(r.op)) << r.type;
        EXPECT_EQ(route.Action, QByteArray(r.action)) << r.type;
    }
}

TEST(GatewayEnvelopes, Base64LinesAndGoldens)
{
    EXPECT_EQ(EncodeBase64(""), "");
    // 57 bytes are 19 groups of three, and each group becomes four characters: 19 * 4 = 76. A full
    // line is closed by CRLF even when nothing follows, hence 78.
    const QByteArray full = EncodeBase64(QByteArray(57, 'a'));   // exactly one line of 76
    EXPECT_EQ(full.size(), 78);
    EXPECT_TRUE(full.endsWith("\r\n"));
    // One byte more starts a second line of four characters, and a line that is not full gets no
    // CRLF. The output therefore ends in a line break only when the input length is a multiple of
    // 57.
    const QByteArray more = EncodeBase64(QByteArray(58, 'a'));
    EXPECT_EQ(more.indexOf("\r\n"), 76);
    EXPECT_FALSE(more.endsWith("\r\n"));
    EXPECT_EQ(QByteArray::fromBase64(more), QByteArray(58, 'a'));

    EXPECT_EQ(DocumentServiceEnvelope("WyslijNiepodpisanyDokument", "urn:test:dokumenty", "Dokument", EncodeBase64("<a/>")),
              golden("documents_WyslijNiepodpisanyDokument.xml"));
    // The envelope function puts the reference number in as given, so the caller has to escape it
    // first. The request test below reaches the same golden file from the unescaped "abc&<1".
    EXPECT_EQ(GatewayEncodedEnvelope("requestUPO", "abc&amp;&lt;1"), golden("gateway_requestUPO.xml"));
    EXPECT_EQ(GatewayAttachmentEnvelope(EncodeBase64("A"), EncodeBase64("<a/>")),
              golden("gateway_sendDocumentWithAttachment.xml"));
}

namespace {
// A reply whose DTD declares one entity of 50,000 characters that the status text references 50,000 times.
QByteArray entityBomb()
{
    // The reply itself is only about 200 KB, 150,000 bytes of references and 50,000 of entity
    // text, so the size limit on replies does not stop it. The refusal has to come from the DTD.
    QByteArray refs;
    for (int i = 0; i < 50000; ++i) refs += "&e;";
    return "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"" + QByteArray(50000, 'a') + "\">]><r><status>301</status>"
           "<statusOpis>" + refs + "</statusOpis></r>";
}

// A SOAP 1.1 reply of the gateway whose body holds `inner`.
QByteArray gatewayReply(const QByteArray& inner)
{
    // The content is inserted as it is, so callers pass finished markup and escape it themselves.
    // Its elements use the prefix ns, which is bound on the element around them.
    return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><ns:r xmlns:ns=\"urn:r\">" + inner +
           "</ns:r></e:Body></e:Envelope>";
}

// A SOAP reply whose DTD nests ten levels of entities, each referencing the one below ten times: 10^10
// characters of status text.
QByteArray nestedEntityBomb()
{
    // e0 is ten characters, e1 is ten times e0 and so 100, and e9, the one the status text uses,
    // reaches 10^10. The document is otherwise a proper SOAP reply with a valid status, so nothing
    // but the DTD can be the reason for its refusal.
    QByteArray dtd = "<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int level = 1; level < 10; ++level) {
        dtd += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i) dtd += "&e" + QByteArray::number(level - 1) + ";";
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE e:Envelope [" + dtd + "]>" +
           gatewayReply("<ns:status>301</ns:status><ns:statusOpis>&e9;</ns:statusOpis>");
}

// This message is expected for a bare element with a DTD as well as for a SOAP envelope with one.
// The DTD is therefore judged before the parser asks whether the document is a SOAP message.
const char* const kEntityBomb = "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: dokument deklaruje encje w "
                                "DTD, które mogą rozrosnąć się do gigabajtów (bomba encji)\"";
// The root itself must be an Envelope in a SOAP namespace, 1.1 or 1.2, and hold a Body. A header
// alone, a foreign namespace or an Envelope nested in a page all end with this text, even when a
// status of 200 can be found inside.
const char* const kNotSoap =
    "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: to nie jest komunikat SOAP (brak elementów Envelope i Body)\"";
// Blanks around a reference number are trimmed before it is judged, so "\r\n R7 \n" is taken as
// R7, while a blank inside it is refused. The longest accepted number has 64 characters, built
// below from 45 letters and 19 other token characters. A leading question mark is refused because
// the program's own temporary identifiers begin with it.
const char* const kBadRef =
    "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: numer referencyjny zawiera niedozwolone znaki lub jest zbyt długi\"";
} // namespace

TEST(GatewayParsing, Table)
{
    const QByteArray ok = "HTTP/1.1 200 OK";
    auto sample = [](const char* n) { return testsupport::readFile(testsupport::fixture(QStringLiteral("gateway/") + n)); };
    // Which columns count depends on ok. An accepted reply is compared by status, description and
    // reference, where a null ref demands that HasRefId is false. A refused one is compared by
    // error id and text only, and its status column is not looked at.
    struct Case {
        const char* name;
        int code;
        QByteArray line, body;
        bool ok;
        int status;
        const char* opis;   // or the error text
        const char* ref;
        int errorId;
    };
    // The cases also fix which finding wins. An empty body is error 3 with HTTP 200 but error 2
    // with HTTP 404, which then quotes the status line. A status of 200 inside a 503 reply does
    // not count, whereas a SOAP fault is quoted whether it comes with 500 or 200. A status that is
    // absent, zero, no number or too long for 64 bits gives "nieznany"; a readable one outside 100
    // to 999 is named in the error.
    const std::vector<Case> cases = {
        {"sample 301", 200, ok, sample("sendUnsignDocument_response_301.xml"), true, 301,
         "Dokument w trakcie przetwarzania, sprawdź wynik następnej weryfikacji dokumentu",
         "40cf32ef75d875aed13300041abe21e2", 0},
        {"sample 200 with receipt", 200, ok, sample("requestUPO_response_200_structure.xml"), true, 200,
         "Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO", nullptr, 0},
        {"sample 419", 200, ok, sample("requestUPO_response_419_en.xml"), true, 419,
         "Default in ticking the purpose of submitting the form as a correction return (tax return) or default "
         "in providing justification of submitting the correction return(tax return).", nullptr, 0},
        {"document service, capital tags", 200, ok,
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><X xmlns=\"urn:x\"><RefId>R9</RefId>"
         "<STATUS>302</STATUS><StatusOpis>Dokument wst&#x119;pnie</StatusOpis></X></s:Body></s:Envelope>",
         true, 302, "Dokument wstępnie", "R9", 0},
        {"status inside the receipt text is not the reply's", 200, ok,
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><ns:r xmlns:ns=\"urn:r\">"
         "<ns:upo><![CDATA[<x><ns:status>200</ns:status></x>]]></ns:upo><ns:status>301</ns:status>"
         "<ns:statusOpis>w trakcie</ns:statusOpis></ns:r></e:Body></e:Envelope>",
         true, 301, "w trakcie", nullptr, 0},
        {"letters for a number", 200, ok, gatewayReply("<ns:status>abc</ns:status>"), false, 0,
         "Wystąpił problem połączeniem: \"nieznany\"", nullptr, 2},
        {"status 0", 200, ok, gatewayReply("<ns:status>0</ns:status>"), false, 0, "Wystąpił problem połączeniem: \"nieznany\"",
         nullptr, 2},
        {"no status at all", 200, ok, gatewayReply("<ns:statusOpis>x</ns:statusOpis>"), false, 0,
         "Wystąpił problem połączeniem: \"nieznany\"", nullptr, 2},
        {"not XML", 200, ok, "<html><body>proxy error", false, 0, kNotSoap, nullptr, 2},
        // Only a SOAP Envelope with its Body is a reply of the services.
        {"HTML page with a status", 200, ok, "<html><body><status>200</status></body></html>", false, 0, kNotSoap, nullptr, 2},
        {"bare element with a status", 200, ok, "<r><status>200</status><refId>R1</refId></r>", false, 0, kNotSoap, nullptr, 2},
        {"Envelope without Body", 200, ok,
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header><status>200</status></e:Header></e:Envelope>",
         false, 0, kNotSoap, nullptr, 2},
        {"Envelope of another namespace", 200, ok,
         "<e:Envelope xmlns:e=\"urn:not-soap\"><e:Body><status>200</status></e:Body></e:Envelope>", false, 0, kNotSoap, nullptr, 2},
        {"Envelope inside another root", 200, ok,
         "<html><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><status>200</status></e:Body>"
         "</e:Envelope></html>", false, 0, kNotSoap, nullptr, 2},
        // A status is one of the services' three-digit codes.
        {"negative status", 200, ok, gatewayReply("<ns:status>-200</ns:status>"), false, 0,
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: status -200 spoza zakresu 100–999\"", nullptr, 2},
        {"status of ten digits", 200, ok, gatewayReply("<ns:status>1000000000</ns:status>"), false, 0,
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: status 1000000000 spoza zakresu 100–999\"", nullptr, 2},
        {"status of two digits", 200, ok, gatewayReply("<ns:status>99</ns:status>"), false, 0,
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: status 99 spoza zakresu 100–999\"", nullptr, 2},
        {"status 999", 200, ok, gatewayReply("<ns:status>999</ns:status>"), true, 999, "", nullptr, 0},
        {"status beyond 64 bits", 200, ok, gatewayReply("<ns:status>99999999999999999999999</ns:status>"), false, 0,
         "Wystąpił problem połączeniem: \"nieznany\"", nullptr, 2},
        // A reference number is stored in the history's one-line lists: printable token characters only.
        {"reference with a line break", 200, ok, gatewayReply("<ns:status>301</ns:status><ns:refId>AB\nCD</ns:refId>"), false, 0,
         kBadRef, nullptr, 2},
        {"reference with a blank", 200, ok, gatewayReply("<ns:status>301</ns:status><ns:refId>AB CD</ns:refId>"), false, 0,
         kBadRef, nullptr, 2},
        {"reference with a comma and a quote", 200, ok, gatewayReply("<ns:status>301</ns:status><ns:refId>A,\"B</ns:refId>"),
         false, 0, kBadRef, nullptr, 2},
        {"reference of the program's own kind", 200, ok, gatewayReply("<ns:status>301</ns:status><ns:refId>?261231</ns:refId>"),
         false, 0, kBadRef, nullptr, 2},
        {"reference with a control character", 200, ok,
         gatewayReply("<ns:status>301</ns:status><ns:refId>AB&#x9;CD</ns:refId>"), false, 0, kBadRef, nullptr, 2},
        {"reference with a letter outside ASCII", 200, ok,
         gatewayReply("<ns:status>301</ns:status><ns:refId>Zaż\xC3\xB3\xC5\x82\xC4\x87</ns:refId>"), false, 0, kBadRef, nullptr, 2},
        {"reference of 65 characters", 200, ok,
         gatewayReply("<ns:status>301</ns:status><ns:refId>" + QByteArray(65, 'a') + "</ns:refId>"), false, 0, kBadRef, nullptr, 2},
        {"reference of 64 token characters", 200, ok,
         gatewayReply("<ns:status>301</ns:status><ns:refId>" + QByteArray(45, 'a') + "09AZ!#$%&amp;'*+-.^_`|~</ns:refId>"), true,
         301, "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa09AZ!#$%&'*+-.^_`|~", 0},
        {"reference surrounded by blanks", 200, ok, gatewayReply("<ns:status>301</ns:status><ns:refId>\r\n R7 \n</ns:refId>"), true,
         301, "", "R7", 0},
        {"empty body", 200, ok, "", false, 0, "Wystąpił problem z połączeniem.", nullptr, 3},
        {"SOAP 1.1 fault", 500, "HTTP/1.1 500 Internal Server Error",
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault><faultcode>e:Server</faultcode>"
         "<faultstring>Błąd serwera</faultstring></e:Fault></e:Body></e:Envelope>",
         false, 0, "Wystąpił problem połączeniem: \"Błąd serwera\"", nullptr, 2},
        {"SOAP 1.2 fault with status 200", 200, ok,
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><s:Fault><s:Code><s:Value>s:Receiver</s:Value>"
         "</s:Code><s:Reason><s:Text xml:lang=\"pl\">Zły dokument</s:Text></s:Reason></s:Fault></s:Body></s:Envelope>",
         false, 0, "Wystąpił problem połączeniem: \"Zły dokument\"", nullptr, 2},
        {"HTTP error status with a status inside", 503, "HTTP/1.1 503 Service Unavailable", gatewayReply("<ns:status>200</ns:status>"),
         false, 0, "Wystąpił problem połączeniem: \"HTTP/1.1 503 Service Unavailable\"", nullptr, 2},
        {"HTTP error status, empty", 404, "HTTP/1.1 404 Not Found", "", false, 0,
         "Wystąpił problem połączeniem: \"HTTP/1.1 404 Not Found\"", nullptr, 2},
        {"no HTTP status line", 0, "", "<r><status>200</status></r>", false, 0, "Wystąpił problem połączeniem: \"nieznany\"",
         nullptr, 2},
        // a SOAP message carries no DTD: one entity of 50,000 characters referenced 50,000 times would be
        // 2.5 billion characters of status text
        {"DTD with an expanding entity", 200, ok, entityBomb(), false, 0, kEntityBomb, nullptr, 2},
        {"SOAP message with ten levels of entities", 200, ok, nestedEntityBomb(), false, 0, kEntityBomb, nullptr, 2},
        {"DTD without entities", 200, ok,
         "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r><status>200</status></r>", false, 0,
         "Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: dokument zawiera deklarację typu dokumentu (DTD), "
         "niedozwoloną w tym komunikacie\"", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TReplyResult r = ParseReply(c.code, c.line, c.body);
        EXPECT_EQ(r.Ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.Status, c.status);
            EXPECT_EQ(r.StatusOpis, QString::fromUtf8(c.opis));
            EXPECT_EQ(r.HasRefId, c.ref != nullptr);
            if (c.ref) EXPECT_EQ(r.RefId, QString::fromLatin1(c.ref));
        } else {
            // This has to be the fatal form, since the next lines dereference the error. It ends
            // the whole test, so the cases after a missing error do not run.
            ASSERT_TRUE(r.Error);
            EXPECT_EQ(r.Error->GetId(), c.errorId);
            EXPECT_EQ(r.Error->GetText(), QString::fromUtf8(c.opis));
        }
    }
}

// A status query is answered about the number asked: a reply whose refId names another number, or whose
// receipt (status 200) names another document in its NumerReferencyjny, is refused with both numbers.
// Numbers match without regard to case and surrounding blanks; a reply without refId, a receipt without
// a number that can be read and any other status stay accepted.
TEST(GatewayParsing, AnswersAboutAnotherDocumentAreRefused)
{
    const QByteArray ok = "HTTP/1.1 200 OK";
    const QByteArray sample = testsupport::readFile(testsupport::fixture(QStringLiteral("gateway/requestUPO_response_200_structure.xml")));
    // The receipt can travel in two ways, as text in a CDATA section or as child elements of the
    // upo element, and its number has to be found in both.
    auto receiptReply = [](const QByteArray& status, const QByteArray& receipt, bool asText = true) {
        return gatewayReply("<ns:upo>" + (asText ? "<![CDATA[" + receipt + "]]>" : receipt) + "</ns:upo><ns:status>" + status +
                            "</ns:status><ns:statusOpis>Przetwarzanie zakończone</ns:statusOpis>");
    };
    // The result begins with an XML declaration, which is allowed only at the very start of a
    // document. It can therefore be passed as text only; the case that sends the receipt as markup
    // writes its own without the declaration.
    auto potwierdzenie = [](const QByteArray& ref) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Potwierdzenie><NumerReferencyjny>" + ref +
               "</NumerReferencyjny></Potwierdzenie>";
    };
    const QString otherReply = QStringLiteral("Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: odpowiedź dotyczy "
                                              "dokumentu o numerze referencyjnym INNY-NUMER-999, a nie dokumentu ADVC-REF-1\"");
    // %1 is the number found in the receipt and %2 the number asked. A found number of 100
    // characters is quoted as its first 64 and an ellipsis, which keeps the message short.
    const QString otherReceipt = QStringLiteral("Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: Urzędowe "
                                                "Potwierdzenie Odbioru w odpowiedzi dotyczy dokumentu o numerze "
                                                "referencyjnym %1, a nie dokumentu %2\"");
    struct Case {
        const char* name;
        QByteArray body;
        const char* asked;
        QString error;   // empty: accepted
    };
    // The two comparisons have different conditions. The reply's refId is compared at status 301
    // as well as at 200, but the receipt only at 200: the same foreign receipt is accepted with
    // 301. An empty asked number turns the comparison off, as the last case shows.
    const std::vector<Case> cases = {
        {"refId of another number", gatewayReply("<ns:status>200</ns:status><ns:refId>INNY-NUMER-999</ns:refId>"),
         "ADVC-REF-1", otherReply},
        {"refId of another number, status 301", gatewayReply("<ns:status>301</ns:status><ns:refId>INNY-NUMER-999</ns:refId>"),
         "ADVC-REF-1", otherReply},
        {"refId of the number asked", gatewayReply("<ns:status>301</ns:status><ns:refId>ADVC-REF-1</ns:refId>"), "ADVC-REF-1", {}},
        {"refId in other case", gatewayReply("<ns:status>301</ns:status><ns:refId>advc-ref-1</ns:refId>"), "ADVC-REF-1", {}},
        {"no refId", gatewayReply("<ns:status>301</ns:status>"), "ADVC-REF-1", {}},
        {"receipt of another document", receiptReply("200", potwierdzenie("INNY-NUMER-999")), "ADVC-REF-1",
         otherReceipt.arg(QStringLiteral("INNY-NUMER-999"), QStringLiteral("ADVC-REF-1"))},
        {"receipt of another document as markup", receiptReply("200", "<Potwierdzenie><NumerReferencyjny>INNY-NUMER-999</NumerReferencyjny></Potwierdzenie>", false),
         "ADVC-REF-1", otherReceipt.arg(QStringLiteral("INNY-NUMER-999"), QStringLiteral("ADVC-REF-1"))},
        {"receipt naming a long text", receiptReply("200", potwierdzenie(QByteArray(100, 'z'))), "ADVC-REF-1",
         otherReceipt.arg(QString(64, u'z') + QStringLiteral("…"), QStringLiteral("ADVC-REF-1"))},
        {"receipt of the number asked, blank after it", receiptReply("200", potwierdzenie("ADVC-REF-1 ")), "ADVC-REF-1", {}},
        {"receipt without a number", receiptReply("200", "<Potwierdzenie><Przyjeto>true</Przyjeto></Potwierdzenie>"),
         "ADVC-REF-1", {}},
        {"receipt that is no XML", receiptReply("200", "to nie jest XML"), "ADVC-REF-1", {}},
        {"receipt of another document with status 301", receiptReply("301", potwierdzenie("INNY-NUMER-999")), "ADVC-REF-1", {}},
        {"sample receipt of its own number", sample, "3be2b2540e9b5d106833000a78e3404d", {}},
        {"sample receipt asked for another", sample, "ADVC-REF-1",
         otherReceipt.arg(QStringLiteral("3be2b2540e9b5d106833000a78e3404d"), QStringLiteral("ADVC-REF-1"))},
        {"nothing asked", receiptReply("200", potwierdzenie("INNY-NUMER-999")), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the number that was asked. The table test above leaves it out, so
        // the refId of its replies is not compared with anything.
        const TReplyResult r = ParseReply(200, ok, c.body, false, QString::fromLatin1(c.asked));
        EXPECT_EQ(r.Ok, c.error.isEmpty());
        if (c.error.isEmpty()) continue;
        ASSERT_TRUE(r.Error);
        EXPECT_EQ(r.Error->GetText(), c.error);
        // The status in the reply was readable, so this shows that a refusal found late, in the
        // receipt, still discards what was parsed before it.
        EXPECT_FALSE(r.HasStatus) << "nothing of the reply is kept";
        EXPECT_EQ(r.Status, 0);
    }
}

// A receipt below the replies' cap is read whole, however large its one text; a receipt whose text holds
// a DTD is kept as text, its entities never expanded.
TEST(GatewayParsing, LargeReceiptsAreReadWhole)
{
    const QByteArray ok = "HTTP/1.1 200 OK";
    // The text is 15,728,640 characters long, above the 10,000,000 that libxml2 allows one text
    // node by default and, with its envelope, below the cap of 16,777,216 bytes. Both margins are
    // needed: a shorter text would not test the parser's limit, and a longer one would be refused
    // for its size.
    const QByteArray receipt = "<Potwierdzenie><NumerReferencyjny>R15</NumerReferencyjny><Dane>" +
                               QByteArray(15 * 1024 * 1024, 'u') + "</Dane></Potwierdzenie>";
    const QByteArray body = gatewayReply("<ns:upo><![CDATA[" + receipt + "]]></ns:upo><ns:status>200</ns:status>"
                                         "<ns:statusOpis>Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO</ns:statusOpis>");
    ASSERT_LT(body.size(), gatewayreply::kMaxReplyBytes);
    const TReplyResult r = ParseReply(200, ok, body, false, QStringLiteral("R15"));
    EXPECT_TRUE(r.Ok) << (r.Error ? r.Error->GetText().toStdString() : std::string());
    EXPECT_EQ(r.Status, 200);
    // A receipt that cannot be read is accepted, so the success above alone would prove little.
    // Refusing the same body for another number shows that the number inside the large receipt was
    // really read.
    EXPECT_FALSE(ParseReply(200, ok, body, false, QStringLiteral("R16")).Ok);

    QByteArray inner = nestedEntityBomb();
    inner.replace("<?xml version=\"1.0\"?>", "");
    // Within CDATA the DOCTYPE is mere characters to the parser of the reply, so the ban on DTDs
    // in the reply itself does not apply. No reference number can be read from this receipt, which
    // leaves nothing to compare with R1, and the reply is accepted.
    const TReplyResult bombInReceipt = ParseReply(
        200, ok, gatewayReply("<ns:upo><![CDATA[" + inner + "]]></ns:upo><ns:status>200</ns:status>"), false, QStringLiteral("R1"));
    EXPECT_TRUE(bombInReceipt.Ok);
}

// Texts taken from a reply are cut to a few thousand characters: a fault text, a status description and
// an HTTP status line of megabytes become an error or a description the program can show and keep.
TEST(GatewayParsing, LongTextsAreCut)
{
    const QByteArray ok = "HTTP/1.1 200 OK";
    const QString cutMark = QStringLiteral("… (tekst skrócony)");
    // The mark is added after the limit, so a cut text is longer than kMaxReplyTextChars by the
    // length of the mark.
    const qsizetype most = gatewayreply::kMaxReplyTextChars + cutMark.size();
    // Two megabytes are far above the text limit and well below the 16 MB cap on replies, so only
    // the cutting of texts is at work here.
    const QByteArray huge(2 * 1024 * 1024, 'x');

    const TReplyResult fault = ParseReply(500, "HTTP/1.1 500 Internal Server Error",
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault><faultcode>e:Server</faultcode>"
        "<faultstring>" + huge + "</faultstring></e:Fault></e:Body></e:Envelope>");
    ASSERT_TRUE(fault.Error);
    const QString prefix = QStringLiteral("Wystąpił problem połączeniem: \"");
    // Only the quoted fault text is cut. The prefix before it and the closing quote after the mark
    // are added around the shortened text and do not count towards the limit.
    EXPECT_EQ(fault.Error->GetText(), prefix + QString(gatewayreply::kMaxReplyTextChars, u'x') + cutMark + u'"');

    const TReplyResult opis = ParseReply(200, ok, gatewayReply("<ns:status>301</ns:status><ns:statusOpis>" + huge + "</ns:statusOpis>"));
    EXPECT_TRUE(opis.Ok);
    EXPECT_EQ(opis.StatusOpis.size(), most);
    EXPECT_TRUE(opis.StatusOpis.endsWith(cutMark));

    const TReplyResult line = ParseReply(502, "HTTP/1.1 502 " + huge, "");
    ASSERT_TRUE(line.Error);
    // The extra 1 is the closing quote. This is an upper bound and not an exact length, unlike the
    // check of the fault text above.
    EXPECT_LE(line.Error->GetText().size(), prefix.size() + most + 1);

    // A character written as two UTF-16 units across the limit is left out whole.
    const QByteArray emojiAtLimit = QByteArray(gatewayreply::kMaxReplyTextChars - 1, 'a') + "\xF0\x9F\x98\x80" + "bbb";
    // The emoji takes the unit at the limit and the one after it, so a plain cut would keep half
    // of it. The result is therefore one letter shorter than the limit before the mark is added.
    // The next line shows that a short text comes back unchanged, without a mark.
    EXPECT_EQ(gatewayreply::Bounded(QString::fromUtf8(emojiAtLimit)), QString(gatewayreply::kMaxReplyTextChars - 1, u'a') + cutMark);
    EXPECT_EQ(gatewayreply::Bounded(QStringLiteral("krótki")), QStringLiteral("krótki"));

    // A body beyond the replies' cap is not parsed at all.
    const QByteArray tooLarge = gatewayReply("<ns:status>200</ns:status><ns:upo>" +
                                             QByteArray(gatewayreply::kMaxReplyBytes, 'u') + "</ns:upo>");
    // The filler alone is as long as the cap and the tags around it push the body over. The valid
    // status of 200 at its start makes no difference, because the size is judged first.
    const TReplyResult big = ParseReply(200, ok, tooLarge);
    ASSERT_TRUE(big.Error);
    EXPECT_EQ(big.Error->GetText(), QStringLiteral("Wystąpił problem połączeniem: \"Odrzucono odpowiedź serwera: odpowiedź jest "
                                                   "większa niż 16 MB\""));
}

TEST_F(GatewayTest, RequestsMatchGoldensAndHeaders)
{
    // One client makes all five calls, and their order has to match the expected table below,
    // which is compared by position.
    TSendDataEDeklaracje c;
    c.SignatureType = stPIT_EDEK;
    fake.nextSendRefs({"R1"});
    // 100 bytes become 136 Base64 characters, a full line of 76 and a second of 60, so this golden
    // file also covers the line break inside a document.
    EXPECT_TRUE(c.SendDataWithoutCert(QByteArray(100, 'x')));
    // The number is set after the send because a send replaces NrRef. Its ampersand and angle
    // bracket test the escaping in the status query, whose result is ignored, since only the
    // request it produces matters here.
    c.NrRef = QStringLiteral("abc&<1");
    c.RefreshStatusAndUPO();
    c.SignatureType = stPIT_UBD;
    fake.nextSendRefs({"R2"});
    EXPECT_TRUE(c.SendDataWithoutCert("<a/>"));
    c.NrRef = QStringLiteral("abc&<1");
    c.RefreshStatusAndUPO();
    c.SignatureType = stCert_EDEK;
    fake.nextSendRefs({"R3"});
    // The second argument is the attachment, and its presence is what turns sendDocument into
    // sendDocumentWithAttachment.
    EXPECT_TRUE(c.SendDataWithCert("<a/>", "A"));

    const auto req = fake.requests();
    ASSERT_EQ(req.size(), 5u);
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"gateway_sendUnsignDocument.xml", "\"urn:sendUnsignDocument\""},
        {"gateway_requestUPO.xml", "\"urn:requestUPO#requestUPO\""},
        {"documents_WyslijNiepodpisanyDokument.xml", "\"urn:\""},
        {"documents_PobierzUpoPytanie.xml", "\"urn:\""},
        {"gateway_sendDocumentWithAttachment.xml", "\"urn:sendDocumentWithAttachment\""},
    };
    for (size_t i = 0; i < req.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(QByteArray::fromStdString(req[i].body), golden(expected[i].first) + "\r\n");
        // The header is the route's action behind "urn:", in quotes. Document service routes have
        // an empty action, so only the prefix remains for them.
        EXPECT_EQ(req[i].soapAction, expected[i].second);
        EXPECT_EQ(req[i].contentType, "text/xml");
        EXPECT_EQ(req[i].acceptCharset, "utf-8");
        // Both services are reached under the same path, so the path does not tell them apart. The
        // service recorded with each request does, as checked below.
        EXPECT_EQ(req[i].path, "/uslugi/dokumenty");
    }
    EXPECT_EQ(req[0].service, Service::Gateway);
    EXPECT_EQ(req[2].service, Service::Documents);
    EXPECT_EQ(req[4].attachment, "A");
}

TEST_F(GatewayTest, ScriptedLifeOfOneDocument)
{
    fake.nextSendRefs({"R1"});
    // Sends and status queries draw on one list in order: the three sends get 101, 101 and 301,
    // and the two queries get 302 and the receipt. The single number queued above serves all three
    // sends.
    fake.script("R1", {Reply::status_(101), Reply::status_(101), Reply::status_(301), Reply::status_(302), Reply::receipt()});
    TSendDataEDeklaracje c;
    c.SignatureType = stMPO_UBD;   // type 5 without certificate: gateway, asked at the gateway
    EXPECT_TRUE(c.SendDataWithoutCert("<Deklaracja/>"));
    // 101 asks for the document to be sent again. The send still returns true, because an answer
    // arrived, but NrRef stays empty: there is no number to ask about until a send is answered
    // with 301.
    EXPECT_EQ(c.Status(), 101);
    EXPECT_EQ(c.StatusOpis(), QStringLiteral("Proszę o ponowne przesłanie dokumentu"));
    EXPECT_TRUE(c.NrRef.isEmpty());
    EXPECT_TRUE(c.SendDataWithoutCert("<Deklaracja/>"));
    EXPECT_EQ(c.Status(), 101);
    EXPECT_TRUE(c.SendDataWithoutCert("<Deklaracja/>"));
    EXPECT_EQ(c.Status(), 301);
    EXPECT_EQ(c.NrRef, QStringLiteral("R1"));
    EXPECT_TRUE(c.RefreshStatusAndUPO());
    EXPECT_EQ(c.Status(), 302);
    EXPECT_TRUE(c.RefreshStatusAndUPO());
    EXPECT_EQ(c.Status(), 200);
    EXPECT_TRUE(c.OutputData().contains(QStringLiteral("<NumerReferencyjny>")));
    EXPECT_EQ(c.LastError(), nullptr);
    for (const auto& r : fake.requests()) EXPECT_EQ(r.service, Service::Gateway);
    EXPECT_EQ(fake.requests().back().operation, "requestUPO");
    EXPECT_EQ(fake.requests().back().refId, "R1");
}

TEST_F(GatewayTest, StatusRepliesAndFailures)
{
    fake.script("Q102", {Reply::status_(102)});
    fake.script("Q419", {Reply::status_(419)});
    fake.script("QF", {Reply::fault("Wewnętrzny błąd usługi")});
    fake.script("QE", {Reply::empty()});
    fake.script("QH", {Reply::httpError(503, "przerwa")});
    fake.script("QN", {Reply::noStatus()});
    // The text is the status description where ok is true and the error text otherwise. The number
    // "unknown" has no script, and the fake answers it with status 300.
    struct Case { const char* ref; bool ok; int status; int errorId; const char* text; };
    const std::vector<Case> cases = {
        {"Q102", true, 102, 0, "Proszę o ponowne przesłanie żądania UPO"},
        {"unknown", true, 300, 0, "Brak dokumentu"},
        {"Q419", true, 419, 0, "Brak zaznaczenia celu złożenia formularza jako korekty deklaracji (zeznania) lub brak "
                               "uzasadnienia przyczyny złożenia korekty deklaracji (zeznania)"},
        {"QF", false, 0, 2, "Wystąpił problem połączeniem: \"Wewnętrzny błąd usługi\""},
        {"QE", false, 0, 3, "Wystąpił problem z połączeniem."},
        {"QH", false, 0, 2, "Wystąpił problem połączeniem: \"HTTP/1.1 503 Service Unavailable\""},
        {"QN", false, 0, 2, "Wystąpił problem połączeniem: \"nieznany\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ref);
        // Each case needs a client of its own, because an error that nobody has taken would make
        // the next call return false as well.
        TSendDataEDeklaracje c;
        c.SignatureType = stPIT_EDEK;
        c.NrRef = QString::fromLatin1(k.ref);
        EXPECT_EQ(c.RefreshStatusAndUPO(), k.ok);
        if (k.ok) {
            EXPECT_EQ(c.Status(), k.status);
            EXPECT_EQ(c.StatusOpis(), QString::fromUtf8(k.text));
            EXPECT_EQ(c.LastError(), nullptr);
        } else {
            // LastError hands the error over and forgets it, so it has to be kept in a variable
            // before its id and text are read. The second call at the end of this branch must find
            // nothing.
            IErrorPtr e = c.LastError();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->GetId(), k.errorId);
            EXPECT_EQ(e->GetText(), QString::fromUtf8(k.text));
            EXPECT_EQ(c.LastError(), nullptr) << "taken once";
        }
    }
}

// A receipt is taken up to 16 MB, read whole: a larger reply ends the query with an error and nothing of it is kept,
// so no history row is ever given a receipt it could not read back.
TEST_F(GatewayTest, RepliesBeyondSixteenMegabytesAreRefused)
{
    // The filler is as long as the cap and the tags around it exceed it, while the second reply
    // has half as much filler and fits. Both are scripted under their own numbers, so one client
    // can ask for them in turn.
    Reply big = Reply::receipt();
    big.text = "<Potwierdzenie>" + std::string(gatewayreply::kMaxReplyBytes, 'u') + "</Potwierdzenie>";
    Reply fits = Reply::receipt();
    fits.text = "<Potwierdzenie>" + std::string(gatewayreply::kMaxReplyBytes / 2, 'u') + "</Potwierdzenie>";
    fake.script("BIG", {big});
    fake.script("FITS", {fits});
    TSendDataEDeklaracje c;
    c.SignatureType = stPIT_EDEK;
    c.NrRef = QStringLiteral("BIG");
    EXPECT_FALSE(c.RefreshStatusAndUPO());
    // Taking the error here is also what lets the next query succeed. Left in place, it would make
    // RefreshStatusAndUPO return false for the reply that fits.
    const IErrorPtr e = c.LastError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetId(), 2);
    // This wording differs from the one ParseReply gives for an oversized body, which speaks of 16
    // MB. The client refuses the reply with a message of its own that names the exact number of
    // bytes.
    EXPECT_TRUE(e->GetText().contains(QStringLiteral("jest większa niż dozwolone 16777216 bajtów"))) << e->GetText().toStdString();
    EXPECT_TRUE(c.OutputData().isEmpty());

    c.NrRef = QStringLiteral("FITS");
    EXPECT_TRUE(c.RefreshStatusAndUPO());
    EXPECT_EQ(c.Status(), 200);
    EXPECT_GT(c.OutputData().size(), gatewayreply::kMaxReplyBytes / 2);

    // A receipt of 15 MB, one text larger than libxml2 reads by default, is taken whole.
    Reply large = Reply::receipt();
    large.text = "<Potwierdzenie><NumerReferencyjny>LARGE</NumerReferencyjny><Dane>" + std::string(15 * 1024 * 1024, 'u') +
                 "</Dane></Potwierdzenie>";
    fake.script("LARGE", {large});
    c.NrRef = QStringLiteral("LARGE");
    EXPECT_TRUE(c.RefreshStatusAndUPO()) << (c.LastError() ? c.LastError()->GetText().toStdString() : std::string());
    EXPECT_EQ(c.Status(), 200);
    EXPECT_GT(c.OutputData().size(), 15 * 1024 * 1024);
}

TEST_F(GatewayTest, PendingErrorMakesLaterCallsFalseAndSendFailureClears)
{
    fake.nextSendRefs({"S1", "S2"});
    fake.script("S1", {Reply::fault("zły")});
    TSendDataEDeklaracje c;
    c.SignatureType = stCert_EDEK;
    // An old number is set so that the check below can show that a failed send clears it.
    // Otherwise a later status query would ask about the previous document.
    c.NrRef = QStringLiteral("old");
    EXPECT_FALSE(c.SendDataWithCert("<a/>", {}));
    EXPECT_EQ(c.Status(), 0);
    EXPECT_TRUE(c.NrRef.isEmpty());
    // S2 answers 301, yet the earlier error was not taken.
    EXPECT_FALSE(c.SendDataWithCert("<a/>", {}));
    // The second exchange itself worked and its status is in place, yet the call returned false.
    // The return value says whether an error is pending, not whether this one call succeeded, so
    // callers have to take the error after each failure.
    EXPECT_EQ(c.Status(), 301);
    ASSERT_TRUE(c.LastError());
    EXPECT_EQ(c.LastError(), nullptr);
}

TEST_F(GatewayTest, StalledServiceEndsByTimeOut)
{
    fake.nextSendRefs({"ST"});
    // The stall of 20 seconds is twice the 10 seconds allowed below. Finishing in time therefore
    // shows that the client gave up by itself and did not merely wait for the service to go on.
    fake.script("ST", {Reply::stallFor(20s)});
    TSendDataEDeklaracje c;
    c.SignatureType = stPIT_EDEK;
    // The two limits work together: a transfer that stays below LowSpeedLimit for LowSpeedTimeSec
    // is ended. One second and a high limit make the silent service fail quickly.
    c.LowSpeedTimeSec = 1;
    c.LowSpeedLimit = 100000;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.SendDataWithoutCert("<a/>"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    IErrorPtr e = c.LastError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetId(), 2);
    EXPECT_TRUE(e->GetText().contains(QStringLiteral("Przekroczono czas oczekiwania"))) << e->GetText().toStdString();
}

TEST_F(GatewayTest, RefusedCertificateAndUnconfiguredDocumentService)
{
    // A second fake with an expired certificate is entered as the gateway's test address only. The
    // fixture's own fake keeps the production address, so GatewayTest decides which of the two is
    // called.
    FakeMinistry expired(FakeMinistry::Options{CertKind::Expired});
    Registry().writeString(TServiceEndpoints::RegistryKey, "BramkaTest", QString::fromStdString(expired.url(Service::Gateway)));
    TSendDataEDeklaracje c;
    c.GatewayTest = true;
    c.SignatureType = stPIT_EDEK;
    EXPECT_FALSE(c.SendDataWithoutCert("<a/>"));
    IErrorPtr e = c.LastError();
    ASSERT_TRUE(e);
    // The certificate message is itself quoted inside the connection message, which explains the
    // nested quotes.
    EXPECT_EQ(e->GetText(), QStringLiteral("Wystąpił problem połączeniem: \"Wystąpił problem \"Expiried\" z certyfikatem strony 127.0.0.1.\""));
    // The connection ended before any HTTP request was sent, so the document did not leave the
    // program. The prompter was asked exactly once on the way.
    EXPECT_EQ(expired.requestCount(), 0u);
    EXPECT_EQ(prompter->asked().size(), 1u);

    c.SignatureType = stPIT_UBD;   // no test address of the document service is configured
    EXPECT_FALSE(c.SendDataWithoutCert("<a/>"));
    e = c.LastError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetText().toStdString(),
              "Wystąpił problem połączeniem: \"Nie skonfigurowano adresu usługi przyjmującej dokumenty. Uzupełnij "
              "wartość \"DokumentyTest\" w kluczu Software\\VYRTAL\\Tobrin\\Uslugi.\"");
    EXPECT_EQ(TServiceEndpoints::Read().GatewayTest.isEmpty(), false);
}

// The program ships without the document service's settings: the message names what to fill in.
TEST(GatewayEndpoints, DocumentServiceSettingsThatAreMissingAreNamed)
{
    const QString all = QStringLiteral("https://127.0.0.1/uslugi/dokumenty");
    // The test flag selects which of the two addresses is required, and a gap in the other one is
    // ignored. The namespace is needed in both modes. When two values are missing they are named
    // together, with the plural "wartości".
    const struct {
        const char* what;
        QString documents, documentsTest, ns;
        bool test;
        const char* named;   // "" : configured
    } cases[] = {
        {"all set", all, all, "urn:d", false, ""},
        {"all set, test", all, all, "urn:d", true, ""},
        {"production address", {}, all, "urn:d", false, "wartość \"Dokumenty\""},
        {"test address", all, {}, "urn:d", true, "wartość \"DokumentyTest\""},
        {"the other address does not matter", all, {}, "urn:d", false, ""},
        {"namespace", all, all, {}, true, "wartość \"DokumentyNamespace\""},
        {"nothing", {}, {}, {}, false, "wartości \"Dokumenty\" i \"DokumentyNamespace\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TServiceEndpoints e;
        e.Documents = c.documents;
        e.DocumentsTest = c.documentsTest;
        e.DocumentsNamespace = c.ns;
        // An empty name marks a configured case, for which DocumentsNotConfigured has to return an
        // empty string instead of a message.
        const QString expected =
            *c.named ? QStringLiteral("Nie skonfigurowano adresu usługi przyjmującej dokumenty. Uzupełnij %1 w kluczu "
                                      "Software\\VYRTAL\\Tobrin\\Uslugi.").arg(QString::fromUtf8(c.named))
                     : QString();
        EXPECT_EQ(e.DocumentsNotConfigured(c.test).toStdString(), expected.toStdString());
    }
}

TEST_F(GatewayTest, SendDataAndInputData)
{
    TSendDataEDeklaracje c;
    c.SignatureType = stPIT_EDEK;
    // The lines are joined without line breaks. Blanks, tabs and the no-break space (0xA0) in
    // front of a line disappear, while a no-break space inside the text becomes an ordinary blank,
    // which gives "<b>x y</b>".
    c.InputData = QStringList{QStringLiteral("  \t<a>"), QString(QChar(0xA0)) + QStringLiteral("<b>x") + QChar(0xA0) + "y</b>",
                              QStringLiteral("</a>")};
    EXPECT_TRUE(c.SendInputData());
    ASSERT_EQ(fake.requestCount(), 1u);
    EXPECT_EQ(fake.requests()[0].document, "<a><b>x y</b></a>");

    // With this flag set, SendData passes the document as UTF-8 to OnGetSignedData and sends what
    // the callback puts into out. No attachment is given, so the operation is sendDocument.
    c.UseCerificate = true;
    c.OnGetSignedData = [](TSendDataEDeklaracje*, const QByteArray& data, QByteArray& out) {
        out = "<signed>" + data + "</signed>";
        return true;
    };
    EXPECT_TRUE(c.SendData(QStringLiteral("<ż/>")));
    ASSERT_EQ(fake.requestCount(), 2u);
    EXPECT_EQ(fake.requests()[1].operation, "sendDocument");
    EXPECT_EQ(fake.requests()[1].document, "<signed><ż/></signed>");
    // A callback that returns false cancels the send, yet SendData still returns true. Its result
    // alone therefore does not show that a request went out, which is why the requests are
    // counted.
    c.OnGetSignedData = [](TSendDataEDeklaracje*, const QByteArray&, QByteArray&) { return false; };
    EXPECT_TRUE(c.SendData(QStringLiteral("<a/>")));
    EXPECT_EQ(fake.requestCount(), 2u) << "nothing is sent when signing gives nothing";
}

TEST(GatewayZip, ArchivesThatUnzipAccepts)
{
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/zip");
    QDir().mkpath(dir + "/a");
    QDir().mkpath(dir + "/b");
    QByteArray big;
    // Many similar lines compress well, so the whole archive can be expected to be smaller than
    // this one file, which is checked below.
    for (int i = 0; i < 20000; ++i) big += "linia " + QByteArray::number(i) + "\n";
    testsupport::writeFile(dir + "/a/załącznik.txt", big);
    testsupport::writeFile(dir + "/b/faktura.pdf", QByteArray(5000, '\x07'));
    testsupport::writeFile(dir + "/b/pusty.bin", "");
    // The files come from two directories, so the check for "/a/" can show that entries are stored
    // by file name without their path. The third one is empty and still needs an entry.
    const QStringList files = {dir + "/a/załącznik.txt", dir + "/b/faktura.pdf", dir + "/b/pusty.bin"};

    const QByteArray zip = ZIPFiles(files);
    testsupport::writeFile(dir + "/out.zip", zip);
    QProcess unzip;
    // unzip -t unpacks each entry in memory and compares its checksum, so the archive is judged by
    // an independent program. The test needs unzip to be installed.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), dir + "/out.zip"});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    const QString log = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_EQ(unzip.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("faktura.pdf"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("/a/")));
    EXPECT_LT(zip.size(), big.size());
    EXPECT_EQ(ZIPDataSizeOf(files), zip.size());

    std::vector<std::u16string> wide;
    // All strings are stored before the first pointer is taken. Were both done in one loop, a
    // growing vector would move its strings, and pointers to short ones, whose characters lie
    // inside the string object, would dangle.
    for (const QString& f : files) wide.push_back(f.toStdU16String());
    std::vector<const char16_t*> ptrs;
    for (const auto& w : wide) ptrs.push_back(w.c_str());
    // The second argument is the index of the last file, so 2 covers all three files and -1 an
    // empty list, for which the size is 0.
    EXPECT_EQ(ZIPDataSize(ptrs.data(), 2), zip.size());
    EXPECT_EQ(ZIPDataSize(nullptr, -1), 0);
    EXPECT_EQ(ZIPDataSizeOf({}), 0);

    const QString missing = dir + "/brak.pdf";
    try {
        // The missing file comes second, after one that can be read, so the error has to name the
        // file that failed and not just the first of the list. The line after this one is reached
        // only when nothing was thrown.
        ZIPDataSizeOf({files[0], missing});
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    try {   // an empty line of an attachment list names no file: the archive refuses it, quoting the name
        ZIPDataSizeOf({files[0], QString()});
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Nie można otworzyć pliku \"\": "))) << e.message().toStdString();
    }
    const std::u16string wm = missing.toStdU16String();
    const char16_t* one[] = {wm.c_str()};
    // Index 0 means one file. Where ZIPDataSizeOf throws AppError for a missing file, this
    // exported form reports it as -1, so no exception crosses the plain C interface.
    EXPECT_EQ(ZIPDataSize(one, 0), -1);
}

// Empty files become empty entries and leave no memory behind (the ctest gateway_zip_valgrind runs
// this case under valgrind).
TEST(GatewayZip, EmptyFilesLeaveNothingBehind)
{
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/zip-empty");
    QDir().mkpath(dir);
    testsupport::writeFile(dir + "/pusty.bin", "");
    testsupport::writeFile(dir + "/drugi.txt", "");
    testsupport::writeFile(dir + "/tresc.txt", "treść");
    const QStringList files = {dir + "/pusty.bin", dir + "/drugi.txt", dir + "/tresc.txt"};
    // The archive is built several times from the same list, so memory lost for an empty entry
    // would be lost again in each round.
    for (int round = 0; round < 3; ++round) {
        const QByteArray zip = ZIPFiles(files);
        // These four bytes are the signature of a ZIP local file header. The archive thus starts
        // with an entry at once, although the first file in the list is empty.
        EXPECT_TRUE(zip.startsWith("PK\x03\x04"));
        EXPECT_TRUE(zip.contains("pusty.bin"));
        EXPECT_TRUE(zip.contains("drugi.txt"));
        EXPECT_EQ(ZIPDataSizeOf(files), zip.size());
    }
}

// The document service's description keeps character references and entities inside its text; they
// are decoded, a character beyond the 16-bit range included.
TEST_F(GatewayTest, DocumentServiceDescriptionDecodesItsReferences)
{
    // The text mixes a decimal reference, a hexadecimal one beyond 16 bits and two named entities,
    // which are all decoded. "&#0;" names no valid character and "&zz;" no known entity, so both
    // have to stay exactly as written instead of vanishing or failing the reply.
    fake.script("QD", {Reply::status_(200, "Przyj&#281;to &#x1F4C4; &oacute;&amp; &#0; &zz;")});
    TSendDataEDeklaracje c;
    c.SignatureType = stCert_UBD;
    c.NrRef = QStringLiteral("QD");
    EXPECT_TRUE(c.RefreshStatusAndUPO());
    EXPECT_EQ(c.Status(), 200);
    EXPECT_EQ(c.StatusOpis(), QString::fromUtf8("Przyjęto \xF0\x9F\x93\x84 ó& &#0; &zz;"));
}
