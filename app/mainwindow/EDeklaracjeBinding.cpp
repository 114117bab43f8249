/*
 * Adapts the sending component and the process-wide report functions to the interfaces the main
 * window talks to. A binding owns one TEDeklaracje, which gets its window and gateway in the
 * constructor and serves the later calls. Most methods pass straight through; the rest bridge
 * differences in signature, such as gathering status results into one TStatusAnswer or copying a
 * raw pointer into a QByteArray. The report sink keeps no state, so its calls act on the one
 * shared log.
 */
#include "app/mainwindow/EDeklaracjeBinding.h"

#include "lib/report/HTMLRaport_Form.h"
#include "sending/binding/UEDeklaracje.h"

#include <QWidget>
#include <QWindow>

TEDeklaracjeBinding::TEDeklaracjeBinding(bool ATest, QWidget* window) : FComponent(std::make_unique<TEDeklaracje>())
{
    FComponent->SetWinControl(window);
    FComponent->Settest(ATest);
}

// Defaulted here and not in the header because deleting the component needs its complete type,
// which UEDeklaracje.h supplies.
TEDeklaracjeBinding::~TEDeklaracjeBinding() = default;

bool TEDeklaracjeBinding::test() const { return FComponent->test(); }

bool TEDeklaracjeBinding::Exists() { return FComponent->Exists(); }

// The AskUser argument is dropped, so both values lead to the same call.
bool TEDeklaracjeBinding::NewWizard(bool) { return FComponent->NewWizard(); }

void TEDeklaracjeBinding::SetNoWaitForStatus(bool v) { FComponent->NoWaitForStatus = v; }

bool TEDeklaracjeBinding::GetStatus(const QString& key, TStatusAnswer& a)
{
    // This overload has no reference among its outputs, so the key itself is reported back as
    // RefId.
    a.RefId = key;
    return FComponent->GetStatus(key, a.StatusNo, a.StatusTx, a.Reply, a.UPO);
}

bool TEDeklaracjeBinding::GetStatusOffline(const QString& key, TStatusAnswer& a)
{
    // RefId is handed over as an argument here, so the reference in the answer may differ from
    // key.
    return FComponent->GetStatus(key, a.RefId, a.StatusNo, a.StatusTx, a.Reply, a.UPO, false);
}

bool TEDeklaracjeBinding::WizardExecute(const QByteArray& xml, const QStringList& xmlVisible,
                                        const QString& attachments, QString& refId, QString& statusTx,
                                        bool bezPodpisu, QString& answer, const QString& title)
{
    // An empty text selects the overload that has no attachments parameter; the other arguments
    // are the same.
    if (attachments.isEmpty())
        return FComponent->WizardExecute(xml, xmlVisible, refId, statusTx, bezPodpisu, answer, title);
    return FComponent->WizardExecute(xml, xmlVisible, attachments, refId, statusTx, bezPodpisu, answer, title);
}

QList<bool> TEDeklaracjeBinding::WizardExecute(const QList<QByteArray>& xmls, const QList<QByteArray>& xmlVisible,
                                               const QStringList& attachments, QStringList& refIds,
                                               QStringList& statusTxts, bool bezPodpisu, QStringList& errors,
                                               const QStringList& titles)
{
    return FComponent->WizardExecute(xmls, xmlVisible, attachments, refIds, statusTxts, bezPodpisu, errors, titles);
}

bool TEDeklaracjeBinding::ExtractDaneAutoryzujace(const QByteArray& fullXml, QByteArray& xml)
{
    const char* part = nullptr;
    const char* block = nullptr;
    // A zero result or a null part both count as failure and leave xml untouched. The call wants a
    // place for block too, but only part is used.
    if (FComponent->ExtractDaneAutoryzujace(fullXml.constData(), &part, &block) == 0 || !part) return false;
    // Copies the text up to its terminating zero, so xml does not depend on the component's
    // buffer.
    xml = QByteArray(part);
    return true;
}

bool TEDeklaracjeBinding::OpenUPO() { return FComponent->OpenUPO(); }

TEngineBindingFactory ProgramEngineBindingFactory()
{
    return [](bool ATest, QWidget* window) -> std::unique_ptr<TEngineBinding> {
        return std::make_unique<TEDeklaracjeBinding>(ATest, window);
    };
}

// The leading :: reaches the free function; without it the name would find this member and call
// itself without end.
void TProgramReportSink::AddRaport(const QString& html) { ::AddRaport(html); }

void TProgramReportSink::RefreshRaport() { ::RefreshRaport(QEventLoop::ExcludeUserInputEvents); }

void TProgramReportSink::RaportHide() { ::RaportHide(); }

void TProgramReportSink::RaportToFront() { ::RaportToFront(); }

void TProgramReportSink::CloseRaport() { ::CloseRaport(); }

bool TProgramReportSink::HasLines() const { return !RaportLines().isEmpty(); }

void TProgramReportSink::SetOwnerWindow(QWidget* owner)
{
    Tform_Raport* w = RaportWindow();
    if (!w || !owner) return;
    // winId() forces the native window into being; a widget never shown may have no windowHandle()
    // before that.
    w->winId();
    // The owner may be a child widget, so its top-level window is used. If that has no native
    // window yet, the report window's parent stays as it was.
    if (QWindow* own = owner->window()->windowHandle(); own && w->windowHandle()) w->windowHandle()->setTransientParent(own);
}
