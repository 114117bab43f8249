#pragma once
// File names as the system keeps them: bytes, which need not be UTF-8 (a file copied from Windows keeps
// its Windows-1250 name). Folders are read and files opened by those bytes, so such a file is found and
// opened; a name is decoded only to be shown: UTF-8 when its bytes are valid UTF-8, else Windows-1250.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace RawFileNames {

// The bytes of a path the program made itself (a Qt text path).
QByteArray Of(const QString& path);
// The path to show a person: each part between "/" decoded on its own (a UTF-8 folder may hold a
// Windows-1250 name).
QString Shown(QByteArrayView path);
// folder + "/" + name.
QByteArray Join(const QByteArray& folder, const QByteArray& name);
// Names of the regular files of a folder (links followed), in byte order; none when it cannot be read.
std::vector<QByteArray> FilesIn(const QByteArray& folder);

enum class ReadFailure { None, Missing, NotAFile, TooLarge, Unreadable };
struct ReadResult {
    std::optional<QByteArray> bytes;
    ReadFailure failure = ReadFailure::None;
};
// The whole content of a regular file of at most maxBytes bytes.
ReadResult Read(const QByteArray& path, qint64 maxBytes);

} // namespace RawFileNames
