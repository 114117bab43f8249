/*
 * Turns an address text into a URL the desktop may open, launches it and reports how that ended.
 * SafeShellUrl picks a rule by scheme; plain paths and file URLs meet in localDocument, which
 * looks at the disk. LaunchChecked launches only what passed, and the two bool functions reduce
 * its result to yes or no.
 */
#include "lib/foundation/ShellLaunch.h"
#include "lib/foundation/WaitCursor.h"

#include "platform/Shell.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

std::optional<QUrl> localDocument(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    // Symbolic links are resolved first, so the tests below and the returned URL concern the real
    // target, not the link.
    const QFileInfo target(info.canonicalFilePath());
    // Folders are taken before the executable test, because a directory that can be entered also
    // counts as executable.
    if (target.isDir()) return QUrl::fromLocalFile(target.filePath());
    // A program is never started through the desktop.
    if (!target.isFile() || target.isExecutable()) return std::nullopt;
    return QUrl::fromLocalFile(target.filePath());
}

} // namespace

std::optional<QUrl> SafeShellUrl(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty()) return std::nullopt;
    for (QChar c : a)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;

    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = schemeRe.match(a);
    // Only a text without a scheme is read as a path; C:\x matches as scheme "c" and ends in the
    // final refusal.
    if (!m.hasMatch()) return localDocument(a);

    const QString scheme = m.captured(1).toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QUrl url(a, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
        return url;
    }
    if (scheme == QLatin1String("mailto")) {
        const QUrl url(a, QUrl::TolerantMode);
        if (!url.isValid()) return std::nullopt;
        return url;
    }
    if (scheme == QLatin1String("file")) {
        const QUrl url(a, QUrl::TolerantMode);
        if (!url.isValid() || !url.isLocalFile() || url.hasQuery() || url.hasFragment()) return std::nullopt;
        return localDocument(url.toLocalFile());
    }
    return std::nullopt;
}

LaunchResult LaunchChecked(const QString& address)
{
    const std::optional<QUrl> url = SafeShellUrl(address);
    if (!url) return LaunchResult::Refused;
    switch (Shell::launch(*url)) {
    case Desktop::Outcome::Opened: return LaunchResult::Opened;
    case Desktop::Outcome::NoHandler: return LaunchResult::NoProgram;
    case Desktop::Outcome::Failed: break;
    }
    return LaunchResult::Failed;
}

bool LaunchSafely(const QString& address) { return LaunchChecked(address) == LaunchResult::Opened; }

bool LaunchUnderWait(WaitCursorCounter& wait, const QString& address)
{
    if (address.isEmpty()) return false;
    wait.start();
    const bool ok = LaunchSafely(address);
    wait.stop();
    return ok;
}
