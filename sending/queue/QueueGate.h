#pragma once
// Serialises the exported functions' work on the process-wide queue, which hosts may call from any
// thread. The lock is held only for short pieces of work on the list and its documents, never across
// a network request or a dialog. While a sending wizard is open the queue is the wizard's (its send
// threads write their documents on its thread): a call from another thread waits until the wizard
// closes; a call on the wizard's own thread (a status callback) goes ahead at once, so that it cannot
// wait for itself.
#include <condition_variable>
#include <mutex>
#include <thread>

class TQueueGate {
public:
    // Locks the queue; on a thread other than an open wizard's, first waits until the wizard closes.
    std::unique_lock<std::mutex> Lock();
    // Locks the queue for a call that changes it. Inside an open wizard's callback the queue must not
    // change under the wizard: the lock returned then holds nothing (it converts to false).
    std::unique_lock<std::mutex> LockToChange();
    // With the lock held: marks the wizard open on the calling thread; false when one already is.
    bool OpenWizard();
    // Marks the wizard closed and lets the waiting threads in.
    void CloseWizard();

private:
    // With the lock held: a wizard is open on the calling thread (the call comes from its callback).
    bool InsideWizard() const;

    std::mutex FMutex;
    std::condition_variable FWizardClosed;
    bool FWizardOpen = false;
    std::thread::id FWizardThread;
};

// The one gate of the process-wide queue.
TQueueGate& QueueGate();
