#pragma once
// What the desktop session gives code without windows: handing an address to the desktop's handler and
// the application-wide wait cursor. The window code installs the Qt desktop (QtDesktop, built with it) at
// start-up; without it, as in the command-line tools, which load no Qt Gui, nothing is opened or shown.
#include <QUrl>
#include <memory>

class Desktop {
public:
    // How handing an address over ended.
    enum class Outcome {
        Opened,      // the desktop took the address
        NoHandler,   // the desktop has no program for this kind of address
        Failed,      // it has one, or cannot tell, and the launch did not happen
    };
    virtual ~Desktop() = default;
    // True when the desktop accepted the address.
    virtual bool openUrl(const QUrl& url);
    // openUrl, telling a missing program apart from other failures.
    virtual Outcome launch(const QUrl& url);
    // Shows the wait cursor over the application; false when there is nothing to show it on.
    virtual bool setWaitCursor();
    // Takes back the wait cursor that setWaitCursor showed.
    virtual void restoreCursor();

    static std::shared_ptr<Desktop> instance();
    // Installs the process-wide desktop (nullptr: none again).
    static void install(std::shared_ptr<Desktop> desktop);
};

// The Qt desktop: QDesktopServices and the application's override cursor (platform/QtDesktop.cpp, built
// with the window code). Without a QGuiApplication it shows no cursor. An address goes to the desktop
// only when it names a program for it (DesktopHandlers), and the launch writes neither the address nor
// Qt's complaint about it to the log.
class QtDesktop : public Desktop {
public:
    bool openUrl(const QUrl& url) override;
    Outcome launch(const QUrl& url) override;
    bool setWaitCursor() override;
    void restoreCursor() override;
};
