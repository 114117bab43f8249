#pragma once
// Handing an address or a document to the desktop (through Desktop), the part of the Windows shell
// that the program uses. Tests install a handler that records what would be opened.
#include <QUrl>
#include <functional>

namespace Shell {
// Opens the address with the desktop's default handler; true when the desktop accepted it.
bool open(const QUrl& url);
// Replaces the desktop handler (an empty function restores it); returns the handler it replaced.
std::function<bool(const QUrl&)> install(std::function<bool(const QUrl&)> handler);
}
