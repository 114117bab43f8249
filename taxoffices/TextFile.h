#pragma once
// Whole-file reading and writing for the string list's files. Paths are UTF-8 (the file system's
// own bytes). Neither function throws for a file problem: false means nothing was read or written.
#include <cstddef>
#include <functional>
#include <string>

namespace urvena {

// Files larger than this are refused rather than read into memory.
constexpr std::size_t kMaxTextFileBytes = 256u * 1024u * 1024u;

// Reads a regular file from start to end, handing each piece to Take as it arrives, so that a caller
// converting the text keeps no second copy of the whole file. False when the file is missing,
// unreadable, not a regular file or too large, or when Take refuses a piece.
bool readTextFile(const std::string& path, const std::function<bool(const char* data, std::size_t size)>& take);

// Writes the bytes as the file's whole new contents, under a temporary name renamed into place,
// through symbolic links onto the file they lead to; what is not a regular file (or nothing) is
// refused and left as it was (platform/ReplaceFileCore.h). An existing target keeps its permissions.
bool writeFileReplacing(const std::string& path, const std::string& bytes);

} // namespace urvena
