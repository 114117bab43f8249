// Fifteen send threads at once, each posting a 1 MB declaration to the loopback fake of the gateway
// (Base64 in 76-character lines, TLS, reply parsed), as the sending wizard does at most.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fakes/FakeMinistry.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

namespace {

// Rows are added until the text is at most 40 bytes short of the wanted size, then the root is
// closed with 13 more. The last row can carry the result past that size, so the throughput below
// counts doc.size() instead of the requested number.
QByteArray declaration(qsizetype bytes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"http://crd.gov.pl/wzor/x\">";
    for (int i = 0; xml.size() < bytes - 40; ++i)
        xml += "<Pozycja Lp=\"" + QByteArray::number(i) + "\"><Kwota>" + QByteArray::number(i * 7 % 100000) +
               ".00</Kwota><Opis>Zażółć gęślą jaźń</Opis></Pozycja>";
    return xml + "</Deklaracja>";
}

void BM_ParallelSends(benchmark::State& state)
{
    testsupport::isolateUserFolders();
    testsupport::ScopedPrompter prompterGuard(std::make_shared<ScriptedPrompter>());
    fakes::FakeMinistry::Options options;
    options.lifetime = std::chrono::minutes(10);
    fakes::FakeMinistry fake(options);
    Registry reg;
    // The client is built below without an address or a CA file, so both are set through the
    // registry, and before the first thread starts.
    reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                    QString::fromStdString(fakes::TestPki::instance().caFile()));
    reg.writeString(TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"),
                    QString::fromStdString(fake.url(fakes::Service::Gateway)));

    const int threads = static_cast<int>(state.range(0));
    const QByteArray doc = declaration(1024 * 1024);
    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            // Each thread owns its client. Only the document, which is just read, and the atomic
            // counter are shared by reference, and the join within the iteration keeps those
            // references valid.
            pool.emplace_back([&] {
                TSendDataEDeklaracje client;
                client.SignatureType = stPIT_EDEK;
                if (!client.SendDataWithoutCert(doc) || client.Status() != 301) ++failures;
            });
        }
        for (auto& th : pool) th.join();
    }
    state.SetBytesProcessed(state.iterations() * threads * doc.size());
    state.counters["sends/s"] = benchmark::Counter(static_cast<double>(state.iterations() * threads), benchmark::Counter::kIsRate);
    state.counters["failures"] = failures.load();
}

} // namespace

// The sends run on the pool's threads, whose CPU time the benchmark thread's own clock does not
// count, hence wall time. One thread gives the baseline for fifteen.
BENCHMARK(BM_ParallelSends)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
