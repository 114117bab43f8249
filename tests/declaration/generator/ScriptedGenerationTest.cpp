// Generations with the real script interpreter: the start script's switches, library functions,
// conditions and values written as scripts, script errors, include files, and stopping a long script.
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/GeneratorSupport.h"
#include "platform/Prompter.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace gentest;
using testsupport::writeFile;

namespace {

// Runs small generations through the real interpreter on a schema model built in code, so a test
// needs only a definition and a few fields. SetUp puts a model builder in place of the schema
// reader and makes a main form with one attached form. generate() then registers a definition from
// the given start script, values and conditions, links the main form and leaves the declaration in
// xml, which the tests compare as text, or error lines in ListaBledowXML(). Tests that need
// another model replace the reader before generating; those that need a second definition make a
// second generator.
const QString kLocation = QStringLiteral("http://example.test/wzor/test.xsd");

class ScriptedGenerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallGeneratorEngines();
        // The schema's bytes and address are ignored and the model is built here instead. The
        // lambda runs during generation, not now, so it sees whatever the fixture's members hold
        // by then.
        TXSDXMLGenModel::SchemaReader() = [this](TVYRXSDXML& e, const QByteArray&, const QString&,
                                                 const std::function<std::optional<QByteArray>(const QString&)>&) {
            xsdtest::ModelBuilder b(e);
            TXSDClass* root = b.root(QStringLiteral("Deklaracja"));
            TXSDClass* seq = b.sequence(root);
            b.element(seq, QStringLiteral("Data"), txsdDate);
            b.element(seq, QStringLiteral("Kod"), txsdString);
            // The 0 lets the element be absent, which is what allows a condition to leave it out.
            b.element(seq, QStringLiteral("Uwagi"), txsdString, 0);
            // May occur from zero to rows times; scripts see the number of the current row as
            // Index, counted from 0.
            b.element(seq, QStringLiteral("Wiersz"), txsdInt, 0, rows);
        };
        gen.SetApplicationDir(dir.path());
        // the program folder keeps the schema under its address's host and path
        QDir(dir.path()).mkpath(QStringLiteral("example.test/wzor"));
        // The reader above ignores the content, so a token element is enough for the address to be
        // found.
        writeFile(dir.filePath(QStringLiteral("example.test/wzor/test.xsd")), "<schema/>");
        // Each field has a stored value and, after VV=, a different display text, so the output
        // shows which of the two was read: 0202 or URZĄD for P5.
        main = form(QStringLiteral("T"), {QStringLiteral("P4=14-03-2024,VV=14 marca 2024"), QStringLiteral("P5=0202,VV=URZĄD")});
        sub = form(QStringLiteral("ORD-ZU"), {QStringLiteral("P13=Uzasadnienie")});
        // Only a plain pointer is handed over; the fixture goes on owning both forms.
        main->AddSubData(sub.get());
    }
    // Both hooks are process-wide, and the reader lambda captures this fixture, so leaving it
    // installed would give the next test a dangling pointer.
    void TearDown() override
    {
        GeneratorEngines() = {};
        TXSDXMLGenModel::SchemaReader() = {};
    }
    bool generate(const QString& script, const std::vector<std::pair<QString, QString>>& values,
                  const std::vector<std::pair<QString, QString>>& conditions = {})
    {
        // The key is the identifier SetUp gave the main form, which is what brings form and
        // definition together.
        gen.AddDigX(QStringLiteral("T"), definition(kLocation, script, values, conditions));
        gen.SetMainFormulDataToXML(main.get());
        // Drops the lines of an earlier call, so that the checks see this generation only.
        gen.ListaBledowXML().clear();
        QString forUser, attachments;
        return gen.GenerateXML(false, true, xml, forUser, attachments, userBreak);
    }

    QTemporaryDir dir;
    TDataXSDXML gen;
    std::unique_ptr<TFormulData> main, sub;
    QString xml;
    // A member, not a local of generate(), because the stop test reads it after the call has
    // returned.
    bool userBreak = false;
    // The upper limit for Wiersz, read when the model is built, so a test has to set it before
    // generating.
    int rows = 3;
};

TEST_F(ScriptedGenerationTest, StartScriptSwitchesLibraryFunctionsAndConditions)
{
    // Jest is defined next to Start and called from a condition below, which shows that one script
    // text serves as a library for the separate value and condition scripts.
    const QString script = QStringLiteral(
        "procedure Start;\nbegin\n  OrgValue(True);\nend;\n\n"
        "function Jest(Pole: String): Boolean;\nbegin\n  Result := False;\n  if UtworzPole(Pole) then\n"
        "    Result := Trim(Tekst(Pole)) <> '';\nend;");
    // The condition on Uwagi holds because the attached form exists and field 5 is not blank, so
    // its text comes from field 13 of that form. For Wiersz, indexes 0 and 1 pass Index < 2 and
    // give 10 and 20; the third row the model allows is dropped.
    ASSERT_TRUE(generate(script,
                         {{QStringLiteral("Deklaracja.tns:Data"), QStringLiteral("P4")},
                          {QStringLiteral("Deklaracja.tns:Kod"), QStringLiteral("P5")},
                          {QStringLiteral("Deklaracja.tns:Uwagi"), QStringLiteral("TekstEx('ORD-ZU', 13)")},
                          {QStringLiteral("Deklaracja.tns:Wiersz"), QStringLiteral("(Index + 1) * 10")}},
                         {{QStringLiteral("Deklaracja.tns:Uwagi"), QStringLiteral("CzyJestFormularz('ORD-ZU') and Jest(5)")},
                          {QStringLiteral("Deklaracja.tns:Wiersz"), QStringLiteral("Index < 2")}}))
        << gen.ListaBledowXML().join(u'\n').toStdString();
    // Start switched to stored values: the date reads as a date, the office code keeps its digits.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Data>2024-03-14</tns:Data>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Kod>0202</tns:Kod>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Uwagi>Uzasadnienie</tns:Uwagi>")));
    // The closing root tag is part of the expected text, so a third row would break the match.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Wiersz>10</tns:Wiersz><tns:Wiersz>20</tns:Wiersz></tns:Deklaracja>")))
        << xml.toStdString();
}

TEST_F(ScriptedGenerationTest, ScriptErrorIsAnErrorBlock)
{
    EXPECT_FALSE(generate(QStringLiteral("procedure Start; begin OrgValue(True); end;"),
                          {{QStringLiteral("Deklaracja.tns:Data"), QStringLiteral("P4")},
                           {QStringLiteral("Deklaracja.tns:Kod"), QStringLiteral("NieMaTakiej(1)")}}));
    const QStringList errors = gen.ListaBledowXML();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first(), QStringLiteral("[Błędy interpretera skryptu w GetValue]"));
    // A value written as a bare expression is run as an assignment to Result, and the error block
    // quotes it in that form.
    EXPECT_TRUE(errors.contains(QStringLiteral("Result:=NieMaTakiej(1)")));
    // Exactly one closing line: the failure is reported as a single block.
    EXPECT_EQ(errors.count(QStringLiteral("[Koniec - błędy interpretera skryptu]")), 1);
}

TEST_F(ScriptedGenerationTest, IncludeFilesComeFromTheProgramFolderNeverTheCurrentOne)
{
    QTemporaryDir current;
    // The current folder belongs to the whole process, so it is put back after the last
    // generation, before the final checks and before the temporary folder is removed.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(current.path());
    // A decoy whose text differs from the proper file's, so that the XML would show if it had been
    // picked up.
    writeFile(current.filePath(QStringLiteral("kod.inc")), "function Kod: String; begin Result := 'z biezacego'; end;");
    const std::vector<std::pair<QString, QString>> values{{QStringLiteral("Deklaracja.tns:Data"), QStringLiteral("P4")},
                                                          {QStringLiteral("Deklaracja.tns:Kod"), QStringLiteral("Kod")}};
    const QString script = QStringLiteral("{$I kod.inc}\nprocedure Start; begin OrgValue(True); end;");
    // Fails although the current folder has a kod.inc, because the program folder does not have
    // one yet.
    EXPECT_FALSE(generate(script, values));
    writeFile(dir.filePath(QStringLiteral("kod.inc")), "function Kod: String; begin Result := 'z programu'; end;");
    TDataXSDXML fresh;   // the first generator keeps its definition; the include is read at compile time
    fresh.SetApplicationDir(dir.path());
    fresh.AddDigX(QStringLiteral("T"), definition(kLocation, script, values));
    fresh.SetMainFormulDataToXML(main.get());
    QString forUser, attachments;
    const bool ok = fresh.GenerateXML(false, true, xml, forUser, attachments, userBreak);
    QDir::setCurrent(saved);
    EXPECT_TRUE(ok) << fresh.ListaBledowXML().join(u'\n').toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Kod>z programu</tns:Kod>"))) << xml.toStdString();
}

TEST_F(ScriptedGenerationTest, NoticeFromAScriptIsShownByTheHostOnTheUiThread)
{
    QStringList shown;
    QThread* thread = nullptr;
    gen.OnMessageBox = [&](QObject*, const QString& text, const QString& caption, int) {
        // The thread has to be noted inside the callback; after the generation it could no longer
        // be told.
        thread = QThread::currentThread();
        shown << caption + u'|' + text;
        return mb::IDOK;
    };
    ASSERT_TRUE(generate(QStringLiteral("procedure Start; begin OrgValue(True); end;"),
                         {{QStringLiteral("Deklaracja.tns:Data"), QStringLiteral("P4")},
                          {QStringLiteral("Deklaracja.tns:Kod"), QStringLiteral("Komunikat('Sprawdź kod urzędu')")}}))
        << gen.ListaBledowXML().join(u'\n').toStdString();
    // The whole list is compared, so a notice shown twice would fail as well.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Informacja|Sprawdź kod urzędu")});
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // The call also returns its text, so a script that consists only of the notice fills the
    // element with it.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Kod>Sprawdź kod urzędu</tns:Kod>")));
}

TEST_F(ScriptedGenerationTest, StopEndsAScriptThatNeverFinishes)
{
    // The script's own AddInfo call triggers the stop, so the request arrives while the script is
    // running and just before its endless loop, with no timer involved. If the stop had no effect,
    // the test would hang rather than fail.
    gen.OnAddInfo = [this](QObject*, const QString&) { gen.Terminate(); };
    EXPECT_FALSE(generate({}, {{QStringLiteral("Deklaracja.tns:Data"), QStringLiteral("P4")},
                               {QStringLiteral("Deklaracja.tns:Kod"),
                                QStringLiteral("var i: Integer;\nbegin\n  AddInfo('start');\n  i := 0;\n  while True do i := i + 1;\nend;")}}));
    // Tells a stop by request from an ordinary failure, which also makes generate() return false.
    EXPECT_TRUE(userBreak) << gen.ListaBledowXML().join(u'\n').toStdString();
}

TEST_F(ScriptedGenerationTest, FloatAssignedToAFieldKeepsItsDecimalDigits)
{
    // 1234.56 has no exact binary form: its text must not show the binary tail (1234.559999999999945).
    ASSERT_TRUE(generate(QStringLiteral("procedure Start;\nbegin\n  OrgValue(True);\nend;\n"),
                         {{QStringLiteral("Deklaracja.tns:Data"), QStringLiteral("P4")},
                          {QStringLiteral("Deklaracja.tns:Kod"),
                           QStringLiteral("begin UtworzPole(77); Tekst(77) := 1234.56 * 1.0; Result := Tekst(77); end")}}))
        << gen.ListaBledowXML().join(u'\n').toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Kod>1234.56</tns:Kod>"))) << xml.toStdString();
}

TEST_F(ScriptedGenerationTest, ARowScriptFollowsItsRowAndItsErrorNamesTheRow)
{
    rows = 4;
    // Rows of at most three digits, so that one row's value fails the schema.
    TXSDXMLGenModel::SchemaReader() = [this](TVYRXSDXML& e, const QByteArray&, const QString&,
                                             const std::function<std::optional<QByteArray>(const QString&)>&) {
        xsdtest::ModelBuilder b(e);
        TXSDClass* seq = b.sequence(b.root(QStringLiteral("Deklaracja")));
        b.element(seq, QStringLiteral("Kod"), txsdString);
        b.element(seq, QStringLiteral("Wiersz"), txsdInt, 0, rows)->FTotalDigits = 3;
    };
    // Kod calls the same function with a fixed 1, so a result kept from one call and reused for
    // another argument would show.
    const std::vector<std::pair<QString, QString>> values{{QStringLiteral("Deklaracja.tns:Kod"), QStringLiteral("Pozycja(1)")},
                                                          {QStringLiteral("Deklaracja.tns:Wiersz"), QStringLiteral("Pozycja(Index)")}};
    // Rows 0 to 3 give 10, 20, 5000 and 40. Only 5000 has more than three digits, so only the
    // third row fails.
    const QString broken = QStringLiteral(
        "procedure Start; begin OrgValue(True); end;\n"
        "function Pozycja(i: Integer): String;\nbegin\n  if i = 2 then Result := '5000' else Result := IntToStr((i + 1) * 10);\nend;");
    EXPECT_FALSE(generate(broken, values));
    const QStringList rowErrors = gen.ListaBledowXML().filter(QStringLiteral("Deklaracja.tns:Wiersz"));
    ASSERT_EQ(rowErrors.size(), 1) << gen.ListaBledowXML().join(u'\n').toStdString();
    // The call number is the zero-based Index of the failing row. The space after the 2 keeps a
    // number such as 20 from matching.
    EXPECT_TRUE(rowErrors[0].startsWith(QStringLiteral("Nazwa: tns:element, Deklaracja.tns:Wiersz, Wartość: 5000, Nr Wywołania: 2 ")))
        << rowErrors[0].toStdString();

    // Another generation with another library: every row computed afresh from its own index.
    TDataXSDXML fresh;
    fresh.SetApplicationDir(dir.path());
    fresh.AddDigX(QStringLiteral("T"),
                  definition(kLocation,
                             QStringLiteral("procedure Start; begin OrgValue(True); end;\n"
                                            "function Pozycja(i: Integer): String;\nbegin\n  Result := IntToStr((i + 1) * 100);\nend;"),
                             values));
    fresh.SetMainFormulDataToXML(main.get());
    QString forUser, attachments;
    ASSERT_TRUE(fresh.GenerateXML(false, true, xml, forUser, attachments, userBreak))
        << fresh.ListaBledowXML().join(u'\n').toStdString();
    // Kod is (1 + 1) * 100 = 200, and indexes 0 to 3 give 100 to 400, which stay within the three
    // digits the reader still sets.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Kod>200</tns:Kod><tns:Wiersz>100</tns:Wiersz><tns:Wiersz>200</tns:Wiersz>"
                                            "<tns:Wiersz>300</tns:Wiersz><tns:Wiersz>400</tns:Wiersz>")))
        << xml.toStdString();
}

} // namespace

TEST_F(ScriptedGenerationTest, AFieldChangedByAScriptIsReadAnewLaterInTheSameGeneration)
{
    // The order of the elements is the point of this model: values are computed in schema order,
    // so P5 is read before the change, then changed, then read again.
    TXSDXMLGenModel::SchemaReader() = [](TVYRXSDXML& e, const QByteArray&, const QString&,
                                         const std::function<std::optional<QByteArray>(const QString&)>&) {
        xsdtest::ModelBuilder b(e);
        TXSDClass* seq = b.sequence(b.root(QStringLiteral("Deklaracja")));
        b.element(seq, QStringLiteral("Przed"), txsdString);
        b.element(seq, QStringLiteral("Zmiana"), txsdString);
        b.element(seq, QStringLiteral("Po"), txsdString);
    };
    // Przed reads 0202, Zmiana sets field 5 to inny and returns x merely to fill its required
    // element, and Po reads the field again.
    ASSERT_TRUE(generate(QStringLiteral("procedure Start;\nbegin\n  OrgValue(True);\nend;\n"),
                         {{QStringLiteral("Deklaracja.tns:Przed"), QStringLiteral("P5")},
                          {QStringLiteral("Deklaracja.tns:Zmiana"), QStringLiteral("begin Tekst(5) := 'inny'; Result := 'x'; end")},
                          {QStringLiteral("Deklaracja.tns:Po"), QStringLiteral("P5")}}))
        << gen.ListaBledowXML().join(u'\n').toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Przed>0202</tns:Przed>"))) << xml.toStdString();
    // A text of P5 kept from the first read would give 0202 here too.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tns:Po>inny</tns:Po>"))) << xml.toStdString();
}
