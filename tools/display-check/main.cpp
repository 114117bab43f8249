// display-check [LIBRARY-PATH...]: starts the Qt platform that an application made in this environment
// would start (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, ... as given), with the caller's library paths
// (where plugins are looked for), makes one round trip to its display and writes "ok" on standard output.
// Any other ending, or none within the caller's deadline, means that no application could be made there. Started by the
// engine before it makes a widget application for a host that has none; not meant to be run by hand.
#include <QGuiApplication>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Exit codes besides 0: the platform could not be started (Qt ended it as fatal).
constexpr int kNoPlatform = 3;
// Never outlives its caller's deadline by much, whatever the display does.
constexpr unsigned kOwnLimitSec = 5;

// Qt says nothing on the caller's terminal, and a platform that cannot start ends the check with a code
// instead of an abort (no core file, no crash report).
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtFatalMsg) ::_exit(kNoPlatform);
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(kOwnLimitSec);
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    qInstallMessageHandler(quietMessages);
    // Standard output carries the answer alone: whatever a plugin prints goes nowhere, and nothing the
    // platform starts inherits the answer's pipe.
    const int answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (answerFd < 0 || devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) return 2;

    QStringList libraryPaths;
    for (int i = 1; i < argc; ++i) libraryPaths << QString::fromLocal8Bit(argv[i]);
    if (!libraryPaths.isEmpty()) QCoreApplication::setLibraryPaths(libraryPaths);
    // The host's application gets no arguments that choose a platform; neither does this one.
    int appArgc = 1;
    char name[] = "display-check";
    char* appArgv[] = {name, nullptr};
    QGuiApplication app(appArgc, appArgv);
    QGuiApplication::sync();   // one round trip: the display answers requests, not only the connection
    const bool told = ::write(answerFd, "ok", 2) == 2;
    ::_exit(told ? 0 : 2);
}
