// A form whose schema the program does not carry: declgen fetches the schema and what it imports from
// their addresses (a loopback HTTPS host stands in for the ministry's, reached through the connect-to
// setting), keeps them in the private cache and works from there afterwards; refusals name the address
// and leave nothing in the cache; a schema of another address never stands in for it.
#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/UDataXSDXML.h"
#include "fakes/FakeStyleHost.h"
#include "fakes/SchemaValidation.h"
#include "fakes/TestPki.h"
#include "lib/download/ViewLimits.h"
#include "lib/download/XsltSharedState.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/NetworkState.h"
#include "support/ScopedState.h"
#include "support/TestSupport.h"
#include "support/Xmllint.h"
#include "tools/declgen/Declgen.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kAddress = QStringLiteral("http://crd.gov.pl/wzor/2099/01/01/99999/schemat.xsd");
const QString kTypesAddress = QStringLiteral("http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2099/01/01/eD/Typy/Typy_v1-0E.xsd");
const std::string kPath = "/wzor/2099/01/01/99999/schemat.xsd";
const std::string kTypesPath = "/xml/schematy/dziedzinowe/mf/2099/01/01/eD/Typy/Typy_v1-0E.xsd";
const QString kCached = QStringLiteral("crd.gov.pl/wzor/2099/01/01/99999/schemat.xsd");
const QString kTypesCached = QStringLiteral("crd.gov.pl/xml/schematy/dziedzinowe/mf/2099/01/01/eD/Typy/Typy_v1-0E.xsd");

// The types spread over a chain of relative includes, laid out as the ministry's folders are.
const std::string kTypesFolder = "/xml/schematy/dziedzinowe/mf/2099/01/01/eD/";
const std::string kElementaryPath = kTypesFolder + "Typy/ElementarneTypy_v1-0E.xsd";
const std::string kAmountsPath = kTypesFolder + "Kwoty/Kwoty_v1-0E.xsd";

QString fetched(const QString& name) { return testsupport::fixture(QStringLiteral("fetched/") + name); }
std::string fetchedText(const QString& name) { return testsupport::readFile(fetched(name)).toStdString(); }

struct ToolRun {
    int exitCode = -1;
    QString printed;   // report and error lines
    QByteArray xml;
};

class FetchedSchemaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xdgCache.isValid() && out.isValid());
        host = std::make_unique<fakes::FakeStyleHost>();
        host->putFile(kPath, fetchedText(QStringLiteral("schemat.xsd")));
        host->putFile(kTypesPath, fetchedText(QStringLiteral("Typy_v1-0E.xsd")));
        // The private cache of this process is the one a declgen started with XDG_CACHE_HOME uses.
        XsltShared::SetBufferDir(cacheDir());
    }
    void TearDown() override
    {
        host->stop();
        XsltShared::SetBufferDir(QString());
    }

    QString cacheDir() const { return xdgCache.path() + QStringLiteral("/VYRTAL"); }
    QStringList cacheEntries() const { return testsupport::filesUnder(cacheDir()); }

    // declgen's own code in this process, where every connection is held to loopback addresses.
    ToolRun declgen(const QStringList& extra = {}, const QString& input = fetched(QStringLiteral("test-1.txt")))
    {
        ToolRun r;
        const QString target = out.filePath(QStringLiteral("deklaracja.xml"));
        QFile::remove(target);
        QTextStream errors(&r.printed);
        r.exitCode = RunDeclgen(QStringList{input, QStringLiteral("1"), target} + extra, errors);
        errors.flush();
        if (QFile::exists(target)) r.xml = testsupport::readFile(target);
        return r;
    }
    ToolRun declgenWithDefinitions() { return declgen({QStringLiteral("--digx-dir"), fetched(QString())}); }

    void expectValidDeclaration(const ToolRun& r)
    {
        ASSERT_EQ(r.exitCode, 0) << r.printed.toStdString();
        EXPECT_TRUE(r.xml.contains("<tns:NIP>5260250274</tns:NIP>")) << r.xml.toStdString();
        EXPECT_TRUE(fakes::validAgainst(fetched(QStringLiteral("schemat.xsd")), r.xml.toStdString())) << r.xml.toStdString();
    }

    QTemporaryDir xdgCache, out;
    std::unique_ptr<fakes::FakeStyleHost> host;
    testsupport::ScopedRegistryString caFile{TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                                             QString::fromStdString(fakes::TestPki::instance().caFile())};
    std::unique_ptr<testsupport::ScopedRegistryString> connectTo;

    // An empty cache and a new host serving the declaration's schema and the given types schema.
    void startAfresh(const QString& typesFixture)
    {
        QDir(cacheDir()).removeRecursively();
        host = std::make_unique<fakes::FakeStyleHost>();
        host->putFile(kPath, fetchedText(QStringLiteral("schemat.xsd")));
        host->putFile(kTypesPath, fetchedText(typesFixture));
    }

    void connectToHost()
    {
        connectTo = std::make_unique<testsupport::ScopedRegistryString>(
            TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::ConnectToValue,
            QStringLiteral("crd.gov.pl=127.0.0.1:%1").arg(host->port()));
    }
};

TEST_F(FetchedSchemaTest, SchemaAndItsImportAreFetchedOnceAndThenReadFromTheCache)
{
    connectToHost();
    const ToolRun first = declgenWithDefinitions();
    expectValidDeclaration(first);
    EXPECT_TRUE(first.printed.contains(QStringLiteral("Trwa odczyt pliku:\"%1\".").arg(kAddress))) << first.printed.toStdString();
    EXPECT_TRUE(first.printed.contains(QStringLiteral("Trwa odczyt pliku:\"%1\".").arg(kTypesAddress))) << first.printed.toStdString();
    EXPECT_EQ(host->requests(), (std::vector<std::string>{kPath, kTypesPath}));
    EXPECT_EQ(cacheEntries(), (QStringList{kCached, kTypesCached}));

    // With the host gone the same form is generated from the cache, here and by the declgen program.
    host->stop();
    expectValidDeclaration(declgenWithDefinitions());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), xdgCache.path());
    QProcess tool;
    tool.setProcessEnvironment(env);
    const QString target = out.filePath(QStringLiteral("z-programu.xml"));
    tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"),
               {fetched(QStringLiteral("test-1.txt")), QStringLiteral("1"), target, QStringLiteral("--digx-dir"), fetched(QString())});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ToolRun program;
    program.exitCode = tool.exitCode();
    program.printed = QString::fromUtf8(tool.readAllStandardError());
    if (QFile::exists(target)) program.xml = testsupport::readFile(target);
    expectValidDeclaration(program);
    EXPECT_EQ(cacheEntries(), (QStringList{kCached, kTypesCached}));
}

// Whatever stops a fetch, the generation fails with a Polish line naming the address, and the cache
// holds no file for it (nor a temporary one).
TEST_F(FetchedSchemaTest, RefusedOrFailedFetchesNameTheAddressAndCacheNothing)
{
    fakes::HostedFile missing;
    missing.status = 404;
    missing.body = "brak";
    fakes::HostedFile page;
    page.body = "<html><body>to nie schemat</body></html>";
    page.contentType = "text/html";
    struct Case {
        const char* name;
        const char* allowedHosts;   // nullptr: the default list
        bool network;
        std::string failingPath;    // served as `file` ("" : nothing changed)
        fakes::HostedFile file;
        QString message;
        size_t requests;
        QStringList cached;
    } cases[] = {
        {"server not allowed", "*.mf.gov.pl", true, "", {},
         QStringLiteral("Serwer crd.gov.pl nie należy do dozwolonych serwerów; plik %1 nie został pobrany.").arg(kAddress), 0, {}},
        {"server not allowed, offline", "*.mf.gov.pl", false, "", {},
         QStringLiteral("Serwer crd.gov.pl nie należy do dozwolonych serwerów; plik %1 nie został pobrany.").arg(kAddress), 0, {}},
        {"no connection", nullptr, false, "", {},
         QStringLiteral("Brak aktywnego połączenia z internetem. Nie można pobrać wymaganego pliku %1!").arg(kAddress), 0, {}},
        {"answer 404", nullptr, true, kPath, missing,
         QStringLiteral("Błąd połączenia z adresem: %1 (odpowiedź serwera: 404).").arg(kAddress), 1, {}},
        {"not a schema", nullptr, true, kPath, page,
         QStringLiteral("Nieprawidłowy plik %1: pobrany plik nie jest schematem XSD.").arg(kAddress), 1, {}},
        {"import missing", nullptr, true, kTypesPath, missing,
         QStringLiteral("Błąd połączenia z adresem: %1 (odpowiedź serwera: 404).").arg(kTypesAddress), 2, {kCached}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh(QStringLiteral("Typy_v1-0E.xsd"));
        if (!c.failingPath.empty()) host->put(c.failingPath, c.file);
        connectToHost();
        std::optional<testsupport::ScopedRegistryString> allowed;
        if (c.allowedHosts)
            allowed.emplace(ViewLimits::kRegistryKey, ViewLimits::kAllowedHostsValue, QString::fromLatin1(c.allowedHosts));
        const network::TInternetCheck previous = network::SetInternetCheck([&c] { return c.network; });
        const ToolRun r = declgenWithDefinitions();
        network::SetInternetCheck(previous);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.printed.contains(c.message)) << r.printed.toStdString();
        EXPECT_TRUE(r.xml.isEmpty());
        EXPECT_EQ(host->requests().size(), c.requests);
        EXPECT_EQ(cacheEntries(), c.cached);
        connectTo.reset();
        host->stop();
    }
}

// A file named "schemat.xsd" beside the program, in the current folder or in declgen's schema folder
// belongs to another address (here the PCC-3's): the form's own schema is fetched instead.
TEST_F(FetchedSchemaTest, ASchemaOfAnotherAddressNeverStandsInForIt)
{
    connectToHost();
    const QByteArray other = testsupport::readFile(testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/schemat.xsd")));
    QTemporaryDir program, current, schemas;
    for (const QTemporaryDir* d : {&program, &current, &schemas})
        testsupport::writeFile(QDir(d->path()).filePath(QStringLiteral("schemat.xsd")), other);

    // the generator's own look-up: program folder and current folder
    TZestawFormularzy forms;
    forms.LoadFromStrings(ReadInputFileLines(fetched(QStringLiteral("test-1.txt"))));
    InstallGeneratorEngines();
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(current.path());
    TDataXSDXML generator;
    generator.SetApplicationDir(program.path());
    generator.SetIsOrgValue(true);
    ASSERT_TRUE(generator.AddDigX(fetched(QStringLiteral("TEST-1.DIGX"))));
    generator.SetMainFormulDataToXML(forms.Items(0));
    QByteArray xml;
    QString attachments;
    bool userBreak = false;
    const bool generated = generator.GenerateXML(false, true, xml, attachments, userBreak);
    QDir::setCurrent(previousFolder);
    EXPECT_TRUE(generated) << generator.ListaBledowXML().join(u'\n').toStdString();
    EXPECT_TRUE(fakes::validAgainst(fetched(QStringLiteral("schemat.xsd")), xml.toStdString())) << xml.toStdString();

    // declgen's schema folder
    expectValidDeclaration(declgen({QStringLiteral("--digx-dir"), fetched(QString()), QStringLiteral("--schema-dir"), schemas.path()}));
    EXPECT_EQ(host->requests(), (std::vector<std::string>{kPath, kTypesPath}));
}

// The types schema includes its neighbour by a bare name, which includes a file of another folder
// through "../": each is asked of the server at the address resolved against the schema naming it,
// once, kept under that address and read from the cache afterwards, with no connection.
TEST_F(FetchedSchemaTest, RelativeIncludesAreFetchedFromBesideTheSchemaNamingThem)
{
    host->putFile(kTypesPath, fetchedText(QStringLiteral("chain/Typy_v1-0E.xsd")));
    host->putFile(kElementaryPath, fetchedText(QStringLiteral("chain/ElementarneTypy_v1-0E.xsd")));
    host->putFile(kAmountsPath, fetchedText(QStringLiteral("chain/Kwoty_v1-0E.xsd")));
    connectToHost();
    const ToolRun first = declgenWithDefinitions();
    expectValidDeclaration(first);
    for (const std::string& path : {kElementaryPath, kAmountsPath})
        EXPECT_TRUE(first.printed.contains(QStringLiteral("Trwa odczyt pliku:\"http://crd.gov.pl%1\".").arg(QString::fromStdString(path))))
            << first.printed.toStdString();
    EXPECT_EQ(host->requests(), (std::vector<std::string>{kPath, kTypesPath, kElementaryPath, kAmountsPath}));
    const QString cachedFolder = QStringLiteral("crd.gov.pl") + QString::fromStdString(kTypesFolder);
    EXPECT_EQ(cacheEntries(), (QStringList{kCached, cachedFolder + QStringLiteral("Kwoty/Kwoty_v1-0E.xsd"),
                                           cachedFolder + QStringLiteral("Typy/ElementarneTypy_v1-0E.xsd"), kTypesCached}));

    host->stop();
    const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
    const ToolRun offline = declgenWithDefinitions();
    network::SetInternetCheck(previous);
    expectValidDeclaration(offline);
    EXPECT_EQ(host->requests().size(), 4u);
}

// A relative location climbing above the server's root stays on that server; one naming another
// server is refused with the schema that names it, and nothing is asked of either.
TEST_F(FetchedSchemaTest, ARelativeIncludeNeverLeavesTheServer)
{
    const struct {
        const char* location;        // in place of "../Kwoty/Kwoty_v1-0E.xsd"
        std::string servedAt;        // "" : nothing is fetched for it
        QString message;             // "" : generated
    } cases[] = {
        {"../../../../../../../../../../Kwoty_v1-0E.xsd", "/Kwoty_v1-0E.xsd", {}},
        {"//evil.example/Kwoty_v1-0E.xsd", "",
         QStringLiteral("Błąd odczytu schematu \"http://crd.gov.pl%1\": położenie schematu \"//evil.example/Kwoty_v1-0E.xsd\" "
                        "prowadzi poza serwer crd.gov.pl")
             .arg(QString::fromStdString(kElementaryPath))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        startAfresh(QStringLiteral("chain/Typy_v1-0E.xsd"));
        QString elementary = QString::fromStdString(fetchedText(QStringLiteral("chain/ElementarneTypy_v1-0E.xsd")));
        elementary.replace(QStringLiteral("../Kwoty/Kwoty_v1-0E.xsd"), QString::fromLatin1(c.location));
        host->putFile(kElementaryPath, elementary.toStdString());
        if (!c.servedAt.empty()) host->putFile(c.servedAt, fetchedText(QStringLiteral("chain/Kwoty_v1-0E.xsd")));
        connectToHost();
        const ToolRun r = declgenWithDefinitions();
        std::vector<std::string> asked{kPath, kTypesPath, kElementaryPath};
        if (c.message.isEmpty()) {
            expectValidDeclaration(r);
            asked.push_back(c.servedAt);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.printed.contains(c.message)) << r.printed.toStdString();
        }
        EXPECT_EQ(host->requests(), asked);
        connectTo.reset();
        host->stop();
    }
}

// A downloaded schema the reader refuses (here one declaring an entity) is not kept: once the server's
// copy is mended the next generation fetches it again. A refused copy found in the cache goes too.
TEST_F(FetchedSchemaTest, OnlyASchemaTheReaderTakesIsKept)
{
    std::string withEntity = fetchedText(QStringLiteral("Typy_v1-0E.xsd"));
    withEntity.insert(withEntity.find("<xsd:schema"), "<!DOCTYPE xsd:schema [<!ENTITY e \"x\">]>\n");
    host->putFile(kTypesPath, withEntity);
    connectToHost();
    const ToolRun refused = declgenWithDefinitions();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.printed.contains(QStringLiteral("Błąd odczytu schematu \"%1\"").arg(kTypesAddress))) << refused.printed.toStdString();
    EXPECT_EQ(cacheEntries(), QStringList{kCached});

    host->putFile(kTypesPath, fetchedText(QStringLiteral("Typy_v1-0E.xsd")));
    expectValidDeclaration(declgenWithDefinitions());
    EXPECT_EQ(cacheEntries(), (QStringList{kCached, kTypesCached}));

    testsupport::writeFile(QDir(cacheDir()).filePath(kTypesCached), QByteArray::fromStdString(withEntity));
    expectValidDeclaration(declgenWithDefinitions());
    EXPECT_EQ(testsupport::readFile(QDir(cacheDir()).filePath(kTypesCached)), QByteArray::fromStdString(fetchedText(QStringLiteral("Typy_v1-0E.xsd"))));
    EXPECT_EQ(host->requests(), (std::vector<std::string>{kPath, kTypesPath, kTypesPath, kTypesPath}));
}

// A form on the ministry's 2022 shared set, laid out as the ministry publishes it: the form's schema
// imports StrukturyDanych_v10-0E.xsd by address, which includes ElementarneTypyDanych_v10-0E.xsd by a bare
// name, which includes KodyKrajow_v10-0E.xsd the same way. Fetched through the connect-to setting, then
// read offline from the cache, then found in a schema folder laid out by host and path: each time the
// types of the included files convert the values, and xmllint takes the document.
TEST_F(FetchedSchemaTest, TheSharedSetOf2022ThroughIncludesConvertsItsValuesOnlineOfflineAndFromAFolder)
{
    const std::string form = "/wzor/2099/02/02/99998/schemat.xsd";
    const std::string shared = "/xml/schematy/dziedzinowe/mf/2022/01/05/eD/DefinicjeTypy/";
    const QStringList sharedFiles{QStringLiteral("StrukturyDanych_v10-0E.xsd"), QStringLiteral("ElementarneTypyDanych_v10-0E.xsd"),
                                  QStringLiteral("KodyKrajow_v10-0E.xsd")};
    host = std::make_unique<fakes::FakeStyleHost>();
    host->putFile(form, fetchedText(QStringLiteral("v10/schemat.xsd")));
    std::vector<std::string> asked{form};
    for (const QString& name : sharedFiles) {
        host->putFile(shared + name.toStdString(),
                      testsupport::readFile(testsupport::fixture(QStringLiteral("schemas/shared-v10/") + name)).toStdString());
        asked.push_back(shared + name.toStdString());
    }
    connectToHost();
    const QStringList args{QStringLiteral("--digx-dir"), fetched(QStringLiteral("v10"))};
    const QString input = fetched(QStringLiteral("v10/test-2.txt"));
    const auto expectConverted = [&](const ToolRun& r) {
        ASSERT_EQ(r.exitCode, 0) << r.printed.toStdString();
        for (const char* written : {"<etd:DataUrodzenia>1980-01-31</etd:DataUrodzenia>", "<tns:Kwota>1234.5</tns:Kwota>",
                                    "<tns:DataZlozenia>2024-03-15</tns:DataZlozenia>", "<tns:KodKraju>PL</tns:KodKraju>",
                                    "<tns:Rok>2024</tns:Rok>"})
            EXPECT_TRUE(r.xml.contains(written)) << written << "\n" << r.xml.toStdString();
    };
    const ToolRun online = declgen(args, input);
    expectConverted(online);
    EXPECT_EQ(host->requests(), asked);

    host->stop();
    const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
    const ToolRun offline = declgen(args, input);
    network::SetInternetCheck(previous);
    expectConverted(offline);
    EXPECT_EQ(offline.xml, online.xml);

    // The same files in a schema folder laid out by host and path (the cache is such a folder).
    const ToolRun fromFolder = declgen(args + QStringList{QStringLiteral("--schema-dir"), cacheDir()}, input);
    expectConverted(fromFolder);
    EXPECT_EQ(fromFolder.xml, online.xml);
    EXPECT_EQ(host->requests().size(), asked.size());

    if (testsupport::xmllintProgram().isEmpty()) GTEST_SKIP() << testsupport::xmllintMissing().toStdString();
    // xmllint reads the schemas from the cache: a catalog maps the server's addresses onto it.
    const QString catalog = out.filePath(QStringLiteral("catalog.xml"));
    testsupport::writeFile(catalog, QStringLiteral("<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">"
                                                   "<rewriteURI uriStartString=\"http://crd.gov.pl/\" rewritePrefix=\"%1/\"/>"
                                                   "<rewriteSystem systemIdStartString=\"http://crd.gov.pl/\" rewritePrefix=\"%1/\"/></catalog>\n")
                                        .arg(QUrl::fromLocalFile(QDir(cacheDir()).filePath(QStringLiteral("crd.gov.pl"))).toString())
                                        .toUtf8());
    const QString document = out.filePath(QStringLiteral("deklaracja.xml"));
    const testsupport::XmllintVerdict v =
        testsupport::xmllintValidate(QDir(cacheDir()).filePath(QStringLiteral("crd.gov.pl/wzor/2099/02/02/99998/schemat.xsd")), document, catalog);
    EXPECT_TRUE(v.valid) << v.output.toStdString();
}

// The example's form is carried whole: it is generated with no connection and nothing fetched.
TEST_F(FetchedSchemaTest, TheExampleIsGeneratedOffline)
{
    connectToHost();
    const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
    const ToolRun r = declgen({}, QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt"));
    network::SetInternetCheck(previous);
    EXPECT_EQ(r.exitCode, 0) << r.printed.toStdString();
    EXPECT_TRUE(r.xml.contains("kodSystemowy=\"PCC-3 (6)\"")) << r.xml.toStdString();
    EXPECT_TRUE(r.printed.contains(QStringLiteral("Czytanie pliku:\"res:schemat.xsd\"."))) << r.printed.toStdString();
    EXPECT_FALSE(r.printed.contains(QStringLiteral("Trwa odczyt pliku"))) << r.printed.toStdString();
    EXPECT_TRUE(host->requests().empty());
    EXPECT_TRUE(cacheEntries().isEmpty());
}

// A definition and its schema kept beside the program are found whatever the letter case of their
// names (an exact name first), with the schema under its address's host and path.
TEST_F(FetchedSchemaTest, DefinitionAndSchemaBesideTheProgramAreFoundWhateverTheirLetterCase)
{
    const QByteArray definition = testsupport::readFile(fetched(QStringLiteral("TEST-1.DIGX")));
    struct Case {
        const char* name;
        QStringList definitions;   // files made in the program folder (the first one holds the definition)
        QString schema, types;     // where the schemas are kept in it
    } cases[] = {
        {"lower-case definition", {QStringLiteral("test-1.digx")}, QStringLiteral("crd.gov.pl/wzor/2099/01/01/99999/schemat.xsd"),
         QStringLiteral("crd.gov.pl/xml/schematy/dziedzinowe/mf/2099/01/01/eD/Typy/Typy_v1-0E.xsd")},
        {"definition folder in another case", {QStringLiteral("digx/Test-1.Digx")},
         QStringLiteral("CRD.GOV.PL/Wzor/2099/01/01/99999/SCHEMAT.XSD"),
         QStringLiteral("CRD.GOV.PL/XML/schematy/dziedzinowe/MF/2099/01/01/eD/Typy/typy_v1-0e.xsd")},
        {"exact name wins", {QStringLiteral("TEST-1.DIGX"), QStringLiteral("test-1.DIGX")},
         QStringLiteral("crd.gov.pl/wzor/2099/01/01/99999/schemat.xsd"),
         QStringLiteral("crd.gov.pl/xml/schematy/dziedzinowe/mf/2099/01/01/eD/Typy/Typy_v1-0E.xsd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir program;
        for (qsizetype i = 0; i < c.definitions.size(); ++i) {
            const QString file = QDir(program.path()).filePath(c.definitions[i]);
            QDir().mkpath(QFileInfo(file).path());
            testsupport::writeFile(file, i == 0 ? definition : QByteArray("<DIGX>to nie ta definicja"));
        }
        for (const auto& [kept, name] : {std::pair{c.schema, QStringLiteral("schemat.xsd")}, std::pair{c.types, QStringLiteral("Typy_v1-0E.xsd")}}) {
            const QString file = QDir(program.path()).filePath(kept);
            QDir().mkpath(QFileInfo(file).path());
            testsupport::writeFile(file, testsupport::readFile(fetched(name)));
        }
        TZestawFormularzy forms;
        forms.LoadFromStrings(ReadInputFileLines(fetched(QStringLiteral("test-1.txt"))));
        InstallGeneratorEngines();
        TDataXSDXML generator;
        generator.SetApplicationDir(program.path());
        generator.SetIsOrgValue(true);
        generator.SetMainFormulDataToXML(forms.Items(0));
        QStringList report;
        generator.OnAddRaport = [&](QObject*, const QString& line) { report << line; };
        QByteArray xml;
        QString attachments;
        bool userBreak = false;
        const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
        const bool generated = generator.GenerateXML(false, true, xml, attachments, userBreak);
        network::SetInternetCheck(previous);
        EXPECT_TRUE(generated) << generator.ListaBledowXML().join(u'\n').toStdString() << report.join(u'\n').toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Czytanie pliku definicji: %1").arg(QDir(program.path()).filePath(c.definitions[0]))))
            << report.join(u'\n').toStdString();
        EXPECT_TRUE(fakes::validAgainst(fetched(QStringLiteral("schemat.xsd")), xml.toStdString())) << xml.toStdString();
    }
    EXPECT_TRUE(host->requests().empty());
}

} // namespace

// declgen finds a definition of --digx-dir in any letter case, as it finds schemas of --schema-dir,
// names every file it reads from them, and prints a missing definition once, as plain text.
TEST_F(FetchedSchemaTest, DeclgenReadsTheGivenFoldersInAnyCaseNamesWhatItReadsAndSaysAnErrorOnce)
{
    QTemporaryDir schemas;
    const QString schema = schemas.filePath(kCached), types = schemas.filePath(kTypesCached);
    testsupport::writeFile(schema, testsupport::readFile(fetched(QStringLiteral("schemat.xsd"))));
    testsupport::writeFile(types, testsupport::readFile(fetched(QStringLiteral("Typy_v1-0E.xsd"))));
    struct Case {
        const char* definitionFile;   // nullptr: the folder holds none
    };
    for (const Case c : {Case{"TEST-1.DIGX"}, Case{"test-1.digx"}, Case{"Test-1.Digx"}, Case{nullptr}}) {
        SCOPED_TRACE(c.definitionFile ? c.definitionFile : "none");
        QTemporaryDir definitions;
        const QString definition = c.definitionFile ? definitions.filePath(QString::fromLatin1(c.definitionFile)) : QString();
        if (c.definitionFile) testsupport::writeFile(definition, testsupport::readFile(fetched(QStringLiteral("TEST-1.DIGX"))));
        const ToolRun r = declgen({QStringLiteral("--digx-dir"), definitions.path(), QStringLiteral("--schema-dir"), schemas.path()});
        const QStringList lines = r.printed.split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) EXPECT_FALSE(line.contains(u'<') || line.contains(u'>')) << line.toStdString();
        if (c.definitionFile) {
            expectValidDeclaration(r);
            EXPECT_TRUE(lines.contains(QStringLiteral("Czytanie pliku definicji: ") + definition)) << r.printed.toStdString();
            for (const QString& file : {schema, types})
                EXPECT_TRUE(lines.contains(QStringLiteral("Czytanie pliku:\"%1\".").arg(file))) << r.printed.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(lines.filter(QStringLiteral("Nie odnaleziono danych TEST-1.DIGX.")).size(), 1) << r.printed.toStdString();
        }
        EXPECT_TRUE(host->requests().empty());
    }
}
