// Authorisation-data documents: the PIT and VAT blocks put back into the declaration, the wrapper of
// the document service with the declaration (or its ZIP archive) in Base64 and its MD5 digest.
#include <QFile>
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <zlib.h>

#include "sending/authdata/AuthorisationData.h"
#include "sending/queue/UWendra.h"
#include "sending/xades/QueueSigning.h"
#include "support/TestSupport.h"
#include "support/ZipReading.h"

namespace {

// The root declares its namespace without a prefix, and a line break follows its end tag, so a
// block has to be inserted before </Deklaracja> and cannot simply be appended. The name holds
// non-ASCII letters and an entity, which the output must still carry in well-formed XML. The XML
// declaration with its line break is 40 bytes long; the Type4 test relies on that when it cuts it
// off with mid(40).
const QByteArray kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Deklaracja xmlns=\"http://crd.gov.pl/wzor/2023/12/13/13064/\"><Naglowek><KodUrzedu>1010</KodUrzedu>"
    "</Naglowek><Podmiot1><Nazwa>Żółć &amp; syn</Nazwa></Podmiot1></Deklaracja>\r\n";

// Fields travel as name=value strings. Both PESEL and NIP are given so that the tests can see
// PESEL win, and the amount has one decimal, so 1234.50 in the output proves that it was
// reformatted.
const QStringList kPit = {"podp:PESEL=80010112345", "podp:NIP=5261040828", "podp:ImiePierwsze=JAN",
                          "podp:Nazwisko=KOWALSKI", "podp:DataUrodzenia=1980-01-01", "podp:Kwota=1234.5"};

// Owns one parsed tree and frees it at the end of the scope. doc is null when the bytes do not
// parse, so callers test it before use. Do not copy an object: both copies would free the same
// tree.
struct XmlDoc {
    xmlDoc* doc = nullptr;
    // No recovery option is given, so a well-formedness error leaves doc null; XML_PARSE_NONET
    // keeps the parser off the network.
    explicit XmlDoc(const QByteArray& bytes)
        : doc(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET))
    {
    }
    // xmlFreeDoc accepts null, so a failed parse needs no test here.
    ~XmlDoc() { xmlFreeDoc(doc); }
};

// Validates one document against a schema copied from the ministry's publication.
bool validates(const QByteArray& xml, const QString& schemaFile, QString* problem = nullptr)
{
    // Read from memory: the program-wide entity loader refuses files outside an operation's resolver.
    QFile file(testsupport::fixture(QStringLiteral("podpis/") + schemaFile));
    // A schema that cannot be opened gives false with problem untouched, so a failure with an
    // empty message points to the fixture path rather than to the XML.
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.readAll();
    // The parser context reads text in place, so text has to live until xmlSchemaParse is done.
    xmlSchemaParserCtxt* pc = xmlSchemaNewMemParserCtxt(text.constData(), int(text.size()));
    xmlSchema* schema = xmlSchemaParse(pc);
    xmlSchemaValidCtxt* vc = xmlSchemaNewValidCtxt(schema);
    XmlDoc doc(xml);
    // The validator gives 0 for a valid document, a positive code for an invalid one and -1 for an
    // internal error. A document that did not parse gets -1 as well and so counts as invalid.
    const int r = doc.doc ? xmlSchemaValidateDoc(vc, doc.doc) : -1;
    if (r != 0 && problem) {
        // libxml2 keeps just the latest error, so it is read here, before further library calls
        // can replace it.
        const xmlError* e = xmlGetLastError();
        *problem = e && e->message ? QString::fromUtf8(e->message) : QStringLiteral("nie parsuje się");
    }
    // The validation context points into the schema, so it is freed before the schema.
    xmlSchemaFreeValidCtxt(vc);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pc);
    return r == 0;
}

// Returns the text from open through the end of close, or nothing when one of them is missing.
// open is given without its ">" so that attributes may follow: "<b" and "</b>" in "x<b q>1</b>y"
// are found at 1 and 7, and 7 + 4 - 1 = 10 characters give "<b q>1</b>".
QByteArray between(const QByteArray& text, const QByteArray& open, const QByteArray& close)
{
    const qsizetype a = text.indexOf(open);
    const qsizetype b = text.indexOf(close, a);
    if (a < 0 || b < 0) return {};
    return text.mid(a, b + close.size() - a);
}

// Gives the raw text of the first element whose start tag has no attributes; a prefix is part of
// the name and entities stay undecoded. In "<Kwota>7.00</Kwota>" the end tag stands at 11, and 11
// - 0 - 7 leaves the four characters "7.00". A missing element and an empty one both give an empty
// result.
QByteArray elementText(const QByteArray& doc, const QByteArray& name)
{
    const QByteArray open = "<" + name + ">";
    const qsizetype a = doc.indexOf(open);
    const qsizetype b = doc.indexOf("</" + name + ">", a);
    return a < 0 || b < 0 ? QByteArray() : doc.mid(a + open.size(), b - a - open.size());
}

// Runs the procedure registered for a type and expects success. A failed expectation does not stop
// the caller, since the fatal ASSERT forms cannot be used in a function that returns a value, so
// callers still check the contents of the result.
TSignatureResult run(TSignatureType type, const QByteArray& data, const QStringList& sig)
{
    TSignatureJob job;
    job.Data = data;
    job.SigData = sig;
    job.Type = type;
    TSignatureResult r;
    EXPECT_TRUE(SignatureProcOf(type)(job, r));
    return r;
}

} // namespace

// Amounts are rounded on their decimal digits, halves away from zero: income amounts to two
// places, whole amounts to none. Text that is no usable number comes back unchanged, so a bad
// entry stays visible. Empty input differs between the two: income gives 0.00, whole stays empty.
TEST(AuthAmounts, IncomeAndWholeAmountsAreRewrittenExactly)
{
    struct Case {
        const char* in;
        const char* income;
        const char* whole;
    };
    // Worth tracing: -12.345 becomes -12.35, since the half moves away from zero; -0.004 becomes
    // 0.00 without a minus sign; 99999999999999.995 carries through fourteen nines and gains a
    // digit. An exponent is accepted, so +1.5E-1 is 0.15, but one without digits, as in 1e, is
    // not.
    const Case cases[] = {
        {"", "0.00", ""},
        {"1000", "1000.00", "1000"},
        {"123.5", "123.50", "124"},
        {"5500.49", "5500.49", "5500"},
        {"0.005", "0.01", "0"},
        {"2.675", "2.68", "3"},           // binary floating point would give 2.67
        {"1.005", "1.01", "1"},           // and 1.00
        {"-0.004", "0.00", "0"},
        {"-12.345", "-12.35", "-12"},
        {"99999999999999.995", "100000000000000.00", "100000000000000"},
        {"1e3", "1000.00", "1000"},
        {"+1.5E-1", "0.15", "0"},
        {" 7 ", "7.00", "7"},
        {"1,5", "1,5", "1,5"},            // not a number: unchanged
        {"12a", "12a", "12a"},
        {"1e", "1e", "1e"},
        {".", ".", "."},
        {"1e999999", "1e999999", "1e999999"},   // beyond any amount: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatIncomeAmount(c.in), QByteArray(c.income)) << c.in;
        EXPECT_EQ(FormatWholeAmount(c.in), QByteArray(c.whole)) << c.in;
    }
}

// The block is cut out of the result and validated by itself, which works only if it declares the
// podp prefix itself and does not lean on the declaration around it.
TEST(AuthPit, BlockPutBackValidatesAgainstTheMinistrySchema)
{
    // present and absent are fragments of the block. Those in present run up to the "<" after the
    // value, so a value with extra characters at its end would not match. closing is the root's
    // end tag as written in the declaration, prefix included.
    struct Case {
        const char* name;
        QByteArray declaration;
        QStringList sig;
        QByteArray closing;
        QList<QByteArray> present, absent;
        QByteArray kwota;
    };
    // The root has a prefix, and its content includes the word "deklaracja" followed by a space,
    // so a search for the bare word could stop inside the document instead of at the root.
    const QByteArray prefixed = "<?xml version=\"1.0\"?><tns:Deklaracja xmlns:tns=\"urn:x\"><tns:A>deklaracja </tns:A>"
                                "</tns:Deklaracja>";
    const QList<Case> cases = {
        {"PESEL wins over NIP", kDeclaration, kPit, "</Deklaracja>", {"<podp:PESEL>80010112345<"}, {"podp:NIP"}, "1234.50"},
        {"NIP alone", kDeclaration,
         {"podp:NIP=5261040828", "podp:ImiePierwsze=ANNA", "podp:Nazwisko=NOWAK", "podp:DataUrodzenia=1990-12-31",
          "podp:Kwota=10"},
         "</Deklaracja>", {"<podp:NIP>5261040828<"}, {"podp:PESEL"}, "10.00"},
        {"empty amount is zero", kDeclaration,
         {"podp:PESEL=80010112345", "podp:ImiePierwsze=JAN", "podp:Nazwisko=KOWALSKI", "podp:DataUrodzenia=1980-01-01",
          "podp:Kwota="},
         "</Deklaracja>", {}, {"podp:NIP"}, "0.00"},
        {"missing amount is zero", kDeclaration,
         {"podp:PESEL=80010112345", "podp:ImiePierwsze=JAN", "podp:Nazwisko=KOWALSKI", "podp:DataUrodzenia=1980-01-01"},
         "</Deklaracja>", {}, {}, "0.00"},
        {"prefixed root", prefixed, kPit, "</tns:Deklaracja>", {}, {}, "1234.50"},
    };
    for (const Case& c : cases) {
        // Failures reported inside run and the helpers carry no case of their own; the trace adds
        // the name.
        SCOPED_TRACE(c.name);
        const TSignatureResult r = run(stPIT_EDEK, c.declaration, c.sig);
        const QByteArray block = between(r.SignedData, "<podp:DaneAutoryzujace", "</podp:DaneAutoryzujace>");
        // This has to be fatal: with an empty block the next check would look for the end tag
        // alone and pass.
        ASSERT_FALSE(block.isEmpty()) << r.SignedData.constData();
        EXPECT_TRUE(r.SignedData.contains(block + c.closing)) << "the block stands right before the root's end";
        QString problem;
        EXPECT_TRUE(validates(block, QStringLiteral("DaneAutoryzujace.xsd"), &problem)) << problem.toStdString();
        for (const QByteArray& p : c.present) EXPECT_TRUE(block.contains(p)) << p.constData();
        for (const QByteArray& a : c.absent) EXPECT_FALSE(block.contains(a)) << a.constData();
        EXPECT_EQ(elementText(block, "podp:Kwota"), c.kwota);
        // Parsing the whole result catches a block that is valid by itself but was put where it
        // breaks the declaration.
        XmlDoc whole(r.SignedData);
        EXPECT_NE(whole.doc, nullptr) << "the declaration stays well-formed";
        EXPECT_TRUE(r.SignedAttachment.isEmpty());
    }
}

// Both VAT types must give the same block. Its amounts are whole: 5500.50 goes up to 5501 and
// 440.4 goes down to 440.
TEST(AuthVat, BlockValidatesAndEmptyFieldsAreLeftOut)
{
    const QStringList sig = {"podpis:NumerIdentyfikacyjny=0001234567", "podpis:PodstawaObliczeniaPodatku=5500.50",
                             "podpis:KwotaPodatku=440.4"};
    for (TSignatureType type : {stMPO_EDEK, stMPO_UBD}) {
        const TSignatureResult r = run(type, kDeclaration, sig);
        const QByteArray block = between(r.SignedData, "<podpis:DaneAutoryzujaceVAP", "</podpis:DaneAutoryzujaceVAP>");
        ASSERT_FALSE(block.isEmpty());
        EXPECT_TRUE(r.SignedData.contains(block + "</Deklaracja>"));
        QString problem;
        EXPECT_TRUE(validates(block, QStringLiteral("DaneAutoryzujaceVAP.xsd"), &problem)) << problem.toStdString();
        EXPECT_EQ(elementText(block, "podpis:PodstawaObliczeniaPodatku"), "5501");
        EXPECT_EQ(elementText(block, "podpis:KwotaPodatku"), "440");
    }
    // A field without an entry gets no element, while 0 is a real amount and keeps its element.
    const QByteArray partial = FillVatBlock({"podpis:NumerIdentyfikacyjny=0001234567", "podpis:KwotaPodatku=0"});
    EXPECT_FALSE(partial.contains("PodstawaObliczeniaPodatku"));
    EXPECT_TRUE(partial.contains("<podpis:KwotaPodatku>0</podpis:KwotaPodatku>"));
}

// Without a root to put the block in, the procedure must return false with error 1 and a text that
// names the root element.
TEST(AuthRoot, DeclarationWithoutRootFailsWithAReason)
{
    struct Case {
        TSignatureType type;
        QByteArray data;
    };
    // The second case hides the word in a comment, which must not pass for the root. The third has
    // a prefixed root and is refused for stMPO_EDEK, whereas AuthPit expects stPIT_EDEK to accept
    // a prefixed root.
    const Case cases[] = {
        {stPIT_EDEK, "<?xml version=\"1.0\"?><Zeznanie><A/></Zeznanie>"},
        {stPIT_EDEK, "<!-- deklaracja > --><Zeznanie/>"},
        {stMPO_EDEK, "<tns:Deklaracja xmlns:tns=\"urn:x\"></tns:Deklaracja>"},
        {stMPO_UBD, ""},
    };
    for (const Case& c : cases) {
        // run is not used here because it expects success.
        TSignatureJob job;
        job.Data = c.data;
        job.SigData = kPit;
        TSignatureResult r;
        EXPECT_FALSE(SignatureProcOf(c.type)(job, r)) << c.data.constData();
        // Fatal, because the lines below dereference Error.
        ASSERT_TRUE(r.Error) << c.data.constData();
        EXPECT_EQ(r.Error->GetId(), 1);
        EXPECT_TRUE(r.Error->GetText().contains(QStringLiteral("elementu głównego"))) << r.Error->GetText().toStdString();
    }
}

// The job names no signer, so these types have to stop before producing output.
TEST(AuthCertificateTypes, WithoutASignerTheyFailWithAReasonAndNoAttachment)
{
    for (TSignatureType type : {stCert_EDEK, stCert_UBD, stCertZ_UBD}) {
        TSignatureJob job;
        job.Data = "<Deklaracja/>";
        job.Type = type;
        TSignatureResult r;
        // A value from an earlier run is planted to show that a failing procedure clears the
        // result it was handed.
        r.SignedAttachment = "left over";
        EXPECT_FALSE(SignatureProcOf(type)(job, r)) << type;
        EXPECT_TRUE(r.SignedData.isEmpty()) << type;
        EXPECT_TRUE(r.SignedAttachment.isEmpty()) << type;
        ASSERT_TRUE(r.Error) << type;
        EXPECT_EQ(r.Error->GetId(), 1);
        EXPECT_EQ(r.Error->GetText(), QStringLiteral("Nie wybrano certyfikatu do podpisania dokumentu."));
    }
    // Both values lie just outside the table, one below the first type and one at the count. The
    // lookup must give null for them, not read past the table.
    EXPECT_EQ(SignatureProcOf(-1), nullptr);
    EXPECT_EQ(SignatureProcOf(SignatureTypeCount), nullptr);
}

TEST(AuthWrapper, Type4WrapsTheDeclarationOnceDeclaredWithItsDigest)
{
    // With a byte-order mark and a declaration of its own, and without either.
    for (const QByteArray& data : {QByteArray("\xEF\xBB\xBF") + kDeclaration, kDeclaration.mid(40),
                                   QByteArray("<?xml version='1.0' encoding='UTF-8' standalone='yes'?><Deklaracja/>")}) {
        // Whatever declaration the input had, the wrapped document must begin with one standard
        // declaration and the root directly after it, without a byte-order mark or a line break.
        const TSignatureResult r = run(stPIT_UBD, data, kPit);
        XmlDoc wrapper(r.SignedData);
        ASSERT_NE(wrapper.doc, nullptr) << r.SignedData.constData();
        const xmlNode* root = xmlDocGetRootElement(wrapper.doc);
        EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "PodpisDaneAutoryzujace");
        EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), authns::SignatureData);
        QStringList order;
        // Siblings can include text nodes, so only elements are collected.
        for (const xmlNode* n = root->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE) order << QString::fromUtf8(reinterpret_cast<const char*>(n->name));
        // The order belongs to the wrapper, not to the input: kPit gives the first name before the
        // surname, and here they are swapped. NIP is missing because PESEL was given.
        EXPECT_EQ(order.join(','), "PESEL,Nazwisko,ImiePierwsze,DataUrodzenia,Kwota,FunkcjaSkrotu,SkrotDokumentu,Dokument");
        EXPECT_EQ(elementText(r.SignedData, "Kwota"), "1234.50");
        EXPECT_EQ(elementText(r.SignedData, "FunkcjaSkrotu"), "MD5");

        // The text still holds the line breaks of the Base64; fromBase64 skips characters outside
        // the alphabet.
        const QByteArray base64 = elementText(r.SignedData, "Dokument");
        const QByteArray inner = QByteArray::fromBase64(base64);
        EXPECT_TRUE(inner.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja"));
        EXPECT_EQ(inner.count("<?xml"), 1);
        XmlDoc parsed(inner);
        EXPECT_NE(parsed.doc, nullptr) << "the wrapped declaration is well-formed";
        // The digest covers the decoded bytes, not the Base64 text, and is written in upper-case
        // hexadecimal.
        EXPECT_EQ(elementText(r.SignedData, "SkrotDokumentu"),
                  QCryptographicHash::hash(inner, QCryptographicHash::Md5).toHex().toUpper());
    }
}

TEST(AuthWrapper, Base64IsIn76CharacterLinesWithCrLf)
{
    // The 200 elements make 1915 bytes, enough for more than thirty Base64 lines, so full lines
    // and a shorter last one can both be checked.
    QByteArray big = "<Deklaracja>";
    for (int i = 0; i < 200; ++i) big += "<P>" + QByteArray::number(i) + "</P>";
    big += "</Deklaracja>";
    const TSignatureResult r = run(stPIT_UBD, big, kPit);
    const QByteArray base64 = elementText(r.SignedData, "Dokument");
    const QList<QByteArray> lines = base64.split('\n');
    ASSERT_GT(lines.size(), 3);
    // Splitting at the line feed leaves the carriage return on the line, hence 76 + 1 = 77. The
    // last line is left out of the loop because no line break follows it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 77) << i;
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    }
    EXPECT_LE(lines.last().size(), 76);
    EXPECT_FALSE(lines.last().endsWith('\r'));
}

TEST(AuthWrapper, Type7PacksXmlzXmlAtLevel2AndDigestsTheArchive)
{
    QByteArray data = kDeclaration;
    // Inserting before the end tag keeps the items in order. The repeated text gives the
    // compressor matches to find, and how hard it looks for them is what the level changes.
    for (int i = 0; i < 50; ++i) data.insert(data.indexOf("</Deklaracja>"), "<Pozycja>wartość " + QByteArray::number(i) + "</Pozycja>");
    const TSignatureResult r = run(stPITZ_UBD, data, kPit);
    XmlDoc wrapper(r.SignedData);
    ASSERT_NE(wrapper.doc, nullptr);
    const QByteArray archive = QByteArray::fromBase64(elementText(r.SignedData, "Dokument"));
    // Unlike type 4, the digest is taken over the ZIP archive, which is what Dokument carries
    // here.
    EXPECT_EQ(elementText(r.SignedData, "SkrotDokumentu"),
              QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex().toUpper());
    EXPECT_EQ(elementText(r.SignedData, "SkrotDokumentu").size(), 32);

    const auto entries = testsupport::ZipEntries(archive);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0).name, QStringLiteral("XMLZ.XML"));
    EXPECT_EQ(entries->at(0).method, ZIP_CM_DEFLATE);
    const QByteArray& content = entries->at(0).data;
    const QByteArray expected = WithOwnXmlDeclaration(data);
    EXPECT_EQ(content, expected);
    EXPECT_EQ(content.count("<?xml"), 1);

    // Level 2: the entry's compressed bytes are raw deflate at level 2 of the document.
    z_stream zs{};
    // Negative window bits give raw deflate without the zlib header and checksum, the form in
    // which a ZIP entry is stored. The comparison below needs the same zlib and the same settings
    // as the code that wrote the archive.
    ASSERT_EQ(deflateInit2(&zs, 2, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs an initialised stream. A buffer of that size lets one call with Z_FINISH
    // complete the output.
    QByteArray deflated(qsizetype(deflateBound(&zs, uLong(expected.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(expected.constData()));
    zs.avail_in = uInt(expected.size());
    zs.next_out = reinterpret_cast<Bytef*>(deflated.data());
    zs.avail_out = uInt(deflated.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // The unused tail has to go, or its zero bytes would make the search in the archive fail.
    deflated.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    EXPECT_TRUE(archive.contains(deflated)) << "compressed at level 2";
}

// Takes a declaration that already holds a block through the queue: AddXML0 derives the signature
// type from it, and SignAll puts the block back with its amount reformatted.
TEST(AuthQueue, QueuedBlocksComeBackThroughSignAllWithoutACertificate)
{
    TXMLDataList list;
    const QByteArray block = "<podp:DaneAutoryzujace xmlns:podp=\"" + QByteArray(authns::SignatureData) +
                             "\"><podp:NIP>5261040828</podp:NIP><podp:ImiePierwsze>JAN</podp:ImiePierwsze>"
                             "<podp:Nazwisko>KOWALSKI</podp:Nazwisko><podp:DataUrodzenia>1980-01-01</podp:DataUrodzenia>"
                             "<podp:Kwota>7</podp:Kwota></podp:DaneAutoryzujace>";
    QByteArray xml = kDeclaration;
    xml.insert(xml.indexOf("</Deklaracja>"), block);
    // The first document is new; the second has a reference and status 200, so SignAll must leave
    // it alone and still report success.
    AddXML0(list, xml, nullptr, nullptr, 0, "PIT");
    AddXML0(list, xml, nullptr, "REF-2", 200, "sent");
    ASSERT_EQ(list.Items(0)->FSignatureType, stPIT_EDEK);
    // This chooser fails the test if it is called. It is removed after SignAll, because it would
    // otherwise stay set for later tests.
    SetCertChooser([](TSignDataEDeklaracje&) -> bool { ADD_FAILURE() << "no certificate is needed"; return false; });
    EXPECT_TRUE(SignAll(list));
    SetCertChooser(nullptr);
    const QByteArray signedData = list.Items(0)->FSignedData;
    EXPECT_EQ(list.Items(0)->State(), ds_Signed);
    EXPECT_FALSE(list.Items(0)->FLastError);
    EXPECT_TRUE(validates(between(signedData, "<podp:DaneAutoryzujace", "</podp:DaneAutoryzujace>"),
                          QStringLiteral("DaneAutoryzujace.xsd")));
    // The queued amount was 7, so 7.00 shows that the block was rebuilt and not just passed
    // through.
    EXPECT_EQ(elementText(signedData, "podp:Kwota"), "7.00");
    EXPECT_TRUE(list.Items(1)->FSignedData.isEmpty()) << "an accepted document is not signed again";
}
