// Another program window keeping one document's history, for the multi-process history tests.
//   history_helper send HISTORY STATE ID COUNT TAG GO
//       reads the document's history, prints "ready", waits (at most 60 s) for the file GO to exist, then
//       sends COUNT times, one after the other: each
//       send adds a row with the reference TAG-<n> to the window's table and saves the table as a window
//       does, merged with what the history file holds under its exclusive access
#include "app/history/HistoryFiles.h"
#include "app/history/HistoryMerge.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 8 || std::strcmp(argv[1], "send") != 0) return 2;
    const QString history = QString::fromLocal8Bit(argv[2]), id = QString::fromLocal8Bit(argv[4]);
    const int count = std::atoi(argv[5]);
    const QString tag = QString::fromLocal8Bit(argv[6]);
    try {
        TIniHistoryFiles files(history, QString::fromLocal8Bit(argv[3]));
        // The window's table and what it last read from the file, read before the others save.
        std::vector<THistoryRow> stored = HistoryFromText(files.LoadDataProc(id)), rows = stored;
        std::puts("ready");
        std::fflush(stdout);
        const QString go = QString::fromLocal8Bit(argv[7]);
        for (int waited = 0; !QFileInfo::exists(go) && waited < 60000; waited += 5) QThread::msleep(5);
        for (int n = 1; n <= count; ++n) {
            THistoryRow row;
            row.DataCzas = QDateTime::currentDateTime();
            row.Identyfikator = QStringLiteral("%1-%2").arg(tag).arg(n);
            row.StatusNo = 200;
            row.StatusTx = QStringLiteral("Przyjęto");
            rows.push_back(row);
            files.ExclusiveAccess(id, [&] {
                std::vector<THistoryRow> now = HistoryFromText(files.LoadDataProc(id));
                rows = MergeHistories(stored, rows, now);
                const THistoryTexts texts = HistoryToTexts(rows);
                files.SaveDataProc(QStringLiteral("1"), id, texts.AData, texts.AStates, texts.ANrRefs);
                stored = HistoryFromText(texts.AData);
            });
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
