#pragma once
// The modal dialog in which the user decides how a declaration that may go without a qualified
// signature is filed: with the signature (the engine asks for a certificate later) or with the
// taxpayer's authorisation data, for which the birth date and last year's amount must be given.
#include "app/mainwindow/DravixLib_Intf.h"
#include "platform/DelphiTime.h"

#include <QDate>
#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class THtmlLabel;

class TEditPodpis_Form : public QDialog {
    Q_OBJECT
public:
    explicit TEditPodpis_Form(QWidget* parent = nullptr);
    ~TEditPodpis_Form() override;

    // l_UPL1 and l_UPL2 are visible exactly for a joint return of spouses.
    bool WspolneZeznanie() const { return FWspolneZeznanie; }
    void SetWspolneZeznanie(bool v);
    // The authorisation values (name=value lines: NIP, PESEL, NAZWISKO, IMIE1, DATAUR as yyyy-MM-dd).
    const QString& DaneAutoryzujace() const { return FDaneAutoryzujace; }
    void SetDaneAutoryzujace(const QString& Value);
    // The host's amount lookup; none hides "&Szukaj".
    std::shared_ptr<IDravixLibGetKwotaPop> KwotaPop() const { return FKwotaPop; }
    void SetKwotaPop(std::shared_ptr<IDravixLibGetKwotaPop> v) { FKwotaPop = std::move(v); }
    // The form's own description of filing without a signature (HTML).
    void SetOpis(const QString& html);

    // Results, read after the dialog closed with Accepted.
    bool bezPodpisu = false;
    std::optional<Currency> Kwota() const { return FKwota; }
    QDate DataUr() const { return FDataUr; }

    // The system formats the dialog reads and writes (the program's locale unless set, as tests do).
    void SetFormats(const QString& shortDateFormat, QChar decimalSeparator);
    QString ShortDateFormat() const { return FDateFormat; }
    QChar DecimalSeparator() const { return FDecimalSeparator; }

    // Handlers.
    void UpdateControls();
    void BitBtn1Click();
    void b_KwotaPopClick();
    void eDataUrEnter();
    // False when the text is no date (the error has been shown).
    bool eDataUrExit();
    void _eDataUrEnter();
    void e_KwotaChange();
    // Checks and posts the amount; false when the text is no amount (the error has been shown).
    bool e_KwotaExit();

    QGroupBox* GroupBoxZPodpisem = nullptr;
    QGroupBox* GroupBoxBezPodpisu = nullptr;
    QPushButton* b_WyslijZPodpisem = nullptr;
    QLabel* l_UPL1 = nullptr;
    QLabel* l_UPL2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    THtmlLabel* HtmlLabel1 = nullptr;
    QLineEdit* eNIP = nullptr;
    QLineEdit* ePESEL = nullptr;
    QLineEdit* eImie = nullptr;
    QLineEdit* eNazwisko = nullptr;
    QLineEdit* eDataUr = nullptr;
    QLineEdit* _eDataUr = nullptr;
    QLineEdit* e_Kwota = nullptr;
    QPushButton* b_KwotaPop = nullptr;
    QLabel* l_KwotaPop = nullptr;
    QLabel* l_DaneAutoryzujace = nullptr;
    QPushButton* BitBtn3 = nullptr;

    // The earliest birth date taken.
    static QDate DataGraniczna() { return QDate(1900, 1, 1); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void showOverlay();
    void setDataUr(const QDate& d);
    void chooseDate();
    void openLink(const QString& link);
    static void setReadOnlyLook(QLineEdit* e, bool readOnly);

    bool FWspolneZeznanie = false;
    QString FDaneAutoryzujace;
    std::shared_ptr<IDravixLibGetKwotaPop> FKwotaPop;
    std::optional<Currency> FKwota;
    QDate FDataUr;
    QString FDateFormat;
    QChar FDecimalSeparator;
    bool FInKwotaChange = false;
    bool FChecking = false;
};
