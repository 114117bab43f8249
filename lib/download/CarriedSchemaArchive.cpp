/*
 * Loads the archive from the program's resources into memory once, then copies single entries out
 * of it, with failures reported as nullptr or nullopt rather than as exceptions of the standard
 * kind.
 */
#include "lib/download/CarriedSchemaArchive.h"

#include "lib/container/UHTAFiles.h"
#include "lib/container/UResourceMan.h"

#include <QBuffer>
#include <memory>

namespace CarriedSchemaArchive {

namespace {

std::unique_ptr<const tHTAFile> readArchive()
{
    QBuffer resource;
    resource.open(QIODevice::WriteOnly);
    if (!UResourceMan::ResLoad(QStringLiteral("xsdFiles.hta"), resource)) return nullptr;
    auto archive = std::make_unique<tHTAFile>();
    // A device has to be closed before it can be opened in another mode; opening it for reading
    // also puts the position back to 0.
    resource.close();
    resource.open(QIODevice::ReadOnly);
    try {
        archive->LoadFromStream(&resource);
    } catch (const std::exception&) {
        return nullptr;
    }
    return archive;
}

} // namespace

const tHTAFile* Archive()
{
    // Initialised once even when threads arrive together; a nullptr is kept too, so a failed load
    // is not retried.
    static const std::unique_ptr<const tHTAFile> archive = readArchive();
    return archive.get();
}

std::optional<QByteArray> Entry(const QString& fileName)
{
    const tHTAFile* archive = Archive();
    if (!archive) return std::nullopt;
    QBuffer entry;
    entry.open(QIODevice::WriteOnly);
    try {
        archive->CopyToStream(&entry, fileName);
    } catch (const std::exception&) {
        return std::nullopt;   // not in the archive
    }
    if (entry.data().isEmpty()) return std::nullopt;
    return entry.data();
}

} // namespace CarriedSchemaArchive
