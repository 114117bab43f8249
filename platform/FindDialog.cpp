/*
 * Builds the find dialog from the previous query and turns its widgets back into a query when
 * asked. The two buttons only end the dialog with accept or reject, so the caller reads query()
 * after an accepted run.
 */
#include "platform/FindDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FindDialog::FindDialog(QWidget* parent, const QString& caption, const FindQuery& initial, bool offerMatchCase)
    : QDialog(parent), FOfferMatchCase(offerMatchCase)
{
    setWindowTitle(caption);

    auto* label = new QLabel(QStringLiteral("Znajdź:"), this);
    FText = new QLineEdit(initial.text, this);
    label->setBuddy(FText);
    // Typing at once replaces the previous search text.
    FText->selectAll();
    FMatchCase = new QCheckBox(QStringLiteral("Uwzględniaj wielkość liter"), this);
    // The box is created even when the option is not offered, so MatchCaseBox() always has a
    // widget to return; it is then unchecked, hidden and disabled.
    FMatchCase->setChecked(offerMatchCase && initial.matchCase);
    FMatchCase->setVisible(offerMatchCase);
    FMatchCase->setEnabled(offerMatchCase);

    FFindNext = new QPushButton(QStringLiteral("Znajdź następny"), this);
    FFindNext->setDefault(true);
    FCancel = new QPushButton(QStringLiteral("Anuluj"), this);

    auto* fields = new QVBoxLayout;
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(label);
    textRow->addWidget(FText, 1);
    fields->addLayout(textRow);
    fields->addWidget(FMatchCase);
    fields->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FFindNext);
    buttons->addWidget(FCancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    // Nothing to look for: "Znajdź następny" waits for a text.
    const auto follow = [this] { FFindNext->setEnabled(!FText->text().isEmpty()); };
    connect(FText, &QLineEdit::textChanged, this, follow);
    // The initial text was set before the connection, so the button's first state has to be worked
    // out by hand.
    follow();
    connect(FFindNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

FindQuery FindDialog::query() const { return {FText->text(), FOfferMatchCase && FMatchCase->isChecked()}; }
