#pragma once
// The HTML window ("Pomoc"): one HTML frame in a window of its own that keeps its position, translates
// link names through the link table of the help archive "TEKSTY.HTA" and opens further windows for links
// into other help archives. The main window shows the form view of a declaration in one.
#include <QString>
#include <functional>

#include "lib/htmlview/HTML_Frame.h"
#include "lib/variants/VYRForm.h"

class TFormPlacement;

class TForm_HTML : public TVYRForm {
    Q_OBJECT
public:
    explicit TForm_HTML(QWidget* owner = nullptr);
    ~TForm_HTML() override;

    void Print();
    QWidget* ParentControl = nullptr;
    std::function<void(QObject* Sender, const QString& target, const QString& url, bool& handled)>
        OnHTMLViewer1HotSpotTargetClick;
    std::function<void(QObject* Sender, const QString& source, QByteArray& data, bool& handled)>
        OnHTMLViewer1StreamRequest;
    // Raised when the window closes, before it frees itself (an owner that keeps it forgets it here).
    std::function<void(QObject* Sender)> OnClose;

    TFrame_HTML* HTML = nullptr;
    TFormPlacement* FormPlacement1 = nullptr;
    // The target this window was opened for ("" for none).
    QString Target;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool linkClicked(const QString& url, const QString& target);
};

namespace HTML_Form {
// Opens (or reuses) a window on the file at the address and bookmark; a new window returns to the
// application's main form on Esc.
TForm_HTML* OpenHTML(QObject* Sender, const QString& fileName, const QString& address, const QString& bookmark,
                     bool noHelpDoc, bool noCopy, bool noPrint, const QString& target = {},
                     decltype(TForm_HTML::OnHTMLViewer1HotSpotTargetClick) hotSpotHook = {},
                     decltype(TForm_HTML::OnHTMLViewer1StreamRequest) streamHook = {});
// The link table's value for the name, or the name itself.
QString FindLink(const QString& name);
void LoadLinkTable();
// Lines name=target in place of the table (for hosts and tests); the table counts as loaded.
void SetLinkTable(const QStringList& lines);
// The list of open windows: a window adds itself when made and takes itself out when freed.
void AddFormHTML(TForm_HTML* form);
void DeleteHTMLForm(TForm_HTML* form);
QList<TForm_HTML*> OpenWindows();
TForm_HTML* FindFormHTML(const QString& fileName);
// Closes every listed window (the program does so at its end).
void CloseAllFormHTML();
} // namespace HTML_Form
