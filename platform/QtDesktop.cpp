// The desktop of the windowed program; the window code installs it at start-up (Desktop::install).
#include "platform/Desktop.h"
#include "platform/DesktopHandlers.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

bool haveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Qt complains on the log with the whole address ("Unable to detect a launcher for
// 'mailto:...?body=...'"): a mail body, a PESEL, a document's name. While one launch runs, messages that
// carry its address, and Qt's complaints about a missing launcher or platform support, are kept off the log; every other
// message goes on to the handler that was there before.
class LaunchMessageFilter {
public:
    explicit LaunchMessageFilter(const QUrl& url)
    {
        QMutexLocker lock(&mutex());
        FHiddenBefore = state().hidden.size();
        state().hidden << url.toString() << url.toString(QUrl::FullyEncoded) << url.toDisplayString();
        if (url.isLocalFile()) state().hidden << url.toLocalFile();
        state().sawMissingLauncher = false;
        // A launch inside another (a handler that opens a second address) keeps the one filter.
        if (state().depth++ == 0) state().previous = qInstallMessageHandler(&LaunchMessageFilter::handle);
    }
    ~LaunchMessageFilter()
    {
        QMutexLocker lock(&mutex());
        if (--state().depth == 0) qInstallMessageHandler(state().previous);
        state().hidden.resize(FHiddenBefore);
    }
    LaunchMessageFilter(const LaunchMessageFilter&) = delete;
    LaunchMessageFilter& operator=(const LaunchMessageFilter&) = delete;

    // Qt found no program to hand the address to.
    bool sawMissingLauncher() const
    {
        QMutexLocker lock(&mutex());
        return state().sawMissingLauncher;
    }

private:
    struct State {
        QtMessageHandler previous = nullptr;
        QStringList hidden;
        bool sawMissingLauncher = false;
        int depth = 0;
    };
    qsizetype FHiddenBefore = 0;
    static State& state()
    {
        static State s;
        return s;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            previous = state().previous;
            if (message.startsWith(QLatin1String("Unable to detect a"))) {
                state().sawMissingLauncher = true;
                return;
            }
            for (const QString& text : std::as_const(state().hidden))
                if (!text.isEmpty() && message.contains(text)) return;
        }
        if (previous) previous(type, context, message);
    }
};

} // namespace

bool QtDesktop::openUrl(const QUrl& url) { return launch(url) == Outcome::Opened; }

Desktop::Outcome QtDesktop::launch(const QUrl& url)
{
    // Asked first: the launcher reports nothing back when the desktop has no program for the address, and
    // the person would wait for a window that never comes.
    if (DesktopHandlers::handlerFor(url) == DesktopHandlers::Answer::None) return Outcome::NoHandler;
    // The desktop's launcher, started as Qt would start it but with nothing to write on: whatever it or
    // the program it starts would say about the address stays off the program's log.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        QProcess process;
        process.setProgram(opener);
        process.setArguments({url.toString(QUrl::FullyEncoded)});
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached() ? Outcome::Opened : Outcome::Failed;
    }
    // Without it Qt looks for a launcher of its own (a desktop portal, a browser).
    const LaunchMessageFilter filter(url);
    if (QDesktopServices::openUrl(url)) return Outcome::Opened;
    return filter.sawMissingLauncher() ? Outcome::NoHandler : Outcome::Failed;
}

bool QtDesktop::setWaitCursor()
{
    if (!haveGui()) return false;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    return true;
}

void QtDesktop::restoreCursor()
{
    if (haveGui()) QGuiApplication::restoreOverrideCursor();
}
