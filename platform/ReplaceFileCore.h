#pragma once
// Writing a whole file under a temporary name and renaming it into place, for every writer of the program
// and for Urvena.D32 (which links only the C++ standard library, so this part uses no Qt).
//
// A name is written through symbolic links onto the file they finally lead to (replacing the link would
// turn it into a plain file and leave its target with the old text). What the name finally leads to must
// be a regular file or nothing; a folder, device, FIFO or socket is refused, as is a link leading nowhere
// or a chain of links without end, and then nothing is created or replaced. Paths and messages are UTF-8
// bytes; messages are Polish and name both the name and what it leads to.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace filereplace {

// The file a write at a name replaces or makes.
struct WriteTarget {
    std::string path;     // the name itself, or where its links finally lead
    bool exists = false;  // a regular file is there (else nothing is)
    mode_t mode = 0;      // its permissions when it exists
};

// Resolves Name as described above. False and a message when the name may not be written. Without
// FollowLinks a symbolic link at Name is itself the target, replaced by the new file: for a private
// folder such as the download cache, where a link must never lead a write out of it.
bool resolveWriteTarget(const std::string& name, WriteTarget& target, std::string& error, bool followLinks = true);

struct Options {
    bool followLinks = true;                     // see resolveWriteTarget
    mode_t newFileMode = 0666;                   // a new file's permissions, less the umask
    bool onlyIfMissing = false;                  // a file that is there (or appears meanwhile) is left alone
    bool fixedTemporaryName = false;             // one writer at a time (the caller's lock): see openTemporary
    std::function<bool(int fd)> beforePublish;   // runs on the written, flushed file before it gets the name
    bool keepOpen = false;                       // the published file stays open: Result::fd
};

struct Result {
    bool ok = false;
    bool existed = false;   // with onlyIfMissing: a file was there, nothing was written
    int fd = -1;            // with keepOpen, the published file's descriptor (the caller closes it)
    std::string target;     // the file written
    std::string error;      // why not, when !ok and !existed
};

// Writes Data as the whole new contents of Name: a new file beside the target (an existing target's
// permissions kept), flushed to disk and renamed over it, so the target holds either its old or its whole
// new contents. On failure nothing under any name has changed and no temporary file is left.
Result replaceFile(const std::string& name, const char* data, std::size_t size, const Options& options = {});

} // namespace filereplace
