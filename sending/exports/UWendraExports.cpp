#include "sending/exports/UWendraExports.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "platform/Desktop.h"
#include "platform/Prompter.h"
#include "platform/QtTranslations.h"
#include "platform/Resources.h"
#include "sending/gateway/GatewayReply.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/UWendra_Form.h"

namespace {

constexpr int32_t kTrue = -1, kFalse = 0;
constexpr uint16_t kTrue16 = 65535, kFalse16 = 0;

// The module's own storage for texts it hands out.
struct ExportBuffers {
    QByteArray errors;     // last error text of _GetStatus
    QByteArray xml;        // results of _ExtractDaneAutoryzujace
    QByteArray block;
    std::unique_ptr<TXMLData> standAlone;   // online queries of numbers that are not queued
};
ExportBuffers& buffers()
{
    static ExportBuffers b;
    return b;
}

int32_t runWizard(uintptr_t wnd, bool test, uint16_t param, TChangeStatusEvent onChange)
{
    if (!wendraexports::EnsureApplication()) return kFalse;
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

bool notQueued(const TXMLData* d, const QByteArray& refId) { return d == nullptr || refId.isEmpty(); }

// A host's reference number goes into the services' status requests (escaped) and back to the host:
// plain ASCII without control characters (which XML cannot carry), no longer than a service's number.
bool isPlainRefId(const QByteArray& refId)
{
    return refId.size() <= gatewayreply::kMaxRefIdChars &&
           std::all_of(refId.begin(), refId.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Whoever loads the engine's exported functions gets its questions as Qt dialogs and the Qt desktop (the
// wizard's windows are here); code without windows only knows the Prompter and Desktop interfaces.
const bool kQtPrompterIsDefault = [] {
    Prompter::installDefault(std::make_shared<QtPrompter>());
    Desktop::install(std::make_shared<QtDesktop>());
    return true;
}();

} // namespace

namespace wendraexports {

bool EnsureApplication()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) return false;   // a host's non-widget application: no windows here
    static int argc = 1;
    static char name[] = "dravix";
    static char* argv[] = {name, nullptr};
    // The application made for a host that has none is never destroyed. A host ends by returning from
    // main; exit() then runs the handlers that tear down Qt's own per-thread data, and an application
    // destroyed by a handler after them dies in QtWebEngine's clean-up (taking with it the host's
    // output still in stdio's buffers). The system reclaims it with the process.
    static QApplication* const application = new QApplication(argc, argv);
    QtTranslations::InstallPolish();   // Qt's own dialogs in Polish, as in the program
    return application != nullptr;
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
                       title ? QByteArray(title) : QByteArray(), refIdOut)
                   ? kTrue : kFalse;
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
        XMLDataList().Clear();
        const char* id = nullptr;
        int32_t result = kFalse;
        if (_AddXML(xml, "Dane XML", &id) == kTrue) result = runWizard(wnd, testWebService != 0, 7, nullptr);
        if (const TXMLData* d = id ? XMLDataList().GetXMLDataByRefId(QByteArray(id)) : nullptr) {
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
        TXMLData* doc = key.isEmpty() ? nullptr : XMLDataList().GetXMLDataByRefId(key);
        const bool queued = !notQueued(doc, key);
        const bool valid = queued || (onLine != 0 && !key.isEmpty() && !key.startsWith('?') && isPlainRefId(key));
        if (!queued && valid) {
            auto& standAlone = buffers().standAlone;
            if (!standAlone) standAlone = std::make_unique<TXMLData>(QByteArray());
            standAlone->FRefId = key;
            standAlone->FRefIdTemp = key;
            doc = standAlone.get();
        }
        bool result = false;
        if (valid) {
            result = true;
            // Only a document the ministry has numbered is asked about online.
            const bool numbered = !doc->FRefId.isEmpty() && !doc->FRefId.startsWith('?');
            if (onLine != 0 && numbered) {
                TSendDataEDeklaracje client;
                client.GatewayTest = testWebService != 0;
                client.NrRef = QString::fromLatin1(doc->FRefId);
                client.SignatureType = doc->FSignatureType;
                client.setUseSynapse(EngineMode() != em_WSDL);
                result = client.RefreshStatusAndUPO();
                if (result) {
                    doc->FUPO = client.OutputData().toUtf8();
                    doc->FStatus = client.Status();
                    doc->FStatusTxt = client.StatusOpis().toUtf8();
                    if (client.Status() == 300) {
                        TSendDataEDeklaracje other;
                        other.GatewayTest = client.GatewayTest;
                        other.NrRef = client.NrRef;
                        other.SignatureType = doc->FSignatureType >= stCert_UBD ? stCert_EDEK : stCert_UBD;
                        other.setUseSynapse(client.UseSynapse());
                        result = other.RefreshStatusAndUPO();
                        if (result) {
                            doc->FUPO = other.OutputData().toUtf8();
                            doc->FStatus = other.Status();
                            doc->FStatusTxt = other.StatusOpis().toUtf8();
                        } else if (IErrorPtr e = other.LastError()) {
                            doc->FLastError = e;
                        }
                    }
                } else if (IErrorPtr e = client.LastError()) {
                    doc->FLastError = e;
                }
            } else if (onLine != 0) {
                // Not yet sent: nothing to ask, the document keeps what it holds.
                result = queued;
            }
        }
        if (result) {
            *refIdOut = doc->FRefId.constData();
            *status = doc->FStatus;
            *statusTxtOut = doc->FStatusTxt.constData();
            *upo = doc->FUPO.constData();
        }
        if (doc && doc->FLastError && errors) {
            buffers().errors = doc->FLastError->GetText().toUtf8();
            *errors = buffers().errors.constData();
        }
        return result ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

int32_t _RemoveXML(const char* refId)
{
    try {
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
    if (engineMode <= em_SecureBB) EngineMode() = static_cast<TEngineMode>(engineMode);
    return kTrue16;
}

uint16_t _TestEngineMode(uint8_t engineMode, uint8_t dropAuthBlock, uintptr_t wnd)
{
    try {
        XMLDataList().Clear();
        QByteArray sample = wendraexports::TestXML();
        if (sample.isEmpty()) return kFalse16;
        if (dropAuthBlock != 0) sample = wendraexports::DropAuthBlock(sample);
        _SetEngineMode(engineMode);
        QList<QByteArray> ids;
        for (int i = 1; i <= 5; ++i) {
            const char* id = nullptr;
            const QByteArray title = "Dane testowe " + QByteArray::number(i);
            if (_AddXML2(sample.constData(), nullptr, 0, title.constData(), &id) != kTrue || !id) return kFalse16;
            ids << QByteArray(id);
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
