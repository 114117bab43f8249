#pragma once
// The program's one rule for finding a schema file that a declaration names, followed alike by the
// generator reading the schema and by the view validating a declaration against it: a file on disk
// (the program's folder, then the current folder), then the copy the program carries (a raw-data
// resource or an entry of the code-schema archive), then the copy in the private cache, then a download
// into the cache. The first two are here; the cache and the download are SchemaFetch's (the generator)
// and StyleResolver's (the view).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace SchemaSources {

// The file for the reference in the folder: an address only by the file kept under its own host and
// path, a file name (or the last part of a path) by that name; letter case as folder_names finds it.
// "" when the folder has none.
QString FileInFolder(const QString& reference, const QString& folder);

// The program's own folder and the current folder, in that order.
QStringList DiskFolders(const QString& programFolder);

struct Found {
    QByteArray bytes;
    QString shown;   // where it came from: the file's path, or "res:" and the carried file's name
};

// The schema from the first folder that has it, else the carried copy: an address only by the schema
// published there, a file name by that name. Nothing when neither has it.
std::optional<Found> OnDiskOrCarried(const QString& reference, const QStringList& folders);

} // namespace SchemaSources
