#pragma once
// A label that shows HTML: its own caption, or one section of an HTML bank. Links "#:NAME" show another
// section, "help:NAME" opens that section in the help window, "back" returns to the section shown
// before; web and mail links go to the desktop. The label reads nothing from disk or the network.
#include <QTextBrowser>
#include <functional>
#include <vector>

class THTMLBank;

// Web and mail addresses (http, https, mailto, in any case): the only links a label hands to the
// desktop. A label never opens a file or starts anything, whatever its text says.
bool IsDesktopLink(const QString& address);

struct THistoryRec {
    QString SectionName;
    int VertPos = 0;
};

class THtmlLabel : public QTextBrowser {
    Q_OBJECT
public:
    explicit THtmlLabel(QWidget* parent = nullptr);
    ~THtmlLabel() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& html);
    QString SectionName() const { return FSectionName; }
    void SetSectionName(const QString& name);
    THTMLBank* HTMLBank() const { return FHTMLBank; }
    void SetHTMLBank(THTMLBank* bank);
    void UpdateCaption();
    void GoBack();
    void AddToHistory(const QString& name);
    // Follows a link as a click on it would.
    void FollowLink(const QString& address);

    std::vector<THistoryRec> HistoryList;
    int HistoryListIndex() const { return FHistoryListIndex; }

    // Shown for a section that is missing or empty.
    static QString NoTextNotice();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QString FCaption;
    QString FSectionName;
    THTMLBank* FHTMLBank = nullptr;
    int FHistoryListIndex = -1;
};

// The one help window: a bank section in a THtmlLabel.
class TForm_HTMLWindow : public QWidget {
    Q_OBJECT
public:
    explicit TForm_HTMLWindow(QWidget* parent = nullptr);
    THtmlLabel* HTMLView = nullptr;
    QWidget* TopPanel = nullptr;
};

// Shows the section of the bank in the help window, made on first use and reused afterwards. The window
// is the application's, whichever control asked: it outlives the caller's window and keeps its history
// until the application's event loop ends (or, without one, until the application goes).
void OpenHTML(QWidget* control, THTMLBank* bank, const QString& sectionName);
// The help window, or nullptr before the first OpenHTML and after the end.
TForm_HTMLWindow* HelpWindow();
