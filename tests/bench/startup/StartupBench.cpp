// Start-up with a large input file: reading the set of filled forms and filling the main window's
// document tree, as the program does before its window appears. A quarter of the forms are main forms,
// each followed by three sub-forms that name it as their parent.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "bench/BenchApplication.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/CodePage1250.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QByteArray inputFile(int forms)
{
    QString text;
    int mainId = 0;
    for (int i = 1; i <= forms; ++i) {
        const bool main = (i - 1) % 4 == 0;
        if (main) mainId = i;
        text += QStringLiteral("[FORM_%1]\r\nsymbol=%2\r\nalias=%2\r\nname=%3 nr %1\r\nID=%1\r\nType=%2\r\n")
                    .arg(i)
                    .arg(main ? QStringLiteral("PIT-37") : QStringLiteral("PIT-O"))
                    .arg(main ? QStringLiteral("Zeznanie") : QStringLiteral("Załącznik"));
        if (!main) text += QStringLiteral("MDID=%1\r\n").arg(mainId);
        for (int p = 1; p <= 20; ++p) text += QStringLiteral("P%1=%2\r\n").arg(p).arg(i * 100 + p);
    }
    return CodePage1250::fromUnicode(text);
}

void BM_FormTree(benchmark::State& state)
{
    const int forms = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString input = dir.path() + QStringLiteral("/dane.txt");
    QFile f(input);
    if (!f.open(QIODevice::WriteOnly) || f.write(inputFile(forms)) < 0) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    f.close();
    TSelectFormulToSend_Form window;
    int nodes = 0;
    for (auto _ : state) {
        TZestawFormularzy set;
        set.LoadFromStrings(ReadInputFileLines(input));
        TFormulList list;
        for (int i = 0; i < set.Count(); ++i) list.append({set.Items(i)->UserShortCaption(), set.Items(i)});
        window.SetFormulList(list);
        nodes = window.ListBox1->topLevelItemCount();
        window.SetFormulList({});   // the tree lets go of the forms before the set frees them
    }
    if (nodes != (forms + 3) / 4) state.SkipWithError("sub-forms did not find their main forms");
    state.counters["forms"] = forms;
}

} // namespace

BENCHMARK(BM_FormTree)->Arg(1000)->Arg(4000)->MinTime(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchsupport::runWithApplication(argc, argv); }
