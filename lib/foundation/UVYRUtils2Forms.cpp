// The forms part of the common routines: the only one that needs widgets, so it is built with the window
// code and the command-line tools link the rest without them.
#include "lib/foundation/UVYRUtils2.h"

#include <QScreen>
#include <QWidget>

namespace UVYRUtils2 {

void SetParent_Form(QWidget* form, QWidget* parent)
{
    if (!form) return;
    const bool visible = form->isVisible();
    form->setParent(parent, form->windowFlags() | Qt::Window);
    if (visible) form->show();
}

void ExposeForm(QWidget* form)
{
    if (!form) return;
    QScreen* screen = form->screen();
    if (!screen) return;
    QWidget* parent = form->isWindow() ? nullptr : form->parentWidget();
    QRect frame = form->frameGeometry();
    if (parent) frame.moveTopLeft(parent->mapToGlobal(frame.topLeft()));
    QPoint at = ExposedPosition(frame, screen->availableGeometry());
    if (parent) at = parent->mapFromGlobal(at);
    if (at != form->frameGeometry().topLeft()) form->move(at);
}

} // namespace UVYRUtils2
