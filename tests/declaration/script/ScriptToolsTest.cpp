// The pasrun tool, and the inputs that once broke the fuzzer, run again as ordinary tests.
#include "ScriptTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Holds what the checks compare: the exit code and the standard output. Text on the error stream
// is not kept.
struct ToolRun {
    int exitCode;
    QString out;
};

// Each call overwrites the same pasrun.pas, so runs must follow one another. The extra arguments
// come after the file name. The wait is checked with EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value.
ToolRun pasrun(const QByteArray& source, const QStringList& extra = {})
{
    const QString file = testsupport::scratchRoot() + QStringLiteral("/pasrun.pas");
    testsupport::writeFile(file, source);
    QProcess p;
    p.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/pasrun"), QStringList{file} + extra);
    EXPECT_TRUE(p.waitForFinished(20000));
    return ToolRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

TEST(Pasrun, PrintsTheResultOfMain)
{
    // LoadChar pads "7" to three places. The line end in the expected text is the tool's own.
    const auto r = pasrun("unit Test;\n\nfunction Main: String;\nbegin\n  Result := LoadChar('0', IntToStr(7), 3);\nend;\n\nend.\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("007\n"));
}

TEST(Pasrun, ReadsFilesWithAByteOrderMarkAndWindowsLineEnds)
{
    // The letter u is no hex digit, so the escape \xBF ends before "unit".
    const auto r = pasrun("\xEF\xBB\xBFunit Test;\r\nfunction Main: String;\r\nbegin\r\n  Result := 'zażółć';\r\nend;\r\nend.\r\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("zażółć\n"));
}

TEST(Pasrun, RunsTheNamedFunction)
{
    // Main would print 1, so 2,5 shows that the second argument chose the function. The Currency
    // is printed with a decimal comma.
    const auto r = pasrun("function Main: Integer; begin Result := 1; end;\nfunction Inna: Currency; begin Result := 2.5; end;\n",
                          {QStringLiteral("Inna")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("2,5\n"));
}

TEST(Pasrun, PrintsErrorLinesWithTheFileLines)
{
    // Blank lines count: the division stands on the fifth line of the text. In the second source
    // the missing expression is on the fourth.
    auto r = pasrun("unit Test;\n\nfunction Main: Integer;\nbegin\n  Result := 1 div 0;\nend;\n\nend.\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("Wystąpił błąd: Wiersz 5: Dzielenie przez zero \n"));
    r = pasrun("unit Test;\nfunction Main: Integer;\nbegin\n  Result := ;\nend;\nend.\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("Wystąpił błąd kompilacji: Wiersz 4: oczekiwano wyrażenia, a jest \";\" \n"));
}

TEST(FuzzRegressions, RunToAnEnd)
{
    const QDir dir(QStringLiteral(DRAVIX_SOURCE_DIR "/tests/fuzz/script/regressions"));
    const QStringList files = dir.entryList(QDir::Files);
    // With an empty directory the loop would pass without running anything.
    EXPECT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        const QByteArray bytes = testsupport::readFile(dir.filePath(name));
        // A zero byte parts the input: the library comes before it, the main unit after. Without
        // one, the whole input is the main unit and the library is empty.
        const qsizetype nul = bytes.indexOf('\0');
        TVYRPasInterpreter engine;
        // The limit stops scripts that loop for ever, so that the test ends.
        engine.SetStepLimit(200000);
        RegisterTextFunctions(&engine);
        engine.PasLIB = QString::fromUtf8(nul >= 0 ? bytes.left(nul) : QByteArray()).split(QLatin1Char('\n'));
        // The texts are assigned to the fields directly, so the modified flags are set by hand.
        engine.SetModifiedLib(true);
        engine.Pas = QString::fromUtf8(nul >= 0 ? bytes.mid(nul + 1) : bytes).split(QLatin1Char('\n'));
        engine.SetModified(true);
        engine.Run(QStringLiteral("Main"));
        engine.Run(QStringLiteral("Start"));
        // Results and error lines are not compared. A row passes by getting here.
        SUCCEED() << name.toStdString();
    }
}

} // namespace
