#pragma once
// Reading the private cache without following symbolic links: a file or folder below the cache's root
// that was replaced by a link (to /etc/passwd, to a folder elsewhere) is never read through and never
// written into. Only the root itself is taken as it is.
#include <QByteArray>
#include <QString>
#include <optional>

namespace CacheFiles {

enum class Found {
    File,       // a plain file, reached through plain folders
    Missing,    // nothing there (or a folder on the way is missing)
    Refused,    // a link, or something other than a plain file, on the way or at the end
};

// What stands at root + relative ("host/path/name.xsd").
Found Look(const QString& root, const QString& relative);
// The plain file at root + relative, at most `maxBytes` long; nullopt when it is not a plain file
// reached through plain folders, or is longer, or cannot be read.
std::optional<QByteArray> Read(const QString& root, const QString& relative, qint64 maxBytes);
// Whether the folders that lead from root to root + relative (the file itself left out) are plain
// folders or still missing: a download may then be written there.
bool FoldersArePlain(const QString& root, const QString& relative);

} // namespace CacheFiles
