// The base form keeps itself on the screen and announces itself to the application object.
#include "lib/variants/VYRForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

// The form is placed 500 pixels beyond the work area's far corner before show(), so if it ends up
// back on the screen, showing it did that.
TEST(VYRForm, ShownOffTheScreenItMovesBackUnlessNoExpose)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool noExpose : {false, true}) {
        TVYRForm form;
        form.NoExpose = noExpose;
        form.resize(200, 100);
        form.move(work.right() + 500, work.bottom() + 500);
        form.show();
        const QRect frame = form.frameGeometry();
        if (noExpose) {
            EXPECT_GT(frame.left(), work.right()) << "NoExpose keeps the place";
        } else {
            // The frame's middle must not lie past the right or bottom edge; part of the frame may
            // still hang over.
            EXPECT_LE(frame.left() + frame.width() / 2, work.left() + work.width());
            EXPECT_LE(frame.top() + frame.height() / 2, work.top() + work.height());
        }
    }
}

TEST(VYRForm, TheApplicationObjectHearsOfEveryForm)
{
    TVYRApplication application;
    std::vector<TVYRForm*> made;
    application.OnFormCreate = [&](TVYRForm* form) { made.push_back(form); };
    // The instance is set before first and second are built and cleared before unseen, so made
    // ends with two addresses in order of construction.
    TVYRApplication::setInstance(&application);
    TVYRForm first;
    TVYRForm second;
    TVYRApplication::setInstance(nullptr);
    TVYRForm unseen;
    EXPECT_EQ(made, (std::vector<TVYRForm*>{&first, &second}));
}
