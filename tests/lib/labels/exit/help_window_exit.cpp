// A program that asks for the help window and ends: "loop" runs the event loop to its end first; without
// it the application goes while the window is still shown. Prints what became of the window ("freed" or
// "alive") once the application is gone; any crash on the way out fails the case that runs it.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lib/labels/UHTMLBank.h"
#include "lib/labels/UHtmlLabel.h"

int main(int argc, char** argv)
{
    const bool loop = argc > 1 && std::strcmp(argv[1], "loop") == 0;
    QPointer<TForm_HTMLWindow> window;
    {
        QApplication app(argc, argv);
        THTMLBank bank;
        bank.SetText({QStringLiteral("#A"), QStringLiteral("<p>sekcja A</p>")});
        {
            auto caller = std::make_unique<QWidget>();
            caller->show();
            OpenHTML(caller.get(), &bank, QStringLiteral("A"));
        }
        window = HelpWindow();
        if (!window || !window->isVisible()) return 3;
        if (loop) {
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            QApplication::exec();
            std::printf("after the loop: %s\n", window ? "alive" : "freed");
        }
    }
    std::printf("at the end: %s\n", window ? "alive" : "freed");
    return 0;
}
