/*
 * Remembers where a window was, whether it was maximized and which control had the focus, in the
 * registry or an ini file. The object watches its form through an event filter: the first Show
 * restores, and each Hide or Close saves. IniFileName, IniSection and Options must therefore be
 * set before the form is first shown; with an empty IniFileName nothing is read or written.
 */
#include "lib/settings/RxRename.h"

#include "lib/ini/UVYRINIFiles2.h"
#include "platform/Registry.h"

#include <QEvent>
#include <QWidget>

namespace {
const QString kGeometry = QStringLiteral("Geometry");
const QString kState = QStringLiteral("WindowState");
const QString kActive = QStringLiteral("ActiveControl");

RegistryRoot rootOf(TPlacementRegRoot root)
{
    return root == prLocalMachine ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
}

QString sectionOf(const QString& section)
{
    QString s = section;
    while (s.endsWith(QLatin1Char('\\'))) s.chop(1);
    return s.isEmpty() ? QStringLiteral("FormPlacement") : s;
}
} // namespace

TFormPlacement::TFormPlacement(QWidget* form) : QObject(form), FForm(form)
{
    if (FForm) FForm->installEventFilter(this);
}

QString TFormPlacement::RegistryKey() const
{
    QString key = IniFileName;
    if (!key.endsWith(QLatin1Char('\\'))) key += QLatin1Char('\\');
    return key + IniSection;
}

void TFormPlacement::SaveFormPlacement()
{
    if (!FForm || IniFileName.isEmpty()) return;
    const QByteArray geometry = FForm->saveGeometry();
    // The full-screen and active flags are masked out. The minimized one is stored, but restoring
    // acts on the maximized one alone.
    const int state = static_cast<int>(FForm->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    QWidget* focus = FForm->focusWidget();
    const QString active = focus && FForm->isAncestorOf(focus) ? focus->objectName() : QString();
    if (UseRegistry) {
        Registry registry(rootOf(RegistryRoot));
        if (Options & fpPosition) registry.writeBinary(RegistryKey(), kGeometry, geometry);
        if (Options & fpState) registry.writeInteger(RegistryKey(), kState, state);
        if (Options & fpActiveControl) registry.writeString(RegistryKey(), kActive, active);
        return;
    }
    TFastMemIniFile ini(IniFileName);
    const QString section = sectionOf(IniSection);
    if (Options & fpPosition) ini.WriteBinaryStream(section, kGeometry, geometry);
    if (Options & fpState) ini.WriteInteger(section, kState, state);
    if (Options & fpActiveControl) ini.WriteString(section, kActive, active);
    ini.UpdateFile();
}

void TFormPlacement::RestoreFormPlacement()
{
    if (!FForm || IniFileName.isEmpty()) return;
    QByteArray geometry;
    int state = 0;
    QString active;
    if (UseRegistry) {
        const Registry registry(rootOf(RegistryRoot));
        geometry = registry.readBinary(RegistryKey(), kGeometry).value_or(QByteArray());
        state = static_cast<int>(registry.readInteger(RegistryKey(), kState).value_or(0));
        active = registry.readString(RegistryKey(), kActive).value_or(QString());
    } else {
        TFastMemIniFile ini(IniFileName);
        const QString section = sectionOf(IniSection);
        // Caught here and not left to eventFilter, so that state and focus are still restored when
        // the geometry is unreadable.
        try {
            geometry = ini.ReadBinaryStream(section, kGeometry);
        } catch (const std::exception&) {
            geometry.clear();   // a damaged value: the window keeps its own place
        }
        state = ini.ReadInteger(section, kState, 0);
        active = ini.ReadString(section, kActive, {});
    }
    if ((Options & fpPosition) && !geometry.isEmpty()) FForm->restoreGeometry(geometry);
    // Done after the geometry, and added with OR so that the window's other state flags stay. A
    // stored 2 (maximized) or 3 acts, 1 (minimized) does not.
    if ((Options & fpState) && (state & Qt::WindowMaximized)) FForm->setWindowState(FForm->windowState() | Qt::WindowMaximized);
    if ((Options & fpActiveControl) && !active.isEmpty())
        if (QWidget* w = FForm->findChild<QWidget*>(active)) w->setFocus();
}

bool TFormPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FForm) {
        try {
            if (event->type() == QEvent::Show && !FRestored) {
                // Set before restoring, so that neither a failed attempt nor a Show raised along
                // the way starts a second one; later shows keep the window's current place.
                FRestored = true;
                RestoreFormPlacement();
            } else if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
                SaveFormPlacement();
            }
        } catch (const std::exception&) {
            // A placement that cannot be stored costs the window its place, nothing more.
        }
    }
    // The filter only observes: the form still receives the event.
    return QObject::eventFilter(watched, event);
}
