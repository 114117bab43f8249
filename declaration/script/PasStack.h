#pragma once
// Whether the running thread's stack is close to its end, so deep recursion of a script (or of the
// reader on a deeply nested text) ends with an error instead of a crash.
#include <cstddef>

namespace pas::detail {
bool stackNearlyFull();
} // namespace pas::detail
