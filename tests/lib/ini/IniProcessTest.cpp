// The INI engine between processes: simultaneous updates by two processes, writers killed mid-save, and
// names read back by another process.
#include "lib/ini/UVYRINIFiles2.h"
#include "helper/IniDump.h"
#include "platform/Error.h"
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

// Twenty processes, all started before any of them writes, each add a key to one shared section and a
// section of their own, as every program window adds its history file to the state file's [files].
TEST(IniProcesses, ManyProcessesAddingKeysToOneSectionKeepEveryKey)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/share-XXXXXX"));
    const QString f = dir.path() + QStringLiteral("/Dravix.dta");
    testsupport::writeFile(f, QByteArray("\xEF\xBB\xBF[files]\r\n/h0.dta=ok\r\n\r\n"));
    constexpr int kCount = 20;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 1; i <= kCount; ++i)
        writers.push_back(startHelper({QStringLiteral("share"), f, QStringLiteral("files"), QStringLiteral("/h%1.dta").arg(i),
                                       QStringLiteral("/h%1.dta").arg(i)}));
    testsupport::writeFile(f + QStringLiteral(".go"), QByteArray());
    for (auto& w : writers) {
        ASSERT_TRUE(w->waitForFinished(120000));
        EXPECT_EQ(w->exitCode(), 0);
    }
    const auto dump = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), f);
    const QStringList* files = IniDumpLines(dump, QStringLiteral("files"));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->size(), kCount + 1);
    for (int i = 0; i <= kCount; ++i) EXPECT_TRUE(files->contains(QStringLiteral("/h%1.dta=ok").arg(i))) << i;
    for (int i = 1; i <= kCount; ++i) {
        const QStringList* own = IniDumpLines(dump, QStringLiteral("/h%1.dta").arg(i));
        ASSERT_NE(own, nullptr) << i;
        EXPECT_EQ(*own, QStringList{QStringLiteral("/h%1.dta=ok").arg(i)});
    }
    EXPECT_EQ(dump.size(), size_t(kCount + 1));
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

// Names made from folder names, as the state file takes a history file's name (a key of [files] and a
// section of its own), are saved and read back whole by another process; a name that cannot be a key is
// refused as a key and still kept as a section.
TEST(IniProcesses, NamesFromFolderNamesReadBackInAnotherProcess)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/names-XXXXXX"));
    const QString f = dir.path() + QStringLiteral("/Dravix.dta");
    const QString longFolder = QString(127, u'ą') + QLatin1Char('x');   // 255 bytes in UTF-8
    ASSERT_EQ(longFolder.toUtf8().size(), 255);
    struct Case {
        const char* what;
        QString name;
        bool asKey;
    };
    const Case cases[] = {
        {"brackets", QStringLiteral("/home/jan/Zeznania [2024]/Pelvara3.dta"), true},
        {"equals sign", QStringLiteral("/home/jan/Klient=Kowalski [2024]/Pelvara3.dta"), false},
        {"hash, semicolon, Polish letters", QStringLiteral("/home/jan/#1; ą ę/Pelvara3.dta"), true},
        {"255-byte folder", QStringLiteral("/home/jan/") + longFolder + QStringLiteral("/Pelvara3.dta"), true},
        {"relative, bracket first", QStringLiteral("[2024]/Pelvara3.dta"), true},
        {"relative, all in brackets", QStringLiteral("[2024]"), true},
        {"relative, semicolon first", QStringLiteral(";2024/Pelvara3.dta"), false},
    };
    {
        TFastMemIniFile ini(f);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.asKey)
                ini.WriteString(QStringLiteral("files"), c.name, QStringLiteral("ok"));
            else
                EXPECT_THROW(ini.WriteString(QStringLiteral("files"), c.name, QStringLiteral("ok")), AppError);
            ini.WriteString(c.name, QStringLiteral("PIT_37"), QStringLiteral("ok"));
        }
        ini.UpdateFile();
    }
    const auto dump = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), f);
    ASSERT_EQ(dump.size(), std::size(cases) + 1);
    QStringList files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asKey) files.append(c.name + QStringLiteral("=ok"));
        const QStringList* lines = IniDumpLines(dump, c.name);
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(*lines, QStringList{QStringLiteral("PIT_37=ok")});
    }
    EXPECT_EQ(dump[0].section, QStringLiteral("files"));
    EXPECT_EQ(dump[0].lines, files);
}
