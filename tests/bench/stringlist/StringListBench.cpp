// Loading a large Windows-1250 file into the tax-office library's string list: the time, and the peak
// memory above what the process held before, as a multiple of the file's size (the lines themselves
// take twice the file as UTF-16, plus a little per line).
#include "taxoffices/StringList.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long peakKb()
{
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Lines like those of the library's own lists ("name=code"), with Polish letters, CR LF.
std::size_t writeList(const std::string& path, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    for (std::size_t n = 0; written < bytes; ++n) {
        const std::string line = "Urz\xB9d Skarbowy w Boles\xB3" "awcu nr " + std::to_string(n) + "=0202\r\n";
        out << line;
        written += line.size();
    }
    return written;
}

void BM_LoadFromFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/lista.txt";
    const std::size_t bytes = writeList(path, static_cast<std::size_t>(state.range(0)) << 20);
    const long before = residentKb();
    for (auto _ : state) {
        urvena::StringListRef list;
        if (list->LoadFromFile(path) != urvena::slOk) state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(list->Count());
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_over_file"] = static_cast<double>(peakKb() - before) * 1024 / static_cast<double>(bytes);
}

} // namespace

// One load each: the peak is the process's high-water mark, so the larger file comes last.
BENCHMARK(BM_LoadFromFile)->Arg(64)->Arg(255)->Iterations(1)->Unit(benchmark::kMillisecond);
