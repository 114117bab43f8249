#pragma once
// A resizable dialog in which the generator lets the user edit a longer text: the memo fills the
// window, "Akceptuj" keeps the text, "Anuluj" drops it.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TEditMemo_Form : public QDialog {
    Q_OBJECT
public:
    explicit TEditMemo_Form(QWidget* parent = nullptr);
    QPlainTextEdit* Memo = nullptr;
    QPushButton* b_OK = nullptr;
    QPushButton* b_Anuluj = nullptr;
};
