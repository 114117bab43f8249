/*
 * Runs the sending wizard as one dialog with three pages: documents to sign, signed documents, and
 * a grid that follows their sending. It works on a queue held by pointer; both lists carry queue
 * positions, and signing and sending change the queue items themselves. Sending goes round a loop
 * on the UI thread: StartSend opens a pass, CreateSendThreads fills the free thread slots, and a
 * finished thread comes back through ThreadEnded, which either asks for more threads or hands an
 * error to ErrorHandler. The flags FIsSend, FSendThreadsTerminate, FUserBreak and FClosing steer
 * that loop, and FThreadsLock guards the thread list. Closing first stops the threads while events
 * are still served, because a thread may be waiting for the UI thread.
 */
#include "sending/wizard/UWendra_Form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "lib/foundation/ScreenPlace.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Clock.h"
#include "platform/NetworkState.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/USendThread.h"
#include "sending/wizard/WizardHtml.h"
#include "sending/wizard/WizardViewerMenu.h"
#include "platform/ReplaceFile.h"

namespace {

const QString kCaption = QStringLiteral("UWAGA!");
const QString kTestMarker = QStringLiteral("*** WERSJA TESTOWA ***");
const QString kSaveKey = QStringLiteral("Software\\VYRTAL\\Tobrin");
const QString kSaveValue = QStringLiteral("XMLSaveLastPath");
// The first value is how long Zamknij waits for threads to leave the list, the second the sleep
// between two looks at it.
constexpr qint64 kCloseWaitMs = 10000;
constexpr qint64 kCloseStepMs = 100;

// Status column: 200 bold green, 400 and above bold red.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base call comes first because it fills the option from the model and would overwrite
    // what is set here. Alignment and wrapping apply to every column, colour only to column 3.
    // There "101" stays plain, "200" turns green, "401" turns red, and a text that is no number is
    // left alone.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option->features |= QStyleOptionViewItem::WrapText;
        if (index.column() != 3) return;
        bool ok = false;
        const int status = index.data().toString().toInt(&ok);
        if (!ok) return;
        if (status == 200 || status >= 400) {
            option->font.setBold(true);
            option->palette.setColor(QPalette::Text, status == 200 ? QColor(Qt::darkGreen) : QColor(Qt::red));
        }
    }
};

// Only an error of a request that never reached the server offers to try again at once.
bool offersRetry(const IErrorPtr& error) { return error->GetId() == 3 && !error->MayHaveReachedServer(); }

// The break changes the word only for documents that are still unfinished; accepted and rejected
// ones read the same either way. Documents to sign and signed ones leave the switch and share the
// last return.
QString stateWord(TXMLDataState state, bool userBreak)
{
    switch (state) {
    case ds_WhenSending: return userBreak ? QStringLiteral("przerwane") : QStringLiteral("nadawanie");
    case ds_DataExpect: return userBreak ? QStringLiteral("odbieranie przerwane") : QStringLiteral("odbieranie");
    case ds_SentAccept: return QStringLiteral("przyjęte");
    case ds_IsNotAccept: return QStringLiteral("odrzucone");
    case ds_ToSign:
    case ds_Signed: break;
    }
    return userBreak ? QStringLiteral("przerwane") : QStringLiteral("oczekiwanie");
}

// The state of a document that may be filed already, its reply lost: the user has to check before sending again.
const QString kMayHaveArrivedState = QStringLiteral("do sprawdzenia");

// Gives buildUi the texts it measures for the state column. A new word in stateWord is picked up
// by the loops, but a new TXMLDataState value has to be added to the list here too, or its word
// may be cut in the grid.
QStringList everyStateText()
{
    QStringList texts{kMayHaveArrivedState};
    for (TXMLDataState state : {ds_ToSign, ds_Signed, ds_WhenSending, ds_DataExpect, ds_SentAccept, ds_IsNotAccept})
        for (bool userBreak : {false, true}) texts << stateWord(state, userBreak);
    return texts;
}

// A table cell's text margins and focus frame, both sides.
constexpr int kCellMargins = 12;

// Every line ends with CR LF, the last one too.
QByteArray withCrLf(const QByteArray& data)
{
    // For example "a\rb\r\n\nc" becomes "a\r\nb\r\n\r\nc\r\n": a lone CR, a CR LF pair and a lone
    // LF each give one line end. Empty input gives a single CR LF.
    QByteArray out;
    // Leaves room for one added byte in 40 and the final line end, so 4000 bytes reserve 4102. It
    // is only an estimate; text with shorter lines makes the array grow.
    out.reserve(data.size() + data.size() / 40 + 2);
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '\r') {
            // Steps over the LF of a CR LF pair, which would otherwise be counted as a second line
            // end.
            if (i + 1 < n && data[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.endsWith("\r\n")) out += "\r\n";
    return out;
}

// Errors are compared by number and text, not by pointer, because each thread brings its own error
// object even when the cause is the same. A null error equals nothing, not even another null.
bool sameError(const IErrorPtr& a, const IErrorPtr& b)
{
    return a && b && a->GetId() == b->GetId() && a->GetText() == b->GetText();
}

bool listed(const QList<IErrorPtr>& errors, const IErrorPtr& error)
{
    for (const IErrorPtr& e : errors)
        if (sameError(e, error)) return true;
    return false;
}

} // namespace

TWendra_Form::TWendra_Form(QWidget* parent) : QDialog(parent)
{
    const TEngineMode mode = EngineMode();
    // True for em_synapse and em_INDY. The engine mode is read once here, so a later change of it
    // does not reach a wizard that already exists.
    FUseSynapse = !(mode == em_WSDL || mode == em_SecureBB);
    buildUi();
}

// FDestroying is set first because the wait below serves events: a ThreadEnded that arrives then
// still removes its thread but skips the end handler, so no error box opens and no new thread
// starts in a dying window. The threads are aborted rather than terminated, which breaks off even
// a send under way.
TWendra_Form::~TWendra_Form()
{
    FDestroying = true;
    FSendThreadsTerminate = true;
    if (FXMLToHTML) FXMLToHTML->Cancel();
    // The threads may be waiting for the UI thread: stop them and keep serving it until all are done.
    StopAllThreadsAndWait(true);
    std::lock_guard lock(FThreadsLock);
    FSendThreadList.clear();
}

// The pages must be added in the order of pgData, pgSigned and pgSend, because those constants
// serve as indexes into FPages everywhere else.
void TWendra_Form::buildUi()
{
    setWindowTitle(QStringLiteral("Wendra"));
    setFont(QFont(QStringLiteral("Arial")));
    setMinimumSize(500, 350);
    resize(706, 539);
    ScreenPlace::PlaceWhenShown(this, ScreenPlace::CentreOnScreen);
    auto* root = new QVBoxLayout(this);
    auto* banner = new QLabel(this);
    banner->setFixedHeight(91);
    banner->setStyleSheet(QStringLiteral("background-color: #1F4E79;"));
    root->addWidget(banner);
    FPages = new QStackedWidget(this);
    root->addWidget(FPages, 1);

    // Both save buttons open this one menu, and its actions find out from the current page what to
    // save. SetXMLDataList reaches the second action by its position, so the order matters.
    FSaveMenu = new QMenu(this);
    FSaveMenu->addAction(QStringLiteral("Wybrany XML"), this, &TWendra_Form::SaveSelected);
    FSaveMenu->addAction(QStringLiteral("Wszystkie XML-e"), this, &TWendra_Form::SaveAll);

    // Data page
    {
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        auto* split = new QSplitter(Qt::Vertical, page);
        FDataTop = new QWidget;
        auto* topLay = new QVBoxLayout(FDataTop);
        topLay->addWidget(new QLabel(QStringLiteral("  Lista danych do podpisania:")));
        FDataList = new QListWidget;
        topLay->addWidget(FDataList);
        split->addWidget(FDataTop);
        auto* bottom = new QWidget;
        auto* bLay = new QVBoxLayout(bottom);
        // The tab order is fixed: TabChanged, ShowDataEntry and FormViewTimerFired know the form
        // view as index 1.
        FViewTabs = new QTabBar;
        FViewTabs->addTab(QStringLiteral("HTML"));
        FViewTabs->addTab(QStringLiteral("Formularz"));
        bLay->addWidget(FViewTabs);
        FDataViewer = new QTextBrowser;
        FDataViewer->setOpenLinks(false);
        FDataViewerMenu = wizardviewer::AttachViewerMenu(FDataViewer);
        bLay->addWidget(FDataViewer, 1);
        split->addWidget(bottom);
        lay->addWidget(split, 1);
        auto* bar = new QHBoxLayout;
        FSaveXMLButton = new QPushButton(QStringLiteral("Zapisz XML"));
        FSignButton = new QPushButton(QStringLiteral("Podpisz"));
        FSignButton->setDefault(true);
        FSaveXMLButton->setObjectName(QStringLiteral("b_ZapiszXML"));
        FSignButton->setObjectName(QStringLiteral("b_Podpisz"));
        FDataList->setObjectName(QStringLiteral("lb_XML"));
        bar->addWidget(FSaveXMLButton);
        bar->addStretch(1);
        bar->addWidget(FSignButton);
        lay->addLayout(bar);
        FPages->addWidget(page);
        connect(FDataList, &QListWidget::currentRowChanged, this, [this] { ShowDataEntry(); });
        connect(FViewTabs, &QTabBar::currentChanged, this, &TWendra_Form::TabChanged);
        connect(FSignButton, &QPushButton::clicked, this, &TWendra_Form::Podpisz);
        connect(FSaveXMLButton, &QPushButton::clicked, this, [this] { FSaveMenu->popup(QCursor::pos()); });
    }
    // Signed page
    {
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        auto* split = new QSplitter(Qt::Vertical, page);
        FSignedTop = new QWidget;
        auto* topLay = new QVBoxLayout(FSignedTop);
        topLay->addWidget(new QLabel(QStringLiteral("  Lista danych podpisanych i gotowych do wysłania:")));
        FSignedList = new QListWidget;
        topLay->addWidget(FSignedList);
        split->addWidget(FSignedTop);
        FSignedViewer = new QTextBrowser;
        FSignedViewer->setOpenLinks(false);
        FSignedViewer->setFont(QFont(QStringLiteral("Courier New")));
        FSignedViewerMenu = wizardviewer::AttachViewerMenu(FSignedViewer);
        split->addWidget(FSignedViewer);
        lay->addWidget(split, 1);
        auto* bar = new QHBoxLayout;
        FSaveSignButton = new QPushButton(QStringLiteral("Zapisz XML.Sign"));
        FBackButton = new QPushButton(QStringLiteral("Cofnij"));
        FSendButton = new QPushButton(QStringLiteral("Wyślij"));
        FSendButton->setDefault(true);
        FSaveSignButton->setObjectName(QStringLiteral("b_ZapiszXMLSign"));
        FBackButton->setObjectName(QStringLiteral("b_Cofnij"));
        FSendButton->setObjectName(QStringLiteral("b_Wyslij"));
        FSignedList->setObjectName(QStringLiteral("lb_XMLSign"));
        bar->addWidget(FSaveSignButton);
        bar->addStretch(1);
        bar->addWidget(FBackButton);
        bar->addWidget(FSendButton);
        lay->addLayout(bar);
        FPages->addWidget(page);
        connect(FSignedList, &QListWidget::currentRowChanged, this, [this] { ShowSignedEntry(); });
        connect(FBackButton, &QPushButton::clicked, this, &TWendra_Form::Cofnij);
        connect(FSendButton, &QPushButton::clicked, this, &TWendra_Form::Wyslij);
        connect(FSaveSignButton, &QPushButton::clicked, this, [this] { FSaveMenu->popup(QCursor::pos()); });
    }
    // Sending page
    {
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        FGrid = new QTableWidget(0, 5);
        FGrid->setHorizontalHeaderLabels({QStringLiteral("dane"), QStringLiteral("stan"), QStringLiteral("identyfikator"),
                                          QStringLiteral("status"), QStringLiteral("opis")});
        // Starting widths in column order. The state column may be widened below, and the last one
        // stretches to the edge of the grid.
        const int widths[] = {104, 67, 199, 44, 353};
        for (int i = 0; i < 5; ++i) FGrid->setColumnWidth(i, widths[i]);
        // A state wraps onto two lines at its spaces; the column is widened where its longest word would be cut.
        int longestWord = 0;
        // Words are measured singly because a cell may wrap at a space: "odbieranie przerwane"
        // needs room for its longer word only, not for both.
        for (const QString& state : everyStateText())
            for (const QString& word : state.split(u' '))
                longestWord = std::max(longestWord, FGrid->fontMetrics().horizontalAdvance(word));
        FGrid->setColumnWidth(1, std::max(widths[1], longestWord + kCellMargins));
        FGrid->horizontalHeader()->setFixedHeight(20);
        FGrid->horizontalHeader()->setStretchLastSection(true);
        FGrid->verticalHeader()->hide();
        FGrid->verticalHeader()->setDefaultSectionSize(35);
        FGrid->setWordWrap(true);
        FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The grid is passed as parent because setItemDelegate does not take ownership; this way
        // the delegate is freed with the grid.
        FGrid->setItemDelegate(new StatusDelegate(FGrid));
        lay->addWidget(FGrid, 1);
        auto* bar = new QHBoxLayout;
        FDoSkutku = new QCheckBox(QStringLiteral("&do skutku"));
        FDoSkutku->hide();
        FBreakButton = new QPushButton(QStringLiteral("Przerwij"));
        FCloseButton = new QPushButton(QStringLiteral("Zamknij"));
        FGrid->setObjectName(QStringLiteral("sg_Send"));
        FDoSkutku->setObjectName(QStringLiteral("cb_DoSkutku"));
        FBreakButton->setObjectName(QStringLiteral("b_Przerwij"));
        FCloseButton->setObjectName(QStringLiteral("b_Zamknij"));
        bar->addWidget(FDoSkutku);
        bar->addStretch(1);
        bar->addWidget(FBreakButton);
        bar->addWidget(FCloseButton);
        lay->addLayout(bar);
        FPages->addWidget(page);
        connect(FBreakButton, &QPushButton::clicked, this, &TWendra_Form::BreakResume);
        connect(FCloseButton, &QPushButton::clicked, this, &TWendra_Form::Zamknij);
    }
    FPages->setCurrentIndex(pgData);

    // The error timer puts 100 ms between an error and its box, so errors of several threads that
    // fail together are shown in one. This timer and the auto-close timer repeat until their
    // handlers stop them, while the form view timer fires once.
    FErrorTimer = new QTimer(this);
    FErrorTimer->setInterval(100);
    connect(FErrorTimer, &QTimer::timeout, this, &TWendra_Form::ErrorHandler);
    FAutoCloseTimer = new QTimer(this);
    FAutoCloseTimer->setInterval(100);
    connect(FAutoCloseTimer, &QTimer::timeout, this, &TWendra_Form::AutoCloseTimerFired);
    FFormViewTimer = new QTimer(this);
    FFormViewTimer->setInterval(1000);
    FFormViewTimer->setSingleShot(true);
    connect(FFormViewTimer, &QTimer::timeout, this, &TWendra_Form::FormViewTimerFired);
    // Leaving the page cancels the automatic switch to the form view, which would otherwise change
    // the tab behind the user's back.
    connect(FPages, &QStackedWidget::currentChanged, this, [this] { FFormViewTimer->stop(); });
}

// The focus is posted rather than set here, so that it is given once the show event has been dealt
// with and the widgets can take it.
void TWendra_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PostCode(cdFocus);
}

// Without waiting, the "do skutku" box is also unchecked, not just hidden, because
// CreateSendThreads looks at its check mark when it decides on another pass.
void TWendra_Form::SetSWNParam(quint16 param)
{
    FSWNParam = param;
    if (param & swnNoWait) {
        FDoSkutku->setChecked(false);
        FDoSkutku->hide();
    } else {
        FDoSkutku->show();
    }
}

// The queue is not copied, so it has to outlive its use here. Both lists get the same rows in the
// same order, which lets Podpisz and Cofnij carry a row number from one to the other. Only
// documents to sign and those being sent get a row; one that already has a ministry number and is
// to be signed, or that awaits processing, only sets awaiting.
void TWendra_Form::SetXMLDataList(TXMLDataList* list)
{
    FXMLDataList = list;
    FDataList->clear();
    FSignedList->clear();
    bool awaiting = false;
    if (list) {
        for (int i = 0; i < list->Count(); ++i) {
            const TXMLData* d = list->Items(i);
            const TXMLDataState state = d->State();
            const bool sentBefore = d->HasMinistryRefId();
            if ((state == ds_ToSign && sentBefore) || state == ds_DataExpect) {
                awaiting = true;
                continue;
            }
            if (state != ds_ToSign && state != ds_WhenSending) continue;
            const QString text = wizardhtml::ListTitle(d->FTitle, i);
            for (QListWidget* lw : {FDataList, FSignedList}) {
                auto* item = new QListWidgetItem(text, lw);
                // The row keeps its queue position because skipped documents make the two differ:
                // with three documents and the middle one awaiting processing, rows 0 and 1 stand
                // for positions 0 and 2.
                item->setData(Qt::UserRole, i);
            }
        }
    }
    // Counts the whole queue, not the rows, so the lists stay visible when several documents are
    // queued but only one is listed.
    const bool several = list && list->Count() > 1;
    FDataTop->setVisible(several);
    FSignedTop->setVisible(several);
    if (FDataList->count() > 0) {
        FDataList->setCurrentRow(0);
        // When the first title carries the test marker, the form view opens by itself one second
        // later unless the page changes before that.
        if (FDataList->item(0)->text().contains(kTestMarker)) FFormViewTimer->start();
    } else {
        FDataViewer->clear();
        // Nothing is left to sign, but a document still waits for its status, so the wizard goes
        // straight to the sending page. It is posted so that the caller can finish setting up
        // first.
        if (awaiting) PostCode(cdSendAtOnce);
    }
    // The save menu's "Wszystkie XML-e" only for several documents.
    FSaveMenu->actions().at(1)->setEnabled(FDataList->count() > 1);
}

// Gives -1 when no row is chosen, which is what currentRow reports for an empty list; callers must
// test for it or pass it to code that does.
int TWendra_Form::ListIndexToQueue(const QListWidget* list, int row) const
{
    if (row < 0 || row >= list->count()) return -1;
    return list->item(row)->data(Qt::UserRole).toInt();
}

// The XML view is made at once, the filled-in form in the background. FLastXML and FLastHTML act
// as a cache of one document: choosing the same XML again starts no new rendering.
void TWendra_Form::ShowDataEntry()
{
    if (!FXMLDataList) return;
    const int q = ListIndexToQueue(FDataList, FDataList->currentRow());
    if (q >= 0 && q < FXMLDataList->Count()) {
        if (!FXMLToHTML) FXMLToHTML = wizardseams::MakeFormViewRenderer();
        const QByteArray& xml = FXMLDataList->Items(q)->FXML;
        if (xml != FLastXML) {
            FXMLToHTML->Cancel();
            FLastXML = xml;
            FLastHTML.clear();
            // The rendering may end after the window is gone or another document was chosen. The
            // guarded pointer covers the first case and the comparison with FLastXML the second.
            // The callback holds its own copy of the XML, so it does not depend on the queue item.
            QPointer<TWendra_Form> self(this);
            FXMLToHTML->Start(xml, [self, xml](const QByteArray& html, const QString& errorText, int errorCount) {
                if (!self || self->FLastXML != xml) return;
                if (errorCount > 0) {
                    self->FLastHTML = errorText;
                } else {
                    self->FLastHTML = WithoutCommentMarkersInStyles(HtmlToShow(html));
                }
                // Refreshes the viewer only while the form tab is open; otherwise the result waits
                // in FLastHTML until TabChanged shows it.
                if (self->FViewTabs->currentIndex() == 1) self->FDataViewer->setHtml(self->FLastHTML);
            });
        }
    }
    TabChanged(FViewTabs->currentIndex());
}

void TWendra_Form::TabChanged(int tab)
{
    // The filled-in form keeps its own layout: no zooming it.
    if (FDataViewerMenu) {
        // The two zoom actions are taken by position, so they must stay the first two of the
        // viewer's menu.
        const QList<QAction*> items = FDataViewerMenu->actions();
        items[0]->setEnabled(tab != 1);
        items[1]->setEnabled(tab != 1);
    }
    if (!FXMLDataList) return;
    if (tab == 1) {
        // FLastHTML is empty as long as the rendering runs; the user then sees the waiting text
        // until the callback in ShowDataEntry replaces it.
        FDataViewer->setHtml(FLastHTML.isEmpty() ? QStringLiteral("Proszę czekać, trwa tworzenie formularza.") : FLastHTML);
    } else {
        FDataViewer->setHtml(wizardhtml::MakeHTMLFromXML(*FXMLDataList, ListIndexToQueue(FDataList, FDataList->currentRow())));
    }
}

void TWendra_Form::ShowSignedEntry()
{
    if (!FXMLDataList) return;
    FSignedViewer->setHtml(wizardhtml::MakeHTMLFromSignedData(*FXMLDataList, ListIndexToQueue(FSignedList, FSignedList->currentRow())));
}

void TWendra_Form::FormViewTimerFired()
{
    FFormViewTimer->stop();
    FViewTabs->setCurrentIndex(1);
}

bool TWendra_Form::FormViewTimerActive() const { return FFormViewTimer->isActive(); }
bool TWendra_Form::AutoCloseTimerActive() const { return FAutoCloseTimer->isActive(); }
int TWendra_Form::ActivePage() const { return FPages->currentIndex(); }

// The code is handled later from the event loop, never inside the caller. An end handler can
// therefore ask for new threads while its own thread is still being taken down, and a call still
// queued when the window is destroyed is dropped.
void TWendra_Form::PostCode(int code)
{
    QMetaObject::invokeMethod(this, [this, code] { HandleCode(code); }, Qt::QueuedConnection);
}

void TWendra_Form::HandleCode(int code)
{
    switch (code) {
    case cdCreateThreads: CreateSendThreads(); break;
    case cdShowErrors: ErrorHandler(); break;
    case cdFocus: {
        QListWidget* list = FPages->currentIndex() == pgSigned ? FSignedList : FDataList;
        // With a single queued document the list is hidden and cannot take the focus, so the
        // viewer below it does.
        if (list->isVisible() && list->isEnabled()) list->setFocus();
        else (FPages->currentIndex() == pgSigned ? FSignedViewer : FDataViewer)->setFocus();
        break;
    }
    case cdSendAtOnce: Wyslij(); break;
    default: break;
    }
}

// Signs the whole queue, not just the chosen row. An exception becomes an error with number 1 and
// is shown like any other failure, while a failure that leaves no error returns to the page
// without a message.
void TWendra_Form::Podpisz()
{
    if (!FXMLDataList) return;
    FXMLDataList->FCertIndex = -1;
    if (FDataList->count() == 0) return;
    FXMLDataList->FLastError.reset();   // only this pass's failure is shown
    bool ok = false;
    try {
        ok = wizardseams::SignQueue(*FXMLDataList);
    } catch (const std::exception& e) {
        FXMLDataList->FLastError = TError::Create(1, QString::fromUtf8(e.what()));
    }
    if (!ok) {
        if (FXMLDataList->FLastError)
            Prompter::instance().messageBox(FXMLDataList->FLastError->GetText(), kCaption, mb::OK | mb::ICONERROR);
        return;
    }
    // Fixing the height gives the signed page's list the height it had on the data page; lifting
    // the limits right afterwards lets the user move the splitter again.
    FSignedTop->setFixedHeight(FDataTop->height());
    FSignedTop->setMinimumHeight(0);
    FSignedTop->setMaximumHeight(QWIDGETSIZE_MAX);
    const int row = FDataList->currentRow();
    FSignedList->setCurrentRow(row);
    // Called directly because setCurrentRow emits nothing when the row stays the same, although
    // the signed data behind it is new.
    ShowSignedEntry();
    FPages->setCurrentIndex(pgSigned);
    PostCode(cdFocus);
}

// Only the page changes: the queue keeps its signed data, and pressing Podpisz signs again.
void TWendra_Form::Cofnij()
{
    const int row = FSignedList->currentRow();
    FDataList->setCurrentRow(row);
    ShowDataEntry();
    FPages->setCurrentIndex(pgData);
}

void TWendra_Form::Wyslij()
{
    UpdateGridSend();
    FPages->setCurrentIndex(pgSend);
    StartSend();
}

void TWendra_Form::BreakResume()
{
    if (FIsSend) {
        // BreakSend starts the auto-close timer when the swnAutoClose bit is set. The bit is taken
        // out for that call, so a sending the user has paused keeps its window, and put back for
        // the passes that follow.
        const quint16 saved = FSWNParam;
        FSWNParam &= ~swnAutoClose;
        FSendThreadsTerminate = true;
        BreakSend();
        FSWNParam = saved;
    } else {
        // Both flags must be cleared before StartSend, since CreateSendThreads starts nothing
        // while FSendThreadsTerminate is set.
        FSendThreadsTerminate = false;
        FUserBreak = false;
        StartSend();
        // Errors that came while no thread could start are shown now; their answers go on from there.
        if (!FLastErrors.isEmpty()) FErrorTimer->start();
    }
}

// ---- the sending cycle

void TWendra_Form::StartSend(bool newCycle)
{
    // Opens one pass over the queue. FSendLoop counts the passes that started by themselves: a new
    // cycle sets it to 0, while CreateSendThreads passes false to keep the count. FIsSend has to
    // be true before CreateSendThreads is called, or that method returns at once.
    UpdateGridSend();
    FAutoCloseTimer->stop();
    if (newCycle) FSendLoop = 0;
    FIsSend = true;
    FCloseButton->setEnabled(false);
    UpdateButtons();
    // A new pass: documents finished in the last one may get threads again. (With no thread running
    // the pass is over even when some documents never finished, e.g. accepted before the wizard.)
    if (FListOfSentData.size() >= (FXMLDataList ? FXMLDataList->Count() : 0) || RunningThreads() == 0)
        FListOfSentData.clear();
    CreateSendThreads();
    FGrid->setCursor(Qt::BusyCursor);
}

bool TWendra_Form::InSentList(const TXMLData* data) const
{
    for (const TXMLData* d : FListOfSentData)
        if (d == data) return true;
    return false;
}

// Keeps a document from getting a thread until its error has been answered, whether the error
// still waits or is in the open box. As errors are compared by text, documents that failed for the
// same reason are held back together.
bool TWendra_Form::ErrorWaiting(const TXMLData* data) const
{
    return data->FLastError && (listed(FLastErrors, data->FLastError) || listed(FShownErrors, data->FLastError));
}

bool TWendra_Form::HasThread(const TXMLData* data) const
{
    std::lock_guard lock(FThreadsLock);
    for (const auto& t : FSendThreadList)
        if (t->XMLData() == data) return true;
    return false;
}

// Counts the threads in the list, not those still working: one whose function has returned counts
// until ThreadEnded or StopAllThreadsAndWait takes it out.
int TWendra_Form::RunningThreads() const
{
    std::lock_guard lock(FThreadsLock);
    return static_cast<int>(FSendThreadList.size());
}

// Starts threads for documents that have not finished this pass, then decides whether the pass is
// over. With a limit of 2 and five documents, the first two get threads, and each one that ends
// without an error posts cdCreateThreads, which brings the next.
void TWendra_Form::CreateSendThreads()
{
    if (FInCreate) {
        // Reached again while pumping messages between new threads: the running pass looks again.
        FCreateAgain = true;
        return;
    }
    if (FSendThreadsTerminate || !FIsSend || !FXMLDataList || RunningThreads() >= MaxSendThreads()) {
        UpdateButtons();
        return;
    }
    FInCreate = true;
    do {
        FCreateAgain = false;
        for (int i = 0; i < FXMLDataList->Count() && RunningThreads() < MaxSendThreads(); ++i) {
            if (FSendThreadsTerminate || !FIsSend) break;
            TXMLData* d = FXMLDataList->Items(i);
            // A document still to be signed gets a thread too. That thread sends and polls
            // nothing, but it puts the document on the finished list, which the count at the end
            // of the pass needs.
            const TXMLDataState s = d->State();
            if (InSentList(d) || HasThread(d) || ErrorWaiting(d) || s == ds_SentAccept || s == ds_IsNotAccept) continue;
            {
                // The thread runs as soon as it is constructed, yet its ThreadEnded call is queued
                // for this UI thread, so it cannot be handled before the thread is in the list.
                // The block ends the lock before events are served, because the handlers run there
                // take the same lock.
                auto thread = std::make_unique<TSendThread>(this, d);
                std::lock_guard lock(FThreadsLock);
                FSendThreadList.push_back(std::move(thread));
            }
            Sleeper::instance().sleepMs(1);
            // Lets the new thread's calls to the UI thread through. Handlers may end threads, stop
            // the sending or change the queue meanwhile, so the loop reads its conditions afresh
            // for each document.
            QCoreApplication::processEvents();
        }
    } while (FCreateAgain && !FSendThreadsTerminate && FIsSend);
    // Cleared before the pass is judged below, since StartSend(false) enters this method again and
    // would otherwise be turned away at the guard.
    FInCreate = false;

    // While an error waits for the user's answer the pass is not over: the answer goes on with it.
    const bool errorsWaiting = !FLastErrors.isEmpty() || !FShownErrors.isEmpty();
    if (FIsSend && RunningThreads() == 0 && !errorsWaiting) {
        // A document accepted or rejected before the pass got no thread and is not on the list, so
        // the count stays below the size of the queue. Such a pass is repeated only when "do
        // skutku" is checked.
        const bool allFinished = FListOfSentData.size() >= FXMLDataList->Count();
        BreakSend();
        if (!allFinished) {
            if (FDoSkutku->isChecked() && !AllSending()) StartSend(false);
        } else if (FDoSkutku->isChecked()) {
            if (!FUserBreak && !AllSending()) StartSend(false);
        } else {
            // Without "do skutku" there are at most two passes in a row: the first raises the
            // counter to 1 and a second one starts if something is left, then that one raises it
            // to 2 and the sending stops.
            ++FSendLoop;
            if (FSendLoop < 2 && !FUserBreak && !AllSending()) StartSend(false);
        }
    }
    UpdateButtons();
}

// True when no document is signed, being sent or awaiting processing, so nothing is left to go on
// with. Documents never signed do not count as left, and a missing or empty queue gives true.
bool TWendra_Form::AllSending() const
{
    if (!FXMLDataList) return true;
    for (int i = 0; i < FXMLDataList->Count(); ++i) {
        const TXMLDataState s = FXMLDataList->Items(i)->State();
        if (s == ds_Signed || s == ds_WhenSending || s == ds_DataExpect) return false;
    }
    return true;
}

// Ends a pass, whether the user broke it off or its last thread is gone. It asks the threads to
// stop but does not wait until they have; those still busy leave the list later through
// ThreadEnded.
void TWendra_Form::BreakSend()
{
    {
        std::lock_guard lock(FThreadsLock);
        for (auto it = FSendThreadList.rbegin(); it != FSendThreadList.rend(); ++it) (*it)->Terminate();
    }
    Sleeper::instance().sleepMs(1000);
    FIsSend = false;
    UpdateButtons();
    // If another pass follows at once, StartSend stops this timer again.
    if (FSWNParam & swnAutoClose) FAutoCloseTimer->start();
    UpdateGridSend();
}

// The break button has two roles: it stops a running pass, or continues one when AllSending finds
// something left. With swnKeepBreakButton its text and visibility stay untouched. Closing by
// button is possible only when no thread is in the list.
void TWendra_Form::UpdateButtons()
{
    const bool noWait = FSWNParam & swnNoWait;
    if (!(FSWNParam & swnKeepBreakButton)) {
        if (FIsSend) {
            FBreakButton->setText(QStringLiteral("Przerwij"));
            FBreakButton->setDefault(false);
            FBreakButton->setVisible(true);
            if (!noWait) FDoSkutku->setVisible(true);
        } else {
            FBreakButton->setText(QStringLiteral("Kontynuuj"));
            FBreakButton->setDefault(false);
            FBreakButton->setVisible(!AllSending());
            // Asks whether the button would show if the window did, so the answer is also right
            // while the wizard is hidden.
            if (!noWait) FDoSkutku->setVisible(FBreakButton->isVisibleTo(this));
        }
    }
    // While the window waits to close by itself, the sending can be neither resumed nor changed.
    const bool enabled = !FAutoCloseTimer->isActive();
    FBreakButton->setEnabled(enabled);
    FDoSkutku->setEnabled(enabled);
    const bool idle = RunningThreads() == 0;
    FCloseButton->setEnabled(idle && !FClosing);
    if (idle) FGrid->unsetCursor();
}

// Without a title a single document reads "Dane XML"; among several, row 0 reads "Dane XML 1".
QString TWendra_Form::GridTitle(int row) const
{
    const TXMLData* d = FXMLDataList->Items(row);
    if (!d->FTitle.isEmpty()) return QString::fromUtf8(d->FTitle);
    return FXMLDataList->Count() == 1 ? QStringLiteral("Dane XML") : QStringLiteral("Dane XML %1").arg(row + 1);
}

void TWendra_Form::UpdateGridSend()
{
    const int count = FXMLDataList ? FXMLDataList->Count() : 0;
    FGrid->setRowCount(count);
    for (int r = 0; r < count; ++r) UpdateRowGridSend(r);
}

void TWendra_Form::UpdateRowGridSend(int row)
{
    // Threads pass the result of RowOf, which is -1 for a document no longer in the queue; such a
    // call does nothing.
    if (!FXMLDataList || row < 0 || row >= FXMLDataList->Count()) return;
    if (row >= FGrid->rowCount()) FGrid->setRowCount(FXMLDataList->Count());
    const TXMLData* d = FXMLDataList->Items(row);
    // Only the ministry's reference number: a temporary "?" identifier is no number of the ministry.
    const QByteArray refId = d->HasMinistryRefId() ? d->FRefId : QByteArray();
    // The mark of a possibly filed document goes before its state, which would otherwise show as
    // rejected and invite sending it again.
    const QString word = d->FMayHaveArrived ? kMayHaveArrivedState : stateWord(d->State(), FUserBreak);
    const QString cells[5] = {GridTitle(row), word, QString::fromLatin1(refId),
                              QString::number(d->FStatus), QString::fromUtf8(d->FStatusTxt)};
    for (int c = 0; c < 5; ++c) {
        // A cell's item is made the first time its row is drawn and reused afterwards; the grid
        // owns it.
        QTableWidgetItem* item = FGrid->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            FGrid->setItem(row, c, item);
        }
        item->setText(cells[c]);
    }
}

int TWendra_Form::RowOf(const TXMLData* data) const
{
    if (!FXMLDataList) return -1;
    for (int i = 0; i < FXMLDataList->Count(); ++i)
        if (FXMLDataList->Items(i) == data) return i;
    return -1;
}

void TWendra_Form::AddToListOfSentData(TXMLData* data)
{
    // No document may be on the list twice, because the length of the list is compared with the
    // size of the queue to tell whether a pass is complete.
    if (!InSentList(data)) FListOfSentData.append(data);
    UpdateButtons();
}

void TWendra_Form::CallOnChangeStatus(TXMLData* data)
{
    if (!FOnChangeStatusProc || data->FRefId.isEmpty()) return;
    // The copies keep the two pointers valid during the callback, even if it changes or removes
    // the document.
    const QByteArray temp = data->FRefIdTemp, ref = data->FRefId;
    FOnChangeStatusProc(temp.constData(), ref.constData());
}

void TWendra_Form::AddError(const IErrorPtr& error)
{
    if (!error) return;
    // A send that may have reached the ministry is told at once, also while the sending is broken off:
    // nothing will go on with that document.
    const bool showNow = !FSendThreadsTerminate || (error->MayHaveReachedServer() && !FClosing);
    // While a box is open the timer stays off; ErrorHandler starts it again after the answer if
    // errors have gathered meanwhile.
    if (showNow && FShownErrors.isEmpty()) FErrorTimer->start();
    // The same error as in the open box is answered by that box.
    if (listed(FLastErrors, error) || listed(FShownErrors, error)) return;
    FLastErrors.append(error);
}

// Takes the thread out of the list and frees it at the end of this method. The lock covers only
// the search, since the end handler and UpdateButtons lock the list again.
void TWendra_Form::ThreadEnded(TSendThread* thread)
{
    std::unique_ptr<TSendThread> owned;
    {
        std::lock_guard lock(FThreadsLock);
        for (auto it = FSendThreadList.begin(); it != FSendThreadList.end(); ++it) {
            if (it->get() == thread) {
                owned = std::move(*it);
                FSendThreadList.erase(it);
                break;
            }
        }
    }
    // The thread may have been taken over already by StopAllThreadsAndWait and freed. The pointer
    // is therefore only compared with list entries and not used before this test.
    if (!owned) return;
    // Returns almost at once, because queuing this call is the last thing the thread's function
    // does.
    owned->Join();
    if (!FDestroying && owned->FEndHandlerAttached) OnSendThreadTerminate(owned.get());
    // A detached thread skips the end handler, which also removes it from the set. Its address
    // must not stay there, as a later thread could be given the same one and pass for answered.
    FAnsweredThreads.remove(owned.get());
    UpdateButtons();
}

// Settles what a finished thread leaves behind. An error goes to the error list unless a box
// closed during the thread's run already answered it. New threads are asked for only when no error
// waits; otherwise ErrorHandler does so after the answer.
void TWendra_Form::OnSendThreadTerminate(TSendThread* thread)
{
    if (FDestroying) return;
    TXMLData* d = thread->XMLData();
    UpdateRowGridSend(RowOf(d));   // a thread that failed did not draw its row's end
    // The removal stands first in the condition, so the thread's mark is used up even when its
    // document has no error.
    const bool answered = FAnsweredThreads.remove(thread) && d->FLastError && listed(FAnsweredErrors, d->FLastError);
    if (answered) {
        // As the box did for its own documents: an error without a retry ends the document's pass.
        if (!offersRetry(d->FLastError) && !InSentList(d)) FListOfSentData.append(d);
    } else if (d->FLastError) {
        AddError(d->FLastError);
    }
    if (FLastErrors.isEmpty() && !FSendThreadsTerminate) PostCode(cdCreateThreads);
}

void TWendra_Form::ErrorHandler()
{
    FErrorTimer->stop();
    // One box at a time: errors that come while it is open wait in the list and are shown after it.
    // While the sending is broken off they wait for "Kontynuuj".
    if (FLastErrors.isEmpty() || !FShownErrors.isEmpty() || FClosing) return;
    if (FSendThreadsTerminate) {
        // Only what cannot wait for "Kontynuuj": the sends that may have reached the ministry.
        for (auto it = FLastErrors.begin(); it != FLastErrors.end();) {
            if ((*it)->MayHaveReachedServer()) {
                FShownErrors.append(*it);
                it = FLastErrors.erase(it);
            } else {
                ++it;
            }
        }
        if (FShownErrors.isEmpty()) return;
    } else {
        // The swap leaves FLastErrors empty to collect what comes while the box is open. A filled
        // FShownErrors is also the sign of an open box: it holds back a second box, the end of the
        // pass and the automatic closing.
        FShownErrors.swap(FLastErrors);
    }
    const QList<IErrorPtr>& errors = FShownErrors;
    bool breakOff = false;
    // Only a single error that offers a retry gives a choice: OK goes on with the sending, Cancel
    // breaks it off. Two or more errors are merely listed in one box, and those documents among
    // them that may be retried get threads again afterwards.
    if (errors.size() == 1 && offersRetry(errors[0])) {
        QString text = network::InternetConnected()
                           ? QStringLiteral("Nie można nawiązać połączenia z serwerem. Proszę usunąć blokadę.")
                           : QStringLiteral("Brak połączenia z internetem. Proszę podłączyć internet.");
        if (!errors[0]->GetText().isEmpty()) text += QStringLiteral("\nSzczegóły błędu: ") + errors[0]->GetText();
        breakOff = Prompter::instance().messageBox(text, kCaption, mb::OKCANCEL | mb::ICONERROR) != mb::IDOK;
    } else {
        if (errors.size() == 1) {
            Prompter::instance().messageBox(errors[0]->GetText(), kCaption, mb::OK);
        } else {
            QStringList texts;
            for (const IErrorPtr& e : errors) texts << e->GetText();
            Prompter::instance().messageBox(texts.join(QStringLiteral("\n\n")), QStringLiteral("UWAGA! Wystąpiły następujące błędy:"), mb::OK);
        }
        // Errors without a retry end their documents' part in this pass, so that the pass can finish.
        for (int i = 0; FXMLDataList && i < FXMLDataList->Count(); ++i) {
            TXMLData* d = FXMLDataList->Items(i);
            // A document whose thread still runs is left out here; OnSendThreadTerminate settles
            // it through FAnsweredThreads when the thread ends.
            if (d->FLastError && !offersRetry(d->FLastError) && listed(errors, d->FLastError) && !HasThread(d) &&
                !InSentList(d))
                FListOfSentData.append(d);
        }
    }
    // Threads still running may have met the same cause: one that ends with an error of this box after
    // it closed is answered by it too, not by a second identical box.
    FAnsweredErrors = FShownErrors;
    {
        std::lock_guard lock(FThreadsLock);
        FAnsweredThreads.clear();
        for (const auto& t : FSendThreadList) FAnsweredThreads.insert(t.get());
    }
    // Emptied only after the copy above and before the sending goes on: as long as an error is
    // listed here, its documents get no thread and the pass cannot end. The reference named errors
    // is empty from here on.
    FShownErrors.clear();
    if (breakOff) {
        // Besides changing the state words, this flag stops further automatic passes and makes the
        // dialog end as rejected.
        FUserBreak = true;
        BreakSend();
    } else if (!FSendThreadsTerminate) {
        PostCode(cdCreateThreads);
    }
    if (!FLastErrors.isEmpty() && !FSendThreadsTerminate) FErrorTimer->start();
}

// ---- closing

void TWendra_Form::PumpOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Delivers calls still queued after the time-limited round above, such as ThreadEnded, which
    // takes threads out of the list.
    QCoreApplication::sendPostedEvents();
}

// A negative limit waits until the list is empty. Otherwise the wait ends at the limit with
// threads possibly still running, so the caller cannot take an empty list for granted.
void TWendra_Form::WaitForThreads(qint64 limitMs)
{
    const qint64 start = Clock::instance().monotonicMs();
    while (RunningThreads() > 0) {
        PumpOnce();
        if (RunningThreads() == 0) break;
        if (limitMs >= 0 && Clock::instance().monotonicMs() - start >= limitMs) break;
        Sleeper::instance().sleepMs(kCloseStepMs);
    }
}

// Has no time limit: without abort, a send under way runs to its end first. The list is unlocked
// before each round of events because ThreadEnded locks it as well.
void TWendra_Form::StopAllThreadsAndWait(bool abort)
{
    {
        std::lock_guard lock(FThreadsLock);
        for (auto& t : FSendThreadList) {
            if (abort) t->Abort();
            else t->Terminate();
        }
    }
    // Threads leave the list through their end handler, which needs the UI thread.
    for (;;) {
        bool allFinished = true;
        {
            std::lock_guard lock(FThreadsLock);
            for (auto& t : FSendThreadList)
                if (!t->Finished()) allFinished = false;
        }
        // Also true for an empty list. Threads may have finished while their ThreadEnded call is
        // still queued; they are taken over below, and the late call then finds nothing to do.
        if (allFinished) break;
        PumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::unique_ptr<TSendThread>> done;
    {
        std::lock_guard lock(FThreadsLock);
        done.swap(FSendThreadList);
    }
    // A thread reports itself finished shortly before its function returns and still uses the form
    // after that, so it must be joined before it or the form is freed.
    for (auto& t : done) t->Join();
}

void TWendra_Form::Zamknij()
{
    FCloseButton->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WaitForThreads(kCloseWaitMs);
    QApplication::restoreOverrideCursor();
    // While a pass is open the normal close path is needed, because closeEvent asks the user
    // before breaking it off.
    if (FIsSend || FUserBreak) {
        close();
    } else {
        FinishClose();
    }
}

void TWendra_Form::AutoCloseTimerFired()
{
    // An error about to be shown, or shown now, is answered before the window goes.
    if (RunningThreads() > 0 || !FShownErrors.isEmpty() || FErrorTimer->isActive()) return;
    FAutoCloseTimer->stop();
    close();
}

// The inherited reject would end the dialog without a close event, skipping both the question and
// the wait for the threads.
void TWendra_Form::reject()
{
    // Escape closes the window as its close box does.
    close();
}

// The event is ignored on every path, since the window is really ended by FinishClose through
// QDialog::done. FClosing turns away close events that arrive while FinishClose is serving events.
void TWendra_Form::closeEvent(QCloseEvent* event)
{
    if (FClosing) {
        event->ignore();
        return;
    }
    if (FIsSend) {
        event->ignore();
        if (Prompter::instance().messageBox(QStringLiteral("Czy przerwać wysyłanie?"), kCaption, mb::YESNO | mb::ICONQUESTION) != mb::IDYES)
            return;
        FUserBreak = true;
        // Depends on the order of TXMLDataState. If every document is at most signed, the break
        // counts as the user's and the dialog ends as rejected; a single one being sent or further
        // on makes it end as accepted.
        for (int i = 0; FXMLDataList && i < FXMLDataList->Count(); ++i)
            if (FXMLDataList->Items(i)->State() > ds_Signed) FUserBreak = false;
        FSendThreadsTerminate = true;
        BreakSend();
        // Started whatever the parameter says: the window closes by itself once the last thread
        // has left the list. The threads are detached below, so their ends open no error box and
        // start no further thread.
        FAutoCloseTimer->start();
        {
            std::lock_guard lock(FThreadsLock);
            for (auto& t : FSendThreadList) t->FEndHandlerAttached = false;
        }
        UpdateButtons();
        return;
    }
    event->ignore();
    FinishClose();
}

// The one place where the dialog ends. FClosing is set before the wait because events are served
// during it, and it blocks a second close and new error boxes. It is cleared at the end so that
// the same window can be shown again.
void TWendra_Form::FinishClose()
{
    if (FClosing) return;
    FClosing = true;
    FSendThreadsTerminate = true;
    FAutoCloseTimer->stop();
    FErrorTimer->stop();
    const int result = (FPages->currentIndex() == pgSend && !FUserBreak) ? QDialog::Accepted : QDialog::Rejected;
    // A send under way is let finish, so that its reference number is not lost.
    StopAllThreadsAndWait(false);
    QDialog::done(result);
    FClosing = false;
}

// ---- saving

bool TWendra_Form::WriteDocument(const QString& file, int queueIndex, bool signedPage, QString* error)
{
    // The unsigned text comes from FXML, from which the authorisation block was cut when the
    // document was queued, so the saved file does not contain it.
    const TXMLData* d = FXMLDataList->Items(queueIndex);
    return replaceFileContents(file, withCrLf(signedPage ? d->FSignedData : d->FXML), error);
}

void TWendra_Form::SaveSelected()
{
    const bool signedPage = FPages->currentIndex() == pgSigned;
    QListWidget* list = signedPage ? FSignedList : FDataList;
    const int q = ListIndexToQueue(list, list->currentRow());
    if (q < 0 || !FXMLDataList) return;
    const QString suffix = signedPage ? QStringLiteral("Sign") : QStringLiteral("XML");
    const std::vector<FileFilter> filters =
        signedPage ? std::vector<FileFilter>{{QStringLiteral("Plik Sign"), QStringLiteral("*.Sign")},
                                             {QStringLiteral("Plik tekstowy"), QStringLiteral("*.txt")},
                                             {QStringLiteral("Wszystkie"), QStringLiteral("*.*")}}
                   : std::vector<FileFilter>{{QStringLiteral("Plik XML"), QStringLiteral("*.XML")},
                                             {QStringLiteral("Plik tekstowy"), QStringLiteral("*.txt")},
                                             {QStringLiteral("Wszystkie"), QStringLiteral("*.*")}};
    Registry reg;
    const QString last = reg.readString(kSaveKey, kSaveValue).value_or(QString());
    const QString name = UCorvo2LIBUtils::NormalizeFileName(list->currentItem()->text() + u'.' + suffix);
    const QString file = Prompter::instance().saveFile(QString(), filters, last, name, suffix);
    // An empty name means that the user cancelled; nothing is written or remembered then.
    if (file.isEmpty()) return;
    QString error;
    if (!WriteDocument(file, q, signedPage, &error)) {
        Prompter::instance().messageBox(error, kCaption, mb::OK | mb::ICONERROR);
        return;
    }
    // The folder is remembered only after the file was written. SaveAll uses the same registry
    // value, so each offers the folder last used by the other.
    reg.writeString(kSaveKey, kSaveValue, QFileInfo(file).absolutePath());
    UCorvo2LIBUtils::OpenFolderAndSelectFile(file);
}

void TWendra_Form::SaveAll()
{
    const bool signedPage = FPages->currentIndex() == pgSigned;
    QListWidget* list = signedPage ? FSignedList : FDataList;
    if (!FXMLDataList || list->count() == 0) return;
    Registry reg;
    const QString last = reg.readString(kSaveKey, kSaveValue).value_or(QString());
    const QString folder = Prompter::instance().chooseFolder(QStringLiteral("Wybierz folder dla plików XML"), last);
    if (folder.isEmpty()) return;
    reg.writeString(kSaveKey, kSaveValue, folder);
    const QString suffix = signedPage ? QStringLiteral("XML.Sign") : QStringLiteral("XML");
    QSet<QString> used;
    QString lastFile;
    for (int row = 0; row < list->count(); ++row) {
        // Entries with the same title get numbered names, so that no file overwrites another.
        QString base = UCorvo2LIBUtils::NormalizeFileName(list->item(row)->text() + suffix);
        QString name = base;
        // Every try starts again from the base name, so a third entry with the same title gets
        // "(3)" rather than a second suffix after "(2)". Names are compared in lower case because
        // Windows treats names that differ only in case as one file.
        for (int n = 2; used.contains(name.toLower()); ++n) {
            const int dot = base.indexOf(u'.');
            name = dot < 0 ? base + QStringLiteral(" (%1)").arg(n)
                           : base.left(dot) + QStringLiteral(" (%1)").arg(n) + base.mid(dot);
        }
        used.insert(name.toLower());
        lastFile = QDir(folder).filePath(name);
        QString error;
        if (WriteDocument(lastFile, ListIndexToQueue(list, row), signedPage, &error)) continue;
        // After a failure the user is asked whether to go on only while rows remain; for the last
        // row the error is just shown. Answering no leaves at once, without opening the folder,
        // and keeps the files already written.
        if (row < list->count() - 1) {
            if (Prompter::instance().messageBox(error + QStringLiteral("\n\nCzy kontynuować zapis kolejnych plików?"), kCaption,
                                                mb::YESNO | mb::ICONQUESTION) != mb::IDYES)
                return;
        } else {
            Prompter::instance().messageBox(error, kCaption, mb::OK | mb::ICONERROR);
        }
    }
    UCorvo2LIBUtils::OpenFolderAndSelectFile(lastFile);
}
