// The XML-to-HTML transformer: identification, file names, the published PCC-3 stylesheet fetched from
// a loopback HTTPS host into the private cache (compared with xsltproc), hostile input, workers and
// the xml2html tool.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "fakes/StyleHostSetup.h"
#include "lib/download/XsltSharedState.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "TransformTestSupport.h"

using namespace fakes;
using transformtest::Deliveries;

namespace {

// Both this input and the expected output come from fixture files, so a changed fixture changes
// what the PCC-3 tests in this file check.
QByteArray pcc3Declaration() { return testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))); }

// Holds styl.xsl, the catalog, the shared templates and the invalid sample, which several tests
// read from here by name.
QString fixtureFolder() { return testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064")); }

// What xsltproc makes of the same files, every reference resolved into the fixture folder by a catalog.
QByteArray xsltprocReference(const QByteArray& xml)
{
    // The folder is removed when the function returns, by which time xsltproc has finished with
    // the input file.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.xml"));
    testsupport::writeFile(in, xml);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XML_CATALOG_FILES"), fixtureFolder() + QStringLiteral("/catalog.xml"));
    p.setProcessEnvironment(env);
    // With --nonet a reference that the catalog does not map makes no network request, so the
    // reference output depends on nothing but the fixture folder.
    p.start(QStringLiteral("xsltproc"), {QStringLiteral("--nonet"), fixtureFolder() + QStringLiteral("/styl.xsl"), in});
    // An empty array stands for failure: xsltproc could not be started, ran over 60 seconds or
    // ended with a non-zero code. Callers have to treat empty as "no reference", not as an empty
    // page.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

// Builds a small document around the given header. The namespace goes on the root element, where
// URLPath() is expected to find it, and the fixed KodUrzedu 0202 is what KodUS() should return. An
// empty header gives a document without a form code.
QByteArray declaration(const QString& root, const QString& header, const QString& ns = QStringLiteral("urn:test:form"))
{
    // The three-argument arg() fills the placeholders in one pass, so a percent sign inside the
    // header is not taken for a placeholder. %1 appears twice because the root name also closes
    // the document.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1 xmlns=\"%2\"><Naglowek>%3<KodUrzedu>0202</KodUrzedu>"
                          "</Naglowek><Dane>x</Dane></%1>")
        .arg(root, ns, header)
        .toUtf8();
}

} // namespace

// Runs one header after another through SetXML and compares the names derived from it. Spaces
// vanish and slashes or backslashes become hyphens in file names, while KodSystemowy() keeps the
// original text: "A/B\C (1)" with version "1" stays as it is there, but gives A-B-C(1)_v1.xsl.
TEST(TransformIdentifyTest, FormCodeVersionAndFileNames)
{
    QTemporaryDir cache;
    // The folder setting belongs to the process, not to a transformer, so it is cleared at the end
    // of the test. Otherwise later tests would be pointed at a folder that has been deleted.
    XsltShared::SetBufferDir(cache.path());
    // Expected values for one header. wersja keeps the whole version, yet file names stop at its
    // dot: "1.5" gives "_v1.5" but X_v1.xsl. A missing version becomes "_v0-0", and a leading v is
    // not doubled. xsd1 is the second schema name, built from the text of KodFormularza instead of
    // the system code: the separators case expects A-B_v1.xsd, not A-B-C_v1.xsd.
    struct Case {
        const char* name;
        QString header;
        QString kodSystemowy, wersja, xsl, xsd, xsd1;
    } cases[] = {
        {"code and version", QStringLiteral("<KodFormularza kodSystemowy=\"PIT-37 (21)\" wersjaSchemy=\"1-0E\">PIT-37</KodFormularza>"),
         QStringLiteral("PIT-37 (21)"), QStringLiteral("_v1-0E"), QStringLiteral("PIT-37(21)_v1-0E.xsl"),
         QStringLiteral("PIT-37(21)_v1-0E.xsd"), QStringLiteral("PIT-37_v1-0E.xsd")},
        {"no version", QStringLiteral("<KodFormularza kodSystemowy=\"X (1)\">X</KodFormularza>"), QStringLiteral("X (1)"),
         QStringLiteral("_v0-0"), QStringLiteral("X(1)_v0-0.xsl"), QStringLiteral("X(1)_v0-0.xsd"), QStringLiteral("X_v0-0.xsd")},
        {"version with v", QStringLiteral("<KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"v2\">X</KodFormularza>"),
         QStringLiteral("X"), QStringLiteral("_v2"), QStringLiteral("X_v2.xsl"), QStringLiteral("X_v2.xsd"), QStringLiteral("X_v2.xsd")},
        {"version with a dot", QStringLiteral("<KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1.5\">X</KodFormularza>"),
         QStringLiteral("X"), QStringLiteral("_v1.5"), QStringLiteral("X_v1.xsl"), QStringLiteral("X_v1.xsd"), QStringLiteral("X_v1.xsd")},
        {"variant instead of a system code", QStringLiteral("<KodFormularza>VAT-7</KodFormularza><WariantFormularza>22</WariantFormularza>"),
         QStringLiteral("VAT-7 (22)"), QStringLiteral("_v0-0"), QStringLiteral("VAT-7(22)_v0-0.xsl"), QStringLiteral("VAT-7(22)_v0-0.xsd"),
         QStringLiteral("VAT-7_v0-0.xsd")},
        {"separators in the code", QStringLiteral("<KodFormularza kodSystemowy=\"A/B\\C (1)\" wersjaSchemy=\"1\">A/B</KodFormularza>"),
         QStringLiteral("A/B\\C (1)"), QStringLiteral("_v1"), QStringLiteral("A-B-C(1)_v1.xsl"), QStringLiteral("A-B-C(1)_v1.xsd"),
         QStringLiteral("A-B_v1.xsd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXMLToHTML t;
        // The stylesheet is in the cache already: nothing is fetched.
        testsupport::writeFile(cache.filePath(c.xsl), "x");
        // Identification happens inside SetXML, so the getters below can be read without running a
        // transformation.
        t.SetXML(declaration(QStringLiteral("Deklaracja"), c.header));
        EXPECT_EQ(t.KodSystemowy(), c.kodSystemowy);
        EXPECT_EQ(t.WersjaSchemy(), c.wersja);
        EXPECT_EQ(t.XslFileName(), c.xsl);
        EXPECT_EQ(t.XsdFileName(), c.xsd);
        EXPECT_EQ(t.XsdFileName1(), c.xsd1);
        EXPECT_EQ(t.URLPath(), QStringLiteral("urn:test:form"));
        EXPECT_EQ(t.KodUS(), QStringLiteral("0202"));
        EXPECT_TRUE(t.InDataOk());
        // The error list is shared by the process, so a line left over from an earlier case would
        // fail here too.
        EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();
    }
    XsltShared::SetBufferDir(QString());
}

// SetXML itself reports a document it cannot use, before any transformation is asked for. The
// general processing line comes first and a more precise line may follow; malformed XML and a
// doubled form code get the general line alone.
TEST(TransformIdentifyTest, UnusableDocumentsGiveTheProcessingLineFirst)
{
    const QString processing = QStringLiteral("<font color=\"red\">Błąd przetwarzania danych wejściowych!</font><br>");
    // lines is the complete expected list in its order, so a surplus message fails a case just as
    // a missing one does.
    struct Case {
        const char* name;
        QByteArray xml;
        QStringList lines;
    } cases[] = {
        {"not XML", "this is not xml", {processing}},
        {"no namespace", "<Deklaracja><Naglowek><KodFormularza kodSystemowy=\"X\">X</KodFormularza></Naglowek></Deklaracja>",
         {processing, QStringLiteral("W pliku xml nie odnaleziono lokalizacji URL schematów xls, xsd.<br>")}},
        {"two form codes",
         declaration(QStringLiteral("D"), QStringLiteral("<KodFormularza kodSystemowy=\"X\">X</KodFormularza><KodFormularza>Y</KodFormularza>")),
         {processing}},
        {"no form code", declaration(QStringLiteral("D"), QString()),
         {processing, QStringLiteral("W pliku xml nie odnaleziono artybutu \"KodFormularza\".<br>")}},
        {"a DTD", "<?xml version=\"1.0\"?><!DOCTYPE D [<!ENTITY a \"b\">]><D xmlns=\"urn:x\"><KodFormularza kodSystemowy=\"X\">&a;</KodFormularza></D>",
         {processing, QStringLiteral("Dane wejściowe zawierają deklarację DTD, której program nie przyjmuje.<br>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXMLToHTML t;
        t.SetXML(c.xml);
        EXPECT_FALSE(t.InDataOk());
        // Has to be compared before RunTransform, because the delivery below empties the list.
        EXPECT_EQ(XsltShared::Errors(), c.lines);
        // A transformation afterwards adds nothing and hands the list over at once.
        Deliveries d;
        d.attach(t);
        t.RunTransform();
        // There is no waiting and no event loop between the run and this check: with unusable
        // input the result arrives inside the RunTransform call itself.
        ASSERT_EQ(d.got.size(), 1);
        EXPECT_EQ(d.got[0].count, c.lines.size());
        // Delivery took the lines out of the shared list, so they cannot turn up again in the next
        // case.
        EXPECT_EQ(TXMLToHTML::ErrCount(), 0);
    }
}

// Renders the same declaration twice: first through the blocking HTML() call with the host
// running, then through a worker after the host has stopped. Both results must equal the output of
// xsltproc byte for byte, which covers downloading, caching and both ways of starting a
// transformation.
TEST(TransformPcc3Test, PublishedStylesheetFromALoopbackHostThenFromTheCache)
{
    StyleHostSetup env;
    env.publishPcc3();
    env.shipSharedStylesheets();
    const QByteArray xml = pcc3Declaration();
    const QByteArray reference = xsltprocReference(xml);
    // Without this check a failed xsltproc run would give an empty reference, and two empty
    // results would then count as equal to it.
    ASSERT_FALSE(reference.isEmpty());

    QByteArray online, offline;
    {
        // The block ends the first transformer's life before the host is stopped, so the second
        // one starts without any of its members.
        TXMLToHTML t;
        t.SetXML(xml);
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        EXPECT_EQ(t.XslFileName(), QStringLiteral("PCC-3(6)_v1-0E.xsl"));
        online = t.HTML();
        EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();
    }
    // The form's own stylesheet is cached under the name derived from its code and version. The
    // stylesheets it refers to are stored under their host name and path instead, so the two kinds
    // are looked up differently.
    EXPECT_TRUE(env.cacheEntries().contains(QStringLiteral("PCC-3(6)_v1-0E.xsl")));
    EXPECT_TRUE(env.cacheEntries().contains(QStringLiteral("crd.gov.pl") + QString::fromStdString(kPosredniPath)));
    EXPECT_TRUE(env.cacheEntries().contains(QStringLiteral("crd.gov.pl") + QString::fromStdString(kOrdZuXslPath)));

    // From here nothing can be fetched from the host, so the second result has to be made from
    // what the first run left behind.
    env.host->stop();
    {
        TXMLToHTML t;
        Deliveries d;
        // The receiver is attached before the document is set, so that no delivery can be missed.
        d.attach(t);
        t.SetXML(xml);
        ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
        t.RunTransform();
        d.waitFor(t, 1);
        // An assertion rather than an expectation, since the lines below index the first delivery.
        ASSERT_EQ(d.got.size(), 1);
        EXPECT_EQ(d.got[0].count, 0) << d.got[0].errors.toStdString();
        offline = d.got[0].html;
    }
    EXPECT_EQ(online, reference);
    EXPECT_EQ(offline, reference);
    // Looks for values from the declaration, several with Polish letters, so that the test also
    // fails if xsltproc and the transformer agree on a page that lacks the data or has its
    // encoding damaged.
    const QString text = QString::fromUtf8(offline);
    for (const char* value : {"Żebrowski", "Łukasz", "87112304572", "Piotrkowska", "90-447", "URZĄD SKARBOWY ŁÓDŹ-GÓRNA"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(value))) << value;
}

// Validation is part of SetXML: the schema is fetched and the errors are listed without any call
// that transforms. One transformer takes a valid document and then an invalid one.
TEST(TransformPcc3Test, ValidationAgainstTheDownloadedSchema)
{
    StyleHostSetup env;
    env.publishPcc3();
    env.shipSharedStylesheets();
    TXMLToHTML t;
    // Must be switched on before SetXML, which is where the document is checked.
    t.setValidateInData(true);
    t.SetXML(pcc3Declaration());
    EXPECT_TRUE(t.InDataOk());
    EXPECT_EQ(TXMLToHTML::ErrCount(), 0) << TXMLToHTML::ErrTx().toStdString();
    EXPECT_TRUE(env.cacheEntries().contains(QStringLiteral("PCC-3(6)_v1-0E.xsd")));

    t.SetXML(testsupport::readFile(fixtureFolder() + QStringLiteral("/sample_invalid_output.xml")));
    const QStringList lines = XsltShared::Errors();
    // Guards the indexing below. The report is a paragraph: an opening tag, the heading, the
    // single errors and a closing tag.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("<p>"));
    EXPECT_EQ(lines[1], QStringLiteral("<strong><font color=\"red\">Walidacja wykazała błędy.</font><br></strong>"));
    EXPECT_EQ(lines.last(), QStringLiteral("</p>"));
    // The concrete error has to name the offending field; the heading alone would not help the
    // user.
    EXPECT_TRUE(TXMLToHTML::ErrTx().contains(QStringLiteral("PESEL"))) << TXMLToHTML::ErrTx().toStdString();
}

// Tries three ways of pulling a local file into a document: an external entity, an external DTD
// and XInclude, the last both as XML and as text. The marker must not show up in the page, the
// kept XML or the error list.
TEST(TransformHostileTest, ExternalEntitiesAndXIncludesNeverReachTheOutput)
{
    QTemporaryDir cache;
    XsltShared::SetBufferDir(cache.path());
    // The marker files lie in the very folder that serves as cache and as read-only folder, so the
    // test does not depend on the files being out of reach: the reference itself must not be
    // followed.
    XsltShared::SetReadOnlyDir(cache.path());
    const QString marker = QStringLiteral("MARKER-7d1f0c");
    testsupport::writeFile(cache.filePath(QStringLiteral("marker.xml")), ("<m>" + marker + "</m>").toUtf8());
    testsupport::writeFile(cache.filePath(QStringLiteral("marker.txt")), marker.toUtf8());
    // Copies the whole input tree and also prints its text value, so a marker that got into the
    // parsed document would appear in the result wherever it sat.
    const QByteArray copyAll =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"html\"/><xsl:template match=\"/\"><html><body><xsl:copy-of select=\"/\"/>"
        "<p><xsl:value-of select=\"/\"/></p></body></html></xsl:template></xsl:stylesheet>";
    // The name matches the code "X (1)" and version "1" from the header below, so SetXML finds the
    // stylesheet in the cache and needs no host.
    testsupport::writeFile(cache.filePath(QStringLiteral("X(1)_v1.xsl")), copyAll);
    const QString head = QStringLiteral("<Naglowek><KodFormularza kodSystemowy=\"X (1)\" wersjaSchemy=\"1\">X</KodFormularza></Naglowek>");
    const QByteArray documents[] = {
        ("<?xml version=\"1.0\"?><!DOCTYPE D [<!ENTITY e SYSTEM \"" + cache.filePath(QStringLiteral("marker.txt")) +
         "\">]><D xmlns=\"urn:x\">" + head + "<a>&e;</a></D>").toUtf8(),
        ("<?xml version=\"1.0\"?><!DOCTYPE D SYSTEM \"marker.xml\"><D xmlns=\"urn:x\">" + head + "</D>").toUtf8(),
        ("<D xmlns=\"urn:x\" xmlns:xi=\"http://www.w3.org/2001/XInclude\">" + head +
         "<xi:include href=\"marker.xml\"/><xi:include href=\"marker.txt\" parse=\"text\"/></D>").toUtf8(),
    };
    for (const QByteArray& doc : documents) {
        SCOPED_TRACE(doc.toStdString());
        TXMLToHTML t;
        t.SetXML(doc);
        const QByteArray html = t.HTML();
        EXPECT_FALSE(html.contains(marker.toUtf8()));
        EXPECT_FALSE(t.XML().contains(marker.toUtf8()));
        EXPECT_FALSE(TXMLToHTML::ErrTx().contains(marker));
        QByteArray direct;
        // Calls the transformation without SetXML in front of it, so the parsing done there is
        // tested on its own. The return value is ignored: refusing the document and rendering it
        // without the marker are both acceptable.
        DataTransform(cache.filePath(QStringLiteral("X(1)_v1.xsl")), {}, doc, false, direct, nullptr, false);
        EXPECT_FALSE(direct.contains(marker.toUtf8()));
    }
    // The XInclude document itself is shown, with its include elements left as they are.
    TXMLToHTML t;
    // Index 2 is the XInclude document. It must be accepted and shown; otherwise the checks above
    // could pass merely because nothing was rendered at all.
    t.SetXML(documents[2]);
    EXPECT_TRUE(t.InDataOk());
    EXPECT_TRUE(t.HTML().contains("include"));
    XsltShared::SetBufferDir(QString());
    XsltShared::SetReadOnlyDir(QString());
    // The refused documents leave error lines in the shared state, which the next test must not
    // inherit.
    XsltShared::ClearState();
}

// Each entity holds ten references to the one before it. a0 has 20 characters, a1 would have 200,
// and a11, which the form code refers to, would reach 20 times 10 to the 11th, or two million
// million characters.
TEST(TransformHostileTest, EntityExpansionIsRefusedQuickly)
{
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE D [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxx\">";
    for (int i = 1; i < 12; ++i)
        bomb += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">").arg(i).arg(i - 1).toUtf8();
    bomb += "]><D xmlns=\"urn:x\"><KodFormularza kodSystemowy=\"X\">&a11;</KodFormularza></D>";
    TXMLToHTML t;
    t.SetXML(bomb);
    EXPECT_FALSE(t.InDataOk());
    // The source text is itself shorter than 1000 characters, so this limit is exceeded only if
    // entities were expanded into the kept XML.
    EXPECT_LT(t.XML().size(), 1000);
    QByteArray html;
    EXPECT_FALSE(DataTransform(QString(), {}, bomb, false, html, nullptr, false));
    EXPECT_TRUE(html.isEmpty());
    XsltShared::ClearState();
}

// A second RunTransform before the first has delivered must not lead to two results: the receiver
// gets one, complete and without errors.
TEST(TransformWorkerTest, TwoRunsInARowDeliverOneResult)
{
    StyleHostSetup env;
    env.publishPcc3();
    env.shipSharedStylesheets();
    TXMLToHTML t;
    Deliveries d;
    d.attach(t);
    t.SetXML(pcc3Declaration());
    ASSERT_TRUE(t.InDataOk());
    t.RunTransform();
    t.RunTransform();
    d.waitFor(t, 1);
    // Waiting for one delivery does not prove that there is no second. These rounds give a late
    // result the chance to come through the event loop before the count is checked.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(d.got.size(), 1);
    EXPECT_EQ(d.got[0].count, 0) << d.got[0].errors.toStdString();
    EXPECT_TRUE(d.got[0].html.contains("Żebrowski"));
}

// A run that starts with the cancel flag set delivers during the call, without a wait, and its
// error text is the cancellation line alone.
TEST(TransformWorkerTest, CancelThenRunDeliversTheCancellationLine)
{
    TXMLToHTML t;
    Deliveries d;
    d.attach(t);
    t.SetXML(declaration(QStringLiteral("D"), QStringLiteral("<KodFormularza kodSystemowy=\"X\">X</KodFormularza>")));
    t.Cancel();
    t.RunTransform();
    ASSERT_EQ(d.got.size(), 1);
    EXPECT_EQ(d.got[0].count, 1);
    // Receivers get the error list as one string in which a line ends with a carriage return and
    // line feed.
    EXPECT_EQ(d.got[0].errors, QStringLiteral("Anulowano generowanie podglądu dokumentu.<br>\r\n"));
    // The flag is shared by the process, so it is put back by hand; left set, it could cancel
    // transformations in other tests.
    XsltShared::CancelFlag() = false;
}

TEST(TransformWorkerTest, ATransformerDestroyedWhileItsWorkerRunsDeliversNothing)
{
    StyleHostSetup env;
    env.publishPcc3();
    env.shipSharedStylesheets();
    // Declared outside the block because the handler refers to it and it is read after the
    // transformer is gone.
    int delivered = 0;
    {
        TXMLToHTML t;
        t.OnEndTransform = [&](QObject*, const QByteArray&, const QString&, int) { ++delivered; };
        t.SetXML(pcc3Declaration());
        t.RunTransform();
    }   // stops and joins its worker
    // A result queued just before the destruction would be handed over by the event loop, so the
    // loop has to run before the count means anything.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(delivered, 0);
}

// Removal is a single pass over elements that are empty in the source, written either as one tag
// or as a pair. A parent that loses its last child this way is kept.
TEST(TransformMiscTest, RemoveBlancNodeDropsEmptyElements)
{
    QTemporaryDir cache;
    XsltShared::SetBufferDir(cache.path());
    testsupport::writeFile(cache.filePath(QStringLiteral("X_v1.xsl")), "x");
    TXMLToHTML t;
    // Takes effect in SetXML, so it has to be set first; XML() then returns the reduced document.
    t.setRemoveBlancNode(true);
    t.SetXML("<D xmlns=\"urn:x\"><Naglowek><KodFormularza kodSystemowy=\"X\" wersjaSchemy=\"1\">X</KodFormularza></Naglowek>"
             "<Pusty/><Pusty2></Pusty2><Rodzic><Pusty/></Rodzic><Pelny>1</Pelny></D>");
    EXPECT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    // One search covers both elements, since Pusty is also the beginning of Pusty2.
    EXPECT_FALSE(t.XML().contains("Pusty"));
    EXPECT_TRUE(t.XML().contains("<Rodzic"));   // left empty only by the removal: stays
    EXPECT_TRUE(t.XML().contains("<Pelny>1</Pelny>"));
    XsltShared::SetBufferDir(QString());
}

// Covers the helpers that prepare text for display: cutting long pages, dropping comment markers
// in styles, and indenting XML.
TEST(TransformMiscTest, ReceiversCutVeryLongHtml)
{
    const QByteArray longHtml(kMaxShownHtmlChars + 10, 'a');
    const QString shown = HtmlToShow(longHtml);
    // Ten characters over the limit are replaced by the notice. The notice is added after the cut,
    // so the shown text is longer than the limit by the length of the notice.
    EXPECT_EQ(shown.size(), kMaxShownHtmlChars + QStringLiteral("... Zbyt dużo danych do wyświetlenia!").size());
    EXPECT_TRUE(shown.endsWith(QStringLiteral("... Zbyt dużo danych do wyświetlenia!")));
    // Text below the limit comes back whole, decoded from UTF-8 and without the notice.
    EXPECT_EQ(HtmlToShow("<p>ż</p>"), QStringLiteral("<p>ż</p>"));
    // A character of two UTF-16 units across the limit is left out whole, never cut in half.
    const QByteArray emojiAtLimit = QByteArray(kMaxShownHtmlChars - 1, 'a') + "\xF0\x9F\x98\x80" + "bbb";
    // The emoji takes two UTF-16 units, the last one inside the limit and the first one beyond it.
    // Cutting exactly at the limit would keep half a character, so the result is one unit shorter
    // than the limit before the notice.
    const QString cut = HtmlToShow(emojiAtLimit);
    EXPECT_EQ(cut, QString(kMaxShownHtmlChars - 1, u'a') + QStringLiteral("... Zbyt dużo danych do wyświetlenia!"));
    // Comment markers inside style elements (and only there) are dropped for the text browser.
    const struct {
        const char* html;
        const char* shown;
    } styles[] = {
        {"<style type=\"text/css\">p{}\n<!--@media print {}</style><p>x<!-- y --></p>",
         "<style type=\"text/css\">p{}\n@media print {}</style><p>x<!-- y --></p>"},
        {"<STYLE><!-- a{} --></STYLE ><style>b{}</style>", "<STYLE> a{} </STYLE ><style>b{}</style>"},
        {"<p>no style <!-- here --></p>", "<p>no style <!-- here --></p>"},
    };
    // The cases include an opening marker without its closing one, tags in capitals and an end tag
    // with a space before its bracket. Comments outside style elements must survive unchanged.
    for (const auto& c : styles)
        EXPECT_EQ(WithoutCommentMarkersInStyles(QString::fromUtf8(c.html)), QString::fromUtf8(c.shown)) << c.html;
    // Formatting adds the XML declaration, indents by two spaces and ends with a line break. Input
    // that cannot be parsed gives an empty array, as the next check shows.
    EXPECT_EQ(FormatXML("<a><b/></a>"), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b/>\n</a>\n"));
    EXPECT_TRUE(FormatXML("not xml").isEmpty());
}

// The error lines are fragments of HTML, so text taken from the document has to be escaped before
// it is put into them.
TEST(TransformMiscTest, ErrorTextsAreEscapedInFragments)
{
    // Nothing is published on the host here, so looking for this form's stylesheet must end in an
    // error line that quotes the address.
    StyleHostSetup env;
    TXMLToHTML t;
    // The namespace address goes into the error lines; markup in it must not become markup.
    t.SetXML("<D xmlns='http://crd.gov.pl/a\"b/'><KodFormularza kodSystemowy=\"X\">X</KodFormularza></D>");
    const QString errors = TXMLToHTML::ErrTx();
    EXPECT_TRUE(errors.contains(QStringLiteral("Błąd połączenia z adresem: http://crd.gov.pl/a&quot;b/")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("a\"b")));
    // A namespace name that cannot be written out again is an unusable document, not a silent failure.
    t.SetXML("<D xmlns=\"http://crd.gov.pl/&lt;i&gt;/\"><KodFormularza kodSystemowy=\"X\">X</KodFormularza></D>");
    // value(0) returns an empty string for an empty list, so a missing message fails the
    // comparison instead of indexing past the end.
    EXPECT_EQ(XsltShared::Errors().value(0), QStringLiteral("<font color=\"red\">Błąd przetwarzania danych wejściowych!</font><br>"));
}

// --- xml2html ------------------------------------------------------------------------------------

namespace {
// Outcome of one run of the tool: its exit code, or -1 if it crashed, and its standard error
// decoded from UTF-8.
struct ToolRun {
    int code;
    QString err;
};
ToolRun runXml2Html(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(XML2HTML_PATH), args);
    p.waitForFinished(120000);
    // The separate -1 keeps a crash apart from exit code 1, which the tests below expect for an
    // ordinary failure.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

// Runs the built tool as a process of its own through success, failed validation, a missing input
// file and broken XML. Success means code 0 and a written file; the failures mean code 1 and a
// readable message on standard error.
TEST(Xml2HtmlTest, WritesTheHtmlOrFailsWithThePolishMessage)
{
    StyleHostSetup env;
    env.publishPcc3();
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("pcc3.xml")), out = work.filePath(QStringLiteral("pcc3.html"));
    testsupport::writeFile(in, pcc3Declaration());
    testsupport::writeFile(env.readOnly.filePath(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl")),
                           testsupport::readFile(fixtureFolder() + QStringLiteral("/WspolneSzablonyWizualizacji_v15-0E.xsl")));
    // Folders set through XsltShared hold for this process only, so the tool has to be told about
    // them on its command line.
    const QStringList folders{QStringLiteral("--buffer-dir"), env.cache.path(), QStringLiteral("--readonly-dir"), env.readOnly.path()};

    ToolRun r = runXml2Html(QStringList{in, out, QStringLiteral("--validate")} + folders);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(testsupport::readFile(out), xsltprocReference(pcc3Declaration()));

    const QString invalid = fixtureFolder() + QStringLiteral("/sample_invalid_output.xml");
    r = runXml2Html(QStringList{invalid, out, QStringLiteral("--validate")} + folders);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Walidacja wykazała błędy."))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("PESEL")));
    // The library's messages carry HTML tags; on the terminal they must arrive as plain text.
    EXPECT_FALSE(r.err.contains(u'<'));

    // The same invalid document passes here because schema errors matter only when validation was
    // asked for.
    r = runXml2Html(QStringList{invalid, out} + folders);   // without validation it is shown
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    // This input was never written, so the message has to be about reading the file and not about
    // its content.
    r = runXml2Html({work.filePath(QStringLiteral("brak.xml")), out});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Nie można odczytać pliku"))) << r.err.toStdString();

    // Overwrites the valid input with an unfinished tag, which can be read as a file but not
    // parsed.
    testsupport::writeFile(in, "<zle");
    r = runXml2Html(QStringList{in, out} + folders);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Błąd przetwarzania danych wejściowych!"))) << r.err.toStdString();
}

// Offline (run in a network namespace of its own, where no route leads anywhere) the error list says only
// that there is no connection; the tool names what it could not fetch, from where, into which folder.
TEST(Xml2HtmlTest, OfflineItNamesTheStylesheetAndSchemaItCouldNotFetch)
{
    // Creating a user and network namespace may be forbidden on the machine. A trial run with a
    // command that does nothing tells that apart from a failure of the tool, and the test is then
    // skipped.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no network namespace can be made here: " << probe.readAllStandardError().toStdString();
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("pcc3.xml")), out = work.filePath(QStringLiteral("pcc3.html"));
    testsupport::writeFile(in, pcc3Declaration());
    // Spaces, brackets and Polish letters in the folder name check that it passes through the
    // command line and returns unaltered in the message.
    const QString cache = work.filePath(QStringLiteral("pusty [podręczny] źółć"));
    ASSERT_TRUE(QDir().mkpath(cache));
    // Runs the tool inside a new network namespace with the cache folder set; extra adds options
    // such as --validate to the same command.
    const auto offline = [&](const QStringList& extra) {
        QProcess p;
        p.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-rn"), QStringLiteral(XML2HTML_PATH), in, out,
                                                      QStringLiteral("--buffer-dir"), cache} + extra);
        p.waitForFinished(120000);
        return ToolRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
    };
    const QString noConnection = QStringLiteral("Brak aktywanego połączenia z internetem.\n");
    // The messages are compared whole, so anything else the tool printed to standard error would
    // fail the test as well.
    const QString from = QStringLiteral(" ze strony formularza http://crd.gov.pl/wzor/2023/12/13/13064/ do folderu %1.\n").arg(cache);

    ToolRun r = offline({});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, noConnection + QStringLiteral("Nie pobrano arkusza stylów PCC-3(6)_v1-0E.xsl") + from);

    // With validation the schema is needed too, so both names appear in one sentence instead of
    // two separate messages.
    r = offline({QStringLiteral("--validate")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, noConnection + QStringLiteral("Nie pobrano arkusza stylów PCC-3(6)_v1-0E.xsl ani schematu PCC-3(6)_v1-0E.xsd") + from);

    // The stylesheet already in the cache: only the schema is missing.
    testsupport::writeFile(QDir(cache).filePath(QStringLiteral("PCC-3(6)_v1-0E.xsl")),
                           testsupport::readFile(fixtureFolder() + QStringLiteral("/styl.xsl")));
    r = offline({QStringLiteral("--validate")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, noConnection + QStringLiteral("Nie pobrano schematu PCC-3(6)_v1-0E.xsd") + from);
    // None of the three runs may have left a result file, as each of them failed.
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(Xml2HtmlTest, StartsWithoutWindowLibrariesOrTheHttpsLibraries)
{
    // Every library named here would be loaded and relocated at each start; libcurl and OpenSSL come
    // with the first download only, and nothing of the sending engine (libzip) is needed at all.
    QProcess p;
    // Reads the dynamic section of the executable, which lists the libraries it names directly. A
    // library reached only through one of those would not appear here.
    p.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(XML2HTML_PATH)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString dynamic = QString::fromUtf8(p.readAllStandardOutput());
    // Makes sure readelf really printed a list; with empty output the searches below would find
    // nothing and the test would pass without checking anything.
    ASSERT_TRUE(dynamic.contains(QStringLiteral("(NEEDED)"))) << dynamic.toStdString();
    // The names are searched as parts of the output, so version suffixes do not matter and
    // libQt6WebEngine also matches longer names that begin the same way.
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6WebEngine", "libQt6PrintSupport", "libcurl", "libssl", "libcrypto", "libzip"})
        EXPECT_FALSE(dynamic.contains(QLatin1String(library))) << library << "\n" << dynamic.toStdString();
}

// --- a generation and transformations at the same time --------------------------------------------

TEST(TransformWorkerTest, AGenerationAndTransformationsAtTheSameTimeDoNotCrash)
{
    StyleHostSetup env;
    env.publishPcc3();
    env.shipSharedStylesheets();
    TZestawFormularzy forms;
    forms.LoadFromStrings(ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    TFormulData* form = nullptr;
    // Picks the first form whose ID is "1" and stops there. The pointer stays null if the example
    // has none, which the assertion below catches before it is used.
    for (int i = 0; i < forms.Count() && !form; ++i)
        if (forms.Items(i)->ID() == QLatin1String("1")) form = forms.Items(i);
    ASSERT_NE(form, nullptr);
    InstallGeneratorEngines();

    TXMLToHTML t;
    Deliveries d;
    d.attach(t);
    t.SetXML(pcc3Declaration());
    ASSERT_TRUE(t.InDataOk()) << TXMLToHTML::ErrTx().toStdString();
    for (int round = 0; round < 3; ++round) {
        t.RunTransform();   // a worker transforms while the generator's worker builds and validates
        TDataXSDXML generator;
        generator.SetIsOrgValue(true);
        generator.SetMainFormulDataToXML(form);
        QString xml, forUser, attachments;
        bool userBreak = false;
        EXPECT_TRUE(generator.GenerateXML(false, true, xml, forUser, attachments, userBreak))
            << generator.ListaBledowXML().join(u'\n').toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("Żebrowski")));
        // Deliveries collects results across the rounds, so round 0 waits for one, round 1 for two
        // and round 2 for three. Waiting here also keeps the next RunTransform from replacing a
        // run that has not delivered yet, which would leave fewer than three results.
        d.waitFor(t, round + 1);
    }
    ASSERT_EQ(d.got.size(), 3);
    for (const auto& one : d.got) EXPECT_TRUE(one.html.contains("Żebrowski")) << one.errors.toStdString();
}

// A compiled stylesheet may be used again for the same path, but not once the file behind that
// path has changed.
TEST(TransformMiscTest, AChangedStylesheetFileIsCompiledAgain)
{
    QTemporaryDir dir;
    XsltShared::SetBufferDir(dir.path());
    const QString path = dir.filePath(QStringLiteral("s.xsl"));
    // Builds a stylesheet that ignores its input and prints a fixed text, so the result tells
    // which version of the file was used.
    auto stylesheet = [](const char* text) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>"
                          "<xsl:template match=\"/\">") + text + "</xsl:template></xsl:stylesheet>";
    };
    QByteArray html;
    testsupport::writeFile(path, stylesheet("pierwszy"));
    ASSERT_TRUE(DataTransform(path, {}, "<a/>", false, html, nullptr, false));
    EXPECT_EQ(html, QByteArray("pierwszy"));
    ASSERT_TRUE(DataTransform(path, {}, "<b/>", false, html, nullptr, false));   // the compiled one again
    EXPECT_EQ(html, QByteArray("pierwszy"));
    // The new text is longer than the old one, so the two files differ in size as well and not
    // just in their time of writing, which could be nearly the same.
    testsupport::writeFile(path, stylesheet("drugi, dłuższy"));
    ASSERT_TRUE(DataTransform(path, {}, "<a/>", false, html, nullptr, false));
    EXPECT_EQ(QString::fromUtf8(html), QStringLiteral("drugi, dłuższy"));
    XsltShared::SetBufferDir(QString());
}

// With saving switched on by the fourth argument, the result goes next to the stylesheet under the
// same base name: wynik.xsl gives wynik.htm.
TEST(TransformMiscTest, TheSavedResultReplacesTheOldOneOrIsGone)
{
    QTemporaryDir dir;
    XsltShared::SetBufferDir(dir.path());
    const QString style = dir.filePath(QStringLiteral("wynik.xsl"));
    testsupport::writeFile(style, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet version=\"1.0\" "
                                  "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>"
                                  "<xsl:template match=\"/\">nowy</xsl:template></xsl:stylesheet>");
    const QString saved = dir.filePath(QStringLiteral("wynik.htm"));
    // An older result is put there first, so the test can tell replacing it from merely creating a
    // file.
    testsupport::writeFile(saved, "stary");
    QByteArray html;
    ASSERT_TRUE(DataTransform(style, {}, "<a/>", true, html, nullptr, false));
    EXPECT_EQ(testsupport::readFile(saved), QByteArray("nowy"));
    // A failed transformation leaves no result file, not even the older one.
    EXPECT_FALSE(DataTransform(style, {}, "", true, html, nullptr, false));
    // A stale page left behind could be mistaken for the result of the failed run.
    EXPECT_FALSE(QFile::exists(saved));
    // Comparing the full listing also shows that no temporary file remains in the folder after the
    // success and the failure.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("wynik.xsl")});
    XsltShared::SetBufferDir(QString());
    XsltShared::ClearState();
}
