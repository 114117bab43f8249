// What the generator does for every value of a declaration: put a one-line "Main" into the engine,
// mark it changed, run it (recompiling "MainUnit"; "LibUnit" stays compiled), read the errors.
#include "declaration/script/UVYRPasInterpreter.h"
#include "declaration/script/UVYRPasInterpreterFunctions.h"

#include <benchmark/benchmark.h>

namespace {

void Kwota(Variant& v, TVYRPasInterpreterArgs& a) { v = Variant(Currency::fromUnits(a.Values[0].toInt64())); }
void Tekst(Variant& v, TVYRPasInterpreterArgs& a) { v = Variant(QStringLiteral("pole %1").arg(a.Values[0].toInt())); }

void setUp(TVYRPasInterpreter& engine)
{
    RegisterTextFunctions(&engine);
    engine.RegisterGlobalFunction(QStringLiteral("Kwota"), Variant::CurrencyT, {Variant::Integer}, Kwota);
    engine.RegisterGlobalFunction(QStringLiteral("Tekst"), Variant::String, {Variant::Integer}, Tekst);
    // A library like a form definition's initial script.
    QStringList lib;
    lib << QStringLiteral("var Stawka: Currency;") << QStringLiteral("procedure Start;") << QStringLiteral("begin")
        << QStringLiteral("  Stawka := 0.23;") << QStringLiteral("end;");
    for (int i = 0; i < 40; ++i)
        lib << QStringLiteral("function Pomoc%1(x: Currency): Currency;").arg(i) << QStringLiteral("begin")
            << QStringLiteral("  if x > %1 then Result := x * Stawka else Result := x - %1;").arg(i) << QStringLiteral("end;");
    engine.SetPasLIB(lib);
    engine.SetPas({QStringLiteral("function Main: Integer; begin Start; end;")});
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

QString body(int k, qint64 n)
{
    QString b = QString::fromLatin1(kBodiesRaw[k]);
    b.replace(QLatin1String("%1"), QString::number(n % 97)).replace(QLatin1String("%2"), QString::number(n % 89));
    return b;
}

void BM_RecompileAndRunMain(benchmark::State& state)
{
    TVYRPasInterpreter engine;
    setUp(engine);
    qint64 n = 0, errors = 0;
    for (auto _ : state) {
        const int k = static_cast<int>(n % 4);
        engine.Pas.clear();
        engine.Pas << QStringLiteral("function Main:%1;").arg(QLatin1String(kTypes[k])) << QStringLiteral("begin")
                   << body(k, n) << QStringLiteral("end;");
        engine.SetModified(true);
        benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
        errors += engine.Errors.size();
        engine.Errors.clear();
        ++n;
    }
    if (errors) state.SkipWithError("scripts failed");
    state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecompileAndRunMain)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// A declaration of 10,000 values, timed as one.
void BM_Declaration10000Values(benchmark::State& state)
{
    TVYRPasInterpreter engine;
    setUp(engine);
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) {
            const int k = n % 4;
            engine.Pas.clear();
            engine.Pas << QStringLiteral("function Main:%1;").arg(QLatin1String(kTypes[k])) << QStringLiteral("begin")
                       << body(k, n) << QStringLiteral("end;");
            engine.SetModified(true);
            benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
            engine.Errors.clear();
        }
    }
}
BENCHMARK(BM_Declaration10000Values)->Unit(benchmark::kMillisecond);

// Running without recompiling, for comparison.
void BM_RunCompiledMain(benchmark::State& state)
{
    TVYRPasInterpreter engine;
    setUp(engine);
    engine.SetPas({QStringLiteral("function Main:Currency;"), QStringLiteral("begin"), QStringLiteral("Result:=Kwota(12)+Kwota(13)"), QStringLiteral("end;")});
    for (auto _ : state) benchmark::DoNotOptimize(engine.Run(QStringLiteral("Main")));
    state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunCompiledMain)->Unit(benchmark::kMicrosecond);

} // namespace
