#pragma once
// Drives the real program end to end for a test: runs RunProgram() on the given command line while a
// timer answers what a user would. The driver
//  - finds the main window once its list is filled, installs a binding that records every declaration
//    handed to the engine, makes the engine's version count as current, then calls `onReady`;
//  - answers the signature-data dialog through `onSignatureData` (default: "bez podpisu" with the
//    amount "1 234,5", a birth date typed when the dialog asks for one);
//  - drives every sending wizard with mouse clicks on its own buttons: "Podpisz" on the data page,
//    "Wyślij" on the signed page, "Zamknij" when idle (each click posted once per page, so that a dialog
//    it opens is answered by the next ticks);
//  - once no dialog is open, no command runs and `finished` holds, calls `onFinished`, which must close the window
//    (default: closes it), so that RunProgram() returns.
// A stage that takes longer than `limitMs` fails the test, lists the prompter's questions and the report,
// and ends the program with 3.
//
// Use:
//     wizardtest::Environment env;            // clock, scripted prompter
//     e2e::EndToEndDriver driver(env);
//     driver.finished = [](TSelectFormulToSend_Form& w) { return ...; };
//     const int rc = driver.run({"-D=" + input, "-O=" + historyFile});
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/mainwindow/EDeklaracjeBinding.h"
#include "fakes/SchemaValidation.h"
#include "sending/wizard/WizardSupport.h"

class TSelectFormulToSend_Form;
class TEditPodpis_Form;
class TWendra_Form;

namespace e2e {

// The example input every whole-road case starts from.
QString exampleInput();

// Schema checks: fakes::validAgainst (fakes/SchemaValidation.h).

// The document with the element `element` (e.g. "podp:DaneAutoryzujace") and its content cut out.
std::string withoutBlock(const std::string& doc, const std::string& element);

// The program's binding, remembering the declarations it hands to the engine.
class RecordingBinding : public TEDeklaracjeBinding {
public:
    RecordingBinding(bool test, QWidget* w, std::vector<QByteArray>* sent) : TEDeklaracjeBinding(test, w), FSent(sent) {}
    bool WizardExecute(const QByteArray& xml, const QStringList& visible, const QString& att, QString& ref,
                       QString& tx, bool bez, QString& answer, const QString& title) override;

private:
    std::vector<QByteArray>* FSent;
};

// Answers the signature-data dialog with authorisation data ("bez podpisu") and the amount typed.
void answerWithAuthorisationData(TEditPodpis_Form& dlg, const QString& amount = QStringLiteral("1 234,5"));
// Answers it by choosing a qualified signature (the dialog's signing button).
void answerWithSignature(TEditPodpis_Form& dlg);

// The report lines that close a single send of the caption's declaration ("KONIEC wysyłania ...").
int endOfSendLines(const QStringList& report);

class EndToEndDriver {
public:
    explicit EndToEndDriver(wizardtest::Environment& env) : FEnv(env) {}

    // Called once with the window ready; default: clicks "Wyślij".
    std::function<void(TSelectFormulToSend_Form&)> onReady;
    // Called for each signature-data dialog; default: answerWithAuthorisationData.
    std::function<void(TEditPodpis_Form&)> onSignatureData;
    // Called for any other modal dialog (not the wizard); true when it was answered.
    std::function<bool(QWidget&)> onOtherModal;
    // Polled while no dialog is open; default: one "KONIEC wysyłania" line, generation over, a first
    // history row with status 200.
    std::function<bool(TSelectFormulToSend_Form&)> finished;
    // Called once `finished` holds; must close the window (default: closes it).
    std::function<void(TSelectFormulToSend_Form&)> onFinished;
    int limitMs = 30000;

    // Empties the report, runs the program on `arguments` and answers as above; the exit code of RunProgram().
    int run(const QStringList& arguments);

    TSelectFormulToSend_Form* window = nullptr;
    std::vector<QByteArray> handedOver;   // declarations given to the engine, in order
    int signatureDialogs = 0;             // how many signature-data dialogs were answered
    QString dialogNumber;                 // the taxpayer's NIP (else PESEL) the first one showed
    QStringList reportAtEnd;              // the report when `finished` held
    bool reachedEnd = false;

private:
    void tick();
    wizardtest::Environment& FEnv;
    int FStage = 0;
    QPointer<QObject> FActedOn;   // the wizard and page last acted on, so a step is posted once
    int FActedPage = -1;
};

} // namespace e2e
