#pragma once
// The find dialog the viewers show: the text to look for, whether its letters' case must match, and
// "Znajdź następny" / "Anuluj". The search itself belongs to the caller; the dialog only asks.
#include <QDialog>

#include "platform/Prompter.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class FindDialog : public QDialog {
public:
    FindDialog(QWidget* parent, const QString& caption, const FindQuery& initial, bool offerMatchCase);

    // What the user asked for; match case only when the option is offered.
    FindQuery query() const;

    QLineEdit* TextEdit() const { return FText; }
    QCheckBox* MatchCaseBox() const { return FMatchCase; }
    QPushButton* FindNextButton() const { return FFindNext; }
    QPushButton* CancelButton() const { return FCancel; }

private:
    QLineEdit* FText = nullptr;
    QCheckBox* FMatchCase = nullptr;
    QPushButton* FFindNext = nullptr;
    QPushButton* FCancel = nullptr;
    bool FOfferMatchCase = false;
};
