// Saving one document's history into a history file that already holds N documents (and the state file
// with the same documents, whose list section has one key per document), as the main window does after
// every send or status query.
#include "app/history/HistoryFiles.h"
#include "app/history/HistoryRow.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString historyOf(int doc, int rows)
{
    std::vector<THistoryRow> list;
    for (int i = 0; i < rows; ++i) {
        THistoryRow r;
        // The day is 1 + i, so the dates stay valid for up to 31 rows.
        r.DataCzas = QDateTime(QDate(2026, 3, 1 + i), QTime(9, 5, 1));
        // 28 hex digits of the document and 4 of the row make 32: document 500, row 3 ends in
        // 1F40003.
        r.Identyfikator = QStringLiteral("%1%2").arg(doc, 28, 16, QLatin1Char('0')).arg(i, 4, 16, QLatin1Char('0')).toUpper();
        // Only the last row gets 200: three rows give 301, 301, 200, the States text stored with
        // each document below.
        r.StatusNo = i + 1 == rows ? 200 : 301;
        r.StatusTx = QStringLiteral("Dokument w trakcie przetwarzania, sprawdź wynik później");
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja>");
        // The values depend on document, field and row, so rows are not copies of each other:
        // document 500, field 1, row 0 gives 500007.
        for (int p = 1; p <= 80; ++p) xml += QStringLiteral("<P_%1>%2</P_%1>").arg(p).arg(doc * 1000 + p * 7 + i);
        r.XML = xml + QStringLiteral("</Deklaracja>");
        r.CzyKorekta = 0;
        r.UPO = QStringLiteral("<Potwierdzenie><NumerReferencyjny>%1</NumerReferencyjny></Potwierdzenie>").arg(r.Identyfikator);
        list.push_back(r);
    }
    return HistoryToTexts(list).AData;
}

void BM_SaveData(benchmark::State& state)
{
    const int documents = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString history = dir.path() + QStringLiteral("/Pelvara3.dta");
    const QString stateFile = dir.path() + QStringLiteral("/VYRTAL/Dravix.dta");
    {
        // Fill both files through the engine with one update each.
        TFastMemIniFile h(history), s(stateFile);
        for (int d = 0; d < documents; ++d) {
            const QString id = QStringLiteral("DOK_%1").arg(d);
            h.WriteString(id, QStringLiteral("Type"), QStringLiteral("1"));
            h.WriteString(id, QStringLiteral("States"), QStringLiteral("301,301,200"));
            h.WriteString(id, QStringLiteral("zip"), QStringLiteral("1"));
            h.WriteBinaryStream(id, QStringLiteral("Data"), TIniHistoryFiles::Compress(historyOf(d, 3)));
            s.WriteString(history, id, QStringLiteral("ok"));
            s.WriteString(id, QStringLiteral("IdRefs"), QStringLiteral("A,B,C"));
        }
        h.UpdateFile();
        s.UpdateFile();
    }
    // Created after the block above has written both files and destroyed its own ini objects.
    TIniHistoryFiles files(history, stateFile);
    // DOK_500 is already stored at both sizes, so each save rewrites an existing document and the
    // number of documents stays the same between iterations. The new history has four rows against
    // the stored three.
    const QString data = historyOf(500, 4);
    for (auto _ : state)
        files.SaveDataProc(QStringLiteral("1"), QStringLiteral("DOK_500"), data, QStringLiteral("301,301,200,200"),
                           QStringLiteral("A,B,C,D"));
    state.counters["documents"] = documents;
    state.counters["history_file_bytes"] = double(QFileInfo(history).size());
}

} // namespace

// Each size must be above 500, since the document being saved is number 500, counted from zero.
BENCHMARK(BM_SaveData)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
