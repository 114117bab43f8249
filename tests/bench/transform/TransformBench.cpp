// The PCC-3 declaration through the ministry's published stylesheet, taken from the cache (no
// validation, no network), against xsltproc on the same files with a catalog that maps the ministry's
// addresses into the fixture folder.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/resource.h>

#include "fakes/StyleHostSetup.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/download/XsltSharedState.h"
#include "lib/transform/TransformChild.h"
#include "lib/transform/uXmlXsltTransform.h"

namespace {

QString fixtures() { return testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/")); }

// A cache laid out as the program leaves it after the first download.
struct Pcc3Cache {
    QTemporaryDir cache, readOnly;
    QString stylesheet;
    QByteArray xml;
    Pcc3Cache()
    {
        InstallXmlEntityLoader();
        TransformChild::SetProgramFolder(QStringLiteral(DRAVIX_PROGRAM_DIR));
        auto copy = [](const QString& from, const QString& to) { testsupport::writeFile(to, testsupport::readFile(from)); };
        stylesheet = cache.filePath(QStringLiteral("PCC-3(6)_v1-0E.xsl"));
        copy(fixtures() + QStringLiteral("styl.xsl"), stylesheet);
        copy(fixtures() + QStringLiteral("Posredni_wspolne_v15-0E.xsl"),
             cache.filePath(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kPosredniPath)));
        copy(fixtures() + QStringLiteral("ORD-ZU(3)_v14-0E.xsl"),
             cache.filePath(QStringLiteral("crd.gov.pl") + QString::fromStdString(fakes::kOrdZuXslPath)));
        copy(fixtures() + QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl"),
             readOnly.filePath(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl")));
        XsltShared::SetBufferDir(cache.path());
        XsltShared::SetReadOnlyDir(readOnly.path());
        xml = testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml")));
        testsupport::writeFile(cache.filePath(QStringLiteral("in.xml")), xml);
    }
};

// CPU milliseconds of the children this process has collected.
double childrenCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)) / 1000;
}

Pcc3Cache& files()
{
    static Pcc3Cache c;
    return c;
}

// The program's view of a downloaded stylesheet in a fresh child (its start and the compilation of the
// stylesheet with its imports included).
void BM_TransformPcc3FirstViewInAFreshChild(benchmark::State& state)
{
    Pcc3Cache& c = files();
    QByteArray html;
    for (auto _ : state) {
        state.PauseTiming();
        TransformChild::EndIdleChild();
        state.ResumeTiming();
        if (!DataTransform(c.stylesheet, {}, c.xml, false, html, nullptr, false)) {
            state.SkipWithError("transformation failed");
            break;
        }
        benchmark::DoNotOptimize(html.data());
    }
    state.counters["html_bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_TransformPcc3FirstViewInAFreshChild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The next view of the same stylesheet: the child kept idle since the first view, which holds the
// compiled stylesheet. Compare with BM_TransformPcc3InThisProcess.
void BM_TransformPcc3SecondViewInTheKeptChild(benchmark::State& state)
{
    Pcc3Cache& c = files();
    QByteArray html;
    if (!DataTransform(c.stylesheet, {}, c.xml, false, html, nullptr, false)) {
        state.SkipWithError("first view failed");
        return;
    }
    const double childBefore = childrenCpuMs();
    for (auto _ : state) {
        if (!DataTransform(c.stylesheet, {}, c.xml, false, html, nullptr, false)) {
            state.SkipWithError("transformation failed");
            break;
        }
        benchmark::DoNotOptimize(html.data());
    }
    TransformChild::EndIdleChild();   // collected: its time is counted now
    state.counters["child_cpu_ms"] = benchmark::Counter(childrenCpuMs() - childBefore, benchmark::Counter::kAvgIterations);
    state.counters["html_bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_TransformPcc3SecondViewInTheKeptChild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same job without the child process the downloaded stylesheet runs in, with the compiled
// stylesheet kept in this process: the difference to the ones above is what the child costs a view.
void BM_TransformPcc3InThisProcess(benchmark::State& state)
{
    Pcc3Cache& c = files();
    const TransformChild::Job job{c.stylesheet, {}, c.xml, false, 120000, 1024LL * 1024 * 1024};
    TransformChild::Outcome outcome;
    for (auto _ : state) {
        outcome = TransformHere(job, nullptr);
        if (!outcome.ok) {
            state.SkipWithError("transformation failed");
            break;
        }
        benchmark::DoNotOptimize(outcome.html.data());
    }
    state.counters["html_bytes"] = static_cast<double>(outcome.html.size());
}
BENCHMARK(BM_TransformPcc3InThisProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// xsltproc in its own process on the same stylesheet and document (process start included).
void BM_XsltprocPcc3(benchmark::State& state)
{
    Pcc3Cache& c = files();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XML_CATALOG_FILES"), fixtures() + QStringLiteral("catalog.xml"));
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xsltproc"), {QStringLiteral("--nonet"), fixtures() + QStringLiteral("styl.xsl"),
                                             c.cache.filePath(QStringLiteral("in.xml"))});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("xsltproc failed");
            break;
        }
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
}
BENCHMARK(BM_XsltprocPcc3)->Unit(benchmark::kMillisecond)->UseRealTime();

// xsltproc's own account of its work (--timing: parsing the stylesheet with its imports, parsing the
// document, applying, saving), without starting a process; the counter is the mean in milliseconds.
void BM_XsltprocPcc3Internal(benchmark::State& state)
{
    Pcc3Cache& c = files();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XML_CATALOG_FILES"), fixtures() + QStringLiteral("catalog.xml"));
    double total = 0;
    int runs = 0;
    static const QRegularExpression took(QStringLiteral("took (\\d+) ms"));
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xsltproc"), {QStringLiteral("--nonet"), QStringLiteral("--timing"),
                                             fixtures() + QStringLiteral("styl.xsl"), c.cache.filePath(QStringLiteral("in.xml"))});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("xsltproc failed");
            break;
        }
        auto it = took.globalMatch(QString::fromUtf8(p.readAllStandardError()));
        while (it.hasNext()) total += it.next().captured(1).toDouble();
        ++runs;
    }
    state.counters["internal_ms"] = runs ? total / runs : 0;
}
BENCHMARK(BM_XsltprocPcc3Internal)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
