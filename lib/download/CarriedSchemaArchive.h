#pragma once
// The archive of code schemas compiled into the program (resource "xsdFiles.hta"). It never changes while
// the program runs, so it is read and its directory parsed once per process, on first need, and then
// shared read-only by every generator and thread.
#include <QByteArray>
#include <QString>
#include <optional>

class tHTAFile;

namespace CarriedSchemaArchive {

// The archive; nullptr when the program carries none or it cannot be read.
const tHTAFile* Archive();
// The bytes of the entry of that file name (as the archive gives them), or nothing when it has none.
std::optional<QByteArray> Entry(const QString& fileName);

} // namespace CarriedSchemaArchive
