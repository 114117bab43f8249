/*
 * Handles file names as the raw bytes the file system holds, so that files whose names are not
 * valid UTF-8 can still be listed and read. FilesIn() gives bare names, Join() turns them into
 * paths for Read(), and Shown() makes text for display only, since encoding that text again may
 * not give the original bytes.
 */
#include "platform/RawFileNames.h"

#include "platform/CodePage1250.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace RawFileNames {

namespace {

QString shownPart(QByteArrayView part)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for
    // more input. hasError() is meaningful only after the conversion to QString, which does the
    // decoding.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(part);
    if (!utf8.hasError()) return text;
    return CodePage1250::toUnicode(part.data(), part.size());
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

QByteArray Of(const QString& path) { return QFile::encodeName(path); }

QString Shown(QByteArrayView path)
{
    QString shown;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = path.indexOf('/', start);
        // Each part is decoded on its own, so one folder name in the old code page does not spoil
        // the others. "a/" yields "a", "/" and an empty last part.
        shown += shownPart(path.sliced(start, (slash < 0 ? path.size() : slash) - start));
        if (slash < 0) break;
        shown += u'/';
        start = slash + 1;
    }
    return shown;
}

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty() || folder.endsWith('/')) return folder + name;
    return folder + '/' + name;
}

std::vector<QByteArray> FilesIn(const QByteArray& folder)
{
    std::vector<QByteArray> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    // A folder that cannot be opened looks the same as an empty one.
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        // stat() follows links: a link to a regular file is listed, a broken one is not.
        if (::stat(Join(folder, name).constData(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ReadResult Read(const QByteArray& path, qint64 maxBytes)
{
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the type is then checked
    // on the open descriptor, not on the path.
    const FdCloser file{::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return {std::nullopt, errno == ENOENT || errno == ENOTDIR ? ReadFailure::Missing : ReadFailure::Unreadable};
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return {std::nullopt, ReadFailure::Unreadable};
    if (!S_ISREG(st.st_mode)) return {std::nullopt, ReadFailure::NotAFile};
    if (st.st_size > maxBytes) return {std::nullopt, ReadFailure::TooLarge};
    // The size may change while it is read: never more than the limit is taken.
    QByteArray bytes;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, ReadFailure::Unreadable};
        if (n == 0) break;
        // A file of exactly maxBytes passes; one byte more fails without returning a partial
        // result.
        if (bytes.size() + n > maxBytes) return {std::nullopt, ReadFailure::TooLarge};
        bytes.append(buffer, n);
    }
    return {std::move(bytes), ReadFailure::None};
}

} // namespace RawFileNames
