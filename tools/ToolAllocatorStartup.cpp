// Linked as an object into every command-line tool (dravix_link_tool): the allocator is bounded before
// the tool's main runs, so no tool can forget it.
#include "platform/ToolAllocator.h"

namespace {
const bool allocatorBounded = (ToolAllocator::bound(), true);
} // namespace
