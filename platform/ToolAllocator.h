#pragma once
// Allocator settings for the command-line tools. A tool runs one job and exits: one malloc arena is enough
// (a worker thread would otherwise get an arena of its own, whose freed memory other threads cannot reuse),
// and memory freed at the top of the heap goes back to the system at once instead of being kept for later.
// Every tool calls it before its main (tools/ToolAllocatorStartup.cpp).
#include <malloc.h>

namespace ToolAllocator {

inline void bound()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

} // namespace ToolAllocator
