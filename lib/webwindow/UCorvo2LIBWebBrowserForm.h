#pragma once
// A plain window around a web view: the engine-binding component opens it on the ministry's receipt
// site. It can show a waiting text while a slow page loads, tells when a document is complete, and
// puts text on the clipboard (and reads it back) through a hidden edit box. Certificate errors are
// never accepted.
#include <QDialog>
#include <QString>
#include <functional>

class QPlainTextEdit;
class QWebEngineView;
class QWebEnginePage;
class QWidget;

class TCorvo2LIBWebProwserForm : public QDialog {
    Q_OBJECT
public:
    explicit TCorvo2LIBWebProwserForm(QWidget* owner = nullptr);
    ~TCorvo2LIBWebProwserForm() override;

    QString URLStart() const { return FURLStart; }
    // Stores the address and lets the view navigate to it.
    void setURLStart(const QString& url);
    bool DocumentComplete() const { return FDocumentComplete; }
    void setDocumentComplete(bool v) { FDocumentComplete = v; }
    std::function<void(QObject* Sender)> OnDocumentComplete;

    QString ClipboardText();
    void setClipboardText(const QString& text);

    QString WaitingText() const { return FWaitingText; }
    // A non-empty value covers the window with the waiting page (shown directly, no file is written);
    // an empty one removes it.
    void setWaitingText(const QString& text);
    // The waiting page as shown (HTML), empty when none.
    static QString WaitingPageHtml();

    QWebEngineView* Browser() const { return WebBrowser1; }
    QWebEngineView* WaitingTextBrowser() const { return FWaitingTextBrowser; }
    // Certificate errors met and refused since the window was made.
    int RefusedCertificates() const { return FRefusedCertificates; }

private:
    QString FURLStart;
    bool FDocumentComplete = false;
    QString FWaitingText;
    QWebEngineView* FWaitingTextBrowser = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* Panel1 = nullptr;
    int FRefusedCertificates = 0;
};

// The instance made at start (nullptr when none or destroyed).
extern TCorvo2LIBWebProwserForm* Corvo2LIBWebProwserForm;
