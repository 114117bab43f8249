// 100 signed documents of 1 MB sent to the loopback ministry: through the wizard's send threads
// (SWNParam 7: one query at once after each send) and, for comparison, by the gateway client directly
// on the same number of threads. The fake answers 200 at the first query.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "fakes/MinistrySetup.h"
#include "platform/Clock.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/UWendra_Form.h"
#include "support/TestSupport.h"

namespace {

constexpr int kDocuments = 100;
constexpr size_t kSize = 1 << 20;

struct BenchEnvironment {
    BenchEnvironment()
    {
        static int argc = 1;
        static char name[] = "bench_wizard";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        testsupport::isolateUserFolders();
        app = std::make_unique<QApplication>(argc, argv);
        fakes::FakeMinistry::Options o = fakes::ministryOptions();
        o.acceptAfterPolls = 0;
        fake = std::make_unique<fakes::FakeMinistry>(o);
        settings = std::make_unique<fakes::MinistrySettings>(*fake);
        // Pauses of the cycle (one second between passes) are not what is measured.
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        Sleeper::install(clock);
        document = fakes::validPitDocument(kSize);
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<fakes::FakeMinistry> fake;
    std::unique_ptr<fakes::MinistrySettings> settings;
    QByteArray document;
};

BenchEnvironment& env()
{
    static BenchEnvironment e;
    return e;
}

void BM_WizardThreads(benchmark::State& state)
{
    BenchEnvironment& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        TXMLDataList list;
        for (int i = 0; i < kDocuments; ++i) {
            AddXML0(list, e.document, nullptr, nullptr, 0, "Dokument");
            list.Items(i)->FSignedData = e.document;   // signed before timing
            list.Items(i)->FSignatureType = stPIT_EDEK;
        }
        TWendra_Form form;
        form.SetSWNParam(7);
        form.SetXMLDataList(&list);
        form.show();
        state.ResumeTiming();
        form.Wyslij();
        while (form.isVisible()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        state.PauseTiming();
        for (int i = 0; i < list.Count(); ++i)
            if (list.Items(i)->FStatus != 200) state.SkipWithError("a document was not accepted");
        state.ResumeTiming();
    }
    state.counters["docs_per_s"] = benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GatewayClientDirect(benchmark::State& state)
{
    BenchEnvironment& e = env();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> accepted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 15; ++t)
            threads.emplace_back([&] {
                for (int i = next++; i < kDocuments; i = next++) {
                    TSendDataEDeklaracje client;
                    client.SignatureType = stPIT_EDEK;
                    if (!client.SendDataWithoutCert(e.document)) continue;
                    if (client.RefreshStatusAndUPO() && client.Status() == 200) ++accepted;
                }
            });
        for (auto& t : threads) t.join();
        if (accepted != kDocuments) state.SkipWithError("a document was not accepted");
    }
    state.counters["docs_per_s"] = benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_WizardThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GatewayClientDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
