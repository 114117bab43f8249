/*
 * Builds the dialog in its constructor and ties the two buttons to accept and reject, so a caller
 * learns the outcome from exec() and reads the text straight from Memo.
 */
#include "app/receipts/EditMemo_Form.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEditMemo_Form::TEditMemo_Form(QWidget* parent) : QDialog(parent)
{
    setSizeGripEnabled(true);
    resize(520, 360);
    auto* root = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    root->addWidget(Memo, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    b_OK = new QPushButton(QStringLiteral("Akceptuj"), this);
    b_OK->setObjectName(QStringLiteral("b_OK"));
    // Default button for the dialog; inside the memo Enter still inserts a line break.
    b_OK->setDefault(true);
    b_Anuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    b_Anuluj->setObjectName(QStringLiteral("b_Anuluj"));
    bottom->addWidget(b_OK);
    bottom->addWidget(b_Anuluj);
    root->addLayout(bottom);
    connect(b_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(b_Anuluj, &QPushButton::clicked, this, &QDialog::reject);
}
