/*
 * Reads a regular file piece by piece through a caller's callback, and writes one by passing the
 * whole byte string to the shared replace routine. The size limit is checked before the first read
 * and again on the running total. The read buffer is reused, so a piece is valid only during its
 * callback.
 */
#include "taxoffices/TextFile.h"

#include "platform/ReplaceFileCore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace urvena {
namespace {

// Closes the descriptor when the scope ends.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// Pieces already handed to take are not withdrawn when a later step fails, so on false the caller
// must discard them.
bool readTextFile(const std::string& path, const std::function<bool(const char* data, std::size_t size)>& take)
{
    if (path.empty()) return false;
    // Non-blocking, so that a named pipe is refused below rather than waited on.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<unsigned long long>(st.st_size) > kMaxTextFileBytes) return false;
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A signal arriving before any byte is no failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        total += static_cast<std::size_t>(n);
        if (total > kMaxTextFileBytes) return false; // grew meanwhile
        if (!take(buffer, static_cast<std::size_t>(n))) return false;
    }
}

bool writeFileReplacing(const std::string& path, const std::string& bytes)
{
    return filereplace::replaceFile(path, bytes.data(), bytes.size()).ok;
}

} // namespace urvena
