// verinfo FILE: prints the version block a file carries (exit code 1 when it carries none).
#include "lib/variants/VersionInfo.h"

#include <QCoreApplication>
#include <QTextStream>

// Looks up the version block of the single file named on the command line and prints it as "name:
// value" rows. Complaints go to standard error, so standard output holds rows alone; a wrong
// argument count ends with 2.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "użycie: verinfo PLIK\n";
        return 2;
    }
    const auto info = VerInfo(QString::fromLocal8Bit(argv[1]));
    if (!info->Valid()) {
        err << "Plik " << info->GetFileName() << " nie zawiera informacji o wersji.\n";
        return 1;
    }
    // The table's order is the output order, and a field with an empty value still gets its row.
    const std::pair<const char*, QString> rows[] = {
        {"ProductName", info->ProductName()},         {"ProductVersion", info->ProductVersion()},
        {"FileVersion", info->FileVersion()},         {"FileDescription", info->FileDescription()},
        {"CompanyName", info->CompanyName()},         {"InternalName", info->InternalName()},
        {"OriginalFilename", info->OriginalFilename()}, {"Comments", info->Comments()},
        {"Translation", info->TranslationString()},
    };
    for (const auto& [name, value] : rows) out << name << ": " << value << "\n";
    return 0;
}
