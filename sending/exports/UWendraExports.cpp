#include "sending/exports/UWendraExports.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/download/XsltSharedState.h"
#include "platform/Desktop.h"
#include "platform/DynLib.h"
#include "platform/Prompter.h"
#include "platform/QtTranslations.h"
#include "platform/Resources.h"
#include "platform/UiThread.h"
#include "platform/WindowSystem.h"
#include "sending/gateway/GatewayReply.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "sending/queue/AcceptedStatus.h"
#include "sending/queue/QueueGate.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/UWendra_Form.h"

namespace {

constexpr int32_t kTrue = -1, kFalse = 0;
constexpr uint16_t kTrue16 = 65535, kFalse16 = 0;

// The module's own storage for texts that belong to no queued document. Each calling thread has its
// own, so that threads never overwrite what another was handed; a text stays valid until the same
// thread calls the same function again.
struct ExportBuffers {
    QByteArray errors;     // last error text of _GetStatus
    QByteArray xml;        // results of _ExtractDaneAutoryzujace
    QByteArray block;
    std::unique_ptr<TXMLData> standAlone;   // the online query of a number that is not queued
};
ExportBuffers& buffers()
{
    thread_local ExportBuffers b;
    return b;
}

// The application the library made for a host that had none (it then lives on the thread that made it).
QApplication* gOwnApplication = nullptr;

// Why the display check could not be made during the calling thread's current export (the check
// program missing, say): told to the host in that call's Errors.
QStringList& displayCheckProblems()
{
    thread_local QStringList problems;
    return problems;
}

// Windows are shown only on the application's thread; another thread asks through it where the
// application is the program's or the host's (whose thread runs its event loop), never where it is the
// library's own, whose thread may never look at its events again.
bool canShowWindowsHere()
{
    if (!wendraexports::EnsureApplication()) return false;
    return UiThread::isCurrent() || QCoreApplication::instance() != gOwnApplication;
}

// The prompter of the engine loaded by a host: Qt dialogs where windows can be shown; elsewhere nothing
// is shown or printed and every question gets the answer of a closed box, so a failure reaches the
// host through the function's result and its error text alone.
class HostPrompter : public QtPrompter {
protected:
    bool canShowWindows() override { return canShowWindowsHere(); }
};

// The wizard runs on the application's thread only, with the queue marked as its own while it is open.
int32_t runWizard(uintptr_t wnd, bool test, uint16_t param, TChangeStatusEvent onChange)
{
    if (!wendraexports::EnsureApplication() || !UiThread::isCurrent()) return kFalse;
    {
        auto lock = QueueGate().Lock();
        if (!QueueGate().OpenWizard()) return kFalse;   // one is open already: this is its callback
    }
    struct Closer {
        ~Closer() { QueueGate().CloseWizard(); }
    } closer;
    TWendra_Form form;
    std::unique_ptr<QWindow> owner;
    if (wnd != 0) {
        // Transient for the host's window where the platform can wrap a foreign window.
        form.winId();
        owner.reset(QWindow::fromWinId(static_cast<WId>(wnd)));
        if (owner && form.windowHandle()) form.windowHandle()->setTransientParent(owner.get());
    }
    form.setWindowModality(Qt::ApplicationModal);
    form.SetSWNParam(param);
    form.SetTest(test);
    form.SetOnChangeStatusProc(onChange);
    form.SetXMLDataList(&XMLDataList());
    return form.exec() == QDialog::Accepted ? kTrue : kFalse;
}

// A host's reference number goes into the services' status requests (escaped) and back to the host:
// plain ASCII without control characters (which XML cannot carry), no longer than a service's number.
bool isPlainRefId(const QByteArray& refId)
{
    return refId.size() <= gatewayreply::kMaxRefIdChars &&
           std::all_of(refId.begin(), refId.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The body of _AddXML2, with the queue locked.
bool addXml2(const char* xml, const char* refId, int32_t status, const char* title, const char** refIdOut)
{
    QByteArray text(xml);
    QByteArray attachments;
    bool hasAttachments = false;
    const TNodeSpan span = FindNode("Ex_AttachmentFileNames", text);
    if (span.found()) {
        attachments = text.mid(span.valueStart, span.valueEnd - span.valueStart);
        text = RemoveNode(span, text);
        hasAttachments = true;
    }
    return AddXML0(XMLDataList(), text, hasAttachments ? attachments.constData() : nullptr, refId, status,
                   title ? QByteArray(title) : QByteArray(), refIdOut);
}

// What one online status query is about, taken from the document with the queue locked.
struct StatusQuestion {
    QString refId;
    TSignatureType type;
    bool test;
    bool useSynapse;
};

// What the services answered, applied to the document with the queue locked again.
struct StatusAnswer {
    struct Reading {
        int status;
        QByteArray text, upo;
    };
    bool ok = false;
    std::optional<Reading> reading;   // the last service's answer that came in
    QStringList told;                 // this query's own failure or notice, for this call's Errors only
};

StatusAnswer::Reading readingOf(const TSendDataEDeklaracje& client)
{
    return {client.Status(), client.StatusOpis().toUtf8(), client.OutputData().toUtf8()};
}

// A client that asks about the question's number at the service of the signature type.
void prepareClient(TSendDataEDeklaracje& client, const StatusQuestion& q, TSignatureType type)
{
    client.GatewayTest = q.test;
    client.NrRef = q.refId;
    client.SignatureType = type;
    client.setUseSynapse(q.useSynapse);
}

// A failed query's reason goes to the host with this call's answer; the document keeps only what
// sending and signing left in it, so one passing failure is not handed out by every later query.
void tellFailure(StatusAnswer& answer, TSendDataEDeklaracje& client)
{
    if (const IErrorPtr error = client.LastError()) answer.told << error->GetText();
}

// A query's answer goes into the document unless the document is accepted: its status, text and stored
// reply (the receipt) are the proof of filing, and a later answer that says something else is told to
// the host as a contradiction, never stored.
void keepOrTake(TXMLData& doc, const StatusAnswer::Reading& reading, QStringList& told)
{
    if (!acceptedstatus::IsAccepted(doc.FStatus)) {
        doc.FUPO = reading.upo;
        doc.FStatus = reading.status;
        doc.FStatusTxt = reading.text;
        return;
    }
    const QString keptText = QString::fromUtf8(doc.FStatusTxt), text = QString::fromUtf8(reading.text);
    if (acceptedstatus::Contradicts(doc.FStatus, keptText, reading.status, text))
        told << acceptedstatus::ContradictionText(QString::fromLatin1(doc.FRefId), doc.FStatus, keptText, reading.status,
                                                  text);
}

// The network part of an online query: no lock is held. Status 300 is asked once more at the other
// service; when that service is not configured, the first answer stands and the host is told why.
StatusAnswer askServices(const StatusQuestion& q)
{
    StatusAnswer answer;
    TSendDataEDeklaracje client;
    prepareClient(client, q, q.type);
    answer.ok = client.RefreshStatusAndUPO();
    if (!answer.ok) {
        tellFailure(answer, client);
        return answer;
    }
    answer.reading = readingOf(client);
    if (client.Status() != 300) return answer;
    const TSignatureType otherType = q.type >= stCert_UBD ? stCert_EDEK : stCert_UBD;
    if (otherType == stCert_UBD) {
        const QString notice = TServiceEndpoints::Read().DocumentsNotConfigured(q.test);
        if (!notice.isEmpty()) {
            answer.told << notice;
            return answer;
        }
    }
    TSendDataEDeklaracje other;
    prepareClient(other, q, otherType);
    answer.ok = other.RefreshStatusAndUPO();
    if (answer.ok) answer.reading = readingOf(other);
    else tellFailure(answer, other);
    return answer;
}

// Whoever loads the engine's exported functions gets its questions as Qt dialogs where windows can be
// shown, and the Qt desktop (the wizard's windows are here); code without windows only knows the
// Prompter and Desktop interfaces.
const bool kHostPrompterIsDefault = [] {
    Prompter::installDefault(std::make_shared<HostPrompter>());
    Desktop::install(std::make_shared<QtDesktop>());
    return true;
}();

// True when this code was loaded by a host program as libdravix.so, not linked into the executable.
bool loadedAsLibrary()
{
    static const int anchor = 0;
    const QString module = DynLib::moduleFileOf(&anchor);
    // dladdr names the executable as it was started, which may be a bare name.
    if (!QDir::isAbsolutePath(module)) return false;
    return QFileInfo(module).canonicalFilePath() != QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// A host program's views of the engine (the wizard's form view) find the stylesheets shipped beside
// the library from the start, as the program's own views find those beside the program, whose start-up
// chooses them itself.
const bool kShippedStylesheetsForHost = [] {
    if (loadedAsLibrary()) XsltShared::UseShippedReadOnlyDir();
    return true;
}();

} // namespace

namespace wendraexports {

bool EnsureApplication()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    static std::mutex making;
    std::lock_guard lock(making);
    if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Making an application on a platform that cannot reach its display ends the process, and one whose
    // display stays silent waits for ever: ask first.
    const windowsystem::TDisplayVerdict verdict = windowsystem::CheckWidgetPlatform();
    if (!verdict.problem.isEmpty() && !displayCheckProblems().contains(verdict.problem))
        displayCheckProblems() << verdict.problem;
    if (!verdict.usable) return false;
    static int argc = 1;
    static char name[] = "dravix";
    static char* argv[] = {name, nullptr};
    // The application made for a host that has none is never destroyed. A host ends by returning from
    // main; exit() then runs the handlers that tear down Qt's own per-thread data, and an application
    // destroyed by a handler after them dies in QtWebEngine's clean-up (taking with it the host's
    // output still in stdio's buffers). The system reclaims it with the process.
    gOwnApplication = new QApplication(argc, argv);
    QtTranslations::InstallPolish();   // Qt's own dialogs in Polish, as in the program
    return true;
}

QByteArray TestXML() { return Resources::find(QStringLiteral("TESTXML")).value_or(QByteArray()); }

QByteArray DropAuthBlock(const QByteArray& xml)
{
    qsizetype start = xml.indexOf("<podp:DaneAutoryzujace");
    if (start < 0) start = xml.indexOf("<podpis:DaneAutoryzujaceVAP");
    if (start < 0) return xml;
    const qsizetype end = xml.indexOf("</Deklaracja>", start);
    if (end < 0) return xml;
    return xml.left(start) + xml.mid(end);
}

} // namespace wendraexports

extern "C" {

int32_t _AddXML(const char* xml, const char* title, const char** refId)
{
    try {
        if (!xml || !refId) return kFalse;
        auto lock = QueueGate().LockToChange();
        if (!lock) return kFalse;
        return AddXML0(XMLDataList(), QByteArray(xml), nullptr, nullptr, 0, title ? QByteArray(title) : QByteArray(), refId)
                   ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

int32_t _AddXML2(const char* xml, const char* refId, int32_t status, const char* title, const char** refIdOut)
{
    try {
        if (!xml || !refIdOut) return kFalse;
        if (refId && !isPlainRefId(QByteArray(refId))) return kFalse;
        auto lock = QueueGate().LockToChange();
        if (!lock) return kFalse;
        return addXml2(xml, refId, status, title, refIdOut) ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

int32_t _AddXML3(const char* xml, const char16_t* attachmentFileNames, const char* title, const char** refId)
{
    try {
        if (!xml || !refId) return kFalse;
        QByteArray attachments;
        if (attachmentFileNames) attachments = QString::fromUtf16(attachmentFileNames).toUtf8();
        auto lock = QueueGate().LockToChange();
        if (!lock) return kFalse;
        return AddXML0(XMLDataList(), QByteArray(xml), attachmentFileNames ? attachments.constData() : nullptr, nullptr, 0,
                       title ? QByteArray(title) : QByteArray(), refId)
                   ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

int32_t _ShowWizardNew(void*, uintptr_t wnd, int32_t testWebService, uint16_t param, TChangeStatusEvent onChangeStatus)
{
    try {
        return runWizard(wnd, testWebService != 0, param, onChangeStatus);
    } catch (...) {
        return kFalse;
    }
}

int32_t _ShowWizard(void*, uintptr_t wnd, const char* xml, const char*, const char** refIdOut, const char** statusTxtOut,
                    int32_t testWebService)
{
    try {
        if (!xml || !refIdOut || !statusTxtOut) return kFalse;
        *refIdOut = nullptr;
        *statusTxtOut = nullptr;
        QByteArray id;
        {
            auto lock = QueueGate().LockToChange();
            if (!lock) return kFalse;
            XMLDataList().Clear();
            const char* queued = nullptr;
            if (AddXML0(XMLDataList(), QByteArray(xml), nullptr, nullptr, 0, "Dane XML", &queued) && queued) id = queued;
        }
        const int32_t result = id.isEmpty() ? kFalse : runWizard(wnd, testWebService != 0, 7, nullptr);
        auto lock = QueueGate().Lock();
        if (const TXMLData* d = id.isEmpty() ? nullptr : XMLDataList().GetXMLDataByRefId(id)) {
            *refIdOut = d->FRefId.constData();
            *statusTxtOut = d->FStatusTxt.constData();
        }
        return result;
    } catch (...) {
        return kFalse;
    }
}

int32_t _GetStatus(const char* refId, const char** refIdOut, int32_t* status, const char** statusTxtOut, const char** upo,
                   int32_t testWebService, int32_t onLine, const char** errors)
{
    try {
        if (refIdOut) *refIdOut = nullptr;
        if (status) *status = 0;
        if (statusTxtOut) *statusTxtOut = nullptr;
        if (upo) *upo = nullptr;
        if (errors) *errors = nullptr;
        if (!refId || !refIdOut || !status || !statusTxtOut || !upo) return kFalse;
        const QByteArray key(refId);
        ExportBuffers& own = buffers();
        displayCheckProblems().clear();
        auto lock = QueueGate().Lock();
        TXMLData* doc = key.isEmpty() ? nullptr : XMLDataList().GetXMLDataByRefId(key);
        const bool queued = doc != nullptr;
        const bool valid = queued || (onLine != 0 && !key.isEmpty() && !key.startsWith('?') && isPlainRefId(key));
        if (!valid) return kFalse;
        if (!queued) {
            // A fresh record for each number: nothing of an earlier query (its error above all) is
            // handed on to this one.
            own.standAlone = std::make_unique<TXMLData>(key);
            own.standAlone->FRefIdTemp = key;
            doc = own.standAlone.get();
        }
        bool result = true;
        QStringList queryTold;
        // Only a document the ministry has numbered is asked about online.
        const bool numbered = doc->HasMinistryRefId();
        if (onLine != 0 && numbered) {
            const StatusQuestion question{QString::fromLatin1(doc->FRefId), doc->FSignatureType, testWebService != 0,
                                          EngineMode() != em_WSDL};
            lock.unlock();
            StatusAnswer answer = askServices(question);
            lock = QueueGate().Lock();
            // Another thread may have removed the document meanwhile (the answer then has no home) or
            // queued another under the same number: the document is found again by its number, never
            // by an address that may since belong to another.
            if (queued && !(doc = XMLDataList().GetXMLDataByRefId(key))) return kFalse;
            if (answer.reading) keepOrTake(*doc, *answer.reading, answer.told);
            result = answer.ok;
            queryTold = answer.told;
        }
        if (result) {
            *refIdOut = doc->FRefId.constData();
            *status = doc->FStatus;
            *statusTxtOut = doc->FStatusTxt.constData();
            *upo = doc->FUPO.constData();
        }
        // The document's own sending or signing error first, then what this query met.
        QStringList told;
        if (doc->FLastError) told << doc->FLastError->GetText();
        told << queryTold << displayCheckProblems();
        if (!told.isEmpty() && errors) {
            own.errors = told.join(u'\n').toUtf8();
            *errors = own.errors.constData();
        }
        return result ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

int32_t _RemoveXML(const char* refId)
{
    try {
        auto lock = QueueGate().LockToChange();
        if (!lock) return kFalse;
        if (!refId) {
            XMLDataList().Clear();
            return kTrue;
        }
        return XMLDataList().Remove(QByteArray(refId)) ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

uint16_t _SetEngineMode(uint8_t engineMode)
{
    try {
        auto lock = QueueGate().Lock();
        if (engineMode <= em_SecureBB) EngineMode() = static_cast<TEngineMode>(engineMode);
    } catch (...) {
    }
    return kTrue16;
}

uint16_t _TestEngineMode(uint8_t engineMode, uint8_t dropAuthBlock, uintptr_t wnd)
{
    try {
        QByteArray sample = wendraexports::TestXML();
        if (sample.isEmpty()) return kFalse16;
        if (dropAuthBlock != 0) sample = wendraexports::DropAuthBlock(sample);
        QList<QByteArray> ids;
        {
            auto lock = QueueGate().LockToChange();
            if (!lock) return kFalse16;
            XMLDataList().Clear();
            if (engineMode <= em_SecureBB) EngineMode() = static_cast<TEngineMode>(engineMode);
            for (int i = 1; i <= 5; ++i) {
                const char* id = nullptr;
                const QByteArray title = "Dane testowe " + QByteArray::number(i);
                if (!addXml2(sample.constData(), nullptr, 0, title.constData(), &id) || !id) return kFalse16;
                ids << QByteArray(id);
            }
        }
        const int32_t wizard = runWizard(wnd, true, 7, nullptr);
        bool result = false;
        for (const QByteArray& id : ids) {
            const char* ref = nullptr;
            const char* text = nullptr;
            const char* upo = nullptr;
            int32_t status = 0;
            _GetStatus(id.constData(), &ref, &status, &text, &upo, -1, 0, nullptr);
            // Accepted (200) or still being processed (300-399); a refusal (400 and above) fails the test.
            if (!ref || !*ref || !(status == 200 || (status >= 300 && status <= 399))) return kFalse16;
            _RemoveXML(id.constData());
            result = wizard == kTrue;
        }
        return result ? kTrue16 : kFalse16;
    } catch (...) {
        return kFalse16;
    }
}

int32_t _ExtractDaneAutoryzujace(const char* fullXml, const char** xml, const char** daneAutoryzujace)
{
    try {
        ExportBuffers& b = buffers();
        b.xml.clear();
        b.block.clear();
        if (!fullXml || !xml || !daneAutoryzujace) return kFalse;
        const QByteArray full(fullXml);
        for (int t = 0; t < SignatureTypeCount; ++t) {
            const TSigBlock& block = SigBlockOf(static_cast<TSignatureType>(t));
            if (block.element.isEmpty()) continue;
            const TNodeSpan span = FindNode(block.element, full);
            if (!span.found() || span.valueEnd == span.valueStart) continue;
            b.block = full.mid(span.valueStart, span.valueEnd - span.valueStart);
            b.xml = RemoveNode(span, full);
            *xml = b.xml.constData();
            *daneAutoryzujace = b.block.constData();
            return kTrue;
        }
        return kFalse;
    } catch (...) {
        return kFalse;
    }
}

} // extern "C"
