// What the display check costs a host's call that needs a display: the check program started, the Qt
// platform brought up against a display and one round trip, on a real Xvfb of the benchmark's own and on
// the offscreen platform. Wall time per call (the host waits for it), CPU of the check program in the
// counters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "platform/WindowSystem.h"
#include "support/HalfAnsweringDisplay.h"
#include "support/ScopedState.h"

namespace {

double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void checkWith(benchmark::State& state, const QByteArray& platform, const QByteArray& display)
{
    windowsystem::SetCheckProgramFolder(QStringLiteral(DRAVIX_PROGRAM_DIR));
    testsupport::ScopedEnv qpa("QT_QPA_PLATFORM", platform);
    testsupport::ScopedEnv x("DISPLAY", display);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    const double cpuBefore = childrenCpuSeconds();
    for (auto _ : state) {
        if (!windowsystem::CanOpenWidgetPlatform()) {
            state.SkipWithError("the display counted as none");
            break;
        }
    }
    state.counters["check_cpu_ms"] =
        benchmark::Counter((childrenCpuSeconds() - cpuBefore) * 1000, benchmark::Counter::kAvgIterations);
}

void BM_DisplayCheckOnXvfb(benchmark::State& state)
{
    static testsupport::HalfAnsweringDisplay server;   // only its real display is used
    if (server.realDisplay().isEmpty()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    checkWith(state, "xcb", server.realDisplay());
}
BENCHMARK(BM_DisplayCheckOnXvfb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayCheckOffscreen(benchmark::State& state) { checkWith(state, "offscreen", ""); }
BENCHMARK(BM_DisplayCheckOffscreen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
