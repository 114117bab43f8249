#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Folders.h"
#include "platform/Spawn.h"

namespace windowsystem {

namespace {

// What the check program writes when the platform has started and its display has answered.
constexpr char kAnswer[] = "ok";

std::mutex gFolderMutex;
QString gFolder;
std::atomic<int> gDeadlineMs{kDisplayAnswerDeadlineMs};

bool waylandSocketAnswers(const QByteArray& waylandDisplay)
{
    const QByteArray name = waylandDisplay.isEmpty() ? QByteArray("wayland-0") : waylandDisplay;
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Without blocking: a compositor that stopped taking connections fills its queue, and a blocking
    // connect would then wait for it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// False only where the platform certainly cannot start: no plugin, xcb without DISPLAY, wayland
// without a socket that takes a connection. Everything else is for the check program to find out.
bool mayHaveDisplay(const QByteArray& platform, const TPlatformEnvironment& env)
{
    if (!PluginInstalled(platform)) return false;
    if (platform == "xcb") return !env.display.isEmpty();
    if (platform.startsWith("wayland")) return waylandSocketAnswers(env.waylandDisplay);
    return true;
}

// Where the host's application will look for plugins: where this process looks now, and the
// executable's folder, which the application adds when it is made.
QStringList hostLibraryPaths()
{
    QStringList paths = QCoreApplication::libraryPaths();
    const QString executableFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (!executableFolder.isEmpty() && !paths.contains(executableFolder)) paths << executableFolder;
    return paths;
}

// A started check program: its process (a group of its own) and the pipe its answer comes through.
struct CheckProcess {
    pid_t pid = -1;
    int answerFd = -1;
    QString problem;
};

// Started in a process group of its own, its standard output the answer pipe.
CheckProcess startCheck(const QString& program, const QStringList& libraryPaths)
{
    CheckProcess check;
    auto failed = [&](int error) {
        check.problem = QStringLiteral("Nie można uruchomić programu sprawdzającego ekran %1: %2")
                            .arg(program, QString::fromLocal8Bit(std::strerror(error)));
        return check;
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failed(errno);
    QList<QByteArray> arguments;
    for (const QString& path : libraryPaths) arguments << QFile::encodeName(path);
    const pid_t started = Spawn::Program(QFile::encodeName(program), arguments, -1, fds[1], true);
    ::close(fds[1]);
    if (started < 0) {
        ::close(fds[0]);
        return failed(-started);
    }
    check.pid = started;
    check.answerFd = fds[0];
    return check;
}

// Reads the answer until it is complete, the pipe closes (the program ended without it) or the deadline.
bool answeredInTime(int fd, std::chrono::steady_clock::time_point deadline)
{
    QByteArray answer;
    while (answer.size() < static_cast<qsizetype>(sizeof kAnswer - 1)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[8];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        answer.append(buffer, n);
    }
    return answer == kAnswer;
}

// Ends the check program (unless it answered and is ending by itself) and collects it. Where the host
// reaps its children itself, waitpid finds nothing to collect and returns at once.
void endCheck(const CheckProcess& check, bool answered)
{
    if (!answered) {
        ::kill(-check.pid, SIGKILL);   // its group: whatever it started goes with it
        ::kill(check.pid, SIGKILL);
    }
    while (::waitpid(check.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(check.answerFd);
}

TDisplayVerdict askCheckProgram()
{
    const QString program = CheckProgramPath();
    if (!QFileInfo(program).isExecutable())
        return {false, QStringLiteral("Nie odnaleziono programu sprawdzającego ekran %1.").arg(program)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gDeadlineMs.load());
    const CheckProcess check = startCheck(program, hostLibraryPaths());
    if (check.pid < 0) return {false, check.problem};
    const bool answered = answeredInTime(check.answerFd, deadline);
    endCheck(check, answered);
    return {answered, {}};
}

// One check at a time: whoever asks while one runs waits for its answer instead of starting another.
struct Flight {
    bool done = false;
    TDisplayVerdict verdict;
};
std::mutex gFlightMutex;
std::condition_variable gFlightEnded;
std::shared_ptr<Flight> gRunning;

QString valueOrUnset(const QByteArray& value)
{
    return value.isEmpty() ? QStringLiteral("(nieustawiona)") : u'"' + QString::fromLocal8Bit(value) + u'"';
}

} // namespace

TPlatformEnvironment TPlatformEnvironment::current()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
}

QList<QByteArray> CandidatePlatforms(const TPlatformEnvironment& env)
{
    QList<QByteArray> names;
    if (!env.qpaPlatform.isEmpty()) {
        for (const QByteArray& entry : env.qpaPlatform.split(';')) {
            const QByteArray name = entry.split(':').constFirst().trimmed();
            if (!name.isEmpty() && !names.contains(name)) names << name;
        }
        return names;
    }
    if (!env.waylandDisplay.isEmpty() || env.sessionType == "wayland") names << "wayland";
    names << "xcb";
    return names;
}

bool PluginInstalled(const QByteArray& platform)
{
    const QString pattern = QStringLiteral("libq%1*.so").arg(QString::fromLatin1(platform));
    for (const QString& folder : QCoreApplication::libraryPaths())
        if (!QDir(folder + QStringLiteral("/platforms")).entryList({pattern}, QDir::Files).isEmpty()) return true;
    return false;
}

int SetDisplayAnswerDeadlineMs(int ms) { return gDeadlineMs.exchange(ms); }

QString CheckProgramPath()
{
    std::lock_guard lock(gFolderMutex);
    const QString folder = gFolder.isEmpty() ? Folders::moduleDir(reinterpret_cast<const void*>(&CheckProgramPath)) : gFolder;
    return folder + u'/' + kCheckProgramName;
}

void SetCheckProgramFolder(const QString& folder)
{
    std::lock_guard lock(gFolderMutex);
    gFolder = folder;
}

TDisplayVerdict CheckWidgetPlatform()
{
    const TPlatformEnvironment env = TPlatformEnvironment::current();
    bool possible = false;
    for (const QByteArray& platform : CandidatePlatforms(env))
        if ((possible = mayHaveDisplay(platform, env))) break;
    if (!possible) return {};

    std::unique_lock lock(gFlightMutex);
    if (const std::shared_ptr<Flight> running = gRunning; running && !running->done) {
        gFlightEnded.wait(lock, [&] { return running->done; });
        return running->verdict;
    }
    const auto flight = std::make_shared<Flight>();
    gRunning = flight;
    lock.unlock();
    const TDisplayVerdict verdict = askCheckProgram();
    lock.lock();
    flight->verdict = verdict;
    flight->done = true;
    gFlightEnded.notify_all();
    return verdict;
}

QString NoDisplayLine(const TPlatformEnvironment& env)
{
    return QStringLiteral("Program potrzebuje ekranu graficznego (X11 lub Wayland) i nie może połączyć się z żadnym; "
                          "sprawdzono zmienne DISPLAY=%1, WAYLAND_DISPLAY=%2, XDG_SESSION_TYPE=%3, QT_QPA_PLATFORM=%4.")
        .arg(valueOrUnset(env.display), valueOrUnset(env.waylandDisplay), valueOrUnset(env.sessionType),
             valueOrUnset(env.qpaPlatform));
}

} // namespace windowsystem
