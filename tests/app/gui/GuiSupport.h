#pragma once
// What the roads on a real X server do as a person would: click with the mouse, choose a menu item from
// the menu bar, and take a step after the current one returns.
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace guitest {

inline void click(QWidget* w, QPoint at = {}, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(w, Qt::LeftButton, modifiers, at);
}

// Opens the menu of the menu bar that holds the item, as a click on its title does, and clicks the item.
inline void chooseFromMenuBar(QMenuBar* bar, QAction* item)
{
    QMenu* menu = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(item)) menu = a->menu();
    ASSERT_NE(menu, nullptr) << item->objectName().toStdString();
    click(bar, bar->actionGeometry(menu->menuAction()).center());
    QElapsedTimer shown;
    shown.start();
    while (!menu->isVisible() && shown.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(menu->isVisible()) << menu->title().toStdString();
    click(menu, menu->actionGeometry(item).center());
}

// Posts a step so that the road's timer returns before the step opens a modal loop.
inline void post(QObject* context, std::function<void()> step) { QTimer::singleShot(0, context, std::move(step)); }

} // namespace guitest
