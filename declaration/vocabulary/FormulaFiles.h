#pragma once
// The file and attachment functions of the form formulas. The size of the ZIP archive the attachments
// would make is asked of the program's own exported function ZIPDataSize, found by name at run time:
// this layer does not link the sending layer that defines it.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace FormulaFiles {
// The files of the model's attachment lines ("path=value"), empty names left out.
QStringList AttachedFiles(const QStringList& attachmentLines);
// The archive size; 0 for no files or when the size function is not exported. Raises AppError naming
// the file when a file cannot be read.
qint64 GetAttachmentsSize(const QStringList& files);
// The archive size is at most the limit (0: 5,242,880 bytes); true for no files. Raises AppError when
// the size cannot be found out (a file that cannot be read, no size function).
bool CheckAttachmentsSize(const QStringList& files, std::int64_t limit);
// "1,5 KB": the size in B, KB, MB or GB with at most two decimals and the process's decimal separator.
QString FormatByteSize(std::int64_t n);
// True only for an absolute, normalised path of an existing file.
bool FileExists(const QString& path);
QString ExtractFileName(const QString& path);
// The file's extension matches the wanted one (given as an extension, ".ext" or a media type
// "type/ext"; jpg/jpeg and tif/tiff count as one).
bool CheckFileExt(const QString& file, const QString& extension);

// The size function as found in the running program; nullptr when absent.
using TZIPDataSize = std::int32_t (*)(const char16_t* const* files, std::int32_t last);
TZIPDataSize FindZIPDataSize();
// Tests put another answer in place of the look-up (nullptr: none found); Reset goes back to it.
void OverrideZIPDataSize(TZIPDataSize fn);
void ResetZIPDataSize();
} // namespace FormulaFiles
