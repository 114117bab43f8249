// The serialised object model: a model saved and loaded again saves to the same XML and generates the same
// declaration; wrong lists and values fail the load with their messages.
#include "declaration/digx/FormDefinition.h"
#include "declaration/digx/ObjectModel.h"
#include "DigxTestSupport.h"
#include "declaration/xsd/XsdModelBuilder.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

using namespace xsdtest;
using namespace digxtest;

namespace {

// When the load returns false, the ASSERT leaves just this helper; the calling test goes on with
// the failure recorded. An AppError is not caught here and ends the test.
void loadModel(TVYRXSDXML& engine, const QByteArray& objectModel)
{
    auto doc = TDigXDocument::Parse(objectModel);
    ASSERT_TRUE(LoadModelFromXml(engine, *doc, doc->Root()));
}

// Each call loads into an engine of its own, so a failed case leaves no half-built model for the
// next. "(no error)" says that no AppError came out, not what the load returned.
QString loadError(const QByteArray& objectModel)
{
    TVYRXSDXML engine;
    try {
        auto doc = TDigXDocument::Parse(objectModel);
        LoadModelFromXml(engine, *doc, doc->Root());
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// A declaration with most of what a schema gives a model: namespaces, packages, a choice, repeats,
// attributes with fixed values, enumerations, patterns, bounds, digits and a uniqueness constraint.
void buildDeclaration(TVYRXSDXML& engine)
{
    engine.Version = 1;
    engine.VersionDigx = 1;
    engine.FObjectNameVersion = 2;
    engine.HTTPXSDFileName = QStringLiteral("http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    engine.InitialScript = QStringLiteral("unit Formularz;\r\nprocedure Start;\r\nbegin\r\nend;\r\n");
    engine.FTargetSpaceName = QStringLiteral("tns");
    // The folder does not survive the round trip: after a load XSDFileName is just schemat.xsd.
    engine.XSDFileName = QStringLiteral("/usr/share/dravix/schemas/schemat.xsd");
    engine.FAtrybutySchemy.Add(QStringLiteral("xmlns:tns=http://example.test/wzor/"), 1);
    engine.FAtrybutySchemy.Add(QStringLiteral("xmlns:etd=http://example.test/etd/"));

    ModelBuilder b(engine);
    TXSDElement* root = b.root(QStringLiteral("Deklaracja"));
    root->FIsComplexElement = true;
    b.attribute(root, QStringLiteral("xmlns:tns"), txsdString, false,
                OleVariant::Text(QStringLiteral("http://example.test/wzor/")));
    // The tests reach the children of this sequence by index: Naglowek is 0, Podmiot1 1, Pozycje
    // 2, P_20 3 and Pouczenia 4. A new element belongs at the end, or the GetChild paths below
    // lead to other nodes.
    TXSDClass* seq = b.sequence(root);
    TXSDClass* nag = b.element(seq, QStringLiteral("Naglowek"));
    nag->FIsComplexElement = true;
    nag->FType = QStringLiteral("TNaglowek");
    TXSDClass* nseq = b.sequence(nag);
    TXSDClass* kod = b.element(nseq, QStringLiteral("KodFormularza"), txsdString);
    kod->FDocumentation = QStringLiteral("Kod formularza – \"PCC-3\" & <wariant>");
    kod->FIsSimpleContent = true;
    kod->FIsExtension = true;
    TXSDAttribute* ks = b.attribute(kod, QStringLiteral("kodSystemowy"), txsdString, true,
                                    OleVariant::Text(QStringLiteral("PCC-3 (6)")));
    ks->FBaseType = QStringLiteral("xsd:string");
    b.attribute(kod, QStringLiteral("wersjaSchemy"), txsdString, true, OleVariant::Text(QStringLiteral("1-0E")));
    TXSDAttribute* pusty = b.attribute(kod, QStringLiteral("opcja"), txsdToken);
    // An empty text is a value of its own and not the lack of one. The load has to bring it back
    // as text, so that a default of "" is not taken for no default.
    pusty->FDefault = OleVariant::Text(QString());
    pusty->FMemberTypes = QStringLiteral("etd:A etd:B");
    TXSDClass* cel = b.element(nseq, QStringLiteral("CelZlozenia"), txsdByte);
    b.enumeration(cel, {QStringLiteral("1"), QStringLiteral("2")});
    cel->FEnumerations[0]->FDocumentation = QStringLiteral("złożenie deklaracji");
    cel->FTotalDigits = 1;
    TXSDClass* data = b.element(nseq, QStringLiteral("Data"), txsdDate);
    data->FMinInclusive = OleVariant::Text(QStringLiteral("2024-01-01"));
    data->FMaxInclusive = OleVariant::Text(QStringLiteral("2030-12-31"));
    data->FIsSimpleType = true;

    TXSDClass* pod = b.element(seq, QStringLiteral("Podmiot1"));
    pod->FIsComplexContent = true;
    TXSDClass* ch = b.choice(b.sequence(pod));
    TXSDClass* osf = b.element(ch, QStringLiteral("OsobaFizyczna"));
    TXSDClass* pesel = b.element(b.sequence(osf), QStringLiteral("PESEL"), txsdString);
    b.restriction(pesel, {QStringLiteral("\\d{11}"), QStringLiteral("[0-9 ,\"]+")}, ws_collapse);
    // The node's own prefix takes the place of the model's tns in its full title, etd:PESEL, and
    // the value map names it that way too.
    pesel->FPrzestrzenNazw = QStringLiteral("etd");
    pesel->FRef = QStringLiteral("etd:PESEL");
    pesel->FLength = 11;
    TXSDClass* onf = b.element(ch, QStringLiteral("OsobaNiefizyczna"));
    TXSDClass* nip = b.element(b.sequence(onf), QStringLiteral("NIP"), txsdString);
    b.restriction(nip, {}, ws_replace);
    nip->FRef2 = QStringLiteral("etd:NIP");
    nip->FMinLength = 10;
    nip->FMaxLength = 10;

    TXSDClass* pozycje = b.element(seq, QStringLiteral("Pozycje"), txsd1type, 0, 1);
    pozycje->FMixed = true;
    TXSDClass* poz = b.element(b.sequence(pozycje), QStringLiteral("Pozycja"), txsd1type, 1, 3);
    poz->FIsGroupElement = true;
    b.attribute(poz, QStringLiteral("nr"), txsdPositiveInteger, true);
    b.element(b.sequence(poz), QStringLiteral("Opis"), txsdString, 0);
    // The second field holds a space, brackets, quotes and an ampersand, so saving has to escape
    // it and loading has to restore it unchanged; the load test compares both fields literally.
    b.unique(pozycje, QStringLiteral("UnikalnyNr"), QStringLiteral("tns:Pozycja"), {QStringLiteral("@nr"), QStringLiteral("tns:Opis[. != 'a&b']")});

    TXSDClass* kwota = b.element(seq, QStringLiteral("P_20"), txsdDecimal);
    kwota->FTotalDigits = 16;
    kwota->FFractionDigits = 2;
    kwota->FMinExclusive = OleVariant::Text(QStringLiteral("0"));
    kwota->FMaxExclusive = OleVariant::Text(QStringLiteral("1000000000"));
    kwota->FMemberTypes = QStringLiteral("xsd:decimal");
    TXSDClass* pouczenia = b.element(seq, QStringLiteral("Pouczenia"), txsdString);
    pouczenia->FFixed = OleVariant::Text(QStringLiteral("Za uchybienie obowiązkom grozi odpowiedzialność."));
    pouczenia->FDefault = OleVariant::Text(QStringLiteral("1"));
    pouczenia->FChoiceUse = true;
}

// Values and conditions of the declaration above, by path.
TDigXDefinition declarationMaps()
{
    // In a path the ancestors stand without a prefix and the last element with it, as in
    // Deklaracja.Naglowek.tns:KodFormularza. An attribute is appended to its element's own path,
    // so that element keeps the prefix: Deklaracja.Pozycje.tns:Pozycja.nr, against
    // Deklaracja.Pozycje.Pozycja.tns:Opis for a child element.
    TDigXDefinition def;
    def.Version = 1;
    def.InitialScript = QStringLiteral("ignored: the model's script wins\r\n");
    def.HTTPXSDFileName = QStringLiteral("http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    // The right-hand sides are expressions handed to the callbacks in generate: ns, nr and opis
    // are recognised there, while other texts such as PCC-3 come back as they are.
    def.Values = QStringList{"tns:Deklaracja.xmlns:tns=ns",
                             "Deklaracja.Naglowek.tns:KodFormularza=PCC-3",
                             "Deklaracja.Naglowek.tns:CelZlozenia=1",
                             "Deklaracja.Naglowek.tns:Data=2024-05-06",
                             "Deklaracja.Podmiot1.OsobaFizyczna.etd:PESEL=12345678901",
                             "Deklaracja.Pozycje.tns:Pozycja.nr=nr",
                             "Deklaracja.Pozycje.Pozycja.tns:Opis=opis",
                             "Deklaracja.tns:P_20=123.45"};
    def.Conditions = QStringList{"Deklaracja.tns:Pozycje=pozycje",
                                 "Deklaracja.Podmiot1.tns:OsobaFizyczna=fizyczna"};
    return def;
}

// Runs one generation with a fresh host, so the calls are those of this run alone. The host's
// error lines are appended to them, and two runs therefore compare equal only when their errors
// agree too.
Generated generate(TVYRXSDXML& engine)
{
    ScriptedHost host;
    host.attach(engine);
    host.value = [](const QString& expr, int index, std::uint16_t) {
        if (expr == QLatin1String("ns")) return OleVariant::Text(QStringLiteral("http://example.test/wzor/"));
        if (expr == QLatin1String("nr")) return OleVariant::Int(index + 1);
        if (expr == QLatin1String("opis")) return OleVariant::Text(QStringLiteral("Pozycja %1").arg(index + 1));
        return OleVariant::Text(expr);
    };
    host.condition = [](const QString& expr, int index) { return expr == QLatin1String("fizyczna") || index < 2; };
    Generated g;
    g.xml = engine.ReturnXML();
    g.calls = host.calls + host.errorLines;
    return g;
}

} // namespace

TEST(ObjectModel, SavedLoadedAndSavedAgainGivesTheSameXmlAndTheSameDeclaration)
{
    TVYRXSDXML original;
    buildDeclaration(original);
    const QByteArray first = savedModel(original);
    const QByteArray definition = WriteDigXDefinition(declarationMaps(), 1, [&](xmlNodePtr model) {
        return SaveModelToXml(original, model);
    });

    TVYRXSDXML loaded;
    // Loading the definition also fills the value and condition maps, which are not held by one
    // engine: the lookups are static methods of TXSDClass. The original engine generates with
    // these same maps further down, so this load has to come before generate(original).
    loadDefinition(loaded, definition);
    const QByteArray second = savedModel(loaded);
    EXPECT_EQ(second.toStdString(), first.toStdString());
    EXPECT_TRUE(loaded.Active());
    EXPECT_EQ(loaded.Version, 1);
    EXPECT_EQ(loaded.VersionDigx, 1);
    EXPECT_EQ(loaded.ObjectNameVersion(), 2);
    EXPECT_EQ(loaded.InitialScript, original.InitialScript);
    EXPECT_EQ(loaded.XSDFileName, "schemat.xsd");
    EXPECT_EQ(loaded.HTTPXSDFileName, original.HTTPXSDFileName);
    EXPECT_EQ(loaded.FTargetSpaceName, "tns");
    ASSERT_EQ(loaded.FAtrybutySchemy.Count(), 2);
    EXPECT_EQ(loaded.FAtrybutySchemy.Object(0), 1);
    EXPECT_EQ(loaded.FAtrybutySchemy.Line(1), "xmlns:etd=http://example.test/etd/");

    // The same callbacks in the same order give the same document.
    const Generated expected = generate(original);
    const Generated actual = generate(loaded);
    EXPECT_EQ(actual.xml, expected.xml);
    EXPECT_EQ(actual.calls, expected.calls);
    // These checks look at the expected document itself, because two equally empty documents would
    // pass the comparisons above.
    EXPECT_TRUE(expected.xml.contains(">PCC-3</tns:KodFormularza>")) << expected.xml.toStdString();
    // Pozycja has a maximum of 3 and no condition of its own in the maps, so a third copy is
    // written. Its index is 2, as indexes count from 0, hence nr 3 and the text Pozycja 3.
    EXPECT_TRUE(expected.xml.contains("<tns:Pozycja nr=\"3\"><tns:Opis>Pozycja 3</tns:Opis>")) << expected.xml.toStdString();
    EXPECT_TRUE(expected.xml.contains("<tns:P_20>123.45</tns:P_20>")) << expected.xml.toStdString();
}

TEST(ObjectModel, LoadedNodesKeepEveryFieldTheFormatCarries)
{
    TVYRXSDXML original;
    buildDeclaration(original);
    TVYRXSDXML loaded;
    loadModel(loaded, savedModel(original));
    TXSDElement* root = loaded.DocumentElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FullTitle(), "tns:Deklaracja");
    // Packages count as levels: child 0 of the root is its sequence, and child 0 of that is
    // Naglowek. The parent link must lead back to the sequence, not to the root element.
    TXSDClass* nag = root->GetChild(0)->GetChild(0);
    EXPECT_EQ(nag->Parent(), root->GetChild(0));
    EXPECT_EQ(nag->FType, "TNaglowek");
    TXSDClass* kod = nag->GetChild(0)->GetChild(0);
    EXPECT_EQ(kod->FDocumentation, "Kod formularza – \"PCC-3\" & <wariant>");
    EXPECT_TRUE(kod->FIsSimpleContent && kod->FIsExtension && !kod->FIsChoicePackage);
    // Attributes do not stand in the order in which they were added: opcja came last, after
    // wersjaSchemy, yet it is index 1 here, in its alphabetical place between kodSystemowy and
    // wersjaSchemy.
    ASSERT_EQ(kod->AttributeCount(), 3);
    EXPECT_EQ(kod->GetAttribute(0)->FBaseType, "xsd:string");
    EXPECT_TRUE(kod->GetAttribute(0)->FUse);
    EXPECT_TRUE(kod->GetAttribute(1)->FDefault.isText());  // an empty default is still a default
    EXPECT_EQ(kod->GetAttribute(1)->FDefault.asText(), "");
    EXPECT_EQ(kod->GetAttribute(1)->FType, txsdToken);
    // Unset values are tested in two ways: an attribute's fixed value and an element's bound with
    // isEmpty, an element's default with isNull. A change to the load has to keep the two apart.
    EXPECT_TRUE(kod->GetAttribute(1)->FFixed.isEmpty());
    TXSDClass* cel = nag->GetChild(0)->GetChild(1);
    ASSERT_EQ(cel->EnumerationCount(), 2);
    EXPECT_EQ(cel->GetEnumeration(0)->FDocumentation, "złożenie deklaracji");
    EXPECT_EQ(cel->GetEnumeration(1)->FValue.asText(), "2");
    EXPECT_EQ(cel->FBaseType, txsdByte);
    EXPECT_EQ(cel->FMaxOccurs, -1);
    EXPECT_TRUE(cel->FDefault.isNull());
    // The steps are sequence, Podmiot1, sequence, choice, OsobaFizyczna, sequence, PESEL: seven
    // GetChild calls for three elements, as four of the nodes are packages.
    TXSDClass* pesel = root->GetChild(0)->GetChild(1)->GetChild(0)->GetChild(0)->GetChild(0)->GetChild(0)->GetChild(0);
    EXPECT_EQ(pesel->FullTitle(), "etd:PESEL");
    ASSERT_NE(pesel->FRestriction, nullptr);
    EXPECT_EQ(pesel->FRestriction->FPattern, (QStringList{"\\d{11}", "[0-9 ,\"]+"}));
    EXPECT_EQ(pesel->FRestriction->FWhiteSpaces, ws_collapse);
    // buildDeclaration sets no version on this node; the 1 matches the model's Version.
    // LongNamesAndOldCodesAreAccepted shows the same for 2.
    EXPECT_EQ(pesel->FVersion, 1);
    TXSDClass* pozycje = root->GetChild(0)->GetChild(2);
    ASSERT_TRUE(pozycje->FUniqueList);
    ASSERT_EQ(pozycje->FUniqueList->size(), 1u);
    // The node's list holds pairs of key and constraint. The constraint must also be found by name
    // in XSDUniqueList, the list that the engines share.
    const auto& [key, unique] = pozycje->FUniqueList->front();
    EXPECT_EQ(key, "UnikalnyNr");
    EXPECT_EQ(unique->FFields, (QStringList{"@nr", "tns:Opis[. != 'a&b']"}));
    EXPECT_EQ(unique->FParentFulTitle, "tns:Pozycje");
    EXPECT_EQ(XSDUniqueList().IndexOf("UnikalnyNr") >= 0, true);
    TXSDClass* kwota = root->GetChild(0)->GetChild(3);
    EXPECT_EQ(kwota->FMaxExclusive.asText(), "1000000000");
    EXPECT_EQ(kwota->FFractionDigits, 2);
    EXPECT_TRUE(kwota->FMinInclusive.isEmpty());
    TXSDClass* pouczenia = root->GetChild(0)->GetChild(4);
    EXPECT_TRUE(pouczenia->FChoiceUse);
    EXPECT_EQ(pouczenia->FFixed.asText(), "Za uchybienie obowiązkom grozi odpowiedzialność.");
}

TEST(ObjectModel, DefinitionMapsAndVersionsComeFromTheFileAndTheModel)
{
    TVYRXSDXML original;
    buildDeclaration(original);
    original.VersionDigx = 0;  // a model written without "p49"
    TVYRXSDXML loaded;
    // The 5 is passed for the definition and does not stand in for the model's own number: without
    // p49 the engine ends with 0, not with 5.
    loadDefinition(loaded, WriteDigXDefinition(declarationMaps(), 5, [&](xmlNodePtr m) { return SaveModelToXml(original, m); }));
    EXPECT_EQ(loaded.VersionDigx, 0);  // the schema would then be read at generation
    QString expression;
    // The entry was written as Deklaracja.Naglowek.tns:KodFormularza; the lookup ignores case in
    // the element names and in the prefix alike.
    EXPECT_TRUE(TXSDClass::GetValueByNodeName("deklaracja.naglowek.TNS:KODFORMULARZA", expression));
    EXPECT_EQ(expression, "PCC-3");
    EXPECT_TRUE(TXSDClass::GetConditionByNodeName("Deklaracja.tns:Pozycje", expression));
    EXPECT_EQ(expression, "pozycje");

    // The first line of a path wins; an empty value exists, a blank condition does not.
    TVYRXSDXML maps;
    // Case is ignored in these names too, so A and a are one path given twice, as are B and b
    // among the conditions: 1 and x are found, 2 and y are not.
    loadDefinition(maps, "<D><Info><VersionDigx>0</VersionDigx></Info><Wartosci><A>1</A><a>2</a><B/></Wartosci>"
                         "<Warunki><A>  </A><B>x</B><b>y</b></Warunki></D>");
    EXPECT_TRUE(TXSDClass::GetValueByNodeName("A", expression));
    EXPECT_EQ(expression, "1");
    EXPECT_TRUE(TXSDClass::GetValueByNodeName("b", expression));
    EXPECT_EQ(expression, "");
    EXPECT_FALSE(TXSDClass::GetConditionByNodeName("A", expression));
    EXPECT_TRUE(TXSDClass::GetConditionByNodeName("B", expression));
    EXPECT_EQ(expression, "x");
    EXPECT_EQ(maps.DocumentElement(), nullptr);
    // A later definition replaces the maps of the earlier one.
    EXPECT_FALSE(TXSDClass::GetValueByNodeName("Deklaracja.Naglowek.tns:KodFormularza", expression));
}

TEST(ObjectModel, WrongListsAndValuesFailTheLoadWithTheirMessages)
{
    const QString prefix = QStringLiteral("Bląd przy odczycie modelu obiektów: ");
    const QString wrongCount = prefix + QStringLiteral("Niewłaściwa ilość elementów na liście: \"%1\"");
    // Count errors call a list by its long name: L3 is AttributeList, L5 Enumerations, L2
    // AtrybutySchemy and L10 ListaUnique. Number errors quote the element's code, such as p23. A
    // missing count is as wrong as a false one, also in a node nested in L4. L4 and L14 themselves
    // are not counted, and an attribute p50 that is no number passes without an error.
    struct Case {
        QByteArray model;
        QString message;
    } cases[] = {
        {"<ObjectModel/>", prefix + "Brak elementu \"c1\""},
        {"<ObjectModel><c1><c4><L3 cnt='2'><itm cpt='a'/></L3></c4></c1></ObjectModel>", wrongCount.arg("AttributeList")},
        {"<ObjectModel><c1><c4><L3><itm cpt='a'/></L3></c4></c1></ObjectModel>", wrongCount.arg("AttributeList")},
        {"<ObjectModel><c1><c4><L5 cnt='0'><c5/></L5></c4></c1></ObjectModel>", wrongCount.arg("Enumerations")},
        {"<ObjectModel><c1><L2 cnt='3'><itm cpt='xmlns=u'/></L2><c4/></c1></ObjectModel>", wrongCount.arg("AtrybutySchemy")},
        {"<ObjectModel><c1><L10 count='2'><c7 cpt='u'/></L10><c4/></c1></ObjectModel>", wrongCount.arg("ListaUnique")},
        {"<ObjectModel><c1><c4><L4 cnt='1'><c3><L3 cnt='1'/></c3></L4></c4></c1></ObjectModel>",
         wrongCount.arg("AttributeList")},
        {"<ObjectModel><c1><c4><p23>wiele</p23></c4></c1></ObjectModel>",
         prefix + "\"wiele\" nie jest poprawną liczbą całkowitą (element \"p23\")"},
        {"<ObjectModel><c1><c4><p2>99</p2></c4></c1></ObjectModel>", prefix + "Nieznany typ wbudowany: 99"},
        // Lists that are not counted take their items as they come.
        {"<ObjectModel><c1><c4><L4 cnt='5'><c3 cpt='a'><p39>a</p39></c3></L4><L14/></c4></c1></ObjectModel>", "(no error)"},
        {"<ObjectModel><c1 p50='x'><c4/></c1></ObjectModel>", "(no error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.constData());
        EXPECT_EQ(loadError(c.model), c.message);
    }
    // Inside a definition the model's error is the load's error.
    TVYRXSDXML engine;
    try {
        loadDefinition(engine, "<D><Info><VersionDigx>1</VersionDigx></Info><Wartosci><A>1</A></Wartosci><Warunki/>"
                               "<ObjectModel><c1><c4><L3 cnt='1'/></c4></c1></ObjectModel></D>");
        FAIL() << "no error";
    } catch (const AppError& e) {
        // When the model is loaded through a definition, the name test.digx stands between the
        // common prefix and the cause.
        EXPECT_EQ(e.message(), prefix + "test.digx: Niewłaściwa ilość elementów na liście: \"AttributeList\"");
    }
    QString expression;
    EXPECT_TRUE(TXSDClass::GetValueByNodeName("A", expression));  // what was read before the error stays
}

TEST(ObjectModel, LongNamesAndOldCodesAreAccepted)
{
    TVYRXSDXML engine;
    // The second L2 item has both clt and ClassType, 0 and 7, and 0 is read, so clt goes before
    // ClassType; the first has just ClassType and gets 1. The element x ahead of c1 is skipped. In
    // the node, p12 with 1 and p3 with true must read as false, p13 with -1 as true.
    loadModel(engine, "<ObjectModel><x/><c1 p50='258' p49='3' p59='0'>"
                      "<L2 count='2'><itm opis='xmlns:a=u' ClassType='1'/><itm cpt='xmlns:b=v' clt='0' ClassType='7'/></L2>"
                      "<c4><p39>R</p39><p56>komentarz</p56><p12>1</p12><p3>true</p3><p13>-1</p13>"
                      "<c6><p51>2</p51></c6><p4></p4><p8>stała</p8></c4></c1></ObjectModel>");
    // p50 is 258, that is 256 + 2, and the version comes out as 2: what lies above the low byte is
    // dropped. The root node gets the same 2.
    EXPECT_EQ(engine.Version, 2);
    EXPECT_EQ(engine.VersionDigx, 3);
    EXPECT_EQ(engine.ObjectNameVersion(), 0);
    EXPECT_EQ(engine.FAtrybutySchemy.Line(0), "xmlns:a=u");
    EXPECT_EQ(engine.FAtrybutySchemy.Object(0), 1);
    EXPECT_EQ(engine.FAtrybutySchemy.Object(1), 0);
    TXSDElement* root = engine.DocumentElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FComment, "komentarz");
    EXPECT_FALSE(root->FIsChoicePackage);
    EXPECT_FALSE(root->FChoiceUse);
    EXPECT_TRUE(root->FIsComplexElement);
    ASSERT_NE(root->FRestriction, nullptr);
    EXPECT_EQ(root->FRestriction->FWhiteSpaces, ws_collapse);
    // An attribute behaves differently: the empty default of opcja in buildDeclaration comes back
    // as an empty text, while an element's empty p4 leaves the default Null.
    EXPECT_TRUE(root->FDefault.isNull());  // empty text is not read
    EXPECT_EQ(root->FFixed.asText(), "stała");
    EXPECT_EQ(root->FVersion, 2);

    // Without "p59" the object-name version stays -1; a restriction without children is none.
    TVYRXSDXML plain;
    loadModel(plain, "<ObjectModel><c1><c4><p35/></c4></c1></ObjectModel>");
    EXPECT_EQ(plain.ObjectNameVersion(), -1);
    EXPECT_EQ(plain.DocumentElement()->FRestriction, nullptr);
}

TEST(ObjectModel, NodeConstraintsNeedTheirFirstKeyInTheModelList)
{
    // L10 is the model's list of constraints, L14 the node's, and %1 the key of the node's first
    // one. The fields in L6 are separated by commas and escaped twice: the XML parser turns the
    // second into &amp;b and the third into &#x105;&#322;, and one more decoding gives &b and ął.
    const QByteArray shape = "<ObjectModel><c1><L10 cnt='1'><c7 cpt='U1'><p29>U1</p29><p36>tns:P</p36>"
                             "<L6>@a,&amp;amp;b,&amp;#x105;&amp;#322;</L6></c7></L10><c4><p39>R</p39>"
                             "<L14 cnt='2'><c7 cpt='%1'><p29>A</p29></c7><c7 cpt='U2'><p29>B</p29></c7></L14>"
                             "</c4></c1></ObjectModel>";
    TVYRXSDXML known;
    loadModel(known, QString::fromLatin1(shape).arg("U1").toLatin1());
    ASSERT_TRUE(known.DocumentElement()->FUniqueList);
    // U2 is missing from L10 and is taken all the same, as the first key of L14 decides for the
    // whole list. With Obcy in first place the list is dropped, U2 included.
    ASSERT_EQ(known.DocumentElement()->FUniqueList->size(), 2u);
    EXPECT_EQ(known.DocumentElement()->FUniqueList->at(1).first, "U2");
    EXPECT_EQ(known.DocumentElement()->FUniqueList->at(1).second->FName, "B");
    const int index = XSDUniqueList().IndexOf("U1");
    ASSERT_GE(index, 0);
    EXPECT_EQ(XSDUniqueList().Get(index)->FFields, (QStringList{"@a", "&b", "ął"}));

    TVYRXSDXML unknown;
    loadModel(unknown, QString::fromLatin1(shape).arg("Obcy").toLatin1());
    EXPECT_FALSE(unknown.DocumentElement()->FUniqueList);

    // Loading again replaces the engine's own constraints and leaves the others.
    loadModel(known, QString::fromLatin1(shape).arg("U1").toLatin1());
    // A load that merely added its constraints would leave a third U1 here, the old one of the
    // reloaded engine.
    int count = 0;
    for (int i = 0; i < XSDUniqueList().Count(); ++i) count += XSDUniqueList().NameAt(i) == QLatin1String("U1");
    EXPECT_EQ(count, 2);  // one of "known", one of "unknown"
}

TEST(ObjectModel, SavingNeedsANodeAndADocumentElement)
{
    TVYRXSDXML empty;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(xmlNewDoc(X("1.0")), xmlFreeDoc);
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, X("ObjectModel"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    // Without a document element the save refuses before it writes, so the node must still have no
    // children afterwards.
    EXPECT_FALSE(SaveModelToXml(empty, root));
    EXPECT_EQ(root->children, nullptr);
    TVYRXSDXML engine;
    ModelBuilder(engine).root("R");
    EXPECT_FALSE(SaveModelToXml(engine, nullptr));
    EXPECT_FALSE(LoadModelFromXml(engine, *TDigXDocument::Parse("<x/>"), nullptr));
    // The smallest model: the document element alone, with the version its builder gave it not saved.
    const QByteArray bytes = savedModel(engine);
    EXPECT_TRUE(bytes.contains("<c1>")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("<c4>")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("p49")) << bytes.constData();
}

TEST(ObjectModel, EachGenerationLoadsIntoTheEngine)
{
    // Generation 0: maps and script, no model; the schema is read at generation.
    TVYRXSDXML gen0;
    QFile file0(testsupport::fixture("digx/gen0.digx"));
    ASSERT_TRUE(file0.open(QIODevice::ReadOnly));
    LoadDigXFromStream(gen0, file0);
    EXPECT_EQ(gen0.VersionDigx, 0);
    EXPECT_EQ(gen0.DocumentElement(), nullptr);
    EXPECT_FALSE(gen0.Active());
    EXPECT_TRUE(gen0.InitialScript.contains("Zażółć gęślą jaźń"));
    QString expression;
    EXPECT_TRUE(TXSDClass::GetValueByNodeName("Deklaracja.Podmiot1_cln_NIP", expression));
    EXPECT_EQ(expression, "Pole('NIP')");

    // Generation 1: the model comes from the definition and generates at once.
    TVYRXSDXML gen1;
    QFile file1(testsupport::fixture("digx/gen1.digx"));
    ASSERT_TRUE(file1.open(QIODevice::ReadOnly));
    LoadDigXFromStream(gen1, file1);
    EXPECT_TRUE(gen1.Active());
    EXPECT_EQ(gen1.InitialScript, "unit Formularz;\r\nprocedure Start;\r\nbegin\r\nend;\r\n");  // "p11" wins
    EXPECT_EQ(gen1.HTTPXSDFileName, "schemat_ąę.xsd");
    ScriptedHost host;
    host.attach(gen1);
    // With the quote as separator, section 1 is the text between the first two quotes: 'PCC-3'
    // gives PCC-3. An empty expression is answered with Null instead of an empty text.
    host.value = [](const QString& expr, int, std::uint16_t) {
        return expr.isEmpty() ? OleVariant::Null() : OleVariant::Text(expr.section('\'', 1, 1));
    };
    host.condition = [](const QString&, int) { return false; };
    EXPECT_EQ(gen1.ReturnXML().toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<tns:Deklaracja xmlns:tns=\"http://crd.gov.pl/wzor/2023/12/13/13064/\">"
              "<tns:Naglowek><tns:KodFormularza>PCC-3</tns:KodFormularza></tns:Naglowek></tns:Deklaracja>\r\n");
    // The log keeps the order of the calls: two value calls with expression, index and kind, the
    // first with an empty expression, then a condition call with its index. The condition is false
    // at index 0, so it is not asked again for index 1 and nothing is written for it.
    EXPECT_EQ(host.calls.join(" | ").toStdString(), "V  0 256 | V 'PCC-3' 0 256 | C Pole('ZAL') = 'Tak' 0");
}
