#pragma once
// Handing an address or a document to the desktop (through Desktop), the part of the Windows shell
// that the program uses. Tests install a handler that records what would be opened.
#include "platform/Desktop.h"

#include <QUrl>
#include <functional>

namespace Shell {
// Opens the address with the desktop's default handler; true when the desktop accepted it.
bool open(const QUrl& url);
// open, telling a desktop without a program for the address apart from other failures (an installed
// handler stands in for the desktop's programs: it opens or fails).
Desktop::Outcome launch(const QUrl& url);
// Replaces the desktop handler (an empty function restores it); returns the handler it replaced.
std::function<bool(const QUrl&)> install(std::function<bool(const QUrl&)> handler);
}
