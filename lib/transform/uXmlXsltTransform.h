#pragma once
// The XML-to-HTML transformer: identifies the form from a declaration's XML, finds the form's
// stylesheet (and, when asked, its schema) in the cache or over HTTPS, optionally validates, and runs
// the XSLT transformation on a worker thread, handing the HTML to OnEndTransform on the UI thread.
// Problems are never raised: they are HTML fragments in the shared error list (lib/download).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/download/XslXsdLocation.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/transform/TransformChild.h"

// Sender, the UTF-8 HTML, the error text and the number of error lines; a count above 0 means the
// receiver shows the error text instead of the HTML.
using TEndTransformEvent =
    std::function<void(QObject* Sender, const QByteArray& _OutHtml, const QString& ErrMsg, int ErrCount)>;

// How long closing a transformer waits for a stopped worker before letting it go.
inline constexpr int kStopWaitSec = 5;

// Receivers cut a longer HTML and append the notice below.
inline constexpr int kMaxShownHtmlChars = 1000000;
QString HtmlToShow(const QByteArray& utf8Html);
// Qt's text browser reads "<!--" inside a style element as the start of an HTML comment, and one left open
// there (the ministry's stylesheets write "<!--@media print {") hides the whole page. In CSS the two
// markers mean nothing, so they are dropped from every style element of a page shown there.
QString WithoutCommentMarkersInStyles(const QString& html);

class TXMLToHTML : public QObject {
    Q_OBJECT
public:
    explicit TXMLToHTML(QObject* owner = nullptr);
    ~TXMLToHTML() override;

    // Identifies, locates and, with ValidateInData, validates.
    void SetXML(const QByteArray& xml);
    QByteArray XML() const { return FXML; }
    // Starts the transformation on a worker; older workers of this transformer are stopped.
    void RunTransform();
    // The same transformation on the calling thread.
    QByteArray HTML();
    // Stops this object's workers (their running transformations too) and every other operation of the
    // view: the cancel flag is process-wide until the next SetXML.
    void Cancel();

    static int ErrCount();
    static QString ErrTx();

    TEndTransformEvent OnEndTransform;
    bool ValidateInData() const { return FFiles.ValidateInData; }
    void setValidateInData(bool v) { FFiles.ValidateInData = v; }
    bool RemoveBlancNode() const { return fRemoveBlanc; }
    void setRemoveBlancNode(bool v) { fRemoveBlanc = v; }
    bool SaveResToFile() const { return fSaveResToFile; }
    void setSaveResToFile(bool v) { fSaveResToFile = v; }
    bool MakeJpkUpo() const { return FFiles.MakeJpkUpo; }
    // True also switches RemoveBlancNode and ValidateInData off.
    void setMakeJpkUpo(bool v);

    static QString BufferDir();
    static void setBufferDir(const QString& folder);
    // The internet settings of the downloads (shared by every transformer); setting hands the object
    // over (nullptr: the stored settings again, read for every download).
    static TCorvo2LIBInternetSettings* InternetSettings();
    static void setInternetSettings(std::unique_ptr<TCorvo2LIBInternetSettings> settings);
    static QString ReadOnlyDir();
    static void setReadOnlyDir(const QString& folder);

    QString KodSystemowy() const { return fKodSystemowy; }
    QString WersjaSchemy() const { return fWersjaSchemy; }
    QString KodFormularza() const { return FFiles.KodFormularza; }
    QString XslFileName() const { return FFiles.xsl_FileName; }
    QString XsdFileName() const { return FFiles.xsd_FileName; }
    QString XsdFileName1() const { return FFiles.xsd_FileName1; }
    QString URLPath() const { return FFiles.fHref; }
    QString KodUS() const { return fKodUS; }
    QStringList NsList() const { return FNsList; }
    bool InDataOk() const { return FFiles.InDataOk; }
    bool IsConnected() const { return FFiles.IsConnected; }
    // Workers not yet ended (for waiting in tools and tests).
    int RunningWorkers();
    // Workers of this process that a closing transformer had to let go because they did not stop.
    static int WorkersLetGo();

private:
    struct Worker;
    void clearObject();
    bool parseDoc(const QByteArray& xml);
    bool makeFilePath(void* doc);
    void makeOutFileName();
    void validateXmlInternal();
    void stopWorkers(bool join);
    void reapWorkers();
    void deliver(const std::shared_ptr<Worker>& worker, const QByteArray& html, const QString& errors, int count);

    TXslXsdFiles FFiles;
    QStringList FNsList;
    QByteArray FXML;
    QString fKodSystemowy, fWersjaSchemy, fKodUS;
    bool fRemoveBlanc = false, fSaveResToFile = false, isWork = false, isTransforming = false;
    std::mutex FWorkersMutex;
    std::vector<std::pair<std::shared_ptr<Worker>, std::thread>> FWorkers;
    std::shared_ptr<bool> FAlive;
};

// Pretty-prints XML (indented, UTF-8); "" for an empty or unparsable text.
QByteArray FormatXML(const QByteArray& xml);

// The transformation: the stylesheet from `xslText` when given, else from `xslPath`, else the built-in
// stylesheet that drops empty elements. `network`: imports missing from the cache may be downloaded.
// A stylesheet that did not come with the program runs in a child process (TransformChild), unless
// the process transforms everything itself (UseOwnProcessForTransforms).
// On failure (not when stopped) the error list gets the transformation line.
bool DataTransform(const QString& xslPath, const QByteArray& xslText, const QByteArray& xml, bool saveToFile,
                   QByteArray& html, const std::atomic<bool>* stop, bool network = true);
// The same job in this process and on this thread, without lines of its own: the child's work, and the
// work for stylesheets that came with the program.
TransformChild::Outcome TransformHere(const TransformChild::Job& job, const std::atomic<bool>* stop);

// For a command-line tool, which has nothing to keep when a transformation runs away: every stylesheet
// is transformed in this process, under the guard, and a transformation the guard cannot stop ends the
// process with `exitCodePastDeadline` once the guard's deadline and its grace have passed, after the
// lines the tool would have written (PlainErrorLines of the transformation line and the deadline line).
void UseOwnProcessForTransforms(int exitCodePastDeadline);

// The error list's HTML fragments as plain text lines (for a terminal), joined by "\n".
QString PlainErrorLines(const QString& html);
