#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

QString envFolder(const char* name, const QString& fallbackBelowHome)
{
    QString base = qEnvironmentVariable(name);
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + fallbackBelowHome;
    return base;
}

QString ensured(const QString& folder)
{
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

} // namespace

namespace Folders {

QString programDir()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString moduleDir(const void* addressInModule)
{
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return programDir();
    const QString file = QString::fromLocal8Bit(info.dli_fname);
    if (!file.contains(QLatin1Char('/'))) return programDir();
    return QFileInfo(file).absolutePath();
}

QString tempDir()
{
    const QString t = qEnvironmentVariable("TMPDIR");
    if (!t.isEmpty() && QFileInfo(t).isDir()) return QDir::cleanPath(QFileInfo(t).absoluteFilePath());
    return QStringLiteral("/tmp");
}

QString userDataDir()
{
    return ensured(envFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/VYRTAL"));
}

QString sharedAppDataDir() { return userDataDir(); }

QString userConfigDir()
{
    return ensured(envFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/VYRTAL"));
}

QString privateCacheDir()
{
    const QString folder = ensured(envFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")) + QStringLiteral("/VYRTAL"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

} // namespace Folders
