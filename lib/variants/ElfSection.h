#pragma once
// Reads one named section of an ELF file from its section headers, without loading the file.
// Every offset and size is checked against the file; anything that does not add up gives nothing.
#include <QByteArray>
#include <QString>
#include <optional>

namespace ElfSection {
// The bytes of the first section called name, or nothing when the file is no ELF file, has no such
// section, or the section is larger than maxSize.
std::optional<QByteArray> read(const QString& fileName, const QByteArray& name, qint64 maxSize = 1 << 20);
}
