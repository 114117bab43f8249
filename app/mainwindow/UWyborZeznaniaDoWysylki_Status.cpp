// Reading a document's status through an engine-binding component, the report header and the report
// handler of the main window.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "sending/queue/AcceptedStatus.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {

QString esc(const QString& text) { return text.toHtmlEscaped(); }

// Status 300 counts as processing only for the ordinary system. With test set, the range starts at
// 301, so statusMessages takes 300 down to its error branch.
bool processing(bool test, int s)
{
    return s == 102 || (test ? (s >= 301 && s <= 399) : (s >= 300 && s <= 399));
}

} // namespace

// The text goes into the report as markup, so callers pass document captions, status texts and
// engine replies through esc first.
void TSelectFormulToSend_Form::AddRaport(const QString& tx)
{
    // A host that hides the window and wants no boxes does not get the report window either.
    if (!isVisible() && !ShowRaport) FReport->RaportHide();
    FReport->AddRaport(tx);
    // Pending painting and timers run, but no click or key: a command under way cannot be redirected to
    // another document, nor another command started inside it.
    FReport->RefreshRaport();
    if (isVisible() || ShowRaport) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSelectFormulToSend_Form::DodajNaglowekRaportu()
{
    // The separator is wanted only between two reports, so this test has to come before the first
    // line of the new one is added.
    if (FReport->HasLines()) AddRaport(QStringLiteral("<br>"));
    AddRaport(QStringLiteral("<b><big>Raport modułu wysyłania danych do systemu e-Deklaracje.</big></b>"));
    AddRaport(QStringLiteral("Data i czas operacji: ") + THistoryTable::DateTimeText(Clock::instance().now()) +
              QStringLiteral("<br>"));
    FReport->SetOwnerWindow(window());
}

// The box appears only when boxes are wanted and no batch is running. Otherwise the report window
// is brought forward, so a batch does not stop at every document to wait for an answer.
void TSelectFormulToSend_Form::showStatusBox(const QString& text, int icon, bool test)
{
    if (ShowRaport && !TrybSeryjny) UCorvo2LIBUtils::AppMessageBox(text, DajCaptionKomunikatu(test), mb::OK | icon);
    else FReport->RaportToFront();
}

// Picks the messages by status, and the order of the tests matters: processing first, then 200,
// and whatever is left counts as an error. The resId matters only in that last group, and only for
// the ordinary system. The function just reports; the history row has already been dealt with by
// takeStatusAnswer.
void TSelectFormulToSend_Form::statusMessages(bool test, int s, const QString& text, const QString& resId)
{
    // There may be no main document, in which case the caption stays empty and the messages are
    // still given.
    TFormulData* main = MainFormulDataToXML();
    const QString caption = main ? esc(main->ShortCaption()) : QString();
    const QString number = QString::number(s);
    const QString quoted = QStringLiteral("Status ") + number + QStringLiteral(" (\"") + esc(text) + QStringLiteral("\")");
    // The same wording twice: the report needs the status text escaped, while the box gets it as
    // it came. A text such as "a<b" would otherwise show up in the box as "a&lt;b".
    const QString quotedBox = QStringLiteral("Status ") + number + QStringLiteral(" (\"") + text + QStringLiteral("\")");
    if (processing(test, s)) {
        AddRaport(QStringLiteral("<b><font color=\"Blue\">") + quoted +
                  (test ? QStringLiteral(" informuje że w <font color=\"Red\">TESTOWYM</font> systemie e-Deklaracje trwa "
                                         "przetwarzanie danych dokumentu \"")
                        : QStringLiteral(" informuje że w systemie e-Deklaracje trwa przetwarzanie dokumentu \"")) +
                  caption + QStringLiteral("\". Należy powtórzyć odbiór statusu\".</font></b>"));
        showStatusBox(quotedBox +
                          (test ? QStringLiteral(" informuje że w TESTOWYM systemie e-Deklaracje trwa przetwarzanie "
                                                 "przesłanych danych.\n")
                                : QStringLiteral(" informuje że w systemie e-Deklaracje trwa przetwarzanie przesłanych "
                                                 "danych.\n")) +
                          QStringLiteral("Należy powtórzyć odbiór statusu."),
                      mb::ICONINFORMATION, test);
        return;
    }
    if (s == 200) {
        if (TrybSeryjny) return;   // a batch writes nothing for an accepted document
        if (test) {
            AddRaport(QStringLiteral("<b><font color=\"Green\">Status informuje że dokument został przetworzony poprawnie "
                                     "przez <font color=\"Red\">TESTOWY</font> system e-Deklaracje\".</font></b>"));
            if (ShowRaport)
                UCorvo2LIBUtils::AppMessageBox(
                    QStringLiteral("Status informuje że dokument został poprawnie przetworzony przez TESTOWY system e-Deklaracje."),
                    DajCaptionKomunikatu(test), mb::OK | mb::ICONINFORMATION);
        } else {
            AddRaport(QStringLiteral("<b><font color=\"Green\">Status ") + number +
                      QStringLiteral(" informuje że dokument został przetworzony poprawnie. Można wydrukować "
                                     "\"Urzędowe Potwierdzenie Odbioru\".</font></b>"));
            // Reached only for status 200 from the ordinary system outside a batch; test documents
            // and batch runs leave the mark alone.
            if (main) main->SetPrinted(true);
            if (ShowRaport)
                UCorvo2LIBUtils::AppMessageBox(
                    QStringLiteral("Status informuje że dokument został przetworzony poprawnie.\nMożesz wydrukować "
                                   "\"Urzędowe Potwierdzenie Odbioru\""),
                    DajCaptionKomunikatu(test), mb::OK | mb::ICONINFORMATION);
        }
        return;
    }
    if (test) {
        AddRaport(QStringLiteral("<b><font color=\"Red\">") + quoted +
                  QStringLiteral(" informuje że wystąpiły błędy! Dane dokumentu \"") + caption +
                  QStringLiteral("\" nie zostały przyjęte przez TESTOWY system e-Deklaracje.</font></b>"));
        showStatusBox(quotedBox + QStringLiteral(" informuje że wystąpiły błędy! Dane nie zostały przyjęte przez TESTOWY "
                                                 "system e-Deklaracje."),
                      mb::ICONERROR, test);
    } else if (!resId.startsWith(QLatin1Char('?'))) {
        // An identifier starting with "?" belongs to a document that is stored but not yet sent,
        // the same sign awaitsQueue looks for. Its status is therefore worded as waiting and not
        // as a rejection.
        AddRaport(QStringLiteral("<b><font color=\"Red\">") + quoted +
                  QStringLiteral(" informuje że wystąpiły błędy! Dokument \"") + caption +
                  QStringLiteral("\" nie został przyjęty przez system e-Deklaracje.</font></b>"));
        showStatusBox(QStringLiteral("Status informuje że wystąpiły błędy! Dane nie zostały przyjęte przez system "
                                     "e-Deklaracje."),
                      mb::ICONERROR, test);
    } else {
        AddRaport(QStringLiteral("<b><font color=\"Red\">Dokument \"") +
                  (main ? esc(main->UserShortCaption()) : QString()) +
                  QStringLiteral("\" został zapisany w bazie danych i oczekuje na wysłanie do e-Deklaracji.</font></b>"));
        showStatusBox(QStringLiteral("Dane zostały zapisane w bazie danych i oczekują na wysłanie do e-Deklaracji."),
                      mb::ICONERROR, test);
    }
}

void TSelectFormulToSend_Form::contradictionMessages(bool test, const QString& notice)
{
    // The notice is plain text, so it is escaped for the report and passed unchanged to the box.
    AddRaport(QStringLiteral("<b><font color=\"Red\">") + esc(notice) + QStringLiteral("</font></b>"));
    showStatusBox(notice, mb::ICONWARNING, test);
}

// Puts an answer into the history row with this identifier, adding a row if there is none, and
// saves. Returns true when an accepted row was kept instead. StatusNo and StatusTx then come from
// that row and not from the answer: if the row holds 200 and the engine answers 400, the caller
// gets 200, and contradiction may say why the two differ.
bool TSelectFormulToSend_Form::takeStatusAnswer(const QString& resId, const TStatusAnswer& a, int& StatusNo,
                                                QString& StatusTx, QString& contradiction)
{
    // The engine keeps its own accepted documents and tells of a contradiction in its error text.
    contradiction = acceptedstatus::ContradictionIn(a.Reply);
    int i = FData->Find(resId);
    if (i >= 0 && IsAcceptedRow(FData->Row(i))) {
        // The receipt is the proof of filing: the row, the history file and the state file stay as they are.
        const THistoryRow& kept = FData->Row(i);
        // The dereference relies on IsAcceptedRow being true only for rows that have a status
        // number.
        StatusNo = *kept.StatusNo;
        StatusTx = kept.StatusTx;
        // A contradiction the engine reported itself takes precedence; the row and the answer are
        // compared here only when it reported none.
        if (contradiction.isEmpty() && acceptedstatus::Contradicts(StatusNo, StatusTx, a.StatusNo, a.StatusTx))
            contradiction = acceptedstatus::ContradictionText(resId, StatusNo, StatusTx, a.StatusNo, a.StatusTx);
        FData->SetCurrent(i);
        return true;
    }
    StatusNo = a.StatusNo;
    StatusTx = a.StatusTx;
    THistoryRow row;
    if (i >= 0) {
        row = FData->Row(i);
    } else {
        // The time of this reading stands in as the row's date, since no earlier row exists to
        // take it from. An existing row keeps its own date.
        row.DataCzas = Clock::instance().now();
        i = FData->Append(row);
    }
    row.Identyfikator = resId;
    row.StatusNo = a.StatusNo;
    row.StatusTx = a.StatusTx;
    row.UPO = a.UPO;
    row.MozeZlozony = false;   // the ministry's own status now says what became of the document
    // The row is a local copy, so the changes reach the table only here. This has to come before
    // the save, which writes out the table's rows.
    FData->SetRow(i, row);
    FData->SetCurrent(i);
    // Saving first merges the stored history and may reload the table, so the index i must not be
    // relied on after this call.
    ZapiszDaneDoPolaEDeklaracje();
    return false;
}

// Asks the engine for the status of resId, records it through takeStatusAnswer and reports it.
// Returns whether the engine gave an answer; if not, httpResult holds the reply, which the caller
// shows as the error. An exception from the engine is passed on after the wait state is ended.
bool TSelectFormulToSend_Form::OdczytajStatus(TEngineBinding* E, const QString& resId, int& StatusNo,
                                              QString& StatusTx, QString& httpResult)
{
    // The outputs are cleared before the null check, so the caller gets defined values even when
    // there is no component.
    StatusNo = 0;
    StatusTx.clear();
    httpResult.clear();
    if (!E) return false;
    // b_GetStatusClick already holds a lock on the same list when it calls this method, so the
    // locks have to nest.
    TCommandLock lock(ListBox1);
    const bool test = E->test();
    TFormulData* main = MainFormulDataToXML();
    const QString id = esc(resId);
    const QString testowego = QStringLiteral(" z <font color=\"Red\">TESTOWEGO</font> systemu e-Deklaracje");
    const QString zwyklego = QStringLiteral(" z systemu e-Deklaracje");
    if (!TrybSeryjny) {
        QString line = QStringLiteral("<b><u>Zainicjowano odczytywanie statusu dokumentu ") + id + (test ? testowego : zwyklego);
        if (main) line += QStringLiteral(" danych dokumentu: ") + esc(main->ShortCaption()) + QStringLiteral("</u></b>");
        else line += QStringLiteral(".</u></b>");
        AddRaport(line);
    }

    TStatusAnswer a;
    bool ok = false;
    UCorvo2LIBUtils::StartWait();
    try {
        // With StatusTest set the engine is asked once. Otherwise it is asked up to five times, as
        // long as it answers 102, 301 or 302, with a pause of 250 ms after each such answer. A
        // document that stays at 301 thus costs 5 x 250 = 1250 ms of pauses, and the fifth answer
        // is the one used. Other processing numbers, such as 303, end the loop at once.
        if (StatusTest) {
            ok = E->GetStatus(resId, a);
        } else {
            for (int i = 0; i < 5; ++i) {
                // Each attempt starts from an empty answer, so nothing left by the previous one
                // can mix with the new status.
                a = TStatusAnswer();
                ok = E->GetStatus(resId, a);
                if (!ok || !(a.StatusNo == 102 || a.StatusNo == 301 || a.StatusNo == 302)) break;
                Sleeper::instance().sleepMs(250);
            }
        }
    } catch (...) {
        // The flag and the end of waiting are repeated here because the rethrow skips the lines
        // below. Without StopWait the StartWait above would stay unmatched.
        FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
        UCorvo2LIBUtils::StopWait();
        throw;
    }
    // Set even when the engine gave no status. SaveTimerTick hands histories to the host only once
    // this flag is up.
    FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
    UCorvo2LIBUtils::StopWait();
    httpResult = a.Reply;

    if (ok) {
        QString contradiction;
        // StatusNo and StatusTx are filled in by this call, so the messages below describe the
        // kept row when there is one. If the row was not kept, a contradiction is reported in
        // addition to the ordinary status messages.
        const bool kept = takeStatusAnswer(resId, a, StatusNo, StatusTx, contradiction);
        // A contradicted acceptance of the row says only that.
        if (!kept || contradiction.isEmpty()) statusMessages(test, StatusNo, StatusTx, resId);
        if (!contradiction.isEmpty()) contradictionMessages(test, contradiction);
    }

    // Looked up again, because the save inside takeStatusAnswer may have reloaded the table and
    // moved the row.
    const int i = FData->Find(resId);
    // After a failed reading a known document is still summarised, from what its row already
    // holds.
    if (!TrybSeryjny && (ok || i >= 0)) {
        const THistoryRow* row = i >= 0 ? &FData->Row(i) : nullptr;
        AddRaport(QStringLiteral("<br>Odczytany status danych: "));
        AddRaport(QStringLiteral("Data i czas wysłania danych: <b>") +
                  (row ? THistoryTable::DateTimeText(row->DataCzas) : QString()) + QStringLiteral("</b>"));
        AddRaport((test ? QStringLiteral("Identyfikator danych TESTOWYCH: <b>") : QStringLiteral("Identyfikator danych: <b>")) +
                  id + QStringLiteral("</b>"));
        if (row && row->StatusNo)
            AddRaport(QStringLiteral("Numer statusu: <b>") + QString::number(*row->StatusNo) + QStringLiteral("</b>"));
        // If the row is not in the table, the description falls back to the text just received.
        AddRaport(QStringLiteral("Opis statusu: <b>") + esc(row ? row->StatusTx : StatusTx) + QStringLiteral("</b><br>"));
    }
    if (!TrybSeryjny) {
        QString line = test ? QStringLiteral("<b><u>KONIEC odczytywania statusu z TESTOWEGO systemu e-Deklaracje")
                            : QStringLiteral("<b><u>KONIEC odczytywania statusu z systemu e-Deklaracje");
        if (main) line += QStringLiteral(" danych zeznania: ") + esc(main->ShortCaption());
        AddRaport(line + QStringLiteral("</u></b>"));
    }
    return ok;
}

// Reads the status for the selected history row, or for an identifier the user types in when there
// is no row or the row has none. The kind of system is taken from the row, and no row means the
// ordinary system.
void TSelectFormulToSend_Form::b_GetStatusClick()
{
    TFormulData* fd = SelectedFormulData();
    TCommandLock lock(ListBox1);
    if (!fd) {
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Proszę wybrać zeznanie do sprawdzenia statusu."),
                                       QStringLiteral("UWAGA!"), mb::OK | mb::ICONERROR);
        return;
    }
    // Kept in a variable because the reading may change the table or its current row, and the
    // error box at the end still needs the original choice.
    const bool rowTest = FData->Current() >= 0 && FData->Row(FData->Current()).TEST;
    // Held to the end of the command, whatever empties the cache meanwhile.
    const std::shared_ptr<TEngineBinding> held = HoldEDeklaracje(rowTest);
    TEngineBinding* E = held.get();
    // Nothing to say here: HoldEDeklaracje has already told the user that the component was not
    // found.
    if (!E) return;
    // Empties the component cache on every way out from here, exceptions included. It is declared
    // after held and so destroyed before it, which means the component outlives the clearing and
    // is let go last.
    struct Release {
        TSelectFormulToSend_Form* w;
        ~Release() { w->ZwolnijEDeklaracje(); }
    } release{this};
    // Done before the reading, since OdczytajStatus and statusMessages take the captions from
    // MainFormulDataToXML.
    SetMainFormulDataToXML(fd);
    QString ref = FData->Current() >= 0 ? FData->Row(FData->Current()).Identyfikator : QString();
    if (ref.isEmpty())
        ref = Prompter::instance()
                  .inputBox(QStringLiteral("Odczytywanie statusu danych zeznania"), QStringLiteral("Identyfikator danych"),
                            QString())
                  .value_or(QString());
    if (ref.isEmpty()) return;
    DodajNaglowekRaportu();
    int status = 0;
    QString text, reply;
    if (OdczytajStatus(E, ref, status, text, reply)) {
        BylaTransmisja = true;
        return;
    }
    AddRaport(QStringLiteral("<b><font color=\"Red\">Wystąpił błąd \"") + esc(reply) +
              QStringLiteral("\" przy odczytywaniu numeru statusu !</font></b>"));
    UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Wystąpił błąd \"") + reply +
                                       QStringLiteral("\" w czasie odczytywania numeru statusu !"),
                                   DajCaptionKomunikatu(rowTest), mb::OK | mb::ICONINFORMATION);
}
