// The text of a history row and of a whole history.
#include "app/history/HistoryRow.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"
#include "sending/queue/UWendraIntf.h"

#include <gtest/gtest.h>

namespace {

std::vector<THistoryRow> goldenRows()
{
    THistoryRow sent;
    sent.DataCzas = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1));
    sent.Identyfikator = QStringLiteral("6F1A3C0D2B9E4A7F8C5D1E0B3A6F9C2D");
    sent.StatusNo = 200;
    sent.StatusTx = QStringLiteral("Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO");
    sent.XML = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Deklaracja>\r\n<P_1>1</P_1></Deklaracja>");
    sent.CzyKorekta = 0;
    sent.UPO = QStringLiteral("<UPO/>");

    THistoryRow stored;   // kept for later sending, on the test gateway, at midnight
    stored.TEST = true;
    stored.DataCzas = QDateTime(QDate(2026, 3, 7), QTime(0, 0));
    stored.Identyfikator = QStringLiteral("?260307 090501 1");
    stored.XML = QStringLiteral("Dane w formularzu PCC-3");
    stored.CzyKorekta = 1;
    stored.Uzasadnienie = QStringLiteral("Błędna kwota \"P_20\", poprawiona");

    return {sent, stored, THistoryRow{}};
}

} // namespace

TEST(HistoryRow, WritesTheGoldenRowTexts)
{
    const QStringList golden = QString::fromUtf8(testsupport::readFile(testsupport::fixture(QStringLiteral("history/rows.txt"))))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto rows = goldenRows();
    ASSERT_EQ(golden.size(), int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(DataToString(rows[i]), golden[int(i)]);
        // Back again: CR LF pairs are gone, a missing status reads as 0, a missing correction flag as 0.
        THistoryRow expected = rows[i];
        expected.XML.remove(QStringLiteral("\r\n"));
        expected.StatusNo = expected.StatusNo.value_or(0);
        expected.CzyKorekta = expected.CzyKorekta.value_or(0);
        EXPECT_EQ(StringToData(golden[int(i)]), expected);
    }
}

TEST(HistoryRow, ReadsWhatOtherVersionsWrote)
{
    testsupport::ScopedClock clockGuard(std::make_shared<ManualClock>(QDateTime(QDate(2026, 1, 15), QTime(12, 0))));
    struct Case {
        const char* text;
        QDateTime czas;
        int status;
        int korekta;
        bool test;
    };
    const Case cases[] = {
        // older rows have no correction flag: -1
        {"idRef=A,czas=07-03-2026 09:05,statusNo=301,test=1", {QDate(2026, 3, 7), QTime(9, 5)}, 301, -1, true},
        {"czas=31-12-95,idRef=A,statusNo=abc,test=true,CzyKorekta=x", {QDate(1995, 12, 31), QTime(0, 0)}, 0, -1, false},
        {"IDREF=A,CZAS=46088.5,STATUSNO=200,CzyKorekta=1", {QDate(2026, 3, 7), QTime(12, 0)}, 200, 1, false},
        {"idRef=A,czas=wczoraj,statusNo=", QDateTime(), 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const THistoryRow r = StringToData(QString::fromUtf8(c.text));
        EXPECT_EQ(r.Identyfikator, QStringLiteral("A"));
        EXPECT_EQ(r.DataCzas, c.czas);
        EXPECT_EQ(r.StatusNo, c.status);
        EXPECT_EQ(r.CzyKorekta, c.korekta);
        EXPECT_EQ(r.TEST, c.test);
    }
}

TEST(HistoryRow, StrictCommaText)
{
    struct Case {
        QStringList items;
        QString text;
    };
    const Case cases[] = {
        {{QStringLiteral("a b"), QString(), QStringLiteral("c")}, QStringLiteral("a b,,c")},
        {{QStringLiteral("x,y"), QStringLiteral("q\"uote")}, QStringLiteral("\"x,y\",\"q\"\"uote\"")},
        {{QStringLiteral("a"), QString()}, QStringLiteral("a,")},
        {{QString()}, QStringLiteral("\"\"")},
        {{QStringLiteral(" lead"), QStringLiteral("tab\there")}, QStringLiteral(" lead,tab\there")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(HistoryText::JoinStrict(c.items), c.text);
        EXPECT_EQ(HistoryText::SplitStrict(c.text), c.items);
    }
    EXPECT_TRUE(HistoryText::SplitStrict(QString()).isEmpty());
}

TEST(HistoryRow, WholeHistoryAndItsLists)
{
    const auto rows = goldenRows();
    const THistoryTexts t = HistoryToTexts(rows);
    EXPECT_EQ(t.AStates, QStringLiteral("200,test,\"\""));
    EXPECT_EQ(t.ANrRefs, QStringLiteral("6F1A3C0D2B9E4A7F8C5D1E0B3A6F9C2D,\"?260307 090501 1\",\"\""));
    EXPECT_EQ(HistoryToTexts(rows, true).AStates, QStringLiteral("200,\"\",\"\""));
    // One row without status and reference: a comma text of one empty item.
    const THistoryTexts one = HistoryToTexts({THistoryRow{}});
    EXPECT_EQ(one.AStates, QStringLiteral("\"\""));
    EXPECT_EQ(one.ANrRefs, QStringLiteral("\"\""));
    const THistoryTexts none = HistoryToTexts({});
    EXPECT_TRUE(none.AData.isEmpty() && none.AStates.isEmpty() && none.ANrRefs.isEmpty());

    // Reading back drops the row without a reference.
    const auto back = HistoryFromText(t.AData);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].StatusTx, rows[0].StatusTx);
    EXPECT_EQ(back[1].Uzasadnienie, rows[1].Uzasadnienie);

    // A row without a reference is kept when the send it records may have filed the document.
    THistoryRow attempt;
    attempt.DataCzas = QDateTime(QDate(2026, 3, 7), QTime(10, 0));
    attempt.StatusTx = QStringLiteral("Wystąpił problem połączeniem: \"x\" ") + TError::MayHaveArrivedLine();
    attempt.MozeZlozony = true;
    attempt.CzyKorekta = 0;
    THistoryRow neverLeft = attempt;   // an error with a text, but nothing reached the ministry
    neverLeft.StatusTx = QStringLiteral("Wystąpił problem połączeniem: \"Nie można połączyć się z serwerem x (y).\"");
    neverLeft.MozeZlozony = false;
    const auto kept = HistoryFromText(HistoryToTexts({rows[0], attempt, neverLeft, THistoryRow{}}).AData);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1], attempt) << "read back as it was made: no status, marked";

    // A piece beginning with "&#" continues the previous one.
    const auto joined = HistoryFromText(QStringLiteral("\"idRef=A,statusTx=x\",&#44;y,\"idRef=B\""));
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].StatusTx, QStringLiteral("x&#44;y"));
    EXPECT_EQ(joined[1].Identyfikator, QStringLiteral("B"));
}

// Which rows mark a document as filed: statuses 102, 200 and 300 to 399, the first such row giving its
// status; in production mode rows of the test gateway do not count.
TEST(HistoryRow, FiledStatusOfABatchDocument)
{
    struct Row {
        int status;   // 0: no status
        bool test;
    };
    const struct {
        const char* what;
        std::vector<Row> rows;
        bool testMode;
        int filed;
    } cases[] = {
        {"no rows", {}, false, 0},
        {"no status", {{0, false}}, false, 0},
        {"101 still to be signed", {{101, false}}, false, 0},
        {"102", {{102, false}}, false, 102},
        {"200", {{200, false}}, false, 200},
        {"299", {{299, false}}, false, 0},
        {"300", {{300, false}}, false, 300},
        {"399", {{399, false}}, false, 399},
        {"400 refused", {{400, false}}, false, 0},
        {"first filing row wins", {{401, false}, {301, false}, {200, false}}, false, 301},
        {"test row, production mode", {{200, true}}, false, 0},
        {"test row, test mode", {{200, true}}, true, 200},
        {"test row skipped for a production one", {{200, true}, {302, false}}, false, 302},
        {"production row counts in test mode", {{200, false}}, true, 200},
    };
    for (const auto& c : cases) {
        std::vector<THistoryRow> rows;
        for (const Row& r : c.rows) {
            THistoryRow h;
            if (r.status) h.StatusNo = r.status;
            h.TEST = r.test;
            rows.push_back(h);
        }
        EXPECT_EQ(BatchFiledStatus(rows, c.testMode), c.filed) << c.what;
    }
}

// Only status 200 makes a row the proof of filing that later answers never replace; the row's mode,
// text and receipt do not matter, and a row without a status is not accepted.
TEST(HistoryRow, AcceptedRowIsStatus200Only)
{
    const struct {
        std::optional<int> status;
        bool test;
        bool accepted;
    } cases[] = {
        {200, false, true}, {200, true, true}, {std::nullopt, false, false}, {0, false, false},
        {201, false, false}, {299, false, false}, {301, false, false}, {400, false, false}, {102, false, false},
    };
    for (const auto& c : cases) {
        THistoryRow r;
        r.StatusNo = c.status;
        r.TEST = c.test;
        EXPECT_EQ(IsAcceptedRow(r), c.accepted) << c.status.value_or(-1) << " test=" << c.test;
    }
}

// A send that may have filed the document: its own item in the row text, a word of its own in the
// States list (never a status number), no status read back, and rows written before the mark existed
// recognised by their line.
TEST(HistoryRow, PossiblyFiledRowsAreMarkedAndReadBackUnchanged)
{
    THistoryRow maybe;
    maybe.DataCzas = QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30));
    maybe.StatusTx = QStringLiteral("Wystąpił problem połączeniem: \"Serwer x przerwał przesyłanie danych.\" ") +
                     TError::MayHaveArrivedLine();
    maybe.MozeZlozony = true;
    maybe.CzyKorekta = 0;
    const QString text = DataToString(maybe);
    EXPECT_TRUE(text.startsWith(QStringLiteral("idRef=,czas=02-03-26 10:15:30,statusNo=,"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(",UPO=,mozeZlozony=1"))) << text.toStdString();
    EXPECT_EQ(StringToData(text), maybe);
    EXPECT_FALSE(DataToString(THistoryRow{}).contains(QStringLiteral("mozeZlozony"))) << "other rows keep their nine items";

    THistoryRow numbered = maybe;   // a repeated send after a 101 that had given a number
    numbered.Identyfikator = QStringLiteral("R-101");
    numbered.StatusTx = TError::MayHaveArrivedLine(true);
    THistoryRow testRow = maybe;
    testRow.TEST = true;
    const THistoryTexts t = HistoryToTexts({maybe, numbered, testRow});
    EXPECT_EQ(t.AStates, QStringLiteral("checkFiled,checkFiled,test"));
    EXPECT_EQ(t.ANrRefs, QStringLiteral("\"\",R-101,\"\""));
    const auto back = HistoryFromText(t.AData);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], maybe);
    EXPECT_EQ(back[1], numbered);

    // Written by an earlier version: no mark, no status, no reference, the line in its status text.
    for (const bool withNumberLine : {false, true}) {
        const QString old = QStringLiteral("idRef=,czas=02-03-26 10:15:30,statusNo=,\"statusTx=Wystąpił problem: \"\"x\"\" ") +
                            TError::MayHaveArrivedLine(withNumberLine) +
                            QStringLiteral("\",test=0,XML=,CzyKorekta=0,Uzasadnienie=,UPO=");
        const THistoryRow r = StringToData(old);
        EXPECT_TRUE(r.MozeZlozony) << withNumberLine;
        EXPECT_FALSE(r.StatusNo.has_value());
        EXPECT_EQ(HistoryFromText(HistoryText::JoinStrict({old})).size(), 1u);
    }
}

// The last production send decides whether a document may be filed without anyone knowing.
TEST(HistoryRow, PossiblyFiledAttemptIsTheLastProductionSend)
{
    THistoryRow maybe;
    maybe.MozeZlozony = true;
    THistoryRow maybeTest = maybe;
    maybeTest.TEST = true;
    THistoryRow refused;
    refused.Identyfikator = QStringLiteral("R2");
    refused.StatusNo = 410;
    THistoryRow accepted = refused;
    accepted.StatusNo = 200;
    THistoryRow tested = accepted;
    tested.TEST = true;
    const struct {
        const char* what;
        std::vector<THistoryRow> rows;
        bool possiblyFiled;
        int filedProduction, filedTest;   // BatchFiledStatus in either mode
    } cases[] = {
        {"no rows", {}, false, 0, 0},
        {"possibly filed", {maybe}, true, kPossiblyFiledStatus, kPossiblyFiledStatus},
        {"then a test send", {maybe, tested}, true, kPossiblyFiledStatus, 200},
        {"a test row never counts", {maybeTest}, false, 0, 0},
        {"then refused by the ministry", {maybe, refused}, false, 0, 0},
        {"then accepted", {maybe, accepted}, false, 200, 200},
        {"accepted before", {accepted, maybe}, true, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PossiblyFiledAttempt(c.rows) != nullptr, c.possiblyFiled);
        EXPECT_EQ(BatchFiledStatus(c.rows, false), c.filedProduction);
        EXPECT_EQ(BatchFiledStatus(c.rows, true), c.filedTest);
    }
    EXPECT_EQ(BatchSkipLine(301, QStringLiteral("PCC-3")), QStringLiteral("Pominięcie wcześniej wysłanego (status:301) formularza: PCC-3."));
    EXPECT_EQ(BatchSkipLine(kPossiblyFiledStatus, QStringLiteral("PCC-3")),
              QStringLiteral("Pominięcie wcześniej wysłanego (odpowiedź ministerstwa nie dotarła, dokument mógł zostać złożony; "
                             "sprawdź to przed ponownym wysłaniem) formularza: PCC-3."));
}
