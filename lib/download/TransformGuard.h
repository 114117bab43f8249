#pragma once
// What one transformation may cost on its own thread: memory taken through libxml2's allocator, and
// time. libxml2's allocator functions are process-wide; the hooks installed once at start-up pass every
// call straight through unless a guard is active on the calling thread, so other threads are unaffected.
// When the budget is spent, the deadline passes or the operation is stopped, the transformation context
// attached to the guard is set to XSLT_STATE_STOPPED (libxslt then unwinds at its next instruction), the
// XPath expression it is evaluating fails at its next operation, and from then on no large block is handed
// out on that thread while the guard lasts.
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>

struct _xsltTransformContext;

// Installs the allocator hooks (idempotent); called by InstallXmlEntityLoader before libxml2 is used.
void InstallXmlMemoryHooks();
bool XmlMemoryHooksInstalled();

class TransformGuard {
public:
    enum class Reason { None, Memory, Deadline, Stopped };

    // maxBytes: most bytes held at once through libxml2 on this thread while the guard lasts; deadlineMs:
    // the longest it may last; `stop` (may be nullptr) and the process-wide cancel flag stop it.
    TransformGuard(qint64 maxBytes, qint64 deadlineMs, const std::atomic<bool>* stop);
    ~TransformGuard();
    TransformGuard(const TransformGuard&) = delete;
    TransformGuard& operator=(const TransformGuard&) = delete;

    // The context to stop (nullptr: none any more).
    void attach(_xsltTransformContext* ctxt);
    Reason reason() const { return FReason; }
    qint64 maxBytes() const { return FMaxBytes; }
    qint64 deadlineMs() const { return FDeadlineMs; }
    std::chrono::steady_clock::time_point deadline() const { return FEnd; }
    // Checks the stop flags and the deadline now.
    bool check();
    // Whether the innermost guard of the calling thread has stopped its operation.
    static bool StoppedOnThisThread();

    // Used by the hooks.
    bool admit(size_t bytes);
    // Blocks freed here that were taken before (or elsewhere) never count below nothing.
    void taken(qint64 bytes) { FHeld = std::max<qint64>(0, FHeld + bytes); }

private:
    void trigger(Reason reason);
    void stopContext();
    TransformGuard* FOuter;
    qint64 FMaxBytes, FDeadlineMs;
    const std::atomic<bool>* FStop;
    std::chrono::steady_clock::time_point FEnd;
    _xsltTransformContext* FCtxt = nullptr;
    qint64 FHeld = 0;
    unsigned FCalls = 0;
    Reason FReason = Reason::None;
};
