// The exact-decimal steps of a decimal element's check, per value: an amount taken from its currency
// units (or read from text), its digit counts, its text and a comparison with a bound read from text.
#include "platform/ExactDecimal.h"

#include <benchmark/benchmark.h>

namespace {

void checkSteps(benchmark::State& state, const ExactDecimal& value)
{
    const ExactDecimal bound = *ExactDecimal::parse(QStringLiteral("99999999999999.99"));
    int digits = 0;
    for (auto _ : state) {
        digits += value.fractionDigits() + value.totalDigits();
        QString text = value.toString();
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(value <=> bound);
    }
    benchmark::DoNotOptimize(digits);
}

void BM_AmountFromCurrencyUnits(benchmark::State& state)
{
    std::int64_t units = 12345600;
    for (auto _ : state) {
        const ExactDecimal d = ExactDecimal::fromCurrency(Currency{units++});
        benchmark::DoNotOptimize(d.fractionDigits() + d.totalDigits());
        QString text = d.toString();
        benchmark::DoNotOptimize(text);
    }
}

void BM_AmountFromText(benchmark::State& state)
{
    const QString text = QStringLiteral("1234.56");
    for (auto _ : state) {
        auto d = ExactDecimal::parse(text);
        benchmark::DoNotOptimize(d);
    }
}

void BM_CheckSteps(benchmark::State& state) { checkSteps(state, ExactDecimal::fromCurrency(Currency{12345600})); }

} // namespace

BENCHMARK(BM_AmountFromCurrencyUnits);
BENCHMARK(BM_AmountFromText);
BENCHMARK(BM_CheckSteps);
