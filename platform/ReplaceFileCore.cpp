#include "platform/ReplaceFileCore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace filereplace {
namespace {

constexpr int kMaxLinks = 40;   // the system's own limit for one lookup

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a thing that is not a regular file is, as the end of "... który jest ...".
const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "katalogiem";
    if (S_ISCHR(mode)) return "urządzeniem znakowym";
    if (S_ISBLK(mode)) return "urządzeniem blokowym";
    if (S_ISFIFO(mode)) return "potokiem nazwanym (FIFO)";
    if (S_ISSOCK(mode)) return "gniazdem";
    if (S_ISLNK(mode)) return "dowiązaniem symbolicznym";
    return "plikiem specjalnym";
}

std::string notRegular(const std::string& name, const std::string& leadsTo, mode_t mode)
{
    if (name == leadsTo)
        return "Nie można zapisać pliku " + quoted(name) + ": ta nazwa jest " + kindOf(mode)
               + ", a nie zwykłym plikiem. Niczego nie zapisano.";
    return "Plik " + quoted(name) + " jest dowiązaniem symbolicznym do " + quoted(leadsTo) + ", który jest "
           + kindOf(mode) + ", a nie zwykłym plikiem. Niczego nie zapisano.";
}

std::string writeFailed(const std::string& name, int error)
{
    return "Nie można zapisać pliku " + quoted(name) + ": " + std::strerror(error) + ".";
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncFolder(const std::string& folder)
{
    const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

// A new hidden file beside Target. With Fixed its name is the one every writer of Target uses (the caller
// lets one writer at a time in), and a file left there by a writer that died is replaced; else it is a
// name no other writer, here or in another process, picks at the same time. Never follows a link left
// under such a name.
int openTemporary(const std::string& target, mode_t mode, bool fixed, std::string& temp)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const std::string base = folderOf(target) + "/." + fileNameOf(target) + ".~tmp";
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    if (fixed) {
        temp = base;
        ::unlink(temp.c_str());
        return ::open(temp.c_str(), flags, mode);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = base + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + std::to_string(random() % 100000);
        const int fd = ::open(temp.c_str(), flags, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// An unnamed file in Target's folder (none is left behind whatever happens to the writer), or -1 where
// the file system has none (errno EOPNOTSUPP and the like) or on another failure.
int openUnnamed(const std::string& target, mode_t mode)
{
    return ::open(folderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Gives Temp the name Target only when nothing is there; EEXIST when something is.
int renameNoReplace(const std::string& temp, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link never replaces anything either.
    if (::link(temp.c_str(), target.c_str()) != 0) return -1;
    ::unlink(temp.c_str());
    return 0;
}

} // namespace

bool resolveWriteTarget(const std::string& name, WriteTarget& target, std::string& error, bool followLinks)
{
    if (name.empty() || name.back() == '/') {
        error = "Nie można zapisać pliku " + quoted(name) + ": to nie jest nazwa pliku. Niczego nie zapisano.";
        return false;
    }
    std::string p = name;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (links > 0 && (errno == ENOENT || errno == ENOTDIR)) {
                error = "Plik " + quoted(name) + " jest dowiązaniem symbolicznym do pliku " + quoted(p)
                        + ", który nie istnieje. Niczego nie zapisano.";
                return false;
            }
            target = {p, false, 0};   // a file still to be made, or one the write will report on
            return true;
        }
        if (S_ISREG(st.st_mode)) {
            target = {p, true, static_cast<mode_t>(st.st_mode & 07777)};
            return true;
        }
        if (S_ISLNK(st.st_mode) && !followLinks) {
            target = {p, true, 0600};   // the link goes, the new file stays private
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            error = notRegular(name, p, st.st_mode);
            return false;
        }
        std::string to(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<std::size_t>(n) >= to.size()) break;
        to.resize(static_cast<std::size_t>(n));
        if (to.empty()) break;
        // A relative link is read from its own folder.
        if (to.front() != '/' && p.find('/') != std::string::npos) to = p.substr(0, p.rfind('/') + 1) + to;
        p = to;
    }
    error = "Nie można ustalić, do jakiego pliku prowadzi dowiązanie symboliczne " + quoted(name)
            + ". Niczego nie zapisano.";
    return false;
}

Result replaceFile(const std::string& name, const char* data, std::size_t size, const Options& options)
{
    Result result;
    WriteTarget target;
    if (!resolveWriteTarget(name, target, result.error, options.followLinks)) return result;
    result.target = target.path;
    if (options.onlyIfMissing && target.exists) {
        result.existed = true;
        return result;
    }
    // A file that may only be made, never replaced, is written unnamed and given its name by a link,
    // which never replaces anything.
    std::string temp;   // empty: the file has no name yet
    int fd = options.onlyIfMissing ? openUnnamed(target.path, options.newFileMode) : -1;
    if (fd < 0 && (!options.onlyIfMissing || noUnnamedFiles(errno)))
        fd = openTemporary(target.path, options.newFileMode, options.fixedTemporaryName && !options.onlyIfMissing, temp);
    if (fd < 0) {
        result.error = writeFailed(name, errno);
        return result;
    }
    auto drop = [&] {
        ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        return result;
    };
    auto fail = [&](int error) {
        result.error = writeFailed(name, error);
        return drop();
    };
    if (target.exists && ::fchmod(fd, target.mode) != 0) return fail(errno);
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0) return fail(errno);
    if (options.beforePublish && !options.beforePublish(fd)) return fail(errno);

    // The target may have changed since it was resolved; what is there now decides.
    struct stat now {};
    const auto replaceable = [&] { return S_ISREG(now.st_mode) || (S_ISLNK(now.st_mode) && !options.followLinks); };
    bool there = ::lstat(target.path.c_str(), &now) == 0;
    int published = -1;
    if (!there) {
        published = temp.empty() ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD,
                                            target.path.c_str(), AT_SYMLINK_FOLLOW)
                                 : renameNoReplace(temp, target.path);
        if (published != 0 && errno == EEXIST) there = ::lstat(target.path.c_str(), &now) == 0;
        else if (published != 0) return fail(errno);
    }
    if (there) {
        if (!replaceable()) {
            result.error = notRegular(name, target.path, now.st_mode);
            return drop();
        }
        if (options.onlyIfMissing) {
            result.existed = true;
            return drop();
        }
        published = std::rename(temp.c_str(), target.path.c_str());
        if (published != 0) return fail(errno);
    }
    syncFolder(folderOf(target.path));
    if (options.keepOpen) {
        result.fd = fd;
    } else {
        ::close(fd);
    }
    result.ok = true;
    return result;
}

} // namespace filereplace
