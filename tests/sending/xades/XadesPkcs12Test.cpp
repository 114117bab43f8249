// The XAdES signer with a certificate from a PKCS#12 file: the signature verifies with xmlsec1 against
// the test CA, its form follows the gateway's rules, one signer keeps its identifiers, the queue signs.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "sending/authdata/AuthorisationData.h"
#include "sending/queue/UWendra.h"
#include "sending/xades/PodpisElektronicznyUnit.h"
#include "sending/xades/QueueSigning.h"
#include "sending/xades/SignDataEDeklaracje.h"
#include "support/ZipReading.h"
#include "tests/sending/xades/SigningSupport.h"

using namespace signtest;

namespace {

// Reads the fixture from disk at each call, so a test can compare a signed or packed copy with
// untouched bytes. The tampering test needs it to hold KodUrzedu 1010.
QByteArray declaration() { return testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))); }

// Searches the serialized text with a pattern instead of parsing it, and takes the first tag that
// fits. The element name matches as a prefix, so "ds:Signature" would also fit
// "<ds:SignatureMethod"; it finds the root because the root comes first. The whitespace demanded
// before the attribute name keeps "Id" from matching the tail of a longer name. A missing
// attribute gives an empty array, the same as an empty one.
QByteArray attr(const QByteArray& doc, const QByteArray& element, const QByteArray& name)
{
    const QRegularExpression re(QStringLiteral("<%1[^>]*\\s%2=\"([^\"]*)\"").arg(QString::fromUtf8(element), QString::fromUtf8(name)));
    const auto m = re.match(QString::fromUtf8(doc));
    return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
}

// Here the element name must be followed by whitespace or ">", so it matches whole names. The
// content may hold no "<", which limits this to elements without children: ds:Object is readable
// when it carries base64 and gives an empty array when it carries an XML document.
QByteArray text(const QByteArray& doc, const QByteArray& element)
{
    const QRegularExpression re(QStringLiteral("<%1(?:\\s[^>]*)?>([^<]*)</%1>").arg(QString::fromUtf8(element)));
    const auto m = re.match(QString::fromUtf8(doc));
    return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
}

// The CA and Jan's certificate live for the whole suite, while the files made from them are
// written again before each test, so a test may delete or replace files but must leave pki and jan
// alone. The guard is a member, so the scripted prompter is in place from before SetUp until the
// fixture is destroyed.
class XadesPkcs12 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pki = new fakes::SigningPki;
        fakes::SigningCertRequest wanted;
        wanted.Subject = {{"C", "PL"}, {"O", "Dravix tests"}, {"CN", "Jan Testowy"}};
        jan = new fakes::SigningCert(pki->Issue(wanted));
    }
    static void TearDownTestSuite()
    {
        delete jan;
        delete pki;
    }
    void SetUp() override
    {
        // Must come before the two writes, because it deletes both folders with their contents. It
        // also turns off system modules and tokens, which is why the tests can count on exact
        // certificate numbers.
        resetSources();
        // "Jan z pliku" is the friendly name stored in the file; it comes back as the prefix of
        // the signer's error texts.
        testsupport::writeFile(p12Folder() + QStringLiteral("/jan.p12"), fakes::SigningPki::Pkcs12(*jan, "", "Jan z pliku"));
        testsupport::writeFile(trustFolder() + QStringLiteral("/ca.pem"), pki->CaPem());
    }
    static fakes::SigningPki* pki;
    static fakes::SigningCert* jan;
    PrompterGuard guard;
};
// Both pointers stay null until SetUpTestSuite runs, so nothing outside a running test may use
// them.
fakes::SigningPki* XadesPkcs12::pki = nullptr;
fakes::SigningCert* XadesPkcs12::jan = nullptr;

} // namespace

TEST_F(XadesPkcs12, DeclarationSignedFromAFileVerifiesAndOneChangedByteFails)
{
    TSignDataEDeklaracje list;
    // A count of exactly one shows that the sources are isolated from the machine's own
    // certificates, so index 0 below can mean nobody but Jan.
    ASSERT_EQ(list.CertificateCount(), 1);
    list.CertIndex = 0;
    QByteArray signedData;
    ASSERT_TRUE(list.Sign(declaration(), false, signedData)) << list.LastError->GetText().toStdString();
    QString out;
    EXPECT_TRUE(xmlsecVerifies(signedData, pki->CaPem(), &out)) << out.toStdString();

    QByteArray tampered = signedData;
    // indexOf gives -1 when the text is missing, and the check on the next line stops the test
    // before it writes to a wrong position.
    const qsizetype at = tampered.indexOf("<KodUrzedu>1010<");
    ASSERT_GT(at, 0);
    // "<KodUrzedu>" is 11 characters long, so the four digits sit at offsets 11 to 14 and offset
    // 14 is the final 0.
    tampered[at + 14] = '1';   // 1010 -> 1011
    EXPECT_FALSE(xmlsecVerifies(tampered, pki->CaPem()));
    // Starts again from the intact signature, so the second failure can come from nothing but the
    // changed time.
    tampered = signedData;
    // The tag is 19 characters long, so offset 20 is the second digit of the year: 2030 would
    // become 2130. The choice between '1' and '2' guarantees that the byte really changes. The
    // declaration itself is untouched here, so the failure proves that the signature covers its
    // own properties too.
    const qsizetype st = tampered.indexOf("<xades:SigningTime>") + 20;
    tampered[st] = tampered[st] == '1' ? '2' : '1';   // a signed property
    EXPECT_FALSE(xmlsecVerifies(tampered, pki->CaPem()));
}

TEST_F(XadesPkcs12, SignatureFollowsTheGatewayRules)
{
    TSignDataEDeklaracje list;
    list.CertIndex = 0;
    // A leading declaration and a comment before the root: only the root is carried.
    const QByteArray input = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- przed -->\n<a:Deklaracja xmlns:a=\"urn:a\">"
                             "<a:P>1</a:P></a:Deklaracja>";
    QByteArray s;
    ASSERT_TRUE(list.Sign(input, false, s));
    EXPECT_TRUE(s.startsWith("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"ID-"));
    EXPECT_FALSE(s.contains("<?xml"));
    EXPECT_FALSE(s.contains("przed"));
    // The "ID-" prefix matters because an XML identifier may not begin with a digit, as a bare
    // GUID often does. The anchors reject anything before or after the GUID, and capital hex
    // digits.
    const QRegularExpression guid(QStringLiteral("^ID-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    for (const char* el : {"ds:Signature", "ds:SignedInfo", "ds:KeyInfo", "xades:SignedProperties"})
        EXPECT_TRUE(guid.match(QString::fromUtf8(attr(s, el, "Id"))).hasMatch()) << el;
    const QByteArray objectId = attr(s, "ds:Object", "Id");
    EXPECT_TRUE(guid.match(QString::fromUtf8(objectId)).hasMatch());
    // Compares the whole element as one string: the root must be carried with its prefix and
    // namespace declaration unchanged and with no whitespace added around it.
    EXPECT_TRUE(s.contains("<ds:Object Id=\"" + objectId + "\"><a:Deklaracja xmlns:a=\"urn:a\"><a:P>1</a:P></a:Deklaracja></ds:Object>"));
    // attr returns the first ds:Reference, which has to be the one for the document. The next
    // lines follow the links: the reference points at the object, the format description at the
    // reference (not at the object), and the qualifying properties at the signature.
    const QByteArray referenceId = attr(s, "ds:Reference", "Id");
    EXPECT_EQ(attr(s, "ds:Reference", "URI"), "#" + objectId);
    EXPECT_EQ(attr(s, "xades:DataObjectFormat", "ObjectReference"), "#" + referenceId);
    EXPECT_EQ(attr(s, "xades:QualifyingProperties", "Target"), "#" + attr(s, "ds:Signature", "Id"));
    EXPECT_EQ(attr(s, "ds:CanonicalizationMethod", "Algorithm"), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    EXPECT_EQ(attr(s, "ds:SignatureMethod", "Algorithm"), "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
    EXPECT_EQ(attr(s, "ds:DigestMethod", "Algorithm"), "http://www.w3.org/2001/04/xmlenc#sha256");
    // Without transforms a same-document reference is digested in the default inclusive canonical
    // form, where namespaces declared on enclosing elements count as well. Moving or adding a
    // declaration on an outer element would therefore change the digest.
    EXPECT_FALSE(s.contains("ds:Transforms"));
    // Whole seconds in UTC, marked by Z; a local offset or a fraction of a second would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(QString::fromUtf8(text(s, "xades:SigningTime"))).hasMatch());
    EXPECT_EQ(text(s, "xades:MimeType"), "text/xml");
    EXPECT_EQ(text(s, "xades:Encoding"), "binary");
    EXPECT_EQ(text(s, "xades:Description"), "XML");
    // The issuer is written with the most specific part first, so CN leads and C ends the name.
    EXPECT_EQ(text(s, "ds:X509IssuerName"), "CN=Dravix Test CA,O=Dravix tests,C=PL");
    // The serial number must be decimal, positive and free of leading zeros; a hexadecimal form
    // containing letters would fail here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(QString::fromUtf8(text(s, "ds:X509SerialNumber"))).hasMatch());
    // Compares decoded bytes, so line breaks inside the base64 would not matter.
    EXPECT_EQ(QByteArray::fromBase64(text(s, "ds:X509Certificate")), jan->CertDer);
    EXPECT_TRUE(xmlsecVerifies(s, pki->CaPem()));
}

// Identifiers belong to the signer object, not to the document. Two results of one list therefore
// repeat the same Ids and would clash if both were placed in a single XML document.
TEST_F(XadesPkcs12, TwoDocumentsOfOneSignerShareIdentifiersNotSignatures)
{
    TSignDataEDeklaracje list;
    list.CertIndex = 0;
    QByteArray a, b;
    ASSERT_TRUE(list.Sign(declaration(), false, a));
    ASSERT_TRUE(list.Sign("<Deklaracja xmlns=\"urn:x\"><P>2</P></Deklaracja>", false, b));
    for (const char* el : {"ds:Signature", "ds:SignedInfo", "ds:KeyInfo", "xades:SignedProperties", "ds:Reference"})
        EXPECT_EQ(attr(a, el, "Id"), attr(b, el, "Id")) << el;
    EXPECT_EQ(attr(a, "ds:Object", "Id"), attr(b, "ds:Object", "Id"));
    // The signed digests differ because the documents do, so equal values would mean that the
    // second call returned the first signature.
    EXPECT_NE(text(a, "ds:SignatureValue"), text(b, "ds:SignatureValue"));
    EXPECT_TRUE(xmlsecVerifies(a, pki->CaPem()));
    EXPECT_TRUE(xmlsecVerifies(b, pki->CaPem()));

    TSignDataEDeklaracje other;
    other.CertIndex = 0;
    QByteArray c;
    ASSERT_TRUE(other.Sign(declaration(), false, c));
    EXPECT_NE(attr(a, "ds:Signature", "Id"), attr(c, "ds:Signature", "Id")) << "a new list makes new identifiers";
}

TEST_F(XadesPkcs12, ZipVariantBeginsWithByteOrderMarkAndHoldsTheArchive)
{
    TSignDataEDeklaracje list;
    list.CertIndex = 0;
    QByteArray zipped, plain;
    ASSERT_TRUE(list.Sign(declaration(), true, zipped));
    ASSERT_TRUE(list.Sign(declaration(), false, plain));
    // The hex escape ends at "<" because that is not a hex digit; a letter from a to f straight
    // after \xBF would be read as part of the escape.
    EXPECT_TRUE(zipped.startsWith("\xEF\xBB\xBF<ds:Signature"));
    EXPECT_TRUE(plain.startsWith("<ds:Signature"));
    EXPECT_EQ(text(zipped, "xades:MimeType"), "application/zip");
    EXPECT_EQ(text(zipped, "xades:Description"), "BINARY_FORMAT [ZIP]");
    EXPECT_EQ(attr(zipped, "ds:Object", "MimeType"), "text/plain");
    EXPECT_EQ(attr(zipped, "ds:Object", "Encoding"), "http://www.w3.org/2000/09/xmldsig#base64");
    // Works because the object now holds plain base64 with no child elements, which is what text
    // can read.
    const QByteArray archive = QByteArray::fromBase64(text(zipped, "ds:Object"));
    const auto entries = testsupport::ZipEntries(archive);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0).name, QStringLiteral("XMLZ.XML"));
    // The archive must give back the input byte for byte. The plain form carries just the root
    // element, while here the file is packed whole.
    EXPECT_EQ(entries->at(0).data, declaration());
    EXPECT_TRUE(xmlsecVerifies(zipped, pki->CaPem()));
}

// SignatureProcOf turns a signature type into the procedure that makes it. Both procedures get the
// same job, so the byte-order mark can differ only because of the type.
TEST_F(XadesPkcs12, CertificateProceduresOfTypes3And6)
{
    TSignDataEDeklaracje list;
    list.CertIndex = 0;
    TSignatureJob job;
    job.Data = declaration();
    job.Signer = &list;
    TSignatureResult type3, type6;
    ASSERT_TRUE(SignatureProcOf(stCert_UBD)(job, type3));
    ASSERT_TRUE(SignatureProcOf(stCertZ_UBD)(job, type6));
    EXPECT_TRUE(type3.SignedData.startsWith("<ds:Signature")) << "type 3: no byte-order mark";
    EXPECT_TRUE(type6.SignedData.startsWith("\xEF\xBB\xBF<ds:Signature")) << "type 6: UTF-8 byte-order mark";
    EXPECT_TRUE(type3.SignedAttachment.isEmpty());
    EXPECT_TRUE(type6.SignedAttachment.isEmpty());
    EXPECT_TRUE(xmlsecVerifies(type3.SignedData, pki->CaPem()));
    EXPECT_TRUE(xmlsecVerifies(type6.SignedData, pki->CaPem()));

    TSignatureResult none;
    // A job without a signer has to come back as false with an error object, not be dereferenced.
    job.Signer = nullptr;
    EXPECT_FALSE(SignatureProcOf(stCert_UBD)(job, none));
    ASSERT_TRUE(none.Error);
    EXPECT_EQ(none.Error->GetId(), 1);
}

TEST_F(XadesPkcs12, IssuerNameIsTheFullNameEvenBeyondLatin1)
{
    fakes::SigningCertRequest wanted;
    // Self-signed makes the subject the issuer as well, so the test controls the issuer name. It
    // also means the signature is verified against this certificate and not against the test CA.
    wanted.SelfSigned = true;
    wanted.Subject = {{"C", "PL"}, {"O", "Урząd Ж"}, {"CN", "Wystawca Ж"}};
    const fakes::SigningCert own = pki->Issue(wanted);
    // Drops jan.p12, so index 0 can be nothing but the new certificate. The write that follows
    // relies on writeFile making the folder again.
    QDir(p12Folder()).removeRecursively();
    testsupport::writeFile(p12Folder() + QStringLiteral("/own.p12"), fakes::SigningPki::Pkcs12(own, "", "own"));
    TSignDataEDeklaracje list;
    ASSERT_EQ(list.CertificateCount(), 1);
    list.CertIndex = 0;
    QByteArray s;
    ASSERT_TRUE(list.Sign("<a/>", false, s));
    // The parts were given as C, O, CN and are expected in reverse. Both ą and Ж lie outside
    // Latin-1, so a conversion through it would lose them.
    EXPECT_EQ(QString::fromUtf8(text(s, "ds:X509IssuerName")), QStringLiteral("CN=Wystawca Ж,O=Урząd Ж,C=PL"));
    EXPECT_TRUE(xmlsecVerifies(s, own.CertPem));
}

TEST_F(XadesPkcs12, BadDocumentsFailWithTheReasonAndKeepNothing)
{
    struct Case {
        QByteArray xml;
        const char* reason;
    };
    // Two inputs that are not well formed, then two with a DOCTYPE, one with an internal entity
    // and one naming an external file. The last two are well formed, so their refusal has to come
    // from the DOCTYPE rule and say so.
    const Case cases[] = {
        {"<a><b></a>", "nie jest poprawnym dokumentem XML"},
        {"", "nie jest poprawnym dokumentem XML"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "DOCTYPE"},
        {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", "DOCTYPE"},
    };
    TSignDataEDeklaracje list;
    list.CertIndex = 0;
    for (const Case& c : cases) {
        // Filled beforehand to show that a failing Sign clears the caller's buffer, so old data
        // cannot be mistaken for a signature.
        QByteArray s = "left over";
        EXPECT_FALSE(list.Sign(c.xml, false, s)) << c.xml.constData();
        EXPECT_TRUE(s.isEmpty());
        ASSERT_TRUE(list.LastError);
        EXPECT_EQ(list.LastError->GetId(), 1);
        const QString t = list.LastError->GetText();
        EXPECT_TRUE(t.startsWith(QStringLiteral("(Jan z pliku) Wystąpił błąd podczas podpisywania dokumentu ("))) << t.toStdString();
        EXPECT_TRUE(t.contains(QString::fromUtf8(c.reason))) << t.toStdString();
    }
    QByteArray small;
    // The same list has just failed four times, so this also shows that an error does not leave
    // the signer unusable.
    EXPECT_TRUE(list.Sign("<a/>", false, small)) << "a small document signs (no fixed buffer)";
}

TEST_F(XadesPkcs12, BufferFormCopiesOnlyWhatFits)
{
    TPodpisElektroniczny signer;
    // The store is named before the index is set, since the index refers to a position in that
    // store's list.
    signer.SetUstawListaMagazynowCertyfikatowName(QStringLiteral("My"));
    signer.SetListaCertyfikatowIndex(0);
    // Ten bytes cannot hold even the opening tag, so the first call must return false and leave an
    // error text. The vectors start out filled with zeros.
    std::vector<char> tiny(10), big(100000);
    EXPECT_FALSE(signer.PodpiszXML("<a/>", tiny.data(), qint32(tiny.size())));
    EXPECT_FALSE(signer.GetLastErrorText().isEmpty());
    ASSERT_TRUE(signer.PodpiszXML("<a/>", big.data(), qint32(big.size())));
    // This constructor reads up to the first NUL, so the result has to be followed by one inside
    // the buffer.
    EXPECT_TRUE(QByteArray(big.data()).startsWith("<ds:Signature"));
}

TEST_F(XadesPkcs12, AttachmentsArePackedUnderTheirBareNames)
{
    // The file lies in a subfolder so that the test can tell a bare name from a path in the
    // archive.
    const QString file = testsupport::scratchRoot() + QStringLiteral("/zal/faktura.pdf");
    testsupport::writeFile(file, "%PDF-1.4 test");
    TSignDataEDeklaracje list;
    list.CertIndex = 0;
    QByteArray s, archive;
    // An attachment is given as "path=label". The entry takes its name from the path, faktura.pdf,
    // and not from the label Faktura.
    ASSERT_TRUE(list.Sign(declaration(), QStringList{file + QStringLiteral("=Faktura")}, s, archive));
    EXPECT_TRUE(xmlsecVerifies(s, pki->CaPem()));
    const auto entries = testsupport::ZipEntries(archive);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0).name, QStringLiteral("faktura.pdf"));

    QByteArray s2, a2;
    // The declaration is fine and just the attachment is missing, yet the whole call fails: s2
    // stays empty, so a document is not handed out without its attachment.
    EXPECT_FALSE(list.Sign(declaration(), QStringList{QStringLiteral("/nie/ma/takiego.pdf")}, s2, a2));
    EXPECT_TRUE(list.LastError->GetText().contains(QStringLiteral("podpisywania załaczników")));
    EXPECT_TRUE(s2.isEmpty());
}

TEST_F(XadesPkcs12, LegacyFileWithPasswordIsAskedOnceAndOpens)
{
    QDir(p12Folder()).removeRecursively();
    testsupport::writeFile(p12Folder() + QStringLiteral("/stary.pfx"), fakes::SigningPki::Pkcs12(*jan, "tajne", "Stary", true));
    // The answer must be queued before the list is first used, because counting the certificates
    // is what opens the file and asks.
    guard.prompter->answerInput(QStringLiteral("tajne"));
    TSignDataEDeklaracje list;
    ASSERT_EQ(list.CertificateCount(), 1);
    const auto asked = guard.prompter->asked();
    // Stops the test here if nothing was asked, since the next line reads element 0.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, QStringLiteral("secret"));
    list.CertIndex = 0;
    QByteArray s;
    ASSERT_TRUE(list.Sign("<a/>", false, s));
    EXPECT_EQ(guard.prompter->asked().size(), 1u) << "not asked again to sign";
    EXPECT_TRUE(xmlsecVerifies(s, pki->CaPem()));

    // A wrong password: asked once, the file contributes nothing.
    guard.prompter->clear();
    guard.prompter->answerInput(QStringLiteral("zle"));
    // A new list asks again and fails with the wrong answer, so the right password given to the
    // first list was not remembered for it. A single question also shows that there is no second
    // try.
    TSignDataEDeklaracje wrong;
    EXPECT_EQ(wrong.CertificateCount(), 0);
    EXPECT_EQ(guard.prompter->asked().size(), 1u);
}

TEST_F(XadesPkcs12, SignAllChoosesOnceAndSignsEveryDocumentToBeSigned)
{
    TXMLDataList list;
    AddXML0(list, declaration(), nullptr, nullptr, 0, "a");
    AddXML0(list, "<Deklaracja xmlns=\"urn:x\"><Naglowek><KodUrzedu>0000</KodUrzedu></Naglowek>"
                  "<Pozycja typ=\"G\"></Pozycja></Deklaracja>", nullptr, nullptr, 0, "zbiorcza");
    // Confirms that AddXML0 chose type 6 from the document's content, which the byte-order mark
    // check further down depends on.
    ASSERT_EQ(list.Items(1)->FSignatureType, stCertZ_UBD);
    int asked = 0;
    // The chooser is kept outside this test and refers to the local counter, so it has to be
    // replaced before the function returns. Returning true means a choice was made, and CertIndex
    // carries it.
    SetCertChooser([&](TSignDataEDeklaracje& certificates) {
        ++asked;
        EXPECT_EQ(certificates.CertificateCount(), 1);
        certificates.CertIndex = 0;
        return true;
    });
    EXPECT_TRUE(SignAll(list));
    EXPECT_EQ(asked, 1);
    // SignAll stores the choice in the data list, both index and names, and the later passes below
    // start from there.
    EXPECT_EQ(list.FCertIndex, 0);
    EXPECT_TRUE(list.FCertName.contains(QStringLiteral("Nazwa powszechna = Jan Testowy\r\n")));
    EXPECT_TRUE(list.FIssuer.contains(QStringLiteral("Nazwa powszechna = Dravix Test CA\r\n")));
    EXPECT_TRUE(xmlsecVerifies(list.Items(0)->FSignedData, pki->CaPem()));
    EXPECT_TRUE(list.Items(1)->FSignedData.startsWith("\xEF\xBB\xBF"));

    // A second pass keeps the chosen certificate; when the store changed under it, the one at the same
    // position is not taken.
    TXMLDataList next;
    AddXML0(next, declaration(), nullptr, nullptr, 0, "b");
    // This list has an index but no names from an earlier choice, so there is nothing to compare
    // and the chooser is not called.
    next.FCertIndex = list.FCertIndex;
    EXPECT_TRUE(SignAll(next)) << "an index set by the caller is used as given";
    // Clearing the result puts document 0 back among those to be signed; document 1 keeps its
    // signature.
    list.Items(0)->FSignedData.clear();
    EXPECT_TRUE(SignAll(list));
    EXPECT_EQ(asked, 1) << "the kept choice is found again";
    fakes::SigningCertRequest other;
    other.Subject = {{"CN", "Inna Osoba"}};
    // The new certificate also lands at index 0, so the kept index still fits the list. Signing
    // has to fail because the person differs, or Jan's document would go out under another name.
    QDir(p12Folder()).removeRecursively();
    testsupport::writeFile(p12Folder() + QStringLiteral("/inna.p12"), fakes::SigningPki::Pkcs12(pki->Issue(other), "", "Inna"));
    list.Items(0)->FSignedData.clear();
    EXPECT_FALSE(SignAll(list));
    ASSERT_TRUE(list.FLastError);
    EXPECT_TRUE(list.FLastError->GetText().contains(QStringLiteral("nie ma już")));
    EXPECT_TRUE(list.Items(0)->FSignedData.isEmpty());

    // Cancelling the chooser signs nothing.
    TXMLDataList again;
    AddXML0(again, declaration(), nullptr, nullptr, 0, "a");
    SetCertChooser([](TSignDataEDeklaracje&) { return false; });
    // False from the chooser ends the pass before any document is touched.
    EXPECT_FALSE(SignAll(again));
    EXPECT_TRUE(again.Items(0)->FSignedData.isEmpty());
    SetCertChooser(nullptr);
}

TEST_F(XadesPkcs12, AnEarlierPassErrorIsGoneWhenTheNextPassIsCancelled)
{
    TXMLDataList list;
    // The unclosed b element makes signing itself fail, after a certificate has been chosen, so
    // the first pass leaves an error behind.
    AddXML0(list, "<a><b>nie zamknięty</a>", nullptr, nullptr, 0, "zepsuty");
    {
        // The inner block ends this guard before the next one is made. Its destructor resets the
        // chooser, so if it outlived the second guard's construction it would remove the wrong
        // one.
        ChooserGuard chosen([](TSignDataEDeklaracje& certificates) {
            certificates.CertIndex = 0;
            return true;
        });
        EXPECT_FALSE(SignAll(list));
        ASSERT_TRUE(list.FLastError) << "the failed pass says why";
    }
    // The user presses the sign button again and cancels the chooser: nothing to show.
    list.FCertIndex = -1;
    // With the index back at -1 there is no kept choice, so SignAll has to ask again and meets the
    // cancellation.
    ChooserGuard cancelled([](TSignDataEDeklaracje&) { return false; });
    EXPECT_FALSE(SignAll(list));
    EXPECT_FALSE(list.FLastError) << "the earlier pass's error is not kept";
}

TEST_F(XadesPkcs12, EveryDocumentIsSignedWithTheKeyOfTheCertificateTheSignerFixed)
{
    fakes::SigningCertRequest other;
    other.Subject = {{"C", "PL"}, {"CN", "Zenon Drugi"}};
    const fakes::SigningCert zenon = pki->Issue(other);
    testsupport::writeFile(p12Folder() + QStringLiteral("/zenon.p12"), fakes::SigningPki::Pkcs12(zenon, "", "Zenon"));
    TSignDataEDeklaracje list;
    // The order of the two files is not assumed: the test takes whichever certificate is at index
    // 0 as the fixed one.
    ASSERT_EQ(list.CertificateCount(), 2);
    list.CertIndex = 0;
    QByteArray first, second;
    ASSERT_TRUE(list.Sign(declaration(), false, first)) << list.LastError->GetText().toStdString();
    // Taken in the encoding used inside the signature, so the second result can be searched for it
    // directly.
    const QByteArray fixedCert = list.PodpisEl().ListedCertificate(0).Der.toBase64();
    // Another certificate is selected now; the signer still serves the one it fixed, key and all.
    list.CertIndex = 1;
    ASSERT_TRUE(list.Sign(declaration(), false, second)) << list.LastError->GetText().toStdString();
    EXPECT_TRUE(second.contains(fixedCert));
    QString out;
    // Finding the first certificate in the text is not enough. If the key of index 1 had signed
    // while the certificate of index 0 was embedded, this check would fail.
    EXPECT_TRUE(xmlsecVerifies(second, pki->CaPem(), &out)) << out.toStdString();
}

TEST_F(XadesPkcs12, SigningFromAFileLoadsNoSystemRootsOnlyTheListDoes)
{
    // The counter may already have grown in earlier tests of the same process, so the test
    // compares differences and not absolute values.
    const int before = TTrustStore::Made();
    TSignDataEDeklaracje list;
    ASSERT_EQ(list.CertificateCount(), 1);
    list.CertIndex = 0;
    QByteArray s;
    ASSERT_TRUE(list.Sign(declaration(), false, s)) << list.LastError->GetText().toStdString();
    EXPECT_EQ(TTrustStore::Made(), before) << "no chain was validated";
    EXPECT_EQ(list.GetCertificationList().size(), 1);
    EXPECT_EQ(TTrustStore::Made(), before + 1) << "the labels validate, once for the whole list";
    // The result is dropped on purpose: the call is here to show that the labels are kept and a
    // second request builds no new trust store.
    list.GetCertificationList();
    EXPECT_EQ(TTrustStore::Made(), before + 1);
}

TEST_F(XadesPkcs12, CertificatesTheMinistryWouldRefuseAreListedButDoNotSign)
{
    // The tag and the reason are both null for a certificate that signs and both set for one that
    // is refused.
    struct Case {
        const char* what;
        long notBefore, notAfter;
        QByteArray keyUsage;
        const char* tag;      // in the list's label
        const char* reason;   // in the signing error; nullptr: it signs
    };
    // The numbers are days counted from now: -1 to 365 is valid today, -400 to -1 ended yesterday,
    // and 2 to 300 starts the day after tomorrow. The second row shows that non-repudiation is
    // enough without digitalSignature.
    const Case cases[] = {
        {"valid", -1, 365, "critical,digitalSignature,nonRepudiation", nullptr, nullptr},
        {"non-repudiation only", -1, 365, "critical,nonRepudiation", nullptr, nullptr},
        {"no key usage extension", -1, 365, "", nullptr, nullptr},
        {"expired", -400, -1, "critical,digitalSignature,nonRepudiation", "[Expired - Przedawniony]", "stracił ważność"},
        {"not yet valid", 2, 300, "critical,digitalSignature,nonRepudiation", "[NotYetValid - Jeszcze nie jest ważny]",
         "ważny dopiero od"},
        {"encipherment only", -1, 365, "critical,keyEncipherment", "[NoKeyUsage - Brak klucza]", "nie służy do składania podpisu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what SetUp and the previous case left, the CA file included, so the CA has to be
        // written again before the list is made.
        resetSources();
        testsupport::writeFile(trustFolder() + QStringLiteral("/ca.pem"), pki->CaPem());
        fakes::SigningCertRequest wanted;
        wanted.NotBeforeDays = c.notBefore;
        wanted.NotAfterDays = c.notAfter;
        wanted.KeyUsage = c.keyUsage;
        testsupport::writeFile(p12Folder() + QStringLiteral("/c.p12"), fakes::SigningPki::Pkcs12(pki->Issue(wanted), "", "C"));
        TSignDataEDeklaracje list;
        ASSERT_EQ(list.CertificateCount(), 1) << "the list keeps showing it";
        // A usable certificate must show its bare name "C", so an unexpected tag fails the test as
        // surely as a missing one.
        const QString label = list.Certificates(0)->Name();
        if (c.tag) EXPECT_TRUE(label.contains(QString::fromUtf8(c.tag))) << label.toStdString();
        else EXPECT_EQ(label, QStringLiteral("C"));
        list.CertIndex = 0;
        QByteArray s;
        const bool signedOk = list.Sign(declaration(), false, s);
        EXPECT_EQ(signedOk, c.reason == nullptr);
        // SigningRefusal is asked about the same certificate directly and must agree with what
        // Sign did: an empty answer where it signed, a reason where it did not.
        EXPECT_EQ(SigningRefusal(list.PodpisEl().ListedCertificate(0).Der).isEmpty(), c.reason == nullptr);
        if (c.reason) {
            ASSERT_TRUE(list.LastError);
            EXPECT_TRUE(list.LastError->GetText().startsWith(QStringLiteral("(C) Wystąpił błąd podczas podpisywania dokumentu (")));
            EXPECT_TRUE(list.LastError->GetText().contains(QString::fromUtf8(c.reason))) << list.LastError->GetText().toStdString();
            EXPECT_TRUE(s.isEmpty());
        } else {
            EXPECT_TRUE(xmlsecVerifies(s, pki->CaPem()));
        }
    }
}
