/*
 * Keeps one process-wide clock and one sleeper, each made on first use and replaceable through
 * install. A single mutex guards both pointers. The manual clock can serve as either: a sleep adds
 * to its total and moves both its times forward without waiting.
 */
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QThread>
#include <utility>

namespace {

class SystemClock : public Clock {
public:
    SystemClock() { FTimer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return FTimer.elapsed(); }

private:
    QElapsedTimer FTimer;
};

class SystemSleeper : public Sleeper {
public:
    void sleepMs(qint64 ms) override
    {
        // A negative wait cast to unsigned would become an enormous one, so only positive values
        // get through.
        if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
    }
};

std::mutex gMutex;
std::shared_ptr<Clock> gClock;
std::shared_ptr<Sleeper> gSleeper;

} // namespace

Clock& Clock::instance()
{
    std::lock_guard lock(gMutex);
    if (!gClock) gClock = std::make_shared<SystemClock>();
    // The reference is used after the lock is gone, so whoever swaps the clock must keep the
    // returned pointer while others may still use the old one.
    return *gClock;
}

std::shared_ptr<Clock> Clock::install(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(gMutex);
    return std::exchange(gClock, std::move(clock));
}

Sleeper& Sleeper::instance()
{
    std::lock_guard lock(gMutex);
    if (!gSleeper) gSleeper = std::make_shared<SystemSleeper>();
    return *gSleeper;
}

std::shared_ptr<Sleeper> Sleeper::install(std::shared_ptr<Sleeper> sleeper)
{
    std::lock_guard lock(gMutex);
    return std::exchange(gSleeper, std::move(sleeper));
}

ManualClock::ManualClock(QDateTime start) : FNow(std::move(start)) {}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(FMutex);
    return FNow;
}

qint64 ManualClock::monotonicMs() const
{
    std::lock_guard lock(FMutex);
    return FMono;
}

void ManualClock::sleepMs(qint64 ms)
{
    // The total is atomic and counted outside the lock, because advanceMs takes FMutex itself and
    // that mutex is not recursive.
    FSlept += ms;
    advanceMs(ms);
}

void ManualClock::advanceMs(qint64 ms)
{
    std::lock_guard lock(FMutex);
    FNow = FNow.addMSecs(ms);
    FMono += ms;
}
