#pragma once
// The modal chooser of the certificate to sign with: the list of certificate lines, the subject and
// issuer of the clicked one, "Wybierz" and "Anuluj". Below the list it says which files or cards gave
// no certificate and why, and why the clicked certificate cannot sign when it cannot.
#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TCertList;
class TSignDataEDeklaracje;

class TCertList_Form : public QDialog {
    Q_OBJECT
public:
    explicit TCertList_Form(QWidget* owner = nullptr);

    // Fills the list box with the list's certificate lines.
    void setSignDataEDeklaracje(TCertList* list);
    TCertList* SignDataEDeklaracje() const { return FList; }

    QListWidget* ListBox() const { return FListBox; }
    QPlainTextEdit* SubjectMemo() const { return FSubject; }
    QPlainTextEdit* IssuerMemo() const { return FIssuer; }
    QPushButton* WybierzButton() const { return FWybierz; }
    QPushButton* AnulujButton() const { return FAnuluj; }
    QLabel* ProblemsLabel() const { return FProblems; }
    QLabel* RefusalLabel() const { return FRefusal; }

private:
    void showDetails(int row);
    void choose();
    TCertList* FList = nullptr;
    QListWidget* FListBox;
    QLabel* FProblems;
    QLabel* FRefusal;
    QPlainTextEdit* FSubject;
    QPlainTextEdit* FIssuer;
    QPushButton* FWybierz;
    QPushButton* FAnuluj;
};

// Shows the chooser modally, owned by the active window, for the queue's signing pass; true with the
// list's CertIndex set when a certificate was chosen.
bool ShowCertChooser(TSignDataEDeklaracje& certificates);
