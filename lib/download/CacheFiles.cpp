/*
 * Looks up and reads files below a root folder without following links beneath it. A relative path
 * is split into segments, each folder is opened from the descriptor of the one before, and the
 * file is opened from its parent's descriptor. Failures on the way are reported through a Found
 * value that the helpers fill in.
 */
#include "lib/download/CacheFiles.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CacheFiles {

namespace {

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The source gives up its descriptor by taking -1, so that just one of the two objects closes
    // it.
    Fd(Fd&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (FFd >= 0) ::close(FFd);
            FFd = other.FFd;
            other.FFd = -1;
        }
        return *this;
    }
    int get() const { return FFd; }
    bool valid() const { return FFd >= 0; }

private:
    int FFd;
};

bool isPlainName(const QString& s) { return !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String(".."); }

// Opens the folder that holds the last segment, one folder at a time and never through a link; `found`
// says why when it gives no descriptor.
Fd openParent(const QString& root, const QStringList& segments, Found& found)
{
    Fd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        found = Found::Missing;
        return Fd();
    }
    // Stops before the last segment: "a/b/c" opens a, then b, while a single segment gives the
    // root itself.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        Fd next(::openat(dir.get(), QFile::encodeName(segments[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // A link or a non-folder in the path fails with an errno other than ENOENT and so
            // counts as Refused.
            found = errno == ENOENT ? Found::Missing : Found::Refused;
            return Fd();
        }
        dir = std::move(next);
    }
    found = Found::File;
    return dir;
}

// Empty parts are dropped, so "/a//b" gives a and b, still below the root; "a/../b" and an empty
// path give nothing.
std::optional<QStringList> segmentsOf(const QString& relative)
{
    const QStringList segments = relative.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) return std::nullopt;
    for (const QString& s : segments)
        if (!isPlainName(s)) return std::nullopt;
    return segments;
}

// Opens the file for reading without following a link and without waiting on a FIFO.
Fd openFile(const QString& root, const QString& relative, Found& found)
{
    const std::optional<QStringList> segments = segmentsOf(relative);
    if (!segments) {
        found = Found::Refused;
        return Fd();
    }
    const Fd dir = openParent(root, *segments, found);
    if (!dir.valid()) return Fd();
    Fd file(::openat(dir.get(), QFile::encodeName(segments->last()).constData(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        found = errno == ENOENT ? Found::Missing : Found::Refused;
        return Fd();
    }
    // The type is taken from the open descriptor, so it belongs to the very file that will be
    // read; folders, FIFOs and devices are refused.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        found = Found::Refused;
        return Fd();
    }
    found = Found::File;
    return file;
}

} // namespace

Found Look(const QString& root, const QString& relative)
{
    Found found = Found::Missing;
    // The returned descriptor closes at once, as only the outcome is needed.
    openFile(root, relative, found);
    return found;
}

std::optional<QByteArray> Read(const QString& root, const QString& relative, qint64 maxBytes)
{
    Found found = Found::Missing;
    const Fd file = openFile(root, relative, found);
    if (!file.valid()) return std::nullopt;
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // Tested before appending: a file of exactly maxBytes is accepted, and a longer one gives
        // nothing rather than a truncated copy.
        if (bytes.size() + n > maxBytes) return std::nullopt;
        bytes.append(buffer, n);
    }
    return bytes;
}

// Checks the parent folders alone; the last segment is never opened, so what it is does not affect
// the answer.
bool FoldersArePlain(const QString& root, const QString& relative)
{
    const std::optional<QStringList> segments = segmentsOf(relative);
    if (!segments) return false;
    Found found = Found::Missing;
    const Fd dir = openParent(root, *segments, found);
    // A missing folder is made by the download, inside folders that were checked to be plain.
    if (dir.valid() || found == Found::Missing) return found != Found::Refused;
    return false;
}

} // namespace CacheFiles
