#pragma once
// Writing a whole file under a temporary name and renaming it into place, for every writer of the program
// and for Urvena.D32 (which links only the C++ standard library, so this part uses no Qt).
//
// A name is written through symbolic links onto the file they finally lead to (replacing the link would
// turn it into a plain file and leave its target with the old text). What the name finally leads to must
// be a regular file or nothing; a folder, device, FIFO or socket is refused, as is a link leading nowhere
// or a chain of links without end, and then nothing is created or replaced. So is a file the user may read
// but not write (as a shell's ">" refuses it), and a link that another user may have planted in a shared
// folder (refusedSharedFolderLink). Paths and messages are UTF-8 bytes; messages are Polish and name both
// the name and what it leads to.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace filereplace {

// What is done with the file a name leads to, for the wording of a refusal.
enum class Access { Write, Read };

// The rule the kernel applies to symbolic links in shared folders when fs.protected_symlinks is set, kept
// here whatever the machine's setting: a link lying in a folder that everyone may write to and that has
// the sticky bit (as /tmp) is followed only when it belongs to the user the program runs as or to the
// folder's owner; anyone else may have planted it there to lead a write (or a read of a file the program
// keeps) to another file. Every link on the way to Name is checked, the last one too unless FollowLast is
// false. Empty when all may be followed, else the Polish reason naming the name, the link and its owner.
std::string refusedSharedFolderLink(const std::string& name, Access access, bool followLast = true);

// The Polish words for a system error number ("brak uprawnień", "brak miejsca na dysku", ...).
std::string reasonOf(int error);

// Makes Folder with its missing parents. False and the Polish reason, which says what stands in the way
// (a file, a FIFO, a link leading nowhere, missing permission), when it cannot be made.
bool makeFolders(const std::string& folder, std::string& error);

// Reads the whole of a file the program keeps (its settings): links by the rule above, and only a regular
// file is opened (a FIFO would block the reader, opening a device can act on it). A name with nothing
// behind it reads as missing (ok, not exists).
struct ReadResult {
    bool ok = false;
    bool exists = false;
    std::string data;
    std::string error;   // the Polish reason when !ok
};
ReadResult readKeptFile(const std::string& name, std::size_t maxSize);

// Why a write at Name would be refused now, found without writing anything: the name (resolveWriteTarget),
// or a folder in which no file can be made. Empty when the write would be tried. A file another program
// holds locked is no reason: it is waited for.
std::string whyNotWritable(const std::string& name);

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
