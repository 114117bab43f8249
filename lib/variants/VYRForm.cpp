#include "lib/variants/VYRForm.h"

#include "lib/foundation/UVYRUtils2.h"

#include <QPointer>
#include <QShowEvent>

namespace {
TVYRApplication* gApplication = nullptr;
QPointer<QWidget> gMainForm;
}

QWidget* ApplicationMainForm() { return gMainForm.data(); }
void SetApplicationMainForm(QWidget* form) { gMainForm = form; }

TVYRApplication* TVYRApplication::instance() { return gApplication; }
void TVYRApplication::setInstance(TVYRApplication* application) { gApplication = application; }

TVYRForm::TVYRForm(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags | Qt::Window)
{
    // Raised from the base: the handler sees the form as a TVYRForm (its derived parts are not made yet).
    if (gApplication && gApplication->OnFormCreate) gApplication->OnFormCreate(this);
}

void TVYRForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!NoExpose && !event->spontaneous()) UVYRUtils2::ExposeForm(this);
}
