#include "sending/wizard/USendThread.h"

#include <QMetaObject>
#include <QPointer>

#include "platform/Clock.h"
#include "platform/UiThread.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "sending/queue/AcceptedStatus.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/UWendra_Form.h"

namespace {

constexpr int kMaxSends = 3;          // sends of one document while the service answers 101
constexpr qint64 kPollForMs = 7000;   // polling lasts while fewer than 7 whole seconds have passed
constexpr qint64 kPauseMs = 1000;

bool pending(TXMLDataState s) { return s == ds_WhenSending || s == ds_DataExpect; }

} // namespace

TSendThread::TSendThread(TWendra_Form* form, TXMLData* data) : FXMLData(data), FForm(form)
{
    FXMLData->FWhenSending = true;
    FThread = std::thread([this] { Execute(); });
}

TSendThread::~TSendThread()
{
    Terminate();
    Join();
}

void TSendThread::Join()
{
    if (FThread.joinable()) FThread.join();
}

template <typename Fn> void TSendThread::Sync(Fn&& fn)
{
    try {
        UiThread::call(std::forward<Fn>(fn));
    } catch (...) {
        // A failure on the UI thread stops this document, never the process.
        Terminate();
    }
}

bool TSendThread::CallExecute1(const QByteArray& signedData, const QByteArray& signedAttachment)
{
    switch (FCallExecute_SendData->SignatureType) {
    case stCert_EDEK:
    case stCert_UBD:
    case stCertZ_UBD: return FCallExecute_SendData->SendDataWithCert(signedData, signedAttachment);
    case stPIT_EDEK:
    case stMPO_EDEK:
    case stPIT_UBD:
    case stMPO_UBD:
    case stPITZ_UBD: return FCallExecute_SendData->SendDataWithoutCert(signedData);
    }
    return false;
}

bool TSendThread::CallExecute2() { return FCallExecute_SendData->RefreshStatusAndUPO(); }

void TSendThread::Execute()
{
    try {
        FCallExecute_SendData = std::make_unique<TSendDataEDeklaracje>();
        TSendDataEDeklaracje& client = *FCallExecute_SendData;
        client.StopFlag = &FAbort;

        QByteArray signedData, signedAttachment;
        bool numberedAtStart = false;
        TXMLDataState state = ds_ToSign;
        int queueCount = 0, maxThreads = 1;
        quint16 param = 0;
        Sync([&] {
            client.setUseSynapse(FForm->UseSynapse());
            client.GatewayTest = FForm->Test();
            client.SignatureType = FXMLData->FSignatureType;
            FXMLData->FLastError.reset();
            numberedAtStart = FXMLData->HasMinistryRefId();
            state = FXMLData->State();
            signedData = FXMLData->FSignedData;
            signedAttachment = FXMLData->FSignedAttachment;
            queueCount = FForm->XMLDataList() ? FForm->XMLDataList()->Count() : 0;
            maxThreads = FForm->MaxSendThreads();
            param = FForm->SWNParam();
        });

        // Takes the client's results into the document (UI thread); true when the status changed. An
        // accepted document keeps its status and receipt whatever a later reply says (it is neither sent
        // nor polled again, so no reply should come for it).
        auto takeResults = [this, &client](int before) {
            if (acceptedstatus::IsAccepted(FXMLData->FStatus)) return false;
            FXMLData->FRefId = client.NrRef.toLatin1();
            FXMLData->FStatus = client.Status();
            FXMLData->FStatusTxt = client.StatusOpis().toUtf8();
            if (!client.OutputData().isEmpty()) FXMLData->FUPO = client.OutputData().toUtf8();
            return FXMLData->FStatus != before;
        };

        const bool needSend = !numberedAtStart && (state == ds_Signed || state == ds_WhenSending);
        bool sendOk = false;
        // The document's part in this pass ended with an error; the wizard shows it and decides.
        bool failed = false;
        // A request broken off by a stop tells nothing about the document: it is no error.
        auto brokenOff = [this](bool ok) { return !ok && FAbort.load(); };
        if (needSend) {
            if (!Terminated()) Sync([&] { FForm->UpdateRowGridSend(FForm->RowOf(FXMLData)); });
            int tries = 0;
            int before = 0;
            int status = 0;
            while (!Terminated()) {
                sendOk = CallExecute1(signedData, signedAttachment);
                const IErrorPtr error = client.LastError();
                // A send broken off after its request left may have filed the document: that is kept.
                const bool mayHaveArrived = error && error->MayHaveReachedServer();
                if (brokenOff(sendOk) && !mayHaveArrived) break;
                Sync([&] {
                    if (sendOk && takeResults(before) && FForm->OnChangeStatusProc()) FForm->CallOnChangeStatus(FXMLData);
                    FXMLData->FLastError = error;
                    if (mayHaveArrived) FXMLData->FMayHaveArrived = true;
                    status = FXMLData->FStatus;
                });
                before = status;
                if (error) {
                    failed = true;
                    break;
                }
                if (status != 101 || !sendOk || Terminated()) break;
                Sleeper::instance().sleepMs(kPauseMs);
                if (++tries >= kMaxSends) break;
            }
        }
        FInSend = false;
        if (!failed) {
            Sync([&] { FForm->UpdateRowGridSend(FForm->RowOf(FXMLData)); });
            // In single-thread mode a document sent in this pass is polled in a later one.
            if ((sendOk || !needSend) && (maxThreads > 1 || !needSend || queueCount == 1)) {
                const qint64 start = Clock::instance().monotonicMs();
                for (;;) {
                    // Only a number the ministry gave is asked about (a 101 may come without one).
                    bool numbered = false;
                    Sync([&] {
                        state = FXMLData->State();
                        numbered = FXMLData->HasMinistryRefId();
                    });
                    if (!pending(state) || !numbered || Terminated()) break;
                    if ((Clock::instance().monotonicMs() - start) / 1000 >= kPollForMs / 1000) break;
                    if (!(param & TWendra_Form::swnNoWait)) Sleeper::instance().sleepMs(kPauseMs);
                    if (Terminated()) break;
                    Sync([&] {
                        if (client.NrRef.isEmpty()) client.NrRef = QString::fromLatin1(FXMLData->FRefId);
                        client.GatewayTest = FForm->Test();
                    });
                    FCallExecute_ok = CallExecute2();
                    if (brokenOff(FCallExecute_ok)) break;
                    const IErrorPtr error = FCallExecute_ok ? nullptr : client.LastError();
                    Sync([&] {
                        if (!FCallExecute_ok) {
                            // A failed query keeps what was known about the document.
                            if (error) FXMLData->FLastError = error;
                            return;
                        }
                        if (takeResults(FXMLData->FStatus) && FForm->OnChangeStatusProc()) {
                            FForm->UpdateRowGridSend(FForm->RowOf(FXMLData));
                            FForm->CallOnChangeStatus(FXMLData);
                        }
                    });
                    if (error) {
                        failed = true;
                        break;
                    }
                    if (param & TWendra_Form::swnNoWait) break;
                }
            }
            // A document whose thread was stopped, or whose query failed, has not finished this pass:
            // it gets a thread again when the sending goes on.
            Sync([&] {
                FForm->UpdateRowGridSend(FForm->RowOf(FXMLData));
                if (!failed && !Terminated()) FForm->AddToListOfSentData(FXMLData);
            });
        }
    } catch (...) {
        // Nothing leaves a thread's function.
    }
    FCallExecute_SendData.reset();
    FFinished = true;
    QPointer<TWendra_Form> form(FForm);
    QMetaObject::invokeMethod(
        FForm, [form, self = this] { if (form) form->ThreadEnded(self); }, Qt::QueuedConnection);
}
