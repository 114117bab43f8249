#include "platform/Registry.h"

#include "platform/Folders.h"

#include <QDir>
#include <QMutex>
#include <QSettings>

namespace {

QString gMachineFolder = QStringLiteral("/etc/xdg/VYRTAL");
QMutex gRegistryMutex;

// Registry key paths are case-insensitive; groups in the INI file use the spelling first written.
// Key paths are normalised: backslashes become slashes, leading and trailing separators go.
QString groupOf(const QString& key)
{
    QString g = key;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/'))) g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/'))) g.chop(1);
    return g;
}

// Finds the stored spelling of a group path, matching each level without regard to case.
QString storedGroup(QSettings& s, const QString& key)
{
    const QStringList parts = groupOf(key).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        s.beginGroup(path);
        QString found = part;
        for (const QString& g : s.childGroups()) {
            if (g.compare(part, Qt::CaseInsensitive) == 0) { found = g; break; }
        }
        s.endGroup();
        path = path.isEmpty() ? found : path + QLatin1Char('/') + found;
    }
    return path;
}

QString storedValueName(QSettings& s, const QString& name)
{
    for (const QString& k : s.childKeys())
        if (k.compare(name, Qt::CaseInsensitive) == 0) return k;
    return name.isEmpty() ? QStringLiteral("@") : name;   // the key's default value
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

// One QSettings object a call, so that other processes' changes are seen; the file name is taken
// before the lock (it reads the machine folder under the same lock).
#define OPEN_SETTINGS                                  \
    const QString file = fileName();                   \
    QMutexLocker lock(&gRegistryMutex);                \
    QSettings s(file, QSettings::IniFormat)

bool Registry::keyExists(const QString& key) const
{
    OPEN_SETTINGS;
    const QString g = storedGroup(s, key);
    if (g.isEmpty()) return true;
    const int cut = g.lastIndexOf(QLatin1Char('/'));
    s.beginGroup(cut < 0 ? QString() : g.left(cut));
    return s.childGroups().contains(g.mid(cut + 1));
}

bool Registry::valueExists(const QString& key, const QString& name) const
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    return s.contains(storedValueName(s, name));
}

std::optional<QString> Registry::readString(const QString& key, const QString& name) const
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    const QVariant v = s.value(storedValueName(s, name));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

std::optional<qint64> Registry::readInteger(const QString& key, const QString& name) const
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    const QVariant v = s.value(storedValueName(s, name));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

std::optional<QByteArray> Registry::readBinary(const QString& key, const QString& name) const
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    const QVariant v = s.value(storedValueName(s, name));
    if (!v.isValid()) return std::nullopt;
    return v.toByteArray();
}

void Registry::writeString(const QString& key, const QString& name, const QString& value)
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    s.setValue(storedValueName(s, name), value);
}

void Registry::writeInteger(const QString& key, const QString& name, qint64 value)
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    s.setValue(storedValueName(s, name), QString::number(value));
}

void Registry::writeBinary(const QString& key, const QString& name, const QByteArray& value)
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    s.setValue(storedValueName(s, name), value);
}

void Registry::createKey(const QString& key)
{
    // INI files hold no empty groups: a key is made by a hidden marker value.
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    if (s.childKeys().isEmpty() && s.childGroups().isEmpty()) s.setValue(QStringLiteral(".key"), QString());
}

bool Registry::deleteValue(const QString& key, const QString& name)
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    const QString n = storedValueName(s, name);
    if (!s.contains(n)) return false;
    s.remove(n);
    return true;
}

bool Registry::deleteKey(const QString& key)
{
    OPEN_SETTINGS;
    const QString g = storedGroup(s, key);
    if (g.isEmpty()) return false;
    s.remove(g);
    return true;
}

QStringList Registry::subKeys(const QString& key) const
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    return s.childGroups();
}

QStringList Registry::valueNames(const QString& key) const
{
    OPEN_SETTINGS;
    s.beginGroup(storedGroup(s, key));
    QStringList names = s.childKeys();
    names.removeAll(QStringLiteral(".key"));
    for (QString& n : names)
        if (n == QLatin1String("@")) n.clear();
    return names;
}
