/*
 * Runs the real program inside a test and plays its user from a 20 ms timer. The run sets the
 * arguments, starts the timer and enters the program's own loop; each tick then looks at the
 * window or the active modal dialog and takes at most one step. Hooks set by the test replace the
 * default answers, and a stage number carries the state from one tick to the next. The free
 * functions supply those default answers and small readings of documents and reports.
 */
#include "tests/app/e2e/EndToEndDriver.h"

#include "app/history/HistoryFiles.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "app/startup/Program.h"
#include "fakes/LocalFileResolver.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/report/HTMLRaport_Form.h"
#include "sending/binding/UEDeklaracje.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace e2e {

QString exampleInput() { return QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt"); }

// Cuts from the first opening tag to the end of the first closing tag: with element "b",
// "<a><b>1</b></a>" becomes "<a></a>". The opening tag is sought without its ">", so one with
// attributes matches, and so does a longer name with the same beginning. If either tag is absent
// the document comes back unchanged.
std::string withoutBlock(const std::string& doc, const std::string& element)
{
    const size_t a = doc.find("<" + element);
    const std::string close = "</" + element + ">";
    const size_t b = doc.find(close);
    if (a == std::string::npos || b == std::string::npos) return doc;
    return doc.substr(0, a) + doc.substr(b + close.size());
}

bool RecordingBinding::WizardExecute(const QByteArray& xml, const QStringList& visible, const QString& att,
                                     QString& ref, QString& tx, bool bez, QString& answer, const QString& title)
{
    // Recorded before the wizard runs, so the document is kept whatever the wizard returns.
    FSent->push_back(xml);
    return TEDeklaracjeBinding::WizardExecute(xml, visible, att, ref, tx, bez, answer, title);
}

void answerWithAuthorisationData(TEditPodpis_Form& dlg, const QString& amount)
{
    // The formats come first because the date typed below is written as dd-MM-yyyy. Setting text
    // moves no focus, so the enter and exit handlers are called by hand.
    dlg.SetFormats(QStringLiteral("dd-MM-yyyy"), QLatin1Char(','));
    if (dlg.eDataUr->isVisible() && dlg.eDataUr->text().trimmed().isEmpty()) {
        dlg.eDataUrEnter();
        dlg.eDataUr->setText(QStringLiteral("23-11-1987"));
        dlg.eDataUrExit();
    }
    dlg.e_Kwota->setText(amount);
    dlg.e_KwotaExit();
    dlg.BitBtn1->click();
}

void answerWithSignature(TEditPodpis_Form& dlg) { dlg.b_WyslijZPodpisem->click(); }

int endOfSendLines(const QStringList& report)
{
    // Counts the line of a single statement; a batch ends with "KONIEC wysyłania danych: ", which
    // this filter does not match.
    return int(report.filter(QStringLiteral("KONIEC wysyłania danych zeznania: ")).size());
}

// The number the dialog's read-only identification shows: the NIP, else the PESEL.
static QString shownTaxpayerNumber(TEditPodpis_Form& dlg)
{
    const QString nip = dlg.eNIP->text().trimmed();
    return nip.isEmpty() ? dlg.ePESEL->text().trimmed() : nip;
}

int EndToEndDriver::run(const QStringList& arguments)
{
    UVYRUtils2::SetAppParamList(arguments);
    ClearRaport();
    QElapsedTimer limit;
    limit.start();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Checked before the tick, so a dialog nobody answers still ends the run, with code 3.
        if (limit.elapsed() > limitMs) {
            ADD_FAILURE() << "timed out at stage " << FStage;
            for (const auto& a : FEnv.prompter->asked())
                ADD_FAILURE() << a.caption.toStdString() << ": " << a.text.toStdString();
            for (const QString& l : RaportLines()) std::cerr << l.toStdString() << "\n";
            if (QWidget* m = QApplication::activeModalWidget()) ADD_FAILURE() << m->metaObject()->className();
            QCoreApplication::exit(3);
            return;
        }
        tick();
    });
    timer.start(20);
    const int rc = RunProgram();
    timer.stop();
    // These settings outlive the run, so they are put back for the next test in the same process.
    wizardseams::SetQueueSigner(nullptr);
    TEDeklaracje::SetVersionReader(nullptr);
    UVYRUtils2::SetAppParamList({});
    return rc;
}

void EndToEndDriver::tick()
{
    if (FStage == 0) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<TSelectFormulToSend_Form*>(w)) window = m;
        // Until the window exists and its list is filled, each tick just tries again.
        if (!window || window->ListBox1->topLevelItemCount() == 0) return;
        // The test program carries no version block of its own: its engine counts as current.
        TEDeklaracje::SetVersionReader([](const QString&) { return QStringLiteral("1.2.0.0"); });
        window->EngineBindingFactory = [this](bool test, QWidget* w) -> std::unique_ptr<TEngineBinding> {
            return std::make_unique<RecordingBinding>(test, w, &handedOver);
        };
        // Set before the start is posted, so the next tick cannot start the program's command
        // twice. Posting lets this tick return, and the timer goes on while the command holds a
        // modal loop.
        FStage = 1;
        TSelectFormulToSend_Form* w = window;
        QTimer::singleShot(0, w, [this, w] {
            if (onReady) onReady(*w);
            else w->b_Wyslij->click();
        });
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dlg = qobject_cast<TEditPodpis_Form*>(modal)) {
        // The dialog may still be open at the next tick; the mark on it keeps it from being
        // answered twice.
        if (dlg->property("e2eAnswered").toBool()) return;
        dlg->setProperty("e2eAnswered", true);
        if (signatureDialogs++ == 0) dialogNumber = shownTaxpayerNumber(*dlg);
        if (onSignatureData) onSignatureData(*dlg);
        else answerWithAuthorisationData(*dlg);
        return;
    }
    if (auto* wiz = qobject_cast<TWendra_Form*>(modal)) {
        // Each step is posted, not run inside this tick: signing may open the certificate chooser,
        // and a modal loop entered here would hold this timer until it ends.
        const auto page = wiz->ActivePage();
        const bool closeNow = page == TWendra_Form::pgSend && wizardtest::idle(*wiz);
        // A send page still at work leaves here before it is noted as acted on, so a later tick
        // can close it once it is idle.
        if (page != TWendra_Form::pgData && page != TWendra_Form::pgSigned && !closeNow) return;
        if (FActedOn.data() == wiz && FActedPage == int(page)) return;
        FActedOn = wiz;
        FActedPage = int(page);
        // The wizard's own buttons ("Podpisz", "Wyślij", "Zamknij"), pressed with the mouse.
        QPointer<QPushButton> button = page == TWendra_Form::pgData     ? wiz->SignButton()
                                       : page == TWendra_Form::pgSigned ? wiz->SendButton()
                                                                        : wiz->CloseButton();
        // The button may be gone when the posted step runs. One that cannot be pressed is reported
        // at once, since a click on it would do nothing and the run would merely time out.
        QTimer::singleShot(0, wiz, [button] {
            if (!button) return;
            if (!button->isVisible() || !button->isEnabled())
                ADD_FAILURE() << "the wizard's button \"" << button->text().toStdString() << "\" cannot be pressed";
            else QTest::mouseClick(button, Qt::LeftButton);
        });
        return;
    }
    if (modal) {
        // Called at every tick while the dialog stays open, so the hook must bear repeated calls.
        if (onOtherModal) onOtherModal(*modal);
        return;
    }
    // A command still under way (its report pumps run timers) is not finished, and takes no other command.
    if (FStage != 1 || window->CommandRunning()) return;
    // By default the end needs status 200 in the first row and exactly one closing line; a batch
    // has to give its own condition.
    const bool done = finished ? finished(*window)
                               : window->Data().Count() > 0 && !window->DataXSDXML()->IsCreationXML() &&
                                     window->Data().Row(0).StatusNo.value_or(0) == 200 &&
                                     endOfSendLines(RaportLines()) == 1;
    if (!done) return;
    // Stage 2 stops later ticks from finishing again, and the report is copied before the window
    // closes.
    FStage = 2;
    reachedEnd = true;
    reportAtEnd = RaportLines();
    if (onFinished) onFinished(*window);
    else window->close();
}

} // namespace e2e
