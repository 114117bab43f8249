/*
 * Collects report lines in one process-wide record and mirrors them into a window built on demand.
 * AddRaport appends to the record; updateDisplay then makes or hides the window, copies over the
 * lines it lacks and starts a 10 ms timer that ends in LoadNow, which rebuilds the viewer's text.
 * The record can exist without a window: lines gathered in hide mode wait there until RaportShow.
 * When the window goes, the record's lines are cleared with it, because the copying step compares
 * the two lists by length alone.
 */
#include "lib/report/HTMLRaport_Form.h"

#include "lib/foundation/ScreenPlace.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/variants/VYRForm.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "platform/ReplaceFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <memory>

namespace {

struct TRaport {
    QStringList lines;
    // RaportHide sets it and RaportShow clears it; CloseRaport leaves it alone, so a report begun
    // after a close in hide mode stays hidden too.
    bool FHideMode = false;
};

std::unique_ptr<TRaport> gRaport;   // lives to the end of the process
QPointer<Tform_Raport> gWindow;

TRaport& raport()
{
    if (!gRaport) gRaport = std::make_unique<TRaport>();
    return *gRaport;
}

// The viewer never reads files or addresses named in the report: every further source it asks for is
// answered with the report's own text.
class RaportBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    Tform_Raport* owner = nullptr;
    QVariant loadResource(int type, const QUrl&) override
    {
        if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
            return owner ? owner->memo1.join(QLatin1Char('\n')) : QString();
        return {};
    }
};

// A new window opens, when first shown, beside the window the person works in (the program's main window,
// else the active one), else in the middle of the screen. Where neither side of that window has room, it
// goes to the screen's edge over that window without hiding its title bar, menu or buttons, lower when it
// must (not below kLowestHeight). Later it stays where the person put it.
void placeNewWindow(Tform_Raport* window)
{
    ScreenPlace::PlaceWhenShown(
        window,
        [](const QWidget* w, const QSize& frame) {
            QWidget* owner = ApplicationMainForm();
            if (!owner || !owner->isVisible()) owner = QApplication::activeWindow();
            if (!owner || !owner->isVisible() || owner == w) return QRect(ScreenPlace::CentreOnScreen(w, frame), frame);
            // The frame size passed in includes the title bar and borders, while kFirstSize and
            // kLowestHeight measure the inside, so the difference is added to both. With a frame
            // 16 wider and 39 higher, 440x308 becomes 456x347 and 180 becomes 219.
            const QSize border = frame - w->size();
            const QRect other = owner->frameGeometry();
            return ScreenPlace::BesideKeepingClear(other, ScreenPlace::CommandAreas(owner), Tform_Raport::kFirstSize + border,
                                                   Tform_Raport::kLowestHeight + border.height(),
                                                   ScreenPlace::WorkAreaAt(other.center()));
        },
        ScreenPlace::PlaceOn::FirstShow);
}

void updateDisplay()
{
    TRaport& r = raport();
    if (!r.FHideMode) {
        if (!gWindow) {
            gWindow = new Tform_Raport();
            placeNewWindow(gWindow);
        }
        if (!gWindow->isVisible()) gWindow->show();
    } else if (gWindow && gWindow->isVisible()) {
        gWindow->hide();
    }
    // In hide mode without a window the lines just stay in the record; an existing hidden window
    // is still kept up to date.
    if (!gWindow) return;
    // memo1 mirrors the first memo1.size() report lines, so copying resumes at that index: with 3
    // lines copied and 5 collected, entries 3 and 4 are appended. Clearing r.lines while keeping
    // this window would make new lines go missing until their count passed the old one.
    for (qsizetype i = gWindow->memo1.size(); i < r.lines.size(); ++i)
        gWindow->memo1.append(r.lines.at(i) + QStringLiteral("<br>"));
    gWindow->Timer1.start();
}

// The window goes without destroying the report a second time.
void dropWindow()
{
    if (!gWindow) return;
    Tform_Raport* w = gWindow;
    // Cleared first, so that an AddRaport arriving before the deferred deletion makes a new
    // window, and the old one's destructor, no longer finding itself here, leaves the new lines
    // alone.
    gWindow = nullptr;
    if (w->Closing) return;
    w->Closing = true;
    w->hide();
    // Deletion is deferred because closeEvent gets here from within the window's own event
    // handling.
    w->deleteLater();
}

} // namespace

// --- functions -----------------------------------------------------------------------------------

void AddRaport(const QString& text)
{
    try {
        raport().lines.append(text);
        updateDisplay();
    } catch (...) {
        // A line that cannot be added is lost; the caller goes on.
    }
}

void AddRaportText(const QString& text)
{
    // Escaping comes before the line breaks are put in; the other way round, the inserted break
    // tags would be escaped and shown as text. A text of three lines stays one report entry.
    AddRaport(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

void RefreshRaport(QEventLoop::ProcessEventsFlags flags)
{
    if (!gRaport) return;
    updateDisplay();
    if (gWindow) {
        // Loading at once also stops the timer that updateDisplay has just started, so the same
        // lines are not loaded twice.
        gWindow->LoadNow();
        gWindow->repaint();
    }
    // Kept last: a handler run here may close the window, and gWindow is not used afterwards.
    QCoreApplication::processEvents(flags);
}

void RaportHide()
{
    if (gWindow) gWindow->hide();
    // Written even when no report exists yet, which creates the record, so hide mode can be set
    // before the first line.
    raport().FHideMode = true;
}

void RaportShow()
{
    TRaport& r = raport();
    if (r.FHideMode) {
        r.FHideMode = false;
        // Leaving hide mode makes a window only if there are lines for it: after RaportHide, three
        // AddRaport calls and RaportShow, it appears with those three lines; without them none is
        // made.
        if (gWindow || !r.lines.isEmpty()) updateDisplay();
    }
    if (gWindow) gWindow->show();
}

void RaportToFront()
{
    RaportShow();
    if (!gWindow) return;
    gWindow->show();
    gWindow->raise();
    gWindow->activateWindow();
}

void CloseRaport()
{
    if (!gRaport) return;
    gRaport->lines.clear();
    dropWindow();
}

void ClearRaport() { CloseRaport(); }

Tform_Raport* RaportWindow() { return gWindow; }
QStringList RaportLines() { return gRaport ? gRaport->lines : QStringList(); }
bool RaportHideMode() { return gRaport && gRaport->FHideMode; }

QString RaportSupportAddress()
{
    const QString key = QStringLiteral("Software\\VYRTAL\\Pomoc");
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        const auto address = Registry(root).readString(key, QStringLiteral("Email"));
        // A blank value counts as not set, so a user entry of spaces falls through to the
        // machine's.
        if (address && !address->trimmed().isEmpty()) return address->trimmed();
    }
    return {};
}

// --- the window ----------------------------------------------------------------------------------

Tform_Raport::Tform_Raport(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The log stays open beside the program's windows but never keeps the program running by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Raport"));
    setMinimumWidth(440);
    resize(kFirstSize);

    auto* browser = new RaportBrowser(this);
    browser->owner = this;
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font(QStringLiteral("Arial"), 10);
    browser->document()->setDefaultFont(font);
    browser->setStyleSheet(QStringLiteral("QTextBrowser { background: white; }"));
    HTMLViewer1 = browser;

    auto button = [this](const QString& caption, const QString& hint, void (Tform_Raport::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        return b;
    };
    b_Zapisz = button(QStringLiteral("&Zapisz"), QStringLiteral("Zapisuje do pliku cały tekst raportu"), &Tform_Raport::Zapisz);
    b_Kopiuj = button(QStringLiteral("&Kopiuj"), QStringLiteral("Kopiuje do schowka cały tekst lub wybraną jego część."), &Tform_Raport::Kopiuj);
    b_Drukuj = button(QStringLiteral("&Drukuj raport"), QStringLiteral("Drukuje cały tekst raportu."), &Tform_Raport::Drukuj);
    b_WyslijRaport = button(QStringLiteral("Wyślij raport"), QStringLiteral("Wysyła e-mailem do pomocy technicznej cały raport lub zaznaczoną część."), &Tform_Raport::WyslijRaport);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("Zapisz do pliku"), this, &Tform_Raport::Zapisz);
    PopupMenu1->addAction(QStringLiteral("Zapisz do schowka"), this, &Tform_Raport::Kopiuj);
    PopupMenu1->addAction(QStringLiteral("Drukuj"), this, &Tform_Raport::Drukuj);
    PopupMenu1->addAction(QStringLiteral("Wyslij raport pocztą"), this, &Tform_Raport::WyslijRaport);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Zamknij raport"), this, &QWidget::close);
    connect(HTMLViewer1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(HTMLViewer1->viewport()->mapToGlobal(at)); });

    auto* panel = new QHBoxLayout;
    for (QPushButton* b : {b_Zapisz, b_Kopiuj, b_Drukuj, b_WyslijRaport}) panel->addWidget(b);
    panel->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(HTMLViewer1, 1);
    layout->addLayout(panel);

    Timer1.setSingleShot(true);
    Timer1.setInterval(10);
    connect(&Timer1, &QTimer::timeout, this, &Tform_Raport::LoadNow);
}

Tform_Raport::~Tform_Raport()
{
    // A window that goes by itself empties the report.
    if (gWindow == this) {
        // dropWindow has not run for this window, so the record still holds its lines; left there,
        // they would reappear in the next window.
        gWindow = nullptr;
        if (gRaport) gRaport->lines.clear();
    }
}

void Tform_Raport::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (gWindow == this) {
        if (gRaport) gRaport->lines.clear();
        dropWindow();
    }
}

void Tform_Raport::LoadNow()
{
    Timer1.stop();
    // setHtml replaces the whole document, so the text is rebuilt from all of memo1, and a
    // selection made in the viewer is lost.
    HTMLViewer1->setHtml(memo1.join(QLatin1Char('\n')));
    ++FLoadCount;
    QScrollBar* bar = HTMLViewer1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString Tform_Raport::SelectedOrWholeText() const
{
    const QTextCursor cursor = HTMLViewer1->textCursor();
    // The fragment gives line feeds at paragraph ends, where QTextCursor::selectedText would give
    // Unicode paragraph separators.
    if (cursor.hasSelection()) return cursor.selection().toPlainText();
    return HTMLViewer1->toPlainText();
}

void Tform_Raport::SaveToFile(const QString& fileName) const
{
    QStringList lines;
    // The charset named here must match the encoding used below, or a browser would show Polish
    // letters wrongly.
    lines << QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">"
                            "<title>%1</title></head><body>")
                 .arg(UVYRUtils2::ApplicationTitle().toHtmlEscaped());
    // Taken from memo1 and not from the viewer, so lines still waiting for the timer are saved
    // too, and a selection has no effect.
    lines << memo1;
    lines << QStringLiteral("</body></html>");
    QByteArray bytes;
    for (const QString& line : lines) bytes += CodePage1250::fromUnicode(line) + "\r\n";
    replaceFileContents(fileName, bytes);
}

void Tform_Raport::Zapisz()
{
    // The window steps aside while the dialog is open and comes back whatever the outcome.
    const bool wasVisible = isVisible();
    hide();
    // The dialog adds the extension to a name typed without one, so that it can still ask before a file
    // of the completed name is overwritten.
    const QString name = Prompter::instance().saveFile(QStringLiteral("Zapisz raport do pliku"),
                                                       {{QStringLiteral("Pliki html"), QStringLiteral("*.html")},
                                                        {QStringLiteral("Wszystkie pliki"), QStringLiteral("*.*")}},
                                                       {}, {}, QStringLiteral("HTML"));
    if (wasVisible) show();
    if (name.isEmpty()) return;
    try {
        SaveToFile(name);
    } catch (const AppError& e) {
        Prompter::instance().messageBox(e.message(), QStringLiteral("Błąd"), mb::ICONERROR);
    }
}

void Tform_Raport::Kopiuj() { QGuiApplication::clipboard()->setText(SelectedOrWholeText()); }

std::function<bool(QPrinter&, QWidget*)>& Tform_Raport::PrintDialog()
{
    static std::function<bool(QPrinter&, QWidget*)> dialog = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog d(&printer, parent);
        return d.exec() == QDialog::Accepted;
    };
    // A reference to one static object, so a function assigned through it stays in force for later
    // calls of Drukuj.
    return dialog;
}

void Tform_Raport::Drukuj()
{
    QPrinter printer;
    printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    if (!PrintDialog()(printer, this)) return;
    HTMLViewer1->document()->print(&printer);
}

void Tform_Raport::WyslijRaport()
{
    // Read before the question is asked: while the box is open, the timer can reload the viewer
    // and drop the selection.
    const QString body = SelectedOrWholeText();
    const int answer = UVYRUtils2::AppMessageBox(QStringLiteral("Czy wysłać raport do Pomocy technicznej VYR?"),
                                                 QStringLiteral("Wysyłanie raportu."),
                                                 mb::ICONQUESTION | mb::YESNOCANCEL | mb::DEFBUTTON2);
    // Yes addresses support, No passes an empty recipient, and any other answer, Cancel included,
    // sends nothing. When no support address is set, Yes passes an empty recipient as well.
    if (answer != mb::IDYES && answer != mb::IDNO) return;
    const QString recipient = answer == mb::IDYES ? RaportSupportAddress() : QString();
    UVYRUtils2::SendMailDef(recipient, QStringLiteral("Pomoc techniczna VYR"),
                            QStringLiteral("Raport z programu: ") + UVYRUtils2::ApplicationTitle(), body, {}, true, this);
}
