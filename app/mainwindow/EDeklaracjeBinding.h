/*
 * Lets code use the engine binding without including the component's own header: the component is
 * only forward declared and held through a pointer. A caller that wants to do more with
 * Component() than pass it on must include that header itself. The sink has no data members, so
 * separate instances all write to the same log.
 */
#pragma once
// The program's engine-binding component behind the main window's interface, and the program's report
// log behind its report interface.
#include "app/mainwindow/EngineBinding.h"
#include "app/mainwindow/ReportSink.h"

#include <memory>

// Enough for the unique_ptr member, provided the constructor and destructor are defined where the
// type is complete.
class TEDeklaracje;

class TEDeklaracjeBinding : public TEngineBinding {
public:
    TEDeklaracjeBinding(bool ATest, QWidget* window);
    ~TEDeklaracjeBinding() override;

    bool test() const override;
    bool Exists() override;
    bool NewWizard(bool AskUser) override;
    void SetNoWaitForStatus(bool v) override;
    bool GetStatus(const QString& key, TStatusAnswer& answer) override;
    bool GetStatusOffline(const QString& key, TStatusAnswer& answer) override;
    // Both WizardExecute overloads are overridden together; overriding one alone would hide the
    // other from callers that use this class directly.
    bool WizardExecute(const QByteArray& xml, const QStringList& xmlVisible, const QString& attachments,
                       QString& refId, QString& statusTx, bool bezPodpisu, QString& answer,
                       const QString& title) override;
    QList<bool> WizardExecute(const QList<QByteArray>& xmls, const QList<QByteArray>& xmlVisible,
                              const QStringList& attachments, QStringList& refIds, QStringList& statusTxts,
                              bool bezPodpisu, QStringList& errors, const QStringList& titles) override;
    bool ExtractDaneAutoryzujace(const QByteArray& fullXml, QByteArray& xml) override;
    bool OpenUPO() override;

    // The component itself (for sending).
    TEDeklaracje& Component() const { return *FComponent; }

private:
    // Set in the constructor and not replaced by any method, which is why Component() dereferences
    // it unchecked. A reference taken from there ends with the binding.
    std::unique_ptr<TEDeklaracje> FComponent;
};

// Makes TEDeklaracjeBinding components.
TEngineBindingFactory ProgramEngineBindingFactory();

// The process-wide report log window.
class TProgramReportSink : public TReportSink {
public:
    void AddRaport(const QString& html) override;
    void RefreshRaport() override;
    void RaportHide() override;
    void RaportToFront() override;
    void CloseRaport() override;
    bool HasLines() const override;
    void SetOwnerWindow(QWidget* owner) override;
};
