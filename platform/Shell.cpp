#include "platform/Shell.h"

#include <QDesktopServices>
#include <mutex>

namespace {
std::mutex gShellMutex;
std::function<bool(const QUrl&)> gHandler;
} // namespace

namespace Shell {

bool open(const QUrl& url)
{
    std::function<bool(const QUrl&)> handler;
    {
        std::lock_guard lock(gShellMutex);
        handler = gHandler;
    }
    if (handler) return handler(url);
    return QDesktopServices::openUrl(url);
}

void install(std::function<bool(const QUrl&)> handler)
{
    std::lock_guard lock(gShellMutex);
    gHandler = std::move(handler);
}

} // namespace Shell
