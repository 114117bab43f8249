#pragma once
// Whole-file reading and writing for the string list's files. Paths are UTF-8 (the file system's
// own bytes). Neither function throws for a file problem: false means nothing was read or written.
#include <cstddef>
#include <string>

namespace urvena {

// Files larger than this are refused rather than read into memory.
constexpr std::size_t kMaxTextFileBytes = 256u * 1024u * 1024u;

// Reads a regular file whole; false when it is missing, unreadable, not a regular file or too large.
bool readTextFile(const std::string& path, std::string& bytes);

// Writes the bytes to a new file beside the target and renames it over the target, so the target
// holds either its old or its whole new contents. An existing target keeps its permissions.
bool writeFileReplacing(const std::string& path, const std::string& bytes);

} // namespace urvena
