// The schema reader and the engine component on the ministry's real schemas and on small ones.
#include "SchemaHost.h"

#include "platform/Error.h"
#include "platform/Prompter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace schematest;

namespace {

const QString kPcc3 = QStringLiteral("pcc3-2023-13064");

// An active engine with its host attached. Imports are looked up in the schema's own folder and
// then in the extra ones. A bad schema does not fail here: the error comes out of the later
// ValidateXSD call, which is why tests can build an Engine outside their try blocks.
struct Engine {
    TVYRXSDXML e;
    Host host;
    explicit Engine(const QString& schema, const QStringList& folders = {})
    {
        host.attach(e);
        QStringList all{QFileInfo(schema).absolutePath()};
        all += folders;
        e.OnGetXSDStream = XSDFolderResolver(all);
        e.XSDFileName = schema;
        e.SetActive(true);
    }
};

// The full round trip: read the schema, generate a document from host values, then have two
// independent judges look at it. The engine's own checks must collect no error line, and libxml2
// must accept the same text.
TEST(SchemaPcc3, GeneratedDeclarationValidatesAgainstTheSchema)
{
    Engine en(fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd")));
    en.e.ValidateXSD(false, cuoOwns);
    ASSERT_NE(en.e.DocumentElement(), nullptr);
    EXPECT_EQ(en.e.DocumentElement()->FullTitle(), "tns:Deklaracja");
    EXPECT_EQ(en.e.Version, 1);
    EXPECT_EQ(en.e.FTargetSpaceName, "tns");
    // This has to follow ValidateXSD, because the paths are collected from the model which that
    // call builds.
    Host::prepare(en.e);
    const QString xml = en.e.ReturnXML();
    EXPECT_TRUE(en.host.errors.isEmpty()) << en.host.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(en.host.boxes.isEmpty());
    LocalSchemaValidator v({fixtureDir(kPcc3)});
    const QStringList problems = v.validate(fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd")), xml.toUtf8());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString() << "\n" << xml.toStdString();
    // The host answers "A" for an attribute without a fixed value and leaves v alone for the
    // others, so these attribute values can only have come from the schema through the model.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:KodFormularza kodPodatku=\"PCC\" kodSystemowy=\"PCC-3 (6)\" "
                                            "rodzajZobowiazania=\"Z\" wersjaSchemy=\"1-0E\">PCC-3</tns:KodFormularza>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<zzu:Zalacznik_ORD-ZU>")));
    // The value map outlives this engine; entries left in it would still be there for the next
    // test's schema.
    XSDUnit().ValueMap.Clear();
}

TEST(SchemaPcc3, ValidatorAgreesOnTheInvalidSample)
{
    // the published sample breaks the PESEL pattern and lacks P_20: libxml2 says so
    LocalSchemaValidator v({fixtureDir(kPcc3)});
    QStringList problems = v.validate(fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd")),
                                      testsupport::readFile(fixtureDir(kPcc3 + QStringLiteral("/sample_invalid_output.xml"))));
    EXPECT_FALSE(problems.isEmpty());

    // and our own validation reports the same PESEL as an error line
    Engine en(fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd")));
    en.e.ValidateXSD(false, cuoOwns);
    Host::prepare(en.e);
    // Replaces the handler that Host installed, while its error and message box handlers stay in
    // place. PESEL gets nine digits where the pattern wants eleven, and other elements keep their
    // valid value, so exactly one error line is expected. Namespace attributes still need their
    // URI here.
    en.e.OnGetValue = [](TXSDClass* s, const QString& expr, std::uint16_t kind, int, bool& use, OleVariant& v) {
        use = true;
        if (expr.startsWith(QLatin1String("A|"))) {
            for (const auto& a : s->FAttributeList)
                if (a.first == expr.mid(2) && a.first.startsWith(QLatin1String("xmlns")))
                    v = a.second->FFixed;
            return;
        }
        v = s->FTitle == QLatin1String("PESEL") ? OleVariant::Text(QStringLiteral("548234754"), varString) : validValue(s, kind);
    };
    // choose PESEL in the identifier choice
    std::function<void(TXSDClass*)> pick = [&](TXSDClass* n) {
        if (n->FIsChoicePackage)
            for (int i = 0; i < n->ChildCount(); ++i)
                n->GetChild(i)->FChoiceUse = n->GetChild(i)->FTitle == QLatin1String("PESEL") || (i == 0 && n->GetChild(i)->FTitle != QLatin1String("NIP"));
        for (int i = 0; i < n->ChildCount(); ++i)
            pick(n->GetChild(i));
    };
    pick(en.e.DocumentElement());
    en.e.ReturnXML();
    ASSERT_EQ(en.host.errors.size(), 1) << en.host.errors.join(QLatin1Char('\n')).toStdString();
    // The path in the message carries the prefix on its last step only, and the line opens with
    // the kind of node that failed.
    EXPECT_TRUE(en.host.errors[0].startsWith(QStringLiteral("Nazwa: tns:element, Deklaracja.Podmiot1.OsobaFizyczna.tns:PESEL, Opis: ")))
        << en.host.errors[0].toStdString();
    // The rest is compared to the letter, spacing included: the rejected value, the call number,
    // then the message with the schema's pattern appended directly after the colon.
    EXPECT_TRUE(en.host.errors[0].endsWith(QStringLiteral("Wartość: 548234754, Nr Wywołania: 0 Komunikat: Tekst 548234754 zawiera "
                                                          "nieprawidłowe znaki lub jest zapisany w nieprawidłowym formacie. Wymagany format to:\\d{11} .")))
        << en.host.errors[0].toStdString();
    XSDUnit().ValueMap.Clear();
}

// Runs the command line tool as a separate process, so its exit code and both output streams are
// checked as a user would meet them.
TEST(SchemaPcc3, XsdpathsListsEveryElementOfTheDeclaration)
{
    QProcess p;
    p.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/xsdpaths"), {fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSet<QString> lastSteps;
    // The path is the first tab-separated column. From Deklaracja.Naglowek.tns:KodFormularza only
    // KodFormularza is kept, which can be compared with a bare name attribute.
    for (const QString& l : lines) {
        const QString path = l.section(QLatin1Char('\t'), 0, 0);
        lastSteps.insert(UsunPrefixy(path).section(QLatin1Char('.'), -1));
    }
    // every element the schema declares by name (named types' elements included)
    const QString schema = QString::fromUtf8(testsupport::readFile(fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd"))));
    // The expected names are taken from the schema as plain text, not through the reader under
    // test. Only declarations whose first attribute is name match, so references are left out.
    QRegularExpression re(QStringLiteral("<xsd:element name=\"([^\"]+)\""));
    int count = 0;
    for (auto it = re.globalMatch(schema); it.hasNext(); ++count) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(lastSteps.contains(name)) << name.toStdString();
    }
    // Without a fixed count the loop above would also pass if the expression matched nothing.
    EXPECT_EQ(count, 86);
    // The columns are path, type with its base type in brackets, and occurrence range. An
    // attribute line adds the word attribute and its fixed value; an element with an anonymous
    // complex type shows (complex) in place of a type name.
    EXPECT_TRUE(lines.contains(QStringLiteral("Deklaracja.Naglowek.tns:KodFormularza\ttns:TKodFormularza (string)\t[1..1]")))
        << lines.mid(0, 12).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Deklaracja.Naglowek.tns:KodFormularza.kodSystemowy\txsd:string\t[1..1] attribute fixed=\"PCC-3 (6)\"")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Deklaracja.PozycjeSzczegolowe.tns:P_21\tetd:TWybor1_2 (byte)\t[0..1]")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Deklaracja.tns:Zalaczniki\t(complex)\t[0..1]")));

    // a missing import is named, with a non-zero exit
    QTemporaryDir dir;
    QFile::copy(fixtureDir(kPcc3 + QStringLiteral("/schemat.xsd")), dir.filePath(QStringLiteral("schemat.xsd")));
    p.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/xsdpaths"), {dir.filePath(QStringLiteral("schemat.xsd"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("ORD-ZU(3)_v10-0E.xsd\": nie znaleziono pliku")));
}

TEST(SchemaShared, V4FamilyReadOfflineAndValid)
{
    // The declaration lies in one folder and the files it refers to in another, so the second
    // folder is needed for the read to succeed without a network.
    Engine en(fixtureDir(QStringLiteral("own/v4-deklaracja.xsd")), {fixtureDir(QStringLiteral("shared-v4"))});
    en.e.ValidateXSD(false, cuoOwns);
    ASSERT_NE(en.e.DocumentElement(), nullptr);
    // every file of the family was read, each once, under the family's prefix
    EXPECT_EQ(en.e.FListOfFiles.size(), 4) << en.e.FListOfFiles.join(QLatin1Char('\n')).toStdString();
    // The lookup goes from a file name to the prefix given to its types, the same prefix under
    // which the type names below are registered.
    EXPECT_EQ(en.e.DajPrzestrzenNazw(QStringLiteral("KodyKrajow_v4-1E.xsd")), "etd");
    for (const char* type : {"etd:TKodUS", "etd:TKodKraju", "etd:TPodmiotDowolny", "etd:TRok"})
        EXPECT_GE(en.e.ListOfXSDClass().IndexOf(QString::fromLatin1(type)), 0) << type;
    Host::prepare(en.e);
    const QString xml = en.e.ReturnXML();
    EXPECT_TRUE(en.host.errors.isEmpty()) << en.host.errors.join(QLatin1Char('\n')).toStdString();
    // libxml2 follows the same references as the engine did, so it needs both folders too.
    LocalSchemaValidator v({fixtureDir(QStringLiteral("own")), fixtureDir(QStringLiteral("shared-v4"))});
    const QStringList problems = v.validate(fixtureDir(QStringLiteral("own/v4-deklaracja.xsd")), xml.toUtf8());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString() << "\n" << xml.toStdString();

    // the v4 family caps years at 2030
    en.e.OnGetValue = [](TXSDClass* s, const QString& expr, std::uint16_t kind, int, bool& use, OleVariant& v) {
        use = true;
        if (!expr.startsWith(QLatin1String("A|")))
            v = s->FTitle == QLatin1String("Rok") ? OleVariant::Int(2031) : validValue(s, kind);
    };
    en.e.ReturnXML();
    EXPECT_TRUE(en.host.errors.join(QLatin1Char('\n')).contains(QStringLiteral("Komunikat: Rok musi być wcześniejszy od 2031 r.")))
        << en.host.errors.join(QLatin1Char('\n')).toStdString();
    XSDUnit().ValueMap.Clear();
}

// ---------------------------------------------------------------------------------------------------------
// Small schemas

struct Scratch {
    QTemporaryDir dir;
    QString write(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        testsupport::writeFile(path, text.toUtf8());
        return path;
    }
};

// Small schemas share this opening: xsd is the prefix of the schema language and tns that of the
// target namespace. Because elements are qualified by default, local elements are generated with a
// prefix too, as in tns:A. Tests that need another prefix edit a copy.
const QString kHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:tns=\"http://example.test/w/\" targetNamespace=\"http://example.test/w/\" elementFormDefault=\"qualified\">\n");
const QString kTail = QStringLiteral("</xsd:schema>\n");

// A schema given as a body, written to main.xsd and opened by an engine. The folder is declared
// before the engine, so it is destroyed after it and the files stay on disk for the engine's whole
// life.
struct Read {
    Scratch s;
    std::unique_ptr<Engine> en;
    explicit Read(const QString& body, const QString& head = kHead, const QString& tail = kTail)
    {
        const QString path = s.write(QStringLiteral("main.xsd"), head + body + tail);
        en = std::make_unique<Engine>(path);
    }
    // Reading happens here and not in the constructor, so a bad schema throws AppError from this
    // call. Every call runs ValidateXSD again; a test that works with several nodes keeps the
    // returned pointer instead of calling again.
    TXSDElement* root()
    {
        en->e.ValidateXSD(false, cuoOwns);
        return en->e.DocumentElement();
    }
    // Finds a child by title, looking through unnamed containers such as a sequence but not into
    // named elements. An element A in the sequence of D is found from D; one that sits inside
    // another named element is not. The result is null when nothing matches.
    static TXSDClass* child(TXSDClass* n, const QString& title)
    {
        for (int i = 0; i < n->ChildCount(); ++i) {
            TXSDClass* c = n->GetChild(i);
            if (c->FTitle == title)
                return c;
            if (c->FTitle.isEmpty())
                if (TXSDClass* d = child(c, title))
                    return d;
        }
        return nullptr;
    }
};

// The same small schema is read three times: with the prefix xsd, with xs, and with the schema
// language as the default namespace. The reader goes by the prefixes it knows, so only the first
// two give a model.
TEST(SchemaReader, PrefixesOfTheSchemaElements)
{
    const QString body = QStringLiteral("<xsd:element name=\"D\"><xsd:complexType><xsd:sequence>"
                                        "<xsd:element name=\"A\" type=\"xsd:string\"/></xsd:sequence></xsd:complexType></xsd:element>\n");
    Read xsd(body);
    ASSERT_NE(xsd.root(), nullptr);
    EXPECT_NE(Read::child(xsd.root(), QStringLiteral("A")), nullptr);

    QString xsBody = body;
    xsBody.replace(QLatin1String("xsd:"), QLatin1String("xs:"));
    QString xsHead = kHead;
    // Two replacements are needed. The first turns xsd:schema into xs:schema but misses the
    // declaration, where xsd is followed by an equals sign; the second renames it there.
    xsHead.replace(QLatin1String("xsd:"), QLatin1String("xs:")).replace(QLatin1String("xmlns:xsd"), QLatin1String("xmlns:xs"));
    Read xs(xsBody, xsHead, QStringLiteral("</xs:schema>\n"));
    ASSERT_NE(xs.root(), nullptr);
    EXPECT_NE(Read::child(xs.root(), QStringLiteral("A")), nullptr);
    EXPECT_EQ(Read::child(xs.root(), QStringLiteral("A"))->FBaseType, txsdString);

    // without a prefix nothing is recognised: no root element, a clear error and a message
    QString bare = body;
    bare.replace(QLatin1String("xsd:"), QString());
    QString bareHead = kHead;
    // The header stays well formed, since the default namespace is now bound to the schema
    // language. What fails is therefore the recognition of the names and not the XML parsing.
    bareHead.replace(QLatin1String("xsd:schema"), QLatin1String("schema")).replace(QLatin1String("xmlns:xsd"), QLatin1String("xmlns"));
    Read none(bare, bareHead, QStringLiteral("</schema>\n"));
    try {
        none.root();
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Błąd odczytu schematu \"%1\": Nastąpił błąd odczytu pliku - nie znaleziono "
                                              "głównego elementu!").arg(none.en->e.XSDFileName));
    }
    // The user sees exactly one box, with the bare sentence; the file name is added only in the
    // exception text.
    EXPECT_EQ(none.en->host.boxes, QStringList{QStringLiteral("Nastąpił błąd odczytu pliku - nie znaleziono głównego elementu!")});
    EXPECT_EQ(none.en->e.DocumentElement(), nullptr);
}

TEST(SchemaReader, OccurrencesFacetsAndNamedTypes)
{
    // TKod carries facets of its own, Kod restricts it further with an inline type, and Kod2 uses
    // it unchanged. Comparing the two elements shows which facets are inherited, replaced or added
    // up.
    Read r(QStringLiteral(
        "<xsd:simpleType name=\"TKod\"><xsd:annotation><xsd:documentation>Kod\tpola</xsd:documentation></xsd:annotation>"
        "<xsd:restriction base=\"xsd:string\"><xsd:length value=\"11\"/><xsd:whiteSpace value=\"collapse\"/>"
        "<xsd:maxLength value=\"20\"/><xsd:pattern value=\"\\d+\"/></xsd:restriction></xsd:simpleType>\n"
        "<xsd:element name=\"PozycjeSzczegolowe\" type=\"xsd:string\"/>\n"
        "<xsd:element name=\"D\"><xsd:complexType><xsd:sequence>"
        "<xsd:element name=\"Wiersz\" type=\"xsd:string\" maxOccurs=\"unbounded\"/>"
        "<xsd:element name=\"Kod\"><xsd:simpleType><xsd:restriction base=\"tns:TKod\"><xsd:maxLength value=\"15\"/>"
        "<xsd:pattern value=\"1\\d*\"/></xsd:restriction></xsd:simpleType></xsd:element>"
        "<xsd:element name=\"Kod2\" type=\"tns:TKod\" minOccurs=\"0\"/>"
        "</xsd:sequence></xsd:complexType></xsd:element>\n"));
    TXSDElement* root = r.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FTitle, "D");   // PozycjeSzczegolowe is never the root
    TXSDClass* wiersz = Read::child(root, QStringLiteral("Wiersz"));
    ASSERT_NE(wiersz, nullptr);
    // An unbounded maximum is stored as 300. A minimum that the schema does not state stays at -1,
    // which tells it apart from a stated 0 as on Kod2 below.
    EXPECT_EQ(wiersz->FMaxOccurs, 300);
    EXPECT_EQ(wiersz->FMinOccurs, -1);
    TXSDClass* type = r.en->e.ListOfXSDClass().Find(QStringLiteral("tns:TKod"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->FLength, 11);
    EXPECT_EQ(type->FRestriction->FWhiteSpaces, ws_collapse);
    // The tab inside the documentation text is dropped and no space takes its place.
    EXPECT_EQ(type->FDocumentation, "Kodpola");
    TXSDClass* kod = Read::child(root, QStringLiteral("Kod"));
    ASSERT_NE(kod, nullptr);
    EXPECT_EQ(kod->FMaxLength, 15);   // its own facet wins
    EXPECT_EQ(kod->FLength, 11);      // the type's fills what it lacks
    EXPECT_EQ(kod->FBaseType, txsdString);
    // Patterns add up, with those of the type first, while a single-valued facet such as the
    // maximum length is replaced: 15 on the element beats the 20 of its type.
    EXPECT_EQ(kod->FRestriction->FPattern, (QStringList{QStringLiteral("\\d+"), QStringLiteral("1\\d*")}));
    TXSDClass* kod2 = Read::child(root, QStringLiteral("Kod2"));
    EXPECT_EQ(kod2->FMinOccurs, 0);
    EXPECT_EQ(kod2->FMaxLength, 20);
    EXPECT_EQ(kod2->FDocumentation, "Kodpola");
    // The type name as written in the schema is still available after the type's facets have been
    // copied to the element.
    EXPECT_EQ(kod2->OldFType, "tns:TKod");
}

// How an attribute keeps its enumeration: the values fill FFixed if it is empty and then FDefault.
// A single A becomes fixed; of A, B and C the first two are kept as fixed and default; with a
// fixed F already given, the value true goes to the default.
TEST(SchemaReader, AttributesRestrictedToEnumerations)
{
    Read r(QStringLiteral(
        "<xsd:element name=\"D\"><xsd:complexType><xsd:sequence><xsd:element name=\"X\" type=\"xsd:string\"/></xsd:sequence>"
        "<xsd:attribute name=\"jeden\" use=\"required\"><xsd:simpleType><xsd:restriction base=\"xsd:string\">"
        "<xsd:enumeration value=\"A\"/></xsd:restriction></xsd:simpleType></xsd:attribute>"
        "<xsd:attribute name=\"trzy\"><xsd:simpleType><xsd:restriction base=\"xsd:string\">"
        "<xsd:enumeration value=\"A\"/><xsd:enumeration value=\"B\"/><xsd:enumeration value=\"C\"/></xsd:restriction></xsd:simpleType></xsd:attribute>"
        "<xsd:attribute name=\"stala\" fixed=\"F\"><xsd:simpleType><xsd:restriction base=\"xsd:boolean\">"
        "<xsd:enumeration value=\"true\"/></xsd:restriction></xsd:simpleType></xsd:attribute>"
        "</xsd:complexType></xsd:element>\n"));
    TXSDElement* root = r.root();
    ASSERT_NE(root, nullptr);
    QHash<QString, TXSDAttribute*> a;
    for (const auto& e : root->FAttributeList)
        a.insert(e.first, e.second);
    ASSERT_TRUE(a.contains(QStringLiteral("jeden")));
    EXPECT_EQ(a[QStringLiteral("jeden")]->FFixed.toString(), "A");
    EXPECT_TRUE(a[QStringLiteral("jeden")]->FUse);
    EXPECT_EQ(a[QStringLiteral("trzy")]->FFixed.toString(), "A");
    EXPECT_EQ(a[QStringLiteral("trzy")]->FDefault.toString(), "B");
    EXPECT_EQ(a[QStringLiteral("stala")]->FFixed.toString(), "F");
    EXPECT_EQ(a[QStringLiteral("stala")]->FDefault.toString(), "true");
    EXPECT_EQ(a[QStringLiteral("stala")]->FType, txsdBoolean);
}

TEST(SchemaReader, RecursionReferencesAndUnique)
{
    // Three things that a single pass from top to bottom cannot resolve: a type that contains
    // itself through Pod, a reference to an element declared further down, and a uniqueness rule
    // attached to an element.
    Read r(QStringLiteral(
        "<xsd:complexType name=\"TWezel\"><xsd:sequence><xsd:element name=\"Nazwa\" type=\"xsd:string\"/>"
        "<xsd:element name=\"Pod\" type=\"tns:TWezel\" minOccurs=\"0\"/></xsd:sequence></xsd:complexType>\n"
        "<xsd:element name=\"D\"><xsd:complexType><xsd:sequence>"
        "<xsd:element name=\"Drzewo\" type=\"tns:TWezel\"/><xsd:element ref=\"tns:Wspolny\"/>"
        "<xsd:element name=\"Lista\"><xsd:complexType><xsd:sequence><xsd:element name=\"W\" type=\"xsd:string\" maxOccurs=\"unbounded\"/>"
        "</xsd:sequence></xsd:complexType><xsd:unique name=\"U1\"><xsd:selector xpath=\"tns:W\"/><xsd:field xpath=\".\"/></xsd:unique></xsd:element>"
        "</xsd:sequence></xsd:complexType></xsd:element>\n"
        "<xsd:element name=\"Wspolny\" type=\"xsd:token\"/>\n"));
    TXSDElement* root = r.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FTitle, "D");   // the first named element of the main file
    TXSDClass* drzewo = Read::child(root, QStringLiteral("Drzewo"));
    ASSERT_NE(drzewo, nullptr);
    TXSDClass* pod = Read::child(drzewo, QStringLiteral("Pod"));
    ASSERT_NE(pod, nullptr);
    // Expanding TWezel inside itself would never end, so the model stops at the inner Pod and a
    // creation handler marks the place.
    EXPECT_TRUE(static_cast<bool>(pod->FOnCreateObject));   // cut: the marker handler
    TXSDClass* wspolny = Read::child(root, QStringLiteral("Wspolny"));
    ASSERT_NE(wspolny, nullptr);
    // Once the reference is resolved its name has moved from FRef to FRef2, so an empty FRef means
    // that nothing is left to look up.
    EXPECT_EQ(wspolny->FRef2, "tns:Wspolny");
    EXPECT_TRUE(wspolny->FRef.isEmpty());
    TXSDClass* lista = Read::child(root, QStringLiteral("Lista"));
    ASSERT_TRUE(lista->FUniqueList);
    EXPECT_EQ(lista->FUniqueList->front().second->FSelector, "tns:W");
    // The constraint is kept twice: on the element that declares it, and by name in the list
    // shared by all engines.
    EXPECT_GE(XSDUniqueList().IndexOf(QStringLiteral("U1")), 0);

    // generate: the recursive branch stops where the model was cut; the unique constraint works
    Host::prepare(r.en->e);
    const QString xml = r.en->e.ReturnXML();
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Drzewo><tns:Nazwa>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Wspolny>"))) << xml.toStdString();
    XSDUnit().ValueMap.Clear();
}

TEST(SchemaReader, GroupsAndExtensionsGenerateValidDocuments)
{
    // The group and both types are declared after the element that uses them, so the names have to
    // be resolved independently of their order in the file.
    Read r(QStringLiteral(
        "<xsd:element name=\"D\"><xsd:complexType><xsd:sequence><xsd:group ref=\"tns:G\"/>"
        "<xsd:element name=\"Rozszerzony\" type=\"tns:TPotomny\"/></xsd:sequence></xsd:complexType></xsd:element>\n"
        "<xsd:group name=\"G\"><xsd:sequence><xsd:element name=\"A\" type=\"xsd:string\"/>"
        "<xsd:element name=\"B\" type=\"xsd:int\"/></xsd:sequence></xsd:group>\n"
        "<xsd:complexType name=\"TBazowy\"><xsd:sequence><xsd:element name=\"Pierwszy\" type=\"xsd:string\"/></xsd:sequence>"
        "<xsd:attribute name=\"wersja\" type=\"xsd:string\" use=\"required\" fixed=\"1\"/></xsd:complexType>\n"
        "<xsd:complexType name=\"TPotomny\"><xsd:complexContent><xsd:extension base=\"tns:TBazowy\"><xsd:sequence>"
        "<xsd:element name=\"Drugi\" type=\"xsd:date\"/></xsd:sequence></xsd:extension></xsd:complexContent></xsd:complexType>\n"));
    ASSERT_NE(r.root(), nullptr);
    Host::prepare(r.en->e);
    const QString xml = r.en->e.ReturnXML();
    EXPECT_TRUE(r.en->host.errors.isEmpty()) << r.en->host.errors.join(QLatin1Char('\n')).toStdString();
    // The expected text follows from validValue: a string gives the ten-letter sample, an int the
    // fallback 1, a date 15 January 2024. In the extended type the base element Pierwszy comes
    // before Drugi, and the base type's fixed attribute wersja is carried over.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:A>Łąka Żółta</tns:A><tns:B>1</tns:B><tns:Rozszerzony wersja=\"1\">"
                                            "<tns:Pierwszy>Łąka Żółta</tns:Pierwszy><tns:Drugi>2024-01-15</tns:Drugi></tns:Rozszerzony>")))
        << xml.toStdString();
    // The fragment test above covers only part of the document; libxml2 checks the whole of it
    // against the same file.
    LocalSchemaValidator v({r.s.dir.path()});
    const QStringList problems = v.validate(r.en->e.XSDFileName, xml.toUtf8());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    XSDUnit().ValueMap.Clear();
}

// Each block holds one way a read can fail. The message must name the file concerned, and
// afterwards the engine must offer no root element to work with.
TEST(SchemaReader, FailuresNameTheFileAndLeaveNoModel)
{
    {   // missing main file
        Engine en(QStringLiteral("/nonexistent/folder/brak.xsd"));
        try {
            en.e.ValidateXSD(true, cuoOwns);
            FAIL();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "Błąd odczytu schematu \"/nonexistent/folder/brak.xsd\": nie znaleziono pliku");
        }
        // The box shows a general sentence, while the exception names the path.
        EXPECT_EQ(en.host.boxes, QStringList{QStringLiteral("Wybrany plik jest nieprawidlowy")});
        EXPECT_EQ(en.e.DocumentElement(), nullptr);
    }
    {   // malformed main file
        Scratch s;
        Engine en(s.write(QStringLiteral("zly.xsd"), QStringLiteral("<xsd:schema xmlns:xsd=\"x\">\n<xsd:element>\n</xsd:schema>")));
        try {
            en.e.ValidateXSD(true, cuoOwns);
            FAIL();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Błąd odczytu schematu \"%1\": plik nie jest poprawnym dokumentem XML (wiersz 3:")
                                                   .arg(en.e.XSDFileName)))
                << e.message().toStdString();
        }
    }
    {   // a missing import, after a good part was read: no half-built model
        // The main file is in order; it is the import that cannot be found. The message therefore
        // quotes the location as the import states it, not the path of main.xsd.
        Read r(QStringLiteral("<xsd:import namespace=\"http://example.test/inne/\" schemaLocation=\"http://example.test/inne/Brak_v1.xsd\"/>"
                              "<xsd:element name=\"D\" type=\"xsd:string\"/>\n"));
        try {
            r.root();
            FAIL();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "Błąd odczytu schematu \"http://example.test/inne/Brak_v1.xsd\": nie znaleziono pliku");
        }
        EXPECT_EQ(r.en->e.DocumentElement(), nullptr);
        // The list of types has to be emptied as well, or names from the failed read would remain
        // available.
        EXPECT_EQ(r.en->e.ListOfXSDClass().Count(), 0);
    }
    {   // a bad occurrence value is an error, not a silently shortened model
        Read r(QStringLiteral("<xsd:element name=\"D\"><xsd:complexType><xsd:sequence><xsd:element name=\"A\" maxOccurs=\"dwa\"/>"
                              "<xsd:element name=\"B\"/></xsd:sequence></xsd:complexType></xsd:element>\n"));
        try {
            r.root();
            FAIL();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Błąd odczytu schematu \"%1\": wartość \"dwa\" atrybutu \"maxOccurs\" nie jest "
                                                  "liczbą całkowitą").arg(r.en->e.XSDFileName));
        }
        EXPECT_EQ(r.en->e.DocumentElement(), nullptr);
    }
    {   // empty file name
        // An active engine without a file name throws. An inactive one behaves differently: it
        // returns a text and throws nothing, as the activation test shows.
        TVYRXSDXML e;
        e.SetActive(true);
        EXPECT_THROW(e.ValidateXSD(true, cuoOwns), AppError);
    }
}

TEST(SchemaReader, IncludeBesideTheMainSchemaIsReadFromThereWithoutAResolver)
{
    // Without a stream source an include named by its file name is read from the main schema's folder,
    // never from the process's current folder.
    Scratch s;
    s.write(QStringLiteral("typy_v1.xsd"), kHead + QStringLiteral(
        "<xsd:simpleType name=\"TKod\"><xsd:restriction base=\"xsd:string\"><xsd:length value=\"4\"/></xsd:restriction></xsd:simpleType>\n") + kTail);
    const QString main = s.write(QStringLiteral("main.xsd"), kHead + QStringLiteral(
        "<xsd:include schemaLocation=\"http://example.test/w/typy_v1.xsd\"/>\n"
        "<xsd:element name=\"D\" type=\"tns:TKod\"/>\n") + kTail);
    // A precondition of the test: if the current folder held a file of this name, a successful
    // read would not prove where the file came from.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("typy_v1.xsd")));
    Engine en(main);
    // Takes away the resolver that the Engine constructor installed. The include gives a web
    // address, of which only the last part is then looked up beside main.xsd.
    en.e.OnGetXSDStream = {};
    en.e.ValidateXSD(false, cuoOwns);
    ASSERT_NE(en.e.DocumentElement(), nullptr);
    // The length of 4 is stated only in the included file, so it proves that the file was read and
    // its type applied to the root.
    EXPECT_EQ(en.e.DocumentElement()->FLength, 4);
}

TEST(SchemaReader, ExternalEntitiesAreNeverExpanded)
{
    Scratch s;
    // The marker file lies right beside the schema, where a parser that resolved the entity would
    // find it. Its text must turn up in no message.
    s.write(QStringLiteral("tajne.txt"), QStringLiteral("SEKRET"));
    // a DTD that declares an entity refuses the file, before anything of it is read
    const QString path = s.write(QStringLiteral("main.xsd"), QStringLiteral(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xsd:schema [<!ENTITY e SYSTEM \"tajne.txt\">]>\n"
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"D\" type=\"xsd:string\">"
        "<xsd:annotation><xsd:documentation>Opis &e;</xsd:documentation></xsd:annotation></xsd:element></xsd:schema>\n"));
    Engine en(path);
    try {
        en.e.ValidateXSD(false, cuoOwns);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("SEKRET")));
        EXPECT_EQ(e.message(), QStringLiteral("Błąd odczytu schematu \"%1\": dokument deklaruje encje w DTD, czego "
                                              "program nie przyjmuje").arg(path));
    }
    EXPECT_EQ(en.e.DocumentElement(), nullptr);
    // in an attribute value the reference makes the file invalid: a clear error, nothing read
    const QString bad = s.write(QStringLiteral("bad.xsd"), QStringLiteral(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xsd:schema [<!ENTITY e SYSTEM \"tajne.txt\">]>\n"
        "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"D\" fixed=\"&e;\"/></xsd:schema>\n"));
    Engine en2(bad);
    try {
        en2.e.ValidateXSD(false, cuoOwns);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("SEKRET")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("plik nie jest poprawnym dokumentem XML"))) << e.message().toStdString();
    }
}

// One internal entity of 5,000 characters referenced 5,000 times would be 25 million characters of text;
// the file is refused whether the entities are general or parameter ones, in the main schema or an include.
TEST(SchemaReader, InternalEntityDeclarationsAreRefused)
{
    const QString big = QString(5000, QLatin1Char('a'));
    QString refs;
    for (int i = 0; i < 5000; ++i) refs += QStringLiteral("&e;");
    // One row per place a declaration can hide in. The parameter entity is tiny and never used,
    // which shows that the declaration alone is enough for a refusal, whatever its size.
    struct Case { const char* what; QString dtd; QString body; bool inInclude; };
    const Case cases[] = {
        {"general entity", QStringLiteral("<!ENTITY e \"%1\">").arg(big),
         QStringLiteral("<xsd:annotation><xsd:documentation>%1</xsd:documentation></xsd:annotation>").arg(refs), false},
        {"parameter entity", QStringLiteral("<!ENTITY % p \"x\">"), QString(), false},
        {"in an include", QStringLiteral("<!ENTITY e \"%1\">").arg(big),
         QStringLiteral("<xsd:annotation><xsd:documentation>%1</xsd:documentation></xsd:annotation>").arg(refs), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        // A document type must stand between the XML declaration and the root element. The shared
        // header is therefore cut after its first line, and a declaration followed by the document
        // type is put in front.
        const QString hostile = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE xsd:schema [%1]>\n").arg(c.dtd)
                                + kHead.mid(kHead.indexOf(QLatin1Char('\n')) + 1) + c.body
                                + QStringLiteral("<xsd:simpleType name=\"TKod\"><xsd:restriction base=\"xsd:string\"/></xsd:simpleType>\n")
                                + kTail;
        QString main, named;
        if (c.inInclude) {
            named = s.write(QStringLiteral("typy.xsd"), hostile);
            main = s.write(QStringLiteral("main.xsd"), kHead + QStringLiteral("<xsd:include schemaLocation=\"typy.xsd\"/>\n"
                                                                              "<xsd:element name=\"D\" type=\"tns:TKod\"/>\n") + kTail);
            // For an include the message quotes the location as written in the schema; for the
            // main file it is the full path.
            named = QStringLiteral("typy.xsd");
        } else {
            main = named = s.write(QStringLiteral("main.xsd"), hostile);
        }
        Engine en(main);
        try {
            en.e.ValidateXSD(false, cuoOwns);
            // This records the failure without leaving the function, so the remaining cases still
            // run.
            ADD_FAILURE() << "read";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Błąd odczytu schematu \"%1\": dokument deklaruje encje w DTD, czego "
                                                  "program nie przyjmuje").arg(named));
        }
        EXPECT_EQ(en.e.DocumentElement(), nullptr);
    }
}

// An include or import is looked up by its last path segment in the schema folders: an absolute location
// or one that climbs out with "../" never reads a file elsewhere on disk.
TEST(SchemaReader, IncludesNeverLeaveTheSchemaFolder)
{
    Scratch s;
    // The file outside defines TKod with length 7, the one written inside later with length 3. The
    // length found on the root thus tells which of the two was read.
    const QString outside = s.write(QStringLiteral("obce.xsd"), kHead + QStringLiteral(
        "<xsd:simpleType name=\"TKod\"><xsd:restriction base=\"xsd:string\"><xsd:length value=\"7\"/></xsd:restriction></xsd:simpleType>\n") + kTail);
    QDir(s.dir.path()).mkdir(QStringLiteral("schematy"));
    // Every location ends in obce.xsd and differs only in the way it leads out of the folder, so
    // all of them must come down to the same look-up.
    const struct { const char* what; QString location; } cases[] = {
        {"parent folder", QStringLiteral("../obce.xsd")},
        {"absolute path", outside},
        {"deeper climb", QStringLiteral("a/../../obce.xsd")},
        {"Windows separators", QStringLiteral("..\\obce.xsd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString main = s.write(QStringLiteral("schematy/main.xsd"), kHead + QStringLiteral(
            "<xsd:include schemaLocation=\"%1\"/>\n<xsd:element name=\"D\" type=\"tns:TKod\"/>\n").arg(c.location) + kTail);
        {
            // First round: the folder has no obce.xsd yet, so the include must fail although the
            // file one level up exists. The message repeats the location unchanged.
            Engine en(main);
            en.e.OnGetXSDStream = {};
            try {
                en.e.ValidateXSD(false, cuoOwns);
                ADD_FAILURE() << "the file outside the folder was read";
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Błąd odczytu schematu \"%1\": nie znaleziono pliku").arg(c.location));
            }
        }
        {   // the same name inside the folder is the one read
            // Second round with the same main schema: as soon as the name exists in the folder,
            // each of these locations resolves to it.
            const QString inside = s.write(QStringLiteral("schematy/obce.xsd"), kHead + QStringLiteral(
                "<xsd:simpleType name=\"TKod\"><xsd:restriction base=\"xsd:string\"><xsd:length value=\"3\"/></xsd:restriction></xsd:simpleType>\n") + kTail);
            Engine en(main);
            en.e.OnGetXSDStream = {};
            en.e.ValidateXSD(false, cuoOwns);
            ASSERT_NE(en.e.DocumentElement(), nullptr);
            EXPECT_EQ(en.e.DocumentElement()->FLength, 3);
            // The next case begins with the round that expects no such file, so this one has to
            // go.
            QFile::remove(inside);
        }
    }
}

// A schema is looked up by its last name in the folders, whatever its letter case; a reference whose last
// part names no file finds nothing, even where the folder's parent holds one.
TEST(SchemaReader, FolderLookUpTakesTheLastNameOnly)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("schematy"));
    testsupport::writeFile(QDir(folder).filePath(QStringLiteral("Typy.xsd")), "<schema/>");
    testsupport::writeFile(root.filePath(QStringLiteral("obok.xsd")), "<schema/>");
    // The first two rows find the file through a web address in capitals and through a backslash
    // path. In the others either the last part names no file, or the file exists only in the
    // parent folder.
    const struct {
        const char* reference;
        const char* found;   // in the folder; nullptr: nothing
    } cases[] = {
        {"http://crd.gov.pl/xml/TYPY.XSD", "Typy.xsd"},
        {"..\\Typy.xsd", "Typy.xsd"},
        {"../obok.xsd", nullptr},
        {"..", nullptr},
        {".", nullptr},
        {"http://crd.gov.pl/xml/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // The result carries the spelling on disk: TYPY.XSD is answered with the path of Typy.xsd.
        // A failed look-up gives an empty string.
        EXPECT_EQ(FindSchemaInFolders(QString::fromLatin1(c.reference), {folder}),
                  c.found ? QDir(folder).filePath(QString::fromLatin1(c.found)) : QString());
    }
}

TEST(SchemaEngine, ActivationEnumerationsAndUniqueLists)
{
    // An engine that was never activated answers with a text, builds no model and throws nothing.
    TVYRXSDXML e;
    EXPECT_EQ(e.ValidateXSD(true, cuoAll), "Proszę aktywować komponent");
    EXPECT_EQ(e.DocumentElement(), nullptr);

    // TZal lists file kinds and TKod codes of which two have a description. The codes are out of
    // order on purpose of the sorting checks, and the element D adds the uniqueness rule UD used
    // at the end.
    Read r(QStringLiteral(
        "<xsd:simpleType name=\"TZal\"><xsd:restriction base=\"xsd:string\"><xsd:enumeration value=\"pdf\"/>"
        "<xsd:enumeration value=\"image/jpeg\"/><xsd:enumeration value=\"tekst\"/></xsd:restriction></xsd:simpleType>\n"
        "<xsd:simpleType name=\"TKod\"><xsd:restriction base=\"xsd:string\"><xsd:enumeration value=\"2\"><xsd:annotation>"
        "<xsd:documentation>Drugi</xsd:documentation></xsd:annotation></xsd:enumeration><xsd:enumeration value=\"1\">"
        "<xsd:annotation><xsd:documentation>Pierwszy</xsd:documentation></xsd:annotation></xsd:enumeration>"
        "<xsd:enumeration value=\"3\"/></xsd:restriction></xsd:simpleType>\n"
        "<xsd:element name=\"D\"><xsd:complexType><xsd:sequence><xsd:element name=\"L\" type=\"xsd:string\"/></xsd:sequence>"
        "</xsd:complexType><xsd:unique name=\"UD\"><xsd:selector xpath=\"tns:L\"/><xsd:field xpath=\".\"/></xsd:unique></xsd:element>\n"));
    ASSERT_NE(r.root(), nullptr);
    TVYRXSDXML& en = r.en->e;
    // The filter opens with an entry that joins all known extensions, then has one entry per known
    // kind, and closes with all files. The kind image/jpeg stands for two extensions, and tekst
    // gets no entry. An unknown or empty type name leaves only the last entry.
    EXPECT_EQ(en.MakeFileFilter(QStringLiteral("TZal")),
              "Wszystkie |*.pdf;*.jpg;*.jpeg|pdf|*.pdf|image/jpeg|*.jpg;*.jpeg|Wszystkie pliki |*.*");
    EXPECT_EQ(en.MakeFileFilter(QStringLiteral("TBrak")), "Wszystkie pliki |*.*");
    EXPECT_EQ(en.MakeFileFilter(QString()), "Wszystkie pliki |*.*");
    // Positions count from 1 and include the joined entry, so pdf is 2 and image/jpeg is 3. Letter
    // case does not matter, and a kind that is not listed gives -1.
    EXPECT_EQ(en.GetFilterIndex(QStringLiteral("TZal"), QStringLiteral("pdf")), 2);
    EXPECT_EQ(en.GetFilterIndex(QStringLiteral("TZal"), QStringLiteral("IMAGE/JPEG")), 3);
    EXPECT_EQ(en.GetFilterIndex(QStringLiteral("TZal"), QStringLiteral("doc")), -1);
    // Each line is description=value, and a value without a description stands for itself, as in
    // 3=3. False keeps the schema's order 2, 1, 3.
    EXPECT_EQ(en.GetList1(QStringLiteral("TKod"), false), "Drugi=2\r\nPierwszy=1\r\n3=3\r\n");
    // True sorts by the text in front of the equals sign, which puts 3 before Drugi and Pierwszy.
    // The type is also found when its prefix is joined to the name without a colon.
    EXPECT_EQ(en.GetList1(QStringLiteral("tnsTKod"), true), "3=3\r\nDrugi=2\r\nPierwszy=1\r\n");
    EXPECT_EQ(en.GetList1(QStringLiteral("TBrak"), true), "");
    // The two calls are each other's inverse: _cln_ takes the place of the colon in a node name,
    // and the flag selects the direction.
    EXPECT_EQ(TVYRXSDXML::UpdateXmlNodeName(QStringLiteral("a_cln_b"), true), "a:b");
    EXPECT_EQ(TVYRXSDXML::UpdateXmlNodeName(QStringLiteral("a:b"), false), "a_cln_b");

    // unique lists: cuoOwns keeps the others' constraints, cuoAll empties the list
    auto other = std::make_unique<TVYRXSDXML>();
    // A constraint that belongs to a second engine but sits in the same shared list, which makes
    // the difference between the two clearing modes visible.
    auto* foreign = new TXSDUnique(other.get());
    XSDUniqueList().Add(QStringLiteral("obcy"), foreign);
    const int ownIndex = XSDUniqueList().IndexOf(QStringLiteral("UD"));
    EXPECT_GE(ownIndex, 0);
    en.VersionDigx = 1;   // the model stays; only the lists are cleared
    en.ValidateXSD(false, cuoOwns);
    // Clearing its own entries removes UD, which this engine registered while reading, and leaves
    // obcy in the list.
    EXPECT_LT(XSDUniqueList().IndexOf(QStringLiteral("UD")), 0);
    EXPECT_GE(XSDUniqueList().IndexOf(QStringLiteral("obcy")), 0);
    en.ValidateXSD(false, cuoAll);
    EXPECT_EQ(XSDUniqueList().Count(), 0);
    // The second engine goes only after the shared list has been emptied, so the list never holds
    // a constraint whose engine is gone.
    other.reset();
}

} // namespace
