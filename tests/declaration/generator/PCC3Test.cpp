// The example input file becomes a PCC-3 (6) declaration that the ministry's schema accepts, with
// nothing but what is compiled into the program; a bad PESEL gives the validation error line.
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/GeneratorSupport.h"
#include "support/TestSupport.h"

#include "declaration/digx/FormDefinition.h"
#include "declaration/digx/ObjectModel.h"
#include "platform/Resources.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

using namespace gentest;

namespace {

// Turns the example input into a declaration in two ways and checks the results against the
// shipped schema: in process, by driving a TDataXSDXML, and from outside, by starting declgen and
// reading its exit code, its error output and the file it writes. The fixture picks form 1 from
// the example, hands it to the generator and gathers the error lines the callback reports. A test
// may then change stored fields and call generate(), since changes made after SetUp still count.
// The engines installed in SetUp are process-wide state, so TearDown empties them again.
const QString kExample = QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt");

// declgen run on the example with the given definition in its definition folder: how it ended, what it
// printed and the declaration it wrote.
struct DeclgenRun {
    // Kept beside the exit code because QProcess gives that code a meaning only after a normal
    // exit; a crash has to be seen here.
    QProcess::ExitStatus exitStatus;
    int exitCode;
    QString printed;
    // Empty when declgen left no file at the target, so a missing declaration fails a check on the
    // content instead of a read.
    QByteArray written;
};

// Both folders are temporary and vanish on return, which is why the result carries the bytes of
// the written file and not its path.
DeclgenRun declgenWithDefinition(const QByteArray& definition)
{
    QTemporaryDir out, digx;
    testsupport::writeFile(digx.filePath(QStringLiteral("PCC-3.DIGX")), definition);
    const QString target = out.filePath(QStringLiteral("pcc3.xml"));
    QProcess tool;
    // The arguments are the input file, the identifier of the form inside it and the file to
    // write, in that order; options follow.
    tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"),
               {kExample, QStringLiteral("1"), target, QStringLiteral("--digx-dir"), digx.path()});
    tool.waitForFinished(60000);
    return {tool.exitStatus(), tool.exitCode(), QString::fromUtf8(tool.readAllStandardError()),
            QFile::exists(target) ? testsupport::readFile(target) : QByteArray()};
}

class PCC3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallGeneratorEngines();
        forms.LoadFromStrings(ReadInputFileLines(kExample));
        // The form is found by identifier, not by position, because the example holds a second
        // form section too. Were two forms to share the identifier, the last one would be taken.
        for (int i = 0; i < forms.Count(); ++i)
            if (forms.Items(i)->ID() == QLatin1String("1")) pcc3 = forms.Items(i);
        // A fatal failure in SetUp keeps the test body from running, so the tests use pcc3 without
        // a null check.
        ASSERT_NE(pcc3, nullptr);
        gen.SetApplicationDir(empty.path());   // no files beside the program: everything compiled in
        gen.SetIsOrgValue(true);
        // Lines pile up over the whole test, as generate() does not clear them.
        gen.OnAddXMLError = [this](QObject*, const QString& l) { xmlErrors << l; };
        gen.SetMainFormulDataToXML(pcc3);
    }
    void TearDown() override { GeneratorEngines() = {}; }
    bool generate()
    {
        QString forUser, attachments;
        bool userBreak = false;
        return gen.GenerateXML(false, true, xml, forUser, attachments, userBreak);
    }

    // Declaration order matters: members are destroyed from last to first, so gen goes before the
    // form set and the folder it was pointed at.
    QTemporaryDir empty;
    TZestawFormularzy forms;
    TFormulData* pcc3 = nullptr;
    TDataXSDXML gen;
    QString xml;
    QStringList xmlErrors;
};

TEST_F(PCC3Test, ExampleGeneratesAValidDeclaration)
{
    ASSERT_TRUE(generate()) << gen.ListaBledowXML().join(u'\n').toStdString();
    QStringList errors;
    EXPECT_TRUE(validateAgainstShippedPCC3(xml.toUtf8(), errors)) << errors.join(u'\n').toStdString() << xml.toStdString();
    // The expected strings come from the example file and must change with it. A PESEL opens with
    // the birth date as YYMMDD, so 871123 in the number goes with 1987-11-23 in the date.
    for (const char* part : {"<tns:KodUrzedu>1010</tns:KodUrzedu>", "<tns:Data poz=\"P_4\">2024-03-14</tns:Data>",
                             "<tns:PESEL>87112304572</tns:PESEL>", "<tns:DataUrodzenia>1987-11-23</tns:DataUrodzenia>",
                             "<tns:P_26>28500</tns:P_26>", "<tns:P_62>1</tns:P_62>", "<zzu:P_13>W deklaracji"})
        EXPECT_TRUE(xml.contains(QString::fromUtf8(part))) << part;
    // Catches lines reported through the callback even though generation returned true.
    EXPECT_TRUE(xmlErrors.isEmpty());
}

// The definition's other branches also give declarations the schema accepts: an address abroad, a
// first filing without an attachment, no optional address parts.
TEST_F(PCC3Test, VariantsOfTheExampleStayValid)
{
    struct Case {
        const char* name;
        // A null string empties the field. The last case does so for 15 and 17 and expects the
        // house number right after Gmina and Miejscowosc right after it, with no street or flat
        // element between.
        std::vector<std::pair<QString, QString>> fields;   // symbol, new stored value
        bool withAttachment;
        const char* mustContain;
    } cases[] = {
        {"abroad", {{QStringLiteral("11"), QStringLiteral("DE")}, {QStringLiteral("18"), QStringLiteral("Berlin")}},
         true, "<tns:AdresZagr><tns:KodKraju>DE</tns:KodKraju>"},
        {"first filing", {{QStringLiteral("6"), QStringLiteral("1")}}, false, "<tns:CelZlozenia poz=\"P_6\">1</tns:CelZlozenia>"},
        {"no street or flat", {{QStringLiteral("15"), QString()}, {QStringLiteral("17"), QString()}}, true,
         "<tns:Gmina>ŁÓDŹ</tns:Gmina><tns:NrDomu>215</tns:NrDomu><tns:Miejscowosc>"},
    };
    // Form set and generator are built anew for each case, so a field changed in one case cannot
    // leak into the next. Of the fixture only the empty folder and the installed engines are used.
    for (const Case& c : cases) {
        QStringList lines = ReadInputFileLines(kExample);
        // Keeps only the lines before the attachment's section. If that marker were missing,
        // indexOf would give -1, mid would return the whole list, and the attachment check at the
        // end of the loop would fail.
        if (!c.withAttachment) lines = lines.mid(0, lines.indexOf(QStringLiteral("[FORM_2]")));
        TZestawFormularzy set;
        set.LoadFromStrings(lines);
        TFormulData* form = set.Items(0);
        // The form was taken by position this time, so this guards against a reordered example.
        ASSERT_EQ(form->ID(), QStringLiteral("1"));
        for (const auto& [symbol, value] : c.fields) form->GetField(symbol, false)->SetAsString(value);
        TDataXSDXML g;
        g.SetApplicationDir(empty.path());
        g.SetMainFormulDataToXML(form);
        QString out, forUser, attachments;
        bool userBreak = false;
        ASSERT_TRUE(g.GenerateXML(false, true, out, forUser, attachments, userBreak))
            << c.name << ": " << g.ListaBledowXML().join(u'\n').toStdString();
        QStringList errors;
        EXPECT_TRUE(validateAgainstShippedPCC3(out.toUtf8(), errors)) << c.name << ": " << errors.join(u'\n').toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.mustContain))) << c.name << ": " << out.toStdString();
        // Compares presence with the flag, so one check covers both an attachment that got lost
        // and one that should not be there.
        EXPECT_EQ(out.contains(QStringLiteral("Zalaczniki")), c.withAttachment) << c.name;
    }
}

// Every value of the definition names an element or attribute path of the schema's model, so no
// value is lost to a misspelt path.
TEST_F(PCC3Test, EveryValuePathOfTheDefinitionIsInTheSchema)
{
    TVYRXSDXML engine;
    engine.XSDFileName = QStringLiteral("http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    // The schema and what it imports are supplied by the fixture's generator, whose program folder
    // is empty. An address it cannot supply leaves the stream null. The buffer holds its own
    // reference to the bytes, so it stays valid after the optional is gone.
    engine.OnGetXSDStream = [this](QObject*, const QString& url, std::unique_ptr<QIODevice>& stream) {
        if (const std::optional<QByteArray> bytes = gen.XMLLoadStream(url)) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(*bytes);
            stream = std::move(buffer);
        }
    };
    engine.SetActive(true);
    engine.ValidateXSD(false, cuoOwns);
    // Fatal because the path collection below dereferences the element.
    ASSERT_NE(engine.DocumentElement(), nullptr);
    QSet<QString> paths;
    engine.DocumentElement()->CollectPaths(QString(), QString(), [&](const QString& path, TXSDClass*, TXSDAttribute*) {
        // Both sides of the comparison are lowered, so a path that differs from the schema only in
        // letter case passes.
        paths.insert(path.toLower());
    });
    const TDigXDefinition def = ReadDigXDefinition(*Resources::find(QStringLiteral("PCC-3_DIGX")), QStringLiteral("PCC-3.DIGX"));
    // Without a lower bound, a definition read as empty would leave the loop with nothing to check
    // and the test would pass.
    ASSERT_GT(def.Values.size(), 50);
    for (const QString& line : def.Values) {
        // A line has the form path=script. Only the text before the first equals sign is taken, so
        // further equals signs in the script do no harm.
        const QString path = line.section(u'=', 0, 0);
        EXPECT_TRUE(paths.contains(path.toLower())) << path.toStdString();
    }
}

TEST_F(PCC3Test, BadPeselGivesTheValidationErrorLine)
{
    // Ten digits where a PESEL has eleven: the example's number without its last digit.
    pcc3->GetField(QStringLiteral("1"), false)->SetAsString(QStringLiteral("8711230457"));
    EXPECT_FALSE(generate());
    ASSERT_FALSE(xmlErrors.isEmpty());
    EXPECT_TRUE(xmlErrors.join(u'\n').contains(QStringLiteral("PESEL"))) << xmlErrors.join(u'\n').toStdString();
    const QStringList errors = gen.ListaBledowXML();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first(), QStringLiteral("[Błędy walidacji danych]"));
    // After the header come exactly the lines the callback received, in the same order, with no
    // closing line.
    EXPECT_EQ(errors.mid(1), xmlErrors);
}

// One QProcess serves all the runs. It can be started again only once the previous run has ended,
// hence the fatal check on each wait.
TEST_F(PCC3Test, DeclgenWritesTheDeclarationOrPrintsTheErrors)
{
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("pcc3.xml"));
    QProcess tool;
    tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"), {kExample, QStringLiteral("1"), target});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QStringList errors;
    EXPECT_TRUE(validateAgainstShippedPCC3(testsupport::readFile(target), errors)) << errors.join(u'\n').toStdString();

    // A bad PESEL: the error lines are printed, nothing is written, the exit code is 1.
    QByteArray input = testsupport::readFile(kExample);
    // If the example no longer held this text, nothing would be replaced, the run would succeed
    // and the exit code check would fail.
    input.replace("P1=87112304572", "P1=8711230457");
    testsupport::writeFile(out.filePath(QStringLiteral("zly.txt")), input);
    // A name of its own, because pcc3.xml already exists from the first run and the check below is
    // for absence.
    const QString badTarget = out.filePath(QStringLiteral("zly.xml"));
    tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"), {out.filePath(QStringLiteral("zly.txt")), QStringLiteral("1"), badTarget});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    const QString printed = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(printed.contains(QStringLiteral("[Błędy walidacji danych]"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("PESEL")));
    EXPECT_FALSE(QFile::exists(badTarget));

    // Definitions and schemas from the given folders come first.
    QTemporaryDir digx;
    QByteArray def = testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/PCC-3.DIGX"));
    // The same input gave exit code 0 with the compiled-in definition, so a failure that names
    // Pouczenia shows that the folder's definition was used.
    def.replace("<Deklaracja.tns:Pouczenia>1</Deklaracja.tns:Pouczenia>", "<Deklaracja.tns:Pouczenia>7</Deklaracja.tns:Pouczenia>");
    testsupport::writeFile(digx.filePath(QStringLiteral("PCC-3.DIGX")), def);
    tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"),
               {kExample, QStringLiteral("1"), target, QStringLiteral("--digx-dir"), digx.path()});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("Pouczenia")));

    // A schema folder comes before the compiled-in schemas, each file answering for its own address
    // (kept under its host and path); a bare file of the same name stands for no address.
    const struct {
        const char* file;
        int exitCode;
    } folders[] = {{"crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd", 1}, {"schemat.xsd", 0}};
    for (const auto& c : folders) {
        SCOPED_TRACE(c.file);
        QTemporaryDir schemas;
        const QString file = schemas.filePath(QString::fromLatin1(c.file));
        QDir().mkpath(QFileInfo(file).path());
        // The content is not XML at all, so reading the file shows as exit code 1 with the
        // parser's message, while ignoring it leaves the run at 0.
        testsupport::writeFile(file, "to nie jest schemat");
        tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"),
                   {kExample, QStringLiteral("1"), target, QStringLiteral("--schema-dir"), schemas.path()});
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QString printed = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_EQ(tool.exitCode(), c.exitCode) << printed.toStdString();
        EXPECT_EQ(printed.contains(QStringLiteral("nie jest poprawnym dokumentem XML")), c.exitCode == 1) << printed.toStdString();
    }
    // A form the file does not hold is named.
    tool.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"), {kExample, QStringLiteral("7"), target});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    // The whole output is compared, so this is the only line printed, and it names the input file
    // without its folder.
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardError()).trimmed(),
              QStringLiteral("W pliku przyklad.txt nie ma formularza o identyfikatorze 7."));
}

// A character reference in a definition is the Unicode character it names in the declaration, whether
// the schema is read at generation or the definition carries its model.
TEST_F(PCC3Test, DeclgenWritesTheCharactersOfReferencesInBothFormats)
{
    QByteArray gen0 = testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/PCC-3.DIGX"));
    // The replacement below alters every occurrence, so a second one would change another value
    // unnoticed.
    ASSERT_EQ(gen0.count(">P14<"), 1);
    // Writes the same letter three ways: decimal 243 and hexadecimal F3 are both ó, as is the raw
    // UTF-8 text, and 261 is ą. The quotes make the value a script string constant in place of the
    // field P14, so the result must read "Góra ó ó ą".
    gen0.replace(">P14<", ">'G&#243;ra &#xF3; " + QStringLiteral("ó").toUtf8() + " &#261;'<");
    const QByteArray gen1 = EmbedObjectModel(ReadDigXDefinition(gen0),
                                             testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/schemat.xsd")),
                                             {testsupport::fixture(QStringLiteral("codes"))});
    // Makes sure the second round of the loop really runs the format that carries its model.
    ASSERT_EQ(ReadDigXDefinition(gen1).VersionDigx, 1);
    for (const QByteArray& def : {gen0, gen1}) {
        const DeclgenRun run = declgenWithDefinition(def);
        EXPECT_EQ(run.exitCode, 0) << run.printed.toStdString();
        EXPECT_TRUE(run.written.contains("<tns:Gmina>" + QStringLiteral("Góra ó ó ą").toUtf8() + "</tns:Gmina>"))
            << run.written.constData();
        QStringList errors;
        EXPECT_TRUE(validateAgainstShippedPCC3(run.written, errors)) << errors.join(u'\n').toStdString();
    }
}

TEST_F(PCC3Test, DeclgenPrintsAScriptNoticeInsteadOfOpeningAWindow)
{
    // declgen has no windows: a notice from the definition's script must not end the program.
    QByteArray def = testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/PCC-3.DIGX"));
    // Without this text the replacement would do nothing, and the test would fail further down for
    // a misleading reason.
    ASSERT_TRUE(def.contains("  OrgValue(True);"));
    def.replace("  OrgValue(True);", "  OrgValue(True);\n  Komunikat('Uwaga z definicji');");
    const DeclgenRun run = declgenWithDefinition(def);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.printed.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.printed.toStdString();
    EXPECT_TRUE(run.printed.contains(QStringLiteral("Informacja: Uwaga z definicji"))) << run.printed.toStdString();
    // A notice is no error: the declaration is still written and still has to be valid.
    QStringList errors;
    EXPECT_TRUE(validateAgainstShippedPCC3(run.written, errors)) << errors.join(u'\n').toStdString();
}

} // namespace
