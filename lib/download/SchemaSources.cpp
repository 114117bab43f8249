/*
 * Looks for a schema first in the given folders and then among the copies built into the program,
 * and returns its bytes with a label of their origin. An address is turned into a host/path key
 * for the disk and into a carried name for the resources, while other references shrink to their
 * last part. Nothing is downloaded here; nullopt leaves the next step to the caller.
 */
#include "lib/download/SchemaSources.h"

#include "lib/container/UResourceMan.h"
#include "lib/download/CarriedSchemaArchive.h"
#include "lib/download/CarriedSchemas.h"
#include "lib/download/SchemaFetch.h"
#include "lib/download/StyleDownload.h"
#include "lib/foundation/FolderNames.h"

#include <QDir>
#include <QFile>

namespace SchemaSources {

namespace {

// The last part of a location, "/" and "\" both read as separators.
QString lastPart(const QString& location)
{
    // Without a separator lastIndexOf gives -1, so mid(0) keeps the whole name; "xsd\a.xsd" gives
    // "a.xsd", and a trailing separator gives "".
    QString s = location;
    s.replace(u'\\', u'/');
    return s.mid(s.lastIndexOf(u'/') + 1);
}

} // namespace

QString FileInFolder(const QString& reference, const QString& folder)
{
    const QString relative =
        SchemaFetch::IsAddress(reference) ? StyleDownload::CachePathOf(reference) : lastPart(reference);
    if (relative.isEmpty() || folder.isEmpty()) return {};
    return folder_names::findFileIgnoringCase(relative, folder);
}

QStringList DiskFolders(const QString& programFolder)
{
    return {programFolder, QDir::currentPath()};
}

std::optional<Found> OnDiskOrCarried(const QString& reference, const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString path = FileInFolder(reference, folder);
        QFile file(path);
        // A file that is found but cannot be opened does not end the search: the next folder is
        // tried, then the carried copy.
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) return Found{file.readAll(), path};
    }
    // Carried schemas: an address only by the one published there, a file name by that name.
    const QString fileName = SchemaFetch::IsAddress(reference) ? CarriedSchemas::NameForAddress(reference) : lastPart(reference);
    if (fileName.isEmpty()) return std::nullopt;
    if (std::optional<QByteArray> res = UResourceMan::ResFileBytes(fileName)) return Found{*res, QStringLiteral("res:") + fileName};
    if (std::optional<QByteArray> entry = CarriedSchemaArchive::Entry(fileName))
        return Found{*entry, QStringLiteral("res:") + fileName};
    return std::nullopt;
}

} // namespace SchemaSources
