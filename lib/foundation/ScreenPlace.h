#pragma once
// Where the program puts the windows it places itself (dialogs, pick-lists, centred windows): always
// inside the available area of a screen, so that no title bar or first line is ever out of reach.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ScreenPlace {
// The top-left corner nearest to wanted that keeps a window of that size inside the work area; a window
// larger than the area keeps its top and left edges on it (where its title bar and first lines are).
QPoint Kept(const QPoint& wanted, const QSize& size, const QRect& workArea);
// The available area of the screen showing the point (the primary screen when none does).
QRect WorkAreaAt(const QPoint& point);
// Moves a window to the wanted top-left corner, kept inside the available area of the screen there.
void MoveOnScreen(QWidget* window, const QPoint& wanted);
// Centres a window on a rectangle in screen coordinates (its owner, a screen), kept inside the area.
void CenterOn(QWidget* window, const QRect& around);
// The top-left corner for a window of that size beside another window's frame: on its right, else on
// its left, top edges level; where neither side has room, over its bottom-right corner, which leaves
// the other window's title and menu bars free. Always kept inside the work area.
QPoint Beside(const QRect& other, const QSize& size, const QRect& workArea);
// Moves a window beside another one (see Beside), in the available area of the other one's screen.
void MoveBeside(QWidget* window, const QWidget* other);
} // namespace ScreenPlace
