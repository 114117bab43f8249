#include "lib/foundation/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
bool haveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
} // namespace

void WaitCursorCounter::start()
{
    if (FCount == 0 && haveGui()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        FPushed = true;
    }
    ++FCount;
}

void WaitCursorCounter::stop()
{
    if (FCount == 0) return;
    --FCount;
    if (FCount == 0 && FPushed) {
        FPushed = false;
        if (haveGui()) QGuiApplication::restoreOverrideCursor();
    }
}
