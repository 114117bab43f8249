// The program where the build puts it and where an install puts it, run from there as a user runs it: on
// a form naming an office that only the directory library knows, it finds the library beside itself and
// the declaration gets the office's code, with no complaint and no office to choose by hand.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/CodePage1250.h"
#include "support/TestSupport.h"

namespace {

const QString kOffice = QStringLiteral("Urząd Skarbowy w Bolesławcu ul. Armii Krajowej 12");

// What the stand-in user saw in the program.
struct Seen {
    QString outcome;
    QStringList windows;
    QString report;
};

// The example input with its office field naming the office, written into the folder.
QString inputNaming(const QString& folder, const QString& office)
{
    QString text = CodePage1250::toUnicode(testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    text.replace(QStringLiteral("P5=PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA"), QStringLiteral("P5=") + office);
    const QString path = QDir(folder).filePath(QStringLiteral("wejscie.txt"));
    testsupport::writeFile(path, CodePage1250::fromUnicode(text));
    return path;
}

// Runs the program on the input, from a working folder that holds nothing of the program's, with the
// stand-in user asking for the PCC-3's XML.
Seen runProgram(const QString& program, const QString& folder)
{
    const QString input = inputNaming(folder, kOffice);
    const QString seenFile = QDir(folder).filePath(QStringLiteral("agent.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PROGRAM_AGENT_PATH));
    env.insert(QStringLiteral("DRAVIX_AGENT_OUT"), seenFile);
    env.insert(QStringLiteral("DRAVIX_AGENT_DOCUMENT"), QStringLiteral("PCC-3"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(program, {QStringLiteral("-D=") + input, QStringLiteral("-O=") + QDir(folder).filePath(QStringLiteral("historia.dta"))});
    const bool ended = p.waitForFinished(120000);
    if (!ended) p.kill();
    EXPECT_TRUE(ended) << program.toStdString();
    Seen seen;
    const QString text = QString::fromUtf8(testsupport::readFile(seenFile));
    const qsizetype reportAt = text.indexOf(QStringLiteral("report:\n"));
    const QStringList head = text.left(reportAt).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : head) {
        if (line.startsWith(QStringLiteral("outcome: "))) seen.outcome = line.mid(9);
        if (line.startsWith(QStringLiteral("window: "))) seen.windows << line.mid(8);
    }
    if (reportAt >= 0) seen.report = text.mid(reportAt + 8);
    return seen;
}

void expectOfficeResolved(const Seen& seen, const QString& where)
{
    EXPECT_EQ(seen.outcome.toStdString(), "done") << where.toStdString() << "\n" << seen.report.toStdString();
    EXPECT_FALSE(seen.windows.contains(QStringLiteral("Wybór Urzędu Skarbowego"))) << where.toStdString();
    EXPECT_TRUE(seen.windows.isEmpty()) << where.toStdString() << ": " << seen.windows.join(u',').toStdString();
    EXPECT_FALSE(seen.report.contains(QStringLiteral("Brak biblioteki urzędów skarbowych"))) << seen.report.toStdString();
    EXPECT_TRUE(seen.report.contains(QStringLiteral("<tns:KodUrzedu>0202</tns:KodUrzedu>"))) << seen.report.toStdString();
}

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// The program's files look for libraries beside themselves and in the system's folders only: no path
// into the build, and no empty entry (which the loader reads as the current folder).
void expectRunPathOrigin(const QString& folder)
{
    for (const char* file : {"dravix", "libdravix.so", "declgen", "Urvena.D32"}) {
        const QString dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), folder + QLatin1String(file)});
        if (qstrcmp(file, "Urvena.D32") == 0)   // it needs nothing but the C++ library
            EXPECT_FALSE(dynamic.contains(QStringLiteral("RUNPATH")) || dynamic.contains(QStringLiteral("RPATH"))) << dynamic.toStdString();
        else
            EXPECT_TRUE(dynamic.contains(QStringLiteral("Library runpath: [$ORIGIN]\n"))) << file << "\n" << dynamic.toStdString();
        EXPECT_FALSE(dynamic.contains(QStringLiteral(DRAVIX_BINARY_DIR))) << file;
    }
}

} // namespace

TEST(ProgramFolder, TheBuiltProgramFindsTheOfficeLibraryBesideItself)
{
    for (const char* companion : {"dravix", "libdravix.so", "Urvena.D32", "declgen", "verinfo", "urvena-query"})
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(DRAVIX_PROGRAM_DIR "/") + QLatin1String(companion))) << companion;
    expectRunPathOrigin(QStringLiteral(DRAVIX_PROGRAM_DIR "/"));
    QTemporaryDir dir;
    expectOfficeResolved(runProgram(QStringLiteral(DRAVIX_PROGRAM_DIR "/dravix"), dir.path()), QStringLiteral("build"));
}

TEST(ProgramFolder, TheInstalledTreeRunsAsItIs)
{
    QTemporaryDir prefix;
    int code = -1;
    const QString installed = run(QStringLiteral(CMAKE_COMMAND_PATH),
                                  {QStringLiteral("--install"), QStringLiteral(DRAVIX_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()}, &code);
    ASSERT_EQ(code, 0) << installed.toStdString();
    const QString lib = prefix.filePath(QStringLiteral("lib/dravix/"));
    for (const char* file : {"dravix", "libdravix.so", "Urvena.D32", "declgen", "verinfo", "urvena-query", "xml2html"})
        EXPECT_TRUE(QFileInfo::exists(lib + QLatin1String(file))) << file;
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("include/DravixEngine.h"))));
    for (const char* file : {"przyklad.txt", "PCC-3.DIGX"}) {
        const QFileInfo example(prefix.filePath(QStringLiteral("share/dravix/examples/") + QLatin1String(file)));
        EXPECT_TRUE(example.isFile() && !example.isSymLink()) << file;
    }
    const QFileInfo link(prefix.filePath(QStringLiteral("bin/dravix")));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(), QFileInfo(lib + QStringLiteral("dravix")).canonicalFilePath());

    expectRunPathOrigin(lib);

    // The tools find the library and read the version blocks in the tree.
    EXPECT_EQ(run(lib + QStringLiteral("urvena-query"), {QStringLiteral("DajKodUSWgNazwyUSWS"), QStringLiteral("URZĄD SKARBOWY W BOLESŁAWCU")}, &code).trimmed(),
              QStringLiteral("0202"));
    EXPECT_EQ(code, 0);
    const QString version = run(lib + QStringLiteral("verinfo"), {lib + QStringLiteral("libdravix.so")}, &code);
    EXPECT_EQ(code, 0) << version.toStdString();
    EXPECT_TRUE(version.contains(QStringLiteral("libdravix.so"))) << version.toStdString();

    // The program started through its link, from elsewhere.
    QTemporaryDir dir;
    expectOfficeResolved(runProgram(link.filePath(), dir.path()), QStringLiteral("install"));
}
