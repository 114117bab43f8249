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

TEDeklaracjeBinding::~TEDeklaracjeBinding() = default;

bool TEDeklaracjeBinding::test() const { return FComponent->test(); }

bool TEDeklaracjeBinding::Exists() { return FComponent->Exists(); }

bool TEDeklaracjeBinding::NewWizard(bool) { return FComponent->NewWizard(); }

void TEDeklaracjeBinding::SetNoWaitForStatus(bool v) { FComponent->NoWaitForStatus = v; }

bool TEDeklaracjeBinding::GetStatus(const QString& key, TStatusAnswer& a)
{
    a.RefId = key;
    return FComponent->GetStatus(key, a.StatusNo, a.StatusTx, a.Reply, a.UPO);
}

bool TEDeklaracjeBinding::GetStatusOffline(const QString& key, TStatusAnswer& a)
{
    return FComponent->GetStatus(key, a.RefId, a.StatusNo, a.StatusTx, a.Reply, a.UPO, false);
}

TEngineBindingFactory ProgramEngineBindingFactory()
{
    return [](bool ATest, QWidget* window) -> std::unique_ptr<TEngineBinding> {
        return std::make_unique<TEDeklaracjeBinding>(ATest, window);
    };
}

void TProgramReportSink::AddRaport(const QString& html) { ::AddRaport(html); }

void TProgramReportSink::RefreshRaport() { ::RefreshRaport(); }

void TProgramReportSink::RaportToFront() { ::RaportToFront(); }

void TProgramReportSink::CloseRaport() { ::CloseRaport(); }

bool TProgramReportSink::HasLines() const { return !RaportLines().isEmpty(); }

void TProgramReportSink::SetOwnerWindow(QWidget* owner)
{
    Tform_Raport* w = RaportWindow();
    if (!w || !owner) return;
    w->winId();
    if (QWindow* own = owner->window()->windowHandle(); own && w->windowHandle()) w->windowHandle()->setTransientParent(own);
}
