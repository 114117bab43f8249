// hta: looks into "HTA01" archives (bare or wrapped in a block container).
//   hta list FILE            entry names and sizes, one entry a line (name, a tab, size in bytes)
//   hta extract FILE NAME    the entry's content to standard output
#include "lib/container/UHTAFiles.h"
#include "platform/Error.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {
int usage()
{
    std::fputs("użycie: hta list PLIK\n       hta extract PLIK NAZWA\n", stderr);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    try {
        tHTAFile archive;
        if (command == QLatin1String("list") && argc == 3) {
            archive.LoadFromFile(file);
            QTextStream out(stdout);
            for (const QString& line : archive.HTAList) {
                const qsizetype eq = line.indexOf(u'=');
                if (eq < 0) continue;
                const QString value = line.mid(eq + 1);
                out << line.left(eq) << '\t' << value.mid(value.indexOf(u',') + 1) << '\n';
            }
            return 0;
        }
        if (command == QLatin1String("extract") && argc == 4) {
            archive.LoadFromFile(file);
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
            archive.CopyToStream(&out, QString::fromLocal8Bit(argv[3]));
            out.flush();
            return 0;
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return usage();
}
