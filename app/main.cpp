#include "app/startup/Program.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/htmlview/HtmlViewScheme.h"
#include "platform/Desktop.h"
#include "platform/Prompter.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QList>
#include <utility>
#include <unistd.h>

namespace {

// The exit code of a start without a display.
constexpr int kNoDisplayExit = 1;

QtMessageHandler gQtHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> gHeldMessages;

void writeError(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toLocal8Bit();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

// While the application object is made. Qt ends the process, in English, when its platform cannot
// start (no display, or one that refuses the connection): the program first says in Polish what it
// needs and which variables it looked at, then what Qt said, and ends with its own code. Qt's messages
// are held until then, so that the Polish line comes first.
void startingMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    gHeldMessages.append({type, QByteArray(context.category), message});
    if (type != QtFatalMsg) return;
    writeError(windowsystem::NoDisplayLine(windowsystem::TPlatformEnvironment::current()));
    for (const HeldMessage& held : gHeldMessages) {
        const QMessageLogContext heldContext(nullptr, 0, nullptr, held.category.constData());
        writeError(qFormatLogMessage(held.type, heldContext, held.text));
    }
    ::_exit(kNoDisplayExit);
}

// The messages of a start that went well go where they would have gone.
void releaseMessages()
{
    qInstallMessageHandler(gQtHandler);
    for (const HeldMessage& held : std::exchange(gHeldMessages, {})) {
        const QMessageLogContext heldContext(nullptr, 0, nullptr, held.category.constData());
        gQtHandler(held.type, heldContext, held.text);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread touches libxml2: every external file goes through the resolver of its operation.
    InstallXmlEntityLoader();
    // The HTML views' URL scheme and shared OpenGL contexts must be in place before the application.
    PrepareWebEngine();
    gQtHandler = qInstallMessageHandler(startingMessages);
    QApplication app(argc, argv);
    releaseMessages();
    // The layers below ask through the Prompter interface; the program answers with its dialogs and
    // shows the desktop's cursor and handlers through Desktop.
    Prompter::installDefault(std::make_shared<QtPrompter>());
    Desktop::install(std::make_shared<QtDesktop>());
    return RunProgram();
}
