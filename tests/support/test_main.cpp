// Test entry: every test binary runs with an offscreen Qt application (test discovery runs the binary
// at build time too) and with its own throw-away user folders.
#include <QApplication>
#include <gtest/gtest.h>

#include "lib/download/XmlEntityLoader.h"
#include "lib/htmlview/HtmlViewScheme.h"
#include "support/TestSupport.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::isolateUserFolders();
    InstallXmlEntityLoader();   // as the program does at start-up
    PrepareWebEngine();         // the HTML views' scheme and settings, before the application object
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
