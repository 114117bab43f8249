// 100 signed documents of 1 MB sent to the loopback ministry: through the wizard's send threads
// (SWNParam 7: one query at once after each send) and, for comparison, by the gateway client directly
// on the same number of threads. The fake answers 200 at the first query.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchApplication.h"
#include "fakes/MinistrySetup.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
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
        fakes::FakeMinistry::Options o = fakes::ministryOptions();
        o.acceptAfterPolls = 0;
        fake = std::make_unique<fakes::FakeMinistry>(o);
        settings = std::make_unique<fakes::MinistrySettings>(*fake);
        // Pauses of the cycle (one second between passes) are not what is measured.
        auto clock = std::make_shared<ManualClock>();
        Clock::install(clock);
        Sleeper::install(clock);
        // A failure is counted, never shown in a box that waits for a person.
        Prompter::install(std::make_shared<ScriptedPrompter>());
        document = fakes::validPitDocument(kSize);
    }
    std::unique_ptr<fakes::FakeMinistry> fake;
    std::unique_ptr<fakes::MinistrySettings> settings;
    QByteArray document;
};

// Made on first use and freed by main while the application still exists.
std::unique_ptr<BenchEnvironment> gEnvironment;

BenchEnvironment& env()
{
    if (!gEnvironment) gEnvironment = std::make_unique<BenchEnvironment>();
    return *gEnvironment;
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

// The first failure's reason, for the error line.
std::mutex gNoteMutex;
std::string gNote;
void note(TSendDataEDeklaracje& client)
{
    std::lock_guard lock(gNoteMutex);
    if (!gNote.empty()) return;
    const IErrorPtr e = client.LastError();
    gNote = "status " + std::to_string(client.Status()) + (e ? ": " + e->GetText().toStdString() : std::string());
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
                    if (!client.SendDataWithoutCert(e.document)) {
                        note(client);
                        continue;
                    }
                    if (client.RefreshStatusAndUPO() && client.Status() == 200) ++accepted;
                    else note(client);
                }
            });
        for (auto& t : threads) t.join();
        if (accepted != kDocuments) {
            static std::string why;
            why = "a document was not accepted (" + gNote + ")";
            state.SkipWithError(why.c_str());
        }
    }
    state.counters["docs_per_s"] = benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_WizardThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GatewayClientDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    testsupport::isolateUserFolders();
    return benchsupport::runWithApplication(argc, argv, [] { gEnvironment.reset(); });
}
