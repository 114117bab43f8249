#pragma once
// The report log: one process-wide list of HTML lines (progress and errors of generation and sending)
// shown in a non-modal window captioned "Raport" that never takes the focus. A burst of lines reloads
// the window once. The window saves the log as an HTML file, copies it, prints it and sends it by mail.
// UI thread only.
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QMenu;
class QPrinter;
class QPushButton;
class QTextBrowser;

// Appends one HTML line (callers escape any text that is not their own HTML, see AddRaportText).
void AddRaport(const QString& text);
// Appends a plain text as one line, escaped for HTML.
void AddRaportText(const QString& text);
// Brings the window up to date and lets the application process pending events; a caller in the middle
// of a command passes ExcludeUserInputEvents, so that painting and timers run but no click or key.
void RefreshRaport(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
void RaportHide();
void RaportShow();
void RaportToFront();
// Empties the report and closes the window.
void CloseRaport();
void ClearRaport();

// The mailbox of technical support that "Wyślij raport" writes to: the value "Email" of the key
// "Software\VYRTAL\Pomoc" of the current user, else of the machine; "" when neither is set.
QString RaportSupportAddress();

class Tform_Raport : public QWidget {
    Q_OBJECT
public:
    explicit Tform_Raport(QWidget* parent = nullptr);
    ~Tform_Raport() override;

    // The size a new window opens with, and the lowest it is made to keep the main window's buttons in
    // sight on a small screen (its buttons and about eight lines of text).
    static constexpr QSize kFirstSize{440, 308};
    static constexpr int kLowestHeight = 180;

    QTextBrowser* HTMLViewer1 = nullptr;
    QPushButton* b_Zapisz = nullptr;
    QPushButton* b_Kopiuj = nullptr;
    QPushButton* b_Drukuj = nullptr;
    QPushButton* b_WyslijRaport = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer Timer1;
    // The lines shown, each report line with "<br>" after it.
    QStringList memo1;

    // How many times the viewer was loaded (one load per burst of lines).
    int LoadCount() const { return FLoadCount; }
    // The timer's work: the lines into the viewer, scrolled to the end.
    void LoadNow();

    void Zapisz();
    void Kopiuj();
    void Drukuj();
    void WyslijRaport();
    // Writes the log as a Windows-1250 HTML file; raises AppError when it cannot be written.
    void SaveToFile(const QString& fileName) const;
    // Selected text, or the whole text when nothing is selected.
    QString SelectedOrWholeText() const;

    // Asks for the printer; the default shows the print dialog. Tests replace it.
    static std::function<bool(QPrinter&, QWidget*)>& PrintDialog();

    // Set while the window is being destroyed by the report (no second destruction).
    bool Closing = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int FLoadCount = 0;
};

// The window, or nullptr when none exists.
Tform_Raport* RaportWindow();
// The report's lines; empty when no report was made.
QStringList RaportLines();
bool RaportHideMode();
