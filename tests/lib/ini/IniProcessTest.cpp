// The INI engine between processes: simultaneous updates by two processes, and writers killed mid-save.
#include "lib/ini/UVYRINIFiles2.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<QProcess> startHelper(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(INI_HELPER), args);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

} // namespace

TEST(IniProcesses, TwoProcessesUpdatingDifferentSectionsKeepEveryChange)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/proc-XXXXXX"));
    const QString f = dir.path() + QStringLiteral("/wspolny.dta");
    constexpr int kCount = 200;
    auto a = startHelper({QStringLiteral("update"), f, QStringLiteral("Pierwszy"), QString::number(kCount)});
    auto b = startHelper({QStringLiteral("update"), f, QStringLiteral("Drugi"), QString::number(kCount)});
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);

    TFastMemIniFile ini(f);
    for (const QString sec : {QStringLiteral("Pierwszy"), QStringLiteral("Drugi")}) {
        QStringList keys;
        ini.ReadSection(sec, keys);
        EXPECT_EQ(keys.size(), kCount) << sec.toStdString();
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(ini.ReadString(sec, QStringLiteral("k%1").arg(i), QString()), QStringLiteral("%1-%2").arg(sec).arg(i));
    }
}

// Checks that the file is one whole version of the hammer's saves; returns the save number.
static int checkWhole(const QString& f)
{
    const QByteArray bytes = testsupport::readFile(f);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    TFastMemIniFile ini(f);   // a fresh parse
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.size(), 4);
    int n = -1;
    for (const QString& sec : sections) {
        const int sn = ini.ReadInteger(sec, QStringLiteral("n"), -1);
        if (n < 0) n = sn;
        EXPECT_EQ(sn, n) << "sections of different saves";
        QStringList keys;
        ini.ReadSection(sec, keys);
        EXPECT_EQ(keys.size(), 41);
        for (int j = 0; j < 40; ++j)
            EXPECT_EQ(ini.ReadString(sec, QStringLiteral("a%1").arg(j), QString()),
                      QStringLiteral("%1-%2-").arg(sn).arg(j) + QString((sn % 40) * 40, QLatin1Char('x')));
    }
    return n;
}

// Reads the helper's report lines until Count of them were Line.
static bool waitForLines(QProcess& p, const QByteArray& line, int count)
{
    while (count > 0) {
        if (!p.canReadLine() && !p.waitForReadyRead(10000)) return false;
        while (count > 0 && p.canReadLine())
            if (p.readLine().trimmed() == line) --count;
    }
    return true;
}

TEST(IniProcesses, WriterKilledMidSaveLeavesTheFileWhole)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/kill-XXXXXX"));
    const QString f = dir.path() + QStringLiteral("/historia.dta");
    for (int round = 0; round < 45; ++round) {
        SCOPED_TRACE(round);
        // The kill moment is counted from the writer's own progress, not from its start (which a loaded
        // machine can stretch past any fixed delay): after it has read the file and finished Saves saves,
        // a little later, so that it falls inside a save or between two. Every third round starts without
        // a file, so that the kill can fall into the save that creates it.
        const int saves = round % 3;
        if (saves == 0) QFile::remove(f);
        auto p = startHelper({QStringLiteral("hammer"), f});
        ASSERT_TRUE(waitForLines(*p, "ready", 1));
        ASSERT_TRUE(waitForLines(*p, "saved", saves));
        QThread::usleep(QRandomGenerator::global()->bounded(4000));
        p->kill();   // SIGKILL, wherever the writer is
        ASSERT_TRUE(p->waitForFinished(10000));
        if (saves == 0 && !QFileInfo::exists(f)) continue;   // killed before its first save ended: no file, fine
        EXPECT_GE(checkWhole(f), std::max(saves, 1));
        if (::testing::Test::HasFailure()) break;
    }
    // After all the kills a normal update still works and leaves no temporary file behind.
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("W0"), QStringLiteral("n"), QStringLiteral("0"));
    ini.UpdateFile();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("historia.dta")});
}
