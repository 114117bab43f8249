// The desktop of the windowed program; the window code installs it at start-up (Desktop::install).
#include "platform/Desktop.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>

namespace {
bool haveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
} // namespace

bool QtDesktop::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool QtDesktop::setWaitCursor()
{
    if (!haveGui()) return false;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    return true;
}

void QtDesktop::restoreCursor()
{
    if (haveGui()) QGuiApplication::restoreOverrideCursor();
}
