#pragma once
// Which addresses the program hands to the desktop: web pages (http, https), mail (mailto) and
// existing local documents or folders named by an absolute path. Anything else (other schemes,
// relative or missing paths, programs) is refused, so that text from a file or a page can never
// make the desktop run something.
#include <QString>
#include <QUrl>
#include <optional>

class WaitCursorCounter;

// The address as the desktop will get it, or nothing when it is refused.
std::optional<QUrl> SafeShellUrl(const QString& address);
// How handing an address over ended.
enum class LaunchResult {
    Refused,     // not an address the program hands to the desktop
    Opened,      // the desktop took it
    NoProgram,   // the desktop has no program for it
    Failed,      // the launch failed for another reason
};
// SafeShellUrl, then the desktop.
LaunchResult LaunchChecked(const QString& address);
// LaunchChecked; false unless the desktop took the address.
bool LaunchSafely(const QString& address);
// LaunchSafely under the given wait cursor, for the common-routine sets that each keep their own.
bool LaunchUnderWait(WaitCursorCounter& wait, const QString& address);
