#pragma once
// One send thread: posts its document to the ministry service, sends again while the service asks
// for it (101), polls the status and receipt, and reports every change to the wizard. Every change
// of the document is made on the UI thread, so the wizard's grid and the queue are never read while
// a thread writes them.
#include <QByteArray>
#include <atomic>
#include <memory>
#include <thread>

class TWendra_Form;
class TXMLData;
class TSendDataEDeklaracje;

class TSendThread {
public:
    // Marks the document as being sent and starts at once. Made on the UI thread by the wizard, which
    // keeps it in its thread list until its end handler has run.
    TSendThread(TWendra_Form* form, TXMLData* data);
    ~TSendThread();
    TSendThread(const TSendThread&) = delete;
    TSendThread& operator=(const TSendThread&) = delete;

    // Tells the thread to stop at its next step. A status query under way is broken off; a send under
    // way is not, so that the reference number of a document the ministry may already hold is kept.
    void Terminate()
    {
        FTerminated = true;
        if (!FInSend) FAbort = true;
    }
    // Stops at once, breaking off any request (the window is going away).
    void Abort()
    {
        FTerminated = true;
        FAbort = true;
    }
    bool Terminated() const { return FTerminated.load(); }
    bool Finished() const { return FFinished.load(); }
    TXMLData* XMLData() const { return FXMLData; }
    // Waits for the thread's function to return (only once it has finished, or while events are
    // pumped by the caller: the thread may be waiting for the UI thread).
    void Join();
    // The wizard's end handler runs for this thread unless detached.
    bool FEndHandlerAttached = true;

private:
    void Execute();
    bool CallExecute1(const QByteArray& signedData, const QByteArray& signedAttachment);
    bool CallExecute2();
    // Runs on the UI thread and waits.
    template <typename Fn> void Sync(Fn&& fn);

    TXMLData* FXMLData;
    TWendra_Form* FForm;
    bool FCallExecute_ok = false;
    std::unique_ptr<TSendDataEDeklaracje> FCallExecute_SendData;
    std::atomic<bool> FTerminated{false};
    // Breaks off the request under way; raised by a stop only outside the sending phase.
    std::atomic<bool> FAbort{false};
    std::atomic<bool> FInSend{true};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
