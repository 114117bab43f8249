// The main window's history table: loading a document's history (with the follow-up reading of rows
// the engine's queue may know better), saving it, and the engine-binding components.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "app/history/HistoryMerge.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

bool awaitsQueue(const THistoryRow& r)
{
    const int s = r.StatusNo.value_or(0);
    return r.Identyfikator.startsWith(QLatin1Char('?')) || (s >= 300 && s <= 399);
}

} // namespace

std::vector<THistoryRow> TSelectFormulToSend_Form::storedHistory(TFormulData* fd)
{
    QString text;
    if (fd && OnLoadData) OnLoadData(this, fd->ID(), text);
    return HistoryFromText(text);
}

bool TSelectFormulToSend_Form::readQueuedStatus(int i)
{
    THistoryRow row = FData->Row(i);
    // An accepted row's status and receipt are the proof of filing: the queue never replaces them.
    if (IsAcceptedRow(row)) return false;
    TEngineBinding* engine = DajEDeklaracje(row.TEST);
    if (!engine || !engine->NewWizard(false)) return false;
    TStatusAnswer a;
    if (!engine->GetStatusOffline(row.Identyfikator, a)) return false;
    bool refChanged = false;
    if (!a.RefId.isEmpty() && a.RefId != row.Identyfikator) {
        row.Identyfikator = a.RefId;
        refChanged = true;
    }
    if (row.StatusNo != a.StatusNo) row.StatusNo = a.StatusNo;
    if (row.StatusTx != a.StatusTx) row.StatusTx = a.StatusTx;
    if (row.UPO != a.UPO) row.UPO = a.UPO;
    if (!(row == FData->Row(i))) FData->SetRow(i, row);
    return refChanged;
}

void TSelectFormulToSend_Form::OdczytajDaneZPolaEDeklaracje(TFormulData* fd)
{
    // The table belongs to this document from here on, whatever the load gives.
    FData->Clear(fd);
    FLoadedHistory.clear();
    FStoredRows.clear();
    QString text;
    if (fd && OnLoadData) OnLoadData(this, fd->ID(), text);
    FLoadedHistory = text;
    FStoredRows = HistoryFromText(text);
    bool changed = false;
    if (!text.isEmpty()) {
        FData->Load(fd, HistoryFromText(text));
        for (int i = 0; i < FData->Count(); ++i)
            if (awaitsQueue(FData->Row(i)) && readQueuedStatus(i)) changed = true;
    }
    DBGrid1->setFocusPolicy(FData->Count() > 1 ? Qt::StrongFocus : Qt::NoFocus);
    if (changed) ZapiszDaneDoPolaEDeklaracje();
    UpdateButtons();
}

void TSelectFormulToSend_Form::ZapiszDaneDoPolaEDeklaracje()
{
    // Always the document the table was loaded for, never the one selected at this moment.
    TFormulData* fd = FData->Form();
    if (!OnSaveData || !fd) return;
    THistoryTexts texts;
    const auto mergeAndSave = [&] {
        mergeStoredHistory();
        texts = HistoryToTexts(FData->Rows(), StatusTest);
        OnSaveData(this, fd->TypeID(), fd->ID(), texts.AData, texts.AStates, texts.ANrRefs);
        FStoredRows = HistoryFromText(texts.AData);
    };
    if (OnExclusiveData)
        OnExclusiveData(this, fd->ID(), mergeAndSave);
    else
        mergeAndSave();
    FCzySaPakietyZbiorcze = 0;   // a new row may have filed a package member
    KoniecznyZapisDanych = true;
    FToSave.Add(fd->ID(), texts.AData);
    FSaveTimer->start();
}

void TSelectFormulToSend_Form::mergeStoredHistory()
{
    TFormulData* fd = FData->Form();
    if (!fd || !OnLoadData) return;
    std::vector<THistoryRow> stored;
    try {
        stored = storedHistory(fd);
    } catch (const AppError& e) {
        // A stored history that cannot be read cannot be merged; the table is kept as it is (and a save
        // replaces the damaged text, as it did before).
        AddRaport(QStringLiteral("<font color=\"Red\">") + e.message().toHtmlEscaped() + QStringLiteral("</font>"));
        return;
    }
    std::vector<THistoryRow> merged = MergeHistories(FStoredRows, FData->Rows(), stored);
    FStoredRows = std::move(stored);
    showMergedRows(std::move(merged));
}

void TSelectFormulToSend_Form::showMergedRows(std::vector<THistoryRow> rows)
{
    if (rows == FData->Rows()) return;
    const int current = FData->Current();
    const std::optional<THistoryRow> was = current >= 0 ? std::optional<THistoryRow>(FData->Row(current)) : std::nullopt;
    FData->Load(FData->Form(), std::move(rows));
    if (was) {
        const auto& now = FData->Rows();
        const auto it = std::find(now.begin(), now.end(), *was);
        if (it != now.end()) FData->SetCurrent(int(it - now.begin()));
    }
    DBGrid1->setFocusPolicy(FData->Count() > 1 ? Qt::StrongFocus : Qt::NoFocus);
    UpdateButtons();
}

void TSelectFormulToSend_Form::OdswiezDaneZPolaEDeklaracje() { mergeStoredHistory(); }

TEngineBinding* TSelectFormulToSend_Form::DajEDeklaracje(bool ATest)
{
    return HoldEDeklaracje(ATest).get();
}

std::shared_ptr<TEngineBinding> TSelectFormulToSend_Form::HoldEDeklaracje(bool ATest)
{
    std::shared_ptr<TEngineBinding>& slot = FEDeklaracje[ATest ? 1 : 0];
    if (slot) return slot;
    std::unique_ptr<TEngineBinding> made = EngineBindingFactory ? EngineBindingFactory(ATest, this) : nullptr;
    if (made) {
        made->SetNoWaitForStatus(StatusTest);
        if (made->Exists()) {
            slot = std::move(made);
            return slot;
        }
    }
    UCorvo2LIBUtils::AppMessageBox(
        QStringLiteral("Program nie odnalazł na dysku zainstalowanego modułu do wysyłania danych do systemu "
                       "e-Deklaracje. Proszę ponownie zainstalować program."),
        DajCaptionKomunikatu(ATest), mb::OK | mb::ICONQUESTION);
    return {};
}

void TSelectFormulToSend_Form::ZwolnijEDeklaracje()
{
    for (auto& slot : FEDeklaracje) slot.reset();
}
