#include "lib/download/TransformGuard.h"

#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <libxslt/xsltInternals.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/download/XsltSharedState.h"

namespace {

thread_local TransformGuard* tGuard = nullptr;
std::atomic<bool> gHooks{false};

// Blocks at least this large are refused once a guard has stopped its transformation: they are what
// runaway strings and output buffers are made of, and libxml2 handles their failure.
constexpr size_t kLargeBlock = 64 * 1024;

qint64 usable(void* p) { return p ? static_cast<qint64>(malloc_usable_size(p)) : 0; }

void hookFree(void* p)
{
    if (TransformGuard* g = tGuard; g && p) g->taken(-usable(p));
    std::free(p);
}

void* hookMalloc(size_t size)
{
    TransformGuard* g = tGuard;
    if (!g) return std::malloc(size);
    if (!g->admit(size)) return nullptr;
    void* p = std::malloc(size);
    g->taken(usable(p));
    return p;
}

void* hookRealloc(void* p, size_t size)
{
    TransformGuard* g = tGuard;
    if (!g) return std::realloc(p, size);
    const qint64 before = usable(p);
    if (static_cast<qint64>(size) > before && !g->admit(size - static_cast<size_t>(before))) return nullptr;
    void* q = std::realloc(p, size);
    if (q || size == 0) g->taken(usable(q) - before);
    return q;
}

char* hookStrdup(const char* s)
{
    if (!s) return nullptr;
    const size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(hookMalloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

} // namespace

void InstallXmlMemoryHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The hooks hand out the C library's own blocks, so blocks taken before they were installed are
        // freed by them just as well.
        xmlMemSetup(hookFree, hookMalloc, hookRealloc, hookStrdup);
        gHooks = true;
    });
}

bool XmlMemoryHooksInstalled() { return gHooks; }

TransformGuard::TransformGuard(qint64 maxBytes, qint64 deadlineMs, const std::atomic<bool>* stop)
    : FOuter(tGuard), FMaxBytes(maxBytes), FDeadlineMs(deadlineMs), FStop(stop),
      FEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs))
{
    tGuard = this;
}

TransformGuard::~TransformGuard() { tGuard = FOuter; }

void TransformGuard::attach(_xsltTransformContext* ctxt)
{
    FCtxt = ctxt;
    if (FReason != Reason::None) stopContext();
}

void TransformGuard::trigger(Reason reason)
{
    if (FReason == Reason::None) FReason = reason;
    stopContext();
}

void TransformGuard::stopContext()
{
    if (!FCtxt) return;
    // libxslt reads its state between instructions only; one XPath expression can run for hours without
    // finishing an instruction. The XPath evaluator counts its operations against opLimit whenever the
    // limit is not 0, and its count does not start again for each expression, so a limit at the count
    // reached makes the running expression fail at its next operation, and every later one as well.
    // The evaluator allocates all the time (node sets, values), so the hooks, which run on this same
    // thread, get here within microseconds of the deadline or the stop: nothing is written from
    // another thread.
    FCtxt->state = XSLT_STATE_STOPPED;
    if (xmlXPathContextPtr xpath = FCtxt->xpathCtxt) xpath->opLimit = std::max<unsigned long>(xpath->opCount, 1);
}

bool TransformGuard::check()
{
    if (FReason != Reason::None) return false;
    if (XsltShared::Stopped(FStop)) trigger(Reason::Stopped);
    else if (std::chrono::steady_clock::now() >= FEnd) trigger(Reason::Deadline);
    return FReason == Reason::None;
}

bool TransformGuard::StoppedOnThisThread()
{
    const TransformGuard* g = tGuard;
    return g && g->FReason != Reason::None;
}

bool TransformGuard::admit(size_t bytes)
{
    if (FReason == Reason::None) {
        // The budget on every call; the stop flags and the clock on every 64th call, microseconds apart
        // (a transformation allocates all the time, and every call here costs it).
        if ((++FCalls & 63) == 0) check();
        if (FReason == Reason::None && FHeld + static_cast<qint64>(bytes) > FMaxBytes) trigger(Reason::Memory);
    }
    return FReason == Reason::None || bytes < kLargeBlock;
}
