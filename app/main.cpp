#include "app/startup/Program.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/htmlview/HtmlViewScheme.h"
#include "platform/Desktop.h"
#include "platform/Prompter.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before any thread touches libxml2: every external file goes through the resolver of its operation.
    InstallXmlEntityLoader();
    // The HTML views' URL scheme and shared OpenGL contexts must be in place before the application.
    PrepareWebEngine();
    QApplication app(argc, argv);
    // The layers below ask through the Prompter interface; the program answers with its dialogs and
    // shows the desktop's cursor and handlers through Desktop.
    Prompter::installDefault(std::make_shared<QtPrompter>());
    Desktop::install(std::make_shared<QtDesktop>());
    return RunProgram();
}
