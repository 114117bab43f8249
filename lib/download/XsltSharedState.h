#pragma once
// State shared by every XML-to-HTML transformer of the process and by their workers: the error list
// (HTML fragments), the cancel flag, the buffer folder (the private cache of downloaded stylesheets and
// schemas) and the read-only folder of shipped ones. The error list is guarded by one lock, so
// workers may add to it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class TCorvo2LIBInternetSettings;
class TMainElHTTPSClient;

namespace XsltShared {

void AddError(const QString& line);
// Puts the line at the top of the list.
void InsertError(const QString& line);
bool HasError(const QString& line);
int ErrorCount();
// Every line followed by CR LF.
QString ErrorText();
QStringList Errors();
void ClearErrors();
// Wraps the list in "<p>" ... "</p>" when it is not empty.
void EncloseErrorsInParagraph();

std::atomic<bool>& CancelFlag();
// True when every operation is cancelled or this one's own flag (none: nullptr) is set.
bool Stopped(const std::atomic<bool>* stop);

// Folders end with "/". The buffer folder starts as the private cache folder.
QString BufferDir();
// A missing folder is made; when it then exists it becomes the buffer folder, else the private cache.
void SetBufferDir(const QString& folder);
QString ReadOnlyDir();
// An existing folder becomes the read-only folder; any other value empties it.
void SetReadOnlyDir(const QString& folder);
// The folder "XSD" shipped with the program becomes the read-only folder of every view of the process:
// the one beside the module that holds this code (libdravix.so in a host program), else the one beside
// the executable. False, and the read-only folder left as it was, when neither exists.
bool UseShippedReadOnlyDir();

// Position memory of the schema error handler (file, line, column; line and column start at -1).
struct ErrorPosition {
    QString file;
    int line = -1;
    int column = -1;
};
ErrorPosition LastErrorPosition();
void SetLastErrorPosition(const ErrorPosition& position);
// Empties the error list and resets the position memory.
void ClearState();

// The internet settings the transformers' downloads use: the shared object when there is one (given by
// SetInternetSettings, which hands it over, or made from the stored settings by the first
// InternetSettings()), else the settings stored for the current user, read afresh for every client.
TCorvo2LIBInternetSettings* InternetSettings();
void SetInternetSettings(std::unique_ptr<TCorvo2LIBInternetSettings> settings);
// The packed text of the shared object when there is one (nothing is made here).
std::optional<QByteArray> SharedSettingsText();
// A client for one download, made from those settings (each thread uses clients of its own).
std::unique_ptr<TMainElHTTPSClient> MakeHttpClient();

// Text put into an HTML fragment: &, <, >, " escaped.
QString Html(const QString& text);

} // namespace XsltShared
