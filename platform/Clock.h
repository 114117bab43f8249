#pragma once
// Time and waiting behind an interface, so that tests of one-second polls and ten-second waits run at
// once: tests install a ManualClock, whose sleeps only move its time forward.
#include <QDateTime>
#include <atomic>
#include <memory>
#include <mutex>

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a monotonic scale.
    virtual qint64 monotonicMs() const = 0;

    static Clock& instance();
    // Replaces the process-wide clock (nullptr restores the system one); returns the one it replaced
    // (nullptr when none was installed).
    static std::shared_ptr<Clock> install(std::shared_ptr<Clock> clock);
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(qint64 ms) = 0;

    static Sleeper& instance();
    // As Clock::install.
    static std::shared_ptr<Sleeper> install(std::shared_ptr<Sleeper> sleeper);
};

// A clock that stands still until told to move; as a sleeper it moves by the time slept.
class ManualClock : public Clock, public Sleeper {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    void sleepMs(qint64 ms) override;
    void advanceMs(qint64 ms);
    qint64 totalSleptMs() const { return FSlept.load(); }

private:
    mutable std::mutex FMutex;
    QDateTime FNow;
    qint64 FMono = 0;
    std::atomic<qint64> FSlept{0};
};
