#pragma once
// The hidden start-up form: reads the command line, asks for the input file when none is given,
// opens the history and state files, loads the set of filled forms and, on the first turn of the
// message loop, hands the forms to the main window. It owns the set for the whole run.
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class TSelectFormulToSend_Form;
class TZestawFormularzy;
class THistoryFiles;

class TPelvara3_Form : public QObject {
    Q_OBJECT
public:
    // The private message the form posts itself (WM_USER + 1).
    static constexpr QEvent::Type WM_USER1 = static_cast<QEvent::Type>(QEvent::User + 1);

    // Does all the start-up work (FormCreate); a failure is shown in a message box and ends the work
    // early, leaving an empty document list.
    explicit TPelvara3_Form(TSelectFormulToSend_Form* mainForm, QObject* parent = nullptr);
    ~TPelvara3_Form() override;

    // What the start-up decided for the application.
    bool ShowMainForm() const { return FShowMainForm; }
    bool Terminated() const { return FTerminate; }

    QString InputFileName() const { return FInputFileName; }
    QString HistoryFileName() const { return FHistoryFileName; }
    TZestawFormularzy* zestaw() const { return FZestaw.get(); }
    // The history file and the state file (opened once the history file's name is known).
    THistoryFiles* historyFiles() const { return FHistoryFiles.get(); }

    void WczytajDane(const QStringList& S);
    void WypelnijOknoWysylki();
    void CloseQueryProc(QObject* Sender, bool& CanClose);

    // The history file name for the switch O value and the input file name.
    static QString HistoryFileNameFor(const QString& switchO, const QString& inputFileName);

protected:
    void customEvent(QEvent* event) override;

private:
    void FormCreate();
    void WMUser1(int wParam);

    TSelectFormulToSend_Form* FMainForm;
    std::unique_ptr<TZestawFormularzy> FZestaw;
    std::unique_ptr<THistoryFiles> FHistoryFiles;
    QString FInputFileName;
    QString FHistoryFileName;
    bool FShowMainForm = true;
    bool FTerminate = false;
    bool FHandedOver = false;
};

// The private message with its first parameter.
class TWMUser1Event : public QEvent {
public:
    explicit TWMUser1Event(int wParam) : QEvent(TPelvara3_Form::WM_USER1), WParam(wParam) {}
    int WParam;
};
