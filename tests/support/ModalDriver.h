#pragma once
// Acts on a modal dialog of type D once code under test shows it (checked every few milliseconds), as a
// person would; the test never waits for one.
#include <QApplication>
#include <QTimer>
#include <functional>

namespace testsupport {

template <class D>
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(D&)> act) : FAct(std::move(act))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            FTimer.stop();
            FShown = true;
            FAct(*dialog);
        });
        FTimer.start(5);
    }
    bool shown() const { return FShown; }

private:
    std::function<void(D&)> FAct;
    QTimer FTimer;
    bool FShown = false;
};

} // namespace testsupport
