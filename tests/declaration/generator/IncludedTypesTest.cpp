// Types defined in a file the declaration's schema includes (two levels down, in a cycle of includes), in
// an included file without a target namespace of its own (it takes the includer's), or brought in by a
// redefine: each value is converted and checked exactly as when the type is defined in the imported file
// itself, and every document written is valid for xmllint. A type named nowhere stops the generation.
#include "support/TestSupport.h"
#include "support/Xmllint.h"
#include "tools/declgen/Declgen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// One kind of type the ministry's elementary types use: its definition (in the namespace of prefix
// "etd"), how a value reaches it (a field of the input file, or a literal of the definition), a value
// and how it is written, and a value its facets refuse.
struct Kind {
    const char* name;
    const char* definition;
    bool literal;          // the value is the definition's literal text, not a field
    const char* value;
    const char* written;
    const char* refused;   // a value the type refuses
};

const Kind kKinds[] = {
    {"TData",
     R"x(<xsd:simpleType name="TData"><xsd:restriction base="xsd:date"><xsd:minInclusive value="1900-01-01"/>)x"
     R"x(<xsd:maxInclusive value="2050-12-31"/><xsd:pattern value="((\d{4})-(\d{2})-(\d{2}))"/></xsd:restriction></xsd:simpleType>)x",
     false, "31-01-1980", "1980-01-31", "31-12-1899"},
    {"TDataCzas", R"x(<xsd:simpleType name="TDataCzas"><xsd:restriction base="xsd:dateTime"/></xsd:simpleType>)x", false,
     "31-01-1980", "1980-01-31T00:00:00", "31-02-1980"},
    {"TKwota",
     R"x(<xsd:simpleType name="TKwota"><xsd:restriction base="xsd:decimal"><xsd:totalDigits value="16"/>)x"
     R"x(<xsd:fractionDigits value="2"/></xsd:restriction></xsd:simpleType>)x",
     true, "1 234,50", "1234.5", "1,234"},
    {"TRok",
     R"x(<xsd:simpleType name="TRok"><xsd:restriction base="xsd:gYear"><xsd:minInclusive value="1900"/>)x"
     R"x(<xsd:maxInclusive value="2050"/></xsd:restriction></xsd:simpleType>)x",
     false, "1980", "1980", "1899"},
    {"TWybor",
     R"x(<xsd:simpleType name="TWybor"><xsd:restriction base="xsd:byte"><xsd:enumeration value="1"/>)x"
     R"x(<xsd:enumeration value="2"/></xsd:restriction></xsd:simpleType>)x",
     false, "2", "2", "3"},
    {"TNrREGON",
     R"x(<xsd:simpleType name="TNrREGON"><xsd:union><xsd:simpleType><xsd:restriction base="xsd:string">)x"
     R"x(<xsd:pattern value="\d{9}"/></xsd:restriction></xsd:simpleType><xsd:simpleType><xsd:restriction base="xsd:string">)x"
     R"x(<xsd:pattern value="\d{14}"/></xsd:restriction></xsd:simpleType></xsd:union></xsd:simpleType>)x",
     false, "123456785", "123456785", "12345"},
    {"TNrNIP",
     R"x(<xsd:simpleType name="TNrNIP"><xsd:restriction base="xsd:string">)x"
     R"x(<xsd:pattern value="[1-9]((\d[1-9])|([1-9]\d))\d{7}"/></xsd:restriction></xsd:simpleType>)x",
     false, "5260250274", "5260250274", "0260250274"},
    // a complex type whose element has a type of the same file
    {"TOsoba",
     R"x(<xsd:complexType name="TOsoba"><xsd:sequence><xsd:element name="DataUrodzenia" type="etd:TData"/></xsd:sequence></xsd:complexType>)x",
     false, "31-01-1980", "<etd:DataUrodzenia>1980-01-31</etd:DataUrodzenia>", "01-01-2051"},
};

QString allDefinitions(const QString& dropped = {})
{
    QString all;
    for (const Kind& k : kKinds) all += QString::fromUtf8(k.definition);
    if (!dropped.isEmpty()) all.remove(dropped);
    return all;
}

const QString kTypesHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:etd=\"urn:e\" targetNamespace=\"urn:e\" elementFormDefault=\"qualified\">\n");
const QString kTail = QStringLiteral("\n</xsd:schema>\n");
// A file of no namespace of its own, taken into the namespace of the file including it.
const QString kChameleonHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "elementFormDefault=\"qualified\">\n");
const QString kMaxDate = QStringLiteral("<xsd:maxInclusive value=\"2050-12-31\"/>");

// Where the types are defined: the files of the layout, "types.xsd" being the one the declaration's
// schema imports.
struct Layout {
    const char* name;
    std::vector<std::pair<QString, QString>> files;
};

std::vector<Layout> layouts()
{
    QString chameleon = allDefinitions();
    chameleon.replace(QStringLiteral("type=\"etd:"), QStringLiteral("type=\""));   // names of its own: no prefix
    return {
        {"defined in the imported file", {{QStringLiteral("types.xsd"), kTypesHead + allDefinitions() + kTail}}},
        {"included two levels down, in a cycle",
         {{QStringLiteral("types.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"a.xsd\"/>") + kTail},
          {QStringLiteral("a.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"b.xsd\"/><xsd:include "
                                                                "schemaLocation=\"types.xsd\"/>") + kTail},
          {QStringLiteral("b.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"a.xsd\"/>") + allDefinitions() + kTail}}},
        {"included without a namespace of its own",
         {{QStringLiteral("types.xsd"), kTypesHead + QStringLiteral("<xsd:include schemaLocation=\"bez.xsd\"/>") + kTail},
          {QStringLiteral("bez.xsd"), kChameleonHead + chameleon + kTail}}},
        // The original date type has no upper bound: the redefinition adds it.
        {"redefined",
         {{QStringLiteral("types.xsd"),
           kTypesHead + QStringLiteral("<xsd:redefine schemaLocation=\"pierwotne.xsd\"><xsd:simpleType name=\"TData\">"
                                       "<xsd:restriction base=\"etd:TData\">") + kMaxDate
               + QStringLiteral("</xsd:restriction></xsd:simpleType></xsd:redefine>") + kTail},
          {QStringLiteral("pierwotne.xsd"), kTypesHead + allDefinitions(kMaxDate) + kTail}}},
    };
}

struct Generation {
    int exitCode = -1;
    QStringList lines;   // the tool's lines other than those naming the files it read
    QByteArray xml;
    QString document;    // its path
};

class IncludedTypesTest : public ::testing::Test {
protected:
    // Writes the layout, the declaration's schema, its definition and a form whose fields hold the
    // given values (the refused ones with `refused`), and generates the declaration.
    Generation generate(const Layout& layout, bool refused)
    {
        QTemporaryDir& dir = *folders.emplace_back(std::make_unique<QTemporaryDir>());
        const auto write = [&](const QString& name, const QString& text) {
            testsupport::writeFile(dir.filePath(name), text.toUtf8());
        };
        for (const auto& [name, text] : layout.files) write(name, text);

        QString elements, values, fields;
        int field = 0;
        for (const Kind& k : kKinds) {
            const QString name = QString::fromLatin1(k.name), value = QString::fromUtf8(refused ? k.refused : k.value);
            elements += QStringLiteral("<xsd:element name=\"E%1\" type=\"etd:%1\"/>").arg(name);
            const QString path = name == QLatin1String("TOsoba") ? QStringLiteral("Deklaracja.ETOsoba.etd:DataUrodzenia")
                                                                  : QStringLiteral("Deklaracja.tns:E%1").arg(name);
            QString expression;
            if (k.literal) {
                expression = u'"' + value + u'"';
            } else {
                expression = QStringLiteral("P%1").arg(++field);
                fields += QStringLiteral("P%1=%2\n").arg(field).arg(value);
            }
            values += QStringLiteral("<%1>%2</%1>").arg(path, expression);
        }
        write(QStringLiteral("simple.xsd"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                             "xmlns:etd=\"urn:e\" xmlns:tns=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\">\n"
                             "<xsd:import namespace=\"urn:e\" schemaLocation=\"types.xsd\"/>\n<xsd:element name=\"Deklaracja\">"
                             "<xsd:complexType><xsd:sequence>%1</xsd:sequence></xsd:complexType></xsd:element>\n</xsd:schema>\n")
                  .arg(elements));
        write(QStringLiteral("TYPY.DIGX"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DIGX><Info><Version>1</Version><VersionDigx>0</VersionDigx>"
                             "</Info><Skrypty><SHTTPSciezka>simple.xsd</SHTTPSciezka></Skrypty><SkryptPoczatkowy>procedure Start;\n"
                             "begin\n  OrgValue(True);\nend;\n</SkryptPoczatkowy><Wartosci>"
                             "<tns:Deklaracja.xmlns:tns>\"urn:t\"</tns:Deklaracja.xmlns:tns>"
                             "<tns:Deklaracja.xmlns:etd>\"urn:e\"</tns:Deklaracja.xmlns:etd>%1</Wartosci><Warunki></Warunki></DIGX>\n")
                  .arg(values));
        write(QStringLiteral("in.txt"), QStringLiteral("[FORM_1]\nsymbol=TYPY\nalias=TYPY\nID=1\nType=TYPY\nDIGXName=TYPY\n") + fields);

        Generation r;
        r.document = dir.filePath(QStringLiteral("out.xml"));
        QString printed;
        QTextStream errors(&printed);
        r.exitCode = RunDeclgen({dir.filePath(QStringLiteral("in.txt")), QStringLiteral("1"), r.document, QStringLiteral("--digx-dir"),
                                 dir.path(), QStringLiteral("--schema-dir"), dir.path()},
                                errors);
        errors.flush();
        for (const QString& line : printed.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("Czytanie pliku")) && !line.startsWith(QLatin1String("Czytanie zako"))
                && !line.startsWith(QLatin1String("Odczytano plik")))
                r.lines << line;
        if (QFile::exists(r.document)) r.xml = testsupport::readFile(r.document);
        return r;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> folders;
};

TEST_F(IncludedTypesTest, EveryKindIsConvertedAndCheckedAsWhenDefinedInTheImportedFile)
{
    const std::vector<Layout> all = layouts();
    const Generation inPlace = generate(all.front(), false), inPlaceRefused = generate(all.front(), true);
    ASSERT_EQ(inPlace.exitCode, 0) << inPlace.lines.join(u'\n').toStdString();
    for (const Kind& k : kKinds)
        EXPECT_TRUE(inPlace.xml.contains(QByteArray(k.written))) << k.name << ": " << inPlace.xml.toStdString();
    // every kind refuses its refused value, and nothing is written
    ASSERT_EQ(inPlaceRefused.exitCode, 1);
    EXPECT_TRUE(inPlaceRefused.xml.isEmpty());
    for (const Kind& k : kKinds) {
        const QString element = QString::fromLatin1(k.name) == QLatin1String("TOsoba") ? QStringLiteral("etd:DataUrodzenia")
                                                                                   : QStringLiteral("tns:E") + QLatin1String(k.name);
        EXPECT_TRUE(inPlaceRefused.lines.join(u'\n').contains(element)) << k.name << ": " << inPlaceRefused.lines.join(u'\n').toStdString();
    }

    for (const Layout& layout : all) {
        SCOPED_TRACE(layout.name);
        const Generation r = generate(layout, false);
        EXPECT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
        EXPECT_EQ(r.xml, inPlace.xml);
        EXPECT_EQ(r.lines, inPlace.lines);
        const Generation refused = generate(layout, true);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.xml.isEmpty());
        EXPECT_EQ(refused.lines, inPlaceRefused.lines);
    }
}

TEST_F(IncludedTypesTest, XmllintFindsEveryDocumentValid)
{
    if (testsupport::xmllintProgram().isEmpty()) GTEST_SKIP() << testsupport::xmllintMissing().toStdString();
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        const Generation r = generate(layout, false);
        ASSERT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
        const QString schema = QFileInfo(r.document).absolutePath() + QStringLiteral("/simple.xsd");
        const testsupport::XmllintVerdict v = testsupport::xmllintValidate(schema, r.document);
        EXPECT_TRUE(v.valid) << v.output.toStdString();
    }
}

// A type that no file of the schema defines and that is no XML Schema type: the generation stops with
// the type's and the file's names, and no document is written.
TEST_F(IncludedTypesTest, ATypeNamedNowhereStopsTheGenerationNamingTypeAndFile)
{
    Layout layout = layouts()[1];
    layout.files.back().second.replace(QStringLiteral("<xsd:element name=\"DataUrodzenia\" type=\"etd:TData\"/>"),
                                       QStringLiteral("<xsd:element name=\"DataUrodzenia\" type=\"etd:TDataUrodzenia\"/>"));
    const Generation r = generate(layout, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.xml.isEmpty());
    EXPECT_FALSE(QFile::exists(r.document));
    EXPECT_EQ(r.lines, QStringList{QStringLiteral("Błąd tworzenia danych XML: Schemat \"b.xsd\" używa typu \"etd:TDataUrodzenia\", "
                                                  "którego nie ma wśród typów zdefiniowanych w plikach schematu ani wśród typów "
                                                  "wbudowanych XML Schema.")});
}

} // namespace
