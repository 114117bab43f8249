#pragma once
// What the main window asks of an engine-binding component: whether an engine was found, which gateway
// it serves, whether the engine is the queue-based one, and a document's status. The window makes its
// components through a factory: the program's engine binding unless set (tests give it a double).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

struct TStatusAnswer {
    QString RefId;      // the reference the engine knows the document by (it may have changed)
    int StatusNo = 0;
    QString StatusTx;
    QString Reply;      // the raw reply, for the failure message
    QString UPO;        // the receipt
};

class TEngineBinding {
public:
    virtual ~TEngineBinding() = default;
    // The gateway: true for the test gateway.
    virtual bool test() const = 0;
    // An engine was found (and loaded).
    virtual bool Exists() = 0;
    // The engine is the queue-based one.
    virtual bool NewWizard(bool AskUser) = 0;
    // Status queries are made once without waiting.
    virtual void SetNoWaitForStatus(bool v) = 0;
    // The status of a document: the first query after a sending run is answered from the engine's queue,
    // later ones by the ministry's service.
    virtual bool GetStatus(const QString& key, TStatusAnswer& answer) = 0;
    // The status as the engine's queue holds it, without going online.
    virtual bool GetStatusOffline(const QString& key, TStatusAnswer& answer) = 0;

    // Sending: one document through the wizard (attachments: file names, one a line, "" for none).
    virtual bool WizardExecute(const QByteArray& /*xml*/, const QStringList& /*xmlVisible*/,
                               const QString& /*attachments*/, QString& /*refId*/, QString& /*statusTx*/,
                               bool /*bezPodpisu*/, QString& /*answer*/, const QString& /*title*/)
    {
        return false;
    }
    // Several documents in one wizard run; one result per document.
    virtual QList<bool> WizardExecute(const QList<QByteArray>& /*xmls*/, const QList<QByteArray>& /*xmlVisible*/,
                                      const QStringList& /*attachments*/, QStringList& /*refIds*/,
                                      QStringList& /*statusTxts*/, bool /*bezPodpisu*/, QStringList& /*errors*/,
                                      const QStringList& /*titles*/)
    {
        return {};
    }
    // The declaration without its authorisation block; false when the engine cannot split it.
    virtual bool ExtractDaneAutoryzujace(const QByteArray& /*fullXml*/, QByteArray& /*xml*/) { return false; }
    // Shows the receipt site in the component's web-page window, modally. Always false.
    virtual bool OpenUPO() { return false; }
};

// Makes the component of one gateway for the window (none when it cannot be made).
using TEngineBindingFactory = std::function<std::unique_ptr<TEngineBinding>(bool ATest, QWidget* window)>;
