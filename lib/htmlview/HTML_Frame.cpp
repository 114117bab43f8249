#include "lib/htmlview/HTML_Frame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPageLayout>
#include <QPageRanges>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QUtf8StringView>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "lib/container/UHTAFiles.h"
#include "lib/container/UQ7W.h"
#include "lib/container/UResourceMan.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HtmlViewScheme.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/ReplaceFile.h"

namespace {

QMap<QString, QPointer<TFrame_HTML>>& frames()
{
    static QMap<QString, QPointer<TFrame_HTML>> map;
    return map;
}

// Serves "dravix://HOST/NAME" from the frame that HOST names.
class FrameSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        TFrame_HTML* frame = TFrame_HTML::FrameOfHost(job->requestUrl().host());
        if (!frame) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QString name = job->requestUrl().path(QUrl::FullyDecoded).mid(1);
        QByteArray data;
        try {
            data = frame->GetData(name);
        } catch (const std::exception&) {
            data.clear();   // a source that fails gives an empty answer, as one that has nothing
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        QString mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        if (name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
            mime == QLatin1String("application/octet-stream"))
            mime = QStringLiteral("text/html");
        if (mime == QLatin1String("text/html") && ReadAsUtf8(data)) mime += QLatin1String("; charset=utf-8");
        job->reply(mime.toUtf8(), buffer);
    }
};

// Everything that is not our own scheme is blocked: no other host is ever asked for anything.
class OnlyOwnScheme : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(kHtmlViewScheme) && scheme != QLatin1String("data")) info.block(true);
    }
};

QWebEngineProfile* frameProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(qApp);   // off the record: nothing is stored
        p->installUrlSchemeHandler(kHtmlViewScheme, new FrameSchemeHandler(p));
        p->setUrlRequestInterceptor(new OnlyOwnScheme(p));
        p->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        p->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        p->settings()->setFontFamily(QWebEngineSettings::StandardFont, QStringLiteral("Times New Roman"));
        p->settings()->setFontFamily(QWebEngineSettings::FixedFont, QStringLiteral("Courier New"));
        // HTML texts are kept as UTF-8; a page that names no encoding of its own is read so.
        p->settings()->setDefaultTextEncoding(QStringLiteral("utf-8"));
        return p;
    }();
    return profile;
}

class FramePage : public QWebEnginePage {
public:
    FramePage(TFrame_HTML* frame) : QWebEnginePage(frameProfile(), frame), FFrame(frame) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked && FFrame) {
            QString address = url.toString();
            if (url.scheme() == QLatin1String(kHtmlViewScheme) && url.host() == FFrame->Host())
                address = url.path(QUrl::FullyDecoded).mid(1) + (url.hasFragment() ? u'#' + url.fragment() : QString());
            if (FFrame->HotSpotClick(address)) return false;
        }
        Q_UNUSED(isMainFrame);
        return url.scheme() == QLatin1String(kHtmlViewScheme) || url.scheme() == QLatin1String("data");
    }

private:
    QPointer<TFrame_HTML> FFrame;
};

// Run in the page's own isolated world, which works while the page's scripts are off.
const char* kNoSelectionScript =
    "(function(){var s=document.createElement('style');"
    "s.textContent='*{-webkit-user-select:none !important;user-select:none !important}';"
    "(document.head||document.documentElement).appendChild(s);})();";
const char* kNoSelectionScriptName = "dravix-bez-zaznaczania";

} // namespace

bool ReadAsUtf8(const QByteArray& page)
{
    // A byte-order mark decides by itself.
    if (page.startsWith("\xEF\xBB\xBF") || page.startsWith("\xFF\xFE") || page.startsWith("\xFE\xFF")) return false;
    const bool ascii = std::all_of(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !QUtf8StringView(page).isValidUtf8()) return false;
    // A page that names its encoding in its head keeps it.
    static const QRegularExpression declared(QStringLiteral("<meta[^>]*charset"), QRegularExpression::CaseInsensitiveOption);
    const QLatin1String text(page);
    const qsizetype body = text.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    return !declared.match(body >= 0 ? text.left(body) : text).hasMatch();
}

QByteArray ConvertGuidLinks(const QByteArray& data)
{
    const qsizetype zero = data.indexOf('\0');
    const QByteArray text = zero >= 0 ? data.left(zero) : data;
    if (!text.contains("<ConvertGUID")) return data;
    QByteArray out;
    qsizetype pos = 0;
    bool changed = false;
    while (true) {
        const qsizetype open = text.indexOf("<ConvertGUID", pos);
        if (open < 0) break;
        const qsizetype close = text.indexOf("</ConvertGUID", open);
        if (close < 0) break;   // an unpaired opener is left as it is
        out += text.mid(pos, open - pos) + "<a" + text.mid(open + 12, close - open - 12) + "</a";
        pos = close + 13;
        changed = true;
    }
    if (!changed) return data;
    out += text.mid(pos);
    if (zero >= 0) out += data.mid(zero);
    return out;
}

namespace {
// Frees a printer when nothing paints on it any more: the view prints on a thread of its own, which may
// still be ending when it reports the end of the print.
void freeWhenIdle(std::shared_ptr<QPrinter> printer)
{
    if (printer && printer->paintingActive()) QTimer::singleShot(50, [printer] { freeWhenIdle(printer); });
}
} // namespace

TFrame_HTML* TFrame_HTML::FrameOfHost(const QString& host) { return frames().value(host).data(); }

TFrame_HTML::TFrame_HTML(QWidget* parent) : QWidget(parent)
{
    static int counter = 0;
    FHost = QStringLiteral("f%1").arg(++counter);
    frames().insert(FHost, this);
    buildUi();
}

TFrame_HTML::~TFrame_HTML()
{
    // A load still under way ends with the frame: its wait cursor goes now, and the view, deleted after
    // this body or left to finish a print, reports to nobody.
    disconnect(Viewer1, nullptr, this, nullptr);
    stopWaiting();
    // A view deleted in the middle of a print brings the web engine down: the view and its page stay, out
    // of sight, until the print has ended, and then go with the printer (a PDF file's print lets the view
    // go itself when it is done).
    if (Printing()) {
        QWebEngineView* view = Viewer1;
        view->page()->setParent(view);
        view->setParent(nullptr);
        view->hide();
        if (!FPrintingToFile)
            connect(view, &QWebEngineView::printFinished, view,
                    [view, printer = std::shared_ptr<QPrinter>(FPrinter.release())](bool) {
                        view->deleteLater();
                        freeWhenIdle(printer);
                    });
        Viewer1 = nullptr;
    }
    frames().remove(FHost);
    if (!FMemoryFile.isEmpty()) UVYRUtils2::RemoveFile(FMemoryFile);
}

void TFrame_HTML::startWaiting()
{
    if (FWaiting) return;
    FWaiting = true;
    UVYRUtils2::StartWait();
}

void TFrame_HTML::stopWaiting()
{
    if (!FWaiting) return;
    FWaiting = false;
    UVYRUtils2::StopWait();
}

void TFrame_HTML::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(29);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 2, 2, 2);
    auto button = [&](const QString& hint, const QString& text) {
        auto* b = new QToolButton(Panel1);
        b->setAutoRaise(true);
        b->setToolTip(hint);
        b->setText(text);
        bar->addWidget(b);
        return b;
    };
    buttonPrev = button(QStringLiteral("Poprzednia"), QStringLiteral("<"));
    buttonNext = button(QStringLiteral("Następna"), QStringLiteral(">"));
    buttonFind = button(QStringLiteral("Szukanie tekstu na widocznej stronie"), QStringLiteral("?"));
    buttonPowieksz = button(QStringLiteral("Powiększenie czcionek"), QStringLiteral("A+"));
    buttonPomniejsz = button(QStringLiteral("Pomniejszenie czcionek"), QStringLiteral("A-"));
    buttonPrint = button(QStringLiteral("Drukowanie tekstu"), QStringLiteral("Drukuj"));
    bar->addStretch();
    RxSpeedButton1 = button(QStringLiteral("Zamknięcie okienka"), QStringLiteral("X"));
    layout->addWidget(Panel1);

    Viewer1 = new QWebEngineView(this);
    Viewer1->setPage(new FramePage(this));
    Viewer1->setContextMenuPolicy(Qt::NoContextMenu);
    Viewer1->page()->setBackgroundColor(Qt::white);
    layout->addWidget(Viewer1);
    Viewer1->installEventFilter(this);
    watchPageWidget();

    PopupMenu1 = new QMenu(this);
    QAction* back = PopupMenu1->addAction(QStringLiteral("< Poprzednia strona"), this, [this] { Viewer1->back(); });
    QAction* forward = PopupMenu1->addAction(QStringLiteral("Następna strona >"), this, [this] { Viewer1->forward(); });
    PopupMenu1->addSeparator();
    FCopyAction = PopupMenu1->addAction(QStringLiteral("Kopiuj tekst"), this, [this] { CopyToClip(); });
    PopupMenu1->addAction(QStringLiteral("Szukaj tekst"), this, [this] { FindDialogExecute(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Powiększ"), this, [this] { Zoom(3); });
    PopupMenu1->addAction(QStringLiteral("Pomniejsz"), this, [this] { Zoom(-3); });
    FPrintSeparator = PopupMenu1->addSeparator();
    FPrintAction = PopupMenu1->addAction(QStringLiteral("Drukuj"), this, [this] { Print(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this, back, forward] {
        back->setEnabled(buttonPrev->isEnabled());
        forward->setEnabled(buttonNext->isEnabled());
    });

    connect(buttonPrev, &QToolButton::clicked, this, [this] { Viewer1->back(); });
    connect(buttonNext, &QToolButton::clicked, this, [this] { Viewer1->forward(); });
    connect(buttonFind, &QToolButton::clicked, this, [this] { FindDialogExecute(); });
    connect(buttonPowieksz, &QToolButton::clicked, this, [this] { Zoom(3); });
    connect(buttonPomniejsz, &QToolButton::clicked, this, [this] { Zoom(-3); });
    connect(buttonPrint, &QToolButton::clicked, this, [this] { Print(); });
    connect(Viewer1, &QWebEngineView::loadStarted, this, [this] {
        watchPageWidget();
        ButtonsEnabled(false);
        startWaiting();
    });
    connect(Viewer1, &QWebEngineView::loadFinished, this, [this](bool ok) {
        watchPageWidget();
        stopWaiting();
        ButtonsEnabled(true);
        if (!FBookmark.isEmpty()) GotoBookmark();
        if (OnLoadFinished) OnLoadFinished(ok);
    });
    ButtonsEnabled(false);
}

bool TFrame_HTML::OpenHTMLString(QObject*, const QString& html, const QString& bookmark)
{
    if (!FMemoryFile.isEmpty()) UVYRUtils2::RemoveFile(FMemoryFile);
    FMemoryFile = UVYRUtils2::GenerateID() + QStringLiteral(".htm");
    // Kept as UTF-8 with its line ends made CR LF (the view reads UTF-8; no code page loses a letter).
    QString text = html;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\n', QLatin1String("\r\n"));
    UVYRUtils2::AddFile(FMemoryFile, text.toUtf8());
    setURL(bookmark.isEmpty() ? FMemoryFile : FMemoryFile + u'#' + bookmark);
    return true;
}

bool TFrame_HTML::OpenHTML(QObject*, const QString& fileName, const QString& indexName, const QString& bookmark,
                           const QString&)
{
    QString index = indexName;
    if (QFileInfo(fileName).suffix().toUpper() == QLatin1String("HTA")) {
        try {
            setHTAFileName(fileName);
        } catch (...) {
            setHTAFileName(QString());
            throw;
        }
    } else {
        setHTAFileName(QString());
    }
    if (!fileName.isEmpty() && indexName.isEmpty()) {
        setPath(QFileInfo(fileName).absolutePath());
        index = QFileInfo(fileName).fileName();
    }
    setURL(bookmark.isEmpty() ? index : index + u'#' + bookmark);
    return true;
}

QUrl TFrame_HTML::addressOf(const QString& url) const
{
    QUrl address;
    address.setScheme(QString::fromLatin1(kHtmlViewScheme));
    address.setHost(FHost);
    address.setPath(u'/' + url.section(u'#', 0, 0));
    const QString mark = url.section(u'#', 1);
    if (!mark.isEmpty()) address.setFragment(mark);
    return address;
}

QString TFrame_HTML::HelpIndexName() const
{
    if (!FHTA) return {};
    // The archive's name as it was set, folder included, with its extension replaced.
    const qsizetype folderEnd = std::max(FHTAFileName.lastIndexOf(u'/'), FHTAFileName.lastIndexOf(u'\\'));
    const qsizetype dot = FHTAFileName.lastIndexOf(u'.');
    const QString stem = dot > folderEnd ? FHTAFileName.left(dot) : FHTAFileName;
    for (const QLatin1String ext : {QLatin1String(".HTM"), QLatin1String(".HTML")}) {
        const QString entry = stem + ext;
        // Folders in archive names are written with backslashes; the archive reads "/" as one.
        if (FHTA->HasEntry(entry) || FHTA->HasEntry(QString(entry).replace(u'/', u'\\'))) return entry;
    }
    return {};
}

void TFrame_HTML::setURL(const QString& url)
{
    Viewer1->setUrl(addressOf(url));
    if (!FNoHelpDoc) {
        // A help archive with an index page of its own name: every address is shown through the index,
        // at the address's bookmark.
        if (const QString index = HelpIndexName(); !index.isEmpty()) {
            FBookmark = index + u'#' + url.section(u'#', 1);
            GotoBookmark(QStringLiteral("MAIN"));
        }
    }
    FURL = url;
}

void TFrame_HTML::setHTAFileName(const QString& name)
{
    if (name == FHTAFileName && (FHTA || name.isEmpty())) return;
    Viewer1->history()->clear();
    FHTAFileName = name;
    if (name.isEmpty()) {
        FHTA.reset();
        return;
    }
    if (!FHTA) FHTA = std::make_unique<tHTAFile>();
    FHTA->Clear();
    if (QFileInfo(name).isFile()) {
        FHTA->LoadFromFile(name);
    } else if (QFileInfo(QStringLiteral("HTML/") + name).isFile()) {
        FHTA->LoadFromFile(QStringLiteral("HTML/") + name);
    } else if (QBuffer* memory = UVYRUtils2::GetFile(QFileInfo(name).fileName())) {
        FHTA->LoadFromStream(memory);
    } else {
        QBuffer resource;
        resource.open(QIODevice::ReadWrite);
        if (!UResourceMan::ResLoad(name, resource)) {
            FHTA.reset();
            FHTAFileName.clear();
            throw AppError(QStringLiteral("Nie odnaleziono pliku pomocy %1.").arg(name));
        }
        FHTA->LoadFromStream(&resource);
    }
}

void TFrame_HTML::setPath(const QString& folder) { FPath = UVYRUtils2::NormalDir(QDir::cleanPath(folder)); }

void TFrame_HTML::GotoBookmark(const QString&)
{
    // The view shows no named frames of its own: every target is the view itself.
    const QString pending = FBookmark;
    FBookmark.clear();
    if (!pending.isEmpty()) {
        // Followed as a link: "NAME#MARK" shows NAME at MARK; "#MARK" stays on the page shown.
        const QString name = pending.section(u'#', 0, 0), mark = pending.section(u'#', 1);
        QUrl url = name.isEmpty() ? Viewer1->url() : addressOf(name);
        url.setFragment(mark.isEmpty() ? QString() : mark);
        if (url != Viewer1->url() || mark.isEmpty()) {
            Viewer1->setUrl(url);
        } else {
            // The view does not move for the address it already shows: the bookmark is scrolled to here.
            const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{mark}).toJson(QJsonDocument::Compact));
            Viewer1->page()->runJavaScript(
                QStringLiteral("(function(m){var e=document.getElementById(m)||document.getElementsByName(m)[0];"
                               "if(e)e.scrollIntoView();})(%1[0]);").arg(quoted),
                QWebEngineScript::ApplicationWorld);
        }
    } else {
        Viewer1->page()->runJavaScript(QStringLiteral("window.scrollTo(0,0);"), QWebEngineScript::ApplicationWorld);
    }
    Viewer1->setFocus();
}

void TFrame_HTML::SetActiveViewer(const QString&)
{
    const QString title = DocumentTitle();
    if (!title.isEmpty()) setWindowTitle(title);
    if (Viewer1->isVisible() && Viewer1->isEnabled()) Viewer1->setFocus();
}

void TFrame_HTML::watchPageWidget()
{
    // The view hands its keys to a page widget of its own, made and replaced as pages load; copying has
    // to be caught there, before the page copies by itself.
    if (QWidget* page = Viewer1->focusProxy(); page && page != FWatchedPage) {
        page->installEventFilter(this);
        FWatchedPage = page;
    }
}

void TFrame_HTML::setStringList(const QStringList* lines) { FStringList = lines ? *lines : QStringList(); }

void TFrame_HTML::setNoCopy(bool v)
{
    FNoCopy = v;
    FCopyAction->setVisible(!v);
    // Text cannot be selected at all, on this page and every page after it.
    QWebEngineScriptCollection& scripts = Viewer1->page()->scripts();
    for (const QWebEngineScript& old : scripts.find(QString::fromLatin1(kNoSelectionScriptName))) scripts.remove(old);
    if (!v) return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kNoSelectionScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromLatin1(kNoSelectionScript));
    scripts.insert(script);
    Viewer1->page()->runJavaScript(QString::fromLatin1(kNoSelectionScript), QWebEngineScript::ApplicationWorld);
}

void TFrame_HTML::setNoPrint(bool v)
{
    FNoPrint = v;
    FPrintAction->setVisible(!v);
    FPrintSeparator->setVisible(!v);
    buttonPrint->setVisible(!v);
}

void TFrame_HTML::setNoToolbar(bool v)
{
    FNoToolbar = v;
    Panel1->setVisible(!v);
}

QString TFrame_HTML::ActualLink() const { return Viewer1->url().path(QUrl::FullyDecoded).mid(1); }

QString TFrame_HTML::DocumentTitle() const
{
    const QString title = Viewer1->title();
    // A page without a title shows its address as the title: that is not a document title.
    return title.startsWith(QLatin1String(kHtmlViewScheme)) || title == Viewer1->url().toString() ? QString() : title;
}

void TFrame_HTML::ButtonsEnabled(bool on)
{
    buttonPrev->setEnabled(on && Viewer1->history()->canGoBack());
    buttonNext->setEnabled(on && Viewer1->history()->canGoForward());
    const bool shown = on && !Viewer1->url().isEmpty();
    buttonPrint->setEnabled(shown);
    buttonFind->setEnabled(shown);
}

void TFrame_HTML::CopyToClip()
{
    if (FNoCopy) return;
    if (!Viewer1->hasSelection()) {
        Prompter::instance().messageBox(QStringLiteral("Zaznacz tekst do zapamiętania w schowku Windows."),
                                        QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION);
        return;
    }
    QApplication::clipboard()->setText(Viewer1->selectedText());
}

QByteArray TFrame_HTML::readFromFolder(const QString& name) const
{
    // Only names inside the frame's folder: no absolute paths, no way up.
    if (FPath.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name)) return {};
    const QString folder = QDir(FPath).canonicalPath();
    const QString file = QFileInfo(FPath + name).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + u'/')) return {};
    QFile f(file);
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray TFrame_HTML::GetData(const QString& name)
{
    QByteArray data;
    if (OnStreamRequest && OnStreamRequest(name, data)) return data;
    if (!FStringList.isEmpty()) {
        data = FStringList.join(QStringLiteral("\r\n")).toUtf8();
    } else if (FHTA) {
        QBuffer out(&data);
        out.open(QIODevice::WriteOnly);
        FHTA->CopyToStream(&out, name);
    } else if (QBuffer* memory = UVYRUtils2::GetFile(name)) {
        data = memory->data();
    } else {
        data = readFromFolder(name);
        if (data.isEmpty() && UResourceMan::ResExists(name)) {
            QBuffer res(&data);
            res.open(QIODevice::WriteOnly);
            UResourceMan::ResLoad(name, res);
        }
    }
    if (TQ7WFile::HasSignature(data)) {
        QBuffer in(&data);
        in.open(QIODevice::ReadOnly);
        TQ7WFile container(in);
        QByteArray first;
        QBuffer out(&first);
        out.open(QIODevice::WriteOnly);
        if (!container.Eof()) container.LoadBlock(out);
        data = first;
    }
    return ConvertGuidLinks(data);
}

bool TFrame_HTML::HotSpotClick(const QString& url, const QString& target)
{
    // An owner that handles links decides first, and gives the frame's own handling its turn itself.
    if (OnHotSpotTargetClick) return OnHotSpotTargetClick(url, target);
    return OpenLinkBuiltIn(url, target);
}

bool TFrame_HTML::OpenLinkBuiltIn(const QString& url, const QString& target)
{
    const QString lower = url.toLower();
    if (lower.contains(QLatin1String("mailto")) || lower.contains(QLatin1String("http:")) ||
        lower.contains(QLatin1String("https:")) || lower.contains(QLatin1String("ftp:"))) {
        UVYRUtils2::OpenWWW(url, target.isEmpty() ? QString() : QStringLiteral("Target=\"%1\"").arg(target));
        return true;
    }
    return lower.startsWith(QLatin1String("cmd:"));
}

void TFrame_HTML::Find(const QString& text, bool matchCase)
{
    if (text.isEmpty()) return;
    // The view takes the same text again as "find next" in the search under way, whose case was fixed
    // when it began (and a changed case then never reports back): a changed case starts a new search.
    if (text == FLastFindText && matchCase != FLastMatchCase) Viewer1->findText(QString());
    FLastFindText = text;
    FLastMatchCase = matchCase;
    QPointer<TFrame_HTML> self(this);
    Viewer1->findText(text, matchCase ? QWebEnginePage::FindCaseSensitively : QWebEnginePage::FindFlags(),
                      [self, text](const QWebEngineFindTextResult& result) {
                          if (!self || result.numberOfMatches() > 0) return;
                          Prompter::instance().messageBox(QStringLiteral("Nie znaleziono tekstu %1!").arg(text),
                                                          QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION);
                      });
}

void TFrame_HTML::FindDialogExecute()
{
    FindQuery initial{Viewer1->selectedText(), FLastMatchCase};
    if (initial.text.isEmpty()) initial.text = FLastFindText;
    const std::optional<FindQuery> query = Prompter::instance().findDialog(QStringLiteral("Szukaj"), initial, true);
    if (query) Find(query->text, query->matchCase);
}

int TFrame_HTML::FontSize() const { return Viewer1->page()->settings()->fontSize(QWebEngineSettings::DefaultFontSize); }

void TFrame_HTML::Zoom(int points)
{
    QWebEngineSettings* s = Viewer1->page()->settings();
    s->setFontSize(QWebEngineSettings::DefaultFontSize, std::max(6, FontSize() + points));
    Viewer1->reload();
    SetActiveViewer();
}

std::function<bool(QPrinter&, QWidget*)>& TFrame_HTML::PrintDialog()
{
    static std::function<bool(QPrinter&, QWidget*)> dialog = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog d(&printer, parent);
        d.setOption(QAbstractPrintDialog::PrintPageRange);
        // The view counts its pages only when it prints, so any range may be asked for.
        d.setMinMax(1, 9999);
        return d.exec() == QDialog::Accepted;
    };
    return dialog;
}

void TFrame_HTML::Print()
{
    if (FNoPrint || Printing()) return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!PrintDialog()(*printer, this)) return;
    const bool range = printer->printRange() == QPrinter::PageRange;
    const int from = range ? printer->fromPage() : 0;
    const int to = range ? printer->toPage() : 0;
    PrintPages(std::move(printer), from, to);
}

bool TFrame_HTML::PrintPages(std::unique_ptr<QPrinter> printer, int fromPage, int toPage)
{
    if (FNoPrint || !printer || Printing()) return false;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        return PrintToPdfFile(std::move(printer), fromPage, toPage);
    // The view lays out the pages of the printer's range; every page is an empty range (1 to 9999 would
    // run past the last page and fail the whole print).
    if (fromPage > 0 && toPage >= fromPage) {
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(fromPage, toPage);
    } else {
        printer->setPrintRange(QPrinter::AllPages);
        printer->setFromTo(0, 0);
    }
    FPrinter = std::move(printer);
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(Viewer1, &QWebEngineView::printFinished, this, [this, once](bool ok) {
        disconnect(*once);
        freeWhenIdle(std::shared_ptr<QPrinter>(FPrinter.release()));
        if (OnPrintFinished) OnPrintFinished(ok);
    });
    Viewer1->print(FPrinter.get());
    // The view has laid out the pages of the range; the pages it hands back later are all to be printed,
    // and it reads the range again then: an empty one prints them all.
    FPrinter->setFromTo(0, 0);
    return true;
}

bool TFrame_HTML::PrintToPdfFile(std::unique_ptr<QPrinter> printer, int fromPage, int toPage)
{
    // The web engine writes the page's own PDF: text that can be searched, copied and read aloud, where a
    // print on the printer's painter would make every page one picture.
    QPageRanges ranges;
    if (fromPage > 0 && toPage >= fromPage) ranges.addRange(fromPage, toPage);
    const QPageLayout layout = printer->pageLayout();
    const QString file = printer->outputFileName();
    FPrinter = std::move(printer);
    FPrintingToFile = true;
    QPointer<TFrame_HTML> frame(this);
    QWebEngineView* view = Viewer1;
    Viewer1->printToPdf(
        [frame, view, file](const QByteArray& pdf) {
            // Written whole under a temporary name and renamed, so a failed print leaves what was there.
            QString error;
            const bool ok = !pdf.isEmpty() && replaceFileContents(file, pdf, &error);
            // A name the file cannot take (a folder, a device, no right to write) is the person's to mend.
            if (!error.isEmpty())
                Prompter::instance().messageBox(error, QStringLiteral("Drukowanie"), mb::OK | mb::ICONERROR);
            if (!frame) {
                view->deleteLater();   // the frame went while the view printed
                return;
            }
            frame->FPrinter.reset();
            frame->FPrintingToFile = false;
            if (frame->OnPrintFinished) frame->OnPrintFinished(ok);
        },
        layout, ranges);
    return true;
}

void TFrame_HTML::keyPressEvent(QKeyEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_F) {
        buttonFind->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFrame_HTML::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Viewer1 && event->type() == QEvent::ChildAdded) watchPageWidget();
    if ((watched == Viewer1 || watched == FWatchedPage) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            if (key->key() == Qt::Key_C || key->key() == Qt::Key_Insert) {
                CopyToClip();
                return true;
            }
            if (key->key() == Qt::Key_F) {
                buttonFind->click();
                return true;
            }
        }
    }
    if (watched == Viewer1 && event->type() == QEvent::ContextMenu) {
        PopupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
