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
}
