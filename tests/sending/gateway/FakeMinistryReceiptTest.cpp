// The loopback ministry behaves as the ministry does: its receipt describes the document it received,
// and the document service's authorisation wrapper is checked against the ministry's schema of
// authorisation data as the gateway's block is.
#include "fakes/FakeMinistry.h"
#include "fakes/MinistrySetup.h"
#include "fakes/SchemaValidation.h"
#include "sending/authdata/AuthorisationData.h"
#include "sending/exports/UWendraExports.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace fakes;

namespace {

// The PCC-3 sample's taxpayer and office.
const std::string kSamplePesel = "87112304572";

// Each entry is "name=value". The tests below find entries by that prefix and replace the birth
// date by its text, so the form and the date have to stay as they are.
const QStringList kPerson = {"podp:PESEL=87112304572", "podp:ImiePierwsze=ŁUKASZ", "podp:Nazwisko=ŻEBROWSKI",
                             "podp:DataUrodzenia=1987-11-23", "podp:Kwota=1234.5"};

// Takes the authorisation block out of the sample document and lets the signature procedure of the
// given type put the person's data in its place. A failed procedure is only recorded, because the
// fatal assertions need a function that returns void.
QByteArray wrapped(TSignatureType type, const QStringList& person)
{
    TSignatureJob job;
    job.Data = wendraexports::DropAuthBlock(wendraexports::TestXML());
    job.SigData = person;
    job.Type = type;
    TSignatureResult r;
    EXPECT_TRUE(SignatureProcOf(type)(job, r));
    return r.SignedData;
}

// Cuts the receipt out of the surrounding reply text, both tags included. The start tag is
// searched without its closing bracket so that one with attributes matches too; 16 is the length
// of "</Potwierdzenie>". Without either tag the result is empty.
std::string receiptIn(const QString& reply)
{
    const std::string text = reply.toStdString();
    const size_t a = text.find("<Potwierdzenie"), b = text.find("</Potwierdzenie>");
    return a == std::string::npos || b == std::string::npos ? std::string() : text.substr(a, b + 16 - a);
}

// Returns the raw text of the first element with that name, for start tags without attributes. For
// "A" in "<A>xy</A>" a is 0 and b is 5, so two characters are taken from position 3. Entities stay
// encoded, and an absent element gives the same empty string as an empty one.
std::string element(const std::string& xml, const std::string& name)
{
    const size_t a = xml.find("<" + name + ">"), b = xml.find("</" + name + ">");
    return a == std::string::npos || b == std::string::npos ? std::string() : xml.substr(a + name.size() + 2, b - a - name.size() - 2);
}

} // namespace

TEST(FakeMinistryReceipt, DescribesTheDocumentReceived)
{
    struct Case {
        const char* name;
        TSignatureType type;
        QByteArray document;
    };
    // The same document arrives in three forms, and the receipt has to name the same form,
    // taxpayer and office for each, so the fake has to read the wrapped and packed ones as well.
    const Case cases[] = {
        {"gateway block", stPIT_EDEK, wendraexports::TestXML()},
        {"document service wrapper", stPIT_UBD, wrapped(stPIT_UBD, kPerson)},
        {"document service wrapper packed", stPITZ_UBD, wrapped(stPITZ_UBD, kPerson)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMinistry fake(ministryOptions());
        MinistrySettings settings(fake);
        fake.nextSendRefs({"R-UPO"});
        // The send uses up the first reply, 301, and the status query the second, the receipt.
        fake.script("R-UPO", {Reply::status_(301), Reply::validReceipt()});
        TSendDataEDeklaracje client;
        client.SignatureType = c.type;
        ASSERT_TRUE(client.SendDataWithoutCert(c.document));
        ASSERT_EQ(client.Status(), 301) << client.StatusOpis().toStdString();
        client.NrRef = QStringLiteral("R-UPO");
        ASSERT_TRUE(client.RefreshStatusAndUPO());
        ASSERT_EQ(client.Status(), 200);

        const std::string upo = receiptIn(client.OutputData());
        EXPECT_TRUE(validAgainst(testsupport::fixture("upo/Potwierdzenie_v6-0.xsd"), upo)) << upo;
        EXPECT_EQ(element(upo, "NumerReferencyjny"), "R-UPO");
        EXPECT_EQ(element(upo, "KodFormularza"), "PCC-3");
        EXPECT_NE(element(upo, "NazwaStrukturyLogicznej").find("PCC-3 (6) schemat 1-0E"), std::string::npos) << upo;
        EXPECT_EQ(element(upo, "PESEL1"), kSamplePesel);
        EXPECT_EQ(element(upo, "KodUrzedu"), element(wendraexports::TestXML().toStdString(), "KodUrzedu"));
        EXPECT_FALSE(element(upo, "DataWplyniecia").empty());
        // A number never sent gets the sample receipt under that number.
        const std::string other = fake.receiptFor("R-NIEZNANY");
        EXPECT_EQ(element(other, "NumerReferencyjny"), "R-NIEZNANY");
        EXPECT_TRUE(validAgainst(testsupport::fixture("upo/Potwierdzenie_v6-0.xsd"), other));
    }
}

TEST(FakeMinistryReceipt, StaysValidForIdentifiersTheSchemaDoesNotTake)
{
    ReceiptFacts facts;
    // These values break the schema's patterns on purpose. The hyphen is dropped from "12-34", the
    // office code "14" becomes "0000", and the reference number is written with its markup
    // characters escaped.
    facts.formCode = "X";
    facts.nip = "12-34";
    facts.officeCode = "14";
    facts.received = "2026-01-10T09:30:15.000Z";
    facts.digest = "abc [0123456789ABCDEF0123456789ABCDEF]";
    const std::string upo = FakeMinistry::receiptFor("R & <1>", facts);
    EXPECT_TRUE(validAgainst(testsupport::fixture("upo/Potwierdzenie_v6-0.xsd"), upo)) << upo;
    EXPECT_EQ(element(upo, "NumerIdentyfikacyjny"), "1234");
    EXPECT_EQ(element(upo, "KodUrzedu"), "0000");
    EXPECT_EQ(element(upo, "NumerReferencyjny"), "R &amp; &lt;1&gt;");
}

TEST(FakeMinistryWrapperCheck, AuthorisationFieldsAreCheckedAgainstTheSchema)
{
    // The equals sign belongs to the prefix, so a field whose name merely begins with the same
    // letters is left alone.
    auto with = [](const char* name, const char* value) {
        QStringList p = kPerson;
        for (QString& l : p)
            if (l.startsWith(QLatin1String(name) + QLatin1Char('='))) l = QLatin1String(name) + QLatin1Char('=') + QLatin1String(value);
        return p;
    };
    auto without = [](const char* name) {
        QStringList p = kPerson;
        p.removeIf([&](const QString& l) { return l.startsWith(QLatin1String(name) + QLatin1Char('=')); });
        return p;
    };
    struct Case {
        const char* name;
        QStringList person;
        int status;
    };
    // Status 0 means that the wrapper was accepted. The last case shows that a NIP serves as
    // identifier when the PESEL is absent.
    const Case cases[] = {
        {"valid", kPerson, 0},
        {"amount not a number", with("podp:Kwota", "abc"), 401},
        {"birth date before 1900", with("podp:DataUrodzenia", "1899-12-31"), 401},
        {"birth date not a date", with("podp:DataUrodzenia", "23.11.1987"), 401},
        {"PESEL too short", with("podp:PESEL", "8711230457"), 401},
        {"no identifier", without("podp:PESEL"), 401},
        {"no first name", without("podp:ImiePierwsze"), 401},
        {"NIP instead of PESEL", QStringList(without("podp:PESEL")) << "podp:NIP=5261040828", 0},
    };
    for (const Case& c : cases) {
        // Each case runs plain and packed, so both forms must lead to the same verdict.
        for (TSignatureType type : {stPIT_UBD, stPITZ_UBD}) {
            std::string detail;
            EXPECT_EQ(checkUnsignedDocument(wrapped(type, c.person).toStdString(), &detail), c.status)
                << c.name << " " << type << " " << detail;
        }
    }
}

TEST(FakeMinistryWrapperCheck, RefusedWrapperIsAnswered401)
{
    FakeMinistry fake(ministryOptions());
    MinistrySettings settings(fake);
    TSendDataEDeklaracje client;
    client.SignatureType = stPITZ_UBD;
    // The send counts as successful although the document is refused: a status such as 401 is an
    // answer, not a failed exchange. replaceInStrings changes the list it is called on, hence the
    // copy of kPerson.
    ASSERT_TRUE(client.SendDataWithoutCert(wrapped(stPITZ_UBD, QStringList(kPerson).replaceInStrings("1987-11-23", "1899-01-01"))));
    EXPECT_EQ(client.Status(), 401);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].operation, "WyslijNiepodpisanyDokumentZbiorczyPytanie");
    EXPECT_EQ(requests[0].checkedStatus, 401);
}
