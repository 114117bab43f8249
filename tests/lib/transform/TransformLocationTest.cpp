// Where the view's files come from: the namespace walk and the office code, receipt mode (read-only
// folder and resource stylesheet), the JPK schema names, the read-only copy outside receipt mode, the
// remembered position of schema errors, and xml2html's folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "TransformTestSupport.h"
#include "fakes/StyleHostSetup.h"
#include "lib/download/XsltSharedState.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Folders.h"
#include "platform/NetworkState.h"

using namespace fakes;
using transformtest::declarationOf;
using transformtest::Deliveries;
using transformtest::filesUnder;
using transformtest::stylesheet;

namespace {

// No connection, a fresh buffer folder and read-only folder; all put back afterwards.
struct Offline {
    // Both folders are removed when these members are destroyed, which C++ does after the
    // destructor body has run, so the shared settings have stopped pointing at them by then.
    QTemporaryDir cache, readOnly;
    // SetInternetCheck hands back the check it replaces, so this one initialiser both switches the
    // network off and keeps what the destructor has to restore.
    network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
    Offline()
    {
        XsltShared::SetBufferDir(cache.path());
        XsltShared::SetReadOnlyDir(readOnly.path());
        // Cleared here and again on the way out, so a case neither starts with shared state from
        // an earlier test nor passes its own on.
        XsltShared::ClearState();
    }
    ~Offline()
    {
        network::SetInternetCheck(previous);
        // The folders are reset to null and not to what they were before, so two Offline objects
        // must not overlap: the end of the inner one would take the folders away from the outer
        // one.
        XsltShared::SetBufferDir(QString());
        XsltShared::SetReadOnlyDir(QString());
        XsltShared::ClearState();
    }
    QString inCache(const QString& name) const { return cache.filePath(name); }
    QString inReadOnly(const QString& name) const { return readOnly.filePath(name); }
};

// The text goes into the markup unescaped, so it must not contain characters such as < or &. It
// only has to be recognisable in the finished page, which shows which stylesheet made it.
QByteArray page(const char* text)
{
    return stylesheet(QStringLiteral("<xsl:output method=\"html\"/><xsl:template match=\"/\"><html><p>%1</p></html></xsl:template>")
                          .arg(QString::fromUtf8(text)));
}

} // namespace

// The form's namespace is the one the root element itself belongs to. For tns:D that is whatever
// xmlns:tns declares, even when an unrelated default namespace stands earlier in the same tag.
TEST(TransformNamespaceTest, ADefaultNamespaceBeforeThePrefixedRootsOwnDoesNotNameTheForm)
{
    Offline folders;
    // The name follows from the document: kodSystemowy "X" and wersjaSchemy "1" give X_v1.xsl.
    // With the network off, the file has to be in place before SetXML.
    testsupport::writeFile(folders.inCache(QStringLiteral("X_v1.xsl")), page("x"));
    const struct {
        const char* name;
        QByteArray xml;
        QString href;
        // Expected prefix=address pairs. A default namespace that is not the root's own (urn:inna)
        // is left out, while one that is the root's own is entered under the root's name, as
        // D=urn:formularz. The order is not that of declaration: in the last case etd is declared
        // first but listed second.
        QStringList pairs;
    } cases[] = {
        {"default first", "<tns:D xmlns=\"urn:inna\" xmlns:tns=\"urn:formularz\"><tns:Naglowek><tns:KodFormularza kodSystemowy=\"X\" "
                          "wersjaSchemy=\"1\">X</tns:KodFormularza></tns:Naglowek></tns:D>",
         QStringLiteral("urn:formularz"), {QStringLiteral("tns=urn:formularz")}},
        {"default first, other prefixes", "<tns:D xmlns=\"urn:inna\" xmlns:etd=\"urn:typy\" xmlns:tns=\"urn:formularz\"><tns:KodFormularza "
                                          "kodSystemowy=\"X\" wersjaSchemy=\"1\">X</tns:KodFormularza></tns:D>",
         QStringLiteral("urn:formularz"), {QStringLiteral("etd=urn:typy"), QStringLiteral("tns=urn:formularz")}},
        {"default root", "<D xmlns:etd=\"urn:typy\" xmlns=\"urn:formularz\"><KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1\">X"
                         "</KodFormularza></D>",
         QStringLiteral("urn:formularz"), {QStringLiteral("D=urn:formularz"), QStringLiteral("etd=urn:typy")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TXMLToHTML t;
        t.SetXML(c.xml);
        EXPECT_EQ(t.URLPath(), c.href);
        EXPECT_EQ(t.NsList(), c.pairs);
        EXPECT_EQ(t.KodSystemowy(), QStringLiteral("X"));
        EXPECT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    }
}

// KodUrzedu counts only as a child of Naglowek. The two childless headers, self-closed and with an
// end tag, check that the header is known to be over, since otherwise the 0202 inside Podmiot
// would be taken for the office code.
TEST(TransformNamespaceTest, TheOfficeCodeIsReadOnlyInsideTheHeader)
{
    Offline folders;
    testsupport::writeFile(folders.inCache(QStringLiteral("X_v1.xsl")), page("x"));
    const QString code = QStringLiteral("<KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1\">X</KodFormularza>");
    const struct {
        const char* name;
        QString body;
        // QString() means no code is expected; Qt compares a null string equal to an empty one, so
        // either result passes.
        QString kodUS;
    } cases[] = {
        {"in the header", QStringLiteral("<Naglowek>%1<KodUrzedu>0202</KodUrzedu></Naglowek>").arg(code), QStringLiteral("0202")},
        {"empty header", QStringLiteral("%1<Naglowek/><Podmiot><KodUrzedu>0202</KodUrzedu></Podmiot>").arg(code), QString()},
        {"header without content", QStringLiteral("%1<Naglowek></Naglowek><Podmiot><KodUrzedu>0202</KodUrzedu></Podmiot>").arg(code),
         QString()},
        {"after the header", QStringLiteral("<Naglowek>%1</Naglowek><KodUrzedu>0202</KodUrzedu>").arg(code), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TXMLToHTML t;
        // The default namespace on D covers everything in the body, so the cases can be written
        // without prefixes.
        t.SetXML(("<D xmlns=\"urn:x\">" + c.body + "</D>").toUtf8());
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        EXPECT_EQ(t.KodUS(), c.kodUS);
    }
}

TEST(TransformReceiptTest, ReceiptModeTakesTheReadOnlyFolderThenTheResourceAndNeverTheNetwork)
{
    const QByteArray receipt = "<Potwierdzenie xmlns=\"urn:upo\"><Naglowek><KodFormularza kodSystemowy=\"UPO\" wersjaSchemy=\"1-0\">UPO"
                               "</KodFormularza></Naglowek><NumerReferencyjny>abc</NumerReferencyjny></Potwierdzenie>";
    const struct {
        const char* name;
        QByteArray readOnly;   // the read-only folder's UPO_v1-0.xsl ("" none)
        QByteArray shown;      // part of the page
    } cases[] = {
        {"read-only folder", page("z folderu programu"), "z folderu programu"},
        {"resource", QByteArray(), "z zasobu programu"},   // UPO_v1_0_xsl, compiled into the tests
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the stylesheet put in the read-only folder for the first
        // case cannot serve the second, which must fall through to the resource.
        Offline folders;
        if (!c.readOnly.isEmpty()) testsupport::writeFile(folders.inReadOnly(QStringLiteral("UPO_v1-0.xsl")), c.readOnly);
        TXMLToHTML t;
        // Both options are switched on before receipt mode so that the checks below prove that
        // setMakeJpkUpo turns them off, and not merely that they were off by default.
        t.setValidateInData(true);
        t.setRemoveBlancNode(true);
        t.setMakeJpkUpo(true);
        EXPECT_FALSE(t.ValidateInData());
        EXPECT_FALSE(t.RemoveBlancNode());
        // Attached before the document is loaded and the transform run, so no delivery can be
        // missed.
        Deliveries d;
        d.attach(t);
        t.SetXML(receipt);
        // The name is settled by SetXML, before any transform runs, and keeps the version's
        // hyphen: "UPO" and "1-0" give UPO_v1-0.xsl.
        EXPECT_EQ(t.XslFileName(), QStringLiteral("UPO_v1-0.xsl"));
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        t.RunTransform();
        d.waitFor(t, 1);
        // Has to stop the test on failure, because the lines below index the first delivery.
        ASSERT_EQ(d.got.size(), 1);
        EXPECT_EQ(d.got[0].count, 0) << d.got[0].errors.toStdString();
        EXPECT_TRUE(d.got[0].html.contains(c.shown)) << d.got[0].html.toStdString();
        // The page can also be had from HTML(), apart from the delivery, and both must come from
        // the same stylesheet.
        EXPECT_TRUE(QString::fromUtf8(t.HTML()).contains(QString::fromUtf8(c.shown)));
        EXPECT_TRUE(filesUnder(folders.cache.path()).isEmpty());   // nothing copied or fetched
    }
    // A shipped stylesheet that fails the check is refused but stays where it is.
    Offline folders;
    // A bare root element with neither a version nor a declaration of the xsl prefix.
    testsupport::writeFile(folders.inReadOnly(QStringLiteral("UPO_v1-0.xsl")), "<xsl:stylesheet/>");
    TXMLToHTML t;
    t.setMakeJpkUpo(true);
    t.SetXML(receipt);
    // HTML() is called here with no RunTransform before it, and the refusal shows up as text in
    // the page it returns.
    EXPECT_TRUE(QString::fromUtf8(t.HTML()).contains(QStringLiteral("Nieprawidłowy format arkusza xsl.")));
    EXPECT_TRUE(QFile::exists(folders.inReadOnly(QStringLiteral("UPO_v1-0.xsl"))));
}

// Two stylesheets compete under one name, the published one and a marked copy in the read-only
// folder. The marker must be missing from the page, and a name from the input document must be
// there.
TEST(TransformReceiptTest, OutsideReceiptModeTheReadOnlyStylesheetIsNotUsed)
{
    StyleHostSetup env;
    env.publishPcc3();
    env.shipSharedStylesheets();
    testsupport::writeFile(env.readOnly.filePath(QStringLiteral("PCC-3(6)_v1-0E.xsl")), page("kopia z folderu programu"));
    TXMLToHTML t;
    t.SetXML(testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    const QByteArray html = t.HTML();
    EXPECT_FALSE(html.contains("kopia z folderu programu"));
    EXPECT_TRUE(html.contains("Żebrowski"));
    // Compares the cached file as well as the page, so copying the read-only version into the
    // cache would fail here even if the page came out right. The name is appended directly, so
    // cacheDir() has to end with a separator.
    EXPECT_EQ(testsupport::readFile(env.cacheDir() + QStringLiteral("PCC-3(6)_v1-0E.xsl")).toStdString(),
              pcc3Fixture(QStringLiteral("styl.xsl")));
}

// The same document is loaded twice with a differently named schema shipped each time. The first
// name uses the kodSystemowy attribute with its space dropped, "JPK_V7M (2)" becoming JPK_V7M(2);
// the second uses the element's text, JPK_VAT. Both end in the version, _v1-0E.
TEST(TransformReceiptTest, JpkSchemaIsFoundUnderItsSchematNameAndCopiedIntoTheCache)
{
    const QByteArray schema = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                              "targetNamespace=\"urn:jpk\" elementFormDefault=\"qualified\"><xs:element name=\"JPK\"><xs:complexType>"
                              "<xs:sequence><xs:element name=\"Naglowek\"><xs:complexType><xs:sequence><xs:element name=\"KodFormularza\">"
                              "<xs:complexType><xs:simpleContent><xs:extension base=\"xs:string\"><xs:attribute name=\"kodSystemowy\"/>"
                              "<xs:attribute name=\"wersjaSchemy\"/></xs:extension></xs:simpleContent></xs:complexType></xs:element>"
                              "</xs:sequence></xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element></xs:schema>";
    const QByteArray jpk = "<JPK xmlns=\"urn:jpk\"><Naglowek><KodFormularza kodSystemowy=\"JPK_V7M (2)\" wersjaSchemy=\"1-0E\">JPK_VAT"
                           "</KodFormularza></Naglowek></JPK>";
    const struct {
        const char* name;
        QString shipped;   // the read-only folder's file
    } cases[] = {
        {"by the system code", QStringLiteral("Schemat_JPK_V7M(2)_v1-0E.xsd")},
        {"by the form code", QStringLiteral("Schemat_JPK_VAT_v1-0E.xsd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offline folders;
        testsupport::writeFile(folders.inReadOnly(c.shipped), schema);
        TXMLToHTML t;
        // Set before SetXML because validation takes place while the document is loaded; the error
        // count is read straight afterwards.
        t.setValidateInData(true);
        t.SetXML(jpk);
        // Holds although neither folder contains a stylesheet.
        EXPECT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        // Reports the file that was actually found, which is why the answer differs between the
        // cases for an unchanged document.
        EXPECT_EQ(t.XsdFileName(), c.shipped);
        EXPECT_EQ(testsupport::readFile(folders.inCache(c.shipped)), schema);
        EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();   // valid against it
    }
}

// A position is written only when it differs from that of the error before it. Two elements with
// two faults each show both halves of the rule: the second fault of a pair has no position, and
// the next element's first fault has one again.
TEST(TransformValidationTest, ASecondSchemaErrorAtTheSamePlaceCarriesNoPosition)
{
    Offline folders;
    testsupport::writeFile(folders.inCache(QStringLiteral("X_v1.xsl")), page("x"));
    // H is required inside G and no attribute is declared for G, so an empty G with a z attribute
    // breaks the schema twice.
    testsupport::writeFile(folders.inCache(QStringLiteral("X_v1.xsd")),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                           "targetNamespace=\"urn:x\" elementFormDefault=\"qualified\"><xs:element name=\"D\"><xs:complexType>"
                           "<xs:sequence><xs:element name=\"KodFormularza\"><xs:complexType><xs:simpleContent>"
                           "<xs:extension base=\"xs:string\"><xs:attribute name=\"kodSystemowy\"/><xs:attribute name=\"wersjaSchemy\"/>"
                           "</xs:extension></xs:simpleContent></xs:complexType></xs:element>"
                           "<xs:element name=\"G\" maxOccurs=\"unbounded\"><xs:complexType><xs:sequence><xs:element name=\"H\" type=\"xs:string\"/>"
                           "</xs:sequence></xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element></xs:schema>");
    TXMLToHTML t;
    t.setValidateInData(true);
    // Each G has two faults (an attribute it may not have, a missing child), both at its own place; the
    // document is formatted before validation, so each G stands on a line of its own.
    t.SetXML("<D xmlns=\"urn:x\"><KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1\">X</KodFormularza><G z=\"1\"/><G z=\"2\"/></D>");
    QStringList faults;
    // Keeps just the messages for the two planted faults, recognised by the validator's wording,
    // in the order reported: entries 0 and 1 belong to the first G, 2 and 3 to the second.
    for (const QString& line : XsltShared::Errors())
        if (line.contains(QStringLiteral("'z'")) || line.contains(QStringLiteral("Missing child"))) faults << line;
    ASSERT_EQ(faults.size(), 4) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_TRUE(faults[0].startsWith(QStringLiteral("<font color=\"red\">linia: 4   kolumna: "))) << faults[0].toStdString();
    EXPECT_FALSE(faults[1].contains(QStringLiteral("linia:"))) << faults[1].toStdString();
    EXPECT_TRUE(faults[2].startsWith(QStringLiteral("<font color=\"red\">linia: 5   kolumna: "))) << faults[2].toStdString();
    EXPECT_FALSE(faults[3].contains(QStringLiteral("linia:"))) << faults[3].toStdString();
}

// --- xml2html's folders --------------------------------------------------------------------------

namespace {

// Runs the program and waits up to two minutes for it. A crash gives -1, which keeps it apart from
// exit code 0; err, when given, is overwritten with the standard error output and not appended to.
int runXml2Html(const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(XML2HTML_PATH), args);
    p.waitForFinished(120000);
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// The program is a separate process, so folders set through XsltShared in this one do not reach it
// and must be passed as arguments. The first run fills the buffer folder, and the second has to
// manage with what the first left there.
TEST(Xml2HtmlTest, BufferDirIsWhereFilesComeFromAndLand)
{
    StyleHostSetup env;
    env.publishPcc3();
    QTemporaryDir work, buffer;
    const QString in = work.filePath(QStringLiteral("pcc3.xml")), out = work.filePath(QStringLiteral("pcc3.html"));
    testsupport::writeFile(in, testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
    testsupport::writeFile(env.readOnly.filePath(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl")),
                           testsupport::readFile(testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/WspolneSzablonyWizualizacji_v15-0E.xsl"))));
    const QStringList folders{QStringLiteral("--buffer-dir"), buffer.path(), QStringLiteral("--readonly-dir"), env.readOnly.path()};
    const QString defaultCache = Folders::privateCacheDir();
    // The default cache may already hold files, so it is listed beforehand and compared after each
    // run instead of being expected empty.
    const QStringList defaultBefore = filesUnder(defaultCache);

    // Online into an empty folder: everything fetched lands there, nothing in the default cache.
    QString err;
    ASSERT_EQ(runXml2Html(QStringList{in, out} + folders, &err), 0) << err.toStdString();
    const QByteArray online = testsupport::readFile(out);
    EXPECT_TRUE(online.contains("Żebrowski"));
    const QStringList landed = filesUnder(buffer.path());
    // The form's own stylesheet lies directly in the buffer folder, while the one checked next is
    // kept under a folder named after its host.
    EXPECT_TRUE(landed.contains(QStringLiteral("PCC-3(6)_v1-0E.xsl"))) << landed.join(u' ').toStdString();
    EXPECT_TRUE(landed.contains(QStringLiteral("crd.gov.pl") + QString::fromStdString(kPosredniPath)));
    EXPECT_EQ(filesUnder(defaultCache), defaultBefore);

    // Offline from that folder: the same page, no request.
    env.host->stop();
    // Without this a second run that wrote nothing would still pass, as the comparison would read
    // the first run's page.
    QFile::remove(out);
    ASSERT_EQ(runXml2Html(QStringList{in, out} + folders, &err), 0) << err.toStdString();
    // Byte for byte the same page, so the stored files stand in fully for the fetched ones.
    EXPECT_EQ(testsupport::readFile(out), online);
    EXPECT_EQ(filesUnder(defaultCache), defaultBefore);
}
