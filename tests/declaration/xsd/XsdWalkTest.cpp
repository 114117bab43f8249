// The generation walk: golden documents of small models with choices, repeats and optional parts.
#include "XsdModelBuilder.h"

#include "lib/foundation/XmlHandles.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"

#include "support/ScopedState.h"
#include <gtest/gtest.h>
#include <libxml/parser.h>

using namespace xsdtest;

namespace {

// Ends with its own CRLF, and body() relies on that: it cuts exactly this text off the front of a
// generated document, so the declaration's line end never shows up in the expected strings.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");

// Every path of the model gets a value entry whose expression is the path itself, unless told otherwise.
struct Walk {
    TVYRXSDXML engine;
    // Initialised from engine, so it must stay declared after it; members are constructed in
    // declaration order, whatever order an initialiser list would suggest.
    ModelBuilder b{engine};
    ScriptedHost host;
    TXSDElement* root = nullptr;

    Walk()
    {
        // The two maps are reached through XSDUnit() and outlive a Walk, so entries left by
        // another test would add values or conditions to this model. They are cleared before the
        // first value() call below and again in the destructor.
        XSDUnit().ValueMap.Clear();
        XSDUnit().ConditionMap.Clear();
        host.attach(engine);
        root = b.root(QStringLiteral("Deklaracja"));
        engine.FAtrybutySchemy.Add(QStringLiteral("xmlns:tns=http://example.test/wzor/"));
        // Optional, with the address as its fixed value. The fixed value alone does not put the
        // declaration into the document, as NamespaceDeclarationNeedsAValue shows; the value
        // callback has to return the address too.
        auto* ns = b.attribute(root, QStringLiteral("xmlns:tns"), txsdString, false,
                               OleVariant::Text(QStringLiteral("http://example.test/wzor/")));
        (void)ns;
        // Because this entry exists, each test's value callback is also asked for the namespace
        // and has to answer with the address. A callback that returns null for it produces a root
        // tag without xmlns:tns, which no longer matches wrap().
        value(QStringLiteral("tns:Deklaracja.xmlns:tns"));
    }
    ~Walk()
    {
        XSDUnit().ValueMap.Clear();
        XSDUnit().ConditionMap.Clear();
    }
    // Keys follow the engine's path form: only the last element step has the tns: prefix, as in
    // Deklaracja.Naglowek.tns:KodFormularza, and an attribute name follows its prefixed element,
    // as in Deklaracja.tns:P.a. Sequences and choices add no step to a value path. An empty expr
    // means "use the path", so an empty expression cannot be registered here.
    void value(const QString& path, const QString& expr = QString())
    {
        XSDUnit().ValueMap.Add(path, expr.isEmpty() ? path : expr);
    }
    // Unlike value(), there is no default expression. For an element inside a choice or an
    // optional sequence the path has an extra package step, as in Deklaracja.sequence1.tns:B.
    void condition(const QString& path, const QString& expr)
    {
        XSDUnit().ConditionMap.Add(path, expr);
    }
    // Each call runs a complete new generation over the same model, while the host's recorded
    // calls and error lines keep adding up until the test clears them. The checks do not stop the
    // test, so the cutting happens even after a mismatch. It needs a model with a root: without
    // one the output is the declaration alone and there are no two characters left to chop.
    QString body()
    {
        QString xml = engine.ReturnXML();
        EXPECT_TRUE(xml.startsWith(kDecl)) << xml.toStdString();
        EXPECT_TRUE(xml.endsWith(QStringLiteral("\r\n")));
        return xml.mid(kDecl.size()).chopped(2);
    }
};

const char* kRootOpen = "<tns:Deklaracja xmlns:tns=\"http://example.test/wzor/\">";

// Takes the inner XML as UTF-8 bytes. Tests that build the content as a QString start from
// wrap("") and replace the closing tag with their content plus the closing tag.
QString wrap(const char* inner)
{
    return QString::fromUtf8(kRootOpen) + QString::fromUtf8(inner) + QStringLiteral("</tns:Deklaracja>");
}

// Covers what is written when a value is missing. Wymagany has no entry and is required, so it
// appears as an empty tag; Opcja has an entry but a null value and is optional, so it disappears.
// Kontener is optional too, yet it is written empty although its only child is left out.
TEST(XsdWalk, RequiredOptionalAndContainers)
{
    Walk w;
    TXSDClass* nag = w.b.element(w.root, QStringLiteral("Naglowek"));
    TXSDClass* seq = w.b.sequence(nag);
    w.b.element(seq, QStringLiteral("KodFormularza"), txsdString);
    w.b.element(seq, QStringLiteral("Wymagany"), txsdString);          // no value entry: written empty
    w.b.element(seq, QStringLiteral("Opcja"), txsdString, 0, 1);       // optional leaf, null value
    TXSDClass* kontener = w.b.element(seq, QStringLiteral("Kontener"), txsd1type, 0, 1);
    w.b.element(w.b.sequence(kontener), QStringLiteral("Pole"), txsdString, 0, 1);
    w.value(QStringLiteral("Deklaracja.Naglowek.tns:KodFormularza"));
    w.value(QStringLiteral("Deklaracja.Naglowek.tns:Opcja"));
    // The callback receives the expression registered in the value map, which here is the path
    // itself, so matching on the end of the string is enough to tell the elements apart.
    w.host.value = [](const QString& expr, int, std::uint16_t) {
        if (expr.endsWith(QLatin1String("xmlns:tns")))
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        if (expr.endsWith(QLatin1String("KodFormularza")))
            return OleVariant::Text(QStringLiteral("PCC-3"));
        return OleVariant::Null();
    };
    // a required element is written even when its value callback says "do not use"
    w.host.use = [](const QString& expr, int) { return !expr.endsWith(QLatin1String("KodFormularza")); };
    EXPECT_EQ(w.body(), wrap("<tns:Naglowek><tns:KodFormularza>PCC-3</tns:KodFormularza><tns:Wymagany/>"
                             "<tns:Kontener/></tns:Naglowek>"));
    EXPECT_TRUE(w.host.errorLines.isEmpty()) << w.host.errorLines.join(QLatin1Char('\n')).toStdString();
}

// Checks which number reaches the value callback. In the third row Nr gets 2, the two Kod elements
// get 0 and 1 from their own repetition, and Po gets 0 instead of 2 because it follows a repeated
// sibling.
TEST(XsdWalk, RepeatsWithOccurrenceNumbers)
{
    Walk w;
    TXSDClass* seq = w.b.sequence(w.root);
    TXSDClass* wiersz = w.b.element(seq, QStringLiteral("Wiersz"), txsd1type, 0, 3);
    TXSDClass* s2 = w.b.sequence(wiersz);
    w.b.element(s2, QStringLiteral("Nr"), txsdInt);                    // receives the row's number
    w.b.element(s2, QStringLiteral("Kod"), txsdString, 0, 2);          // counts its own occurrences
    w.b.element(s2, QStringLiteral("Po"), txsdInt);                    // after a repeated sibling: 0
    w.value(QStringLiteral("Deklaracja.Wiersz.tns:Nr"), QStringLiteral("nr"));
    w.value(QStringLiteral("Deklaracja.Wiersz.tns:Kod"), QStringLiteral("kod"));
    w.value(QStringLiteral("Deklaracja.Wiersz.tns:Po"), QStringLiteral("po"));
    w.host.value = [](const QString& expr, int i, std::uint16_t) {
        if (expr == QLatin1String("kod"))
            return OleVariant::Text(QStringLiteral("K%1").arg(i));
        if (expr == QLatin1String("nr") || expr == QLatin1String("po"))
            return OleVariant::Int(i);
        return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
    };
    // The only placeholder is the row number in Nr; everything else is the same in each row, which
    // is what pins Kod and Po to numbers that do not depend on the row.
    const char* row = "<tns:Wiersz><tns:Nr>%1</tns:Nr><tns:Kod>K0</tns:Kod><tns:Kod>K1</tns:Kod><tns:Po>0</tns:Po></tns:Wiersz>";
    QString rows;
    for (int i = 0; i < 3; ++i)
        rows += QString::fromUtf8(row).arg(i);
    // wrap() accepts only a C string, so the rows are put in by replacing the closing tag of an
    // empty document with the rows followed by that tag.
    EXPECT_EQ(w.body(), wrap("").replace(QStringLiteral("</tns:Deklaracja>"), rows + QStringLiteral("</tns:Deklaracja>")));

    // a script limits the repetition
    wiersz->SetMaxCount(2);
    rows.clear();
    for (int i = 0; i < 2; ++i)
        rows += QString::fromUtf8(row).arg(i);
    EXPECT_EQ(w.body(), wrap("").replace(QStringLiteral("</tns:Deklaracja>"), rows + QStringLiteral("</tns:Deklaracja>")));
}

// The same condition is run in two modes. Without a MaxCount the first failing pass ends the
// repetition; with one, a failing pass is merely skipped and later passes still get their turn.
TEST(XsdWalk, RepeatEndsWhenItsConditionFails)
{
    Walk w;
    // Raises the engine's limit to the same 300 that is given to Poz as its maximum, so only the
    // condition can end the first run early.
    w.engine.UnboundedValue = 300;
    TXSDClass* poz = w.b.element(w.root, QStringLiteral("Poz"), txsdInt, 0, 300);
    w.value(QStringLiteral("Deklaracja.tns:Poz"), QStringLiteral("v"));
    w.condition(QStringLiteral("Deklaracja.tns:Poz"), QStringLiteral("c"));
    w.host.value = [](const QString& expr, int i, std::uint16_t) {
        return expr == QLatin1String("v") ? OleVariant::Int(10 + i) : OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
    };
    // True for passes 0, 1 and 3. The gap at 2 separates the two modes: stopping at the first
    // failure gives 10 and 11, while going on to the limit also gives 13.
    w.host.condition = [](const QString&, int i) { return i < 2 || i == 3; };
    EXPECT_EQ(w.body(), wrap("<tns:Poz>10</tns:Poz><tns:Poz>11</tns:Poz>"));
    // The condition is asked once more than there are elements, because the failing pass 2 is what
    // ends the loop. Pass 3 is never asked, although it would hold.
    EXPECT_EQ(w.host.calls.filter(QStringLiteral("C c")),
              (QStringList{QStringLiteral("C c 0"), QStringLiteral("C c 1"), QStringLiteral("C c 2")}));
    // Two values for three conditions: the value is fetched only after the condition of that pass
    // has held.
    EXPECT_EQ(w.host.calls.filter(QStringLiteral("V v")).size(), 2);

    // with MaxCount the passes go on to the limit, writing nothing where the condition fails
    poz->SetMaxCount(5);
    EXPECT_EQ(poz->FMaxOccurs, 300);   // not unbounded in the model's terms (300 is the unbounded value)
    // Without this the five condition calls of the second run would be counted together with the
    // three of the first.
    w.host.calls.clear();
    EXPECT_EQ(w.body(), wrap("<tns:Poz>10</tns:Poz><tns:Poz>11</tns:Poz><tns:Poz>13</tns:Poz>"));
    // Passes 0 to 4 are all asked, including 2 and 4 where nothing is written.
    EXPECT_EQ(w.host.calls.filter(QStringLiteral("C c")).size(), 5);
}

// Alternatives are tried in model order and at most one is written. In the first run A has a value
// entry but no condition entry, so it is passed over and B is taken, even though A comes first.
TEST(XsdWalk, ChoiceTakesTheFirstAlternativeWhoseConditionHolds)
{
    Walk w;
    TXSDClass* ch = w.b.choice(w.root);
    w.b.element(ch, QStringLiteral("A"), txsdString);
    w.b.element(ch, QStringLiteral("B"), txsdString);
    w.b.element(ch, QStringLiteral("C"), txsdString);
    w.value(QStringLiteral("Deklaracja.tns:A"));
    w.value(QStringLiteral("Deklaracja.tns:B"));
    w.value(QStringLiteral("Deklaracja.tns:C"));
    w.host.value = [](const QString& expr, int, std::uint16_t) {
        if (expr.endsWith(QLatin1String("xmlns:tns")))
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        // The expression is the path, so its last character is the element name: Deklaracja.tns:B
        // gives B. The text in the document therefore shows which alternative was asked for its
        // value.
        return OleVariant::Text(expr.right(1));
    };
    // the choice's path carries the package's name
    w.condition(QStringLiteral("Deklaracja.sequence1.tns:B"), QStringLiteral("b"));
    w.condition(QStringLiteral("Deklaracja.sequence1.tns:C"), QStringLiteral("c"));
    EXPECT_EQ(w.body(), wrap("<tns:B>B</tns:B>"));

    // both conditions hold: only the first
    w.condition(QStringLiteral("Deklaracja.sequence1.tns:A"), QStringLiteral("a"));
    // Only A's condition fails now, so having a condition entry is not enough to be chosen; B
    // follows in order and is taken before C.
    w.host.condition = [](const QString& expr, int) { return expr != QLatin1String("a"); };
    EXPECT_EQ(w.body(), wrap("<tns:B>B</tns:B>"));
    w.host.condition = [](const QString&, int) { return true; };
    EXPECT_EQ(w.body(), wrap("<tns:A>A</tns:A>"));
}

// The condition is stored under the package step plus the element, Deklaracja.sequence1.tns:X,
// whereas the value entry for the same element has no package step. A false answer drops the whole
// sequence, although X itself is required in it.
TEST(XsdWalk, OptionalPackageAsksItsCondition)
{
    Walk w;
    TXSDClass* seq = w.b.sequence(w.root, 0, 1);
    w.b.element(seq, QStringLiteral("X"), txsdString);
    w.value(QStringLiteral("Deklaracja.tns:X"));
    w.host.value = [](const QString& expr, int, std::uint16_t) {
        return OleVariant::Text(expr.endsWith(QLatin1String("xmlns:tns")) ? QStringLiteral("http://example.test/wzor/")
                                                                         : QStringLiteral("x"));
    };
    w.condition(QStringLiteral("Deklaracja.sequence1.tns:X"), QStringLiteral("seq"));
    w.host.condition = [](const QString&, int) { return false; };
    // An element left without content is written in its short form, so the expected text is the
    // empty document with the end of its opening tag and its closing tag folded into "/>".
    EXPECT_EQ(w.body(), wrap("").replace(QStringLiteral("></tns:Deklaracja>"), QStringLiteral("/>")));
    w.host.condition = [](const QString&, int) { return true; };
    EXPECT_EQ(w.body(), wrap("<tns:X>x</tns:X>"));
}

// Five attributes for five cases. A required one with a null value falls back to its fixed value
// (kodSystemowy) or, lacking that, is written empty (pusty). An optional one with an empty text is
// left out (opcja). A boolean is written as true (flaga). Without a value entry the fixed value is
// not used, so bezWpisu comes out empty and not as F.
TEST(XsdWalk, Attributes)
{
    Walk w;
    TXSDClass* kod = w.b.element(w.root, QStringLiteral("KodFormularza"), txsdString);
    w.b.attribute(kod, QStringLiteral("kodSystemowy"), txsdString, true, OleVariant::Text(QStringLiteral("PCC-3 (6)")));
    w.b.attribute(kod, QStringLiteral("pusty"), txsdString, true);
    w.b.attribute(kod, QStringLiteral("opcja"), txsdString, false);
    w.b.attribute(kod, QStringLiteral("flaga"), txsdBoolean, false);
    w.b.attribute(kod, QStringLiteral("bezWpisu"), txsdString, true, OleVariant::Text(QStringLiteral("F")));
    w.value(QStringLiteral("Deklaracja.tns:KodFormularza"));
    w.value(QStringLiteral("Deklaracja.tns:KodFormularza.kodSystemowy"));
    w.value(QStringLiteral("Deklaracja.tns:KodFormularza.pusty"));
    w.value(QStringLiteral("Deklaracja.tns:KodFormularza.opcja"));
    w.value(QStringLiteral("Deklaracja.tns:KodFormularza.flaga"));
    w.host.value = [](const QString& expr, int, std::uint16_t) {
        if (expr.endsWith(QLatin1String("xmlns:tns")))
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        if (expr.endsWith(QLatin1String("KodFormularza")))
            return OleVariant::Text(QStringLiteral("PCC-3"));
        if (expr.endsWith(QLatin1String("opcja")))
            return OleVariant::Text(QString());
        if (expr.endsWith(QLatin1String("flaga")))
            return OleVariant::Bool(true);
        return OleVariant::Null();
    };
    // attributes in name order; a required attribute without a value entry is written empty
    EXPECT_EQ(w.body(), wrap("<tns:KodFormularza bezWpisu=\"\" flaga=\"true\" kodSystemowy=\"PCC-3 (6)\" pusty=\"\">"
                             "PCC-3</tns:KodFormularza>"));
}

// The counterpart to kodSystemowy in the previous test: that attribute is required and takes its
// fixed value when the callback returns null, while this one is optional and is dropped. The tns:
// prefix stays on the root's name either way.
TEST(XsdWalk, NamespaceDeclarationNeedsAValue)
{
    Walk w;
    w.host.value = [](const QString&, int, std::uint16_t) { return OleVariant::Null(); };
    // an optional xmlns attribute whose value is null is not written, even with a fixed value
    EXPECT_EQ(w.body(), QStringLiteral("<tns:Deklaracja/>"));
    EXPECT_EQ(w.root->FGetValueName, "tns:Deklaracja");
    // The root's attribute text is empty as well, so nothing of the dropped declaration is left
    // over on the element.
    EXPECT_EQ(w.root->FxmlAtr, "");
}

// Content and attribute values are escaped differently: both turn &, < and > into entities, but
// the double quote becomes &quot; only inside an attribute. The apostrophe and the non-ASCII
// characters stay as they are in both.
TEST(XsdWalk, ValuesAreEscapedExactlyOnceAndStayUnicode)
{
    Walk w;
    TXSDClass* p = w.b.element(w.root, QStringLiteral("P"), txsdString);
    w.b.attribute(p, QStringLiteral("a"), txsdString, true);
    w.value(QStringLiteral("Deklaracja.tns:P"));
    w.value(QStringLiteral("Deklaracja.tns:P.a"));
    const QString nasty = QStringLiteral("A & B < C > \"D\" 'E' Łódź Ω €😀");
    w.host.value = [&](const QString& expr, int, std::uint16_t) {
        if (expr.endsWith(QLatin1String("xmlns:tns")))
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        return OleVariant::Text(nasty);
    };
    // Calls the engine directly because the parser below should read the complete document,
    // declaration included.
    const QString xml = w.engine.ReturnXML();
    EXPECT_EQ(xml, kDecl + wrap("<tns:P a=\"A &amp; B &lt; C &gt; &quot;D&quot; 'E' Łódź Ω €😀\">A &amp; B &lt; C &gt; \"D\" "
                                "'E' Łódź Ω €😀</tns:P>")
                       + QStringLiteral("\r\n"));
    // read back, both come out as the value
    QByteArray utf8 = xml.toUtf8();
    xmlDocPtr doc = xmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, nullptr, XML_PARSE_NONET);
    // Has to be an ASSERT: the next line dereferences the document, which is null when parsing
    // fails.
    ASSERT_NE(doc, nullptr);
    // The first child of the root is the element P itself, since the document has no whitespace
    // between the tags that would give a text node.
    xmlNodePtr el = xmlDocGetRootElement(doc)->children;
    xmlChar* content = xmlNodeGetContent(el);
    xmlChar* attr = xmlGetProp(el, BAD_CAST "a");
    // Reading back catches double escaping: a value written as &amp;amp; would parse to &amp; and
    // differ from the original &.
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<char*>(content)), nasty);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<char*>(attr)), nasty);
    // libxml2 hands over both strings as copies owned by the caller, separate from the document,
    // so each needs its own xmlFree.
    xmlFree(content);
    xmlFree(attr);
    xmlFreeDoc(doc);
}

// Two kinds of failure in three rows: Kwota gets text that is not a decimal, and the callback for
// Zla throws. Neither stops the walk, so all three rows are written, with Zla empty.
TEST(XsdWalk, ErrorsReachTheHostOncePerGenerationAndNoBoxIsShown)
{
    // Installed before the Walk and still in place after it is gone, so a prompt raised during
    // construction, generation or destruction would be recorded.
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard(prompter);
    {
        Walk w;
        TXSDClass* wiersz = w.b.element(w.root, QStringLiteral("Wiersz"), txsd1type, 0, 3);
        TXSDClass* s = w.b.sequence(wiersz);
        w.b.element(s, QStringLiteral("Kwota"), txsdDecimal);
        w.b.element(s, QStringLiteral("Zla"), txsdString);
        w.condition(QStringLiteral("Deklaracja.tns:Wiersz"), QStringLiteral("row"));
        w.value(QStringLiteral("Deklaracja.Wiersz.tns:Kwota"), QStringLiteral("kwota"));
        w.value(QStringLiteral("Deklaracja.Wiersz.tns:Zla"), QStringLiteral("zla"));
        w.host.value = [](const QString& expr, int, std::uint16_t) -> OleVariant {
            // Three rows lead to four lines: the first row reports Kwota and Zla, the second and
            // third only Zla, because the Kwota line would be the same text again.
            if (expr == QLatin1String("kwota"))
                return OleVariant::Text(QStringLiteral("abc"), varString);
            if (expr == QLatin1String("zla"))
                throw AppError(QStringLiteral("Nieznane pole F_9"));
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        };
        const QString body = w.body();
        // a value with errors is still written (the generator discards the document)
        EXPECT_EQ(body, wrap("<tns:Wiersz><tns:Kwota>abc</tns:Kwota><tns:Zla/></tns:Wiersz><tns:Wiersz><tns:Kwota>abc</tns:Kwota>"
                             "<tns:Zla/></tns:Wiersz><tns:Wiersz><tns:Kwota>abc</tns:Kwota><tns:Zla/></tns:Wiersz>"));
        // the same line for the same element, value and pass is reported once; failed value callbacks each time
        EXPECT_EQ(w.host.errorLines,
                  (QStringList{QStringLiteral("Nazwa: tns:element, Deklaracja.Wiersz.tns:Kwota, Wartość: abc, Nr Wywołania: 0 "
                                              "Komunikat: Nieprawidłowa wartość."),
                               QStringLiteral("Komunikat: błąd odczytu wartości pola: \r\nNieznane pole F_9"),
                               QStringLiteral("Komunikat: błąd odczytu wartości pola: \r\nNieznane pole F_9"),
                               QStringLiteral("Komunikat: błąd odczytu wartości pola: \r\nNieznane pole F_9")}));
        // Names are recorded in step with the lines, so the first belongs to Kwota and the last to
        // the failed callback of Zla.
        EXPECT_EQ(w.host.errorNames.first(), "tns:element, tns:Kwota");
        EXPECT_EQ(w.host.errorNames.last(), "tns:Zla");
        // a new generation reports again
        w.host.errorLines.clear();
        w.body();
        // Four again and not three: the memory of lines already reported lasts for one generation,
        // so the Kwota line is back.
        EXPECT_EQ(w.host.errorLines.size(), 4);
    }
    EXPECT_TRUE(prompter->asked().empty());
}

// A value pasted from a spreadsheet may hold a vertical tab or other controls that XML 1.0 does not allow:
// each such value gives an error line naming its element (or attribute) and is never written, so the
// document stays well-formed; tab, line ends and characters outside the BMP pass.
TEST(XsdWalk, ValuesWithCharactersXmlDoesNotAllowAreErrors)
{
    const struct { const char* what; QString value; const char* code; } bad[] = {
        {"start of heading", QStringLiteral("a\x01" "b"), "U+0001"},
        {"vertical tab", QStringLiteral("Jan\x0bKowalski"), "U+000B"},
        {"unit separator", QStringLiteral("\x1f"), "U+001F"},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x"), "U+D800"},
        {"not a character", QString(QChar(0xFFFE)), "U+FFFE"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        // A new Walk for each value keeps the error lines of one case out of the next.
        Walk w;
        TXSDClass* s = w.b.sequence(w.root);
        TXSDClass* opis = w.b.element(s, QStringLiteral("Opis"), txsdString);
        w.b.attribute(opis, QStringLiteral("uwagi"), txsdString, false);
        w.value(QStringLiteral("Deklaracja.tns:Opis"), QStringLiteral("opis"));
        w.value(QStringLiteral("Deklaracja.tns:Opis.uwagi"), QStringLiteral("uwagi"));
        const QString value = c.value;
        w.host.value = [value](const QString& expr, int, std::uint16_t) {
            if (expr == QLatin1String("opis") || expr == QLatin1String("uwagi")) return OleVariant::Text(value);
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        };
        const QString body = w.body();
        // The refused value is treated like a missing one: the required element remains as an
        // empty tag and the optional attribute is left out.
        EXPECT_EQ(body, wrap("<tns:Opis/>"));
        const QString line = QStringLiteral(" Komunikat: Wartość zawiera znak niedozwolony w dokumencie XML (%1).")
                                 .arg(QLatin1String(c.code));
        // The same value is refused twice, once for the element and once for its attribute, and
        // the element's line comes first. The attribute is identified by its full path alone.
        EXPECT_EQ(w.host.errorLines,
                  (QStringList{QStringLiteral("Nazwa: tns:Opis, Deklaracja.tns:Opis, Nr Wywołania: 0") + line,
                               QStringLiteral("Nazwa: Deklaracja.tns:Opis.uwagi, Nr Wywołania: 0") + line}));
        const QByteArray utf8 = body.toUtf8();
        // body() has removed the declaration, so the encoding is passed to the parser explicitly.
        // The smart pointer frees the document.
        xmlh::DocPtr doc(xmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET));
        EXPECT_NE(doc, nullptr);
    }
    {
        Walk w;
        TXSDClass* s = w.b.sequence(w.root);
        w.b.element(s, QStringLiteral("Opis"), txsdString);
        w.value(QStringLiteral("Deklaracja.tns:Opis"), QStringLiteral("opis"));
        w.host.value = [](const QString& expr, int, std::uint16_t) {
            // U+1F600 is stored as two surrogates in a QString. The pair passes, while the single
            // surrogate in the table above is refused, so the check has to look at whole
            // characters and not at single UTF-16 units.
            if (expr == QLatin1String("opis")) return OleVariant::Text(QStringLiteral("a\tb\nc ") + QString::fromUcs4(U"\U0001F600"));
            return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        };
        EXPECT_EQ(w.body(), wrap("<tns:Opis>a\tb\nc \xF0\x9F\x98\x80</tns:Opis>"));
        EXPECT_TRUE(w.host.errorLines.isEmpty()) << w.host.errorLines.join('\n').toStdString();
    }
}

// Uses a bare engine because the Walk constructor already creates a root. The result ends with the
// declaration's own CRLF and no second one.
TEST(XsdWalk, EngineWithoutModelGivesTheDeclarationAlone)
{
    TVYRXSDXML engine;
    EXPECT_EQ(engine.ReturnXML(), kDecl);
    EXPECT_EQ(engine.LogicalXMLBody(), kDecl);
}

// Rows 0 and 2 have the codes ab and Ab. Keys are compared and quoted in upper case, so both
// become AB. The constraint on Lista uses Kod and typ, the one on the root only Kod, and the
// subtree's error is reported before the document's.
TEST(XsdWalk, UniqueConstraintsOfTheDocumentAndOfASubtree)
{
    Walk w;
    TXSDClass* lista = w.b.element(w.root, QStringLiteral("Lista"));
    TXSDClass* s = w.b.sequence(lista);
    TXSDClass* wiersz = w.b.element(s, QStringLiteral("Wiersz"), txsd1type, 0, 300);
    TXSDClass* s2 = w.b.sequence(wiersz);
    w.b.element(s2, QStringLiteral("Kod"), txsdString);
    w.b.attribute(wiersz, QStringLiteral("typ"), txsdString, true);
    w.b.unique(lista, QStringLiteral("UnikalnyKod"), QStringLiteral("tns:Wiersz"), {QStringLiteral("tns:Kod"), QStringLiteral("@typ")});
    w.b.unique(w.root, QStringLiteral("UnikalnyWDokumencie"), QStringLiteral(".//tns:Wiersz"), {QStringLiteral("tns:Kod")});
    // Keeps the row numbers at 0 to 2, the valid indexes of the codes list below; the model itself
    // allows 300 rows.
    wiersz->SetMaxCount(3);
    w.value(QStringLiteral("Deklaracja.Lista.tns:Wiersz.typ"), QStringLiteral("typ"));
    w.value(QStringLiteral("Deklaracja.Lista.Wiersz.tns:Kod"), QStringLiteral("kod"));
    QStringList codes = {QStringLiteral("ab"), QStringLiteral("CD"), QStringLiteral("Ab")};
    // Captures codes by reference, so changing the list before the next body() is enough to change
    // the rows.
    w.host.value = [&](const QString& expr, int i, std::uint16_t) {
        if (expr == QLatin1String("kod"))
            return OleVariant::Text(codes[i]);
        // The same for every row, so the two-part key is decided by Kod alone.
        if (expr == QLatin1String("typ"))
            return OleVariant::Text(QStringLiteral("t"));
        return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
    };
    w.body();
    // two rows whose keys differ only in letter case violate both constraints
    ASSERT_EQ(w.host.errorLines.size(), 2) << w.host.errorLines.join(QLatin1Char('\n')).toStdString();
    // With several fields the message names the last one, here typ, but quotes all parts of the
    // key, joined by a semicolon.
    EXPECT_EQ(w.host.errorLines[0], QStringLiteral("Komunikat: Wystąpiło niedozwolone powtórzenie danych: \r\n"
                                                   "UniqueName: UnikalnyKod Elemet: tns:Wiersz->typ Wartość: [AB; T]"));
    EXPECT_EQ(w.host.errorLines[1], QStringLiteral("Komunikat: Wystąpiło niedozwolone powtórzenie danych: \r\n"
                                                   "UniqueName: UnikalnyWDokumencie Elemet: tns:Wiersz->tns:Kod Wartość: [AB]"));
    w.host.errorLines.clear();
    codes[2] = QStringLiteral("EF");
    w.body();
    EXPECT_TRUE(w.host.errorLines.isEmpty());
    // a repeated key of 302 characters is quoted by its first 200
    const QString longCode(300, u'k');
    codes = {longCode, QStringLiteral("CD"), longCode};
    w.body();
    ASSERT_EQ(w.host.errorLines.size(), 2);
    // Looks at the second line because it belongs to the root's constraint, whose key is the code
    // alone; the key on Lista also contains typ and is longer.
    EXPECT_TRUE(w.host.errorLines[1].endsWith(QStringLiteral("Wartość: [") + QString(199, u'K') +
                                              QStringLiteral("… (długość w znakach: 302)")))
        << w.host.errorLines[1].toStdString();
}

} // namespace
