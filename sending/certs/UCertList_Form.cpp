/*
 * Lets the user pick one entry of a certificate list that the caller owns, and hands the choice
 * back by writing the row number into that list's CertIndex. Rows in the box and certificates in
 * the list share their order, so a row serves directly as a certificate index. Moving to another
 * row fills the details from the list. CertIndex is written only on accepting, so a cancelled
 * dialog leaves the earlier choice in place.
 */
#include "sending/certs/UCertList_Form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lib/foundation/ScreenPlace.h"
#include "sending/certs/UEDeklaracjeCertAndSign.h"
#include "sending/xades/SignDataEDeklaracje.h"

TCertList_Form::TCertList_Form(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Wybór certyfikatu do podpisania danych"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("  Lista dostępnych certyfikatów:"), this);
    layout->addWidget(header);
    FListBox = new QListWidget(this);
    layout->addWidget(FListBox, 2);
    FProblems = new QLabel(this);
    FProblems->setObjectName(QStringLiteral("problemy"));
    FProblems->setWordWrap(true);
    // Plain text keeps Qt from reading markup in the problem lines, which come from the list;
    // QLabel would otherwise detect rich text by itself.
    FProblems->setTextFormat(Qt::PlainText);
    FProblems->hide();
    layout->addWidget(FProblems);
    auto* memos = new QHBoxLayout;
    FSubject = new QPlainTextEdit(this);
    FIssuer = new QPlainTextEdit(this);
    for (QPlainTextEdit* m : {FSubject, FIssuer}) {
        m->setReadOnly(true);
        memos->addWidget(m);
    }
    layout->addLayout(memos, 1);
    FRefusal = new QLabel(this);
    FRefusal->setObjectName(QStringLiteral("odmowa"));
    FRefusal->setWordWrap(true);
    FRefusal->setTextFormat(Qt::PlainText);
    FRefusal->setStyleSheet(QStringLiteral("color: #b00000"));
    FRefusal->hide();
    layout->addWidget(FRefusal);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FWybierz = new QPushButton(QStringLiteral("Wybierz"), this);
    FWybierz->setDefault(true);
    FAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    buttons->addWidget(FWybierz);
    buttons->addWidget(FAnuluj);
    layout->addLayout(buttons);
    resize(720, 480);
    ScreenPlace::PlaceWhenShown(this, ScreenPlace::CentreOnOwner);

    connect(FListBox, &QListWidget::currentRowChanged, this, &TCertList_Form::showDetails);
    // A double click has already made its row the current one, so choose() reads the row from the
    // box and the item is not passed on.
    connect(FListBox, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
    connect(FWybierz, &QPushButton::clicked, this, &TCertList_Form::choose);
    connect(FAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

void TCertList_Form::setSignDataEDeklaracje(TCertList* list)
{
    // Stored before the box is cleared, because clear() and addItems() can emit currentRowChanged
    // and showDetails then works on FList. With a null list the box stays empty, and showDetails
    // and choose do nothing.
    FList = list;
    FListBox->clear();
    FRefusal->hide();
    if (list) FListBox->addItems(list->GetCertificationList());
    const QStringList problems = list ? list->GetProblemList() : QStringList();
    FProblems->setText(QStringLiteral("Pominięto:\n") + problems.join(QLatin1Char('\n')));
    FProblems->setVisible(!problems.isEmpty());
}

void TCertList_Form::showDetails(int row)
{
    if (!FList || row < 0 || row >= FList->CertificateCount()) return;
    const TCert* c = FList->Certificates(row);
    // NameFull selects the certificate in the list's signer; IssuerFull asks for the same index
    // and so reuses that selection.
    FSubject->setPlainText(c->NameFull());
    FIssuer->setPlainText(c->IssuerFull());
    // The list shows every certificate with its tags; signing refuses some, and says so here first.
    const QString refusal = SigningRefusal(FList->PodpisEl().ListedCertificate(row).Der);
    FRefusal->setText(QStringLiteral("Tym certyfikatem nie można podpisać: %1.").arg(refusal));
    FRefusal->setVisible(!refusal.isEmpty());
}

void TCertList_Form::choose()
{
    const int row = FListBox->currentRow();
    if (!FList || row < 0 || row >= FList->CertificateCount()) return;   // stays open
    FList->CertIndex = row;
    accept();
}

bool ShowCertChooser(TSignDataEDeklaracje& certificates)
{
    // activeWindow() may be null, which gives a dialog without an owner.
    TCertList_Form form(QApplication::activeWindow());
    form.setSignDataEDeklaracje(&certificates);
    return form.exec() == QDialog::Accepted;
}
