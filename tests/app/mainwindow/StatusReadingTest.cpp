// Reading a status: the retries, the messages of each status class on both gateways, the row written
// into the history of the document the table belongs to, and the report header.
#include "MainWindowSupport.h"

#include "app/history/HistoryFiles.h"
#include "app/startup/UDravixCommon.h"
#include "lib/ini/UVYRINIFiles2.h"
#include "sending/queue/AcceptedStatus.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace mwtest;

namespace {

// Calls OdczytajStatus directly on the scripted engine, without the button. A test first fills the
// histories and the script, then calls setForms, which loads the table, and only then reads;
// history put in place after setForms would not be in the table.
class StatusReading : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37 (2025)"));
    }
    // Gets the binding for the chosen gateway (true is the test one), runs one whole status read
    // and returns its result. The three output values are kept after a failed read as well, so a
    // test can check the reply of a query that brought no status.
    bool read(bool test, const QString& ref)
    {
        TEngineBinding* e = window->DajEDeklaracje(test);
        EXPECT_NE(e, nullptr);
        int status = -1;
        QString text, reply;
        const bool ok = window->OdczytajStatus(e, ref, status, text, reply);
        lastStatus = status;
        lastText = text;
        lastReply = reply;
        return ok;
    }
    std::unique_ptr<TFormulData> a;
    int lastStatus = 0;
    QString lastText, lastReply;
};

TEST_F(StatusReading, StillProcessingAfterFiveQueriesWithPauses)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 0)});
    setForms({a.get()});
    // One scripted answer serves all five queries, so the document never leaves processing and the
    // retries run to their limit.
    script->online = {answer(102, QStringLiteral("Przetwarzanie"))};
    // The result is true although the document is still in processing: it says that the engine
    // answered, not that the document was accepted.
    EXPECT_TRUE(read(false, QStringLiteral("R1")));
    EXPECT_EQ(script->onlineAsked.size(), 5u);
    // A pause follows each unfinished answer, the fifth included: 5 * 250 = 1250 ms on the test
    // clock. An answer that ends the loop adds none, so 301 followed by 200 costs a single 250 ms
    // pause in the two-file test below.
    EXPECT_EQ(clock->totalSleptMs(), 5 * 250);
    EXPECT_EQ(lastStatus, 102);
    EXPECT_EQ(window->Data().Row(0).StatusNo, 102);
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, QStringLiteral("Status 102 (\"Przetwarzanie\") informuje że w systemie e-Deklaracje trwa "
                                        "przetwarzanie przesłanych danych.\nNależy powtórzyć odbiór statusu."));
    EXPECT_EQ(m[0].caption, QStringLiteral("Wysyłanie deklaracji do US..."));
    EXPECT_EQ(m[0].flags & mb::ICON_MASK, mb::ICONINFORMATION);
    EXPECT_TRUE(reportText().contains(QStringLiteral(
        "<b><font color=\"Blue\">Status 102 (\"Przetwarzanie\") informuje że w systemie e-Deklaracje trwa przetwarzanie "
        "dokumentu \"PIT-37 (2025)\". Należy powtórzyć odbiór statusu\".</font></b>")));
    EXPECT_TRUE(window->FBylaPoprawnaWysylkaLubSprawdzanieStatusu);
}

TEST_F(StatusReading, OneQueryWithoutPausesForTheHostFlag)
{
    setForms({a.get()});
    // With this flag the same unfinished answer that is otherwise asked for five times is taken at
    // once: one query, 0 ms of pauses, and the read still returns true.
    window->StatusTest = true;
    script->online = {answer(102, QStringLiteral("Przetwarzanie"))};
    EXPECT_TRUE(read(false, QStringLiteral("R1")));
    EXPECT_EQ(script->onlineAsked.size(), 1u);
    EXPECT_EQ(clock->totalSleptMs(), 0);
}

// One status class: the gateway and the status go in, the exact report line and box come out. The
// texts are UTF-8 bytes and have to pass through QString::fromUtf8, or the Polish letters would
// not compare equal.
struct ClassCase {
    const char* name;
    // True reads through the test gateway. It changes the wording, and for status 300 also the
    // class: an error there, still processing in production.
    bool test;
    int status;
    // The reference counts too: with status 0 and a reference that starts with "?" the expected
    // texts say that the document is stored and waits to be sent.
    const char* ref;
    const char* reportLine;
    const char* box;
    // Compared after masking with ICON_MASK, so the button bits of the flags play no part.
    int icon;
};

// Cases print by name in test listings.
inline void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the case parameter, so every case gets a fresh window, script and report.
class StatusClasses : public StatusReading, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(StatusClasses, ReportLineAndBox)
{
    const ClassCase c = GetParam();
    // No history is set, so the table starts empty and the read itself adds the row for the
    // reference.
    setForms({a.get()});
    script->online = {answer(c.status, QStringLiteral("Opis"))};
    EXPECT_TRUE(read(c.test, QString::fromUtf8(c.ref)));
    EXPECT_TRUE(reportText().contains(QString::fromUtf8(c.reportLine))) << reportText().toStdString();
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, QString::fromUtf8(c.box));
    EXPECT_EQ(m[0].flags & mb::ICON_MASK, c.icon);
    EXPECT_EQ(m[0].caption, TSelectFormulToSend_Form::DajCaptionKomunikatu(c.test));
    // Only an accepted document on the production gateway is marked as printed. Of the two cases
    // with status 200, Production200MarksPrinted expects true and Test200 expects false.
    EXPECT_EQ(a->Printed(), !c.test && c.status == 200);
}

// The function at the end names each test after its case. GoogleTest needs these names to be
// unique and made of letters and digits, so a new case must keep to that. Status 300 appears once
// for each gateway because the gateway decides its class; 303 on the test gateway is there to show
// that not every status from 300 up is an error on it.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, StatusClasses,
    ::testing::Values(
        ClassCase{"Test300IsAnError", true, 300, "R1",
                  "<b><font color=\"Red\">Status 300 (\"Opis\") informuje że wystąpiły błędy! Dane dokumentu \"PIT-37 (2025)\" "
                  "nie zostały przyjęte przez TESTOWY system e-Deklaracje.</font></b>",
                  "Status 300 (\"Opis\") informuje że wystąpiły błędy! Dane nie zostały przyjęte przez TESTOWY system "
                  "e-Deklaracje.",
                  mb::ICONERROR},
        ClassCase{"Production300IsProcessing", false, 300, "R1",
                  "<b><font color=\"Blue\">Status 300 (\"Opis\") informuje że w systemie e-Deklaracje trwa przetwarzanie "
                  "dokumentu \"PIT-37 (2025)\". Należy powtórzyć odbiór statusu\".</font></b>",
                  "Status 300 (\"Opis\") informuje że w systemie e-Deklaracje trwa przetwarzanie przesłanych danych.\n"
                  "Należy powtórzyć odbiór statusu.",
                  mb::ICONINFORMATION},
        ClassCase{"Test303IsProcessing", true, 303, "R1",
                  "<b><font color=\"Blue\">Status 303 (\"Opis\") informuje że w <font color=\"Red\">TESTOWYM</font> systemie "
                  "e-Deklaracje trwa przetwarzanie danych dokumentu \"PIT-37 (2025)\". Należy powtórzyć odbiór statusu\".</font></b>",
                  "Status 303 (\"Opis\") informuje że w TESTOWYM systemie e-Deklaracje trwa przetwarzanie przesłanych danych.\n"
                  "Należy powtórzyć odbiór statusu.",
                  mb::ICONINFORMATION},
        ClassCase{"Production200MarksPrinted", false, 200, "R1",
                  "<b><font color=\"Green\">Status 200 informuje że dokument został przetworzony poprawnie. Można wydrukować "
                  "\"Urzędowe Potwierdzenie Odbioru\".</font></b>",
                  "Status informuje że dokument został przetworzony poprawnie.\nMożesz wydrukować \"Urzędowe Potwierdzenie "
                  "Odbioru\"",
                  mb::ICONINFORMATION},
        ClassCase{"Test200", true, 200, "R1",
                  "<b><font color=\"Green\">Status informuje że dokument został przetworzony poprawnie przez <font "
                  "color=\"Red\">TESTOWY</font> system e-Deklaracje\".</font></b>",
                  "Status informuje że dokument został poprawnie przetworzony przez TESTOWY system e-Deklaracje.",
                  mb::ICONINFORMATION},
        ClassCase{"Production401", false, 401, "R1",
                  "<b><font color=\"Red\">Status 401 (\"Opis\") informuje że wystąpiły błędy! Dokument \"PIT-37 (2025)\" nie "
                  "został przyjęty przez system e-Deklaracje.</font></b>",
                  "Status informuje że wystąpiły błędy! Dane nie zostały przyjęte przez system e-Deklaracje.", mb::ICONERROR},
        ClassCase{"ProductionStoredForLater", false, 0, "?260110 093015 1",
                  "<b><font color=\"Red\">Dokument \"PIT-37 (2025)\" został zapisany w bazie danych i oczekuje na wysłanie "
                  "do e-Deklaracji.</font></b>",
                  "Dane zostały zapisane w bazie danych i oczekują na wysłanie do e-Deklaracji.", mb::ICONERROR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusReading, BatchWritesNothingForAnAcceptedDocument)
{
    setForms({a.get()});
    // Batch mode silences the report, the box and the printed mark for an accepted document, but
    // not the saving of its status. Outside batch mode the same production 200 gives a report line
    // and a box and marks the document as printed.
    window->TrybSeryjny = true;
    script->online = {answer(200, QStringLiteral("OK"))};
    EXPECT_TRUE(read(false, QStringLiteral("R1")));
    EXPECT_TRUE(report->Lines.isEmpty());
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(a->Printed());
    EXPECT_EQ(window->Data().Row(0).StatusNo, 200);   // the row is written all the same
}

TEST_F(StatusReading, BatchShowsTheReportInsteadOfABox)
{
    setForms({a.get()});
    window->TrybSeryjny = true;
    // A refusal has to be noticed even in batch mode. No box may stop the batch, so the report
    // window is brought to the front once instead.
    script->online = {answer(401, QStringLiteral("Błąd"))};
    EXPECT_TRUE(read(false, QStringLiteral("R1")));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(report->ToFront, 1);
    // The opening, identifier and closing lines of a normal read are left out in batch mode, so
    // one refused document adds exactly one line.
    ASSERT_EQ(report->Lines.size(), 1);   // only the status line
}

TEST_F(StatusReading, UnknownReferenceGetsANewRowWithTheCurrentTime)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
    setForms({a.get()});
    // R9 is not in the table, which holds only R1. The answer is appended as row 1, takes the
    // clock's time because no sending time is known for it, and becomes the current row.
    script->online = {answer(200, QStringLiteral("OK"), QStringLiteral("<UPO/>"))};
    EXPECT_TRUE(read(false, QStringLiteral("R9")));
    const THistoryTable& t = window->Data();
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Row(1).Identyfikator, QStringLiteral("R9"));
    EXPECT_EQ(t.Row(1).DataCzas, clock->now());
    EXPECT_EQ(t.Row(1).UPO, QStringLiteral("<UPO/>"));
    EXPECT_EQ(t.Current(), 1);
    // One save, under the id of the document: loading the table saved nothing, and the new row was
    // saved once.
    ASSERT_EQ(histories.savedIds, std::vector<QString>{QStringLiteral("1")});
}

TEST_F(StatusReading, FailedQueryChangesNoRowAndSummarisesOnlyAKnownReference)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 301, QStringLiteral("W toku"))});
    // The offline answer repeats the stored status, so an offline read of R1 has nothing to
    // change. The empty list of saves below then speaks for the failed query alone.
    script->offline[QStringLiteral("R1")] = answer(301, QStringLiteral("W toku"));
    setForms({a.get()});
    ScriptedAnswer failed;
    failed.ok = false;
    failed.answer.Reply = QStringLiteral("HTTP 503");
    script->online = {failed};
    EXPECT_FALSE(read(false, QStringLiteral("R1")));
    EXPECT_EQ(lastReply, QStringLiteral("HTTP 503"));
    EXPECT_EQ(window->Data().Row(0).StatusNo, 301);
    EXPECT_TRUE(histories.savedIds.empty());
    // The summary after a failed query shows what the table already knew, here the stored 301, and
    // not a status from the failed answer.
    EXPECT_TRUE(reportText().contains(QStringLiteral("Numer statusu: <b>301</b>")));
    // The first read has left its summary in the report; without clearing it the check for the
    // unknown reference would find those old lines.
    report->Lines.clear();
    EXPECT_FALSE(read(false, QStringLiteral("NIEZNANY")));
    EXPECT_FALSE(reportText().contains(QStringLiteral("Odczytany status danych")));
    // Both reads in this test failed and the flag is still expected to be true, so it must not be
    // taken as a sign that a status was obtained.
    EXPECT_TRUE(window->FBylaPoprawnaWysylkaLubSprawdzanieStatusu);
}

TEST_F(StatusReading, TextsFromTheMinistryAreEscapedInTheReport)
{
    setForms({a.get()});
    // The description holds a tag and a lone ampersand, and the reference holds angle brackets,
    // because both go into report lines that are HTML. Escaping turns "<" into "&lt;", ">" into
    // "&gt;" and "&" into "&amp;".
    script->online = {answer(401, QStringLiteral("<img src=x onerror=alert(1)>&"))};
    EXPECT_TRUE(read(false, QStringLiteral("R<1>")));
    const QString text = reportText();
    EXPECT_FALSE(text.contains(QStringLiteral("<img")));
    EXPECT_TRUE(text.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;&amp;")));
    // The row keeps the raw text and escaping is done only when a report line is built. A row that
    // stored the escaped form would be escaped a second time in the next report.
    EXPECT_TRUE(text.contains(QStringLiteral("Identyfikator danych: <b>R&lt;1&gt;</b>")));
    // The box is plain text and keeps the ministry's words as they are.
    EXPECT_EQ(window->Data().Row(0).StatusTx, QStringLiteral("<img src=x onerror=alert(1)>&"));
}

TEST_F(StatusReading, ReportOpensAndClosesWithTheDocument)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 301)});
    script->offline[QStringLiteral("R1")] = answer(301, QString());
    setForms({a.get()});
    script->online = {answer(200, QStringLiteral("OK"))};
    window->DodajNaglowekRaportu();
    EXPECT_TRUE(read(true, QStringLiteral("R1")));
    // A reference to the live list, not a copy: the second header added below shows up in it too,
    // so the check of the last line has to come before that.
    const QStringList& l = report->Lines;
    ASSERT_GE(l.size(), 4);
    EXPECT_EQ(l[0], QStringLiteral("<b><big>Raport modułu wysyłania danych do systemu e-Deklaracje.</big></b>"));
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("Data i czas operacji: ")));
    EXPECT_EQ(l[2], QStringLiteral("<b><u>Zainicjowano odczytywanie statusu dokumentu R1 z <font color=\"Red\">TESTOWEGO"
                                   "</font> systemu e-Deklaracje danych dokumentu: PIT-37 (2025)</u></b>"));
    EXPECT_TRUE(l.contains(QStringLiteral("Identyfikator danych TESTOWYCH: <b>R1</b>")));
    EXPECT_TRUE(l.contains(QStringLiteral("Numer statusu: <b>200</b>")));
    EXPECT_TRUE(l.contains(QStringLiteral("Opis statusu: <b>OK</b><br>")));
    EXPECT_EQ(l.last(), QStringLiteral("<b><u>KONIEC odczytywania statusu z TESTOWEGO systemu e-Deklaracje danych zeznania: "
                                       "PIT-37 (2025)</u></b>"));
    // A second header is set apart from the first.
    window->DodajNaglowekRaportu();
    // Contains compares whole entries, so the status line that merely ends in "<br>" does not
    // satisfy this; a separate entry is needed.
    EXPECT_TRUE(report->Lines.contains(QStringLiteral("<br>")));
    EXPECT_EQ(report->Owner, window.get());
}

TEST_F(StatusReading, AClickDuringTheQueryCannotMoveTheAnswerToAnotherDocument)
{
    auto b = makeForm(QStringLiteral("2"), QStringLiteral("VAT-7"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 301)});
    histories.data[QStringLiteral("2")] = historyOf({row(QStringLiteral("B1"), 200)});
    script->offline[QStringLiteral("R1")] = answer(301, QString());
    setForms({a.get(), b.get()});
    // The window has to be shown so that the tree lays out its items and the simulated click lands
    // on the second document.
    window->show();
    QTreeWidget* tree = window->ListBox1;
    window->SelectFormulData(a.get());
    ASSERT_EQ(window->Data().Form(), a.get());
    // Saves made while the documents were loaded and selected are dropped, so the list below holds
    // only those of the status read.
    histories.savedIds.clear();
    // Runs inside the scripted query, after the window has chosen the row's document and before
    // the answer is written. That is the moment at which a changed selection would send the answer
    // into the history of document 2.
    script->duringQuery = [&] {
        // The user clicks the other document while the query runs.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    };
    script->online = {answer(200, QStringLiteral("OK"), QStringLiteral("<UPO/>"))};
    EXPECT_TRUE(read(false, QStringLiteral("R1")));
    // The answer went into the first document's history, and only there.
    ASSERT_EQ(histories.savedIds, std::vector<QString>{QStringLiteral("1")});
    // Read from the saved text and not from the table, so the check covers what was stored. R1
    // went from 301 to 200 in place, with no second row.
    const auto rowsA = HistoryFromText(histories.data[QStringLiteral("1")]);
    ASSERT_EQ(rowsA.size(), 1u);
    EXPECT_EQ(rowsA[0].StatusNo, 200);
    EXPECT_EQ(HistoryFromText(histories.data[QStringLiteral("2")]).size(), 1u);
    // The click left no trace: the first document is still the selected one after the command.
    EXPECT_EQ(window->SelectedFormulData(), a.get());
}

// A history file holding a row in 301: the status read answers 301, then 200 with a receipt; the row
// gets both, and the history file and the state file are written again.
TEST_F(StatusReading, RowInProcessingBecomesAcceptedInBothFiles)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/status-XXXXXX"));
    const QString historyFile = dir.path() + QStringLiteral("/Pelvara3.dta");
    auto files = OpenHistoryFiles(historyFile);
    const THistoryTexts before = HistoryToTexts({row(QStringLiteral("R301"), 301, QStringLiteral("W toku"))});
    // Saving a row in 301 also writes the state file. The checks that follow fix its starting
    // state, so the values read at the end are known to come from the status read.
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("1"), before.AData, before.AStates, before.ANrRefs);
    {
        TFastMemIniFile state(GetAppParamFileName());
        ASSERT_EQ(state.ReadString(historyFile, QStringLiteral("1"), QString()), QStringLiteral("!"));
        ASSERT_EQ(state.ReadString(QStringLiteral("1"), QStringLiteral("status"), QString()), QStringLiteral("repeat"));
    }
    // These handlers lead the window to the real files in place of the fixture's histories. They
    // have to be set before setForms, which loads the table through OnLoadData.
    window->OnSaveData = [&](QObject*, const QString& type, const QString& id, const QString& d, const QString& s,
                             const QString& r) { files->SaveDataProc(type, id, d, s, r); };
    window->OnLoadData = [&](QObject*, const QString& id, QString& d) { d = files->LoadDataProc(id); };
    script->offline[QStringLiteral("R301")] = answer(301, QStringLiteral("W toku"));
    setForms({a.get()});
    ASSERT_EQ(window->Data().Count(), 1);

    const QString receipt = QStringLiteral("<?xml version=\"1.0\"?><Potwierdzenie><NumerReferencyjny>R301</NumerReferencyjny></Potwierdzenie>");
    // The two answers are used in order: 301 leads to one pause and a second query, and 200 ends
    // the loop, hence two queries and 250 ms.
    script->online = {answer(301, QStringLiteral("W toku")), answer(200, QStringLiteral("Przyjęto"), receipt)};
    EXPECT_TRUE(read(false, QStringLiteral("R301")));
    EXPECT_EQ(script->onlineAsked.size(), 2u);
    EXPECT_EQ(clock->totalSleptMs(), 250);

    // Read back from the files, by fresh readers.
    TIniHistoryFiles reread(historyFile, GetAppParamFileName());
    // New reader objects are used from here on, so the values come from what was written and not
    // from the copy held by the object that wrote it.
    const auto rows = HistoryFromText(reread.LoadDataProc(QStringLiteral("1")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Identyfikator, QStringLiteral("R301"));
    EXPECT_EQ(rows[0].StatusNo, 200);
    EXPECT_EQ(rows[0].StatusTx, QStringLiteral("Przyjęto"));
    EXPECT_EQ(rows[0].UPO, receipt);
    TFastMemIniFile history(historyFile), state(GetAppParamFileName());
    EXPECT_EQ(history.ReadString(QStringLiteral("1"), QStringLiteral("States"), QString()), QStringLiteral("200"));
    EXPECT_EQ(state.ReadString(historyFile, QStringLiteral("1"), QString()), QStringLiteral("ok"));
    // The default "brak" coming back shows that the key is gone: the "repeat" mark was removed on
    // acceptance and not replaced by another value. The mark under the history file's name changed
    // from "!" to "ok" at the same time.
    EXPECT_EQ(state.ReadString(QStringLiteral("1"), QStringLiteral("status"), QStringLiteral("brak")), QStringLiteral("brak"));
    EXPECT_EQ(state.ReadString(QStringLiteral("1"), QStringLiteral("IdRefs"), QString()), QStringLiteral("R301"));
    EXPECT_TRUE(a->Printed());
}

// Once a row is accepted (200) its status, text and receipt stay, in the table and in the saved history,
// whatever a later answer says. An answer that says something else (or the engine's word that it kept its
// own accepted document) is reported with both statuses, and a box tells that the accepted status and the
// receipt are kept; the caller is given the kept status.
TEST_F(StatusReading, AnAcceptedRowIsNeverOverwrittenByALaterAnswer)
{
    using acceptedstatus::ContradictionText;
    const QString receipt = QStringLiteral("<Potwierdzenie><NumerReferencyjny>R</NumerReferencyjny></Potwierdzenie>");
    const QString accepted = QStringLiteral("Przyjęto");
    // Imitates an engine that met a refusal but kept its own accepted document: the status, text
    // and receipt are those of the acceptance, and the contradiction is found only in the reply
    // text.
    auto engineKept = [&](const QString& ref) {
        ScriptedAnswer s = answer(200, accepted, receipt);
        s.answer.Reply = ContradictionText(ref, 200, accepted, 400, QStringLiteral("ODRZUCONO"));
        return s;
    };
    // One later answer for a row that is already accepted. Both functions take the reference
    // because each case works on its own row and the notice names that reference.
    struct Case {
        const char* name;
        std::function<ScriptedAnswer(const QString& ref)> later;
        std::function<QString(const QString& ref)> notice;   // empty: no contradiction
    };
    // A different status or a different text counts as a contradiction. A different receipt alone
    // does not: the last case repeats 200 with the same text and other receipt bytes, and expects
    // no notice.
    const std::vector<Case> cases = {
        {"refused later", [](const QString&) { return answer(400, QStringLiteral("ODRZUCONO"), QStringLiteral("<odmowa/>")); },
         [&](const QString& ref) { return ContradictionText(ref, 200, accepted, 400, QStringLiteral("ODRZUCONO")); }},
        {"accepted again with another text", [](const QString&) { return answer(200, QStringLiteral("Inny opis"), QStringLiteral("<inne/>")); },
         [&](const QString& ref) { return ContradictionText(ref, 200, accepted, 200, QStringLiteral("Inny opis")); }},
        {"still processing later", [](const QString&) { return answer(301, QStringLiteral("W toku")); },
         [&](const QString& ref) { return ContradictionText(ref, 200, accepted, 301, QStringLiteral("W toku")); }},
        {"the engine kept its accepted document", engineKept,
         [&](const QString& ref) { return ContradictionText(ref, 200, accepted, 400, QStringLiteral("ODRZUCONO")); }},
        {"the same acceptance again", [&](const QString&) { return answer(200, accepted, QStringLiteral("<inne bajty/>")); }, nullptr},
    };
    // One row per case, all in 301. The index ties them together: case 0 works on row 0 with
    // reference R0, case 1 on row 1 with R1, so a row accepted in one case cannot influence the
    // next.
    std::vector<THistoryRow> rows;
    for (size_t i = 0; i < cases.size(); ++i) rows.push_back(row(QStringLiteral("R%1").arg(i), 301, QStringLiteral("W toku")));
    histories.data[QStringLiteral("1")] = historyOf(rows);
    setForms({a.get()});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString ref = QStringLiteral("R%1").arg(i);
        // The first read brings the row to accepted. Its row, the saved text and the number of
        // saves are then noted, and the messages and report lines cleared, so that everything
        // checked below belongs to the second read.
        script->online = {answer(200, accepted, receipt)};
        ASSERT_TRUE(read(false, ref));
        const THistoryRow acceptedRow = window->Data().Row(static_cast<int>(i));
        ASSERT_EQ(acceptedRow.StatusNo, 200);
        const QString savedHistory = histories.data[QStringLiteral("1")];
        const size_t saves = histories.savedIds.size();
        prompter->clear();
        report->Lines.clear();

        script->online = {c.later(ref)};
        EXPECT_TRUE(read(false, ref));
        // The whole row is compared, which covers the receipt and the time as well as the status.
        // For case 0 the later answer is 400 with its own document, yet the row and the values
        // given to the caller stay at 200.
        EXPECT_EQ(window->Data().Row(static_cast<int>(i)), acceptedRow);
        EXPECT_EQ(window->Data().Current(), static_cast<int>(i));
        EXPECT_EQ(histories.data[QStringLiteral("1")], savedHistory);
        EXPECT_EQ(histories.savedIds.size(), saves) << "nothing is saved";
        EXPECT_EQ(lastStatus, 200);
        EXPECT_EQ(lastText, accepted);
        EXPECT_TRUE(reportText().contains(QStringLiteral("Numer statusu: <b>200</b>")));
        // Exactly one box in every case: on a contradiction the warning takes the place of the
        // usual status box and does not come in addition to it.
        ASSERT_EQ(messages().size(), 1u);
        if (!c.notice) {
            EXPECT_EQ(messages()[0].flags & mb::ICON_MASK, mb::ICONINFORMATION);
            EXPECT_FALSE(reportText().contains(QStringLiteral("Sprzeczna")));
            continue;
        }
        const QString notice = c.notice(ref);
        EXPECT_EQ(messages()[0].text, notice);
        // The warning icon sets a contradiction apart from a refusal, which has the error icon,
        // because the document itself remains accepted.
        EXPECT_EQ(messages()[0].flags & mb::ICON_MASK, mb::ICONWARNING);
        EXPECT_TRUE(report->Lines.contains(QStringLiteral("<b><font color=\"Red\">") + notice.toHtmlEscaped() +
                                           QStringLiteral("</font></b>")));
        EXPECT_FALSE(reportText().contains(QStringLiteral("nie zostały przyjęte")));
    }
}

// The engine may keep an accepted document the table does not know as accepted yet: the table takes the
// kept acceptance, and the contradiction the engine met is told as well.
TEST_F(StatusReading, AContradictionTheEngineKeptIsToldWhenTheRowTakesTheAcceptance)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 301, QStringLiteral("W toku"))});
    setForms({a.get()});
    const QString notice =
        acceptedstatus::ContradictionText(QStringLiteral("R1"), 200, QStringLiteral("OK"), 400, QStringLiteral("ODRZUCONO"));
    ScriptedAnswer kept = answer(200, QStringLiteral("OK"), QStringLiteral("<UPO/>"));
    // A line about the connection stands before the notice in the reply. The second box must hold
    // the notice alone, so the window has to pick it out of the reply and not show the reply
    // whole.
    kept.answer.Reply = QStringLiteral("Wystąpił problem z połączeniem.\n") + notice;
    script->online = {kept};
    EXPECT_TRUE(read(false, QStringLiteral("R1")));
    EXPECT_EQ(window->Data().Row(0).StatusNo, 200);
    EXPECT_EQ(window->Data().Row(0).UPO, QStringLiteral("<UPO/>"));
    // Two boxes, unlike the single one for a row that was already accepted: here the acceptance is
    // news to the table and is told first, and the contradiction after it.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].flags & mb::ICON_MASK, mb::ICONINFORMATION);
    EXPECT_EQ(messages()[1].text, notice);
}

// A row stored for later sending that is accepted all the same is not read again from the engine's queue.
TEST_F(StatusReading, AnAcceptedRowIsNotReadFromTheQueue)
{
    const QString ref = QStringLiteral("?260110 093015 1");
    THistoryRow r = row(ref, 200, QStringLiteral("Przyjęto"));
    r.UPO = QStringLiteral("<UPO/>");
    histories.data[QStringLiteral("1")] = historyOf({r});
    // This answer would replace the status, receipt and reference of the row, so a read from the
    // queue during loading could not go unnoticed.
    script->offline[ref] = answer(400, QStringLiteral("ODRZUCONO"), QStringLiteral("<odmowa/>"), QStringLiteral("R-NOWY"));
    setForms({a.get()});
    ASSERT_EQ(window->Data().Count(), 1);
    // The expected row goes through the same conversion to history text and back as the loaded
    // one, so the comparison does not depend on how the text form writes a field.
    EXPECT_EQ(window->Data().Row(0), HistoryFromText(historyOf({r}))[0]);
    EXPECT_TRUE(script->offlineAsked.empty());
    EXPECT_TRUE(histories.savedIds.empty());
}

TEST_F(StatusReading, StatusButtonAsksForAReferenceWhenTheRowHasNone)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QString(), 0)});
    // A row without a reference is dropped when read: the table is empty and the button disabled.
    setForms({a.get()});
    EXPECT_EQ(window->Data().Count(), 0);
    // Prepared before the handler is called, since it asks for the reference while it runs. The
    // handler is called directly because a mouse click does nothing on a disabled button.
    prompter->answerInput(QStringLiteral("R5"));
    script->online = {answer(200, QStringLiteral("OK"))};
    window->b_GetStatusClick();
    EXPECT_EQ(script->onlineAsked, std::vector<QString>{QStringLiteral("R5")});
    ASSERT_EQ(window->Data().Count(), 1);
    EXPECT_TRUE(window->BylaTransmisja);
    // The component made for the command is freed with it.
    EXPECT_EQ(script->madeFor.size(), 1u);
    // Asking for a binding again has to make a new one, so the count goes from 1 to 2. If the
    // command had left its component behind for reuse, the count would stay at 1.
    window->DajEDeklaracje(false);
    EXPECT_EQ(script->madeFor.size(), 2u);
}

TEST_F(StatusReading, StatusButtonReportsAFailedQuery)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 401)});
    setForms({a.get()});
    ScriptedAnswer failed;
    failed.ok = false;
    // The angle brackets tell the two outputs apart: the box is plain text and shows "<500>" as it
    // came, while the report line is HTML and must hold "&lt;500&gt;".
    failed.answer.Reply = QStringLiteral("brak połączenia <500>");
    script->online = {failed};
    window->b_GetStatusClick();
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, QStringLiteral("Wystąpił błąd \"brak połączenia <500>\" w czasie odczytywania numeru statusu !"));
    EXPECT_TRUE(reportText().contains(QStringLiteral(
        "<b><font color=\"Red\">Wystąpił błąd \"brak połączenia &lt;500&gt;\" przy odczytywaniu numeru statusu !</font></b>")));
}

} // namespace
