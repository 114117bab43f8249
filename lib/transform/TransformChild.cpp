#include "lib/transform/TransformChild.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QtEndian>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "lib/download/StyleDownload.h"
#include "lib/download/XsltSharedState.h"
#include "lib/http/CertificateBox.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Folders.h"
#include "platform/NetworkState.h"
#include "platform/Prompter.h"

namespace TransformChild {

namespace {

constexpr quint32 kRequestTag = 0x58534c31;   // "XSL1"
constexpr quint32 kReplyTag = 0x48544d31;     // "HTM1"
constexpr int kPollMs = 20;
// What the child's own code and libraries take besides the transformation's budget.
constexpr qint64 kChildBaseBytes = 512LL * 1024 * 1024;
// Most of a request's xml and settings the child reads; a reply's HTML is bounded by the budget.
constexpr qint64 kMaxRequestBytes = 512LL * 1024 * 1024;

std::mutex gFolderMutex;
QString gFolder;

// Everything the child must know to transform as the caller would.
struct Request {
    Job job;
    QString bufferDir, readOnlyDir;
    bool hasSettings = false;
    QByteArray settings;
    bool connected = true;
    bool loopbackOnly = false;
    qint64 filesUsed = 0, bytesUsed = 0, msUsed = 0;
};

// A message box the child was asked to show (a server certificate a download refused).
struct Box {
    QString text, caption;
    qint32 flags = 0;
};

QDataStream& operator<<(QDataStream& s, const Box& b) { return s << b.text << b.caption << b.flags; }
QDataStream& operator>>(QDataStream& s, Box& b) { return s >> b.text >> b.caption >> b.flags; }

struct Reply {
    bool ok = false;
    qint32 reason = 0;
    QStringList errors;
    QByteArray html;
    qint64 filesUsed = 0, bytesUsed = 0;
    QList<Box> boxes;
};

// A frame: the payload's size (8 bytes, big-endian, as QDataStream writes it) and the payload that `write`
// streams, in one buffer (the HTML in a reply may be as large as the memory budget: it is not copied again).
template <class Write>
QByteArray framed(Write write)
{
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    s << quint64(0);
    write(s);
    const quint64 size = qToBigEndian(static_cast<quint64>(frame.size() - 8));
    std::memcpy(frame.data(), &size, sizeof size);
    return frame;
}

QByteArray encodeRequest(const Request& r)
{
    return framed([&r](QDataStream& s) {
        s << kRequestTag << r.job.xslPath << r.job.xslText << r.job.xml << r.job.network << r.job.deadlineMs
          << r.job.maxBytes << r.bufferDir << r.readOnlyDir << r.hasSettings << r.settings << r.connected << r.loopbackOnly
          << r.filesUsed << r.bytesUsed << r.msUsed;
    });
}

bool decodeRequest(const QByteArray& payload, Request& r)
{
    QDataStream s(payload);
    quint32 tag = 0;
    s >> tag >> r.job.xslPath >> r.job.xslText >> r.job.xml >> r.job.network >> r.job.deadlineMs >> r.job.maxBytes >>
        r.bufferDir >> r.readOnlyDir >> r.hasSettings >> r.settings >> r.connected >> r.loopbackOnly >> r.filesUsed >>
        r.bytesUsed >> r.msUsed;
    return tag == kRequestTag && s.status() == QDataStream::Ok;
}

QByteArray encodeReply(const Reply& r)
{
    return framed([&r](QDataStream& s) {
        s << kReplyTag << r.ok << r.reason << r.errors << r.html << r.filesUsed << r.bytesUsed << r.boxes;
    });
}

bool decodeReply(const QByteArray& payload, Reply& r)
{
    QDataStream s(payload);
    quint32 tag = 0;
    s >> tag >> r.ok >> r.reason >> r.errors >> r.html >> r.filesUsed >> r.bytesUsed >> r.boxes;
    return tag == kReplyTag && s.status() == QDataStream::Ok && r.reason >= 0 &&
           r.reason <= static_cast<qint32>(TransformGuard::Reason::Stopped);
}

quint64 frameSize(const QByteArray& bytes)
{
    if (bytes.size() < 8) return 0;
    QDataStream s(bytes.left(8));
    quint64 size = 0;
    s >> size;
    return size;
}

// Leaves in `bytes` only the payload of the complete frame at its start, in place (false, and `bytes` as it
// was, while the frame is incomplete).
bool takeFrame(QByteArray& bytes)
{
    const quint64 size = frameSize(bytes);
    if (bytes.size() < 8 || static_cast<quint64>(bytes.size() - 8) < size) return false;
    bytes.remove(0, 8);
    bytes.truncate(static_cast<qsizetype>(size));
    return true;
}

// --- the caller's side -----------------------------------------------------------------------------

Request requestFor(const Job& job)
{
    Request r;
    r.job = job;
    r.bufferDir = XsltShared::BufferDir();
    r.readOnlyDir = XsltShared::ReadOnlyDir();
    if (const std::optional<QByteArray> given = XsltShared::SharedSettingsText()) {
        r.hasSettings = true;
        r.settings = *given;
    }
    r.connected = network::InternetConnected();
    r.loopbackOnly = PeersLimitedToLoopback();
    if (const StyleDownload::DownloadRun* run = StyleDownload::DownloadRun::current()) {
        r.filesUsed = run->filesUsed();
        r.bytesUsed = run->bytesUsed();
        r.msUsed = run->msUsed();
    }
    return r;
}

// Ends a child that is still running: told to stop first (standard input closes), killed when it has
// not ended a moment later.
void endChild(QProcess& child)
{
    if (child.state() == QProcess::NotRunning) return;
    child.closeWriteChannel();
    if (!child.waitForFinished(static_cast<int>(kStopGraceMs))) {
        child.kill();
        child.waitForFinished(-1);
    }
}

} // namespace

QString ProgramPath()
{
    std::lock_guard lock(gFolderMutex);
    const QString folder = gFolder.isEmpty() ? Folders::moduleDir(reinterpret_cast<const void*>(&ProgramPath)) : gFolder;
    return folder + u'/' + kProgramName;
}

void SetProgramFolder(const QString& folder)
{
    std::lock_guard lock(gFolderMutex);
    gFolder = folder;
}

Outcome Run(const Job& job, const std::atomic<bool>* stop)
{
    Outcome out;
    const QString program = ProgramPath();
    if (!QFileInfo(program).isExecutable()) {
        out.lost = QStringLiteral("Nie odnaleziono programu przekształceń %1.").arg(program);
        return out;
    }
    QProcess child;
    child.setProgram(program);
    child.setStandardErrorFile(QProcess::nullDevice());   // its messages come in the reply
    const pid_t parent = getpid();
    const rlim_t addressSpace = static_cast<rlim_t>(job.maxBytes + kChildBaseBytes);
    // Runs in the child between fork and exec: async-signal-safe calls only.
    child.setChildProcessModifier([parent, addressSpace] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);   // the parent is gone already
        const struct rlimit limit = {addressSpace, addressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    QElapsedTimer clock;
    clock.start();
    child.start(QIODevice::ReadWrite);
    if (!child.waitForStarted(-1)) {
        out.lost = QStringLiteral("Nie można uruchomić programu przekształceń %1: %2").arg(program, child.errorString());
        return out;
    }
    child.write(encodeRequest(requestFor(job)));
    const qint64 endAt = job.deadlineMs + kDeadlineGraceMs;
    const quint64 mostReply = static_cast<quint64>(job.maxBytes) + 1024 * 1024;
    QByteArray received;
    while (true) {
        const bool ended = child.state() == QProcess::NotRunning;   // before the last read: nothing comes after
        received += child.readAllStandardOutput();
        if (takeFrame(received)) break;
        if (XsltShared::Stopped(stop)) out.reason = TransformGuard::Reason::Stopped;
        else if (clock.elapsed() >= endAt) out.reason = TransformGuard::Reason::Deadline;
        else if (frameSize(received) > mostReply) out.reason = TransformGuard::Reason::Memory;
        else if (ended) out.lost = QStringLiteral("Program przekształceń zakończył się bez wyniku.");
        if (out.reason != TransformGuard::Reason::None || !out.lost.isEmpty()) {
            endChild(child);
            return out;
        }
        if (child.bytesToWrite() > 0) child.waitForBytesWritten(kPollMs);
        else child.waitForReadyRead(kPollMs);
    }
    endChild(child);

    Reply reply;
    if (!decodeReply(received, reply)) {
        out.lost = QStringLiteral("Program przekształceń dał nieczytelną odpowiedź.");
        return out;
    }
    for (const QString& line : reply.errors) XsltShared::AddError(line);
    // Shown here, where the caller's prompter is, as they would have been had the job run in this process
    // (once a view, as there).
    for (const Box& box : reply.boxes) CertificateBoxScope::Show(box.text, box.caption, box.flags);
    if (StyleDownload::DownloadRun* run = StyleDownload::DownloadRun::current()) run->setUsed(reply.filesUsed, reply.bytesUsed);
    out.ok = reply.ok;
    out.html = reply.html;
    out.reason = static_cast<TransformGuard::Reason>(reply.reason);
    return out;
}

// --- the child's side ------------------------------------------------------------------------------

namespace {

// All `size` bytes through ::read or ::write, in as many calls as it takes.
template <class Call, class Byte>
bool whole(Call call, int fd, Byte* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = call(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::atomic<bool> gChildStop{false};

// The child has no one to show a box to: it keeps each one for the reply, answered as a closed box.
class BoxKeeper : public ConsolePrompter {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override
    {
        std::lock_guard lock(FMutex);
        FBoxes.append({text, caption, flags});
        return mb::ClosedResult(flags);
    }
    QList<Box> boxes() const
    {
        std::lock_guard lock(FMutex);
        return FBoxes;
    }

private:
    mutable std::mutex FMutex;
    QList<Box> FBoxes;
};

} // namespace

int ChildMain()
{
    // Standard output carries the reply only: whatever a library prints goes nowhere.
    const int replyFd = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (replyFd < 0 || devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) return 2;
    char head[8];
    if (!whole(::read, STDIN_FILENO, head, sizeof head)) return 2;
    const quint64 size = frameSize(QByteArray(head, sizeof head));
    if (size > static_cast<quint64>(kMaxRequestBytes)) return 2;
    QByteArray payload(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!whole(::read, STDIN_FILENO, payload.data(), static_cast<size_t>(payload.size()))) return 2;
    Request r;
    if (!decodeRequest(payload, r)) return 2;
    payload.clear();

    const auto boxes = std::make_shared<BoxKeeper>();
    Prompter::install(boxes);
    XsltShared::SetBufferDir(r.bufferDir);
    XsltShared::SetReadOnlyDir(r.readOnlyDir);
    if (r.hasSettings) {
        auto settings = std::make_unique<TCorvo2LIBInternetSettings>();
        settings->setAsString(r.settings);
        XsltShared::SetInternetSettings(std::move(settings));
    }
    const bool connected = r.connected;
    network::SetInternetCheck([connected] { return connected; });
    if (r.loopbackOnly) LimitPeersToLoopback();
    // Anything more on standard input, or its end, is the caller's stop.
    std::thread([] {
        char c;
        while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
        }
        gChildStop = true;
    }).detach();

    StyleDownload::DownloadRun run;
    run.setUsed(r.filesUsed, r.bytesUsed);
    run.setMsUsed(r.msUsed);
    const Outcome o = TransformHere(r.job, &gChildStop);
    Reply reply;
    reply.ok = o.ok;
    reply.reason = static_cast<qint32>(o.reason);
    reply.errors = XsltShared::Errors();
    reply.html = o.html;
    reply.filesUsed = run.filesUsed();
    reply.bytesUsed = run.bytesUsed();
    reply.boxes = boxes->boxes();
    const QByteArray bytes = encodeReply(reply);
    return whole(::write, replyFd, bytes.constData(), static_cast<size_t>(bytes.size())) ? 0 : 2;
}

} // namespace TransformChild
