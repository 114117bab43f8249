// Texts set again and again (the generator sets the same value script for every row): a text compiled
// once is run again as if compiled anew, against the library and the host functions of the moment.
#include "ScriptTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using scripttest::show;

namespace {

// Sets the text as the generator does and runs Main; the value and the error lines of this run.
scripttest::Outcome runText(TVYRPasInterpreter& engine, const QString& text)
{
    engine.Errors.clear();
    engine.SetPasText(text);
    const Variant v = engine.Run(QStringLiteral("Main"));
    return {show(v), engine.Errors};
}

TEST(ScriptCache, RepeatedTextsSeeTheHostValuesOfEachRunAndStartWithFreshVariables)
{
    TVYRPasInterpreter engine;
    int row = 0;
    engine.RegisterFunction(QStringLiteral("Wiersz"), Variant::Integer, {},
                            [&row](Variant& v, TVYRPasInterpreterArgs&) { v = Variant::integer(row, Variant::Integer); });
    // A unit variable would carry the sum over from run to run if the unit were not as compiled anew.
    const QString text = QStringLiteral("var Suma: Integer;\r\nfunction Main: Integer;\r\nbegin\r\n"
                                        "  Suma := Suma + Wiersz * 10;\r\n  Result := Suma;\r\nend;");
    QStringList values;
    for (row = 1; row <= 4; ++row) {
        const auto out = runText(engine, text);
        EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(u'\n').toStdString();
        values << out.value;
        // Another text between the rows, as the other columns of a table row bring.
        runText(engine, QStringLiteral("function Main: Integer; begin Result := 0; end;"));
    }
    EXPECT_EQ(values, (QStringList{"Integer:10", "Integer:20", "Integer:30", "Integer:40"}));
    EXPECT_EQ(engine.Pas, TVYRPasInterpreter::LinesOf(QStringLiteral("function Main: Integer; begin Result := 0; end;")));
    EXPECT_FALSE(engine.Modified());
}

TEST(ScriptCache, ARepeatedTextUsesTheLibraryAndTheFunctionsOfTheMoment)
{
    TVYRPasInterpreter engine;
    const QString text = QStringLiteral("function Main: String;\r\nbegin\r\nResult:=Stawka + Rodzaj(7)\r\nend;");
    engine.RegisterFunction(QStringLiteral("Rodzaj"), Variant::String, {Variant::String},
                            [](Variant& v, TVYRPasInterpreterArgs&) { v = Variant(QStringLiteral(" tekst")); });
    engine.SetPasLIB({QStringLiteral("function Stawka: String;"), QStringLiteral("begin Result := 'A'; end;")});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runText(engine, text).value, QStringLiteral("String:A tekst"));
    // A changed library is compiled and the text runs against it.
    engine.SetPasLIB({QStringLiteral("function Stawka: String;"), QStringLiteral("begin Result := 'B'; end;")});
    for (int i = 0; i < 2; ++i) EXPECT_EQ(runText(engine, text).value, QStringLiteral("String:B tekst"));
    // An overload registered later is tried first, by a text compiled before it came too.
    engine.RegisterFunction(QStringLiteral("Rodzaj"), Variant::String, {Variant::Integer},
                            [](Variant& v, TVYRPasInterpreterArgs&) { v = Variant(QStringLiteral(" liczba")); });
    EXPECT_EQ(runText(engine, text).value, QStringLiteral("String:B liczba"));
    // A library function of the same name now answers before the host's.
    engine.SetPasLIB({QStringLiteral("function Stawka: String;"), QStringLiteral("begin Result := 'C'; end;"),
                      QStringLiteral("function Rodzaj(x: Integer): String;"), QStringLiteral("begin Result := ' własna'; end;")});
    EXPECT_EQ(runText(engine, text).value, QStringLiteral("String:C własna"));
}

TEST(ScriptCache, ErrorsOfARepeatedTextAreReportedAtEveryRun)
{
    TVYRPasInterpreter engine;
    RegisterTextFunctions(&engine);
    struct Case {
        QString text;
        QString error;
    };
    const Case cases[] = {
        {QStringLiteral("function Main: Integer;\r\nbegin\r\nResult:=100 div (Length('') )\r\nend;"),
         QStringLiteral("Wystąpił błąd: Wiersz 3: Dzielenie przez zero ")},
        {QStringLiteral("function Main: Integer;\r\nbegin\r\nResult:=1 +\r\nend;"),
         QStringLiteral("Wystąpił błąd kompilacji: Wiersz 4: oczekiwano wyrażenia, a jest \"end\" ")},
        {QStringLiteral("function Main: Integer;\r\nbegin\r\nResult:=IntToStr('x')\r\nend;"),
         QStringLiteral("W IntToStr nieprawidłowy typ argumentu nr.1.")},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < 3; ++run) {
            const auto out = runText(engine, c.text);
            ASSERT_FALSE(out.errors.isEmpty()) << c.text.toStdString();
            EXPECT_EQ(out.errors.first(), c.error) << c.text.toStdString();
            EXPECT_EQ(out.value, QStringLiteral("Empty"));
        }
        // A good text after a failing one runs.
        EXPECT_EQ(runText(engine, QStringLiteral("function Main: Integer; begin Result := 5; end;")).value,
                  QStringLiteral("Integer:5"));
    }
}

TEST(ScriptCache, IncludeFilesAreReadAgainForARepeatedText)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/include-XXXXXX"));
    TVYRPasInterpreter engine;
    engine.IncludeDir = dir.path();
    const QString text = QStringLiteral("function Main: Integer;\r\nbegin\r\n{$I wartosc.inc}\r\nend;");
    for (int value : {1, 2, 3}) {
        testsupport::writeFile(QDir(dir.path()).filePath(QStringLiteral("WARTOSC.INC")),
                               QStringLiteral("Result := %1;").arg(value).toUtf8());
        const auto out = runText(engine, text);
        EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(u'\n').toStdString();
        EXPECT_EQ(out.value, QStringLiteral("Integer:%1").arg(value));
    }
}

} // namespace
