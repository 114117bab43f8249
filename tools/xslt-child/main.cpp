// xslt-child PARENT-PID BUDGET-BYTES: the program's transformer in a process of its own, started by the
// program (and by libdravix.so) from its own folder for stylesheets that did not come with it and kept
// between views. It reads jobs on standard input and writes each reply on standard output until its input
// ends; not meant to be run by hand.
#include <QCoreApplication>
#include <unistd.h>

#include "lib/download/XmlEntityLoader.h"
#include "lib/transform/TransformChild.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InstallXmlEntityLoader();
    const int code = TransformChild::ChildMain(argc, argv);
    // Nothing to tidy: the reply is out, and freeing the documents would only delay the caller.
    ::_exit(code);
}
