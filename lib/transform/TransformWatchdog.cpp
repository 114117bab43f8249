/*
 * One detached thread sleeps on a condition variable until a deadline is set, then until it
 * passes, and ends the process if that same deadline still stands. Enable starts the thread once;
 * an Armed object sets the deadline with its lines, and its destructor clears the deadline. They
 * share one State under its mutex, with room for a single deadline at a time.
 */
#include "lib/transform/TransformWatchdog.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace TransformWatchdog {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool enabled = false;
    int exitCode = 1;
    std::optional<std::chrono::steady_clock::time_point> at;
    QByteArray lines;
};

// Never destroyed: the watchdog's thread waits on it until the process ends.
State& state()
{
    static State* s = new State;
    return *s;
}

[[noreturn]] void endProcess(const QByteArray& lines, int exitCode)
{
    for (qsizetype done = 0; done < lines.size();) {
        const ssize_t n = ::write(STDERR_FILENO, lines.constData() + done, static_cast<size_t>(lines.size() - done));
        if (n <= 0) break;
        done += n;
    }
    ::_exit(exitCode);
}

void watch()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    while (true) {
        if (!s.at) {
            s.changed.wait(lock);
            continue;
        }
        const auto at = *s.at;
        // The lock is held again when the wait returns, so a deadline cleared or replaced
        // meanwhile no longer equals the copy and the process lives on.
        if (s.changed.wait_until(lock, at) == std::cv_status::timeout && s.at == at) endProcess(s.lines, s.exitCode);
    }
}

} // namespace

void Enable(int exitCode)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.enabled) return;
    s.enabled = true;
    s.exitCode = exitCode;
    std::thread(watch).detach();
}

bool Enabled()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.enabled;
}

Armed::Armed(std::chrono::steady_clock::time_point at, QByteArray lines)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.at = at;
    s.lines = std::move(lines);
    s.changed.notify_all();
}

Armed::~Armed()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.at.reset();
    s.changed.notify_all();
}

} // namespace TransformWatchdog
