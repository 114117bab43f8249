// Another process using the INI engine, for the multi-process tests.
//   ini_helper update FILE SECTION COUNT   one instance writes COUNT keys to SECTION, updating after each
//   ini_helper hammer FILE                 saves bigger and bigger sections without end (to be killed);
//                                          prints "ready" once it has read the file, "saved" after each save
//   ini_helper share FILE SHARED KEY OWN   one instance writes [SHARED] KEY=ok and [OWN] KEY=ok and updates
//                                          once, as the state file is kept (waits at most 60 s for FILE.go
//                                          first, so that many such processes update at once)
//   ini_helper dump FILE                   prints the file as a fresh instance reads it: a JSON array of
//                                          {"section": name, "lines": [line, ...]} in file order
#include "lib/ini/UVYRINIFiles2.h"
#include "platform/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QString>
#include <QThread>
#include <cstdio>
#include <cstring>

// Other instances may save back to back and polling for the lock is not fair: one wait can last their
// whole run, which on a slow disk may pass the 5-second limit. The change stays in the journal then, and
// is saved by asking again, as a program would.
static void updatePatiently(TFastMemIniFile& ini)
{
    for (int attempt = 1;; ++attempt) {
        ini.errNum = 0;
        try {
            ini.UpdateFile();
            return;
        } catch (const AppError&) {
            if (ini.errNum != -20 || attempt == 6) throw;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const QString file = QString::fromLocal8Bit(argv[2]);
    try {
        if (std::strcmp(argv[1], "update") == 0 && argc == 5) {
            const QString section = QString::fromLocal8Bit(argv[3]);
            const int count = std::atoi(argv[4]);
            TFastMemIniFile ini(file);
            for (int i = 0; i < count; ++i) {
                ini.WriteString(section, QStringLiteral("k%1").arg(i), QStringLiteral("%1-%2").arg(section).arg(i));
                updatePatiently(ini);
            }
            return 0;
        }
        if (std::strcmp(argv[1], "share") == 0 && argc == 6) {
            TFastMemIniFile ini(file);   // read before the others write, as a program started earlier
            const QString go = file + QStringLiteral(".go");
            for (int waited = 0; !QFileInfo::exists(go) && waited < 60000; waited += 5) QThread::msleep(5);
            const QString key = QString::fromLocal8Bit(argv[4]);
            ini.WriteString(QString::fromLocal8Bit(argv[3]), key, QStringLiteral("ok"));
            ini.WriteString(QString::fromLocal8Bit(argv[5]), key, QStringLiteral("ok"));
            updatePatiently(ini);
            return 0;
        }
        if (std::strcmp(argv[1], "dump") == 0) {
            TFastMemIniFile ini(file);
            QStringList sections;
            ini.ReadSections(sections);
            QJsonArray out;
            for (const QString& s : sections) {
                QStringList lines;
                ini.ReadSectionValues(s, lines);
                out.append(QJsonObject{{QStringLiteral("section"), s}, {QStringLiteral("lines"), QJsonArray::fromStringList(lines)}});
            }
            std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "hammer") == 0) {
            TFastMemIniFile ini(file);
            std::puts("ready");
            std::fflush(stdout);
            for (int n = 1;; ++n) {
                // Every save leaves each section W<k> holding n=N and keys a0..a39, all made from N; the
                // size of the file changes from save to save.
                const QString pad((n % 40) * 40, QLatin1Char('x'));
                for (int k = 0; k < 4; ++k) {
                    const QString sec = QStringLiteral("W%1").arg(k);
                    ini.WriteString(sec, QStringLiteral("n"), QString::number(n));
                    for (int j = 0; j < 40; ++j)
                        ini.WriteString(sec, QStringLiteral("a%1").arg(j), QStringLiteral("%1-%2-").arg(n).arg(j) + pad);
                }
                ini.UpdateFile();
                std::puts("saved");
                std::fflush(stdout);
            }
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
