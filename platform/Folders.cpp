#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The file mapped at the address, as the kernel names it (absolute), from /proc/self/maps; empty when
// the address lies in no mapped file.
QString mappedFileAt(const void* address)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return {};
    const auto at = reinterpret_cast<unsigned long long>(address);
    QString found;
    char* line = nullptr;
    size_t capacity = 0;
    while (::getline(&line, &capacity, maps) > 0) {
        char* rest = nullptr;
        const unsigned long long start = std::strtoull(line, &rest, 16);
        if (*rest != '-') continue;
        const unsigned long long end = std::strtoull(rest + 1, nullptr, 16);
        if (at < start || at >= end) continue;
        // The path follows the address range, permissions, offset, device and inode fields.
        if (const char* path = std::strchr(line, '/')) {
            found = QString::fromLocal8Bit(path).trimmed();
        }
        break;
    }
    std::free(line);
    std::fclose(maps);
    return found;
}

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
    if (QDir::isAbsolutePath(file)) return QFileInfo(file).absolutePath();
    // A name relative to the folder that was current when the module was loaded (the program started as
    // "build/app/dravix", a library opened as "./libdravix.so") says nothing once the current folder has
    // changed: the kernel's name of the mapping does.
    const QString mapped = mappedFileAt(addressInModule);
    if (QDir::isAbsolutePath(mapped)) return QFileInfo(mapped).absolutePath();
    return programDir();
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
