#pragma once
// For a command-line tool that transforms downloaded stylesheets in its own process: a transformation
// the guard cannot stop (one long node-set comparison or sort inside libxslt never gets back to it) ends
// the whole process. While a transformation is armed and its time (the guard's deadline and grace) has
// passed, a thread of its own writes the tool's error lines on standard error with write(2) and ends the
// process with the tool's error code, without running anything of the stuck transformation's thread.
#include <QByteArray>
#include <chrono>

namespace TransformWatchdog {

// Turns the watchdog on for this process (idempotent; the first exit code stays).
void Enable(int exitCode);
bool Enabled();

// While it lives, the process ends at `at` unless it has gone by then; `lines` is what is written first.
class Armed {
public:
    Armed(std::chrono::steady_clock::time_point at, QByteArray lines);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

} // namespace TransformWatchdog
