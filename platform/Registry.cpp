#include "platform/Registry.h"

#include "platform/Folders.h"
#include "platform/ReplaceFile.h"
#include "platform/ReplaceFileCore.h"
#include "platform/RegistryText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <cstdio>

namespace {

QString gMachineFolder = QStringLiteral("/etc/xdg/VYRTAL");
QMutex gRegistryMutex;

QMutex gProblemMutex;
std::function<void(const QString&)> gProblemHandler;
QSet<QString> gToldProblems;

constexpr std::size_t kMaxSettingsBytes = 4 * 1024 * 1024;
constexpr int kLockWaitMs = 5000;

// Each problem with the settings file is told once per process: every value is read anew.
void tell(const QString& problem)
{
    std::function<void(const QString&)> handler;
    {
        QMutexLocker lock(&gProblemMutex);
        if (gToldProblems.contains(problem)) return;
        gToldProblems.insert(problem);
        handler = gProblemHandler;
    }
    if (handler)
        handler(problem);
    else
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
}

// Registry key paths are case-insensitive; the file keeps the spelling first written.
// Key paths are normalised: backslashes become slashes, leading and trailing separators go.
QString groupOf(const QString& key)
{
    QString g = key;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/'))) g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/'))) g.chop(1);
    return g;
}

QString valuePath(const QString& key, const QString& name)
{
    const QString n = name.isEmpty() ? QStringLiteral("@") : name;   // the key's default value
    const QString g = groupOf(key);
    return g.isEmpty() ? n : g + QLatin1Char('/') + n;
}

// The settings file is read like every file the program keeps: only a regular file, never blocking, links
// by the shared-folder rule. One that cannot be read counts as empty, and the reason is told.
RegistryText load(const QString& file)
{
    const filereplace::ReadResult read = filereplace::readKeptFile(QFile::encodeName(file).toStdString(), kMaxSettingsBytes);
    if (!read.ok) {
        tell(QString::fromStdString(read.error) + QStringLiteral(" Program używa ustawień domyślnych."));
        return RegistryText();
    }
    return RegistryText(QByteArray::fromStdString(read.data));
}

// Reads the file, lets Change alter it and writes it back through the program's file writer, under the
// lock file other writers of the settings take too. A file that cannot be read is not written.
void modify(const QString& file, const std::function<void(RegistryText&)>& change)
{
    const QString folder = QFileInfo(file).absolutePath();
    std::string why;
    if (!QFileInfo(folder).isDir() && !filereplace::makeFolders(QFile::encodeName(folder).toStdString(), why)) {
        tell(QString::fromStdString(why) + QStringLiteral(" Ustawień nie zapisano."));
        return;
    }
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.tryLock(kLockWaitMs);   // another writer that does not let go in time is not waited for longer
    const filereplace::ReadResult read = filereplace::readKeptFile(QFile::encodeName(file).toStdString(), kMaxSettingsBytes);
    if (!read.ok) {
        tell(QString::fromStdString(read.error) + QStringLiteral(" Ustawień nie zapisano."));
        return;
    }
    const QByteArray before = QByteArray::fromStdString(read.data);
    RegistryText text(before);
    change(text);
    const QByteArray after = text.contents();
    if (read.exists && after == before) return;
    QString error;
    if (!replaceFileContents(file, after, &error)) tell(error);
}

} // namespace

Registry::Registry(RegistryRoot root) : FRoot(root) {}

void Registry::setMachineFolder(const QString& folder)
{
    QMutexLocker lock(&gRegistryMutex);
    gMachineFolder = folder;
}

QString Registry::machineFolder()
{
    QMutexLocker lock(&gRegistryMutex);
    return gMachineFolder;
}

QString Registry::fileName() const
{
    const QString folder = FRoot == RegistryRoot::CurrentUser ? Folders::userConfigDir() : machineFolder();
    return QDir(folder).filePath(QStringLiteral("registry.ini"));
}

#define READ_SETTINGS                                                  \
    const QString file = fileName();                                   \
    QMutexLocker lock(&gRegistryMutex);                                \
    const RegistryText text = load(file)

bool Registry::keyExists(const QString& key) const
{
    READ_SETTINGS;
    const QString g = text.storedSpelling(groupOf(key));
    if (g.isEmpty()) return true;
    const int cut = g.lastIndexOf(QLatin1Char('/'));
    return text.childGroups(cut < 0 ? QString() : g.left(cut)).contains(g.mid(cut + 1), Qt::CaseInsensitive);
}

bool Registry::valueExists(const QString& key, const QString& name) const
{
    READ_SETTINGS;
    return text.value(valuePath(key, name)).has_value();
}

std::optional<QString> Registry::readString(const QString& key, const QString& name) const
{
    READ_SETTINGS;
    const auto v = text.value(valuePath(key, name));
    if (!v) return std::nullopt;
    return v->text;
}

std::optional<qint64> Registry::readInteger(const QString& key, const QString& name) const
{
    READ_SETTINGS;
    const auto v = text.value(valuePath(key, name));
    if (!v) return std::nullopt;
    bool ok = false;
    const qint64 n = v->text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

std::optional<QByteArray> Registry::readBinary(const QString& key, const QString& name) const
{
    READ_SETTINGS;
    const auto v = text.value(valuePath(key, name));
    if (!v) return std::nullopt;
    return v->isBytes ? v->bytes : v->text.toUtf8();
}

void Registry::writeString(const QString& key, const QString& name, const QString& value)
{
    const QString file = fileName();
    QMutexLocker lock(&gRegistryMutex);
    modify(file, [&](RegistryText& text) { text.setValue(valuePath(key, name), {value, {}, false}); });
}

void Registry::writeInteger(const QString& key, const QString& name, qint64 value)
{
    writeString(key, name, QString::number(value));
}

void Registry::writeBinary(const QString& key, const QString& name, const QByteArray& value)
{
    const QString file = fileName();
    QMutexLocker lock(&gRegistryMutex);
    modify(file, [&](RegistryText& text) { text.setValue(valuePath(key, name), {QString(), value, true}); });
}

void Registry::createKey(const QString& key)
{
    // An INI file holds no empty groups: a key is made by a hidden marker value.
    const QString file = fileName();
    QMutexLocker lock(&gRegistryMutex);
    modify(file, [&](RegistryText& text) {
        const QString g = groupOf(key);
        if (text.childGroups(g).isEmpty() && text.childValues(g).isEmpty())
            text.setValue(valuePath(key, QStringLiteral(".key")), {QString(), {}, false});
    });
}

bool Registry::deleteValue(const QString& key, const QString& name)
{
    const QString file = fileName();
    QMutexLocker lock(&gRegistryMutex);
    bool removed = false;
    modify(file, [&](RegistryText& text) { removed = text.removeValue(valuePath(key, name)); });
    return removed;
}

bool Registry::deleteKey(const QString& key)
{
    const QString file = fileName();
    QMutexLocker lock(&gRegistryMutex);
    if (groupOf(key).isEmpty()) return false;
    bool removed = false;
    modify(file, [&](RegistryText& text) { removed = text.removeGroup(groupOf(key)); });
    return removed;
}

QStringList Registry::subKeys(const QString& key) const
{
    READ_SETTINGS;
    return text.childGroups(groupOf(key));
}

QStringList Registry::valueNames(const QString& key) const
{
    READ_SETTINGS;
    QStringList names = text.childValues(groupOf(key));
    names.removeAll(QStringLiteral(".key"));
    for (QString& n : names)
        if (n == QLatin1String("@")) n.clear();
    return names;
}

std::function<void(const QString&)> Registry::setProblemHandler(std::function<void(const QString&)> handler)
{
    QMutexLocker lock(&gProblemMutex);
    std::swap(gProblemHandler, handler);
    gToldProblems.clear();
    return handler;
}
