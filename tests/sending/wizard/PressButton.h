#pragma once
// Pressing the wizard's buttons as a person does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

namespace wizardtest {

// Presses one of the window's buttons, found by its object name, with the mouse.
inline void press(QWidget& window, const char* name)
{
    auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name << " cannot be pressed";
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace wizardtest
