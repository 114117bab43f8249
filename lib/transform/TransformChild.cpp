#include "lib/transform/TransformChild.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/download/StyleDownload.h"
#include "lib/download/XsltSharedState.h"
#include "lib/http/CertificateBox.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/DynLib.h"
#include "platform/Folders.h"
#include "platform/NetworkState.h"
#include "platform/Prompter.h"
#include "platform/Spawn.h"

namespace TransformChild {

namespace {

constexpr quint32 kRequestTag = 0x58534c32;   // "XSL2"
constexpr quint32 kReplyTag = 0x48544d32;     // "HTM2"
constexpr int kPollMs = 20;
// Besides the child's size when it starts and twice the budget (what libxml2 holds under the guard,
// and the HTML copied out of it): libraries loaded later, thread stacks, the compiled stylesheets kept.
constexpr qint64 kChildRoomBytes = 512LL * 1024 * 1024;
// Freed heap a kept child holds on to between views.
constexpr int kKeptHeapBytes = 64 * 1024 * 1024;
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
    qint64 filesUsed = 0, bytesUsed = 0;
    QList<Box> boxes;
    QByteArray html;   // last in the frame, as raw bytes after their count
};

// A frame: the payload's size (8 bytes, big-endian, as QDataStream writes it) and the payload that `write`
// streams, then `extra` bytes that the caller sends after it (counted in the size, not copied here).
template <class Write>
QByteArray framed(Write write, qint64 extra = 0)
{
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    s << quint64(0);
    write(s);
    const quint64 size = qToBigEndian(static_cast<quint64>(frame.size() - 8 + extra));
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

// The reply's frame up to its HTML, whose bytes follow it unchanged (a reply may be as large as the
// memory budget: it is not copied into the frame).
QByteArray encodeReplyHead(const Reply& r)
{
    return framed(
        [&r](QDataStream& s) {
            s << kReplyTag << r.ok << r.reason << r.errors << r.filesUsed << r.bytesUsed << r.boxes << quint64(r.html.size());
        },
        r.html.size());
}

bool decodeReply(const QByteArray& payload, Reply& r)
{
    QDataStream s(payload);
    quint32 tag = 0;
    quint64 htmlSize = 0;
    s >> tag >> r.ok >> r.reason >> r.errors >> r.filesUsed >> r.bytesUsed >> r.boxes >> htmlSize;
    if (tag != kReplyTag || s.status() != QDataStream::Ok || r.reason < 0 ||
        r.reason > static_cast<qint32>(TransformGuard::Reason::Stopped))
        return false;
    const qint64 at = s.device()->pos();
    if (htmlSize != static_cast<quint64>(payload.size() - at)) return false;
    r.html = payload.mid(at);
    return true;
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

// A child process and our end of the socket that is its standard input and output.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    QString program;
    qint64 budget = 0;
};

// Ends a child: told to stop first (its input ends), killed when it has not ended a moment later, and
// collected.
void endChild(const Child& child)
{
    ::shutdown(child.fd, SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    bool ended = false;
    while (!ended && clock.elapsed() < kStopGraceMs) {
        pollfd p{child.fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kStopGraceMs - clock.elapsed())) <= 0) continue;
        const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
        ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
    }
    if (!ended) ::kill(child.pid, SIGKILL);
    while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(child.fd);
}

// Starts children from one thread that lives as long as the process: a child asks to die with the thread
// that started it, and the views' threads come and go while a kept child stays.
class Spawner {
public:
    static Spawner& instance()
    {
        // Never destroyed: its thread waits on it until the process ends.
        static Spawner* spawner = new Spawner;
        return *spawner;
    }

    // A started child, or the Polish reason why none could be started.
    std::optional<Child> spawn(const QString& program, qint64 budget, QString& problem)
    {
        auto order = std::make_shared<Order>();
        order->program = program;
        order->budget = budget;
        std::unique_lock lock(FMutex);
        if (!FStarted) {
            // The thread runs this module's code until the process ends: the module stays loaded.
            DynLib::keepModuleLoaded(reinterpret_cast<const void*>(&ProgramPath));
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error& e) {
                problem = QStringLiteral("Nie można uruchomić programu przekształceń %1: %2").arg(program, QString::fromLocal8Bit(e.what()));
                return std::nullopt;
            }
            FStarted = true;
        }
        FOrders.push_back(order);
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return order->done; });
        problem = order->problem;
        return order->child;
    }

private:
    struct Order {
        QString program;
        qint64 budget = 0;
        bool done = false;
        std::optional<Child> child;
        QString problem;
    };

    void serve()
    {
        std::unique_lock lock(FMutex);
        while (true) {
            FChanged.wait(lock, [&] { return !FOrders.empty(); });
            const std::shared_ptr<Order> order = FOrders.front();
            FOrders.pop_front();
            lock.unlock();
            order->child = start(order->program, order->budget, order->problem);
            lock.lock();
            order->done = true;
            FChanged.notify_all();
        }
    }

    // Standard input and output one end of a socket.
    static std::optional<Child> start(const QString& program, qint64 budget, QString& problem)
    {
        auto failed = [&](int error) {
            problem = QStringLiteral("Nie można uruchomić programu przekształceń %1: %2")
                          .arg(program, QString::fromLocal8Bit(std::strerror(error)));
            return std::nullopt;
        };
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return failed(errno);
        const pid_t pid = Spawn::Program(QFile::encodeName(program),
                                         {QByteArray::number(static_cast<qint64>(::getpid())), QByteArray::number(budget)},
                                         ends[1], ends[1], false);
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            return failed(-pid);
        }
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        return Child{pid, ends[0], program, budget};
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::shared_ptr<Order>> FOrders;
    bool FStarted = false;
};

// The child kept between jobs: taken by one job at a time.
class IdleChild {
public:
    static IdleChild& instance()
    {
        static IdleChild* kept = new IdleChild;   // a kept child dies with the process anyway
        return *kept;
    }
    // The kept child when it runs the program for the budget (any other is ended).
    std::optional<Child> take(const QString& program, qint64 budget)
    {
        std::optional<Child> child;
        {
            std::lock_guard lock(FMutex);
            child.swap(FChild);
        }
        if (child && (child->program != program || child->budget != budget)) {
            endChild(*child);
            child.reset();
        }
        return child;
    }
    // Kept when no other is, else ended.
    void giveBack(const Child& child)
    {
        {
            std::lock_guard lock(FMutex);
            if (!FChild) {
                FChild = child;
                return;
            }
        }
        endChild(child);
    }
    qint64 pid()
    {
        std::lock_guard lock(FMutex);
        return FChild ? FChild->pid : 0;
    }

private:
    std::mutex FMutex;
    std::optional<Child> FChild;
};

// One job's exchange with a child: the request out, the reply in, until the reply is complete or the job
// has to end.
struct Exchange {
    Outcome out;
    QByteArray received;
    bool replied = false;
    bool heardNothing = true;   // not a byte came back (a kept child that had ended meanwhile)
};

Exchange exchange(const Child& child, const QByteArray& request, const Job& job, const std::atomic<bool>* stop,
                  const QElapsedTimer& clock)
{
    Exchange x;
    const qint64 endAt = job.deadlineMs + kDeadlineGraceMs;
    const quint64 mostReply = static_cast<quint64>(job.maxBytes) + 1024 * 1024;
    qsizetype sent = 0;
    char buffer[64 * 1024];
    while (true) {
        bool ended = false;
        pollfd p{child.fd, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, kPollMs) > 0) {
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(child.fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
                if (n > 0) sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EINTR) ended = true;
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
                if (n > 0) {
                    x.received.append(buffer, n);
                    x.heardNothing = false;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ended = true;
                }
            }
        }
        if (takeFrame(x.received)) {
            x.replied = true;
            return x;
        }
        if (XsltShared::Stopped(stop)) x.out.reason = TransformGuard::Reason::Stopped;
        else if (clock.elapsed() >= endAt) x.out.reason = TransformGuard::Reason::Deadline;
        else if (frameSize(x.received) > mostReply) x.out.reason = TransformGuard::Reason::Memory;
        else if (ended) x.out.lost = QStringLiteral("Program przekształceń zakończył się bez wyniku.");
        if (x.out.reason != TransformGuard::Reason::None || !x.out.lost.isEmpty()) return x;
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

qint64 IdleChildPid() { return IdleChild::instance().pid(); }

void EndIdleChild()
{
    IdleChild::instance().take({}, -1);   // fits no job: the kept child is ended
}

Outcome Run(const Job& job, const std::atomic<bool>* stop)
{
    Outcome out;
    const QString program = ProgramPath();
    if (!QFileInfo(program).isExecutable()) {
        out.lost = QStringLiteral("Nie odnaleziono programu przekształceń %1.").arg(program);
        return out;
    }
    QElapsedTimer clock;
    clock.start();
    const QByteArray request = encodeRequest(requestFor(job));
    Exchange x;
    Child child;
    // A kept child may have ended since its last job (killed from outside, say): a job it never answered
    // is given to a fresh one.
    for (bool kept = true; kept;) {
        std::optional<Child> taken = IdleChild::instance().take(program, job.maxBytes);
        kept = taken.has_value();
        if (!taken) {
            QString problem;
            taken = Spawner::instance().spawn(program, job.maxBytes, problem);
            if (!taken) {
                out.lost = problem;
                return out;
            }
        }
        child = *taken;
        x = exchange(child, request, job, stop, clock);
        if (x.replied) break;
        endChild(child);
        if (!(kept && x.heardNothing && x.out.reason == TransformGuard::Reason::None)) return x.out;
    }

    Reply reply;
    if (!decodeReply(x.received, reply)) {
        endChild(child);
        out.lost = QStringLiteral("Program przekształceń dał nieczytelną odpowiedź.");
        return out;
    }
    x.received.clear();
    // A child whose job ran to its end is kept for the next; one its guard ended is not.
    if (reply.reason == static_cast<qint32>(TransformGuard::Reason::None)) IdleChild::instance().giveBack(child);
    else endChild(child);
    for (const QString& line : reply.errors) XsltShared::AddError(line);
    // Shown here, where the caller's prompter is, as they would have been had the job run in this process
    // (once a view, as there).
    for (const Box& box : reply.boxes) CertificateBoxScope::Show(box.text, box.caption, box.flags);
    if (StyleDownload::DownloadRun* run = StyleDownload::DownloadRun::current()) run->setUsed(reply.filesUsed, reply.bytesUsed);
    out.ok = reply.ok;
    out.html = std::move(reply.html);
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

// The next request on standard input; nothing when the input has ended (or is not a request).
std::optional<QByteArray> nextRequest()
{
    char head[8];
    if (!whole(::read, STDIN_FILENO, head, sizeof head)) return std::nullopt;
    const quint64 size = frameSize(QByteArray(head, sizeof head));
    if (size > static_cast<quint64>(kMaxRequestBytes)) return std::nullopt;
    QByteArray payload(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!whole(::read, STDIN_FILENO, payload.data(), static_cast<size_t>(payload.size()))) return std::nullopt;
    return payload;
}

// The end of the input (the caller's stop, or its end) stops a job under way. Waited for on a thread of
// its own that reads nothing: the requests themselves are read by the job loop.
void watchForTheEndOfInput()
{
    std::thread([] {
        pollfd p{STDIN_FILENO, POLLRDHUP, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        gChildStop = true;
    }).detach();
}

// The process's address space: its size now, twice the budget and room for the rest, so that a result
// the guard lets through is never cut short.
void boundAddressSpace(qint64 budget)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    qint64 size = 0;
    if (statm.open(QIODevice::ReadOnly)) size = statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
    const rlim_t most = static_cast<rlim_t>(size + 2 * budget + kChildRoomBytes);
    const struct rlimit limit = {most, most};
    ::setrlimit(RLIMIT_AS, &limit);
}

// What one job needs of this process: the caller's folders, settings and connection state.
void takeOver(const Request& r)
{
    XsltShared::SetBufferDir(r.bufferDir);
    XsltShared::SetReadOnlyDir(r.readOnlyDir);
    std::unique_ptr<TCorvo2LIBInternetSettings> settings;
    if (r.hasSettings) {
        settings = std::make_unique<TCorvo2LIBInternetSettings>();
        settings->setAsString(r.settings);
    }
    XsltShared::SetInternetSettings(std::move(settings));
    const bool connected = r.connected;
    network::SetInternetCheck([connected] { return connected; });
    if (r.loopbackOnly) LimitPeersToLoopback();
}

// Runs one job from nothing of the last one but the compiled stylesheets: no error line, box or
// download count carries over.
Reply runJob(const Request& r)
{
    XsltShared::ClearState();
    const auto boxes = std::make_shared<BoxKeeper>();
    Prompter::install(boxes);
    takeOver(r);
    StyleDownload::DownloadRun run;
    run.setUsed(r.filesUsed, r.bytesUsed);
    run.setMsUsed(r.msUsed);
    Outcome o = TransformHere(r.job, &gChildStop);
    Reply reply;
    reply.ok = o.ok;
    reply.reason = static_cast<qint32>(o.reason);
    reply.errors = XsltShared::Errors();
    reply.html = std::move(o.html);
    reply.filesUsed = run.filesUsed();
    reply.bytesUsed = run.bytesUsed();
    reply.boxes = boxes->boxes();
    return reply;
}

} // namespace

int ChildMain(int argc, char** argv)
{
    // Dies with the thread that started it; started for a parent that is gone already, it ends at once.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 3 || ::getppid() != static_cast<pid_t>(QByteArray(argv[1]).toLongLong())) return 127;
    const qint64 budget = QByteArray(argv[2]).toLongLong();
    ::signal(SIGPIPE, SIG_IGN);   // a reply nobody reads any more fails instead
    // Standard output carries the replies only: whatever a library prints goes nowhere.
    const int replyFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (replyFd < 0 || devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) return 2;
    boundAddressSpace(budget);
    // A kept child serves view after view: the heap a view freed is kept for the next instead of going
    // back to the system at once (as a one-job tool's does), and large blocks come from it too instead of
    // being mapped and unmapped for every view.
    ::mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
    ::mallopt(M_MMAP_THRESHOLD, kKeptHeapBytes / 2);

    watchForTheEndOfInput();
    while (const std::optional<QByteArray> payload = nextRequest()) {
        Request r;
        if (!decodeRequest(*payload, r)) return 2;
        const Reply reply = runJob(r);
        const QByteArray head = encodeReplyHead(reply);
        if (!whole(::write, replyFd, head.constData(), static_cast<size_t>(head.size())) ||
            !whole(::write, replyFd, reply.html.constData(), static_cast<size_t>(reply.html.size())))
            return 2;
    }
    return 0;
}

} // namespace TransformChild
