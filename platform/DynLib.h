#pragma once
// Loading shared libraries by full path (dlopen/dlsym). A bare name is refused so that nothing is
// ever picked up from the current folder or a search path by accident.
#include <QString>

class DynLib {
public:
    DynLib() = default;
    ~DynLib();
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;
    DynLib(DynLib&& other) noexcept;
    DynLib& operator=(DynLib&& other) noexcept;

    // Loads the library at an absolute path; false (with lastError()) when it cannot be loaded.
    bool load(const QString& absolutePath);
    // The program itself (its executable and what it loaded globally): "its own exports".
    bool loadProgram();
    bool isProgram() const { return FProgram; }
    void unload();
    bool isLoaded() const { return FHandle != nullptr; }
    void* symbol(const char* name) const;
    template <typename Fn> Fn function(const char* name) const { return reinterpret_cast<Fn>(symbol(name)); }
    const QString& lastError() const { return FLastError; }
    const QString& path() const { return FPath; }

    // The file of the module that holds the address (dladdr); "" when unknown.
    static QString moduleFileOf(const void* address);
    // An exported symbol of the module that holds the address (the executable or a shared library),
    // looked up by name; nullptr when that module does not export it.
    static void* moduleSymbol(const void* addressInModule, const char* name);
    // Keeps the module that holds the address loaded until the process ends, whatever its loader
    // unloads later: code that a thread left running may still return into it.
    static void keepModuleLoaded(const void* address);

private:
    // True when the last dlopen gave a handle; else keeps dlerror's text.
    bool opened();
    void* FHandle = nullptr;
    bool FProgram = false;
    QString FPath;
    QString FLastError;
};
