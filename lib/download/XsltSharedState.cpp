/*
 * Holds one State for the whole process behind a single mutex: the error lines, the schema error
 * position, the two folders and the internet settings. The folder functions look at the disk
 * before they lock, so slow disk work does not hold up workers adding errors. The cancel flag is a
 * separate atomic, which lets a running operation poll it without the lock. MakeHttpClient takes a
 * text copy of the shared settings, when there are some, and builds its client from that.
 */
#include "lib/download/XsltSharedState.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "lib/foundation/FolderNames.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Folders.h"

namespace XsltShared {

namespace {

struct State {
    std::mutex mutex;
    QStringList errors;
    ErrorPosition position;
    QString bufferDir;
    QString readOnlyDir;
    std::unique_ptr<TCorvo2LIBInternetSettings> settings;
};

// Built on first use, which C++ makes thread-safe, so it exists before any caller can touch it.
// The mutex is not recursive: nothing called while it is held may come back into a function here
// that locks.
State& state()
{
    static State s;
    return s;
}

} // namespace

void AddError(const QString& line)
{
    std::lock_guard lock(state().mutex);
    state().errors.append(line);
}

void InsertError(const QString& line)
{
    std::lock_guard lock(state().mutex);
    state().errors.prepend(line);
}

bool HasError(const QString& line)
{
    std::lock_guard lock(state().mutex);
    return state().errors.contains(line);
}

int ErrorCount()
{
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().errors.size());
}

QString ErrorText()
{
    std::lock_guard lock(state().mutex);
    QString text;
    for (const QString& line : state().errors) text += line + QStringLiteral("\r\n");
    return text;
}

QStringList Errors()
{
    std::lock_guard lock(state().mutex);
    return state().errors;
}

void ClearErrors()
{
    std::lock_guard lock(state().mutex);
    state().errors.clear();
}

// The tags become list entries of their own: three lines count as five afterwards, and a second
// call would wrap the list again.
void EncloseErrorsInParagraph()
{
    std::lock_guard lock(state().mutex);
    if (state().errors.isEmpty()) return;
    state().errors.prepend(QStringLiteral("<p>"));
    state().errors.append(QStringLiteral("</p>"));
}

std::atomic<bool>& CancelFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

bool Stopped(const std::atomic<bool>* stop) { return CancelFlag().load() || (stop && stop->load()); }

QString BufferDir()
{
    {
        std::lock_guard lock(state().mutex);
        if (!state().bufferDir.isEmpty()) return state().bufferDir;
    }
    // Looked up without the lock. The second emptiness check then keeps a folder that SetBufferDir
    // stored in the meantime.
    const QString cache = folder_names::normalDir(Folders::privateCacheDir());
    std::lock_guard lock(state().mutex);
    if (state().bufferDir.isEmpty()) state().bufferDir = cache;
    return state().bufferDir;
}

void SetBufferDir(const QString& folder)
{
    QString chosen;
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        // This test decides, so the result of mkpath can be ignored: a folder that already existed
        // and one just made are treated alike.
        if (QFileInfo(folder).isDir()) chosen = folder_names::normalDir(QFileInfo(folder).absoluteFilePath());
    }
    if (chosen.isEmpty()) chosen = folder_names::normalDir(Folders::privateCacheDir());
    std::lock_guard lock(state().mutex);
    state().bufferDir = chosen;
}

QString ReadOnlyDir()
{
    std::lock_guard lock(state().mutex);
    return state().readOnlyDir;
}

void SetReadOnlyDir(const QString& folder)
{
    const QString chosen =
        !folder.isEmpty() && QFileInfo(folder).isDir() ? folder_names::normalDir(QFileInfo(folder).absoluteFilePath()) : QString();
    std::lock_guard lock(state().mutex);
    state().readOnlyDir = chosen;
}

namespace {
// An address inside this module, for dladdr.
void moduleAnchor() {}
} // namespace

bool UseShippedReadOnlyDir()
{
    for (const QString& folder : {Folders::moduleDir(reinterpret_cast<const void*>(&moduleAnchor)), Folders::programDir()}) {
        const QString shipped = folder + QStringLiteral("/XSD");
        if (!QFileInfo(shipped).isDir()) continue;
        SetReadOnlyDir(shipped);
        return true;
    }
    return false;
}

ErrorPosition LastErrorPosition()
{
    std::lock_guard lock(state().mutex);
    return state().position;
}

void SetLastErrorPosition(const ErrorPosition& position)
{
    std::lock_guard lock(state().mutex);
    state().position = position;
}

// The folders, the settings and the cancel flag are left as they are.
void ClearState()
{
    std::lock_guard lock(state().mutex);
    state().errors.clear();
    state().position = ErrorPosition{};
}

// State keeps ownership; the pointer is good until SetInternetSettings puts another object in its
// place. Making the object under the lock keeps two threads from each creating one.
TCorvo2LIBInternetSettings* InternetSettings()
{
    std::lock_guard lock(state().mutex);
    if (!state().settings) {
        state().settings = std::make_unique<TCorvo2LIBInternetSettings>();
        state().settings->setAsString(TCorvo2LIBInternetSettings::ReadStored());
    }
    return state().settings.get();
}

void SetInternetSettings(std::unique_ptr<TCorvo2LIBInternetSettings> settings)
{
    std::lock_guard lock(state().mutex);
    if (settings.get() == state().settings.get()) return;
    // A null argument drops the shared object, and MakeHttpClient then goes back to the stored
    // settings.
    state().settings = std::move(settings);
}

std::optional<QByteArray> SharedSettingsText()
{
    std::lock_guard lock(state().mutex);
    if (!state().settings) return std::nullopt;
    return state().settings->asString();
}

std::unique_ptr<TMainElHTTPSClient> MakeHttpClient()
{
    const std::optional<QByteArray> given = SharedSettingsText();
    return given ? CreateHTTP(*given, true) : CreateHTTPFromStoredSettings(true);
}

QString Html(const QString& text) { return text.toHtmlEscaped(); }

} // namespace XsltShared
