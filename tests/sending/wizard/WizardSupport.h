#pragma once
// What the wizard tests share: the fake ministry with the settings that point at it, a manual clock for
// every wait, a scripted prompter, a signer that stands in for the real one, and a queue.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <map>
#include <memory>

#include "fakes/MinistrySetup.h"
#include "platform/Clock.h"
#include "platform/NetworkState.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/UWendra_Form.h"
#include "sending/wizard/WizardSeams.h"

namespace wizardtest {

// Installs a clock, sleeper and prompter for one test and puts the previous ones back.
class Environment {
public:
    Environment()
    {
        previousClock = Clock::install(clock);
        previousSleeper = Sleeper::install(clock);
        previousPrompter = Prompter::install(prompter);
        previousShell = Shell::install([](const QUrl&) { return true; });
        previousInternetCheck = network::SetInternetCheck([] { return true; });
        savedMode = EngineMode();
    }
    ~Environment()
    {
        wizardseams::SetQueueSigner(nullptr);
        wizardseams::SetFormViewFactory(nullptr);
        network::SetInternetCheck(previousInternetCheck);
        Clock::install(previousClock);
        Sleeper::install(previousSleeper);
        Prompter::install(previousPrompter);
        Shell::install(previousShell);
        EngineMode() = savedMode;
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    TEngineMode savedMode;
    std::shared_ptr<Clock> previousClock;
    std::shared_ptr<Sleeper> previousSleeper;
    std::shared_ptr<Prompter> previousPrompter;
    std::function<bool(const QUrl&)> previousShell;
    network::TInternetCheck previousInternetCheck;
};

// Signs by handing back the declaration exactly as it was queued (with its authorisation block).
class OriginalsSigner {
public:
    OriginalsSigner()
    {
        wizardseams::SetQueueSigner([this](TXMLDataList& list) {
            ++calls;
            for (int i = 0; i < list.Count(); ++i) {
                TXMLData* d = list.Items(i);
                auto it = originals.find(d->FRefIdTemp);
                if (it != originals.end() && d->State() == ds_ToSign) d->FSignedData = it->second;
            }
            return true;
        });
    }
    // Queues a declaration with its block and remembers it for signing.
    TXMLData* queue(TXMLDataList& list, const QByteArray& full, const QByteArray& title = {})
    {
        const char* id = nullptr;
        AddXML0(list, full, nullptr, nullptr, 0, title, &id);
        originals[QByteArray(id)] = full;
        return list.GetXMLDataByRefId(QByteArray(id));
    }
    std::map<QByteArray, QByteArray> originals;
    int calls = 0;
};

// Pumps events until done() or the (real) time limit runs out.
template <typename Done> bool pumpUntil(Done done, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// What marks one queued document in what the ministry received.
inline std::string pitMarker(const QByteArray& marker) { return "<Dane>" + marker.toStdString() + "</Dane>"; }

// The wizard has stopped sending and no thread runs.
inline bool idle(const TWendra_Form& f) { return !f.IsSend() && f.RunningThreads() == 0; }

} // namespace wizardtest
