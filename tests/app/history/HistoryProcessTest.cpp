// Two program windows in two processes keep one document's history in one file: one after the other and
// at once, every row either files stays in the history, and the state file lists every history file.
#include "app/history/HistoryFiles.h"
#include "app/history/HistoryRow.h"
#include "support/TestSupport.h"
#include "lib/ini/helper/IniDump.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A window that has read the document's history and files once Go exists.
std::unique_ptr<QProcess> startSender(const QString& history, const QString& state, int count, const QString& tag,
                                      const QString& go)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(HISTORY_HELPER), {QStringLiteral("send"), history, state, QStringLiteral("PIT-37"),
                                              QString::number(count), tag, go});
    EXPECT_TRUE(p->waitForStarted(10000));
    while (!p->canReadLine() && p->waitForReadyRead(60000)) {}
    EXPECT_EQ(p->readLine().trimmed(), QByteArray("ready"));
    return p;
}

void go(const QString& file) { testsupport::writeFile(file, QByteArray()); }

void finish(QProcess& p)
{
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

QStringList referencesIn(const QString& history)
{
    TIniHistoryFiles files(history, QString());
    QStringList refs;
    for (const THistoryRow& r : HistoryFromText(files.LoadDataProc(QStringLiteral("PIT-37")))) refs.append(r.Identyfikator);
    refs.sort();
    return refs;
}

QStringList expected(std::initializer_list<std::pair<const char*, int>> senders)
{
    QStringList refs;
    for (const auto& [tag, count] : senders)
        for (int n = 1; n <= count; ++n) refs.append(QStringLiteral("%1-%2").arg(QLatin1String(tag)).arg(n));
    refs.sort();
    return refs;
}

} // namespace

TEST(HistoryProcesses, TwoWindowsFilingOneDocumentKeepEveryRow)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/hproc-XXXXXX"));
    const QString history = dir.path() + QStringLiteral("/Pelvara3.dta");
    const QString state = dir.path() + QStringLiteral("/VYRTAL/Dravix.dta");
    constexpr int kCount = 15;

    const QString goA = dir.path() + QStringLiteral("/a.go"), goB = dir.path() + QStringLiteral("/b.go");
    const QString goBoth = dir.path() + QStringLiteral("/both.go");

    // One after the other: both windows read the (empty) history before either files.
    auto a = startSender(history, state, 1, QStringLiteral("A"), goA);
    auto b = startSender(history, state, 1, QStringLiteral("B"), goB);
    go(goA);
    finish(*a);
    go(goB);
    finish(*b);
    EXPECT_EQ(referencesIn(history), expected({{"A", 1}, {"B", 1}}));

    // At once: both read the history, then file back to back.
    auto c = startSender(history, state, kCount, QStringLiteral("C"), goBoth);
    auto d = startSender(history, state, kCount, QStringLiteral("D"), goBoth);
    go(goBoth);
    finish(*c);
    finish(*d);
    EXPECT_EQ(referencesIn(history), expected({{"A", 1}, {"B", 1}, {"C", kCount}, {"D", kCount}}));

    const auto dump = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), state);
    const QStringList* files = IniDumpLines(dump, QStringLiteral("files"));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(*files, QStringList{history + QStringLiteral("=ok")});
}
