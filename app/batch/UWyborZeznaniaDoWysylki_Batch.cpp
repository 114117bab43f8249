// Sending every unsent document of the tree in one wizard run: all declarations are generated first
// (forms of one package merged into a collective declaration where the definitions allow), each person
// is asked for authorisation data at most once, and the engine's results are mapped back to every
// document's history, package members included.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "app/batch/UFormulInPackList.h"
#include "app/sendone/SendValues.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "declaration/generator/GenValueConvert.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "sending/queue/UWendraIntf.h"

#include <QTreeWidgetItemIterator>

namespace {

constexpr const char* kPodpisKw = "PODPISKW";

} // namespace

void TSelectFormulToSend_Form::TworzXMLe(bool wysylanie, bool Silent)
{
    FDataXSDXML->SetIsOrgValue(true);
    if (FDataXSDXML->IsCreationXML()) {
        b_CloseClick();
        return;
    }
    TFormulList list;
    for (QTreeWidgetItemIterator it(ListBox1); *it; ++it)
        if (TFormulData* fd = FormulDataOf(*it))
            list.append({(*it)->text(0), fd});
    if (FFormulInPackList) FFormulInPackList->Clear();
    if (list.isEmpty()) return;
    QList<QByteArray> xmls;
    TworzXMLe(wysylanie, list, xmls, nullptr, Silent);
}

// Every generation of a batch runs silent, whatever the caller asks.
void TSelectFormulToSend_Form::TworzXMLe(bool wysylanie, const TFormulList& FormulDataList, QList<QByteArray>& XMLs,
                                         IProgressbarEvent* Progressbar, bool /*Silent*/)
{
    TCommandLock lock(ListBox1);
    XMLs.clear();
    TFormulList list = FormulDataList;
    if (!FFormulInPackList) FFormulInPackList = std::make_shared<TFormulInPackList>();
    FFormulInPackList->Clear();

    TFormulData* const selected = SelectedFormulData();
    TrybSeryjny = true;
    FFormulDataList = &list;
    struct EndOfBatch {
        TSelectFormulToSend_Form* w;
        ~EndOfBatch()
        {
            w->TrybSeryjny = false;
            w->FSkipped.clear();
            w->FFormulDataList = nullptr;
            w->DataXSDXML()->ListaBledowXML().clear();
            w->DataXSDXML()->ListaInfoXML().clear();
            w->ZwolnijEDeklaracje();
        }
    } end{this};

    ZwolnijEDeklaracje();
    TEngineBinding* E = DajEDeklaracje(TestMode());
    if (!E) return;
    const bool test = E->test();
    FDataXSDXML->ListaBledowXML().clear();
    FDataXSDXML->ListaInfoXML().clear();
    DodajNaglowekRaportu();

    QList<QByteArray>& xmls = XMLs;
    QList<QByteArray> userXmls;
    QStringList attachments, titles;
    QStringList lastUserLines;   // what a batch that does not send shows at its end
    bool cancel = false;
    std::vector<TFormulData*> sent;   // generated documents, then the forms passed over
    QStringList block, cache;
    bool podpisKw = false;
    FSkipped.clear();

    auto batchErrors = [&] {
        AddRaport(wysylanie ? QStringLiteral("<b><font color=\"Red\">Wystąpiły błędy podczas tworzenia pliku XML. "
                                             "Dokument nie został wysłany.</font></b>")
                            : QStringLiteral("<b><font color=\"Red\">Wystąpiły błędy podczas tworzenia pliku XML.</font></b>"));
        AddRaport(QString());
        for (const QString& l : FDataXSDXML->ListaBledowXML()) AddRaport(l);
        FReport->RaportToFront();
    };

    // A batch that does not send shows the last document's XML however its pass ends.
    struct XmlDataAtEnd {
        TSelectFormulToSend_Form* w;
        const QStringList& lines;
        bool show;
        ~XmlDataAtEnd()
        {
            try {
                if (show) w->reportXmlData(lines);
            } catch (...) {
            }
        }
    } xmlDataAtEnd{this, lastUserLines, !wysylanie};

    const int count = int(list.size());
    bool unrecordableTold = false;   // the box of a filing that cannot be recorded is shown once a batch
    for (int r = 0; r < count; ++r) {
        if (Progressbar) {
            Progressbar->ReportProgress(0, count - 1, r, cancel, 0);
            if (cancel) {
                AddRaport(QStringLiteral("Tworzenie danych zostało przerwane przez użytkownika."));
                return;
            }
        }
        TFormulData* fd = list[r].second;
        if (!fd || !fd->MDID().isEmpty()) continue;
        int status = 0;
        if (!SprawdzenieCzyDoWyslania(fd, status)) {
            if (std::find(FSkipped.begin(), FSkipped.end(), fd) == FSkipped.end()) {
                AddRaport(BatchSkipLine(status, fd->ShortCaption()));
                FSkipped.push_back(fd);
            }
            continue;
        }
        // A filing that could not be recorded would read as not sent and be sent again: it is left out.
        if (const QString why = wysylanie ? WhySendCannotBeRecorded(fd) : QString(); !why.isEmpty()) {
            AddRaport(QStringLiteral("<font color=\"Red\">Pominięcie formularza: ") + fd->ShortCaption().toHtmlEscaped() +
                      QStringLiteral(": nie można by zapisać historii jego wysłania. ") + why.toHtmlEscaped() +
                      QStringLiteral("</font>"));
            if (!unrecordableTold) TellSendCannotBeRecorded(fd, why, test);
            unrecordableTold = true;
            continue;
        }
        FPackMember = -1;
        SetMainFormulDataToXML(fd);
        // A form merged into a collective document already generated is passed over; one its package's
        // definition did not take is generated on its own, so that no document is left unsent.
        if (FFormulInPackList->IsMember(fd)) continue;
        FFormulInPackList->AddFirst(fd);
        AddRaport(QStringLiteral("Tworzenie danych: \"") + fd->ShortCaption() +
                  (test ? QStringLiteral("\" do <font color=\"Red\"><b>TESTOWEGO</b></font> systemu e-Deklaracje.")
                        : QStringLiteral("\" do systemu e-Deklaracje.")));
        QString xml, xmlUser, att;
        bool userBreak = false;
        UCorvo2LIBUtils::StartWait();
        bool ok = false;
        try {
            ok = FDataXSDXML->GenerateXML(
                true, true, xml, xmlUser, att, userBreak, [this](QObject* s, bool l) { GenerateBeginEvent(s, l); },
                [this](QObject* s, bool l) { GenerateEndEvent(s, l); });
        } catch (...) {
            UCorvo2LIBUtils::StopWait();
            throw;
        }
        UCorvo2LIBUtils::StopWait();
        QStringList xmlLines = SendValues::XmlLines(xml), userLines = SendValues::XmlLines(xmlUser);
        lastUserLines = userLines;
        auto append = [&] {
            xmls.append(xmlLines.join(QStringLiteral("\r\n")).toUtf8());
            userXmls.append(userLines.join(QStringLiteral("\r\n")).toUtf8());
            attachments.append(att);
            titles.append(fd->UserShortCaption());
            sent.push_back(fd);
        };
        if (!ok) {
            if (FDataXSDXML->ListaBledowXML().isEmpty() && userBreak) {
                userBreakMessages();
                FReport->RaportToFront();
            } else if (!FDataXSDXML->ListaBledowXML().isEmpty()) {
                batchErrors();
            }
            return;
        }
        if (!FDataXSDXML->ListaBledowXML().isEmpty()) {
            batchErrors();
            return;
        }
        if (wysylanie && UseAuthenticationData && !podpisKw &&
            FDataXSDXML->ExportValues().IsKey(QStringLiteral("JESTBEZPODPISU"))) {
            if (!batchAuthorisation(cache, block, podpisKw, xmlLines, userLines)) return;
        }
        append();
    }
    if (!wysylanie) return;
    xmlDataAtEnd.show = false;

    AddRaport(QStringLiteral("Trwa wysyłanie."));
    QStringList refs, statuses, errors;
    QList<bool> results;
    if (!xmls.isEmpty()) {
        try {
            results = E->WizardExecute(xmls, userXmls, attachments, refs, statuses, !block.isEmpty(), errors, titles);
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            UCorvo2LIBUtils::AppMessageBox(msg, QStringLiteral("UWAGA!"), mb::OK | mb::ICONERROR);
            AddRaport(QStringLiteral("<b><font color=Red>") + msg + QStringLiteral("<br><br>Wysyłanie zostało przerwane.</font></b>"));
            return;
        }
        if (std::any_of(results.begin(), results.end(), [](bool b) { return b; })) {
            FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
        } else {
            UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wysyłanie zostało przerwane!"), QStringLiteral("UWAGA!"),
                                           mb::OK | mb::ICONERROR);
            AddRaport(QStringLiteral("<b><font color=Red>Wysyłanie zostało przerwane.</font></b>"));
        }
    }
    if (Progressbar) Progressbar->ReportProgress(0, count - 1, count, cancel, 0);
    while (refs.size() < xmls.size()) refs.append(QString());
    while (statuses.size() < xmls.size()) statuses.append(QString());

    const int generated = int(xmls.size());
    for (TFormulData* s : FSkipped) sent.push_back(s);
    const bool queueEngine = E->NewWizard(false);
    for (int r = 0; r < int(sent.size()); ++r) {
        TFormulData* fd = sent[size_t(r)];
        const bool isGenerated = r < generated;
        const bool ok = generated == 0 || !isGenerated || (r < results.size() && results[r]) ||
                        (queueEngine && !refs[r].isEmpty() && !refs[r].startsWith(QLatin1Char('?')));
        // The engine's error of this document; one that says the ministry may hold it makes the send a
        // possibly filed row whatever the wizard's result.
        const QString error = isGenerated && r < errors.size() ? errors[r] : QString();
        const bool mayHaveArrived = TError::SaysMayHaveArrived(error);
        if (!ok && !mayHaveArrived) {
            if (refs[r].isEmpty() && statuses[r].isEmpty()) {
                // The mapping goes on: this document alone is marked as interrupted.
                AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych dokumentu \"") + fd->UserShortCaption() +
                          QStringLiteral("\" zostało przerwane!</font></b>"));
            } else {
                AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych dokumentu \"") + fd->UserShortCaption() +
                          QStringLiteral("\" nie powiodło się !</font></b>"));
            }
            continue;
        }
        SetMainFormulDataToXML(fd);
        OdczytajDaneZPolaEDeklaracje(fd);
        const QDateTime when = Clock::instance().now();
        // What this send read for this document: package members take it, never a status read for
        // another document. A failed query leaves the status text the send gave.
        int headStatus = 0;
        QString headStatusTx;
        bool headPossiblyFiled = false;
        QString ref;
        auto query = [&](const QString& id) {
            int no = 0;
            QString tx, http;
            if (OdczytajStatus(E, id, no, tx, http)) {
                headStatus = no;
                headStatusTx = tx;
                return;
            }
            AddRaport(QStringLiteral("<b><font color=\"Red\">Wystąpił nieznany błąd w czasie odczytywania numeru "
                                     "statusu dokumentu \"") +
                      fd->UserShortCaption() + QStringLiteral("\"!</font></b>"));
            FReport->RaportToFront();
        };
        if (isGenerated) {
            ref = refs[r];
            headStatusTx = statuses[r];
            auto reportFailure = [&] {
                AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych dokumentu \"") + fd->UserShortCaption() +
                          QStringLiteral("\" nie powiodło się !</font></b><br>") +
                          error.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
                FReport->RaportToFront();
            };
            // A send that failed before it could reach the ministry leaves no row: the document was not sent.
            if (ref.isEmpty() && !error.isEmpty() && !mayHaveArrived) {
                reportFailure();
                continue;
            }
            // Sent without a number to ask about it by: the ministry may hold the document.
            const bool unexplained = ref.isEmpty() && error.isEmpty();
            headPossiblyFiled = mayHaveArrived || unexplained;
            THistoryRow row;
            row.DataCzas = when;
            row.TEST = test;
            row.Identyfikator = ref;
            if (mayHaveArrived) headStatusTx = error.simplified();   // a history value holds no line break
            else if (unexplained) headStatusTx = (statuses[r] + QLatin1Char(' ') + TError::MayHaveArrivedLine()).trimmed();
            if (!headPossiblyFiled) row.StatusNo = 0;
            row.StatusTx = headStatusTx;
            row.MozeZlozony = headPossiblyFiled;
            row.XML = QString::fromUtf8(userXmls[r]);
            FData->Append(row);
            ZapiszDaneDoPolaEDeklaracje();
            if (mayHaveArrived) {
                reportFailure();
            } else if (unexplained) {
                AddRaport(QStringLiteral("Wystąpił nieznany problem z wysyłką danych. Brak identyfikatora dokumentu \"") +
                          fd->UserShortCaption() + QStringLiteral("\".<br>") + TError::MayHaveArrivedLine().toHtmlEscaped());
                AddRaport(QStringLiteral("Status po wysłaniu dokumentu: \"%1\"").arg(statuses[r].toHtmlEscaped()));
                FReport->RaportToFront();
            } else {
                query(ref);
            }
        } else {
            // A form passed over: its newest row sent through this gateway is asked about again (a
            // reference is never asked of the gateway that did not give it).
            const THistoryRow* newest = nullptr;
            for (int i = FData->Count() - 1; i >= 0 && !newest; --i)
                if (FData->Row(i).TEST == test) newest = &FData->Row(i);
            if (!newest) continue;
            const int s = newest->StatusNo.value_or(0);
            ref = newest->Identyfikator;
            if (s == 200 || s > 399) continue;
            // A send that may have filed the document without a number leaves nothing to ask about.
            if (ref.isEmpty()) continue;
            query(ref);
        }
        if (FFormulInPackList->PackOf(fd)) {
            TFormulData* member = nullptr;
            while (FFormulInPackList->Next(member)) {
                SetMainFormulDataToXML(member);
                OdczytajDaneZPolaEDeklaracje(member);
                THistoryRow row;
                row.DataCzas = when;
                row.TEST = test;
                row.Identyfikator = ref;
                // The head's own status from this send, never one read for another document.
                if (!headPossiblyFiled) row.StatusNo = headStatus;
                row.StatusTx = headStatusTx;
                row.MozeZlozony = headPossiblyFiled;
                const QString note = fd->ID() + QStringLiteral(" - ") + fd->UserShortCaption();
                row.XML = QStringLiteral("Dane XML są zapamiętane w formularzu: ") + note;
                row.UPO = QStringLiteral("Dane UPO są zapamiętane w formularzu: ") + note;
                // Appended: the member's earlier rows (an earlier send of its own) stay in its history.
                FData->Append(row);
                ZapiszDaneDoPolaEDeklaracje();
            }
        }
        SetMainFormulDataToXML(fd);
        BylaTransmisja = true;
    }
    if (selected) {
        SetMainFormulDataToXML(selected);
        OdczytajDaneZPolaEDeklaracje(selected);
    }
    TFormulData* main = MainFormulDataToXML();
    AddRaport(QStringLiteral("<b><u>KONIEC wysyłania danych: ") + (main ? main->ShortCaption() : QString()) +
              (test ? QStringLiteral(" do <font color=\"Red\">TESTOWEGO</font> systemu e-Deklaracje.</u></b>")
                    : QStringLiteral(" do systemu e-Deklaracje.</u></b>")));
    FReport->RaportToFront();
}

bool TSelectFormulToSend_Form::batchAuthorisation(QStringList& cache, QStringList& block, bool& podpisKw,
                                                  QStringList& xmlLines, QStringList& userLines)
{
    using namespace SendValues;
    QStringList values = authorisationValues(false);
    const QString nip = Value(values, QStringLiteral("NIP"));
    const QString pesel = Value(values, QStringLiteral("PESEL"));
    auto remember = [&](const QString& suffix, const QString& v) {
        for (const QString& k : {nip, pesel})
            if (!k.isEmpty()) SetValue(cache, k + suffix, v);
    };
    if (!Value(values, QStringLiteral("KWOTAPOP")).isEmpty()) {
        CreateAuthData(values, block, xmlLines, userLines);
        remember(QString(), Value(values, QStringLiteral("KWOTAPOP")));
        return true;
    }
    auto cached = [&](const QString& suffix) {
        QString v = nip.isEmpty() ? QString() : Value(cache, nip + suffix);
        if (v.isEmpty() && !pesel.isEmpty()) v = Value(cache, pesel + suffix);
        return v;
    };
    const QString kwota = cached(QString());
    if (Value(values, QStringLiteral("DATAUR")).isEmpty() && !cached(QStringLiteral("_DATAUR")).isEmpty())
        SetValue(values, QStringLiteral("DATAUR"), cached(QStringLiteral("_DATAUR")));
    if (!kwota.isEmpty()) {
        if (kwota == QLatin1String(kPodpisKw)) {
            block.clear();
            return true;
        }
        SetValue(values, QStringLiteral("KWOTAPOP"), kwota);
        CreateAuthData(values, block, xmlLines, userLines);
        return true;
    }
    TFormulData* main = MainFormulDataToXML();
    TEditPodpis_Form dlg(this);
    dlg.SetKwotaPop(FGetKwotaPop);
    dlg.SetOpis(GenValue::ToText(FDataXSDXML->ExportValues().GetVariantByName(QStringLiteral("OPISBEZPODPISU"))));
    dlg.SetWspolneZeznanie(DoGetSposobOpodatkowania(main) == so_wspolneMalzonkow);
    dlg.SetDaneAutoryzujace(values.join(QStringLiteral("\r\n")));
    if (dlg.exec() != QDialog::Accepted) {
        userBreakMessages();
        return false;
    }
    if (!dlg.bezPodpisu) {
        remember(QString(), QLatin1String(kPodpisKw));
        block.clear();
        podpisKw = true;
        return true;
    }
    const Currency amount = dlg.Kwota().value_or(Currency{});
    FDataXSDXML->ExportValues().SetVariantByName(QStringLiteral("KWOTAPOP"), TGenValue::Money(amount));
    SetValue(values, QStringLiteral("KWOTAPOP"), amount.toFixed(2, QLatin1Char('.')));
    SetValue(values, QStringLiteral("DATAUR"), dlg.DataUr().toString(QStringLiteral("yyyy-MM-dd")));
    CreateAuthData(values, block, xmlLines, userLines);
    remember(QString(), Value(values, QStringLiteral("KWOTAPOP")));
    remember(QStringLiteral("_DATAUR"), Value(values, QStringLiteral("DATAUR")));
    return true;
}

TGetNextFormResult TSelectFormulToSend_Form::GetNextFormEvent(TDataXSDXML*, TFormulData*& Main)
{
    ++FPackMember;
    TGetNextFormResult result = gnfr_none;
    if (FPackMember == 0) {
        result = gnfr_AddFirst;
        if (FFormulInPackList && Main) FFormulInPackList->AddFirst(Main);
    }
    if (result == gnfr_AddFirst || !FFormulDataList || !FFormulInPackList) {
        if (Main) {
            AddRaport(QStringLiteral("Dodanie do \"paczki\" pierwszego formularza: ") + Main->UserShortCaption() +
                      QStringLiteral("."));
            Main->SetUserShortCaption(QStringLiteral("Paczka formularzy. Pierwszy w \"paczce\": ") + Main->UserShortCaption());
        }
        return result;
    }
    if (!Main || Main->PackID().isEmpty()) return result;
    const QString pack = Main->PackID();
    TFormulData* const keepTable = FData->Form();
    int counted = 0;
    for (const auto& e : *FFormulDataList) {
        TFormulData* fd = e.second;
        if (!fd || fd->PackID() != pack) continue;
        // A form already in an earlier collective document of this batch is not taken twice; the members
        // of the chain being built still count, so that the counter reaches the next one.
        if (FFormulInPackList->InEarlierChain(fd)) continue;
        int status = 0;
        if (SprawdzenieCzyDoWyslania(fd, status)) {
            if (counted == FPackMember) {
                Main = fd;
                result = gnfr_AddNext;
                FFormulInPackList->AddNext(fd);
                AddRaport(QStringLiteral("Dodanie do \"paczki\" kolejnego formularza: ") + fd->UserShortCaption() +
                          QStringLiteral("."));
                fd->SetUserShortCaption(QStringLiteral("Kolejny w \"paczce\": ") + fd->UserShortCaption());
                break;
            }
            ++counted;
        } else if (std::find(FSkipped.begin(), FSkipped.end(), fd) == FSkipped.end()) {
            result = gnfr_Skip;
            AddRaport(BatchSkipLine(status, fd->UserShortCaption()));
            FSkipped.push_back(fd);
        }
    }
    if (keepTable) OdczytajDaneZPolaEDeklaracje(keepTable);
    return result;
}
