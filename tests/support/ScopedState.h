#pragma once
// Scoped guards for process-wide state that tests change (prompter, clock, sleeper, desktop handler,
// environment folders, settings held in statics). Each puts back what was there before when it goes out of
// scope, so a failed assertion that leaves a test early cannot leak its state into the next test.
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "platform/Shell.h"

#include <QByteArray>
#include <csignal>
#include <sys/resource.h>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace testsupport {

// Installs a process-wide object through its install function (which returns the one it replaced) for
// the scope.
template <class T, T (*Install)(T)>
class ScopedInstalled {
public:
    explicit ScopedInstalled(T value) : FPrevious(Install(std::move(value))) {}
    ~ScopedInstalled() { Install(std::move(FPrevious)); }
    ScopedInstalled(const ScopedInstalled&) = delete;
    ScopedInstalled& operator=(const ScopedInstalled&) = delete;

private:
    T FPrevious;
};

using ScopedPrompter = ScopedInstalled<std::shared_ptr<Prompter>, &Prompter::install>;
using ScopedClock = ScopedInstalled<std::shared_ptr<Clock>, &Clock::install>;
using ScopedSleeper = ScopedInstalled<std::shared_ptr<Sleeper>, &Sleeper::install>;
using ScopedShell = ScopedInstalled<std::function<bool(const QUrl&)>, &Shell::install>;

// A manual clock that is both the clock and the sleeper for the scope.
class ScopedManualClock {
public:
    explicit ScopedManualClock(std::shared_ptr<ManualClock> clock) : FClock(clock), FSleeper(clock) {}

private:
    ScopedClock FClock;
    ScopedSleeper FSleeper;
};

// Sets an environment variable (a folder such as TMPDIR or XDG_DATA_HOME) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : FName(name)
    {
        if (qEnvironmentVariableIsSet(name)) FPrevious = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (FPrevious) qputenv(FName, *FPrevious);
        else qunsetenv(FName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* FName;
    std::optional<QByteArray> FPrevious;
};

// Sets a value of the current user's settings for the scope (a missing value is removed again).
template <class T>
class ScopedRegistryValue {
public:
    ScopedRegistryValue(QString key, QString name, const T& value) : FKey(std::move(key)), FName(std::move(name))
    {
        Registry reg;
        if (reg.valueExists(FKey, FName)) FPrevious = reg.readString(FKey, FName);
        if constexpr (std::is_same_v<T, QString>) reg.writeString(FKey, FName, value);
        else reg.writeInteger(FKey, FName, value);
    }
    ~ScopedRegistryValue()
    {
        Registry reg;
        if (FPrevious) reg.writeString(FKey, FName, *FPrevious);
        else reg.deleteValue(FKey, FName);
    }
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

private:
    QString FKey, FName;
    std::optional<QString> FPrevious;
};
using ScopedRegistryInteger = ScopedRegistryValue<qint64>;
using ScopedRegistryString = ScopedRegistryValue<QString>;

// Gives a process-wide value (format settings, a separator held in a static) another value for the scope.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& target, T value) : FTarget(target), FPrevious(std::exchange(target, std::move(value))) {}
    ~ScopedValue() { FTarget = std::move(FPrevious); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& FTarget;
    T FPrevious;
};

// Sets a value through a getter and a setter for the scope (state kept behind accessors).
template <class T>
class ScopedSetting {
public:
    ScopedSetting(std::function<T()> get, std::function<void(T)> set, T value)
        : FSet(std::move(set)), FPrevious(get())
    {
        FSet(std::move(value));
    }
    ~ScopedSetting() { FSet(FPrevious); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::function<void(T)> FSet;
    T FPrevious;
};

// Lets the process write no file larger than Bytes for the scope (a write beyond it fails with EFBIG
// instead of stopping the process with SIGXFSZ): a write failure that no permission can cause, so that it
// happens for root too.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FPrevious);
        FPreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = FPrevious;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FPrevious);
        ::signal(SIGXFSZ, FPreviousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit FPrevious {};
    sighandler_t FPreviousHandler = SIG_DFL;
};

} // namespace testsupport
