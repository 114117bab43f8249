// The main window's send command: the checks before sending, the generation of the declaration, the
// choice between a qualified signature and authorisation data, the hand-over to the sending engine, the
// history row and the status query that follows. The same generation without sending gives the previews.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "app/mainwindow/XmlLayout.h"
#include "app/sendone/SendValues.h"
#include "app/signdialog/UEditPodpis_Form.h"
#include "declaration/generator/GenValueConvert.h"
#include "declaration/xsd/UVYRXSDXML3.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Clock.h"
#include "platform/DelphiTime.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "sending/queue/UWendraIntf.h"

#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

namespace {

QString exportText(TDataXSDXML& gen, const QString& name)
{
    return GenValue::ToText(gen.ExportValues().GetVariantByName(name));
}

// Trims before the conversion, so blanks around an exported value do not reach StringToToken.
QString token(const QString& v) { return StringToToken(v.trimmed(), true); }

// Wait cursor for the length of a generation.
class WaitGuard {
public:
    WaitGuard() { UCorvo2LIBUtils::StartWait(); }
    ~WaitGuard() { stop(); }
    // May be called early and is called again by the destructor; FOn makes sure StopWait() runs
    // once for the one StartWait(). The destructor covers the case of a generation that throws.
    void stop()
    {
        if (FOn) UCorvo2LIBUtils::StopWait();
        FOn = false;
    }

private:
    bool FOn = true;
};

// The text closes the "<b><u>" that its callers open, so it fits only at the end of such a
// heading.
QString testSuffix(bool test)
{
    return test ? QStringLiteral(" do <font color=\"Red\">TESTOWEGO</font> systemu e-Deklaracje.</u></b>")
                : QStringLiteral(" do systemu e-Deklaracje.</u></b>");
}

} // namespace

// --- the command -------------------------------------------------------------------------------------

void TSelectFormulToSend_Form::b_WyslijClick(QObject* Sender)
{
    // While a generation runs the button only stops it, as "Zamknij" does.
    if (FDataXSDXML->IsCreationXML()) {
        // This can be reached in the middle of a generation because OnProcessMessages pumps
        // events, so the test must come before anything that would start a second one.
        b_CloseClick();
        return;
    }
    // Only a click on the button itself goes through this choice. The menu commands arrive with
    // their own action as Sender and go on to the checks below.
    if (Sender == b_Wyslij) {
        int nodes = 0;
        for (QTreeWidgetItemIterator it(ListBox1); *it; ++it) ++nodes;
        // With several nodes the menu is considered when no document is selected or when sending
        // all with m_SendAllZ is possible. Otherwise the selected document is sent directly.
        if (nodes >= 2 && (!SelectedFormulData() || m_SendAllZ->isEnabled())) {
            UpdateMenu0();
            int enabled = 0;
            for (QAction* a : {m_SendAllZ, m_Send, m_SendAllNoZ})
                if (a->isEnabled()) ++enabled;
            // One enabled command other than m_SendAllZ needs no menu: the method calls itself
            // with that action as Sender, which does not match b_Wyslij and so passes this block.
            // With no command enabled the click does nothing.
            if (enabled >= 2 || m_SendAllZ->isEnabled()) {
                // popup() returns at once; the sending starts later, from the action the user
                // picks.
                PopupMenu1->popup(b_Wyslij->mapToGlobal(b_Wyslij->rect().topRight()));
                return;
            }
            if (m_Send->isEnabled()) b_WyslijClick(m_Send);
            else if (m_SendAllNoZ->isEnabled()) b_WyslijClick(m_SendAllNoZ);
            return;
        }
        // A single selectable node is selected on the user's behalf, so that SelectedFormulData()
        // below can find it.
        if (nodes == 1) {
            QTreeWidgetItemIterator it(ListBox1);
            if (*it && ((*it)->flags() & Qt::ItemIsSelectable)) {
                ListBox1->setCurrentItem(*it);
                (*it)->setSelected(true);
            }
        }
    }
    const bool batch = Sender == m_SendAllZ || Sender == m_SendAllNoZ || Sender == menu_WyslijWszystkieZ ||
                       Sender == menu_WyslijWszystkieNoZ;
    // A batch needs no selection; a single send without one ends here with a message.
    TFormulData* selected = SelectedFormulData();
    if (!batch && !selected) {
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Proszę z listy wybrać dokument do wysłania!"),
                                       QStringLiteral("UWAGA!"), mb::OK | mb::ICONWARNING);
        return;
    }
    // Another window may have filed this document since its history was read.
    if (FData->Form()) OdswiezDaneZPolaEDeklaracje();
    // Works on the rows in FData, so it has to follow the refresh above; asked on old rows, it
    // could miss a filing made elsewhere.
    if (!TestWarunkowPoczatkowych()) return;
    // The deadline question is for a selected document that is not a correction. It appears on the
    // last day only: neither an earlier nor a later deadline brings it up.
    if (selected && !DoCzyKorektaZeznania(selected)) {
        const QDateTime termin = DoGetTerminRozliczenia(MainFormulDataToXML());
        const QDate today = Clock::instance().now().date();
        // 1899-12-30 is day zero of Delphi's date type, so a date not after it means that no
        // deadline was given.
        if (termin.isValid() && termin.date() > QDate(1899, 12, 30) && termin.date() == today) {
            const QString q =
                QStringLiteral("Dzisiaj (") + QLocale().toString(today, QLocale::LongFormat) +
                QStringLiteral(") mija termin składania dokumentu! W systemie e-Deklaracje za datę złożenia zeznania "
                               "uważa się datę wydania Urzędowego Potwierdzenia Odbioru.\n"
                               "Na wydanie \"UPO\" system e-Deklaracje ma 24 godziny. Może okazać się, że nie zostanie "
                               "wydane w terminie!\n"
                               "Proszę rozwazyć wysłanie Pocztą Polską papierowej wersji zeznania.\n\n"
                               "Czy wysłać dane do systemu e-Deklaracje?");
            if (UCorvo2LIBUtils::AppMessageBox(q, QStringLiteral("UWAGA!"), mb::YESNO | mb::ICONQUESTION) != mb::IDYES)
                return;
        }
    }
    const bool noZ = Sender == m_SendAllNoZ || Sender == menu_WyslijWszystkieNoZ;
    // Sets the flag on every form of the window's list and skips entries without a form. The flag
    // is meant for one run only, so it is cleared below after a normal end and also when an
    // exception passes through.
    auto setNoZ = [this](bool v) {
        for (const auto& e : FFormulList)
            if (e.second) e.second->SetBezPakietowZbiorczych(v);
    };
    if (noZ) setNoZ(true);
    try {
        // Both calls send (first argument true) and are not silent; the batch has its own method,
        // the single send uses the selected document.
        if (batch) TworzXMLe(true, false);
        else TworzXML(true, false);
    } catch (...) {
        setNoZ(false);
        throw;
    }
    setNoZ(false);
}

// Status 200 on a row that is not a test counts as filed and accepted. A row without a status is
// read as 0 and does not count.
bool TSelectFormulToSend_Form::SprawdzenieCzyJuzByloWyslane()
{
    for (const THistoryRow& r : FData->Rows())
        if (!r.TEST && r.StatusNo.value_or(0) == 200) return true;
    return false;
}

// Status 102 and the range 300 to 399 count as waiting for an answer, again without test rows. A
// row with no status does not match; TestWarunkowPoczatkowych asks about possibly filed attempts
// separately.
bool TSelectFormulToSend_Form::SprawdzenieCzyOczekujeNaAkceptacje()
{
    for (const THistoryRow& r : FData->Rows()) {
        const int s = r.StatusNo.value_or(0);
        if (!r.TEST && (s == 102 || (s >= 300 && s <= 399))) return true;
    }
    return false;
}

bool TSelectFormulToSend_Form::SprawdzenieCzyDoWyslania(TFormulData* fd, int& status)
{
    // Loads the history of fd first, because the rule below is applied to the rows in FData.
    // Afterwards FData may hold another document than before the call.
    OdczytajDaneZPolaEDeklaracje(fd);
    return CzyDoWyslania(FData->Rows(), status);
}

bool TSelectFormulToSend_Form::CzyDoWyslania(const std::vector<THistoryRow>& rows, int& status) const
{
    // BatchFiledStatus gives 0 when nothing in the rows stands against sending; any other value is
    // passed to the caller as the status found.
    status = BatchFiledStatus(rows, TestMode());
    return status == 0;
}

// Asks up to three questions, and any answer but yes stops the send. In test mode nothing is
// asked. The second button is the default, so a hasty Enter does not send a document twice.
bool TSelectFormulToSend_Form::TestWarunkowPoczatkowych()
{
    if (TestMode()) return true;
    const QString caption = QStringLiteral("UWAGA !");
    const int flags = mb::YESNO | mb::ICONQUESTION | mb::DEFBUTTON2;
    // The tests are joined by &&, so the box opens only if the conditions before it hold: a
    // correction of an accepted document is not asked about here, but it still meets the two
    // questions below.
    if (SprawdzenieCzyJuzByloWyslane() && !ToJestKorektaZeznania &&
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Ten dokument był już wysłany i przyjęty przez system e-Deklaracje! "
                                                      "\n\nCzy mimo tego ponownie wysłać dane?"),
                                       caption, flags) != mb::IDYES)
        return false;
    if (SprawdzenieCzyOczekujeNaAkceptacje() &&
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Ten dokument był już wcześniej wysłany i oczekuje na akceptację "
                                                      "przez e-Deklaracje!\n\nCzy mimo tego ponownie wysłać dane?"),
                                       caption, flags) != mb::IDYES)
        return false;
    // A send that may have filed the document is asked about for corrections too: a correction filed
    // twice is as wrong as any declaration.
    if (const THistoryRow* attempt = PossiblyFiledAttempt(FData->Rows());
        attempt && UCorvo2LIBUtils::AppMessageBox(PossiblyFiledQuestion(*attempt), caption, flags) != mb::IDYES)
        return false;
    return true;
}

// An empty text means that nothing prevents recording; that is also the result without a form or
// without an OnCheckSaveData handler.
QString TSelectFormulToSend_Form::WhySendCannotBeRecorded(TFormulData* fd) const
{
    return fd && OnCheckSaveData ? OnCheckSaveData(fd->ID()) : QString();
}

// fd is used unchecked, so the caller must pass a form.
void TSelectFormulToSend_Form::TellSendCannotBeRecorded(TFormulData* fd, const QString& why, bool test)
{
    UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Zeznania \"") + fd->ShortCaption() +
                                       QStringLiteral("\" nie wysłano: nie można by zapisać historii jego wysłania.\n\n") + why,
                                   DajCaptionKomunikatu(test), mb::OK | mb::ICONERROR);
}

QString TSelectFormulToSend_Form::PossiblyFiledQuestion(const THistoryRow& attempt)
{
    // An identifier that is empty or starts with "?" counts as no number, by the same rule as in
    // handOver. The result selects the wording of the line about a possible arrival.
    const bool numbered = !attempt.Identyfikator.isEmpty() && !attempt.Identyfikator.startsWith(QLatin1Char('?'));
    return QStringLiteral("Ten dokument był już wysłany (") + THistoryTable::DateTimeText(attempt.DataCzas) +
           QStringLiteral("), ale odpowiedź systemu e-Deklaracje nie dotarła.\n") + TError::MayHaveArrivedLine(numbered) +
           QStringLiteral("\n\nCzy mimo tego ponownie wysłać dane?");
}

// Generates, and with wysylanie also sends, the document selected in the list, by way of the list
// overload. Called while a generation runs, it stops that one and starts nothing.
void TSelectFormulToSend_Form::TworzXML(bool wysylanie, bool Silent)
{
    FDataXSDXML->SetIsOrgValue(true);
    if (FDataXSDXML->IsCreationXML()) {
        b_CloseClick();
        return;
    }
    TCommandLock lock(ListBox1);
    TFormulList list;
    TFormulData* selected = SelectedFormulData();
    if (selected) {
        list.append({selected->UserShortCaption(), selected});
        // The ORDZU data is saved before the run and read back after it, both times for the
        // document selected at the start, even if the selection changes meanwhile.
        ZapiszDaneDlaORDZU(selected);
    }
    if (list.isEmpty()) {
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Proszę wybrać zeznanie do wysłania"), QStringLiteral("UWAGA !"),
                                       mb::OK | mb::ICONERROR);
        return;
    }
    QList<QByteArray> xmls;
    TworzXML(wysylanie, list, xmls, Silent);
    OdczytajDaneDlaORDZU(selected);
}

// Wraps one form in a list and returns the first XML produced. A null form or a run that produced
// no XML gives an empty text.
QString TSelectFormulToSend_Form::TworzXML(bool wysylanie, TFormulData* AFormulData, bool Silent)
{
    if (!AFormulData) return {};
    QList<QByteArray> xmls;
    TworzXML(wysylanie, TFormulList{{AFormulData->UserShortCaption(), AFormulData}}, xmls, Silent);
    return xmls.isEmpty() ? QString() : QString::fromUtf8(xmls.first());
}

// Turns the name=value lines into a record and lets AppendPodpis extend the two XML texts and the
// block. A bad date or amount throws before that last call, so the three lists are then unchanged.
void TSelectFormulToSend_Form::CreateAuthData(const QStringList& values, QStringList& block, QStringList& xml,
                                              QStringList& userXml)
{
    using SendValues::Value;
    TExportValuesRec rec;
    rec.SetIMIE(Value(values, QStringLiteral("IMIE1")).trimmed());
    rec.SetNAZWISKO(Value(values, QStringLiteral("NAZWISKO")).trimmed());
    const QString dataUr = Value(values, QStringLiteral("DATAUR")).trimmed();
    // The format is fixed: "1980-05-01" is accepted, while "01.05.1980" or an empty value ends in
    // the exception.
    const QDate d = QDate::fromString(dataUr, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) throw AppError(QStringLiteral("\"") + dataUr + QStringLiteral("\" nie jest poprawną datą."));
    rec.SetDATAUR(DelphiTime::fromDate(d));
    rec.SetNIP(Value(values, QStringLiteral("NIP")).trimmed());
    rec.SetPESEL(Value(values, QStringLiteral("PESEL")).trimmed());
    const QString kwota = Value(values, QStringLiteral("KWOTAPOP")).trimmed();
    // The point is the decimal separator here, whatever the system locale; authorisationDecision
    // writes the amount the same way, for example "1234.50".
    const std::optional<Currency> c = Currency::parse(kwota, QLatin1Char('.'));
    if (!c) throw AppError(QStringLiteral("\"") + kwota + QStringLiteral("\" nie jest poprawną kwotą."));
    rec.SetKwotaPOP(*c);
    TDataXSDXML::AppendPodpis(rec, xml, userXml, block);
}

// --- the per-document loop -----------------------------------------------------------------------------

void TSelectFormulToSend_Form::TworzXML(bool wysylanie, const TFormulList& FormulDataList, QList<QByteArray>& XMLs,
                                        bool Silent)
{
    // The loop behind the other overloads: for each form it generates the XML, obtains
    // authorisation if sending, and hands over. XMLs collects one text per generated form. A
    // failure that ends the run leaves the remaining forms untouched.
    FDataXSDXML->SetIsOrgValue(true);
    XMLs.clear();
    ZwolnijEDeklaracje();
    // A shared owner, so E stays valid until this method returns, even when the window drops its
    // own reference in between or in finish().
    const std::shared_ptr<TEngineBinding> held = HoldEDeklaracje(TestMode());
    TEngineBinding* E = held.get();
    if (!E) return;
    FDataXSDXML->ListaBledowXML().clear();
    FDataXSDXML->ListaInfoXML().clear();
    QStringList xmlLines, userLines, block;
    QStringList packIds;
    const bool test = E->test();
    // Remembered because the loop can load the history of other documents into FData; finish()
    // brings the selected one's history back.
    TFormulData* const selected = SelectedFormulData();

    // Writes the collected errors to the report. The message box depends on ShowRaport, but the
    // report is raised in either case.
    auto errorReport = [&](TFormulData* fd) {
        AddRaport(wysylanie ? QStringLiteral("<b><font color=\"Red\">Wystąpiły błędy podczas tworzenia pliku XML. Wysyłanie "
                                             "danych nie może być kontynuowane.</font></b>")
                            : QStringLiteral("<b><font color=\"Red\">Wystąpiły błędy podczas tworzenia pliku XML.</font></b>"));
        AddRaport(QString());
        for (const QString& l : FDataXSDXML->ListaBledowXML()) AddRaport(l);
        if (ShowRaport) {
            const QString caption = fd ? fd->ShortCaption() : QString();
            UCorvo2LIBUtils::AppMessageBox(
                wysylanie ? QStringLiteral("Wystąpiły błędy podczas tworzenia pliku XML z zeznaniem ") + caption +
                                QStringLiteral("\n. Wysyłanie danych nie może być kontynuowane.")
                          : QStringLiteral("Wystąpiły błędy podczas tworzenia pliku XML z zeznaniem ") + caption,
                DajCaptionKomunikatu(TestMode()), mb::OK | mb::ICONERROR);
        }
        FReport->RaportToFront();
    };

    // Must run on every way out once the loop has begun. reportXmlData comes first because it
    // looks at the error list, which is cleared right after it.
    auto finish = [&] {
        if (!wysylanie) reportXmlData(userLines);
        FDataXSDXML->ListaBledowXML().clear();
        FDataXSDXML->ListaInfoXML().clear();
        ZwolnijEDeklaracje();
        FSkipped.clear();
        if (selected && FData->Form() != selected) OdczytajDaneZPolaEDeklaracje(selected);
    };

    try {
        for (int i = 0; i < FormulDataList.size(); ++i) {
            TFormulData* fd = FormulDataList[i].second;
            if (!fd) continue;
            FPackMember = -1;
            SetMainFormulDataToXML(fd);
            // Forms sharing a PackID are generated once, by the first of them in the list: the IDs
            // A, A, B lead to two generations. Forms without a PackID are each handled on their
            // own.
            if (!fd->PackID().isEmpty()) {
                if (packIds.contains(fd->PackID())) continue;
                packIds.append(fd->PackID());
            }
            const bool last = i == FormulDataList.size() - 1;
            DodajNaglowekRaportu();
            AddRaport(QStringLiteral("<b><u>Zainicjowano tworzenie danych zeznania: ") + fd->ShortCaption() + testSuffix(test));
            // A filing that could not be recorded would read as not sent and be sent again: it does not begin.
            if (const QString why = wysylanie ? WhySendCannotBeRecorded(fd) : QString(); !why.isEmpty()) {
                AddRaport(QStringLiteral("<b><font color=\"Red\">Zeznania nie wysłano: nie można by zapisać jego historii. ") +
                          why.toHtmlEscaped() + QStringLiteral("</font></b>"));
                TellSendCannotBeRecorded(fd, why, test);
                // Ends the whole run, including the documents that would have followed.
                finish();
                return;
            }

            // Cleared for each document, so that a failed generation cannot hand on or show the
            // lines of the one before it.
            xmlLines.clear();
            userLines.clear();
            block.clear();
            QString xml, xmlUser, attachments;
            bool userBreak = false;
            WaitGuard wait;
            // The two callbacks disable the window for the time of the generation and enable it
            // again. The texts and userBreak are filled by the call.
            const bool ok = FDataXSDXML->GenerateXML(
                false, Silent, xml, xmlUser, attachments, userBreak,
                [this](QObject* s, bool l) { GenerateBeginEvent(s, l); },
                [this](QObject* s, bool l) { GenerateEndEvent(s, l); });
            // Ended here and not by the destructor, so that the message boxes and dialogs below
            // appear with the normal cursor.
            wait.stop();
            // Reads xmlLines at the moment of the call, so after the authorisation step the stored
            // text includes what that step added.
            auto appendXml = [&] { XMLs.append(xmlLines.join(QStringLiteral("\r\n")).toUtf8()); };
            // A generation can fail without listing an error; then no error report is written, but
            // the run ends all the same.
            if (!ok) {
                if (!FDataXSDXML->ListaBledowXML().isEmpty()) errorReport(fd);
                appendXml();
                finish();
                return;
            }
            // The user's copy stays escaped XML: it is decoded only where it is shown.
            xmlLines = SendValues::XmlLines(xml);
            userLines = SendValues::XmlLines(xmlUser);
            if (!FDataXSDXML->ListaInfoXML().isEmpty()) {
                AddRaport(QStringLiteral("<b><font color=\"Blue\">Są dodatkowe informacje</font></b>"));
                AddRaport(QString());
                for (const QString& l : FDataXSDXML->ListaInfoXML()) AddRaport(l);
            }
            // Errors listed by a generation that returned true still stop the run, so nothing with
            // a known error is sent.
            if (!FDataXSDXML->ListaBledowXML().isEmpty()) {
                errorReport(fd);
                appendXml();
                finish();
                return;
            }
            if (wysylanie) {
                AddRaport(QStringLiteral("Trwa podpisywanie danych i wysyłanie."));
                // The hand-over is tried only after the decision returned true. A false from
                // either one ends the run for the remaining documents too.
                if (!authorisationDecision(block, xmlLines, userLines) || !handOver(E, block, xmlLines, userLines,
                                                                                    attachments, last)) {
                    appendXml();
                    finish();
                    return;
                }
            }
            appendXml();
        }
    } catch (...) {
        // Cleans up as on a normal end and passes the exception on; b_WyslijClick relies on
        // receiving it to reset its flag before passing it further.
        finish();
        throw;
    }
    finish();
}

// --- authorisation data ----------------------------------------------------------------------------------

bool TSelectFormulToSend_Form::authorisationDecision(QStringList& block, QStringList& xmlLines, QStringList& userLines)
{
    // Returns true to go on and false when the user backed out. An empty block after true means
    // that no authorisation data was made, and handOver tells the engine so.
    TDataXSDXML& gen = *FDataXSDXML;
    if (!UseAuthenticationData || !gen.ExportValues().IsKey(QStringLiteral("JESTBEZPODPISU"))) return true;
    TFormulData* main = MainFormulDataToXML();
    QStringList values = authorisationValues(true);
    // With an amount already supplied nothing has to be asked, so the block is built without
    // opening the dialog.
    if (!SendValues::Value(values, QStringLiteral("KWOTAPOP")).isEmpty()) {
        CreateAuthData(values, block, xmlLines, userLines);
        return true;
    }
    TEditPodpis_Form dlg(this);
    dlg.SetKwotaPop(FGetKwotaPop);
    dlg.SetOpis(exportText(gen, QStringLiteral("OPISBEZPODPISU")));
    dlg.SetWspolneZeznanie(DoGetSposobOpodatkowania(main) == so_wspolneMalzonkow);
    dlg.SetDaneAutoryzujace(values.join(QStringLiteral("\r\n")));
    // Closing the dialog cancels the send, which differs from choosing the signature inside it:
    // that choice accepts the dialog and goes on below with an empty block.
    if (dlg.exec() != QDialog::Accepted) {
        userBreakMessages();
        return false;
    }
    if (!dlg.bezPodpisu) return true;
    const Currency kwota = dlg.Kwota().value_or(Currency{});
    // The amount also goes back into the generator's export values, not only into the list used
    // for this block.
    gen.ExportValues().SetVariantByName(QStringLiteral("KWOTAPOP"), TGenValue::Money(kwota));
    // The numbers stay as cleaned above: a "-" never reaches the block.
    SendValues::SetValue(values, QStringLiteral("NAZWISKO"), token(exportText(gen, QStringLiteral("NAZWISKO"))));
    SendValues::SetValue(values, QStringLiteral("IMIE1"), token(exportText(gen, QStringLiteral("IMIE1"))));
    SendValues::SetValue(values, QStringLiteral("DATAUR"), dlg.DataUr().toString(QStringLiteral("yyyy-MM-dd")));
    // Two decimals and a point, the form that CreateAuthData parses.
    SendValues::SetValue(values, QStringLiteral("KWOTAPOP"), kwota.toFixed(2, QLatin1Char('.')));
    CreateAuthData(values, block, xmlLines, userLines);
    return true;
}

// Starts from the values the host supplied for this document, fills the gaps from the generator's
// export values and then cleans both alike. With tokens the four identifying values are also
// passed through token().
QStringList TSelectFormulToSend_Form::authorisationValues(bool tokens)
{
    using namespace SendValues;
    TDataXSDXML& gen = *FDataXSDXML;
    TFormulData* main = MainFormulDataToXML();
    QStringList values = FromExt(ExtAuthenticationData, main ? main->ID() : QString());
    // The two numbers are treated as a pair: they are taken from the export only when both are
    // missing. A host that gave just a PESEL keeps it, and no NIP from the export is set beside
    // it.
    if (Value(values, QStringLiteral("NIP")).isEmpty() && Value(values, QStringLiteral("PESEL")).isEmpty()) {
        SetValue(values, QStringLiteral("NIP"), exportText(gen, QStringLiteral("NIP")));
        SetValue(values, QStringLiteral("PESEL"), exportText(gen, QStringLiteral("PESEL")));
    }
    // The same rule for the names: one supplied name is enough to keep the export's names out.
    if (Value(values, QStringLiteral("NAZWISKO")).isEmpty() && Value(values, QStringLiteral("IMIE1")).isEmpty()) {
        SetValue(values, QStringLiteral("NAZWISKO"), exportText(gen, QStringLiteral("NAZWISKO")));
        SetValue(values, QStringLiteral("IMIE1"), exportText(gen, QStringLiteral("IMIE1")));
    }
    if (Value(values, QStringLiteral("DATAUR")).isEmpty()) {
        // Day number 0 stands for no date, so DATAUR is then left out instead of being written as
        // 1899-12-30.
        if (auto d = ExportValueText::ToDate(gen.ExportValues().GetVariantByName(QStringLiteral("DATAUR"))); d && *d != 0)
            SetValue(values, QStringLiteral("DATAUR"), DelphiTime::toDate(*d).toString(QStringLiteral("yyyy-MM-dd")));
    }
    // The host may supply that same zero date as text; removing it makes it read as missing.
    if (Value(values, QStringLiteral("DATAUR")) == QLatin1String("1899-12-30")) Remove(values, QStringLiteral("DATAUR"));
    SetValue(values, QStringLiteral("OPIS"), exportText(gen, QStringLiteral("OPISBEZPODPISU")));
    SetValue(values, QStringLiteral("CZYWSPOLNEZEZNANIE"),
             DoGetSposobOpodatkowania(main) == so_wspolneMalzonkow ? QStringLiteral("-1") : QStringLiteral("0"));
    // Cleaning follows the filling so that numbers from either source are covered: "123-456-78-90"
    // becomes "1234567890".
    SetValue(values, QStringLiteral("NIP"), CleanNumber(Value(values, QStringLiteral("NIP"))));
    SetValue(values, QStringLiteral("PESEL"), CleanNumber(Value(values, QStringLiteral("PESEL"))));
    for (const char* n : {"NIP", "PESEL", "NAZWISKO", "IMIE1"}) {
        const QString name = QString::fromLatin1(n);
        const QString v = Value(values, name).trimmed();
        SetValue(values, name, tokens ? token(v) : v);
    }
    return values;
}

// Writes the user's copy of the XML into the report. The lines are joined with CR LF, which
// Displayable turns into "<br>", and the closing hint appears only if errors were listed.
void TSelectFormulToSend_Form::reportXmlData(const QStringList& userLines)
{
    AddRaport(QString());
    AddRaport(QStringLiteral("<b>Dane XML:</b>"));
    AddRaport(QString());
    AddRaport(XmlLayout::Displayable(userLines.join(QStringLiteral("\r\n"))));   // the XML's own escapes read once
    AddRaport(QString());
    AddRaport(QStringLiteral("<b>Koniec danych XML.</b>"));
    if (!FDataXSDXML->ListaBledowXML().isEmpty())
        AddRaport(QStringLiteral("<b>!!! Spis błędów znajduje się powyżej danych XML. !!!</b>"));
    AddRaport(QString());
}

void TSelectFormulToSend_Form::userBreakMessages()
{
    TFormulData* main = MainFormulDataToXML();
    AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych zostało przerwane przez użytkownika!</font></b>"));
    UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wysłanie zeznania \"") + (main ? main->ShortCaption() : QString()) +
                                       QStringLiteral("\" zostało przerwane przez użytkownika!"),
                                   DajCaptionKomunikatu(TestMode()), mb::OK | mb::ICONERROR);
}

// --- hand-over -----------------------------------------------------------------------------------------

bool TSelectFormulToSend_Form::handOver(TEngineBinding* E, const QStringList& block, const QStringList& xmlLines,
                                        const QStringList& userLines, const QString& attachments, bool last)
{
    // The return value says whether the run may go on, not whether the send succeeded: after a
    // failure it is still true if the user wants to continue or if this was the last document.
    TFormulData* main = MainFormulDataToXML();
    const QString caption = main ? main->ShortCaption() : QString();
    QString ref, statusTx, answer;
    // Fills ref, statusTx and answer, and these together with ok choose the branch below. A block
    // that is not empty tells the engine that authorisation data is used.
    bool ok = E->WizardExecute(xmlLines.join(QStringLiteral("\r\n")).toUtf8(), userLines, attachments, ref, statusTx,
                               !block.isEmpty(), answer, main ? main->UserShortCaption() : QString());
    // A reference starting with "?" is not a number the document can be asked about by, so it is
    // treated here like an empty one.
    const bool numbered = !ref.isEmpty() && !ref.startsWith(QLatin1Char('?'));
    // A result of false is still taken as sent when the document has a number and NewWizard(false)
    // confirms it.
    if (!ok && E->NewWizard(false) && numbered) ok = true;
    // The engine's error says the send may have reached the ministry (its reply was lost, or came without
    // a number to ask about the document by): whatever else the engine reports, the document may be filed.
    const bool mayHaveArrived = TError::SaysMayHaveArrived(answer);
    // The row of a send the ministry may hold: without a status, marked, with what happened and what to
    // do before sending again; the document's own history, whichever document the table showed.
    auto appendPossiblyFiled = [&](const QString& why) {
        // The right history has to be loaded before the append, since the rows in FData are saved
        // as a whole afterwards; otherwise the row would end up with another document.
        if (main && FData->Form() != main) OdczytajDaneZPolaEDeklaracje(main);
        THistoryRow row;
        row.DataCzas = Clock::instance().now();
        row.TEST = E->test();
        row.Identyfikator = numbered ? ref : QString();
        row.StatusTx = why.simplified();   // a history value holds no line break
        row.MozeZlozony = true;
        // The user's copy is kept, not the text that was sent; mXMLViewClick opens the form view
        // from this field.
        row.XML = userLines.join(QStringLiteral("\r\n"));
        FData->Append(row);
        // The table takes the focus only from two rows on.
        DBGrid1->setFocusPolicy(FData->Count() > 1 ? Qt::StrongFocus : Qt::NoFocus);
        ZapiszDaneDoPolaEDeklaracje();
        BylaTransmisja = true;
    };
    // Tested before ok, so a possible arrival is treated as such even if the engine reported
    // success. An answer without a usable number also lands here, and then no row is written
    // unless the send may have arrived.
    if (mayHaveArrived || (!numbered && !answer.isEmpty())) {
        // The engine tried and tells why the document got no usable answer. Only a send that may have
        // reached the ministry is kept in the history; one that never left it filed nothing.
        if (mayHaveArrived) appendPossiblyFiled(answer);
        AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych zeznania nie powiodło się !</font></b>"));
        // Escaped first and broken into lines second; the other way round the "<br>" tags would
        // themselves be escaped and shown as text.
        AddRaport(answer.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        const QString text = QStringLiteral("Wysłanie zeznania \"") + caption + QStringLiteral("\" nie powiodło się !\n\n") + answer;
        // Going on is a question only while documents remain; for the last one a plain message is
        // enough.
        if (!last) {
            if (UCorvo2LIBUtils::AppMessageBox(text + QStringLiteral("\n\nCzy kontynuować wysłanie kolejnych zeznań ?"),
                                               DajCaptionKomunikatu(E->test()), mb::YESNO | mb::ICONERROR) != mb::IDYES)
                return false;
        } else {
            UCorvo2LIBUtils::AppMessageBox(text, DajCaptionKomunikatu(E->test()), mb::OK | mb::ICONERROR);
        }
    } else if (ok && ref.isEmpty()) {
        // Sent, by the engine's word, without the number the program would ask about it by: the ministry
        // may hold the document.
        FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
        const QString line = TError::MayHaveArrivedLine();
        // With an empty statusTx the joined text starts with a blank, which trimmed() removes.
        appendPossiblyFiled((statusTx + QLatin1Char(' ') + line).trimmed());
        AddRaport(QStringLiteral("Wystąpił nieznany problem z wysyłką danych. Brak identyfikatora danych.<br>") +
                  line.toHtmlEscaped());
        AddRaport(QStringLiteral("Status po wysłaniu dokumentu: \"%1\"").arg(statusTx.toHtmlEscaped()));
        AddRaport(QStringLiteral("Pełna odpowiedź z serwera e-Deklaracje: \"%1\"")
                      .arg(SendValues::DecodeEntities(answer).toHtmlEscaped()));
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wystąpił nieznany problem z wysyłką danych. Brak identyfikatora "
                                                      "danych.\n\n") + line,
                                       DajCaptionKomunikatu(E->test()), mb::OK | mb::ICONERROR);
    } else if (ok) {
        FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
        // The row goes into this document's own history, whichever document the table showed.
        if (main && FData->Form() != main) OdczytajDaneZPolaEDeklaracje(main);
        THistoryRow row;
        row.DataCzas = Clock::instance().now();
        row.TEST = E->test();
        row.Identyfikator = ref;
        row.StatusTx = statusTx;
        row.XML = userLines.join(QStringLiteral("\r\n"));
        FData->Append(row);
        DBGrid1->setFocusPolicy(FData->Count() > 1 ? Qt::StrongFocus : Qt::NoFocus);
        // Saved before the status is asked for, so the number is in the history even if that query
        // fails.
        ZapiszDaneDoPolaEDeklaracje();
        int statusNo = 0;
        QString tx, http;
        // A failed status query is only reported. The document stays recorded as sent, and the run
        // goes on.
        if (!OdczytajStatus(E, ref, statusNo, tx, http)) {
            AddRaport(QStringLiteral("<b><font color=\"Red\">Wystąpił nieznany błąd w czasie odczytywania numeru "
                                     "statusu !</font></b>"));
            UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wystapił nieznany błąd w czasie odczytywania numeru statusu !"),
                                           DajCaptionKomunikatu(E->test()), mb::OK | mb::ICONINFORMATION);
        }
        BylaTransmisja = true;
    } else if (ref.isEmpty() && statusTx.isEmpty()) {
        // Reached when the engine gave neither success nor number, status or answer, which is
        // taken as a send broken off. It ends the run without asking about the remaining
        // documents.
        AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych zostało przerwane!</font></b>"));
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wysłanie zeznania \"") + caption +
                                           QStringLiteral("\" zostało przerwane!"),
                                       DajCaptionKomunikatu(E->test()), mb::OK | mb::ICONERROR);
        return false;
    } else {
        // What remains is a send that is not ok and has no answer, but left a reference or a
        // status text. No row is written, and the user decides about the rest of the list.
        AddRaport(QStringLiteral("<b><font color=\"Red\">Wysłanie danych zeznania nie powiodło się !</font></b>"));
        if (!last) {
            if (UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wysłanie zeznania \"") + caption +
                                                   QStringLiteral("\" nie powiodło się !\n\nCzy kontynuować wysłanie "
                                                                  "kolejnych zeznań ?"),
                                               DajCaptionKomunikatu(E->test()), mb::YESNO | mb::ICONERROR) != mb::IDYES)
                return false;
        } else {
            UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wysłanie zeznania \"") + caption +
                                               QStringLiteral("\" nie powiodło się !"),
                                           DajCaptionKomunikatu(E->test()), mb::OK | mb::ICONERROR);
        }
    }
    // Closes the report section for each outcome that lets the run go on; the paths returning
    // false leave it without this line.
    AddRaport(QStringLiteral("<b><u>KONIEC wysyłania danych zeznania: ") + caption + testSuffix(E->test()));
    return true;
}
