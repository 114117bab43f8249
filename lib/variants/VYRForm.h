#pragma once
// The base of the program's own windows: after it is shown it moves itself back onto its screen's
// work area (unless NoExpose is set), and a process-wide application object, when one exists, is told
// of every form made.
#include <QWidget>
#include <functional>

class TVYRForm;

// No such object is made by the program itself; a host or a test may set one.
class TVYRApplication {
public:
    std::function<void(TVYRForm*)> OnFormCreate;

    static TVYRApplication* instance();
    static void setInstance(TVYRApplication* application);   // nullptr removes it
};

// The application's main form (the program's main window; none in a host that sets none): windows made on
// the application's behalf take it as the control they return to.
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* form);   // nullptr removes it

class TVYRForm : public QWidget {
    Q_OBJECT
public:
    explicit TVYRForm(QWidget* owner = nullptr, Qt::WindowFlags flags = Qt::Window);

    bool NoExpose = false;

protected:
    void showEvent(QShowEvent* event) override;
};
