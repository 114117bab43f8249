#pragma once
// Common routines of the program's own library: folders and file names, the message box and the
// nesting wait cursor used by the main window and the sending wizard, opening web addresses and
// folders, the packed-text codec, one-element tag helpers and hexadecimal reading.
//
// Folders end with "/" unless empty. Routines with process-wide state (caches, the wait counter) are
// for the UI thread; the text routines may be called from any thread.
#include <QByteArray>
#include <QPoint>
#include <QString>

namespace UCorvo2LIBUtils {

// Folder of the executable; cached.
QString GetApplicationDir();
// The system temporary folder; looked up again when the cached one has disappeared.
QString GetTempDir();
// The folder with a trailing "/": "" stays "", a text ending in "/" stays as it is.
QString NormalDir(const QString& folder);
// Every character a file name should not hold (codes 0-31, " * / : < > ? \ |) becomes "_".
QString NormalizeFileName(const QString& name);
// The name of the last component of an existing path as stored on disk; "" when nothing is found.
QString ShortToLongFileName(const QString& path);
// The path rebuilt component by component from the names found on disk.
QString ShortToLongPath(const QString& path);

// The application's message box (platform Prompter); returns the mb::ID* of the pressed button.
int AppMessageBox(const QString& text, const QString& caption, int flags);
// Nesting wait cursor of this set (the argument is not used).
void StartWait(bool unused = false);
void StopWait();
int WaitCount();

// Opens a web, mail or local-document address with the desktop, under this set's wait cursor.
// Only http, https and mailto addresses and existing local documents and folders given by an absolute
// path are handed over; anything else gives false. The parameters are not handed to the desktop
// (it opens documents, it does not start programs with arguments).
bool OpenWWW(const QString& address, const QString& parameters = {});
// Opens the folder that holds an existing file; false when the file does not exist or the desktop
// refuses.
bool OpenFolderAndSelectFile(const QString& file);

// Packed text: UTF-16LE bytes, zlib at level 9, then upper-case hexadecimal (hex) or one-line Base64.
QByteArray StringToStringZIP(const QString& text, bool hex);
// The inverse. Raises AppError on a hexadecimal text that is odd or holds a non-hex character
// ("HexToBin Error"), on bad Base64, on data that does not inflate completely or leaves bytes after
// the stream, and on an odd number of inflated bytes. Nothing is silently dropped.
QString StringZIPToString(const QByteArray& data, bool hex);
QString StringZIPToString(const QString& data, bool hex);

// Text between the first <tag> and the first </tag> after it; "" when either is missing.
QString ExtractNode(const QString& text, const QString& tag);
// Replaces the content of the first <tag>...</tag>, deletes that element when content is empty, or
// appends a new element when there is none (and content is not empty).
QString ReplaceNode(const QString& text, const QString& tag, const QString& content);
// Reads hexadecimal digits from the left; a character that is no hex digit makes the result false
// while the scan goes on; a value beyond 64 signed bits makes it false too. "" gives true and 0.
bool TryHexToInt(const QString& text, qint64& value);

// The mouse position in screen coordinates (built with the window code).
QPoint GetCursorPos();

} // namespace UCorvo2LIBUtils
