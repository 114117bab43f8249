// Windows placed when they are shown: at the size their layout gives them then, centred on the screen or
// on their owner, wholly inside the work area, and a place the caller or the person chose is kept.
#include "lib/foundation/ScreenPlace.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QRect workArea() { return ScreenPlace::WorkAreaAt(QPoint(0, 0)); }

// A window whose size comes from its layout, which only sets it when the window is shown: placed before
// that, it would be placed as a window of the default size.
std::unique_ptr<QWidget> laidOutWindow(QSize content, QWidget* owner = nullptr)
{
    auto w = std::make_unique<QWidget>(owner, Qt::Window);
    auto* layout = new QVBoxLayout(w.get());
    auto* body = new QLabel(QStringLiteral("treść"), w.get());
    body->setFixedSize(content);
    layout->addWidget(body);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return w;
}

QPoint offCentre(const QRect& frame, const QRect& around) { return frame.center() - around.center(); }

} // namespace

TEST(ScreenPlace, ShownWindowsStandCentredAndWholeOnTheWorkArea)
{
    const QRect area = workArea();
    struct Case {
        const char* what;
        QSize content;
    };
    const Case cases[] = {
        {"a dialog its layout makes large", QSize(area.width() / 2, area.height() * 3 / 4)},
        {"a small one", QSize(120, 40)},
    };
    for (const Case& c : cases) {
        auto w = laidOutWindow(c.content);
        ScreenPlace::PlaceWhenShown(w.get(), ScreenPlace::CentreOnScreen);
        w->show();
        const QPoint off = offCentre(w->frameGeometry(), area);
        EXPECT_LE(std::abs(off.x()), 1) << c.what;
        EXPECT_LE(std::abs(off.y()), 1) << c.what;
        EXPECT_TRUE(area.contains(w->frameGeometry())) << c.what;
    }

    // Larger than the work area: its top-left corner, with the title bar, stays on it.
    auto huge = laidOutWindow(area.size() + QSize(300, 200));
    ScreenPlace::PlaceWhenShown(huge.get(), ScreenPlace::CentreOnScreen);
    huge->show();
    EXPECT_EQ(huge->frameGeometry().topLeft(), area.topLeft());
}

TEST(ScreenPlace, CentredOnTheOwnerAsFarAsTheScreenAllows)
{
    const QRect area = workArea();
    struct Case {
        const char* what;
        QRect owner;
    };
    const Case cases[] = {
        {"an owner in the middle", QRect(area.center() - QPoint(250, 200), QSize(500, 400))},
        {"an owner in the bottom-right corner", QRect(area.bottomRight() - QPoint(150, 100), QSize(400, 300))},
    };
    for (const Case& c : cases) {
        QWidget owner;
        owner.setGeometry(c.owner);
        owner.show();
        auto w = laidOutWindow(QSize(200, 120), &owner);
        ScreenPlace::PlaceWhenShown(w.get(), ScreenPlace::CentreOnOwner);
        w->show();
        const QRect frame = w->frameGeometry();
        const QPoint centred = owner.frameGeometry().center() - QRect(QPoint(), frame.size()).center();
        EXPECT_EQ(frame.topLeft(), ScreenPlace::Kept(centred, frame.size(), area)) << c.what;
        EXPECT_TRUE(area.contains(frame)) << c.what;
    }
}

TEST(ScreenPlace, APlaceChosenByTheCallerOrThePersonIsKept)
{
    const QRect area = workArea();
    const QPoint chosen = area.topLeft() + QPoint(10, 20);

    auto moved = laidOutWindow(QSize(100, 60));
    ScreenPlace::PlaceWhenShown(moved.get(), ScreenPlace::CentreOnScreen);
    moved->move(chosen);
    moved->show();
    EXPECT_EQ(moved->pos(), chosen) << "the caller's place before the first show";

    // Shown again after its owner moved: placed again only when it is placed at every show; moved while
    // hidden (by the person or the caller), it stays where it was put.
    for (ScreenPlace::PlaceOn when : {ScreenPlace::PlaceOn::EveryShow, ScreenPlace::PlaceOn::FirstShow}) {
        const bool every = when == ScreenPlace::PlaceOn::EveryShow;
        QWidget owner;
        owner.setGeometry(QRect(area.center() - QPoint(200, 150), QSize(400, 300)));
        owner.show();
        auto w = laidOutWindow(QSize(100, 60), &owner);
        ScreenPlace::PlaceWhenShown(w.get(), ScreenPlace::CentreOnOwner, when);
        w->show();
        const QPoint first = w->pos();
        w->hide();
        owner.move(owner.pos() + QPoint(-40, 30));
        w->show();
        EXPECT_EQ(w->pos(), every ? first + QPoint(-40, 30) : first) << every;
        w->hide();
        w->move(chosen);
        w->show();
        EXPECT_EQ(w->pos(), chosen) << every;
    }
}
