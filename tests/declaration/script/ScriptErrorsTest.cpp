// Compile errors with their line numbers, run-time errors, and the limits that end runaway scripts.
#include "ScriptTestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using scripttest::run;

namespace {

// Feeds small faulty Pascal scripts to the interpreter and compares its error lines with exact
// expected texts. Two tables, one for compile errors and one for run-time errors, pass through the
// same parameterized test, which also requires that no value comes back. The ScriptLimits tests
// that follow cover scripts that would not end or would exhaust a resource: they set a stop flag
// or step budget on an engine, or run deep recursion, deep nesting and growing text with the
// default settings.
struct ErrorCase {
    const char* name;
    // Script text in UTF-8. Its \n breaks matter, because the expected message names a line
    // counted from 1.
    const char* pas;
    const char* errors;   // the error lines joined by "|"
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure, where it
// would otherwise dump the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, AreListedWithTheirLine)
{
    const auto out = run(QString::fromUtf8(GetParam().pas));
    // The comparison is exact, down to the trailing space that ends each "Wystąpił błąd" line.
    EXPECT_EQ(out.errors.join(QLatin1Char('|')).toStdString(), GetParam().errors);
    // A failed script must yield no result, even where an earlier statement had a value ready to
    // assign.
    EXPECT_EQ(out.value.toStdString(), "Empty");
}

const ErrorCase kCompile[] = {
    {"missing_operand", "function Main: Integer;\nbegin\n  Result := 1 +;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 3: oczekiwano wyrażenia, a jest \";\" "},
    {"missing_semicolon", "function Main: Integer;\nbegin\n  Result := 1\n  Result := 2;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 4: oczekiwano \";\", a jest \"Result\" "},
    {"missing_end", "function Main: Integer;\nbegin\n  Result := 1;\n",
     "Wystąpił błąd kompilacji: Wiersz 5: oczekiwano \";\", a jest \".\" "},
    {"unclosed_string", "function Main: String;\nbegin\n  Result := 'abc;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 3: niezakończony napis "},
    {"unclosed_comment", "function Main: String;\n{ komentarz\nbegin\nend;",
     "Wystąpił błąd kompilacji: Wiersz 2: niezakończony komentarz "},
    {"break_outside_loop", "function Main: Integer;\nbegin\n  Break;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 3: Break poza pętlą "},
    {"duplicate_variable", "function Main: Integer;\nvar a: Integer;\n    A: String;\nbegin\nend;",
     "Wystąpił błąd kompilacji: Wiersz 3: powtórzony identyfikator a "},
    {"wrong_argument_count", "function F(a: Integer): Integer; begin Result := a; end;\nfunction Main: Integer;\nbegin\n  Result := F(1, 2);\nend;",
     "Wystąpił błąd kompilacji: Wiersz 4: niewłaściwa liczba argumentów w wywołaniu F "},
    {"assignment_to_constant", "const A = 1;\nfunction Main: Integer;\nbegin\n  A := 2;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 4: nie można przypisać wartości do A "},
    {"bad_character", "function Main: Integer;\nbegin\n  Result := 1 ? 2;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 3: niedozwolony znak \"?\" "},
    {"unsupported_statement", "function Main: Integer;\nbegin\n  try Result := 1; except end;\nend;",
     "Wystąpił błąd kompilacji: Wiersz 3: instrukcja \"try\" nie jest obsługiwana "},
};
// The generator turns the case name into the test name, so a name must be unique in its table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Compile, Errors, ::testing::ValuesIn(kCompile),
                         [](const auto& info) { return std::string(info.param.name); });

const ErrorCase kRuntime[] = {
    {"division_by_zero", "function Main: Integer;\nvar z: Integer;\nbegin\n  Result := 1 div z;\nend;",
     "Wystąpił błąd: Wiersz 4: Dzielenie przez zero "},
    {"float_division_by_zero", "function Main: Double;\nbegin\n  Result := 1 / 0;\nend;",
     "Wystąpił błąd: Wiersz 3: Dzielenie przez zero "},
    {"text_that_is_no_number", "function Main: Integer;\nbegin\n  Result := 'abc';\nend;",
     "Wystąpił błąd: Wiersz 3: Nie można przekształcić wartości typu (String) na typ (Int64) "},
    {"text_plus_number", "function Main: Variant;\nbegin\n  Result := 'Kwota: ' + 5;\nend;",
     "Wystąpił błąd: Wiersz 3: Nie można przekształcić wartości typu (String) na typ (Double) "},
    {"null_to_text", "function Main: Variant;\nvar s: String;\nbegin\n  if Null then s := 'x';\nend;",
     "Wystąpił błąd: Wiersz 4: Nie można przekształcić wartości typu (Null) na typ (Boolean) "},
    {"byte_overflow", "function Main: Variant;\nvar b: Byte;\nbegin\n  b := 256;\nend;",
     "Wystąpił błąd: Wiersz 4: Przepełnienie przy przekształcaniu wartości typu (Integer) na typ (Byte) "},
    {"int64_overflow", "function Main: Variant;\nvar i: Int64;\nbegin\n  i := 9223372036854775807;\n  Result := i + 1;\nend;",
     "Wystąpił błąd: Wiersz 5: Przepełnienie liczby całkowitej "},
    {"index_out_of_range", "function Main: Integer;\nvar a: array[1..3] of Integer;\nbegin\n  Result := a[4];\nend;",
     "Wystąpił błąd: Wiersz 4: indeks 4 poza zakresem tablicy "},
    {"unknown_name", "function Main: Integer;\nbegin\n  Result := Nieznana(1);\nend;",
     "Nieznany symbol Nieznana.|Wystąpił błąd: Wiersz 3: nieznany identyfikator \"Nieznana\" "},
    {"error_inside_called_function", "function F(x: Integer): Integer;\nbegin\n  Result := 10 div x;\nend;\nfunction Main: Integer;\nbegin\n  Result := F(0);\nend;",
     "Wystąpił błąd: Wiersz 3: Dzielenie przez zero "},
};
INSTANTIATE_TEST_SUITE_P(Runtime, Errors, ::testing::ValuesIn(kRuntime),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptLimits, StopFlagEndsAnEndlessLoop)
{
    TVYRPasInterpreter engine;
    std::atomic<bool> stop{false};
    engine.SetStopFlag(&stop);
    // With the step budget out of reach, only the flag can end the loop.
    engine.SetStepLimit(std::numeric_limits<quint64>::max());
    QThread* stopper = QThread::create([&stop] {
        QThread::msleep(100);
        stop = true;
    });
    stopper->start();
    const auto out = run(engine, QStringLiteral("function Main: Integer;\nbegin\n  while true do;\nend;"));
    // The thread must have finished before it is deleted and before stop, which it holds by
    // reference, goes out of scope.
    stopper->wait();
    delete stopper;
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: Wiersz 3: wykonywanie skryptu zostało przerwane ")});
}

TEST(ScriptLimits, StepBudgetEndsAnEndlessLoop)
{
    TVYRPasInterpreter engine;
    // The loop body is empty, so the budget only works if the loop itself counts steps. The second
    // run's 50000 passes must fit in the same 100000 steps, about two for each.
    engine.SetStepLimit(100000);
    const auto out = run(engine, QStringLiteral("function Main: Integer;\nbegin\n  repeat until False;\nend;"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: Wiersz 3: przekroczono limit 100000 kroków wykonania skryptu ")});
    // The budget counts one run: the next run starts afresh.
    const auto again = run(engine, QStringLiteral("function Main: Integer;\nvar i: Integer;\nbegin\n  for i := 1 to 50000 do Result := i;\nend;"));
    EXPECT_TRUE(again.errors.isEmpty());
    EXPECT_EQ(again.value, QStringLiteral("Integer:50000"));
}

TEST(ScriptLimits, DeepRecursionEndsWithAnError)
{
    const auto out = run(QStringLiteral("function F(n: Integer): Integer;\nbegin\n  Result := F(n + 1) + 1;\nend;\n"
                                        "function Main: Integer;\nbegin\n  Result := F(0);\nend;"));
    // ASSERT leaves the test here when the count is wrong, so errors[0] below is never read from
    // an empty list.
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors[0].startsWith(QStringLiteral("Wystąpił błąd: Wiersz 3: przekroczono dopuszczalną głębokość wywołań")))
        << out.errors[0].toStdString();
}

TEST(ScriptLimits, DeepRecursionOnASmallStackEndsWithAnError)
{
    // A worker with a small stack reaches its end long before the call limit: the stack guard stops it.
    scripttest::Outcome out;
    QThread* worker = QThread::create([&out] {
        out = run(QStringLiteral("function F(n: Integer): Integer;\nbegin\n  if n > 0 then Result := F(n - 1) + 1 else Result := 0;\nend;\n"
                                 "function Main: Integer;\nbegin\n  Result := F(1900);\nend;"));
    });
    // The stack size only takes effect when set before start. The recursion is finite and would
    // return 1900 given enough stack, so the error comes from the 256 KB.
    worker->setStackSize(256 * 1024);
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors[0].contains(QStringLiteral("przekroczono dopuszczalną głębokość wywołań"))) << out.errors[0].toStdString();
}

TEST(ScriptLimits, DeeplyNestedTextIsACompileErrorAndLongChainsAreFine)
{
    // The parser must refuse the 20000 open parentheses itself, before its own recursion uses up
    // the native stack.
    const QString parens = QStringLiteral("function Main: Integer;\nbegin\n  Result := ") + QString(20000, QLatin1Char('(')) +
                           QStringLiteral("1") + QString(20000, QLatin1Char(')')) + QStringLiteral(";\nend;");
    auto out = run(parens);
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd kompilacji: Wiersz 3: zbyt głębokie zagnieżdżenie ")});

    QString chain = QStringLiteral("function Main: Integer;\nbegin\n  Result := 1");
    for (int i = 0; i < 50000; ++i) chain += QStringLiteral("+1");
    chain += QStringLiteral(";\nend;");
    out = run(chain);   // a long sum is no deep tree
    EXPECT_TRUE(out.errors.isEmpty());
    EXPECT_EQ(out.value, QStringLiteral("Integer:50001"));
}

TEST(ScriptLimits, RunawayTextGrowthIsAnError)
{
    // The text doubles on each pass: 2, 4, 8 characters, reaching 2^31 after 30 passes. Memory
    // would run out long before a step count grew large, so length needs its own limit.
    const auto out = run(QStringLiteral("function Main: Integer;\nvar s: String;\nbegin\n  s := 'ab';\n  while True do\n    s := s + s;\nend;"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: Wiersz 6: zbyt długi napis ")});
}

} // namespace
