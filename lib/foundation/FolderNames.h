#pragma once
// Folder-name helpers shared by both sets of common routines ("/" is the separator).
#include <QString>

namespace folder_names {
// "" stays ""; a text ending in "/" stays; anything else gets "/" appended.
QString normalDir(const QString& folder);
// Name of the last component of an existing path as found on disk; "" when not found.
QString longFileName(const QString& path);
// Every component replaced by the name found on disk, from the last separator to the first; a
// component that is not found contributes an empty name; the part before the first "/" stays.
QString longPath(const QString& path);
// The file of a path written for a file system that ignores letter case ("\\" read as "/"): each part
// of the path is matched without regard to case when it does not exist as written, an entry of the
// exact name tried before those that differ from it only in case. A relative path is taken from baseDir (the
// current folder when baseDir is empty). "" when there is no such file.
QString findFileIgnoringCase(const QString& name, const QString& baseDir);
}
