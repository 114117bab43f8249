/*
 * Opens URLs through one replaceable handler, falling back to Desktop while none is installed;
 * gShellMutex guards that shared handler.
 */
#include "platform/Shell.h"

#include "platform/Desktop.h"

#include <mutex>
#include <utility>

namespace {
std::mutex gShellMutex;
std::function<bool(const QUrl&)> gHandler;
} // namespace

namespace Shell {

bool open(const QUrl& url) { return launch(url) == Desktop::Outcome::Opened; }

Desktop::Outcome launch(const QUrl& url)
{
    std::function<bool(const QUrl&)> handler;
    {
        // Only the copy is made under the lock: a handler that itself calls install or launch
        // would otherwise deadlock.
        std::lock_guard lock(gShellMutex);
        handler = gHandler;
    }
    if (handler) return handler(url) ? Desktop::Outcome::Opened : Desktop::Outcome::Failed;
    return Desktop::instance()->launch(url);
}

std::function<bool(const QUrl&)> install(std::function<bool(const QUrl&)> handler)
{
    std::lock_guard lock(gShellMutex);
    return std::exchange(gHandler, std::move(handler));
}

} // namespace Shell
