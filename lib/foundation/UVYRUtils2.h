#pragma once
// Common routines of the VYR library: folders, command-line switches, the message box and the nesting
// wait cursor used by the engine binding, the HTML windows and the report log, opening addresses and
// mail, version comparison, process-unique identifiers, small text helpers, form placement and the
// list of objects released at program end.
//
// Folders end with "/" unless empty. Routines with process-wide state are for the UI thread; the text
// routines may be called from any thread.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QBuffer;
class QByteArray;
class QIODevice;
class QWidget;

namespace UVYRUtils2 {

// --- folders -------------------------------------------------------------------------------------
// Folder of the executable; cached.
QString GetApplicationDir();
// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share (never the program folder,
// which is not writable); cached.
QString GetUserAppDataDir();
// The folder shared by all users' programs; on Linux the same as GetUserAppDataDir. Cached.
QString GetLocalAppDataDir();
QString NormalDir(const QString& folder);
QString ShortToLongFileName(const QString& path);
QString ShortToLongPath(const QString& path);

// --- command line --------------------------------------------------------------------------------
// Parameters 1..n of the program (not the executable), built once on the first query.
QStringList AppParamList();
// True when the switch is present: name=value, -name=value, /name=value, name, -name or /name.
bool IsAppParam(const QString& name);
// Text after the first "=" of the matched switch; "" when it has none or none matches. Every form with
// "=" is tried before the bare ones; names compare without regard to case.
QString AppParamValue(const QString& name);
// Sets the parameter list (a host without a command line, and tests).
void SetAppParamList(const QStringList& params);

// --- message box and wait cursor -----------------------------------------------------------------
int AppMessageBox(const QString& text, const QString& caption, int flags);
void StartWait();
void StopWait();
int WaitCount();

// --- shell and mail ------------------------------------------------------------------------------
// As UCorvo2LIBUtils::OpenWWW (only http, https, mailto and existing local documents), under this
// set's wait cursor.
bool OpenWWW(const QString& address, const QString& parameters = {});
// The mailto address OpenMail opens.
QString MailToAddress(const QString& address, const QString& subject, const QString& body,
                      const QString& attachment);
bool OpenMail(const QString& address, const QString& subject = {}, const QString& body = {},
              const QString& attachment = {});
// LF -> %0A, CR dropped, space -> %20; nothing else changes.
QString TextToMailText(const QString& text);
// Hands a message to the user's mail client (attachments as comma text). The recipient name is not
// used. A failure is shown in a box captioned "Drukowanie" (a desktop without a mail program with
// NoMailProgramText, any other failure with the text of code 0); nothing is returned.
void SendMailDef(const QString& recipient, const QString& recipientName, const QString& subject,
                 const QString& body, const QString& attachments, bool dialog, QWidget* owner);
// Text shown for a mail error code; "" for a cancel by the user (1).
QString SendMailErrorText(int code);
// Text shown when the desktop has no mail program.
QString NoMailProgramText();
QString ExtractUrlAddress(const QString& url);
QString ExtractURLBookmark(const QString& url);

// --- text ----------------------------------------------------------------------------------------
// Compares "V_a.b.c.d" texts part by part as whole numbers: -1, 0, 1; -2 when either does not read.
int CompareVersion(const QString& left, const QString& right);
// "<module>-<day serial with 10 decimals>-<counter>", unique within the process.
QString GenerateID();
// A zero-terminated Windows-1250 text; nullptr gives "".
QString StrPas2(const char* p);
QString GetKey(const QString& line);
QString GetValue(const QString& line);
QString AnsiUpperCase(const QString& text);

// --- forms ---------------------------------------------------------------------------------------
// Makes parent the owner window of form (it stays a window of its own); nullptr parent removes the owner.
void SetParent_Form(QWidget* form, QWidget* parent);
// Moves a form back onto the work area of the screen that shows it.
void ExposeForm(QWidget* form);
// Where a frame of that geometry lands: at least half of it on the work area, its top-left corner
// never above or left of it.
QPoint ExposedPosition(const QRect& frame, const QRect& workArea);

// --- in-memory files (UI thread) ------------------------------------------------------------------
// Stores a copy of the stream under name: the bytes from its current position to its end, or the whole
// stream when nothing is left after that position. A name already stored only gets its use count raised
// and keeps its first content. The process-wide store is made by the first call and lives to program end.
void AddFile(const QString& name, QIODevice* stream);
void AddFile(const QString& name, const QByteArray& content);
// Lowers the name's use count; at 0 the copy is freed. Unknown names do nothing.
void RemoveFile(const QString& name);
// The stored copy rewound to position 0 (the store keeps owning it), or nullptr.
QBuffer* GetFile(const QString& name);

// --- application ---------------------------------------------------------------------------------
// The application's title as its windows show it: the display name, else the application name.
QString ApplicationTitle();

// --- lifetime ------------------------------------------------------------------------------------
// Keeps the object until program end; objects are released in the order they were registered.
void AddToFreeList(std::shared_ptr<void> object);
template <typename T> T* AddToFreeList(std::unique_ptr<T> object)
{
    T* raw = object.get();
    if (raw) AddToFreeList(std::shared_ptr<void>(std::move(object)));
    return raw;
}
// Program end: releases the command-line list, then the free list in order, and clears the caches.
// Called by the program before its application object goes; called again at exit it does nothing.
void ReleaseAtExit();

} // namespace UVYRUtils2
