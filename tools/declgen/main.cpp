// declgen: generates the declaration of one form of an input file (see Declgen.h).
#include "platform/Prompter.h"
#include "tools/declgen/Declgen.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // No windows here: a script's notice goes to standard error instead of a message box.
    Prompter::install(std::make_shared<ConsolePrompter>());
    QTextStream errors(stderr);
    return RunDeclgen(app.arguments().mid(1), errors);
}
