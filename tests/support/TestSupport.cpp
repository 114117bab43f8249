/*
 * Gives the test process one throw-away folder tree and small file helpers built on Qt. A static
 * temporary directory owns the tree until normal process exit and then removes it.
 * isolateUserFolders() has to run before code that reads the folder variables; until then
 * scratchRoot() answers with the system's temporary folder. In the file helpers, a file that
 * cannot be opened ends in an exception.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {
std::unique_ptr<QTemporaryDir> gScratch;
}

void isolateUserFolders()
{
    if (gScratch) return;
    // QDir::tempPath() follows TMPDIR, so the root is made before that variable is changed below.
    gScratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dravix-test-XXXXXX"));
    const QString root = gScratch->path();
    for (const char* sub : {"config", "data", "tmp", "cache"}) QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
}

QString scratchRoot() { return gScratch ? gScratch->path() : QDir::tempPath(); }

QString fixture(const QString& relative) { return QStringLiteral(DRAVIX_FIXTURES_DIR "/") + relative; }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write " + path.toStdString());
    f.write(data);
}

QStringList filesUnder(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so sorting makes lists comparable between runs.
    names.sort();
    return names;
}

} // namespace testsupport
