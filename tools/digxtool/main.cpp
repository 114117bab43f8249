// digxtool: looks into form definitions.
//   digxtool dump FILE                  the versions, the schema location, the initial script, the value
//                                       and condition maps and a summary of the object model
#include "declaration/FormDefinition.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

void printLines(const QString& title, const QStringList& lines)
{
    out() << title << " (" << lines.size() << "):\n";
    for (const QString& line : lines) out() << "  " << line << "\n";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(path, file.errorString()));
    return file.readAll();
}

int dump(const QString& path)
{
    const TDigXDefinition def = ReadDigXDefinition(readAll(path), path);
    out() << "Plik: " << path << "\n";
    out() << "Version: " << def.Version << "\n";
    out() << "VersionDigx: " << def.VersionDigx << "\n";
    out() << "SHTTPSciezka: " << def.HTTPXSDFileName << "\n";
    const QStringList script = def.InitialScript.split(QStringLiteral("\r\n"));
    out() << "Skrypt początkowy:\n";
    for (qsizetype i = 0; i < script.size(); ++i)
        if (i + 1 < script.size() || !script[i].isEmpty()) out() << "  | " << script[i] << "\n";
    printLines(QStringLiteral("Wartości"), def.Values);
    printLines(QStringLiteral("Warunki"), def.Conditions);
    out() << "Model obiektów: " << (def.ObjectModel ? "jest" : "brak") << "\n";
    return 0;
}

int usage()
{
    std::fputs("Użycie:\n"
               "  digxtool dump PLIK\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == QLatin1String("dump")) return dump(args[1]);
        return usage();
    } catch (const AppError& e) {
        out().flush();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
