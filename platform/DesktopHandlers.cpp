#include "platform/DesktopHandlers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace {

// The tool answers in a few milliseconds; a desktop that hangs must not hang the program.
constexpr int kAnswerMs = 5000;
// An answer is one MIME type or one desktop file name.
constexpr qsizetype kAnswerChars = 1024;

// The first line of xdg-mime's answer; nothing when it could not be asked. What it is asked about (an
// address's scheme, a document's path) goes on its command line, never into a log.
std::optional<QString> askXdgMime(const QStringList& arguments)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return std::nullopt;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(kAnswerMs)) return std::nullopt;
    if (!process.waitForFinished(kAnswerMs)) {
        process.kill();
        process.waitForFinished(kAnswerMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    const QString answer = QString::fromUtf8(process.readAllStandardOutput().left(kAnswerChars));
    return answer.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The MIME type whose default program opens the address: the scheme's, or a local file's own type.
std::optional<QString> handledType(const QUrl& url)
{
    if (!url.isLocalFile()) return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    const std::optional<QString> type =
        askXdgMime({QStringLiteral("query"), QStringLiteral("filetype"), url.toLocalFile()});
    if (!type || type->isEmpty()) return std::nullopt;
    return type;
}

// The browsers the launcher falls back on for a web address that no program registered: the first
// command of each entry of $BROWSER, and Debian's alternatives.
bool fallbackBrowserPresent()
{
    QStringList names = {QStringLiteral("x-www-browser"), QStringLiteral("www-browser")};
    for (const QString& entry : qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names << entry.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    for (const QString& name : std::as_const(names))
        if (!name.isEmpty() && !QStandardPaths::findExecutable(name).isEmpty()) return true;
    return false;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

namespace DesktopHandlers {

Answer handlerFor(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty()) return Answer::None;
    const std::optional<QString> type = handledType(url);
    if (!type) return Answer::Unknown;
    const std::optional<QString> program = askXdgMime({QStringLiteral("query"), QStringLiteral("default"), *type});
    if (!program) return Answer::Unknown;
    if (!program->isEmpty()) return Answer::Registered;
    return isWebAddress(url) && fallbackBrowserPresent() ? Answer::Registered : Answer::None;
}

} // namespace DesktopHandlers
