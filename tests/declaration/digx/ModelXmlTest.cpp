// The building blocks of the serialised object model: codes, Booleans, integers, lists and keys.
#include "declaration/digx/ObjectModelXml.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace {

// root is a bare libxml2 pointer and owns nothing, so it travels together with the shared document
// it was taken from.
struct Parsed {
    std::shared_ptr<TDigXDocument> doc;
    xmlNodePtr root;
};

Parsed parse(const QByteArray& xml)
{
    auto doc = TDigXDocument::Parse(xml);
    return {doc, doc->Root()};
}

// Turns a thrown AppError into its message, so a test can compare success and failure as plain
// strings. Another type of exception passes through and fails the test.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return "(no error)";
}

} // namespace

TEST(ModelXml, BooleansAreTrueOnlyForMinusOne)
{
    const Parsed p = parse("<n><a>-1</a><b>1</b><c>true</c><d>0</d><e/></n>");
    const ModelXml::TReader r(*p.doc);
    EXPECT_TRUE(r.Bool(p.root, "a"));
    // "1" and "true" read as false as well, so a writer has to put -1 for true. An empty element
    // and an absent one give the same false.
    for (const char* code : {"b", "c", "d", "e", "missing"}) EXPECT_FALSE(r.Bool(p.root, code)) << code;
}

TEST(ModelXml, IntegersMustReadAsNumbers)
{
    // p23 and p27 stand here twice with different values, as attribute and as child element, so
    // the checks show which one a call reads: for p27, Int takes the child (-1) and IntAttribute
    // the attribute (12).
    const Parsed p = parse("<n p23='x' p27='12'><p23>300</p23><p27>-1</p27><p26>abc</p26></n>");
    const ModelXml::TReader r(*p.doc);
    EXPECT_EQ(r.Int(p.root, "p23"), 300);
    EXPECT_EQ(r.Int(p.root, "p27"), -1);
    // An absent number is nullopt, neither 0 nor an error; text that is present but no number
    // throws.
    EXPECT_EQ(r.Int(p.root, "p22"), std::nullopt);
    EXPECT_EQ(errorOf([&] { r.Int(p.root, "p26"); }), "\"abc\" nie jest poprawną liczbą całkowitą (element \"p26\")");
    // The attribute holds x, which is no number, and the caller's default comes back without an
    // error, unlike in Int.
    EXPECT_EQ(r.IntAttribute(p.root, "p23", -1), -1);
    EXPECT_EQ(r.IntAttribute(p.root, "p27", -1), 12);
    EXPECT_EQ(r.IntAttribute(p.root, "p59", 7), 7);
}

TEST(ModelXml, CheckedListsMustCarryTheirItemCount)
{
    // The count may be called cnt or count, whitespace between items is not counted, and the
    // element name of an item does not matter. A missing or non-numeric count fails like a wrong
    // one.
    struct Case {
        QByteArray list;
        bool ok;
    } cases[] = {
        {"<L3 cnt='2'><itm cpt='a'/><itm cpt='b'/></L3>", true},
        {"<L3 count='2'>\n  <itm opis='a'/>\n  <x cpt='b'/>\n</L3>", true},
        {"<L3 cnt='0'/>", true},
        {"<L3 cnt='3'><itm cpt='a'/><itm cpt='b'/></L3>", false},
        {"<L3 cnt='1'><itm cpt='a'/><itm cpt='b'/></L3>", false},
        {"<L3><itm cpt='a'/></L3>", false},
        {"<L3 cnt='dwa'><itm/><itm/></L3>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.constData());
        const Parsed p = parse(c.list);
        const ModelXml::TReader r(*p.doc);
        const QString error = errorOf([&] { r.Items(p.root, "AttributeList", true); });
        EXPECT_EQ(error, c.ok ? "(no error)" : "Niewłaściwa ilość elementów na liście: \"AttributeList\"");
        // Lists that are not checked take whatever items they hold.
        EXPECT_EQ(r.Items(p.root, "ChildList", false).size(), c.list.count("<itm") + c.list.count("<x "));
    }
}

TEST(ModelXml, KeysComeFromCptOrOpis)
{
    const Parsed p = parse("<L cnt='3'><a cpt='one' opis='no'/><b opis='two'/><c/></L>");
    const ModelXml::TReader r(*p.doc);
    const QList<xmlNodePtr> items = r.Items(p.root, "L", true);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(r.Key(items[0]), "one");
    EXPECT_EQ(r.Key(items[1]), "two");
    EXPECT_EQ(r.Key(items[2]), "");
}

TEST(ModelXml, ReferencesInTextsAndKeysStandForUnicodeCharacters)
{
    // Decimal 243 and hexadecimal F3 are the same character, ó, which also stands here as raw
    // UTF-8 bytes; one text mixes the three forms.
    const Parsed p = parse("<n><p29>G&#243;ra &#xF3; " + QStringLiteral("ó").toUtf8() + " &#261;</p29>"
                           "<L cnt='1'><itm cpt='Nag&#322;&#xF3;wek &#185;'/></L>"
                           "<K cnt='1'><itm opis='&#x105;" + QStringLiteral("ę").toUtf8() + "'/></K></n>");
    const ModelXml::TReader r(*p.doc);
    EXPECT_EQ(r.Text(p.root, "p29"), QStringLiteral("Góra ó ó ą"));
    EXPECT_EQ(r.Key(r.Items(r.Child(p.root, "L"), "L", true).value(0)), QStringLiteral("Nagłówek ¹"));
    EXPECT_EQ(r.Key(r.Items(r.Child(p.root, "K"), "K", true).value(0)), QStringLiteral("ąę"));
}

TEST(ModelXml, WrittenElementsReadBack)
{
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("ObjectModel"), nullptr);
    xmlDocSetRootElement(doc, root);
    ModelXml::AddText(root, "p29", "Zażółć <&> \"gęślą\"");
    ModelXml::AddInt(root, "p23", 300);
    ModelXml::AddTrue(root, "p12");
    // The count is written before the items exist. It has to equal the number of AddItem calls, or
    // the checked read of L5 below fails.
    xmlNodePtr list = ModelXml::AddList(root, "L5", 2);
    ModelXml::AddItem(list, "c5", "1");
    ModelXml::AddItem(list, "c5", "ą&\"");
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &buffer, &size, "UTF-8");
    // QByteArray copies the bytes, so libxml2's buffer and the document can be freed before the
    // text is parsed.
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    xmlFreeDoc(doc);

    const Parsed p = parse(bytes);
    const ModelXml::TReader r(*p.doc);
    EXPECT_EQ(r.Text(p.root, "p29"), "Zażółć <&> \"gęślą\"");
    EXPECT_EQ(r.Int(p.root, "p23"), 300);
    EXPECT_TRUE(r.Bool(p.root, "p12"));
    const QList<xmlNodePtr> items = r.Items(r.Child(p.root, "L5"), "Enumerations", true);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(r.Key(items[1]), "ą&\"");
    EXPECT_EQ(r.Name(items[0]), "c5");
}
