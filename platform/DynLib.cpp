/*
 * Wraps a dlopen handle with a single owner: loading first drops what was held, moving empties the
 * source, and destruction closes the handle. A failed load therefore leaves the object empty, with
 * the reason in FLastError. The static functions start from an address instead and work on the
 * module that contains it.
 */
#include "platform/DynLib.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <utility>

DynLib::~DynLib() { unload(); }

DynLib::DynLib(DynLib&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr)), FProgram(std::exchange(other.FProgram, false)), FPath(std::move(other.FPath)),
      FLastError(std::move(other.FLastError)) {}

DynLib& DynLib::operator=(DynLib&& other) noexcept
{
    if (this != &other) {
        unload();
        // The source must be left with a null handle, or both objects would close the same one.
        FHandle = std::exchange(other.FHandle, nullptr);
        FProgram = std::exchange(other.FProgram, false);
        FPath = std::move(other.FPath);
        FLastError = std::move(other.FLastError);
    }
    return *this;
}

bool DynLib::load(const QString& absolutePath)
{
    unload();
    FLastError.clear();
    if (!QDir::isAbsolutePath(absolutePath)) {
        FLastError = QStringLiteral("Ścieżka biblioteki musi być pełna: %1").arg(absolutePath);
        return false;
    }
    if (!QFileInfo::exists(absolutePath)) {
        FLastError = QStringLiteral("Nie znaleziono biblioteki %1").arg(absolutePath);
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols out of the lookups of libraries loaded later.
    FHandle = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!opened()) return false;
    FPath = absolutePath;
    return true;
}

bool DynLib::opened()
{
    if (FHandle != nullptr) return true;
    // dlerror hands out the latest error and clears it, so this has to run right after dlopen,
    // with no other dl call between.
    const char* e = dlerror();
    FLastError = QString::fromLocal8Bit(e ? e : "dlopen");
    return false;
}

bool DynLib::loadProgram()
{
    unload();
    FLastError.clear();
    FHandle = dlopen(nullptr, RTLD_NOW);
    if (!opened()) return false;
    FProgram = true;
    return true;
}

void DynLib::unload()
{
    if (FHandle != nullptr) dlclose(FHandle);
    FHandle = nullptr;
    FProgram = false;
    FPath.clear();
}

void* DynLib::symbol(const char* name) const
{
    // glibc takes a null handle as RTLD_DEFAULT, so without this check dlsym would search the
    // whole program.
    if (FHandle == nullptr) return nullptr;
    return dlsym(FHandle, name);
}

QString DynLib::moduleFileOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

void* DynLib::moduleSymbol(const void* addressInModule, const char* name)
{
    Dl_info self{};
    if (dladdr(addressInModule, &self) == 0) return nullptr;
    // A shared library: its own handle, without loading anything.
    if (void* handle = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) {
        void* found = dlsym(handle, name);
        // RTLD_NOLOAD loads nothing but still adds a reference, which is given back here.
        dlclose(handle);
        if (found) {
            Dl_info where{};
            // dlsym on a handle also searches the library's dependencies, so the base addresses
            // must match before the symbol counts as the module's own.
            if (dladdr(found, &where) != 0 && where.dli_fbase == self.dli_fbase) return found;
        }
    }
    // The executable: its exports are in the global scope; only its own definition counts.
    void* found = dlsym(RTLD_DEFAULT, name);
    Dl_info where{};
    if (found && dladdr(found, &where) != 0 && where.dli_fbase == self.dli_fbase) return found;
    return nullptr;
}

void DynLib::keepModuleLoaded(const void* address)
{
    Dl_info self{};
    if (dladdr(address, &self) == 0 || self.dli_fname == nullptr) return;
    // Only a module already loaded is marked; the extra reference it takes is never given back.
    dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
