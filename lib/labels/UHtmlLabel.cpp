#include "lib/labels/UHtmlLabel.h"

#include "lib/foundation/UVYRUtils2.h"
#include "lib/labels/UHTMLBank.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// The help window belongs to the application, not to the window that asked for it first: it keeps its
// history from one request to the next and is freed before the application goes.
QPointer<TForm_HTMLWindow> gHelpWindow;

void freeHelpWindow() { delete gHelpWindow.data(); }

TForm_HTMLWindow* makeHelpWindow()
{
    auto* window = new TForm_HTMLWindow;
    // At the end of the event loop; a program that never runs one frees it as its application goes.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &freeHelpWindow);
    qAddPostRoutine(&freeHelpWindow);
    return window;
}
} // namespace

QString THtmlLabel::NoTextNotice()
{
    return QStringLiteral("<p><H4>Text jest niedostępny ! <br><br>Skontaktuj się z obsługą techniczną programu.</H2></p>");
}

THtmlLabel::THtmlLabel(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);   // no selection
    document()->setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { FollowLink(url.toString()); });
}

THtmlLabel::~THtmlLabel()
{
    if (FHTMLBank) {
        FHTMLBank->RemoveChangeEvent(this);
        FHTMLBank->RemoveFreeNotification(this);
    }
}

QVariant THtmlLabel::loadResource(int, const QUrl& name)
{
    // Only what is compiled into the program; never a file or an address named in the text.
    if (name.scheme() == QLatin1String("qrc")) return QTextBrowser::loadResource(QTextDocument::ImageResource, name);
    return {};
}

void THtmlLabel::SetCaption(const QString& html)
{
    FCaption = html;
    setHtml(html);
}

void THtmlLabel::SetHTMLBank(THTMLBank* bank)
{
    if (FHTMLBank) {
        FHTMLBank->RemoveChangeEvent(this);
        FHTMLBank->RemoveFreeNotification(this);
    }
    FHTMLBank = bank;
    if (FHTMLBank) {
        FHTMLBank->AddChangeEvent(this, [this](THTMLBank*) { UpdateCaption(); });
        FHTMLBank->AddFreeNotification(this, [this](THTMLBank*) { FHTMLBank = nullptr; });
    }
    UpdateCaption();
}

void THtmlLabel::SetSectionName(const QString& name)
{
    if (name == FSectionName) return;
    AddToHistory(FSectionName);
    FSectionName = name;
    UpdateCaption();
}

void THtmlLabel::AddToHistory(const QString& name)
{
    if (name.isEmpty()) return;
    HistoryList.resize(static_cast<size_t>(FHistoryListIndex + 1));
    HistoryList.push_back({name, verticalScrollBar()->value()});
    FHistoryListIndex = static_cast<int>(HistoryList.size()) - 1;
}

void THtmlLabel::UpdateCaption()
{
    if (!FHTMLBank || FSectionName.isEmpty()) return;
    const QString text = FHTMLBank->GetSection(FSectionName);
    SetCaption(text.isEmpty() ? NoTextNotice() : text);
}

void THtmlLabel::GoBack()
{
    if (FHistoryListIndex < 0 || FHistoryListIndex >= static_cast<int>(HistoryList.size())) return;
    const THistoryRec entry = HistoryList[static_cast<size_t>(FHistoryListIndex)];
    FSectionName = entry.SectionName;
    UpdateCaption();
    verticalScrollBar()->setValue(entry.VertPos);
    --FHistoryListIndex;
}

void THtmlLabel::FollowLink(const QString& address)
{
    const QString link = address.toLower();
    if (link.startsWith(QLatin1String("#:"))) {
        SetSectionName(link.mid(2));
    } else if (link.startsWith(QLatin1String("help:"))) {
        OpenHTML(this, FHTMLBank, link.mid(5));
    } else if (link == QLatin1String("back")) {
        GoBack();
    } else if (link.startsWith(QLatin1Char('#'))) {
        scrollToAnchor(address.mid(1));
    } else if (IsDesktopLink(address)) {
        UVYRUtils2::OpenWWW(address);
    }
}

bool IsDesktopLink(const QString& address)
{
    const QString link = address.trimmed();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("mailto:")})
        if (link.startsWith(scheme, Qt::CaseInsensitive)) return true;
    return false;
}

TForm_HTMLWindow::TForm_HTMLWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Pomoc ..."));
    resize(547, 413);
    TopPanel = new QWidget(this);
    TopPanel->setFixedHeight(25);
    TopPanel->hide();
    HTMLView = new THtmlLabel(this);
    HTMLView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HTMLView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HTMLView->document()->setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TopPanel);
    layout->addWidget(HTMLView, 1);
}

void OpenHTML(QWidget* control, THTMLBank* bank, const QString& sectionName)
{
    if (gHelpWindow) gHelpWindow->raise();
    else gHelpWindow = makeHelpWindow();
    gHelpWindow->HTMLView->SetSectionName(QString());
    gHelpWindow->HTMLView->SetHTMLBank(bank);
    gHelpWindow->HTMLView->SetSectionName(sectionName);
    // It stands over the window that asked, and takes input while that window is modal (help is asked
    // for from dialogs), without belonging to it.
    QWindow* caller = control ? control->window()->windowHandle() : nullptr;
    gHelpWindow->winId();
    QWindow* help = gHelpWindow->windowHandle();
    if (QWindow* before = help->transientParent()) QObject::disconnect(before, &QWindow::visibleChanged, help, nullptr);
    help->setTransientParent(caller);
    if (caller) {
        // Once the caller is gone the window stands alone again, tied to no window that is no more.
        QObject::connect(caller, &QWindow::visibleChanged, help, [help, caller](bool visible) {
            if (!visible && help->transientParent() == caller) help->setTransientParent(nullptr);
        });
    }
    gHelpWindow->show();
}

TForm_HTMLWindow* HelpWindow() { return gHelpWindow; }
