// Included, chameleon-included and redefined schema files: the definitions they hold are entered under
// the prefix of their own namespace (or the includer's), each file is read once however it is named,
// a redefinition takes the place of what it redefines, and a type named nowhere is an error.
#include "SchemaHost.h"
#include "declaration/schema/XsdFolderResolver.h"
#include "declaration/xsd/UVYRXSDXML3.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kMainHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:etd=\"urn:e\" xmlns:tns=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\">\n"
    "<xsd:import namespace=\"urn:e\" schemaLocation=\"types.xsd\"/>\n");
const QString kTypesHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:etd=\"urn:e\" targetNamespace=\"urn:e\" elementFormDefault=\"qualified\">\n");
const QString kNoNamespaceHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n");
const QString kTail = QStringLiteral("\n</xsd:schema>\n");

// A schema of several files in a folder of its own, read by an engine that counts what it loads.
struct Files {
    QTemporaryDir dir;
    QMap<QString, int> loads;
    TVYRXSDXML e;

    explicit Files(const std::vector<std::pair<QString, QString>>& files)
    {
        for (const auto& [name, text] : files) testsupport::writeFile(dir.filePath(name), text.toUtf8());
        const TGetStreamEvent resolver = XSDFolderResolver({dir.path()});
        e.OnGetXSDStream = [this, resolver](QObject* s, const QString& name, std::unique_ptr<QIODevice>& stream) {
            ++loads[QFileInfo(name).fileName()];
            resolver(s, name, stream);
        };
        e.OnMessageBox = [](QObject*, const QString&, const QString&, TMessageBoxType, TMessageBoxButtons) { return mbr_OK; };
        e.XSDFileName = dir.filePath(QStringLiteral("main.xsd"));
        e.SetActive(true);
    }
    void read() { e.ValidateXSD(false, cuoOwns); }
    TXSDClass* type(const QString& fullName) const
    {
        for (int i = 0; i < e.ListOfXSDClass().Count(); ++i)
            if (e.ListOfXSDClass().Name(i) == fullName && e.ListOfXSDClass().Object(i)->FName1 != QLatin1String("element"))
                return e.ListOfXSDClass().Object(i);
        return nullptr;
    }
    // The element of that title in the document's tree.
    TXSDClass* element(const QString& title) const { return find(e.DocumentElement(), title); }
    static TXSDClass* find(TXSDClass* n, const QString& title)
    {
        for (int i = 0; n && i < n->ChildCount(); ++i) {
            TXSDClass* c = n->GetChild(i);
            if (c->FTitle == title) return c;
            if (TXSDClass* d = find(c, title)) return d;
        }
        return nullptr;
    }
};

const QString kDate = QStringLiteral("<xsd:simpleType name=\"TData\"><xsd:restriction base=\"xsd:date\">"
                                     "<xsd:minInclusive value=\"1900-01-01\"/></xsd:restriction></xsd:simpleType>");

TEST(SchemaIncludes, EachFileIsReadOnceUnderThePrefixOfItsOwnOrItsIncludersNamespace)
{
    // types.xsd includes a.xsd, which includes b.xsd, which includes a.xsd and types.xsd again and a file
    // of no namespace; main.xsd is named by a.xsd too. Each is read once.
    Files f({{QStringLiteral("main.xsd"),
              kMainHead + QStringLiteral("<xsd:element name=\"D\"><xsd:complexType><xsd:sequence>"
                                         "<xsd:element name=\"A\" type=\"etd:TData\"/><xsd:element name=\"B\" type=\"etd:TBez\"/>"
                                         "</xsd:sequence></xsd:complexType></xsd:element>") + kTail},
             {QStringLiteral("types.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"a.xsd\"/>") + kTail},
             {QStringLiteral("a.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"b.xsd\"/>"
                                                                   "<xsd:include schemaLocation=\"./main.xsd\"/>") + kTail},
             {QStringLiteral("b.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"a.xsd\"/>"
                                                                   "<xsd:include schemaLocation=\"types.xsd\"/>"
                                                                   "<xsd:include schemaLocation=\"bez.xsd\"/>") + kDate + kTail},
             {QStringLiteral("bez.xsd"), kNoNamespaceHead + QStringLiteral("<xsd:simpleType name=\"TBez\"><xsd:restriction base=\"TPodstawa\"/>"
                                                                           "</xsd:simpleType><xsd:simpleType name=\"TPodstawa\">"
                                                                           "<xsd:restriction base=\"xsd:gYear\"/></xsd:simpleType>") + kTail}});
    f.read();
    ASSERT_NE(f.e.DocumentElement(), nullptr);
    EXPECT_EQ(f.loads, (QMap<QString, int>{{QStringLiteral("main.xsd"), 1}, {QStringLiteral("types.xsd"), 1}, {QStringLiteral("a.xsd"), 1},
                                           {QStringLiteral("b.xsd"), 1}, {QStringLiteral("bez.xsd"), 1}}));
    ASSERT_NE(f.type(QStringLiteral("etd:TData")), nullptr);
    EXPECT_EQ(f.type(QStringLiteral("tns:TData")), nullptr);
    // the file of no namespace takes its includer's, also for the names it uses itself
    ASSERT_NE(f.type(QStringLiteral("etd:TBez")), nullptr);
    EXPECT_EQ(f.type(QStringLiteral("etd:TBez"))->OldFType, QStringLiteral("etd:TPodstawa"));
    TXSDClass* a = f.element(QStringLiteral("A"));
    TXSDClass* b = f.element(QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->FBaseType, txsdDate);
    EXPECT_EQ(a->FMinInclusive.toString(), QStringLiteral("1900-01-01"));
    EXPECT_EQ(b->FBaseType, txsdGYear);
}

TEST(SchemaIncludes, ARedefinitionTakesThePlaceOfWhatItRedefines)
{
    // The original has a lower bound and a pattern; the redefinition, deriving from it, adds an upper
    // bound. Both orders of reading: the redefined file named first by the main file, or only through
    // the redefine.
    const QString original = QStringLiteral("<xsd:simpleType name=\"TData\"><xsd:restriction base=\"xsd:date\">"
                                            "<xsd:minInclusive value=\"1900-01-01\"/><xsd:pattern value=\"\\d{4}-\\d{2}-\\d{2}\"/>"
                                            "</xsd:restriction></xsd:simpleType>");
    const QString redefine = QStringLiteral("<xsd:redefine schemaLocation=\"pierwotne.xsd\"><xsd:simpleType name=\"TData\">"
                                            "<xsd:restriction base=\"etd:TData\"><xsd:maxInclusive value=\"2050-12-31\"/>"
                                            "</xsd:restriction></xsd:simpleType></xsd:redefine>");
    const QString element = QStringLiteral("<xsd:element name=\"D\"><xsd:complexType><xsd:sequence><xsd:element name=\"A\" "
                                           "type=\"etd:TData\"/></xsd:sequence></xsd:complexType></xsd:element>");
    for (const bool originalReadFirst : {false, true}) {
        SCOPED_TRACE(originalReadFirst ? "original read first" : "original read through the redefine");
        QString main = kMainHead;
        if (originalReadFirst)
            main.replace(QStringLiteral("<xsd:import "), QStringLiteral("<xsd:import namespace=\"urn:e\" schemaLocation=\"pierwotne.xsd\"/>"
                                                                       "<xsd:import "));
        Files f({{QStringLiteral("main.xsd"), main + element + kTail},
                 {QStringLiteral("types.xsd"), kTypesHead + redefine + kTail},
                 {QStringLiteral("pierwotne.xsd"), kTypesHead + original + kTail}});
        f.read();
        EXPECT_EQ(f.loads.value(QStringLiteral("pierwotne.xsd")), 1);
        TXSDClass* a = f.element(QStringLiteral("A"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->FBaseType, txsdDate);
        EXPECT_EQ(a->FMinInclusive.toString(), QStringLiteral("1900-01-01"));
        EXPECT_EQ(a->FMaxInclusive.toString(), QStringLiteral("2050-12-31"));
        ASSERT_NE(a->FRestriction, nullptr);
        EXPECT_EQ(a->FRestriction->FPattern, QStringList{QStringLiteral("\\d{4}-\\d{2}-\\d{2}")});
        // one definition answers to the name: the redefinition
        TXSDClass* named = f.type(QStringLiteral("etd:TData"));
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->FMaxInclusive.toString(), QStringLiteral("2050-12-31"));
    }
}

TEST(SchemaIncludes, ATypeNamedNowhereIsAnErrorNamingTypeAndFile)
{
    const struct {
        const char* use;        // in types.xsd, which holds TData
        const char* message;    // "" : read
    } cases[] = {
        {R"(<xsd:element name="E" type="etd:TBrak"/>)", "etd:TBrak"},
        {R"(<xsd:simpleType name="T"><xsd:restriction base="etd:TBrak"/></xsd:simpleType>)", "etd:TBrak"},
        {R"(<xsd:complexType name="T"><xsd:simpleContent><xsd:extension base="TBrak"/></xsd:simpleContent></xsd:complexType>)", "TBrak"},
        {R"(<xsd:complexType name="T"><xsd:attribute name="a" type="etd:TBrak"/></xsd:complexType>)", "etd:TBrak"},
        {R"(<xsd:simpleType name="T"><xsd:union memberTypes="etd:TData etd:TBrak"/></xsd:simpleType>)", "etd:TBrak"},
        // a built-in name under the prefix of another namespace
        {R"(<xsd:element name="E" type="etd:date"/>)", "etd:date"},
        // what is defined somewhere or built in
        // a name without a prefix, where no default namespace makes it one of this file's
        {R"(<xsd:element name="F" type="TData"/>)", "TData"},
        {R"(<xsd:element name="D" type="etd:TData"/><xsd:element name="E" type="xsd:date"/><xsd:element name="F" type="string"/>)"
         R"(<xsd:element name="G" type="xs:anyType" xmlns:xs="http://www.w3.org/2001/XMLSchema"/>)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        Files f({{QStringLiteral("main.xsd"), kMainHead + QStringLiteral("<xsd:element name=\"D\" type=\"xsd:string\"/>") + kTail},
                 {QStringLiteral("types.xsd"), kTypesHead + kDate + QString::fromUtf8(c.use) + kTail}});
        if (!*c.message) {
            EXPECT_NO_THROW(f.read());
            EXPECT_NE(f.e.DocumentElement(), nullptr);
            continue;
        }
        try {
            f.read();
            ADD_FAILURE() << "read";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Schemat \"types.xsd\" używa typu \"%1\", którego nie ma wśród typów zdefiniowanych "
                                                  "w plikach schematu ani wśród typów wbudowanych XML Schema.")
                                       .arg(QString::fromUtf8(c.message)));
        }
        EXPECT_EQ(f.e.DocumentElement(), nullptr);
        EXPECT_EQ(f.e.ListOfXSDClass().Count(), 0);
    }
}

} // namespace

namespace {

// A schema file parsed already (a download checked before it was kept) is the one the reader reads: the
// bytes are neither asked for nor parsed again.
TEST(SchemaIncludes, AFileParsedAlreadyIsReadAsItIs)
{
    Files f({{QStringLiteral("main.xsd"), kMainHead + QStringLiteral("<xsd:element name=\"D\" type=\"etd:TData\"/>") + kTail},
             {QStringLiteral("types.xsd"), QStringLiteral("to nie jest schemat")}});
    const QByteArray types = (kTypesHead + kDate + kTail).toUtf8();
    xmlDocPtr parsed = TVYRXSDXML::ParseSchemaFile(QStringLiteral("types.xsd"), types);
    f.e.KeepParsed(QStringLiteral("types.xsd"), parsed);
    EXPECT_EQ(f.e.DoLoad(QStringLiteral("types.xsd")), parsed);
    xmlFreeDoc(parsed);
    EXPECT_TRUE(f.loads.isEmpty());

    f.e.KeepParsed(QStringLiteral("types.xsd"), TVYRXSDXML::ParseSchemaFile(QStringLiteral("types.xsd"), types));
    f.read();
    EXPECT_NE(f.type(QStringLiteral("etd:TData")), nullptr);
    EXPECT_EQ(f.loads, (QMap<QString, int>{{QStringLiteral("main.xsd"), 1}}));
}

} // namespace
