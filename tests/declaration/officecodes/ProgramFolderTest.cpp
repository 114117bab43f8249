// The program where the build puts it and where an install puts it, run from there as a user runs it: on
// a form naming an office that only the directory library knows, it finds the library beside itself and
// the declaration gets the office's code, with no complaint and no office to choose by hand.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

// The targets the quick start builds: those after --target on tools/run.sh's build line.
QStringList quickStartTargets()
{
    const QString script = QString::fromUtf8(testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/tools/run.sh")));
    const QRegularExpressionMatch build =
        QRegularExpression(QStringLiteral("^cmake --build build .*--target ([^\\n]+)$"), QRegularExpression::MultilineOption)
            .match(script);
    if (!build.hasMatch()) return {};
    return build.captured(1).split(u' ', Qt::SkipEmptyParts);
}

// Every file of the build that `cmake --install` copies: the FILES of the generated install scripts,
// which follow cmake/Install.cmake, from the top one through those it includes.
QStringList installedBuildFiles()
{
    QStringList files;
    QStringList scripts{QStringLiteral(DRAVIX_BINARY_DIR "/cmake_install.cmake")};
    const QRegularExpression included(QStringLiteral("include\\(\"([^\"]+/cmake_install\\.cmake)\"\\)"));
    const QRegularExpression copied(QStringLiteral("file\\(INSTALL [^\\n]* FILES ((?:\"[^\"]+\" ?)+)\\)"));
    const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    while (!scripts.isEmpty()) {
        const QString text = QString::fromUtf8(testsupport::readFile(scripts.takeFirst()));
        for (const QRegularExpressionMatch& m : included.globalMatch(text)) scripts << m.captured(1);
        for (const QRegularExpressionMatch& m : copied.globalMatch(text))
            for (const QRegularExpressionMatch& q : quoted.globalMatch(m.captured(1)))
                if (q.captured(1).startsWith(QStringLiteral(DRAVIX_BINARY_DIR "/"))) files << q.captured(1);
    }
    return files;
}

} // namespace

// In a fully built tree the install passes whatever the quick start builds: what it builds is asked of the
// build's own graph instead. Every file the install copies out of the build must be among what building
// tools/run.sh's targets makes, so that `cmake --install` works right after the quick start.
TEST(ProgramFolder, TheQuickStartBuildsEverythingTheInstallCopies)
{
    if (QStringLiteral(DRAVIX_CMAKE_GENERATOR) != QStringLiteral("Ninja")) GTEST_SKIP() << "asks Ninja's build graph";
    const QStringList targets = quickStartTargets();
    ASSERT_FALSE(targets.isEmpty()) << "tools/run.sh has no `cmake --build build ... --target ...` line";
    const QStringList installed = installedBuildFiles();
    ASSERT_GE(installed.size(), 7) << installed.join(u' ').toStdString();

    // Ninja's list of inputs leaves out those of its alias (phony) steps: the targets' own steps are asked too.
    const auto ninja = [](const QString& tool, const QStringList& names) {
        QProcess p;
        p.start(QStringLiteral(DRAVIX_MAKE_PROGRAM), QStringList{QStringLiteral("-C"), QStringLiteral(DRAVIX_BINARY_DIR),
                                                                  QStringLiteral("-t"), tool} + names);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    QSet<QString> built;
    const auto add = [&built](QString path) {
        path = path.trimmed().remove(QRegularExpression(QStringLiteral("^\\|+ "))).remove(u'\'');
        built << (QDir::isAbsolutePath(path) ? path : QStringLiteral(DRAVIX_BINARY_DIR "/") + path);
    };
    for (const QString& line : ninja(QStringLiteral("inputs"), targets)) add(line);
    for (const QString& line : ninja(QStringLiteral("query"), targets))
        if (line.startsWith(QStringLiteral("    "))) add(line);   // an input of a target's own step
    for (const QString& file : installed)
        EXPECT_TRUE(built.contains(file)) << file.toStdString() << " is installed but `cmake --build build --target "
                                          << targets.join(u' ').toStdString() << "` does not build it";
}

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
