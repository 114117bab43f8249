/*
 * One mutex guards the wizard flag and its owner thread; a condition variable holds other threads
 * back until CloseWizard resets both.
 */
#include "sending/queue/QueueGate.h"

std::unique_lock<std::mutex> TQueueGate::Lock()
{
    std::unique_lock lock(FMutex);
    FWizardClosed.wait(lock, [this] { return !FWizardOpen || FWizardThread == std::this_thread::get_id(); });
    return lock;
}

std::unique_lock<std::mutex> TQueueGate::LockToChange()
{
    std::unique_lock lock = Lock();
    if (InsideWizard()) lock.unlock();
    return lock;
}

bool TQueueGate::InsideWizard() const { return FWizardOpen && FWizardThread == std::this_thread::get_id(); }

bool TQueueGate::OpenWizard()
{
    if (FWizardOpen) return false;
    FWizardOpen = true;
    FWizardThread = std::this_thread::get_id();
    return true;
}

// Takes FMutex itself, so the calling thread must not still hold a lock from this gate.
void TQueueGate::CloseWizard()
{
    {
        std::lock_guard lock(FMutex);
        FWizardOpen = false;
        FWizardThread = {};
    }
    // Wakes all waiters, since each may now pass.
    FWizardClosed.notify_all();
}

TQueueGate& QueueGate()
{
    static TQueueGate gate;
    return gate;
}
