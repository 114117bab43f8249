/*
 * Runs the start-up in two stages. The constructor settles the input file, derives the history
 * file's name from it, opens the history and loads the forms, then posts a message to itself. When
 * the event loop delivers that message, the main window gets its callbacks and the list of forms.
 * The callbacks capture this object, so they work only while it lives. A start that ends early, by
 * switch, cancel or exception, posts no message and leaves the main window without either.
 */
#include "app/startup/UStart_Form.h"

#include "app/history/HistoryFiles.h"
#include "app/startup/ShowException.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/foundation/UVYRUtils2.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

bool holdsFolder(const QString& name) { return name.contains(QLatin1Char('/')); }

} // namespace

TPelvara3_Form::TPelvara3_Form(TSelectFormulToSend_Form* mainForm, QObject* parent)
    : QObject(parent), FMainForm(mainForm)
{
    // An AppError or standard exception from FormCreate ends in an error box, so construction
    // still succeeds. FShowMainForm keeps its default of true, and the main window opens empty.
    RunHandled([this] { FormCreate(); });
}

TPelvara3_Form::~TPelvara3_Form()
{
    if (FZestaw) {
        for (int i = 0; i < FZestaw->Count(); ++i) FZestaw->Items(i)->SetModified(false);
        FZestaw.reset();
    }
    FHistoryFiles.reset();
}

// Without the switch, input "C:/dane/1.dta" gives "C:/dane/Pelvara3.dta"; the switch value "h.dta"
// gives "C:/dane/h.dta", while "x/h.dta" already holds a slash and comes back unchanged.
QString TPelvara3_Form::HistoryFileNameFor(const QString& switchO, const QString& inputFileName)
{
    QString name = switchO.isEmpty() ? QStringLiteral("Pelvara3.dta") : switchO;
    if (!holdsFolder(name)) {
        const qsizetype slash = inputFileName.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) name = inputFileName.left(slash + 1) + name;
    }
    // Still a bare name only when the input has no slash either; the current folder then completes
    // it.
    if (!holdsFolder(name)) name = QDir::current().absoluteFilePath(name);
    return name;
}

void TPelvara3_Form::FormCreate()
{
    using namespace UVYRUtils2;
    QString input;
    if (!AppParamList().isEmpty()) {
        // This run returns before a file is asked for or opened. FTerminate stays false, so
        // RunProgram still enters the event loop, only without a window.
        if (IsAppParam(QStringLiteral("serwer"))) {
            FShowMainForm = false;
            return;
        }
        input = AppParamValue(QStringLiteral("D"));
        // A path that is no existing file counts as none, which leads to the file dialog below.
        if (!input.isEmpty() && !QFileInfo(input).isFile()) input.clear();
    }
    if (input.isEmpty()) {
        input = Prompter::instance().openFile(
            QStringLiteral("Otwórz dane do wysłania"),
            {{QStringLiteral("Dane do wysłania"), QStringLiteral("1*.dta")}, {QStringLiteral("Wszystkie"), QStringLiteral("*")}},
            QString());
        if (input.isEmpty()) {
            FShowMainForm = false;
            // Makes RunProgram skip the event loop and return 0.
            FTerminate = true;
            return;
        }
    }
    FInputFileName = input;
    FHistoryFileName = HistoryFileNameFor(AppParamValue(QStringLiteral("O")), input);
    FHistoryFiles = OpenHistoryFiles(FHistoryFileName);

    FZestaw = std::make_unique<TZestawFormularzy>();
    WczytajDane(ReadInputFileLines(input));

    // Posted rather than called, so the constructor returns and RunProgram can show the main
    // window first. The event queue takes ownership of the event and deletes it.
    QCoreApplication::postEvent(this, new TWMUser1Event(1));
}

void TPelvara3_Form::WczytajDane(const QStringList& S)
{
    if (!FZestaw) FZestaw = std::make_unique<TZestawFormularzy>();
    FZestaw->LoadFromStrings(S);
    // Whatever loading did to the mark, freshly loaded forms count as unchanged.
    FZestaw->SetModified(false);
}

void TPelvara3_Form::customEvent(QEvent* event)
{
    if (event->type() == WM_USER1) {
        const int wParam = static_cast<TWMUser1Event*>(event)->WParam;
        // Exceptions must not travel through Qt's event dispatch, so they are caught and shown
        // here.
        RunHandled([&] { WMUser1(wParam); });
        return;
    }
    QObject::customEvent(event);
}

void TPelvara3_Form::WMUser1(int wParam)
{
    if (wParam != 1) return;
    QCoreApplication::processEvents();
    WypelnijOknoWysylki();
}

void TPelvara3_Form::WypelnijOknoWysylki()
{
    if (!FZestaw || FHandedOver || !FMainForm) return;
    // Set before the work starts, so the hand-over happens once even if this method is called
    // again.
    FHandedOver = true;
    FMainForm->OnCloseQuery = [this](QObject* sender, bool& canClose) { CloseQueryProc(sender, canClose); };
    FMainForm->OnSaveData = [this](QObject*, const QString& typeID, const QString& id, const QString& data,
                                   const QString& states, const QString& refs) {
        if (FHistoryFiles) FHistoryFiles->SaveDataProc(typeID, id, data, states, refs);
    };
    // A state file entry left out at a save is told in the main window's report.
    if (FHistoryFiles) FHistoryFiles->OnAddRaport = [this](const QString& line) { FMainForm->AddRaport(line); };
    // A history file that is there but could not be read shows no rows: the person is told why.
    if (FHistoryFiles && !FHistoryFiles->HistoryReadFailure().isEmpty())
        FMainForm->AddRaport(QStringLiteral("<font color=\"Red\">%1 Historia wysyłek nie jest widoczna.</font>")
                                 .arg(FHistoryFiles->HistoryReadFailure().toHtmlEscaped()));
    // Nothing is sent that could not be recorded as sent.
    FMainForm->OnCheckSaveData = [this](const QString& id) {
        return FHistoryFiles ? FHistoryFiles->WhySendCannotBeRecorded(id) : QString();
    };
    FMainForm->OnLoadData = [this](QObject*, const QString& id, QString& data) {
        // Cleared first, so that without history files the caller gets an empty text and not its
        // old content.
        data.clear();
        if (FHistoryFiles) data = FHistoryFiles->LoadDataProc(id);
    };
    FMainForm->OnExclusiveData = [this](QObject*, const QString& id, const std::function<void()>& body) {
        if (FHistoryFiles)
            FHistoryFiles->ExclusiveAccess(id, body);
        else
            body();
    };
    // The list goes over last, when the callbacks are already in place.
    TFormulList list;
    for (int i = 0; i < FZestaw->Count(); ++i) list.append({FZestaw->Items(i)->UserShortCaption(), FZestaw->Items(i)});
    FMainForm->SetFormulList(list);
}

void TPelvara3_Form::CloseQueryProc(QObject*, bool&)
{
    // canClose is left as the caller set it, so closing is not refused here; just the modified
    // mark is dropped.
    if (FZestaw && FZestaw->Modified()) FZestaw->SetModified(false);
}
