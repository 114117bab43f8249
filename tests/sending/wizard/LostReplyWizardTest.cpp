// A document whose send may have reached the ministry before its reply was lost is sent once: not again
// in the automatic second pass, not with "do skutku", not after the box, not on "Kontynuuj" nor in a
// host's run that closes by itself. A send that never left is tried again as before.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "fakes/ScriptedTlsServer.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/ScopedState.h"

#include "PressButton.h"
#include "WizardSupport.h"

using namespace fakes;
using namespace wizardtest;
using namespace std::chrono_literals;

namespace {

// Drives the real wizard window against a scripted TLS server and checks how many times a document
// leaves and what the user is told. A test points the gateway at its server with gatewayAt, queues
// signed documents in list, then openAndSign and a press of b_Wyslij start the sending; pumpUntil
// runs the event loop until the window settles. The outcome is read from the server's request
// count, the scripted prompter's record, the TXMLData and the grid. The members are built in
// order, as settings needs fake, and list outlives the forms that point to it.
class LostReplyWizardTest : public ::testing::Test {
protected:
    Environment env;
    FakeMinistry fake{ministryOptions()};
    MinistrySettings settings{fake};
    OriginalsSigner signer;
    TXMLDataList list;

    // The production gateway is this server for the scope.
    std::unique_ptr<testsupport::ScopedRegistryString> gatewayAt(const std::string& url)
    {
        // The caller must keep the returned object in a variable for as long as it sends; the
        // override lasts only while that object lives.
        return std::make_unique<testsupport::ScopedRegistryString>(TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"),
                                                                   QString::fromStdString(url));
    }
    void openAndSign(TWendra_Form& form, quint16 param, bool doSkutku)
    {
        // The parameter and the list are set before the window is shown, and it must be shown
        // before the press, which fails on a button that is hidden or disabled. The box is set
        // last, after signing and before sending.
        form.SetSWNParam(param);
        form.SetXMLDataList(&list);
        form.show();
        press(form, "b_Podpisz");
        form.DoSkutku()->setChecked(doSkutku);
    }
};

std::string replyWith(const std::string& inner)
{
    // A SOAP 1.1 envelope around the given elements. The ns prefix is bound here, so the callers'
    // inner text can use it without declaring it.
    return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><ns:r xmlns:ns=\"urn:r\">" + inner +
           "</ns:r></e:Body></e:Envelope>";
}

// The 301 is a status element in the reply's body and has nothing to do with the HTTP 301 among
// the redirects. The reply carries a number on purpose: once cut, that number must not be taken
// over.
std::string cutReplyBytes() { return replyWith("<ns:status>301</ns:status><ns:refId>R-LOST</ns:refId>"); }

ScriptedTlsServer::Act redirect(int status)
{
    // The body is empty and the target is on the loopback, so a client that followed it would
    // still not leave this machine.
    return ScriptedTlsServer::Act::reply("", status, "Location: https://127.0.0.1:1/gdzie-indziej\r\n");
}

} // namespace

TEST_F(LostReplyWizardTest, ALostReplyGetsOneSendOneBoxAndTheDocumentStaysToBeChecked)
{
    struct Case {
        const char* name;
        ScriptedTlsServer::Act act;
        ScriptedTlsServer::Options options{};
    };
    // A client certificate asked for as an option: the request is served without one.
    const ScriptedTlsServer::Options optional{.askClientCertificate = true};
    // In each row the client cannot tell whether the document was stored, and all of them must end
    // alike. The rows differ in where the certainty is lost: in the transport, in a reply without
    // one clear number, or in the HTTP status.
    const std::vector<Case> cases = {
        {"reply cut mid-body", ScriptedTlsServer::Act::cut(cutReplyBytes())},
        {"empty 2xx reply", ScriptedTlsServer::Act::reply("")},
        {"no reply before the deadline", ScriptedTlsServer::Act::silence(20s)},
        {"connection closed after the request", ScriptedTlsServer::Act::close()},
        {"certificate asked as an option, reply cut", ScriptedTlsServer::Act::cut(cutReplyBytes()), optional},
        {"certificate asked as an option, TLS 1.2, closed after the request", ScriptedTlsServer::Act::close(),
         {.askClientCertificate = true, .tls12 = true}},
        {"certificate asked as an option, no reply before the deadline", ScriptedTlsServer::Act::silence(20s), optional},
        // Replies that say the document is handled but give no usable number to ask about it by.
        {"100 without a number", ScriptedTlsServer::Act::reply(replyWith("<ns:status>100</ns:status>"))},
        {"102 without a number", ScriptedTlsServer::Act::reply(replyWith("<ns:status>102</ns:status>"))},
        {"a number written with markup",
         ScriptedTlsServer::Act::reply(replyWith("<ns:status>300</ns:status><ns:refId>ADVB<b>X</b>Y</ns:refId>"))},
        {"two different numbers",
         ScriptedTlsServer::Act::reply(replyWith("<ns:status>300</ns:status><ns:refId>R1</ns:refId><ns:refId>R2</ns:refId>"))},
        // HTTP statuses that say nothing of whether the service stored the document.
        {"500 with an HTML page", ScriptedTlsServer::Act::reply("<html><body>Error</body></html>", 500)},
        {"500 without a body", ScriptedTlsServer::Act::reply("", 500)},
        {"301", redirect(301)},
        {"302", redirect(302)},
        {"303", redirect(303)},
        {"307", redirect(307)},
        {"308", redirect(308)},
    };
    struct Run {
        const char* name;
        quint16 param;
        bool doSkutku;
    };
    // Every case runs three times. Parameter 0 sets no swn option, while 7 sets the three lowest
    // bits; the checks at the end of the loop ask about the bits, not about the run's name.
    const Run runs[] = {{"plain", 0, false}, {"do skutku", 0, true}, {"host closing by itself", 7, false}};
    // Short enough for the client to give up long before the 20 s of silence are over, so those
    // rows end on the deadline and not on the server's closing.
    testsupport::ScopedRegistryInteger deadline(TCorvo2LIBInternetSettings::RegistryKey,
                                                TCorvo2LIBInternetSettings::DeadlineValue, 1);
    // Numbers the documents across all cases and runs (L1, L2 and so on), so that no two rounds
    // send the same declaration.
    int round = 0;
    for (const Case& c : cases) {
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            list.Clear();
            env.prompter->clear();
            // The script answers any number of requests in the same way, so a repeated send would
            // get its reply and show up in the count instead of failing in some other manner.
            ScriptedTlsServer server([&](const std::string&, const std::string&) { return c.act; }, c.options);
            const auto at = gatewayAt(server.url());
            signer.queue(list, pitDeclarationWithBlock("L" + QByteArray::number(++round)), "Zeznanie");
            // Only one answer is prepared, since one box is expected; it must be there before the
            // sending starts.
            env.prompter->answerMessage(mb::IDOK);
            TWendra_Form form;
            openAndSign(form, run.param, run.doSkutku);
            press(form, "b_Wyslij");
            ASSERT_TRUE(pumpUntil([&] { return idle(form) && !env.prompter->asked().empty(); }));
            // The condition never holds, so this simply runs the event loop for the whole time
            // limit, and its result is ignored.
            pumpUntil([] { return false; }, 300);   // a second send would come now

            EXPECT_EQ(server.requestCount(), 1u);
            const auto asked = env.prompter->asked();
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
            EXPECT_EQ(asked[0].flags & mb::BUTTONS_MASK, mb::OK) << "no offer to try again";
            EXPECT_TRUE(asked[0].text.endsWith(TError::MayHaveArrivedLine())) << asked[0].text.toStdString();
            const TXMLData* d = list.Items(0);
            EXPECT_EQ(d->State(), ds_IsNotAccept);
            // Empty even where the reply held something like a number: the cut R-LOST, the one
            // with markup inside, and the pair R1 and R2.
            EXPECT_TRUE(d->FRefId.isEmpty());
            ASSERT_TRUE(d->FLastError);
            EXPECT_TRUE(d->FLastError->MayHaveReachedServer());
            EXPECT_TRUE(form.AllSending()) << "nothing is pending";
            EXPECT_EQ(form.Grid()->item(0, 1)->text(), QStringLiteral("do sprawdzenia"));
            // The cell's text may break at its space, so the column need only hold the longer
            // word, not the whole phrase.
            EXPECT_LT(form.Grid()->fontMetrics().horizontalAdvance(QStringLiteral("sprawdzenia")),
                      form.Grid()->columnWidth(1))
                << "the state's longest word is cut";
            if (!(run.param & TWendra_Form::swnKeepBreakButton))
                EXPECT_FALSE(form.BreakButton()->isVisible()) << "nothing left to continue";
            if (run.param & TWendra_Form::swnAutoClose) {
                ASSERT_TRUE(pumpUntil([&] { return !form.isVisible(); }));
                EXPECT_EQ(form.result(), QDialog::Accepted);
            }
        }
    }
}

TEST_F(LostReplyWizardTest, ABreakWhileTheReplyComesKeepsTheDocumentOutOfKontynuuj)
{
    // The reply's first half comes, then the server holds the connection before closing it.
    const std::string bytes = ScriptedTlsServer::Act::cut(cutReplyBytes()).bytes;
    ScriptedTlsServer server([&](const std::string&, const std::string&) { return ScriptedTlsServer::Act{bytes, 1500ms}; });
    const auto at = gatewayAt(server.url());
    signer.queue(list, pitDeclarationWithBlock("P1"), "Pierwsze");
    signer.queue(list, pitDeclarationWithBlock("P2"), "Drugie");
    env.prompter->answerMessage(mb::IDOK);
    // A second answer is ready although one box is expected, so a second box would be answered and
    // then caught by the count below.
    env.prompter->answerMessage(mb::IDOK);
    TWendra_Form form;
    openAndSign(form, 0, false);
    press(form, "b_Wyslij");
    // Breaking off before both requests have arrived would leave a document that was never sent,
    // and that one could rightly be continued.
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 2; }));
    press(form, "b_Przerwij");
    // Both sends under way end with their replies cut; each is told at once, the sending still broken off.
    ASSERT_TRUE(pumpUntil([&] { return form.RunningThreads() == 0 && env.prompter->asked().size() == 1; }));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(env.prompter->asked().size(), 1u) << "two identical errors, one box";
    EXPECT_FALSE(form.IsSend());
    EXPECT_FALSE(form.BreakButton()->isVisible()) << "nothing left for Kontynuuj";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(list.Items(i)->FMayHaveArrived);
        EXPECT_EQ(form.Grid()->item(i, 1)->text(), QStringLiteral("do sprawdzenia"));
    }
    press(form, "b_Zamknij");
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(LostReplyWizardTest, ARefusedConnectionIsStillSentAgainInTheSecondPass)
{
    int attempts = 0;
    const int port = UnusedLoopbackPort();
    // Nothing listens on the port, so there is no server to count requests; the attempts are
    // counted on the client's side as each address is checked. The port is in network byte order,
    // hence ntohs. The answer stays that of the plain loopback filter.
    SetPeerAddressFilter([&attempts, port](const sockaddr* a) {
        if (a->sa_family == AF_INET && ntohs(reinterpret_cast<const sockaddr_in*>(a)->sin_port) == port) ++attempts;
        return IsLoopbackAddress(a);
    });
    const auto at = gatewayAt("https://127.0.0.1:" + std::to_string(port) + "/uslugi/dokumenty");
    signer.queue(list, pitDeclarationWithBlock("C1"), "Zeznanie");
    // Each of the two passes ends with its own box, unlike a lost reply, which gets one.
    for (int i = 0; i < 2; ++i) env.prompter->answerMessage(mb::IDOK);
    TWendra_Form form;
    openAndSign(form, 0, false);
    press(form, "b_Wyslij");
    ASSERT_TRUE(pumpUntil([&] { return idle(form) && env.prompter->asked().size() == 2; }));
    // The counting filter refers to the local attempts, so the plain one is put back before that
    // variable goes away.
    SetPeerAddressFilter(IsLoopbackAddress);
    EXPECT_EQ(attempts, 2) << "the first pass and the automatic second one";
    EXPECT_EQ(form.SendPasses(), 2);
    const TXMLData* d = list.Items(0);
    ASSERT_TRUE(d->FLastError);
    EXPECT_FALSE(d->FLastError->MayHaveReachedServer());
    EXPECT_FALSE(d->FLastError->GetText().contains(TError::MayHaveArrivedLine()));
    // The document still waits to be sent, where a lost reply would leave it at ds_IsNotAccept and
    // "do sprawdzenia".
    EXPECT_EQ(d->State(), ds_WhenSending);
    EXPECT_EQ(form.Grid()->item(0, 1)->text(), QStringLiteral("nadawanie"));
}

TEST_F(LostReplyWizardTest, AHandshakeRefusedForWantOfAClientCertificateIsSentAgainInTheSecondPass)
{
    // The versions refuse at different moments. In TLS 1.2 the client's handshake itself fails; in
    // TLS 1.3 the client may finish its side and write the request before the refusal reaches it.
    // Both must count as never having arrived.
    for (const bool tls12 : {false, true}) {
        SCOPED_TRACE(tls12 ? "TLS 1.2" : "TLS 1.3");
        list.Clear();
        env.prompter->clear();
        ScriptedTlsServer server([](const std::string&, const std::string&) { return ScriptedTlsServer::Act::close(); },
                                 {.requireClientCertificate = true, .tls12 = tls12});
        const auto at = gatewayAt(server.url());
        signer.queue(list, pitDeclarationWithBlock(tls12 ? "Q2" : "Q3"), "Zeznanie");
        for (int i = 0; i < 2; ++i) env.prompter->answerMessage(mb::IDOK);
        TWendra_Form form;
        openAndSign(form, 0, false);
        press(form, "b_Wyslij");
        ASSERT_TRUE(pumpUntil([&] { return idle(form) && env.prompter->asked().size() == 2; }));
        EXPECT_EQ(form.SendPasses(), 2) << "the first pass and the automatic second one";
        // The close() script is never reached: the server turns the client away before it reads a
        // request, which is what makes sending again right.
        EXPECT_EQ(server.requestCount(), 0u);
        const TXMLData* d = list.Items(0);
        ASSERT_TRUE(d->FLastError);
        EXPECT_FALSE(d->FLastError->MayHaveReachedServer());
        EXPECT_TRUE(d->FLastError->GetText().contains(QStringLiteral("wymaga certyfikatu klienta")));
        EXPECT_EQ(d->State(), ds_WhenSending);
    }
}
