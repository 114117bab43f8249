// The declaration generator: finding and loading definitions, the start script, schema sources, the
// build on a worker thread with its events on the UI thread, stopping, and the failures that must make
// a generation fail.
#include "lib/download/CarriedSchemaArchive.h"
#include "lib/download/CarriedSchemas.h"
#include "declaration/generator/GeneratorSupport.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/Resources.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <libxml/parser.h>

using namespace gentest;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QString kLocation = QStringLiteral("http://example.test/wzor/2024/01/01/1/test.xsd");
// Where the program folder keeps the schema of that address.
const QString kLocalSchema = QStringLiteral("example.test/wzor/2024/01/01/1/test.xsd");

// Runs the real generator with its surroundings replaced. SetUp installs factories for the model
// and the script engine and a schema reader that fills the model from code. A test sets answer and
// readSchema, adds a definition to gen, fills a form and calls generate(), then looks at the
// outputs, the report lines, the events and the error list. The replaced hooks are process-wide,
// so TearDown has to reset them.
class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Counting here lets a test tell a freshly built model from a reused one.
        GeneratorEngines().MakeModel = [this] {
            ++modelsMade;
            return std::make_unique<TXSDXMLGenModel>();
        };
        GeneratorEngines().MakeScriptEngine = [this] {
            auto s = std::make_unique<ScriptStub>();
            // The lambda looks up answer when a script runs, not when the engine is made, so a
            // test may set or change it at any time before the run. With no answer set, scripts
            // yield an unassigned value.
            s->Answer = [this](ScriptStub& st, const QString& f, const QString& pas) {
                return answer ? answer(st, f, pas) : TGenValue::Unassigned();
            };
            return s;
        };
        // Stands in for parsing: the bytes are ignored, the location is noted and readSchema
        // builds the element tree directly. A test that leaves readSchema empty gets a model with
        // nothing added.
        TXSDXMLGenModel::SchemaReader() = [this](TVYRXSDXML& e, const QByteArray&, const QString& location,
                                                 const std::function<std::optional<QByteArray>(const QString&)>&) {
            schemaLocations << location;
            if (readSchema) readSchema(e);
        };
        gen.SetApplicationDir(dir.path());
        gen.OnAddRaport = [this](QObject*, const QString& t) { report << t; };
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(kLocalSchema)).path());
        // The content does not matter because the reader above ignores it, but the file must exist
        // for the generator to find the schema locally and not go on to fetch it.
        writeFile(dir.filePath(kLocalSchema), "<schema/>");
    }
    void TearDown() override
    {
        // The installed lambdas hold a pointer to this fixture, which is destroyed right after
        // TearDown. Left in place, they would be called on a dead object by whatever uses the
        // hooks next.
        GeneratorEngines() = {};
        TXSDXMLGenModel::SchemaReader() = {};
    }

    // A schema with one simple element per entry (title, base type) under "Deklaracja".
    void simpleSchema(const std::vector<std::pair<QString, TXSDType>>& elements, int maxOccurs = -1)
    {
        // The element list is captured by copy because the lambda runs later, during the build,
        // when the caller's temporary list is gone. The same maxOccurs applies to each element.
        readSchema = [elements, maxOccurs](TVYRXSDXML& e) {
            xsdtest::ModelBuilder b(e);
            TXSDClass* root = b.root(QStringLiteral("Deklaracja"));
            TXSDClass* seq = b.sequence(root);
            for (const auto& [title, type] : elements) b.element(seq, title, type, -1, maxOccurs);
        };
    }

    // Returns the generator's own verdict and leaves its outputs in the fixture's fields. The
    // callbacks turn the local flag into text, so a schema found locally gives "begin 1" and "end
    // 1", and otherwise the digit is 0.
    bool generate(TFormulData& f, bool silent = false)
    {
        gen.SetMainFormulDataToXML(&f);
        return gen.GenerateXML(false, silent, xml, xmlForUser, attachments, userBreak,
                               [this](QObject*, bool local) { events << QStringLiteral("begin %1").arg(local); },
                               [this](QObject*, bool local) { events << QStringLiteral("end %1").arg(local); });
    }

    // Declared before gen so that it is destroyed after it: the folder outlives the generator that
    // was pointed at it.
    QTemporaryDir dir;
    TDataXSDXML gen;
    int modelsMade = 0;
    std::function<TGenValue(ScriptStub&, const QString&, const QString&)> answer;
    std::function<void(TVYRXSDXML&)> readSchema;
    // These lists only grow. A test that generates more than once clears them between runs when it
    // expects exact contents.
    QStringList schemaLocations, report, events;
    QString xml, xmlForUser, attachments;
    bool userBreak = false;
};

// ---- definitions -----------------------------------------------------------------------------------------

TEST_F(GeneratorTest, PCC3DefinitionIsCompiledInAndReadableFromExamples)
{
    // Nothing in the temporary program folder matches this name, so the lookup ends at the
    // compiled-in resource, which the "res." in the report line confirms.
    TXSDXMLGenModel model;
    gen.LoadDIGX(QStringLiteral("PCC-3.digx"), model);
    EXPECT_TRUE(report.contains(QStringLiteral("Czytanie pliku definicji: res.PCC-3.DIGX")));
    EXPECT_EQ(model.VersionDigx(), 0);
    EXPECT_EQ(model.HTTPXSDFileName(), QStringLiteral("http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd"));
    EXPECT_TRUE(model.InitialScript().contains(QStringLiteral("procedure Start")));
    QString e;
    // Loading puts the value and condition expressions into maps reached through XSDUnit(), not
    // through the model passed in, so they are read from there.
    ASSERT_TRUE(XSDUnit().ValueMap.Find(QStringLiteral("Deklaracja.Podmiot1.OsobaFizyczna.tns:PESEL"), e));
    EXPECT_EQ(e, QStringLiteral("P1"));
    ASSERT_TRUE(XSDUnit().ConditionMap.Find(QStringLiteral("Deklaracja.tns:Zalaczniki"), e));
    EXPECT_EQ(e, QStringLiteral("CzyJestFormularz('ORD-ZU')"));
    // Compares bytes, so an edit to the example must be made in the compiled-in resource too, and
    // the other way round.
    EXPECT_EQ(readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/PCC-3.DIGX")), *Resources::find(QStringLiteral("PCC-3_DIGX")));
}

TEST_F(GeneratorTest, DefinitionSourcesInOrderAndReadOncePerProcess)
{
    // Each source carries its own name as the schema location, which makes HTTPXSDFileName() tell
    // where a definition came from.
    const auto def = [](const QString& where) { return definition(where, {}, {}); };
    QDir(dir.path()).mkdir(QStringLiteral("DigX"));
    writeFile(dir.filePath(QStringLiteral("DigX/A.B.DIGX")), def(QStringLiteral("digx-folder")));
    writeFile(dir.filePath(QStringLiteral("A.B.DIGX")), def(QStringLiteral("program-folder")));

    // The order of the cases matters. The program-folder file is deleted for the third case and is
    // not written again, so the case that does without it has to come last.
    struct Case {
        const char* name;
        bool event;
        bool programFile;
        const char* expected;
    } cases[] = {{"A.B", true, true, "event"}, {"A.B", false, true, "program-folder"}, {"A.B", false, false, "digx-folder"}};
    // A new generator for each case starts with nothing remembered, so the sources are searched
    // again.
    for (const Case& c : cases) {
        TDataXSDXML g;
        g.SetApplicationDir(dir.path());
        if (c.event)
            g.OnLoadDIGX = [&](QObject*, const QString&, QByteArray& s) {
                s = def(QStringLiteral("event"));
                return true;
            };
        if (!c.programFile) QFile::remove(dir.filePath(QStringLiteral("A.B.DIGX")));
        TXSDXMLGenModel model;
        g.LoadDIGX(QString::fromLatin1(c.name), model);
        EXPECT_EQ(model.HTTPXSDFileName(), QString::fromLatin1(c.expected)) << c.name;
        // A file changed afterwards is not read again by the same generator.
        writeFile(dir.filePath(QStringLiteral("DigX/A.B.DIGX")), def(QStringLiteral("changed")));
        // The repeated request differs in letter case and carries the extension, yet must count as
        // the same definition. The third case depends on this most: its source was the DigX file,
        // which now says "changed", and "digx-folder" is still expected.
        TXSDXMLGenModel again;
        g.LoadDIGX(QStringLiteral("a.b.DIGX"), again);
        EXPECT_EQ(again.HTTPXSDFileName(), QString::fromLatin1(c.expected));
        // Puts the file back for the next case, which expects the original text.
        writeFile(dir.filePath(QStringLiteral("DigX/A.B.DIGX")), def(QStringLiteral("digx-folder")));
    }
}

TEST_F(GeneratorTest, DefinitionNameNeverLeavesTheProgramFolders)
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("X.DIGX")), definition(QStringLiteral("outside"), {}, {}));
    // Gives a path that climbs out of the program folder to a definition that really exists, so a
    // refusal cannot be explained by a missing file.
    const QString name = QDir(dir.path()).relativeFilePath(outside.filePath(QStringLiteral("X")));
    // Without a leading ".." the name would not leave the folder and the checks below would prove
    // nothing.
    ASSERT_TRUE(name.startsWith(QLatin1String("..")));
    // Written with either separator: folder names are matched as a case-ignoring system would read them.
    for (const QString& written : {name, QString(name).replace(u'/', u'\\')}) {
        SCOPED_TRACE(written.toStdString());
        TXSDXMLGenModel model;
        // The load must raise, and the check after it makes sure the model was not filled before
        // the error was raised.
        EXPECT_THROW(gen.LoadDIGX(written, model), AppError);
        EXPECT_NE(model.HTTPXSDFileName(), QStringLiteral("outside"));
    }
}

TEST_F(GeneratorTest, MissingDefinitionFailsBeforeAnyGenerationEvent)
{
    auto f = form(QStringLiteral("BRAK"), {});
    QStringList boxes;
    gen.OnMessageBox = [&](QObject*, const QString& text, const QString& caption, int) {
        // Caption and text are joined into one entry, so a single comparison covers the number of
        // boxes, the caption and the wording.
        boxes << caption + u'|' + text;
        return mb::IDOK;
    };
    EXPECT_FALSE(generate(*f));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("UWAGA!|Nie odnaleziono danych BRAK.DIGX.")});
    // A message that was shown in a box is reported in red markup; the silent run further down
    // reports the same words plain.
    EXPECT_TRUE(report.contains(
        QStringLiteral("<b><font color=\"Red\">Błąd: Nie odnaleziono danych BRAK.DIGX.</font></b>")));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(gen.ListaBledowXML(), QStringList{QStringLiteral("Nie odnaleziono danych BRAK.DIGX.")});
    // The error list is returned by reference, so the test can empty it. Each later comparison
    // then sees the lines of its own run alone.
    gen.ListaBledowXML().clear();

    // Silent: the message goes to the report, no box.
    boxes.clear();
    report.clear();
    EXPECT_FALSE(generate(*f, true));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(report.contains(QStringLiteral("Nie odnaleziono danych BRAK.DIGX.")));
    EXPECT_EQ(gen.ListaBledowXML(), QStringList{QStringLiteral("Nie odnaleziono danych BRAK.DIGX.")});
    gen.ListaBledowXML().clear();
    // Without a message-box handler the text lands in the error list, once.
    gen.OnMessageBox = {};
    EXPECT_FALSE(generate(*f));
    EXPECT_EQ(gen.ListaBledowXML(), QStringList{QStringLiteral("Nie odnaleziono danych BRAK.DIGX.")});
}

TEST_F(GeneratorTest, DefinitionOfANewerProgramIsRefused)
{
    // 27 is the highest definition version accepted and 28 the first refused. Both sides of the
    // limit are tried, so moving it by one in either direction fails the test.
    for (int version : {27, 28}) {
        TDataXSDXML g;
        // The definition is handed over directly, so this generator needs no application folder.
        g.AddDigX(QStringLiteral("V"), definition(kLocation, {}, {}, {}, version));
        auto f = form(QStringLiteral("V"), {});
        g.SetMainFormulDataToXML(f.get());
        EXPECT_EQ(g.CreateXSDXML(false, true), version == 27) << version;
        EXPECT_EQ(g.ListaBledowXML().contains(
                      QStringLiteral("<b>Do przetwarzania danych wymagana jest nowsza wersja programu!</b>")),
                  version == 28);
    }
}

TEST_F(GeneratorTest, StartScriptBecomesTheLibraryAndStartRunsOnce)
{
    // The cases cover how the script is tidied and when Start is run. Outer blanks are cut and a
    // closing semicolon is added unless there is one already, so an empty script becomes ";". The
    // words "procedure start" are found in any letter case, even inside a comment, as the second
    // case shows.
    struct Case {
        QString script, lib;
        bool start;
    } cases[] = {
        {QStringLiteral("  procedure START; begin OrgValue(True) end  "), QStringLiteral("procedure START; begin OrgValue(True) end;"), true},
        {QStringLiteral("function F: Integer; begin Result := 1; end;\r\n{ procedure start }"),
         QStringLiteral("function F: Integer; begin Result := 1; end;\r\n{ procedure start };"), true},
        {QStringLiteral("function F: Integer; begin Result := 1; end;"), QStringLiteral("function F: Integer; begin Result := 1; end;"), false},
        {QString(), QStringLiteral(";"), false},
    };
    for (const Case& c : cases) {
        TDataXSDXML g;
        g.AddDigX(QStringLiteral("S"), definition(kLocation, c.script, {}));
        auto f = form(QStringLiteral("S"), {});
        g.SetMainFormulDataToXML(f.get());
        // Start leaves an error behind on purpose. The preparation must still succeed and the
        // engine's error list must be empty afterwards, so later script errors are not mixed with
        // it.
        answer = [](ScriptStub& s, const QString&, const QString&) {
            s.Errors() << QStringLiteral("Wystąpił błąd: zignorowany ");
            return TGenValue::Unassigned();
        };
        ASSERT_TRUE(g.CreateXSDXML(false, true));
        // Points to the engine created last, which stays valid here because g is still in scope.
        ScriptStub* s = ScriptStub::last();
        EXPECT_EQ(s->PasLIB(), c.lib);
        // The stub records the function name with the main text of that moment. The whole library
        // text therefore stood as the main text while Start ran, and the next check shows that it
        // was removed afterwards.
        EXPECT_EQ(s->Runs, c.start ? QStringList{QStringLiteral("Start|") + c.lib} : QStringList{});
        EXPECT_TRUE(s->Pas().isEmpty());
        EXPECT_TRUE(s->Errors().isEmpty());
        EXPECT_TRUE(s->hasFunction(QStringLiteral("TekstEx")));
    }
}

// ---- schema sources ----------------------------------------------------------------------------------

TEST_F(GeneratorTest, SchemaFilesComeFromEventProgramFolderResourcesInThatOrder)
{
    // The folders repeat the host and path of the published address. Another file of the same name
    // goes straight into the program folder with different content, so each answer shows which of
    // the two was read.
    const QString kept = QStringLiteral("crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/DefinicjeTypy/");
    QDir(dir.path()).mkpath(kept);
    writeFile(dir.filePath(kept + QStringLiteral("StrukturyDanych_v12-0E.xsd")), "kept-for-its-address");
    writeFile(dir.filePath(QStringLiteral("StrukturyDanych_v12-0E.xsd")), "bare-in-program-folder");
    const QByteArray pcc3 = *Resources::find(QStringLiteral("schemat_xsd"));
    const QByteArray countries = *Resources::find(QStringLiteral("KodyKrajow_v13-0E_xsd"));
    const QByteArray offices = *CarriedSchemaArchive::Entry(QStringLiteral("KodyUrzedowSkarbowych_v4-0E.xsd"));
    struct Case {
        const char* request;
        std::optional<QByteArray> expected;
        const char* shown;   // the "Czytanie pliku" line's file ("" when nothing is found)
    };
    // Many requests share a file name and differ only in host or path. Those expecting nothing
    // guard against matching an address by its last part: 2099/01/01/99999/schemat.xsd must not
    // get the schema published under 13064.
    const std::vector<Case> cases = {
        // an address: the file kept under its host and path, never one of another address
        {"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/DefinicjeTypy/StrukturyDanych_v12-0E.xsd",
         QByteArray("kept-for-its-address"), ""},
        {"https://CRD.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/DefinicjeTypy/StrukturyDanych_v12-0E.xsd",
         QByteArray("kept-for-its-address"), ""},
        {"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2099/01/01/eD/DefinicjeTypy/StrukturyDanych_v12-0E.xsd",
         std::nullopt, ""},
        // a bare name: the program folder first, without regard to letter case
        {"StrukturyDanych_v12-0E.xsd", QByteArray("bare-in-program-folder"), ""},
        {"strukturydanych_V12-0E.XSD", QByteArray("bare-in-program-folder"), ""},
        // carried schemas: by their own address, or by name
        {"http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd", pcc3, "res:schemat.xsd"},
        {"http://crd.gov.pl/wzor/2099/01/01/99999/schemat.xsd", std::nullopt, ""},
        {"schemat.xsd", pcc3, "res:schemat.xsd"},
        {"/xsd/KodyKrajow_v13-0E.xsd", countries, "res:KodyKrajow_v13-0E.xsd"},
        {"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2023/09/06/eD/KodyKrajow/KodyKrajow_v13-0E.xsd", countries,
         "res:KodyKrajow_v13-0E.xsd"},
        {"http://example.test/KodyKrajow_v13-0E.xsd", std::nullopt, ""},
        // the code-schema archive likewise
        {"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2016/01/25/eD/DefinicjeTypy/KodyUrzedowSkarbowych_v4-0E.xsd",
         offices, "res:KodyUrzedowSkarbowych_v4-0E.xsd"},
        {"KodyUrzedowSkarbowych_v4-0E.xsd", offices, "res:KodyUrzedowSkarbowych_v4-0E.xsd"},
        {"http://example.test/KodyUrzedowSkarbowych_v4-0E.xsd", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const QString request = QString::fromLatin1(c.request);
        SCOPED_TRACE(c.request);
        report.clear();
        // Both sides are optional, so an expected "nothing" matches only a request that found
        // nothing, not one that found an empty file.
        EXPECT_EQ(gen.XMLLoadStream(request), c.expected);
        // A miss leaves exactly one report line, naming the request as it was written. For a hit
        // the line is checked only where the case names a file to be shown.
        if (!c.expected)
            EXPECT_EQ(report, QStringList{QStringLiteral("Trwa odczyt pliku:\"%1\".").arg(request)});
        else if (*c.shown)
            EXPECT_EQ(report.value(0), QStringLiteral("Czytanie pliku:\"%1\".").arg(QString::fromLatin1(c.shown)));
    }
    // The host's own source comes first.
    gen.OnLoadXSD = [](QObject*, const QString& url, QByteArray& s) {
        // Returning false passes the request on to the other sources. The handler is set only
        // after the loop, so the cases above ran without it.
        if (!url.endsWith(QLatin1String("ev.xsd"))) return false;
        s = "from-event";
        return true;
    };
    EXPECT_EQ(*gen.XMLLoadStream(QStringLiteral("http://example.test/ev.xsd")), "from-event");
}

// Every schema the program carries is recorded with its published address, and answers for it.
TEST_F(GeneratorTest, EveryCarriedSchemaAnswersForItsAddress)
{
    for (const QString& address : CarriedSchemas::Addresses()) {
        SCOPED_TRACE(address.toStdString());
        // Cleared for each address so that value(0) is the first line of this request and not of
        // an earlier one.
        report.clear();
        ASSERT_TRUE(gen.XMLLoadStream(address).has_value());
        EXPECT_TRUE(report.value(0).startsWith(QStringLiteral("Czytanie pliku:\"res:"))) << report.join(u'\n').toStdString();
    }
    // And every schema resource has its address.
    QStringList names;
    // This is the reverse direction: the names reached from the recorded addresses are collected,
    // then compared with the resource files on disk.
    for (const QString& address : CarriedSchemas::Addresses()) names << CarriedSchemas::NameForAddress(address);
    // Resource names end in "_xsd" where file names have ".xsd". Cutting four characters and
    // adding the extension turns KodyKrajow_v13-0E_xsd into KodyKrajow_v13-0E.xsd.
    for (const QString& resource : QDir(QStringLiteral(DRAVIX_SOURCE_DIR "/resources/raw")).entryList({QStringLiteral("*_xsd")}))
        EXPECT_TRUE(names.contains(resource.chopped(4) + QStringLiteral(".xsd"))) << resource.toStdString();
}

// A carried schema and a copy kept on disk answer an address by one rule: host and path in any letter
// case, "http" and "https" alike; another address finds neither.
TEST_F(GeneratorTest, CarriedAndKeptSchemasAnswerAnAddressByOneRule)
{
    // A folder of its own is enough, because LocalSchemaFile takes the folder as an argument and
    // needs no generator.
    QTemporaryDir kept;
    const QString copy = QDir(kept.path()).filePath(QStringLiteral("crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
    testsupport::writeFile(copy, "<xsd:schema/>");
    // The misses are a different number in the path and an added query; a query is part of the
    // address and is not dropped.
    const struct {
        const char* address;
        bool found;
    } cases[] = {
        {"http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd", true},
        {"https://CRD.gov.pl/wzor/2023/12/13/13064/Schemat.xsd", true},
        {"http://crd.gov.pl/WZOR/2023/12/13/13064/SCHEMAT.XSD", true},
        {"http://crd.gov.pl/wzor/2023/12/13/13065/schemat.xsd", false},
        {"http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd?wersja=2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(CarriedSchemas::NameForAddress(address), c.found ? QStringLiteral("schemat.xsd") : QString());
        // The answer is the path as it is spelled on disk, even when the request used other letter
        // case. An unknown address gives an empty string in both look-ups.
        EXPECT_EQ(TDataXSDXML::LocalSchemaFile(address, kept.path()), c.found ? copy : QString());
    }
}

// The carried archive is read once for the whole program: every generator, and the office look-ups, get
// the same entry from the one copy.
TEST_F(GeneratorTest, ArchiveSchemasAreTheSameForEveryGenerator)
{
    const QString url = QStringLiteral("KodyUrzedowSkarbowych_v4-0E.xsd");
    TDataXSDXML other;
    other.SetApplicationDir(dir.path());
    const std::optional<QByteArray> first = gen.XMLLoadStream(url), second = other.XMLLoadStream(url);
    // Both results are dereferenced below, so a failed load has to end the test here.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->count("<xsd:enumeration"), 400);   // the whole list of offices
    EXPECT_EQ(CarriedSchemaArchive::Entry(QStringLiteral("KodyUrzedowSkarbowych_v4-0E.xsd")), first);
    // Only gen has a report handler, so these two lines belong to its load alone. Opening the
    // archive adds no line of its own.
    EXPECT_EQ(report, (QStringList{QStringLiteral("Czytanie pliku:\"res:KodyUrzedowSkarbowych_v4-0E.xsd\"."),
                                   QStringLiteral("Odczytano plik (wielkość %1B).").arg(first->size())}));
    // Comparing the pointers proves that the second call returned the same archive object and not
    // an equal copy.
    const tHTAFile* archive = CarriedSchemaArchive::Archive();
    EXPECT_EQ(CarriedSchemaArchive::Archive(), archive);
    EXPECT_FALSE(CarriedSchemaArchive::Entry(QStringLiteral("nowhere.xsd")).has_value());
}

// A schema location that is no file name is run as the body of a function; its result of whatever kind is
// taken as text and looked up as a file name.
TEST_F(GeneratorTest, SchemaLocationScriptResultIsTakenAsText)
{
    simpleSchema({{QStringLiteral("Opis"), txsdString}});
    // The same name is kept twice, once directly in the program folder for the bare number and
    // once under the host's folder for the address, so the path in the report shows which rule was
    // used.
    writeFile(dir.filePath(QStringLiteral("20240101")), "<schema/>");
    QDir(dir.path()).mkpath(QStringLiteral("example.test"));
    writeFile(dir.filePath(QStringLiteral("example.test/20240101")), "<schema/>");
    // A null file means that nothing is found locally. The third case has the right host and file
    // name but an extra folder in its path, so it must not match.
    const struct { const char* what; TGenValue result; const char* file; } cases[] = {
        {"number", TGenValue::Integer(20240101), "20240101"},
        {"text", TGenValue::String(QStringLiteral("http://example.test/20240101")), "example.test/20240101"},
        {"text of another host", TGenValue::String(QStringLiteral("http://example.test/inny/20240101")), nullptr},
        {"null", TGenValue::Null(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString location = QStringLiteral("Result := Sciezka");
        gen.AddDigX(QStringLiteral("T"), definition(location, {}, {{QStringLiteral("Deklaracja.tns:Opis"), QStringLiteral("'x'")}}));
        auto f = form(QStringLiteral("T"), {});
        const TGenValue result = c.result;
        answer = [&](ScriptStub&, const QString& function, const QString& pas) {
            // The location script is recognised by its own text in the function body. Other runs
            // get a plain text, so they cannot be taken for a schema location.
            if (function == QLatin1String("Main") && pas.contains(location)) return result;
            return TGenValue::String(QStringLiteral("x"));
        };
        events.clear();
        report.clear();
        // The verdict is not checked, because the cases without a local file are not expected to
        // produce a declaration. What counts is the local flag of the begin event.
        generate(*f);
        EXPECT_EQ(events.value(0), QStringLiteral("begin %1").arg(c.file != nullptr)) << report.join(u'\n').toStdString();
        if (c.file)
            EXPECT_TRUE(report.contains(QStringLiteral("Trwa tworzenie danych XML \"%1\".").arg(dir.filePath(QString::fromLatin1(c.file)))))
                << report.join(u'\n').toStdString();
    }
}

// The PCC-3 schema and everything it imports ship in the program: the example's declaration validates
// against them with nothing read from disk or network, and a bad PESEL is refused.
TEST_F(GeneratorTest, ShippedPCC3SchemaValidatesTheExampleDeclaration)
{
    const QByteArray good = readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml")));
    QStringList errors;
    EXPECT_TRUE(validateAgainstShippedPCC3(good, errors)) << errors.join(u'\n').toStdString();
    QByteArray bad = good;
    // Takes the last digit off, leaving ten of eleven. If the fixture no longer held this exact
    // text, nothing would be replaced and the next check would fail, since the document would
    // still be valid.
    bad.replace("<PESEL>87112304572</PESEL>", "<PESEL>8711230457</PESEL>");
    EXPECT_FALSE(validateAgainstShippedPCC3(bad, errors));
    // The helper empties the list before validating, so the message found here comes from the
    // second document.
    EXPECT_TRUE(errors.join(u'\n').contains(QStringLiteral("PESEL")));
}

// ---- generation ------------------------------------------------------------------------------------------

TEST_F(GeneratorTest, GeneratesOnAWorkerWithEventsAnsweredOnTheUiThread)
{
    simpleSchema({{QStringLiteral("KodUrzedu"), txsdString}, {QStringLiteral("Opis"), txsdString},
                  {QStringLiteral("Kwota"), txsdDecimal}});
    // Two values are plain field references and one is a function call. The script answer below
    // expects the call's text in each run, so P5 and P26 have to be resolved without the engine.
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {},
                                                {{QStringLiteral("Deklaracja.tns:KodUrzedu"), QStringLiteral("P5")},
                                                 {QStringLiteral("Deklaracja.tns:Opis"), QStringLiteral("EdytujMemo('Opis', 'A & B')")},
                                                 {QStringLiteral("Deklaracja.tns:Kwota"), QStringLiteral("P26")}}));
    // Each line holds a value and, after "VV=", another text for it. The XML is expected to carry
    // the first, 0202 and 28500, not "URZĄD" or "28 500 zł".
    auto f = form(QStringLiteral("T"), {QStringLiteral("P5=0202,VV=URZĄD"), QStringLiteral("P26=28500,VV=28 500 zł")});
    gen.SetIsOrgValue(true);
    QThread* scriptThread = nullptr;
    QThread* memoThread = nullptr;
    answer = [&](ScriptStub& s, const QString&, const QString& pas) {
        scriptThread = QThread::currentThread();
        EXPECT_TRUE(pas.contains(QStringLiteral("Result:=EdytujMemo('Opis', 'A & B')")));
        // Calls the registered host function from inside the running script. That leads to
        // OnEditMemo, so control goes from the worker to the UI thread and back before the script
        // gets its value.
        return s.call(QStringLiteral("EdytujMemo"), {TGenValue::String(QStringLiteral("Opis")), TGenValue::String(QStringLiteral("A & B"))});
    };
    // The text goes in and out through lines: it arrives as "A & B" and leaves with the addition,
    // and the changed text must reach the XML.
    gen.OnEditMemo = [&](QObject*, const QString& caption, QString& lines) {
        memoThread = QThread::currentThread();
        EXPECT_EQ(caption, QStringLiteral("Opis"));
        lines += QStringLiteral(" \"C\"");
        return true;
    };
    int pumps = 0;
    gen.OnProcessMessages = [&](QObject*) { ++pumps; };
    ASSERT_TRUE(generate(*f)) << gen.ListaBledowXML().join(u'\n').toStdString();
    EXPECT_EQ(memoThread, QCoreApplication::instance()->thread());
    EXPECT_NE(scriptThread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:KodUrzedu>0202</tns:KodUrzedu>"))) << xml.toStdString();
    // The ampersand is escaped while the quotes stay as they are, which is enough for element
    // content. The parse that follows checks that the whole result is well-formed.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Opis>A &amp; B \"C\"</tns:Opis>"))) << xml.toStdString();
    xmlDocPtr parsed = xmlReadMemory(xml.toUtf8().constData(), int(xml.toUtf8().size()), "x.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(parsed, nullptr);
    xmlFreeDoc(parsed);
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Kwota>28500</tns:Kwota>"))) << xml.toStdString();
    EXPECT_EQ(events, (QStringList{QStringLiteral("begin 1"), QStringLiteral("end 1")}));
    EXPECT_TRUE(report.contains(QStringLiteral("Trwa tworzenie danych XML \"%1\".").arg(dir.filePath(kLocalSchema))));
    // The schema found for an address is read by that address.
    EXPECT_EQ(schemaLocations, QStringList{kLocation});
    // The running flag must be down again once the call has returned.
    EXPECT_FALSE(gen.IsCreationXML());
    EXPECT_GE(pumps, 0);
}

TEST_F(GeneratorTest, DefinitionWithItsOwnModelNeedsNoSchema)
{
    gen.AddDigX(QStringLiteral("M"), readFile(testsupport::fixture(QStringLiteral("digx/gen1.digx"))));
    auto f = form(QStringLiteral("M"), {});
    generate(*f);
    // The events still say local although no schema file was involved.
    EXPECT_EQ(events, (QStringList{QStringLiteral("begin 1"), QStringLiteral("end 1")}));
    EXPECT_TRUE(schemaLocations.isEmpty());
    for (const QString& line : report) EXPECT_FALSE(line.startsWith(QLatin1String("Trwa tworzenie danych XML"))) << line.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Deklaracja"))) << xml.toStdString();
}

TEST_F(GeneratorTest, StoppedGenerationEndsEarlyAndFails)
{
    // Up to 300 repetitions give the build far more work than the few runs allowed below, so an
    // early end can be told from a normal one.
    simpleSchema({{QStringLiteral("Wiersz"), txsdInt}}, 300);
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {}, {{QStringLiteral("Deklaracja.tns:Wiersz"), QStringLiteral("Index + 1")}}));
    auto f = form(QStringLiteral("T"), {});
    int runs = 0;
    answer = [&](ScriptStub& s, const QString&, const QString&) {
        // The fifth run calls AddInfo, whose handler asks the generator to stop. The request
        // therefore arrives in the middle of the build and from within a script.
        if (++runs == 5) s.call(QStringLiteral("AddInfo"), {TGenValue::String(QStringLiteral("dość"))});
        return TGenValue::Integer(runs, 3);
    };
    gen.OnAddInfo = [&](QObject*, const QString&) { gen.Terminate(); };
    QStringList xmlErrors;
    gen.OnAddXMLError = [&](QObject*, const QString& l) { xmlErrors << l; };
    EXPECT_FALSE(generate(*f));
    EXPECT_TRUE(userBreak);
    // The limit leaves room for a few runs between the request and the point where the build
    // notices it.
    EXPECT_LT(runs, 10);
    // A half-made document would break many rules, so a stopped build must not report validation
    // errors.
    EXPECT_TRUE(xmlErrors.isEmpty());
    EXPECT_FALSE(gen.IsCreationXML());
}

TEST_F(GeneratorTest, ScriptErrorFailsTheGenerationWithOneBlock)
{
    // The element may occur three times and each script run fails, yet the list below must hold a
    // single block: the first failure is reported and the others add nothing.
    simpleSchema({{QStringLiteral("Wiersz"), txsdString}}, 3);
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {}, {{QStringLiteral("Deklaracja.tns:Wiersz"), QStringLiteral("Zle(")}}));
    auto f = form(QStringLiteral("T"), {});
    answer = [](ScriptStub& s, const QString&, const QString&) {
        s.Errors() << QStringLiteral("Wystąpił błąd kompilacji: oczekiwano ) ");
        return TGenValue::Unassigned();
    };
    EXPECT_FALSE(generate(*f));
    // The block names the place, the engine's message with its closing blank, and the function
    // body as it was run, where the generator has put "Result:=" before the expression.
    const QStringList expected{QStringLiteral("[Błędy interpretera skryptu w GetValue]"),
                               QStringLiteral("Wystąpił błąd kompilacji: oczekiwano ) "), QStringLiteral("Ciało funkcji:"),
                               QStringLiteral("Result:=Zle("), QStringLiteral("[Koniec - błędy interpretera skryptu]")};
    EXPECT_EQ(gen.ListaBledowXML(), expected);
    // A failure must not look like a stop requested by the user.
    EXPECT_FALSE(userBreak);
}

// A schema carried nowhere is fetched from its address; a server not allowed is refused before anything
// is asked of it, with the address named.
TEST_F(GeneratorTest, MissingSchemaFailsWithAClearError)
{
    const struct {
        const char* id;
        QString location;
        QString error;
    } cases[] = {
        {"T", QStringLiteral("http://example.test/wzor/brak.xsd"),
         QStringLiteral("Serwer example.test nie należy do dozwolonych serwerów; plik http://example.test/wzor/brak.xsd nie został pobrany.")},
        // a file name found nowhere is not fetched
        {"L", QStringLiteral("brak-schematu.xsd"), QStringLiteral("Nie odnaleziono schematu deklaracji: \"brak-schematu.xsd\".")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        events.clear();
        report.clear();
        // The error check below only looks for a contained text, so a line left from the previous
        // case could satisfy it.
        gen.ListaBledowXML().clear();
        gen.AddDigX(QString::fromLatin1(c.id), definition(c.location, {}, {}));
        auto f = form(QString::fromLatin1(c.id), {});
        EXPECT_FALSE(generate(*f));
        EXPECT_TRUE(gen.ListaBledowXML().join(u'\n').contains(c.error)) << gen.ListaBledowXML().join(u'\n').toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Trwa odczyt pliku:\"%1\".").arg(c.location)));
        // The flag is 0 because no local file was found. The end event still follows the failure,
        // so a host that reacts to begin can rely on its counterpart.
        EXPECT_EQ(events, (QStringList{QStringLiteral("begin 0"), QStringLiteral("end 0")}));
        EXPECT_TRUE(schemaLocations.isEmpty());
    }
}

TEST_F(GeneratorTest, InvalidValueGivesTheValidationErrorLine)
{
    // Built by hand because simpleSchema() cannot add a pattern to an element.
    readSchema = [](TVYRXSDXML& e) {
        xsdtest::ModelBuilder b(e);
        TXSDClass* root = b.root(QStringLiteral("Deklaracja"));
        TXSDClass* pesel = b.element(b.sequence(root), QStringLiteral("PESEL"), txsdString);
        b.restriction(pesel, {QStringLiteral("\\d{11}")});
    };
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {}, {{QStringLiteral("Deklaracja.tns:PESEL"), QStringLiteral("P1")}}));
    // Ten digits against a pattern that asks for eleven.
    auto f = form(QStringLiteral("T"), {QStringLiteral("P1=8711230457")});
    QStringList xmlErrors;
    gen.OnAddXMLError = [&](QObject*, const QString& l) { xmlErrors << l; };
    EXPECT_FALSE(generate(*f));
    // Without this, an error list holding nothing but its heading would agree with an empty
    // xmlErrors.
    ASSERT_FALSE(xmlErrors.isEmpty());
    EXPECT_EQ(gen.ListaBledowXML().first(), QStringLiteral("[Błędy walidacji danych]"));
    // After the heading, the list repeats the lines given to the handler, in the same order and
    // with nothing added.
    EXPECT_EQ(gen.ListaBledowXML().mid(1), xmlErrors);
}

TEST_F(GeneratorTest, BuildThatRaisesFailsWithAnErrorLine)
{
    // The exception starts deep in the build. generate() must turn it into a false result and one
    // error line with a prefix, and not let it reach the caller.
    readSchema = [](TVYRXSDXML&) { throw AppError(QStringLiteral("Wybrany plik jest nieprawidlowy")); };
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {}, {}));
    auto f = form(QStringLiteral("T"), {});
    EXPECT_FALSE(generate(*f));
    EXPECT_EQ(gen.ListaBledowXML(), QStringList{QStringLiteral("Błąd tworzenia danych XML: Wybrany plik jest nieprawidlowy")});
    EXPECT_FALSE(userBreak);
}

TEST_F(GeneratorTest, EveryPreparationBuildsItsModelAfresh)
{
    simpleSchema({{QStringLiteral("Nazwa"), txsdString}});
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {}, {{QStringLiteral("Deklaracja.tns:Nazwa"), QStringLiteral("P9")}}));
    auto f = form(QStringLiteral("T"), {QStringLiteral("P9=Pierwsza")});
    gen.SetMainFormulDataToXML(f.get());
    ASSERT_TRUE(gen.CreateXSDXML(false, true));   // a preparation alone, as a signature check makes one
    ASSERT_TRUE(generate(*f));
    EXPECT_TRUE(xml.contains(QStringLiteral("Pierwsza")));
    // The field is looked up as "9" because form() drops the leading letter. Changing it between
    // two generations shows that the second reads the form again and does not reuse the earlier
    // values.
    f->GetField(QStringLiteral("9"), false)->SetAsString(QStringLiteral("Druga"));
    ASSERT_TRUE(generate(*f));
    EXPECT_TRUE(xml.contains(QStringLiteral("Druga")));
    // One for the preparation alone and one for each of the two generations.
    EXPECT_EQ(modelsMade, 3);
    // The model is released once the generation is over, so nothing of it can be carried into the
    // next.
    EXPECT_EQ(gen.XSDXML(), nullptr);
}

TEST_F(GeneratorTest, ConditionThatRaisesFailsTheGenerationWithItsReason)
{
    // A required element whose condition cannot be worked out is left out by the walk; that must not
    // count as a made declaration.
    simpleSchema({{QStringLiteral("Nazwa"), txsdString}, {QStringLiteral("Kwota"), txsdString}});
    // Both elements take the same field, but only Kwota has a condition, so the failure can come
    // from that condition alone.
    gen.AddDigX(QStringLiteral("T"), definition(kLocation, {},
                                                {{QStringLiteral("Deklaracja.tns:Nazwa"), QStringLiteral("P9")},
                                                 {QStringLiteral("Deklaracja.tns:Kwota"), QStringLiteral("P9")}},
                                                {{QStringLiteral("Deklaracja.tns:Kwota"), QStringLiteral("Warunek")}}));
    auto f = form(QStringLiteral("T"), {QStringLiteral("P9=Pierwsza")});
    answer = [](ScriptStub&, const QString&, const QString&) { return TGenValue::Null(); };   // not a boolean
    EXPECT_FALSE(generate(*f));
    const QStringList errors = gen.ListaBledowXML();
    // Exactly one line is expected, and the size is asserted before errors[0] is read.
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Błąd obliczania warunku \"Warunek\": Nie można przekształcić wartości")))
        << errors[0].toStdString();
    EXPECT_FALSE(userBreak);
}

} // namespace
