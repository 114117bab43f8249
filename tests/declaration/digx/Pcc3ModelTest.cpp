// A real declaration schema (PCC-3) through the serialised object model, and digxtool on it.
#include "declaration/digx/FormDefinition.h"
#include "declaration/digx/ObjectModel.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Resources.h"
#include "declaration/schema/XsdFolderResolver.h"
#include "DigxTestSupport.h"
#include "declaration/xsd/XsdModelBuilder.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>
#include <libxml/parser.h>

using namespace xsdtest;
using namespace digxtest;
using testsupport::fixture;

namespace {

QString schemaFolder() { return fixture("schemas/pcc3-2023-13064"); }
// The tax-office code lists, published apart from the declarations that import them.
QString codesFolder() { return fixture("codes"); }

// The PCC-3 schema folder without the tax-office code list it imports, as the form's own publication has it.
QString schemaFolderWithoutCodes()
{
    // The refusal test needs a folder in which the import cannot be found. QFile::copy does not
    // overwrite, so copies left by an earlier run stay as they are.
    const QString dir = testsupport::scratchRoot() + "/pcc3-bez-kodow";
    QDir().mkpath(dir);
    for (const QFileInfo& f : QDir(schemaFolder()).entryInfoList(QDir::Files)) {
        if (f.fileName() == "KodyUrzedowSkarbowych_v8-0E.xsd") continue;
        QFile::copy(f.filePath(), dir + "/" + f.fileName());
    }
    return dir;
}

void readPcc3(TVYRXSDXML& engine)
{
    // File name and resolver are set before the engine is made active, as the reading needs both:
    // the resolver looks in the schema's own folder and in the one with the code lists.
    engine.XSDFileName = schemaFolder() + "/schemat.xsd";
    engine.OnGetXSDStream = XSDFolderResolver({schemaFolder(), codesFolder()});
    engine.SetActive(true);
    engine.ValidateXSD(false, cuoOwns);
}

// Answers every value with something of the kind asked for; every element is written at most twice.
Generated generate(TVYRXSDXML& engine)
{
    ScriptedHost host;
    host.attach(engine);
    // Indexes 0 and 1 pass and 2 does not, which also caps the repeats of an element that has no
    // maximum of its own.
    host.condition = [](const QString&, int index) { return index < 2; };
    host.use = [](const QString&, int index) { return index < 2; };
    host.value = [](const QString& expr, int index, std::uint16_t kind) {
        // Null lets a fixed value from the schema stand; collectPaths maps attributes to an empty
        // expression for this reason.
        if (expr.isEmpty()) return OleVariant::Null();
        switch (kind) {
        // Starting at 10 keeps the day at two digits, as an XSD date requires: index 0 gives
        // 2024-01-10, index 1 gives 2024-01-11.
        case varDate: return OleVariant::Text(QStringLiteral("2024-01-%1").arg(10 + index));
        case varBoolean: return OleVariant::Bool(true);
        case varInteger: case varSmallint: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
            return OleVariant::Int(1);
        case varDouble: case varCurrency: case varSingle: return OleVariant::Text(QStringLiteral("12.50"));
        default: return OleVariant::Text(QStringLiteral("A%1").arg(index));
        }
    };
    Generated g;
    g.xml = engine.ReturnXML();
    g.calls = host.calls + host.errorNames + host.errorLines;
    return g;
}

// The walk's paths of the leaf elements and of the attributes of a generated document: the parent's path
// without prefixes, ".", the name as written. Attributes map to an empty expression (their fixed value
// then stands), elements to their path; every path gets a condition.
QString localName(const xmlNode* node)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    return name.mid(name.indexOf(':') + 1);
}

// Goes through siblings in the loop and through children by recursion. ancestors holds local
// names, but an attribute's path is built on its element's own path and so keeps that element's
// prefix. values gathers over several documents: an insert for a known path replaces the entry, so
// an element that was empty in an earlier document and has children in a later one loses its
// expression.
void collectPaths(const xmlNode* node, const QStringList& ancestors, QMap<QString, QString>& values)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        QString qname = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
        if (node->ns && node->ns->prefix) qname = QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + ':' + qname;
        const QString path = ancestors.isEmpty() ? qname : ancestors.join('.') + '.' + qname;
        bool leaf = true;
        // Text and comments do not count: an element is a leaf when none of its children is an
        // element, so an empty element is one too.
        for (const xmlNode* c = node->children; c; c = c->next) leaf = leaf && c->type != XML_ELEMENT_NODE;
        if (leaf) values.insert(path, path);
        else values.insert(path, QString());
        // libxml2 keeps namespace declarations apart from the properties, so xmlns entries get no
        // path here.
        for (const xmlAttr* a = node->properties; a; a = a->next)
            values.insert(path + '.' + QString::fromUtf8(reinterpret_cast<const char*>(a->name)), QString());
        collectPaths(node->children, ancestors + QStringList{localName(node)}, values);
    }
}

} // namespace

TEST(ObjectModelPcc3, RealSchemaSavedAndLoadedSavesTheSameAndGeneratesTheSameDeclaration)
{
    TVYRXSDXML original;
    readPcc3(original);
    ASSERT_NE(original.DocumentElement(), nullptr);
    original.VersionDigx = 1;
    const QByteArray first = savedModel(original);
    EXPECT_GT(first.size(), 10000);

    // Value entries for every path a generation reaches, found by generating from a copy of the model.
    XSDUnit().ValueMap.Clear();
    XSDUnit().ConditionMap.Clear();
    QMap<QString, QString> values;
    {
        // A copy does the searching, so these generations leave no trace in the original, which is
        // compared later on.
        TVYRXSDXML probe;
        auto doc = TDigXDocument::Parse(first);
        ASSERT_TRUE(LoadModelFromXml(probe, *doc, doc->Root()));
        // An element may appear only once a path above it has an entry. Each round therefore
        // generates with the maps of the round before and adds the paths that are new; values
        // keeps growing, while the maps are emptied and refilled from it.
        for (int round = 0; round < 3; ++round) {
            const QByteArray xml = generate(probe).xml.toUtf8();
            std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> out(
                xmlReadMemory(xml.constData(), xml.size(), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                xmlFreeDoc);
            ASSERT_TRUE(out);
            collectPaths(xmlDocGetRootElement(out.get()), {}, values);
            XSDUnit().ValueMap.Clear();
            XSDUnit().ConditionMap.Clear();
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                XSDUnit().ValueMap.Add(it.key(), it.value());
                XSDUnit().ConditionMap.Add(it.key(), it.key());
            }
        }
    }
    ASSERT_GT(values.size(), 50);
    TDigXDefinition def;
    def.Version = original.Version;
    def.HTTPXSDFileName = QStringLiteral("http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Attributes and elements with children give a line that ends in "=", an entry that exists
        // but has an empty expression.
        def.Values << it.key() + '=' + it.value();
        def.Conditions << it.key() + '=' + it.key();
    }
    const QByteArray definition = WriteDigXDefinition(def, 1, [&](xmlNodePtr m) { return SaveModelToXml(original, m); });

    TVYRXSDXML loaded;
    // Replaces the maps with those from the definition. Both generations below run on them, so
    // this load has to come before generate(original).
    loadDefinition(loaded, definition);
    // The loaded engine has this name from the definition. Without it in the original, the saved
    // models could differ for a reason that has nothing to do with the round trip.
    original.HTTPXSDFileName = def.HTTPXSDFileName;
    EXPECT_EQ(firstDifference(savedModel(loaded), savedModel(original)), "");
    EXPECT_EQ(loaded.ListOfXSDClass().Count(), original.ListOfXSDClass().Count());

    const Generated expected = generate(original);
    const Generated actual = generate(loaded);
    EXPECT_EQ(firstDifference(actual.xml.toUtf8(), expected.xml.toUtf8()), "");
    EXPECT_EQ(firstDifference(actual.calls.join('\n').toUtf8(), expected.calls.join('\n').toUtf8()), "");
    EXPECT_TRUE(expected.xml.contains("<tns:Deklaracja")) << expected.xml.left(400).toStdString();
    EXPECT_TRUE(expected.xml.contains("kodSystemowy=\"PCC-3 (6)\"")) << expected.xml.left(400).toStdString();
    XSDUnit().ValueMap.Clear();
    XSDUnit().ConditionMap.Clear();
}

// The program's own PCC-3 definition, generation 0, generates the example's declaration from the schema;
// the same definition with its model embedded generates the same declaration without reading a schema.
TEST(ObjectModelPcc3, TheShippedDefinitionWithItsModelEmbeddedGeneratesTheSameDeclaration)
{
    InstallGeneratorEngines();
    TZestawFormularzy forms;
    forms.LoadFromStrings(ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    TFormulData* pcc3 = nullptr;
    for (int i = 0; i < forms.Count(); ++i)
        if (forms.Items(i)->ID() == QLatin1String("1")) pcc3 = forms.Items(i);
    ASSERT_NE(pcc3, nullptr);

    auto generateWith = [&](const std::optional<QByteArray>& definition, QStringList& errors) {
        // With an empty application folder, nothing lying in a real one can enter the result. It
        // is declared before gen and so is removed after gen is gone.
        QTemporaryDir empty;
        TDataXSDXML gen;
        gen.SetApplicationDir(empty.path());
        gen.SetIsOrgValue(true);
        // Without a definition OnLoadDIGX stays unset and the program's own one is used. With one,
        // the callback puts its bytes into stream and returns true to say that it did.
        if (definition)
            gen.OnLoadDIGX = [&](QObject*, const QString&, QByteArray& stream) {
                stream = *definition;
                return true;
            };
        gen.SetMainFormulDataToXML(pcc3);
        QString xml, forUser, attachments;
        bool userBreak = false;
        EXPECT_TRUE(gen.GenerateXML(false, true, xml, forUser, attachments, userBreak))
            << gen.ListaBledowXML().join(u'\n').toStdString();
        errors = gen.ListaBledowXML();
        return xml;
    };
    QStringList schemaErrors, modelErrors;
    const QString fromSchema = generateWith(std::nullopt, schemaErrors);

    const TDigXDefinition shipped = ReadDigXDefinition(*Resources::find(QStringLiteral("PCC-3_DIGX")), QStringLiteral("PCC-3.DIGX"));
    // If the shipped definition already had a model, both runs would read a model and the
    // comparison would say nothing about the schema.
    ASSERT_EQ(shipped.VersionDigx, 0);
    const QByteArray embedded = EmbedObjectModel(shipped, schemaFolder() + "/schemat.xsd", {codesFolder()});
    EXPECT_EQ(ReadDigXDefinition(embedded).VersionDigx, 1);
    const QString fromModel = generateWith(embedded, modelErrors);

    EXPECT_EQ(firstDifference(fromModel.toUtf8(), fromSchema.toUtf8()), "");
    EXPECT_EQ(modelErrors, schemaErrors);
    EXPECT_TRUE(fromModel.contains("<tns:PESEL>87112304572</tns:PESEL>")) << fromModel.toStdString();
    EXPECT_TRUE(fromModel.contains("<tns:P_26>28500</tns:P_26>")) << fromModel.toStdString();

    // The declaration really comes from the embedded model: a title changed there shows in it.
    QByteArray renamed = embedded;
    // p8 holds the fixed value of kodSystemowy. replace changes nothing when it finds nothing, so
    // the ASSERT_NE makes sure that the model really was altered before its effect is looked for.
    renamed.replace("<p8>PCC-3 (6)</p8>", "<p8>PCC-3 (6) z modelu</p8>");
    ASSERT_NE(renamed, embedded);
    QStringList renamedErrors;
    EXPECT_TRUE(generateWith(renamed, renamedErrors).contains("kodSystemowy=\"PCC-3 (6) z modelu\""));
    // Undoes InstallGeneratorEngines for the tests that follow.
    GeneratorEngines() = {};
}

namespace {

struct ToolRun {
    int exitCode;
    QString out, err;
};

ToolRun digxtool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(DIGXTOOL_PATH), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(Digxtool, EmbedTurnsAGenerationZeroDefinitionIntoOneWithItsModel)
{
    const QString out = testsupport::scratchRoot() + "/PCC-3.digx";
    // An output file left by an earlier run could otherwise pass for the result of this one.
    QFile::remove(out);
    // The arguments are the definition, the schema, the output and then a further folder in which
    // imported schemas are looked up, here the one with the code lists.
    const ToolRun embed = digxtool({"embed", testsupport::fixture("digx/gen0.digx"), schemaFolder() + "/schemat.xsd", out, codesFolder()});
    ASSERT_EQ(embed.exitCode, 0) << embed.err.toStdString();

    const TDigXDefinition gen0 = ReadDigXDefinition(testsupport::readFile(testsupport::fixture("digx/gen0.digx")));
    const TDigXDefinition gen1 = ReadDigXDefinition(testsupport::readFile(out));
    EXPECT_EQ(gen1.VersionDigx, 1);
    EXPECT_EQ(gen1.Version, gen0.Version);
    EXPECT_EQ(gen1.InitialScript, gen0.InitialScript);
    EXPECT_EQ(gen1.HTTPXSDFileName, gen0.HTTPXSDFileName);
    EXPECT_EQ(gen1.Conditions, gen0.Conditions);
    ASSERT_NE(gen1.ObjectModel, nullptr);

    TVYRXSDXML engine;
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoadDigXFromStream(engine, file);
    EXPECT_EQ(engine.VersionDigx, 1);
    EXPECT_TRUE(engine.Active());
    ASSERT_NE(engine.DocumentElement(), nullptr);
    EXPECT_EQ(engine.DocumentElement()->Title(), "Deklaracja");
    EXPECT_EQ(engine.XSDFileName, "schemat.xsd");

    // The same model as the schema gives.
    TVYRXSDXML direct;
    readPcc3(direct);
    // Version numbers, script and schema name belong to the definition and not to the schema, so
    // they are copied over. What can still differ is the model itself.
    direct.VersionDigx = 1;
    direct.Version = gen0.Version;
    direct.InitialScript = engine.InitialScript;
    direct.HTTPXSDFileName = engine.HTTPXSDFileName;
    EXPECT_EQ(firstDifference(savedModel(engine), savedModel(direct)), "");

    const ToolRun dump = digxtool({"dump", out});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains("VersionDigx: 1")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("Element główny: tns:Deklaracja")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("Wartości (4):\n  Deklaracja.Naglowek.KodFormularza='PCC-3'")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("  | // Zażółć gęślą jaźń")) << dump.out.toStdString();
}

// The dump shows what a reference stands for in both generations: in the texts, the maps, the model's
// texts and its item keys.
TEST(Digxtool, DumpShowsTheCharactersReferencesStandFor)
{
    const QByteArray value = "'G&#243;ra &#xF3; " + QStringLiteral("ó").toUtf8() + " &#261;'";
    QByteArray gen0 = testsupport::readFile(testsupport::fixture("digx/gen0.digx"));
    // replace works in place and returns the array, so the steps chain. A text that the fixture
    // lacks is passed over silently, and the case then fails for want of its line in the dump.
    // Here /schemat&#x105;.xsd has to come out as /schematą.xsd.
    gen0.replace("'PCC-3'", value).replace("/schemat.xsd", "/schemat&#x105;.xsd").replace("procedure", "{&#243;}procedure");
    QByteArray gen1 = testsupport::readFile(testsupport::fixture("digx/gen1.digx"));
    // The replacement of c3 spans a line break and its indentation, so it depends on the exact
    // layout of the fixture. It changes the item key and p39 together, so that both carry the same
    // name.
    gen1.replace("'PCC-3'", value).replace("<p37>tns</p37>", "<p37>t&#243;ns</p37>")
        .replace("cpt=\"xmlns:tns=http://crd.gov.pl/wzor/2023/12/13/13064/\"", "cpt=\"xmlns:tns=urn:&#x15B;\"")
        .replace("<c3 cpt=\"Naglowek\">\n            <p39>Naglowek</p39>",
                 "<c3 cpt=\"Nag&#322;&#xF3;wek\">\n            <p39>Nag&#322;&#xF3;wek</p39>");
    struct Case {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {gen0, {"Deklaracja.Naglowek.KodFormularza='Góra ó ó ą'", "SHTTPSciezka: http://crd.gov.pl/wzor/2023/12/13/13064/schematą.xsd",
                "  | {ó}procedure Start;"}},
        {gen1, {"Deklaracja.Naglowek.tns:KodFormularza='Góra ó ó ą'", "Przestrzeń docelowa: tóns", "xmlns:tns=urn:ś",
                "Pierwszy poziom: tns:Nagłówek, tns:Zalacznik"}},
    };
    for (const Case& c : cases) {
        const QString path = testsupport::scratchRoot() + "/odwolania.digx";
        testsupport::writeFile(path, c.bytes);
        const ToolRun dump = digxtool({"dump", path});
        ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
        // fromUtf8 puts U+FFFD where bytes are not valid UTF-8, so a character that the tool cut
        // or wrote in another encoding would show up here.
        EXPECT_FALSE(dump.out.contains(QChar(0xFFFD))) << dump.out.toStdString();
        for (const QString& line : c.lines) EXPECT_TRUE(dump.out.contains(line)) << line.toStdString() << "\n" << dump.out.toStdString();
    }
}

TEST(Digxtool, EmbedRefusesAndWritesNothingOnError)
{
    const QString out = testsupport::scratchRoot() + "/nic.digx";
    // The message has to name the cause: the format that the definition already has, or the file
    // that was not found, be it the schema, a schema it imports or the definition. For the import
    // case the folder lacks the code list and no further folder is passed.
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"embed", testsupport::fixture("digx/gen1.digx"), schemaFolder() + "/schemat.xsd", out}, "ma już format 1"},
        {{"embed", testsupport::fixture("digx/gen0.digx"), schemaFolder() + "/brak.xsd", out}, "brak.xsd"},
        {{"embed", testsupport::fixture("digx/gen0.digx"), schemaFolderWithoutCodes() + "/schemat.xsd", out},
         "KodyUrzedowSkarbowych_v8-0E.xsd"},
        {{"embed", testsupport::fixture("digx/brak.digx"), schemaFolder() + "/schemat.xsd", out}, "brak.digx"},
        {{"dump", testsupport::fixture("digx/brak.digx")}, "brak.digx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = digxtool(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    // Missing arguments give 2, which keeps wrong usage apart from a run that failed with 1.
    EXPECT_EQ(digxtool({"embed"}).exitCode, 2);
}
