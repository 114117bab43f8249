// The main window's callbacks for a host that embeds it: its own receipt print, last year's amount,
// delivery of every saved history, and the about box.
#include "app/mainwindow/Info_Form.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QTimer>

// Passing null withdraws the host's receipt print: the result is then false and
// WydrukWlasnyUPO_menuClick returns without doing anything.
bool TSelectFormulToSend_Form::SetUPOPrint(std::shared_ptr<IDravixLibUPOPrint> UPOPrint)
{
    FUPOPrint = std::move(UPOPrint);
    UpdateMenu();
    return FUPOPrint != nullptr;
}

bool TSelectFormulToSend_Form::SetGetKwotaPop(std::shared_ptr<IDravixLibGetKwotaPop> GetKwotaPop)
{
    FGetKwotaPop = std::move(GetKwotaPop);
    UpdateMenu();
    return FGetKwotaPop != nullptr;
}

bool TSelectFormulToSend_Form::SetOnSaveData(std::shared_ptr<IDravixLibOnSaveData> OnSaveDataExt)
{
    FOnSaveDataExt = std::move(OnSaveDataExt);
    return bool(OnSaveData);
}

bool TSelectFormulToSend_Form::SaveTimerPending() const { return FSaveTimer->isActive(); }

// One tick is enough for each start: the timer is stopped here and ZapiszDaneDoPolaEDeklaracje
// starts it again after the next save. When the early return is taken, the queued histories stay
// in FToSave for a later tick.
void TSelectFormulToSend_Form::SaveTimerTick()
{
    FSaveTimer->stop();
    // Histories go to the host only once something was really sent, read or deleted in this run.
    if (!FBylaPoprawnaWysylkaLubSprawdzanieStatusu) return;
    TRToSave r;
    while (FToSave.GetR(r))
        if (FOnSaveDataExt) FOnSaveDataExt->SaveHistory(r.ID, r.Data);
}

// Refuses only a row sent to the test system. With no row selected it returns true, so the caller
// has to check the selection itself.
bool TSelectFormulToSend_Form::CanUpoPrint()
{
    if (FData->Current() >= 0 && FData->Row(FData->Current()).TEST) {
        UCorvo2LIBUtils::AppMessageBox(
            QStringLiteral("Wskazane dane zostały wysłane do TESTOWEGO systemu e-Deklaracje.\nUrzędowe Potwierdzenie "
                           "Odbioru można wydrukować wyłącznie dla danych wysłanych do zwykłego systemu e-Deklaracje."),
            QStringLiteral("Drukowanie \"UPO\""), mb::OK | mb::ICONINFORMATION);
        return false;
    }
    return true;
}

// Returns true only for status 200 with a non-empty XML. Nearly every refusal shows its own box,
// but 201 to 299 is refused silently. For example, 150 is reported as not sent, 301 as awaiting
// verification and 400 as not accepted.
bool TSelectFormulToSend_Form::SprawdzWybranaPozycjeDoPokazania()
{
    auto say = [](const QString& text) {
        UCorvo2LIBUtils::AppMessageBox(text, QStringLiteral("UWAGA!"), mb::OK | mb::ICONINFORMATION);
        return false;
    };
    if (FData->Current() < 0) return say(QStringLiteral("Brak danych XML."));
    const THistoryRow& row = FData->Row(FData->Current());
    if (row.XML.isEmpty()) return say(QStringLiteral("Brak danych XML."));
    // A row without a status number is treated like status 0, which is data still waiting to be
    // sent.
    const int s = row.StatusNo.value_or(0);
    if (s == 200) return true;
    if (s == 0) return say(QStringLiteral("Te dane prawdopodobnie oczekują na wysyłkę."));
    if (s >= 300 && s <= 399) return say(QStringLiteral("Te dane oczekują na weryfikację w systemie e-Deklaracje."));
    if (s < 200) return say(QStringLiteral("Te dane nie zostały skutecznie wysłane."));
    if (s < 300) return false;
    return say(QStringLiteral("Te dane nie zostały przyjęte przez e-Deklaracje."));
}

void TSelectFormulToSend_Form::WydrukWlasnyUPO_menuClick()
{
    if (!FUPOPrint || FData->Current() < 0) return;
    if (!CanUpoPrint() || !SprawdzWybranaPozycjeDoPokazania()) return;
    // A copy, so the values handed to the host stay valid even if the table changes during its
    // call.
    const THistoryRow row = FData->Row(FData->Current());
    FUPOPrint->PrintUPO(this, row.StatusNo ? QString::number(*row.StatusNo) : QString(), row.XML, row.UPO);
}

void TSelectFormulToSend_Form::ShowAbaut()
{
    Tform_info info(QApplication::activeWindow() ? QApplication::activeWindow() : this);
    info.exec();
}

void TSelectFormulToSend_Form::Historiaaktualizacji()
{
    UCorvo2LIBUtils::OpenWWW(UpdatePageAddress());
}
