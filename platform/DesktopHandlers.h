#pragma once
// Whether the desktop has a program for an address, asked of the desktop's own tool (xdg-mime, which
// the launcher xdg-open asks too), so that a launch that cannot work is known before anything starts.
#include <QUrl>

namespace DesktopHandlers {

enum class Answer {
    Registered,   // a program is registered for it
    None,         // the desktop knows of no program for it
    Unknown,      // the desktop could not be asked (no xdg-mime, or no answer in time)
};

// For a web or mail address the program registered for its scheme ("x-scheme-handler/mailto"); for a
// local file or folder the one for its type.
Answer handlerFor(const QUrl& url);

} // namespace DesktopHandlers
