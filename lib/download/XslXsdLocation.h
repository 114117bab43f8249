#pragma once
// Where a declaration's stylesheet and schema are looked for and how they are fetched: the buffer
// folder (the private cache), the read-only folder of shipped files, the program's resources (receipt
// mode only) and the page published at the declaration's namespace address, which links to the
// stylesheet and the schema. Every problem becomes a line of the shared error list; nothing raises.
#include <QByteArray>
#include <QString>
#include <atomic>

#include "lib/download/StyleDownload.h"

// The transformer's fields that location reads and sets.
struct TXslXsdFiles {
    QString xsl_FileName, xsd_FileName, xsd_FileName1;
    QString xsl_URL, xsd_URL;
    QString fHref;
    QString KodFormularza;
    bool IsConnected = false;
    bool InDataOk = false;
    bool ValidateInData = false;
    bool MakeJpkUpo = false;
};

// What a worker carries of them.
struct TWorkerXslFiles {
    QString xsl_FileName, xsl_URL, fHref;
    bool IsConnected = false;
    bool MakeJpkUpo = false;
    QByteArray sXsl8;      // stylesheet text when it comes from a resource
    bool xslFromRes = false;
};

namespace XslXsdLocation {

// Whether every file name made from the document stands for one file in its folder; when not, a line
// says so and nothing is looked for, fetched, written or deleted under those names.
bool SafeNames(const TXslXsdFiles& f);

// Copies the read-only folder's copy over the buffer copy when both exist with different times.
void CheckReadOnlyFile(const QString& name);
// Location in SetXML: sets InDataOk.
void Locate(TXslXsdFiles& f, const std::atomic<bool>* stop = nullptr);
// The namespace-page scan; sets xsl_URL / xsd_URL.
bool ParseURLInternal(TXslXsdFiles& f, const QString& address, const std::atomic<bool>* stop = nullptr);
// "http://" keeps its prefix and every "//" in the rest becomes "/"; anything else unchanged.
QString ValidateURL(const QString& address);
// The synchronous fetch; xslPath gets the stylesheet path (or a resource name in receipt mode).
bool GetXslXsdFiles(TXslXsdFiles& f, QString& xslPath, const std::atomic<bool>* stop = nullptr);
// The worker's fetch.
bool GetXslXsdFiles(TWorkerXslFiles& w, const std::atomic<bool>* stop);
// The stylesheet check: a file that exists but fails is deleted (with a line) when it is in the buffer
// folder; a shipped file elsewhere is only refused.
bool CheckXslFile(const QString& path);
// Resource name of a stylesheet: every "-" and "." replaced by "_".
QString XslResourceName(const QString& fileName);
QByteArray GetXslFromResource(const QString& resourceName);
// The error line of a failed download of the address: the download's own reason when it has one, else
// what the answer's status says; an answer other than 202 names `named` (the namespace page for the
// synchronous fetch, the file's own address for the others).
void AddDownloadError(const QString& address, const StyleDownload::Result& result, const QString& named);
// Whether the system is connected; when not, the line "Brak aktywanego połączenia z internetem.<br>" is added
// (once while it stays in the error list) and nothing is downloaded.
bool CheckInternetConnection();

} // namespace XslXsdLocation
