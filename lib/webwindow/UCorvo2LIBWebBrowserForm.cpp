/*
 * Builds a dialog around a web view that loads a start address, refuses pages with certificate
 * errors and reports finished loads through a callback. Clipboard text passes through a hidden
 * editor, and a second view can cover the form with a waiting page. Child widgets belong to the
 * form through Qt's parent links.
 */
#include "lib/webwindow/UCorvo2LIBWebBrowserForm.h"

#include "lib/foundation/ScreenPlace.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

// The constructor does not set this pointer. The destructor clears it when it points to the form
// being destroyed, so it is not left dangling.
TCorvo2LIBWebProwserForm* Corvo2LIBWebProwserForm = nullptr;

namespace {

// A page that refuses every certificate error (there is no way to accept one).
class StrictPage : public QWebEnginePage {
public:
    StrictPage(QWebEngineProfile* profile, QObject* parent, int& refused) : QWebEnginePage(profile, parent)
    {
        // The counter is held by reference, so a refusal shows at once in the form's own field.
        connect(this, &QWebEnginePage::certificateError, this, [&refused](QWebEngineCertificateError error) {
            ++refused;
            error.rejectCertificate();
        });
    }
};

} // namespace

TCorvo2LIBWebProwserForm::TCorvo2LIBWebProwserForm(QWidget* owner) : QDialog(owner)
{
    resize(635, 681);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setHandleWidth(3);
    Panel1 = new QWidget(splitter);
    Panel1->setFixedHeight(41);
    Panel1->hide();
    WebBrowser1 = new QWebEngineView(splitter);
    // The page is put in place before an address is loaded, so the first load already falls under
    // its certificate rule. It uses the default profile, which is shared with other pages on that
    // profile.
    WebBrowser1->setPage(new StrictPage(QWebEngineProfile::defaultProfile(), WebBrowser1, FRefusedCertificates));
    layout->addWidget(splitter);
    // Kept out of sight: the clipboard goes through it.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(-500, -500, 100, 50);
    Memo1->hide();
    connect(WebBrowser1, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A failed load neither marks the document complete nor calls the handler.
        if (!ok) return;
        FDocumentComplete = true;
        if (OnDocumentComplete) OnDocumentComplete(this);
    });
    ScreenPlace::PlaceWhenShown(this, ScreenPlace::CentreOnOwner);
}

TCorvo2LIBWebProwserForm::~TCorvo2LIBWebProwserForm()
{
    if (Corvo2LIBWebProwserForm == this) Corvo2LIBWebProwserForm = nullptr;
}

void TCorvo2LIBWebProwserForm::setURLStart(const QString& url)
{
    FURLStart = url;
    // Loading goes on after this returns; the result arrives through loadFinished. fromUserInput
    // also accepts an address without a scheme.
    WebBrowser1->setUrl(QUrl::fromUserInput(url));
}

QString TCorvo2LIBWebProwserForm::ClipboardText()
{
    // Clearing first keeps text from an earlier call out of the result when the clipboard has no
    // text to paste.
    Memo1->clear();
    Memo1->paste();
    QApplication::processEvents();
    return Memo1->toPlainText();
}

void TCorvo2LIBWebProwserForm::setClipboardText(const QString& text)
{
    Memo1->setPlainText(text);
    // copy() takes just the selection, so the text must be selected first.
    Memo1->selectAll();
    Memo1->copy();
    // Pending events run here, so other handlers of the program may be called before this returns.
    QApplication::processEvents();
}

QString TCorvo2LIBWebProwserForm::WaitingPageHtml()
{
    return QStringLiteral("<center><h2>Trwa wczytywanie strony e-Deklaracji<br>z formularzem</h2><h1>Urzędowego "
                          "Poświadczenia Odbioru.</h1>") +
           QStringLiteral("<br><h3>UWAGA!<br>Formularz UPO wymaga zainstalowanego programu<br>\"Acrobat Reader\".</h3>");
}

// The text works as a switch: an empty one removes the cover, another shows the fixed waiting
// page. The text itself is stored, not displayed.
void TCorvo2LIBWebProwserForm::setWaitingText(const QString& text)
{
    FWaitingText = text;
    if (text.isEmpty()) {
        delete FWaitingTextBrowser;
        FWaitingTextBrowser = nullptr;
        return;
    }
    if (!FWaitingTextBrowser) {
        FWaitingTextBrowser = new QWebEngineView(this);
        FWaitingTextBrowser->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }
    // The view stands outside the layout, so it is given the form's whole area by hand.
    FWaitingTextBrowser->setGeometry(rect());
    FWaitingTextBrowser->setHtml(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + WaitingPageHtml() +
                                 QStringLiteral("</body></html>"));
    FWaitingTextBrowser->show();
    // Raising puts the view above the splitter, which fills the same area.
    FWaitingTextBrowser->raise();
}
