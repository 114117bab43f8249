// Test entry: every test binary runs with an offscreen Qt application (test discovery runs the binary
// at build time too), unless DRAVIX_TEST_QPA names another platform (the roads a person walks run on
// "xcb" under xvfb-run), with its own throw-away user folders, and with a prompter that fails the running test
// on any dialog the test did not script. Connections go only to loopback addresses; the system counts as
// connected to the internet whatever the machine's routes, so no outcome depends on them.
#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

#include "lib/download/XmlEntityLoader.h"
#include "lib/htmlview/HtmlViewScheme.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/transform/TransformChild.h"
#include "platform/NetworkState.h"
#include "platform/WindowSystem.h"
#include "support/TestSupport.h"
#include "support/UnscriptedPrompter.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("DRAVIX_TEST_QPA").isEmpty() ? QByteArray("offscreen") : qgetenv("DRAVIX_TEST_QPA"));
    testsupport::isolateUserFolders();
    LimitPeersToLoopback();
    TransformChild::SetProgramFolder(QStringLiteral(DRAVIX_PROGRAM_DIR));   // the child transformer is built there
    windowsystem::SetCheckProgramFolder(QStringLiteral(DRAVIX_PROGRAM_DIR));   // and the display check
    network::SetInternetCheck([] { return true; });
    InstallXmlEntityLoader();   // as the program does at start-up
    PrepareWebEngine();         // the HTML views' scheme and settings, before the application object
    Prompter::install(std::make_shared<testsupport::UnscriptedPrompter>());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
