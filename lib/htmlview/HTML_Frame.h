#pragma once
// The program's HTML viewing frame: a toolbar and a context menu over a web view, with back and
// forward, find, zoom, print and copy. Every page and image the view asks for is served by one data
// source: the owner's lines, an attached help archive, the in-memory files, the frame's folder, then
// the program's resources. An HTML text is shown by storing it as an in-memory file. Pages are served
// through the "dravix:" scheme; JavaScript is off and nothing is fetched from any other place.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;
class QPrinter;
class QToolButton;
class QWebEngineView;
class tHTAFile;

class TFrame_HTML : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_HTML(QWidget* parent = nullptr);
    ~TFrame_HTML() override;

    // Shows the text as a new in-memory file (the previous one is released). Always true.
    bool OpenHTMLString(QObject* Sender, const QString& html, const QString& bookmark = {});
    // Attaches an ".HTA" file as the help archive (else detaches any), then shows the index name.
    bool OpenHTML(QObject* Sender, const QString& fileName, const QString& indexName = {},
                  const QString& bookmark = {}, const QString& target = {});

    QString URL() const { return FURL; }
    // Shows the address ("NAME" or "NAME#BOOKMARK"). With a help archive attached whose index page is
    // named after the archive (see HelpIndexName), and NoHelpDoc off, the index is shown at the address's
    // bookmark instead.
    void setURL(const QString& url);
    // The attached archive's name as set, folder kept, with ".HTM" (else ".HTML") for its extension,
    // when the archive holds such an entry; "" otherwise.
    QString HelpIndexName() const;
    QString HTAFileName() const { return FHTAFileName; }
    void setHTAFileName(const QString& name);
    QString Path() const { return FPath; }
    void setPath(const QString& folder);
    // A pending bookmark ("NAME#MARK", or "#MARK" on the page shown), followed when a load ends.
    void setBookmark(const QString& bookmark) { FBookmark = bookmark; }
    // Follows the pending bookmark as a link, else scrolls to the top; then focuses the viewer.
    void GotoBookmark(const QString& target = {});
    // Takes the document title as the frame's caption when there is one and focuses the viewer.
    void SetActiveViewer(const QString& target = {});
    void setStringList(const QStringList* lines);
    bool NoCopy() const { return FNoCopy; }
    void setNoCopy(bool v);
    bool NoPrint() const { return FNoPrint; }
    void setNoPrint(bool v);
    bool NoToolbar() const { return FNoToolbar; }
    void setNoToolbar(bool v);
    bool NoHelpDoc() const { return FNoHelpDoc; }
    void setNoHelpDoc(bool v) { FNoHelpDoc = v; }
    // The name of the in-memory file of the last OpenHTMLString ("" when none).
    QString MemoryFileName() const { return FMemoryFile; }

    QString ActualLink() const;
    QString DocumentTitle() const;
    void ButtonsEnabled(bool on);
    void CopyToClip();
    // The data source: the bytes served for a name.
    QByteArray GetData(const QString& name);
    // Link handling: true when the link was consumed. OnHotSpotTargetClick decides when set (it calls
    // OpenLinkBuiltIn itself where its order says); otherwise the frame's own handling.
    bool HotSpotClick(const QString& url, const QString& target = {});
    // The frame's own part of it: addresses for the desktop and "cmd:" links.
    bool OpenLinkBuiltIn(const QString& url, const QString& target = {});
    // Text search on the shown page; "Nie znaleziono tekstu %s!" when not found.
    void Find(const QString& text, bool matchCase);
    // The find dialog (toolbar button, "Szukaj tekst", Ctrl+F): asks through the prompter, starting from
    // the selection or the last search, then searches down with the case as chosen.
    void FindDialogExecute();
    // Default font size up (+3) or down (-3), then the page is reloaded.
    void Zoom(int points);
    int FontSize() const;
    // The print command (toolbar button, "Drukuj"): the print dialog with a page range, then the pages
    // chosen on the printer chosen.
    void Print();
    // Prints pages from..to (0, 0: every page) on the printer, which the frame keeps until the view
    // reports the end of the print (OnPrintFinished). False, printing nothing, when printing is off or
    // another print has not ended yet.
    // A PDF file (a printer whose output is a PDF file) gets the page as the web engine prints it to PDF,
    // text and all; any other printer gets the pages painted on it.
    bool PrintPages(std::unique_ptr<QPrinter> printer, int fromPage, int toPage);
    bool Printing() const { return FPrinter != nullptr; }
    // Raised when a print has ended: true when it went to the printer whole.
    std::function<void(bool ok)> OnPrintFinished;
    // The print dialog (true: print); tests put a scripted one here.
    static std::function<bool(QPrinter&, QWidget* parent)>& PrintDialog();

    // The owner's link handling (the window's hook, link table, other archives), asked before the frame's.
    std::function<bool(const QString& url, const QString& target)> OnHotSpotTargetClick;
    // Asked first for every name the view requests; true when it supplied the data.
    std::function<bool(const QString& name, QByteArray& data)> OnStreamRequest;
    // Raised when a page has loaded (ok) and when a load starts.
    std::function<void(bool ok)> OnLoadFinished;

    QWebEngineView* Viewer1 = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton *buttonPrev = nullptr, *buttonNext = nullptr, *buttonFind = nullptr, *buttonPowieksz = nullptr,
                *buttonPomniejsz = nullptr, *buttonPrint = nullptr, *RxSpeedButton1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // The frame a "dravix:" host names (nullptr when gone).
    static TFrame_HTML* FrameOfHost(const QString& host);
    QString Host() const { return FHost; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keys the page itself leaves unhandled come back here (Ctrl+F typed into the page).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildUi();
    void watchPageWidget();
    // The wait cursor of a load under way: one start per frame, stopped at the load's end or the frame's.
    void startWaiting();
    void stopWaiting();
    // The view's address of a name served by this frame ("NAME" or "NAME#MARK").
    QUrl addressOf(const QString& url) const;
    QByteArray readFromFolder(const QString& name) const;
    // PrintPages onto a PDF file.
    bool PrintToPdfFile(std::unique_ptr<QPrinter> printer, int fromPage, int toPage);
    QString FURL, FPath, FHTAFileName, FBookmark, FMemoryFile, FHost;
    std::unique_ptr<tHTAFile> FHTA;
    QStringList FStringList;
    bool FNoCopy = false, FNoPrint = false, FNoToolbar = false, FNoHelpDoc = false;
    bool FWaiting = false;   // this frame's load holds the wait cursor
    QString FLastFindText;   // the last search, where the next find dialog starts
    bool FLastMatchCase = false;
    QPointer<QWidget> FWatchedPage;   // the page widget whose keys are watched
    QAction *FCopyAction = nullptr, *FPrintAction = nullptr, *FPrintSeparator = nullptr;
    std::unique_ptr<QPrinter> FPrinter;   // the print under way: the view paints on it until it is done
    bool FPrintingToFile = false;         // the print under way is the view's own PDF of the page
};

// Rewrites "<ConvertGUID" as "<a" and the "</ConvertGUID" after each as "</a" (up to the first zero byte).
QByteArray ConvertGuidLinks(const QByteArray& data);
// True for an HTML page that the view is to read as UTF-8 although it names no encoding: its bytes are
// UTF-8 with letters beyond ASCII. Left alone, the view guesses from a few bytes, and a short page whose
// only Polish letters are in its title is taken for another code page.
bool ReadAsUtf8(const QByteArray& page);
