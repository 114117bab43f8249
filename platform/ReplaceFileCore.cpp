#include "platform/ReplaceFileCore.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    if (S_ISREG(mode)) return "zwykłym plikiem";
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
    return "Nie można zapisać pliku " + quoted(name) + ": " + reasonOf(error) + ".";
}

// A regular file the user may not write: refused as a shell's ">" refuses it, though a rename would
// replace it.
std::string readOnly(const std::string& name, const std::string& file, int error)
{
    const std::string which = name == file ? "plik" : "plik " + quoted(file) + ", do którego prowadzi ta nazwa,";
    const std::string why = error == EROFS ? "leży w systemie plików zamontowanym tylko do odczytu"
                                           : "jest tylko do odczytu (brak prawa zapisu)";
    return "Nie można zapisać pliku " + quoted(name) + ": " + which + " " + why + ". Niczego nie zapisano.";
}

std::vector<std::string> partsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        const std::string part = path.substr(from, to - from);
        if (!part.empty() && part != ".") parts.push_back(part);
        from = to + 1;
    }
    return parts;
}

std::string ownerOf(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return "użytkownika " + quoted(found->pw_name) + " (numer " + std::to_string(uid) + ")";
    return "użytkownika o numerze " + std::to_string(uid);
}

bool sharedSticky(const struct stat& folder)
{
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

std::string plantedLink(const std::string& name, const std::string& link, const std::string& folder, uid_t owner,
                        Access access)
{
    const bool write = access == Access::Write;
    std::string text = std::string(write ? "Nie można zapisać pliku " : "Nie można odczytać pliku ") + quoted(name) + ": ";
    text += link == name ? "jest on dowiązaniem symbolicznym," : "prowadzi przez dowiązanie symboliczne " + quoted(link) + ",";
    text += " które należy do " + ownerOf(owner) + " i leży w katalogu " + quoted(folder)
            + ", do którego każdy może pisać (jak /tmp). Takiego dowiązania mógł tam podłożyć inny użytkownik, "
              "więc program za nim nie idzie. ";
    text += write ? "Niczego nie zapisano." : "Niczego nie odczytano.";
    return text;
}

// The first thing on the way to Folder that exists and is not a folder (so the folder cannot be made),
// described for "Nie można utworzyć katalogu ...: "; empty when there is none.
std::string folderObstacle(const std::string& folder)
{
    std::string prefix = folder.front() == '/' ? "" : ".";
    for (const std::string& part : partsOf(folder)) {
        prefix += "/" + part;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return quoted(prefix) + " jest " + kindOf(st.st_mode) + ", a nie katalogiem";
        }
        if (errno != ENOENT) return reasonOf(errno);
        struct stat link {};
        if (::lstat(prefix.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return quoted(prefix) + " jest dowiązaniem symbolicznym, które prowadzi do nieistniejącego pliku";
        return {};
    }
    return {};
}

std::string folderRefused(const std::string& folder, const std::string& why)
{
    return "Nie można utworzyć katalogu " + quoted(folder) + ": " + why + ".";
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
// lets one writer at a time in), and a file left there by a writer that died is replaced; else, and when
// what stands at the fixed name cannot be removed (a folder), it is a name no other writer, here or in
// another process, picks at the same time. Never follows a link left under such a name.
int openTemporary(const std::string& target, mode_t mode, bool fixed, std::string& temp)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const std::string base = folderOf(target) + "/." + fileNameOf(target) + ".~tmp";
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    if (fixed) {
        temp = base;
        ::unlink(temp.c_str());
        const int fd = ::open(temp.c_str(), flags, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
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

// Exchanges the two names atomically; -1 with errno EINVAL (or ENOSYS) where the file system cannot.
int exchangeNames(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

bool noExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

} // namespace

std::string reasonOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "brak uprawnień";
    case EROFS: return "system plików jest zamontowany tylko do odczytu";
    case ENOSPC: return "brak miejsca na dysku";
    case EDQUOT: return "przekroczony przydział miejsca na dysku";
    case ENOENT: return "katalog nie istnieje";
    case ENOTDIR: return "część ścieżki nie jest katalogiem";
    case ENAMETOOLONG: return "nazwa jest zbyt długa";
    case ELOOP: return "zbyt wiele dowiązań symbolicznych (pętla)";
    case EISDIR: return "to jest katalog";
    case EIO: return "błąd wejścia/wyjścia urządzenia";
    case EMFILE:
    case ENFILE: return "zbyt wiele otwartych plików";
    case EBUSY:
    case ETXTBSY: return "plik jest zajęty";
    default: return std::string("błąd systemu nr ") + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

std::string refusedSharedFolderLink(const std::string& name, Access access, bool followLast)
{
    if (name.empty()) return {};
    std::string reached;   // the physical folder the walk has come to; "" for the root
    if (name.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        reached = std::string(cwd) == "/" ? "" : cwd;
    }
    const std::vector<std::string> given = partsOf(name);
    std::deque<std::string> rest(given.begin(), given.end());
    for (int links = 0; !rest.empty();) {
        const std::string part = rest.front();
        rest.pop_front();
        if (part == "..") {
            reached = reached.substr(0, reached.empty() ? 0 : reached.rfind('/'));
            continue;
        }
        const std::string here = reached + "/" + part;
        struct stat st {};
        if (::lstat(here.c_str(), &st) != 0) return {};   // nothing further to follow
        if (!S_ISLNK(st.st_mode)) {
            reached = here;
            continue;
        }
        if (rest.empty() && !followLast) return {};
        const std::string folder = reached.empty() ? "/" : reached;
        struct stat in {};
        if (::stat(folder.c_str(), &in) == 0 && sharedSticky(in) && st.st_uid != ::geteuid() && st.st_uid != in.st_uid)
            return plantedLink(name, here, folder, st.st_uid, access);
        if (++links > kMaxLinks) return {};   // the resolution itself reports a loop
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(here.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return {};
        to.resize(static_cast<std::size_t>(n));
        if (to.front() == '/') reached.clear();
        const std::vector<std::string> via = partsOf(to);
        rest.insert(rest.begin(), via.begin(), via.end());
    }
    return {};
}

bool makeFolders(const std::string& folder, std::string& error)
{
    error = refusedSharedFolderLink(folder, Access::Write);
    if (!error.empty()) return false;
    std::string prefix = folder.front() == '/' ? "" : ".";
    for (const std::string& part : partsOf(folder)) {
        prefix += "/" + part;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        const std::string obstacle = folderObstacle(prefix);
        if (!obstacle.empty()) {
            error = folderRefused(folder, obstacle);
            return false;
        }
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            error = folderRefused(folder, reasonOf(errno));
            return false;
        }
    }
    return true;
}

ReadResult readKeptFile(const std::string& name, std::size_t maxSize)
{
    ReadResult result;
    result.error = refusedSharedFolderLink(name, Access::Read);
    if (!result.error.empty()) return result;
    const auto refused = [&](const std::string& why) {
        result.error = "Nie można odczytać pliku " + quoted(name) + ": " + why + ".";
        return result;
    };
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return refused(reasonOf(errno));
        struct stat link {};
        if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return refused("jest to dowiązanie symboliczne do pliku, który nie istnieje");
        result.ok = true;
        return result;
    }
    const auto notAFile = [&](mode_t mode) {
        return refused(std::string("ta nazwa prowadzi do czegoś, co jest ") + kindOf(mode) + ", a nie zwykłym plikiem");
    };
    if (!S_ISREG(st.st_mode)) return notAFile(st.st_mode);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refused(reasonOf(errno));
    // What was opened is what was looked at: something swapped in meanwhile is not read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notAFile(st.st_mode);
    }
    if (static_cast<std::size_t>(st.st_size) > maxSize) {
        ::close(fd);
        return refused("plik jest zbyt duży (ponad " + std::to_string(maxSize / 1024) + " KB)");
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return refused(reasonOf(error));
        }
        if (n == 0) break;
        result.data.append(buffer, static_cast<std::size_t>(n));
        if (result.data.size() > maxSize) {
            ::close(fd);
            result.data.clear();
            return refused("plik jest zbyt duży (ponad " + std::to_string(maxSize / 1024) + " KB)");
        }
    }
    ::close(fd);
    result.ok = true;
    result.exists = true;
    return result;
}

std::string whyNotWritable(const std::string& name)
{
    WriteTarget target;
    std::string error;
    if (!resolveWriteTarget(name, target, error)) return error;
    // The new file is made beside the target: the nearest folder that is there must take it.
    std::string folder = folderOf(target.path);
    const std::string obstacle = folderObstacle(folder);
    if (!obstacle.empty()) return "Nie można zapisać pliku " + quoted(name) + ": " + obstacle + ". Niczego nie zapisano.";
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0 && folder != "/" && folder != ".") folder = folderOf(folder);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "Nie można zapisać pliku " + quoted(name) + ": w katalogu " + quoted(folder)
               + " nie można tworzyć plików (" + reasonOf(errno) + "). Niczego nie zapisano.";
    return {};
}

bool resolveWriteTarget(const std::string& name, WriteTarget& target, std::string& error, bool followLinks)
{
    if (name.empty() || name.back() == '/') {
        error = "Nie można zapisać pliku " + quoted(name) + ": to nie jest nazwa pliku. Niczego nie zapisano.";
        return false;
    }
    error = refusedSharedFolderLink(name, Access::Write, followLinks);
    if (!error.empty()) return false;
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
            if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
                error = readOnly(name, p, errno);
                return false;
            }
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

    // The target may have changed since it was resolved; what is there now decides. Where the file system
    // can exchange two names atomically, the new file is exchanged with what the name holds and what came
    // out is looked at afterwards, so nothing slipped in between a look and the rename is ever replaced.
    const auto replaceable = [&](const struct stat& st) {
        return S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && !options.followLinks);
    };
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) return fail(EBUSY);   // the name keeps coming and going
        struct stat now {};
        if (::lstat(target.path.c_str(), &now) != 0) {
            const int published =
                temp.empty() ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD,
                                        target.path.c_str(), AT_SYMLINK_FOLLOW)
                             : renameNoReplace(temp, target.path);
            if (published == 0) break;
            if (errno != EEXIST) return fail(errno);
            continue;   // something came meanwhile: look at it
        }
        if (!replaceable(now)) {
            result.error = notRegular(name, target.path, now.st_mode);
            return drop();
        }
        if (options.onlyIfMissing) {
            result.existed = true;
            return drop();
        }
        if (exchangeNames(temp, target.path) == 0) {
            struct stat out {};
            if (::lstat(temp.c_str(), &out) == 0 && !replaceable(out)) {
                // Swapped in after the look: it goes back under its name and nothing is replaced.
                if (exchangeNames(temp, target.path) != 0) {
                    result.error = notRegular(name, target.path, out.st_mode);
                    ::close(fd);
                    return result;
                }
                result.error = notRegular(name, target.path, out.st_mode);
                return drop();
            }
            ::unlink(temp.c_str());
            break;
        }
        if (errno == ENOENT) continue;   // gone meanwhile: made anew without replacing
        if (!noExchange(errno)) return fail(errno);
        if (std::rename(temp.c_str(), target.path.c_str()) != 0) return fail(errno);
        break;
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
