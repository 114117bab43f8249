// What the generator does for every value of a declaration: put a one-line "Main" into the engine, run
// it, read the errors. Two rates: every text new (compiled, then run) and the texts of a declaration met
// again row after row (compiled once, then only run). Host functions are lent the way the generator
// lends its formula functions.
#include "declaration/generator/PasGenScriptEngine.h"

#include <benchmark/benchmark.h>

namespace {

void setUp(TPasGenScriptEngine& engine)
{
    engine.RegisterFunction(TGenScriptFunction{QStringLiteral("Kwota"), 6, {3},
                                               [](TGenValue& v, const std::vector<TGenValue>& a) {
                                                   v = TGenValue::Money(Currency::fromUnits(a[0].Int));
                                               },
                                               {}});
    engine.RegisterFunction(TGenScriptFunction{QStringLiteral("Tekst"), 256, {3},
                                               [](TGenValue& v, const std::vector<TGenValue>& a) {
                                                   v = TGenValue::String(QStringLiteral("pole %1").arg(a[0].Int));
                                               },
                                               {}});
    // A library like a form definition's initial script.
    QStringList lib;
    lib << QStringLiteral("var Stawka: Currency;") << QStringLiteral("procedure Start;") << QStringLiteral("begin")
        << QStringLiteral("  Stawka := 0.23;") << QStringLiteral("end;");
    for (int i = 0; i < 40; ++i)
        lib << QStringLiteral("function Pomoc%1(x: Currency): Currency;").arg(i) << QStringLiteral("begin")
            << QStringLiteral("  if x > %1 then Result := x * Stawka else Result := x - %1;").arg(i) << QStringLiteral("end;");
    engine.SetPasLIB(lib.join(QStringLiteral("\r\n")));
    engine.SetPas(QStringLiteral("function Main: Integer; begin Start; end;"));
    engine.Run(QStringLiteral("Main"));
}

// The value scripts differ from one element to the next.
const char* const kBodiesRaw[] = {
    "Result:=Kwota(%1)+Kwota(%2)",
    "Result:=Trim(Tekst(%1))",
    "Result:=Pomoc7(Kwota(%1))",
    "Result:=Zaokraglij(Kwota(%1)*0.19,0.01,2,False)",
};
const char* const kTypes[] = {"Currency", "String", "Currency", "Double"};

// The script the generator writes for one value.
QString script(int k, qint64 a, qint64 b)
{
    QString body = QString::fromLatin1(kBodiesRaw[k]);
    body.replace(QLatin1String("%1"), QString::number(a)).replace(QLatin1String("%2"), QString::number(b));
    return QStringLiteral("function Main:%1;\r\nbegin\r\n%2\r\nend;").arg(QLatin1String(kTypes[k]), body);
}

void finish(benchmark::State& state, qint64 runs, qint64 errors)
{
    if (errors) state.SkipWithError("scripts failed");
    state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

// Every text is new: each run compiles "MainUnit" first ("LibUnit" stays compiled).
void BM_CompileAndRunMain(benchmark::State& state)
{
    TPasGenScriptEngine engine;
    setUp(engine);
    qint64 n = 0, errors = 0;
    for (auto _ : state) {
        const int k = static_cast<int>(n % 4);
        engine.SetPas(script(k, n, n + 1));
        benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
        errors += engine.Errors().size();
        engine.Errors().clear();
        ++n;
    }
    finish(state, n, errors);
}
BENCHMARK(BM_CompileAndRunMain)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// A declaration's value texts, met again for every row of a table: the same 16 texts in turn.
void BM_CachedRunMain(benchmark::State& state)
{
    TPasGenScriptEngine engine;
    setUp(engine);
    std::vector<QString> texts;
    for (int i = 0; i < 16; ++i) texts.push_back(script(i % 4, 10 + i, 20 + i));
    qint64 n = 0, errors = 0;
    for (auto _ : state) {
        engine.SetPas(texts[static_cast<size_t>(n % 16)]);
        benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
        errors += engine.Errors().size();
        engine.Errors().clear();
        ++n;
    }
    finish(state, n, errors);
}
BENCHMARK(BM_CachedRunMain)->Unit(benchmark::kMicrosecond);

// A declaration of 10,000 values of 16 texts, timed as one.
void BM_Declaration10000Values(benchmark::State& state)
{
    TPasGenScriptEngine engine;
    setUp(engine);
    std::vector<QString> texts;
    for (int i = 0; i < 16; ++i) texts.push_back(script(i % 4, 10 + i, 20 + i));
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) {
            engine.SetPas(texts[static_cast<size_t>(n % 16)]);
            benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
            engine.Errors().clear();
        }
    }
}
BENCHMARK(BM_Declaration10000Values)->Unit(benchmark::kMillisecond);

// Running one text again without setting it, for comparison.
void BM_RunCompiledMain(benchmark::State& state)
{
    TPasGenScriptEngine engine;
    setUp(engine);
    engine.SetPas(script(0, 12, 13));
    for (auto _ : state) benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
    state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunCompiledMain)->Unit(benchmark::kMicrosecond);

} // namespace
