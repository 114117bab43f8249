#pragma once
// Where the program puts the windows it places itself (dialogs, pick-lists, centred windows): always
// inside the available area of a screen, so that no title bar or first line is ever out of reach.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace ScreenPlace {
// The top-left corner nearest to wanted that keeps a window of that size inside the work area; a window
// larger than the area keeps its top and left edges on it (where its title bar and first lines are).
QPoint Kept(const QPoint& wanted, const QSize& size, const QRect& workArea);
// The available area of the screen showing the point (the primary screen when none does).
QRect WorkAreaAt(const QPoint& point);
// The top-left corner for a window of that size beside another window's frame: on its right, else on
// its left, top edges level; where neither side has room, over its bottom-right corner, which leaves
// the other window's title and menu bars free. Always kept inside the work area.
QPoint Beside(const QRect& other, const QSize& size, const QRect& workArea);

// A window's title bar, menu bar and buttons (push, tool, check and radio buttons; a check or radio button
// by its box and text), in screen coordinates: what another window should leave in sight.
QList<QRect> CommandAreas(const QWidget* window);
// The frame for a window of that size beside another window (its frame `other`) that covers none of the
// areas to keep clear: beside it when a side has room (as Beside); else at the work area's right edge,
// then its left edge, whole between the areas to keep clear and as near the other window's top as may be;
// else there in the tallest stretch between them, as tall as the stretch, when that is at least
// minHeight. Where nothing of this is possible, as Beside.
QRect BesideKeepingClear(const QRect& other, const QList<QRect>& keepClear, const QSize& size, int minHeight,
                         const QRect& workArea);

// Where a window goes: the wanted top-left corner of its frame, for a frame of that size.
using PlaceRule = std::function<QPoint(const QWidget* window, const QSize& frame)>;
// Where a window goes and how large its frame is, for a frame of that size now.
using SizedPlaceRule = std::function<QRect(const QWidget* window, const QSize& frame)>;
// Centred on the work area of the window's screen.
QPoint CentreOnScreen(const QWidget* window, const QSize& frame);
// Centred on the window's owner (the window its parent belongs to), else on the application's main form,
// else on the screen: what stands in for a missing owner.
QPoint CentreOnOwner(const QWidget* window, const QSize& frame);

enum class PlaceOn { EveryShow, FirstShow };
// Places the window by the rule when it is shown, once its layout has given it its size, and keeps it
// wholly inside the work area (a window larger than the area keeps its top-left corner on it). A frame
// the window manager has not drawn yet is taken as large as the last one seen; when the real one turns out
// different, the window is placed again for it, so it ends where the rule says, not a title bar off.
void PlaceWhenShown(QWidget* window, PlaceRule rule, PlaceOn when = PlaceOn::EveryShow);
// The same with a rule that also gives the window its size.
void PlaceWhenShown(QWidget* window, SizedPlaceRule rule, PlaceOn when = PlaceOn::EveryShow);
} // namespace ScreenPlace
