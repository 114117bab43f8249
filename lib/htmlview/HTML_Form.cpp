/*
 * Shows HTML pages in windows of their own and decides where a clicked link leads.
 * HTML_Form::OpenHTML finds a listed window or makes one, installs the caller's hooks and then has
 * the window's frame load the page. Clicks and stream requests come back from the frame through
 * callbacks set in the constructor, and linkClicked may call OpenHTML again for another archive or
 * target. The window list and the link table are shared by the whole process; the table is loaded
 * on the first lookup unless lines were set before.
 */
#include "lib/htmlview/HTML_Form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "lib/container/UHTAFiles.h"
#include "lib/container/UResourceMan.h"
#include "lib/foundation/TextLines.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/settings/RxRename.h"
#include "lib/settings/UApliParams.h"

namespace {

// Guarded pointers, so an entry whose window is gone reads as null instead of dangling.
QList<QPointer<TForm_HTML>>& windows()
{
    static QList<QPointer<TForm_HTML>> list;
    return list;
}

struct LinkTable {
    bool loaded = false;
    QStringList lines;
};

LinkTable& linkTable()
{
    static LinkTable t;
    return t;
}

} // namespace

TForm_HTML::TForm_HTML(QWidget* owner) : TVYRForm(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Pomoc"));
    resize(680, 442);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    HTML = new TFrame_HTML(this);
    layout->addWidget(HTML);
    HTML->OnHotSpotTargetClick = [this](const QString& url, const QString& target) { return linkClicked(url, target); };
    // A page without a title leaves the caption as it was, at first "Pomoc".
    HTML->OnLoadFinished = [this](bool) {
        const QString title = HTML->DocumentTitle();
        if (!title.isEmpty()) setWindowTitle(title);
    };
    // The hook is looked up at each request, so one that OpenHTML installs later on a reused
    // window takes effect without rewiring.
    HTML->OnStreamRequest = [this](const QString& name, QByteArray& data) {
        bool handled = false;
        if (OnHTMLViewer1StreamRequest) OnHTMLViewer1StreamRequest(this, name, data, handled);
        return handled;
    };
    connect(HTML->RxSpeedButton1, &QAbstractButton::clicked, this, &QWidget::close);
    FormPlacement1 = new TFormPlacement(this);
    FormPlacement1->UseRegistry = true;
    FormPlacement1->IniSection = QStringLiteral("HTMLForm\\");
    FormPlacement1->Options = fpPosition;
    FormPlacement1->IniFileName = ApliParams().RootName();
    // Registered last because FindFormHTML reads the HTML frame of every listed window.
    HTML_Form::AddFormHTML(this);
}

TForm_HTML::~TForm_HTML() { HTML_Form::DeleteHTMLForm(this); }

void TForm_HTML::Print() { HTML->Print(); }

void TForm_HTML::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (OnClose) OnClose(this);
}

void TForm_HTML::keyPressEvent(QKeyEvent* event)
{
    // Esc brings the parent control's window to the front and leaves this one open. Without a
    // parent control the key goes to the base class.
    if (event->key() == Qt::Key_Escape && ParentControl) {
        if (QWidget* w = ParentControl->window()) {
            w->raise();
            w->activateWindow();
        }
        return;
    }
    TVYRForm::keyPressEvent(event);
}

bool TForm_HTML::linkClicked(const QString& url, const QString& target)
{
    // In this order: the window's hook, the link table, the frame's own handling (web, mail, "cmd:"),
    // links into other archives, links for a target.
    if (OnHTMLViewer1HotSpotTargetClick) {
        bool handled = false;
        OnHTMLViewer1HotSpotTargetClick(this, target, url, handled);
        if (handled) return true;
    }
    const QString translated = HTML_Form::FindLink(url);
    if (HTML->OpenLinkBuiltIn(translated, target)) return true;
    // The part before the first slash (or the first backslash, when there is no slash) names an
    // archive if it ends in .hta in any case. "INNE.HTA/a.htm#p2" opens address "a.htm" at
    // bookmark "p2" in INNE.HTA, with this window's restrictions passed on.
    qsizetype sep = translated.indexOf(u'/');
    if (sep < 0) sep = translated.indexOf(u'\\');
    const QString first = sep >= 0 ? translated.left(sep) : QString();
    if (sep >= 0 && QFileInfo(first).suffix().toUpper() == QLatin1String("HTA")) {
        const QString rest = translated.mid(sep + 1);
        HTML_Form::OpenHTML(this, first, rest.section(u'#', 0, 0), rest.section(u'#', 1), HTML->NoHelpDoc(), HTML->NoCopy(),
                            HTML->NoPrint(), target);
        return true;
    }
    // A link that names no archive but has a target stays in the current archive and goes to the
    // window for that target.
    if (!target.isEmpty()) {
        HTML_Form::OpenHTML(this, HTML->HTAFileName(), translated.section(u'#', 0, 0), translated.section(u'#', 1),
                            HTML->NoHelpDoc(), HTML->NoCopy(), HTML->NoPrint(), target);
        return true;
    }
    if (translated != url) {   // a table entry within this archive
        HTML->setURL(translated);
        return true;
    }
    return false;
}

namespace HTML_Form {

void SetLinkTable(const QStringList& lines)
{
    linkTable().lines = lines;
    linkTable().loaded = true;
}

void LoadLinkTable()
{
    if (linkTable().loaded) return;
    // Set before the attempt, so a missing or unreadable archive is not tried again at every
    // lookup.
    linkTable().loaded = true;
    tHTAFile archive;
    try {
        // A file in the working directory takes precedence over the built-in resource.
        if (QFileInfo(QStringLiteral("TEKSTY.HTA")).isFile()) {
            archive.LoadFromFile(QStringLiteral("TEKSTY.HTA"));
        } else {
            QBuffer resource;
            resource.open(QIODevice::ReadWrite);
            if (!UResourceMan::ResLoad(QStringLiteral("TEKSTY.HTA"), resource)) return;
            archive.LoadFromStream(&resource);
        }
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        archive.CopyToStream(&out, QStringLiteral("LinkTable.htm"));
        linkTable().lines = TextLines::split(QString::fromUtf8(bytes));
    } catch (...) {
        linkTable().lines.clear();   // no usable table: links are taken as written
    }
}

QString FindLink(const QString& name)
{
    LoadLinkTable();
    // The first matching line wins, and the value is everything after the first "=": the line
    // "a.htm=b.htm?x=1" turns "A.HTM" into "b.htm?x=1".
    for (const QString& line : linkTable().lines)
        if (line.section(u'=', 0, 0).compare(name, Qt::CaseInsensitive) == 0) return line.section(u'=', 1);
    return name;
}

void AddFormHTML(TForm_HTML* form)
{
    if (form && !windows().contains(QPointer<TForm_HTML>(form))) windows().append(form);
}

void DeleteHTMLForm(TForm_HTML* form)
{
    windows().removeAll(QPointer<TForm_HTML>(form));
    // Also drops entries whose windows are already gone.
    windows().removeAll(QPointer<TForm_HTML>());
}

QList<TForm_HTML*> OpenWindows()
{
    QList<TForm_HTML*> list;
    for (const auto& w : windows())
        if (w) list << w.data();
    return list;
}

TForm_HTML* FindFormHTML(const QString& fileName)
{
    // An archive is matched by its file name without regard to case. For any other file the name
    // is not compared: the first window that has no archive open is taken.
    const bool archive = QFileInfo(fileName).suffix().toUpper() == QLatin1String("HTA");
    for (TForm_HTML* w : OpenWindows()) {
        if (archive && w->HTML->HTAFileName().compare(fileName, Qt::CaseInsensitive) == 0) return w;
        if (!archive && w->HTML->HTAFileName().isEmpty()) return w;
    }
    return nullptr;
}

TForm_HTML* OpenHTML(QObject* Sender, const QString& fileName, const QString& address, const QString& bookmark,
                     bool noHelpDoc, bool noCopy, bool noPrint, const QString& target,
                     decltype(TForm_HTML::OnHTMLViewer1HotSpotTargetClick) hotSpotHook,
                     decltype(TForm_HTML::OnHTMLViewer1StreamRequest) streamHook)
{
    // The wait cursor is ended by the local object's destructor, so it is matched on every way
    // out, exceptions included.
    UVYRUtils2::StartWait();
    struct Stop {
        ~Stop() { UVYRUtils2::StopWait(); }
    } stop;
    TForm_HTML* w = FindFormHTML(fileName);
    // An empty target accepts whichever window was found; a different one forces a new window.
    if (w && !target.isEmpty() && target != w->Target) w = nullptr;
    if (!w) {
        w = new TForm_HTML;
        // The restrictions and the target are set only on a new window; a reused one keeps those
        // it was opened with.
        w->HTML->setNoHelpDoc(noHelpDoc);
        w->HTML->setNoCopy(noCopy);
        w->HTML->setNoPrint(noPrint);
        w->Target = target;
        w->ParentControl = ApplicationMainForm();
    }
    // Replaced on a reused window too, so a call without hooks removes the earlier ones. They are
    // in place before the page is opened, since loading it can already raise stream requests.
    w->OnHTMLViewer1HotSpotTargetClick = std::move(hotSpotHook);
    w->OnHTMLViewer1StreamRequest = std::move(streamHook);
    w->HTML->OpenHTML(Sender, fileName, address, bookmark, target);
    if (w->isMinimized()) w->showNormal();
    w->show();
    return w;
}

void CloseAllFormHTML()
{
    // Walks a copy of the list, so windows that take themselves out of it do not disturb the loop.
    for (TForm_HTML* w : OpenWindows()) w->close();
}

} // namespace HTML_Form
