#include "lib/foundation/ScreenPlace.h"

#include "lib/foundation/UVYRUtils2.h"
#include "lib/variants/VYRForm.h"
#include "platform/WindowFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QMargins>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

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

QPoint Beside(const QRect& other, const QSize& size, const QRect& workArea)
{
    if (other.right() + size.width() <= workArea.right()) return Kept({other.right() + 1, other.top()}, size, workArea);
    if (other.left() - size.width() >= workArea.left()) return Kept({other.left() - size.width(), other.top()}, size, workArea);
    return Kept(other.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height()), size, workArea);
}

QList<QRect> CommandAreas(const QWidget* window)
{
    QList<QRect> areas;
    if (!window) return areas;
    const QRect frame = window->frameGeometry(), client = window->geometry();
    if (client.top() > frame.top()) areas << QRect(frame.left(), frame.top(), frame.width(), client.top() - frame.top());
    const auto onScreen = [](const QWidget* w, const QSize& size) { return QRect(w->mapToGlobal(QPoint(0, 0)), size); };
    for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->isVisible()) areas << onScreen(bar, bar->size());
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) continue;
        // A layout may stretch a check box across its row: it is pressed on its box and text.
        const bool boxAndText = qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
        areas << onScreen(button, boxAndText ? button->size().boundedTo(button->sizeHint()) : button->size());
    }
    return areas;
}

namespace {

// The stretches of rows [top, bottom] of the column [left, right] that no area to keep clear reaches.
QList<std::pair<int, int>> ClearStretches(int left, int right, int top, int bottom, const QList<QRect>& keepClear)
{
    QList<std::pair<int, int>> blocked;
    for (const QRect& r : keepClear)
        if (r.isValid() && r.left() <= right && r.right() >= left) blocked.append({r.top(), r.bottom()});
    std::sort(blocked.begin(), blocked.end());
    QList<std::pair<int, int>> clear;
    int from = top;
    for (const auto& [b0, b1] : blocked) {
        if (b0 > from) clear.append({from, std::min(b0 - 1, bottom)});
        from = std::max(from, b1 + 1);
        if (from > bottom) break;
    }
    if (from <= bottom) clear.append({from, bottom});
    return clear;
}

} // namespace

QRect BesideKeepingClear(const QRect& other, const QList<QRect>& keepClear, const QSize& size, int minHeight,
                         const QRect& workArea)
{
    const bool sideHasRoom = other.right() + size.width() <= workArea.right() ||
                             other.left() - size.width() >= workArea.left();
    if (sideHasRoom || size.width() > workArea.width()) return {Beside(other, size, workArea), size};
    QRect whole, tallest;
    for (const int left : {workArea.right() + 1 - size.width(), workArea.left()}) {
        for (const auto& [top, bottom] : ClearStretches(left, left + size.width() - 1, workArea.top(), workArea.bottom(), keepClear)) {
            const int height = bottom - top + 1;
            if (height >= size.height()) {
                const QRect here(QPoint(left, std::clamp(other.top(), top, bottom + 1 - size.height())), size);
                if (whole.isNull() || std::abs(here.top() - other.top()) < std::abs(whole.top() - other.top())) whole = here;
            } else if (height >= minHeight && height > tallest.height()) {
                tallest = QRect(left, top, size.width(), height);
            }
        }
        if (!whole.isNull()) return whole;
    }
    if (!tallest.isNull()) return tallest;
    return {Beside(other, size, workArea), size};
}

QPoint CentreOnScreen(const QWidget* window, const QSize& frame)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return area.center() - QRect(QPoint(), frame).center();
}

QPoint CentreOnOwner(const QWidget* window, const QSize& frame)
{
    const QWidget* owner = window && window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) owner = ApplicationMainForm();
    if (!owner || owner == window || !owner->isVisible()) return CentreOnScreen(window, frame);
    return owner->frameGeometry().center() - QRect(QPoint(), frame).center();
}

namespace {

// The frame the window manager has drawn around a window, as it states it: nothing before it has drawn
// one. (Neither the difference of the widget's two rectangles, which while the window changes size may
// hold one the new size and the other the old, nor Qt's frame, which may have been read half-drawn and
// kept, is used.)
QMargins FrameOf(const QWidget* window)
{
    return windowframe::DrawnFrame(window->windowHandle());
}

// The last frame seen around one of the program's windows: the window manager draws the next one alike.
QMargins gSeenFrame;

QMargins ExpectedFrame(const QWidget* window)
{
    const QMargins own = FrameOf(window);
    if (!own.isNull()) return own;
    if (gSeenFrame.isNull())
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w != window && w->isVisible() && !FrameOf(w).isNull()) {
                gSeenFrame = FrameOf(w);
                break;
            }
    return gSeenFrame;
}

// Watches one window's show events and places it; see PlaceWhenShown.
class ShowPlacer : public QObject {
public:
    ShowPlacer(QWidget* window, SizedPlaceRule rule, PlaceOn when)
        : QObject(window), FWindow(window), FRule(std::move(rule)), FWhen(when)
    {
        window->installEventFilter(this);
        // The window manager tells the frame's size with no event of its own: looked for a while too.
        FFrameWatch.setInterval(100);
        connect(&FFrameWatch, &QTimer::timeout, this, [this] {
            if (!FWatching || ++FFrameLooks > kFrameLooks) {
                // From here on the window is the person's: a frame that changes later is the window
                // manager's answer to them (maximised windows have none) and must not move the window.
                FFrameWatch.stop();
                FWatching = FSettling = false;
            } else if (FWindow->size() != FPlacedSize) {
                SizeChanged();
            } else {
                FrameDrawn();
            }
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FWindow || FResizing) return false;
        switch (event->type()) {
        case QEvent::Show:
            // A show the system reports (a window restored from an icon) keeps the place it had.
            if (event->spontaneous() || (FWhen == PlaceOn::FirstShow && FPlacedOnce)) break;
            // A place the caller gave the window before showing it is kept.
            if (FWindow->testAttribute(Qt::WA_Moved) && (!FPlacedOnce || FWindow->geometry().topLeft() != FPlacedAt))
                break;
            FCorrections = FReplacements = 0;
            FFrameLooks = 0;
            FSettling = true;
            FFrameWatch.start();
            Place(ExpectedFrame(FWindow));
            break;
        case QEvent::Resize:
            // The window's own code changed its size just after the show (controls shown or hidden,
            // texts filled in; on X the new size comes back from the server): placed again for it.
            // Later sizes, the person's, keep its place.
            if (FSettling && FWindow->size() != FPlacedSize) {
                SizeChanged();
            } else if (FWatching) {
                FrameDrawn();
            }
            break;
        case QEvent::Move:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            if (FWatching) FrameDrawn();
            break;
        case QEvent::Hide:
            FWatching = FSettling = false;
            FFrameWatch.stop();
            break;
        default: break;
        }
        return false;
    }

private:
    void Place(const QMargins& frame)
    {
        // The size this place is worked out for: a size that comes while the window is moved (on X the
        // server's answer to an earlier resize) differs from it and has the window placed again. Such a
        // size may be one the window's limits no longer allow (its layout has fixed its size since): the
        // place is worked out for the size the window will have, not the one reported, and worked out
        // again when the rule asks for a size the limits change.
        QSize placedFor = Allowed(FWindow->size());
        QRect wanted = FRule(FWindow, placedFor.grownBy(frame));
        const QSize asked = Allowed(wanted.size().shrunkBy(frame));
        if (asked != wanted.size().shrunkBy(frame) && !asked.isEmpty())
            wanted.moveTopLeft(FRule(FWindow, asked.grownBy(frame)).topLeft());
        if (asked != FWindow->size() && !asked.isEmpty()) {
            // The rule's size: the events of this resize belong to this place.
            FResizing = true;
            FWindow->resize(asked);
            FResizing = false;
            placedFor = asked;
        }
        const QSize size = placedFor.grownBy(frame);
        const QPoint at = Kept(wanted.topLeft(), size, WorkAreaAt(QRect(wanted.topLeft(), size).center()));
        FAssumedFrame = frame;
        FPlacedOnce = FWatching = true;
        // move() takes the frame's corner with the frame the window knows of (none before it is drawn).
        const QPoint client = at + QPoint(frame.left(), frame.top());
        const QPoint corner = client - (FWindow->geometry().topLeft() - FWindow->frameGeometry().topLeft());
        // Qt asks nothing of the window system for a move to where it believes the window stands, which
        // may be where the window manager has just failed to put it: a step aside makes the move a real one.
        if (FWindow->pos() == corner) FWindow->move(corner + QPoint(1, 0));
        FWindow->move(corner);
        UVYRUtils2::ExposeForm(FWindow);
        FPlacedAt = FWindow->geometry().topLeft();   // the frame comes and goes around it, it stays
        FPlacedSize = placedFor;
    }

    QSize Allowed(const QSize& size) const
    {
        return size.expandedTo(FWindow->minimumSize()).boundedTo(FWindow->maximumSize());
    }

    void SizeChanged()
    {
        const QMargins drawn = FrameOf(FWindow);
        Place(drawn.isNull() ? FAssumedFrame : drawn);
    }

    // The window manager's frame has come, or the window moved: placed again only when the frame is not
    // the one it was placed for (a window the person moved stays where it was put).
    void FrameDrawn()
    {
        const QMargins frame = FrameOf(FWindow);
        if (frame.isNull()) return;
        if (frame == FAssumedFrame) {
            // A window manager that takes the window in while moves asked of it are on their way may frame
            // it where it stood before them (even where it was before it was placed), telling Qt nothing.
            const std::optional<QPoint> standing = windowframe::ClientOnScreen(FWindow->windowHandle());
            if (!standing || *standing == FPlacedAt || FReplacements >= kMaxCorrections) return;
            ++FReplacements;
            Place(frame);
            return;
        }
        gSeenFrame = frame;
        if (FCorrections >= kMaxCorrections) return;
        ++FCorrections;
        Place(frame);
    }

    static constexpr int kMaxCorrections = 2;
    static constexpr int kFrameLooks = 30;   // 3 s after the show
    QTimer FFrameWatch;
    int FFrameLooks = 0;
    QWidget* FWindow;
    SizedPlaceRule FRule;
    PlaceOn FWhen;
    QMargins FAssumedFrame;
    QPoint FPlacedAt;   // where the window's client area was put
    QSize FPlacedSize;
    bool FPlacedOnce = false;
    bool FWatching = false;
    bool FSettling = false;   // the first seconds after a show, while its layout and frame settle
    bool FResizing = false;   // giving the window the size its rule asks for
    int FCorrections = 0;
    int FReplacements = 0;   // moves the window manager lost, asked again
};

} // namespace

void PlaceWhenShown(QWidget* window, SizedPlaceRule rule, PlaceOn when)
{
    if (!window || !rule) return;
    new ShowPlacer(window, std::move(rule), when);   // owned by the window
}

void PlaceWhenShown(QWidget* window, PlaceRule rule, PlaceOn when)
{
    if (!rule) return;
    PlaceWhenShown(window, SizedPlaceRule([rule = std::move(rule)](const QWidget* w, const QSize& frame) {
                       return QRect(rule(w, frame), frame);
                   }),
                   when);
}

} // namespace ScreenPlace
