/*
 * Holds the process-wide desktop behind a mutex; while none is installed, instance supplies a base
 * Desktop that opens nothing and shows no cursor.
 */
#include "platform/Desktop.h"

#include <mutex>
#include <utility>

namespace {
std::mutex gDesktopMutex;
std::shared_ptr<Desktop> gDesktop;
} // namespace

bool Desktop::openUrl(const QUrl&) { return false; }
// A subclass overriding only openUrl still gets a matching launch, but one that never answers
// NoHandler.
Desktop::Outcome Desktop::launch(const QUrl& url) { return openUrl(url) ? Outcome::Opened : Outcome::Failed; }
bool Desktop::setWaitCursor() { return false; }
void Desktop::restoreCursor() {}

std::shared_ptr<Desktop> Desktop::instance()
{
    std::lock_guard lock(gDesktopMutex);
    if (!gDesktop) gDesktop = std::make_shared<Desktop>();
    return gDesktop;
}

void Desktop::install(std::shared_ptr<Desktop> desktop)
{
    std::lock_guard lock(gDesktopMutex);
    gDesktop = std::move(desktop);
}
