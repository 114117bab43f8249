// xslt-child: the program's transformer in a process of its own, started by the program (and by the tools
// and libdravix.so) from its own folder for every stylesheet that did not come with it. It reads one job on
// standard input, writes the reply on standard output and ends; not meant to be run by hand.
#include <QCoreApplication>
#include <unistd.h>

#include "lib/download/XmlEntityLoader.h"
#include "lib/transform/TransformChild.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InstallXmlEntityLoader();
    const int code = TransformChild::ChildMain();
    // Nothing to tidy: the reply is out, and freeing the documents would only delay the caller.
    ::_exit(code);
}
