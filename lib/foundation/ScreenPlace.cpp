#include "lib/foundation/ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ScreenPlace {

QPoint Kept(const QPoint& wanted, const QSize& size, const QRect& workArea)
{
    // Right and bottom first, then left and top, so that the top-left corner wins for a window that
    // does not fit.
    const int left = std::max(std::min(wanted.x(), workArea.x() + workArea.width() - size.width()), workArea.x());
    const int top = std::max(std::min(wanted.y(), workArea.y() + workArea.height() - size.height()), workArea.y());
    return {left, top};
}

QRect WorkAreaAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void MoveOnScreen(QWidget* window, const QPoint& wanted)
{
    if (!window) return;
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    window->move(Kept(wanted, size, WorkAreaAt(QRect(wanted, size).center())));
}

void CenterOn(QWidget* window, const QRect& around)
{
    if (!window) return;
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    MoveOnScreen(window, around.center() - QRect(QPoint(), size).center());
}

QPoint Beside(const QRect& other, const QSize& size, const QRect& workArea)
{
    if (other.right() + size.width() <= workArea.right()) return Kept({other.right() + 1, other.top()}, size, workArea);
    if (other.left() - size.width() >= workArea.left()) return Kept({other.left() - size.width(), other.top()}, size, workArea);
    return Kept(other.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height()), size, workArea);
}

void MoveBeside(QWidget* window, const QWidget* other)
{
    if (!window || !other) return;
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    const QRect frame = other->frameGeometry();
    window->move(Beside(frame, size, WorkAreaAt(frame.center())));
}

} // namespace ScreenPlace
