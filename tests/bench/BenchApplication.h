#pragma once
// The main of a benchmark program that needs a QApplication. The application lives on main's stack:
// held in a function-local static it would be destroyed after Qt's own statics and crash at exit.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>

namespace benchsupport {

// Runs the benchmarks chosen on the command line on the offscreen platform; `beforeExit` runs while
// the application still exists, to free what the benchmarks set up with it.
inline int runWithApplication(int argc, char** argv, const std::function<void()>& beforeExit = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit) beforeExit();
    return 0;
}

} // namespace benchsupport
