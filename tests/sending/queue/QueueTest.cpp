// The document queue: identifiers, signature types found from the authorisation block, the
// collective-document test, the element helpers and the state from the status code.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "platform/Clock.h"
#include "sending/queue/AcceptedStatus.h"
#include "sending/queue/UWendra.h"
#include "support/ScopedState.h"

namespace {

// Five fields for a table of six: there is no PESEL element, so the six lines expected below
// include one for the missing field.
const QByteArray kPitBlock =
    "<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">"
    "<podp:NIP>1111111111</podp:NIP><podp:ImiePierwsze>JAN</podp:ImiePierwsze>"
    "<podp:Nazwisko>KOWALSKI</podp:Nazwisko><podp:DataUrodzenia>1980-01-01</podp:DataUrodzenia>"
    "<podp:Kwota>1000</podp:Kwota></podp:DaneAutoryzujace>";

// The podpis prefix is never declared here, so this block passes only if it is found by its tag
// text. Its three elements match the three lines expected for it.
const QByteArray kVapBlock =
    "<podpis:DaneAutoryzujaceVAP><podpis:NumerIdentyfikacyjny>PL1111111111</podpis:NumerIdentyfikacyjny>"
    "<podpis:PodstawaObliczeniaPodatku>10</podpis:PodstawaObliczeniaPodatku>"
    "<podpis:KwotaPodatku>2</podpis:KwotaPodatku></podpis:DaneAutoryzujaceVAP>";

// The whitespace at both ends is there to be trimmed, and the Polish letters show up any change of
// encoding. The block is inserted without separators, so the same call with an empty block yields
// exactly the text that must remain after the cut.
QByteArray declaration(const QByteArray& office, const QByteArray& position, const QByteArray& block)
{
    return "  \r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"http://crd.gov.pl/wzor/x\">"
           "<Naglowek><KodUrzedu>" + office + "</KodUrzedu></Naglowek>" + position +
           "<Podmiot1><Nazwa>Żółć sp. z o.o.</Nazwa></Podmiot1>" + block + "</Deklaracja>\t\n";
}

class QueueTest : public ::testing::Test {
protected:
    // Each test gets a new list, but the cases inside one test add to the same one.
    TXMLDataList list;
};

} // namespace

struct TypeCase {
    const char* name;
    QByteArray office, position, block;
    TSignatureType type;
    // Lines expected in FSigData, counting fields absent from the block. Zero also means that the
    // XML must stay uncut.
    int sigFields;
};

TEST_F(QueueTest, SignatureTypeFromBlockAndCollectiveTest)
{
    // Spaces around the equals sign here, and the upper-case attribute name in the next constant,
    // make the test for the position type depend on neither spelling.
    const QByteArray collectivePos = "<Pozycja Lp=\"1\" typ = \"G\"><A>1</A></Pozycja>";
    const QByteArray ordinaryPos = "<Pozycja Lp=\"1\" TYP=\"I\"><A>1</A></Pozycja>";
    const std::vector<TypeCase> cases = {
        {"plain", "1438", ordinaryPos, "", stCert_EDEK, 0},
        {"pit", "1438", ordinaryPos, kPitBlock, stPIT_EDEK, 6},
        {"vap", "1438", ordinaryPos, kVapBlock, stMPO_EDEK, 3},
        {"collective pit", "0000", collectivePos, kPitBlock, stPITZ_UBD, 6},
        {"collective plain", "0000", collectivePos, "", stCertZ_UBD, 0},
        {"collective vap keeps 2", "0000", collectivePos, kVapBlock, stMPO_EDEK, 3},
        {"office 0000 but position I", "0000", ordinaryPos, kPitBlock, stPIT_EDEK, 6},
        {"empty block is no block", "1438", ordinaryPos, "<podp:DaneAutoryzujace></podp:DaneAutoryzujace>",
         stCert_EDEK, 0},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml = declaration(c.office, c.position, c.block);
        ASSERT_TRUE(AddXML0(list, xml, nullptr, "REF", 0, "t"));
        // All cases queue under the same reference "REF", so the new item is taken by its position
        // at the end and not by identifier.
        TXMLData* d = list.Items(list.Count() - 1);
        EXPECT_EQ(d->FSignatureType, c.type);
        EXPECT_EQ(d->FSigData.size(), c.sigFields);
        if (c.sigFields > 0) {
            EXPECT_FALSE(d->FXML.contains("DaneAutoryzujace")) << d->FXML.constData();
            // Exactly the block is cut: the rest of the declaration is unchanged, bytes and all.
            QByteArray expected = declaration(c.office, c.position, "").trimmed();
            EXPECT_EQ(d->FXML, expected);
        } else {
            // The empty block goes through here as well: it is not cut out, and only the outer
            // whitespace goes.
            EXPECT_EQ(d->FXML, xml.trimmed());
        }
    }
}

TEST_F(QueueTest, SigDataLinesInTableOrderWithAbsentFieldsEmpty)
{
    // PESEL is absent from the block yet still takes the first line with an empty value, so the
    // place of a field in the list does not depend on which fields were sent.
    AddXML0(list, declaration("1438", "", kPitBlock), nullptr, nullptr, 0, "");
    const QStringList expected = {"podp:PESEL=", "podp:NIP=1111111111", "podp:ImiePierwsze=JAN",
                                  "podp:Nazwisko=KOWALSKI", "podp:DataUrodzenia=1980-01-01",
                                  "podp:Kwota=1000"};
    EXPECT_EQ(list.Items(0)->FSigData, expected);
}

// Every line of an attachment list is an entry, an empty one too (it fails later where the file is read,
// naming it); a line break at the very end adds none.
TEST_F(QueueTest, EveryLineOfAnAttachmentListIsAnEntry)
{
    // CR LF counts as one break, and a lone CR or LF as one too. After a.pdf the second CR LF
    // closes an empty entry, the CR separates b.pdf from c.pdf, and the last LF closes another
    // empty entry, which makes five.
    AddXML0(list, "<a/>", "a.pdf\r\n\r\nb.pdf\rc.pdf\n\n", nullptr, 0, "");
    EXPECT_EQ(list.Items(0)->FAttachmentFileNames, QStringList({"a.pdf", "", "b.pdf", "c.pdf", ""}));
}

TEST_F(QueueTest, IdentifiersFromHostOrTemporary)
{
    // With the clock fixed at 2020-03-31 14:05:09 the temporary identifier is "?", 200331, a
    // space, 140509 and a further number, here 1.
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2020, 3, 31), QTime(14, 5, 9)));
    testsupport::ScopedClock clockGuard(clock);
    const char* out = nullptr;
    AddXML0(list, "<a/>", "c:\\x.pdf\r\n/tmp/y.pdf\n", nullptr, 0, "", &out);
    EXPECT_STREQ(out, "?200331 1405091");
    EXPECT_EQ(list.Items(0)->FRefIdTemp, "?200331 1405091");
    // A temporary identifier goes into FRefIdTemp only. The removal loop below relies on the empty
    // FRefId to choose which of the two to use.
    EXPECT_TRUE(list.Items(0)->FRefId.isEmpty());
    EXPECT_EQ(list.Items(0)->FAttachmentFileNames, QStringList({"c:\\x.pdf", "/tmp/y.pdf"}));

    // An identifier given by the host is handed back unchanged and fills FRefIdTemp too, so a
    // lookup finds either kind of item.
    AddXML0(list, "<a/>", nullptr, "abc123", 0, "", &out);
    EXPECT_STREQ(out, "abc123");
    EXPECT_EQ(list.Items(1)->FRefIdTemp, "abc123");
    EXPECT_EQ(list.Names(1), "abc123");
    EXPECT_EQ(list.GetXMLDataByRefId("abc123"), list.Items(1));
    EXPECT_EQ(list.GetXMLDataByRefId("?200331 1405091"), list.Items(0));
    EXPECT_EQ(list.GetXMLDataByRefId("nope"), nullptr);
    EXPECT_FALSE(list.Remove("nope"));
    // Take hands ownership to the caller: the object is still alive here, yet the list no longer
    // holds it. One item is left for the loop below.
    const std::unique_ptr<TXMLData> taken = list.Take("abc123");
    EXPECT_FALSE(list.Holds(taken.get()));
    EXPECT_TRUE(list.Holds(list.Items(0)));

    // Removing and queuing again in the same second never hands out an identifier twice.
    std::set<QByteArray> seen = {"?200331 1405091"};
    // Each round removes the only item and queues another, so the list is equally long every time.
    // A number taken from the length alone would repeat and fail the insert into the set.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(list.Remove(list.Items(0)->FRefId.isEmpty() ? list.Items(0)->FRefIdTemp : list.Items(0)->FRefId));
        AddXML0(list, "<a/>", nullptr, nullptr, 0, "", &out);
        EXPECT_TRUE(seen.insert(out).second) << out;
        EXPECT_TRUE(QByteArray(out).startsWith("?200331 140509"));
    }
}

TEST(QueueNodes, ElementHelpers)
{
    // Case-insensitive names, the open start tag with attributes, the end tag after the start.
    const QByteArray t = "</X:A><root><x:a attr=\"1\">val</X:A><x:b>second</x:b></root>";
    // The stray end tag at the front must be passed over: the search for an end tag starts after
    // the start tag, and x:a is closed by X:A because case is ignored.
    EXPECT_EQ(GetNodeValue("x:a", t), "val");
    // The span belongs to the text it was found in, so RemoveNode gets the same t. Both tags go
    // along with the value.
    const TNodeSpan span = FindNode("X:A", t);
    EXPECT_EQ(RemoveNode(span, t), "</X:A><root><x:b>second</x:b></root>");
    // A plain start tag is preferred to one with attributes.
    EXPECT_EQ(GetNodeValue("x:a", "<x:a k=\"v\">one</x:a><X:A>two</x:a>"), "two");
    // A missing element and one that is never closed both give an empty value, so the result alone
    // does not tell them apart.
    EXPECT_EQ(GetNodeValue("x:c", t), "");
    EXPECT_EQ(GetNodeValue("x:a", "<x:a>never closed"), "");
    EXPECT_EQ(GetNodeValue("p:Kwota", "<p:Kwota>12</p:Kwota>"), "12");
}

TEST(QueueState, FromStatusAndFlags)
{
    struct Case { qint32 status; bool sending; const char* signedData; TXMLDataState state; };
    // Sending comes first, even over a negative status with signed data. Status 0 depends on
    // whether signed data is present. Otherwise the hundreds decide, as 150 is being sent, 250
    // accepted and 300 awaiting data, but 102 also awaits data, and 199, 299 and 399 are not
    // accepted, nor are 1, 400 and 419.
    const std::vector<Case> cases = {
        {0, false, "", ds_ToSign},         {0, false, "s", ds_Signed},       {-5, true, "s", ds_WhenSending},
        {100, false, "", ds_WhenSending},  {150, false, "", ds_WhenSending}, {198, false, "", ds_WhenSending},
        {102, false, "", ds_DataExpect},   {300, false, "", ds_DataExpect},  {398, false, "", ds_DataExpect},
        {200, false, "", ds_SentAccept},   {250, false, "", ds_SentAccept},  {298, false, "", ds_SentAccept},
        {199, false, "", ds_IsNotAccept},  {299, false, "", ds_IsNotAccept}, {399, false, "", ds_IsNotAccept},
        {400, false, "", ds_IsNotAccept},  {419, false, "", ds_IsNotAccept}, {1, false, "", ds_IsNotAccept},
    };
    for (const Case& c : cases) {
        TXMLData d("r");
        d.FStatus = c.status;
        d.FWhenSending = c.sending;
        d.FSignedData = c.signedData;
        EXPECT_EQ(d.State(), c.state) << c.status;
    }
}

TEST(QueueData, SignedDataAsBase64AndClear)
{
    TXMLData d("r");
    // 100 bytes become 136 Base64 characters, long enough for an encoder that wraps its lines to
    // put in a break.
    d.FSignedData = QByteArray(100, 'x');
    EXPECT_FALSE(d.SignedDataAsBase64().contains('\n'));
    EXPECT_EQ(QByteArray::fromBase64(d.SignedDataAsBase64()), d.FSignedData);
    // This list is shared by the process, unlike the fixture's own, so it is cleared before use
    // and again afterwards to leave nothing for other tests.
    TXMLDataList& q = XMLDataList();
    q.Clear();
    AddXML0(q, "<a/>", nullptr, "R1", 301, "");
    EXPECT_EQ(q.Items(0)->FStatus, 301);
    EXPECT_EQ(q.Items(0)->State(), ds_DataExpect);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(EngineMode(), em_SecureBB);
}

// A later answer contradicts an accepted one when its status or its text differ; the notice names both
// answers on one line and is found again among an engine's error lines.
TEST(AcceptedStatus, ContradictionAndItsNotice)
{
    using namespace acceptedstatus;
    // Only 200 itself counts here, which is narrower than State(), where 250 also gives
    // ds_SentAccept.
    EXPECT_TRUE(IsAccepted(200));
    for (int s : {0, 102, 201, 300, 301, 400}) EXPECT_FALSE(IsAccepted(s)) << s;
    EXPECT_FALSE(Contradicts(200, QStringLiteral("OK"), 200, QStringLiteral("OK")));
    EXPECT_TRUE(Contradicts(200, QStringLiteral("OK"), 400, QStringLiteral("OK")));
    EXPECT_TRUE(Contradicts(200, QStringLiteral("OK"), 200, QStringLiteral("Inny tekst")));

    // The server's text holds a line break and a %1. The break must become a space, since the
    // notice is later looked for as one line, and the %1 must come through literally and not be
    // filled as a placeholder.
    const QString notice = ContradictionText(QStringLiteral("REF-1"), 200, QStringLiteral("Przyjęto"), 400,
                                             QStringLiteral("ODRZUCONO\nz powodu %1"));
    EXPECT_EQ(notice, QStringLiteral("Sprzeczna odpowiedź serwera e-Deklaracje: dokument REF-1 został już przyjęty "
                                     "(status 200: \"Przyjęto\"), a teraz serwer podał status 400 (\"ODRZUCONO z "
                                     "powodu %1\"). Zachowano status 200 i Urzędowe Potwierdzenie Odbioru (UPO) tego "
                                     "dokumentu; nowej odpowiedzi nie zapisano."));
    // The notice is picked out from the line after an unrelated message. Without a notice the
    // result is empty.
    EXPECT_EQ(ContradictionIn(QStringLiteral("Wystąpił problem z połączeniem.\n") + notice), notice);
    EXPECT_EQ(ContradictionIn(QStringLiteral("Wystąpił problem z połączeniem.")), QString());
}
