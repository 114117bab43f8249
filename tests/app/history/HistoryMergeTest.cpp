// Merging one window's history table with what the history file holds now.
#include "app/history/HistoryMerge.h"

#include <gtest/gtest.h>

namespace {

// The row with the ministry's answer 200.
THistoryRow acceptedOf(THistoryRow r)
{
    // The row arrives by value, so the caller's own row keeps its status. The status text is not
    // touched: acceptedOf(r2) has status 200 but still reads "status 300".
    r.StatusNo = 200;
    return r;
}

// Builds a row on one fixed day at 10:<minute>, so the minute alone decides how rows sort by time.
// Rows that are to sort differently need different minutes, from 0 to 59.
THistoryRow row(const QString& ref, std::optional<int> status, int minute, const QString& text = {})
{
    THistoryRow r;
    r.Identyfikator = ref;
    r.StatusNo = status;
    // A text passed in wins over the made-up one. With neither text nor status the text stays
    // empty, so row("R4", nullopt, 4) has an empty StatusTx, while row("R1", 200, 1) gets "status
    // 200".
    r.StatusTx = text.isEmpty() && status ? QStringLiteral("status %1").arg(*status) : text;
    r.DataCzas = QDateTime(QDate(2026, 4, 30), QTime(10, minute, 0));
    r.XML = QStringLiteral("<Deklaracja/>");
    return r;
}

// The rows' references (or status texts) with their statuses, "R1:200", "R2:300T" for a test row, in order.
QStringList shown(const std::vector<THistoryRow>& rows)
{
    // A missing status is shown as 0, the same as a real 0, so "R4:0" in an expectation does not
    // tell the two apart.
    QStringList out;
    for (const THistoryRow& r : rows)
        out.append((r.Identyfikator.isEmpty() ? r.StatusTx : r.Identyfikator) + QLatin1Char(':') +
                   QString::number(r.StatusNo.value_or(0)) + (r.TEST ? QStringLiteral("T") : QString()));
    return out;
}

// The row as the file gives it back (seconds only, a missing status as 0).
THistoryRow stored(const THistoryRow& r) { return StringToData(DataToString(r)); }
// Puts each row through the single-row overload, as a whole table would come back from the file.
std::vector<THistoryRow> stored(std::vector<THistoryRow> rows)
{
    for (auto& r : rows) r = stored(r);
    return rows;
}

} // namespace

// A row's fate follows from which of the three tables hold it. With stored {R1, R2}, mine {R1} and
// theirs {R1, R2, R3}, R2 was known here and is gone from mine, so it was deleted here; R3 was
// never known here, so another window added it and it stays.
TEST(HistoryMerge, KeepsEveryWindowsRowAndThisWindowsDeletions)
{
    const THistoryRow r1 = row(QStringLiteral("R1"), 200, 1), r2 = row(QStringLiteral("R2"), 300, 2),
                      r3 = row(QStringLiteral("R3"), 200, 3), r4 = row(QStringLiteral("R4"), std::nullopt, 4);
    // The two attempts without a reference share the time 10:05 and differ in text alone, so the
    // text has to keep them apart.
    THistoryRow lost = row(QString(), std::nullopt, 5, QStringLiteral("Brak odpowiedzi serwera"));
    THistoryRow lostOther = lost;
    lostOther.StatusTx = QStringLiteral("Przerwane połączenie");
    THistoryRow r2Test = r2;
    r2Test.TEST = true;
    THistoryRow provisional = row(QStringLiteral("?260430 100600 1"), std::nullopt, 6);
    // The numbered row keeps the time of the provisional one; the reference and the status differ.
    // The merge has to see one row here although the references do not match.
    THistoryRow numbered = provisional;
    numbered.Identyfikator = QStringLiteral("R6");
    numbered.StatusNo = 301;
    struct Case {
        const char* what;
        std::vector<THistoryRow> stored, mine, theirs;
        QStringList expected;
    } cases[] = {
        {"one after the other: another window filed first", {}, {r4}, {r1}, {"R1:200", "R4:0"}},
        {"at once: both add a row to an empty history", {}, {r3}, {r1}, {"R1:200", "R3:200"}},
        {"a row deleted here stays deleted", {r1, r2}, {r1}, {r1, r2, r3}, {"R1:200", "R3:200"}},
        {"a row another window deleted stays deleted", {r1, r2}, {r1, r2}, {r1}, {"R1:200"}},
        {"unless this window changed it since", {r1, r2}, {r1, acceptedOf(r2)}, {r1}, {"R1:200", "R2:200"}},
        {"another window numbered a provisional reference: one row", {provisional}, {provisional}, {numbered},
         {"R6:301"}},
        {"a provisional reference the queue numbered is replaced",
         {provisional}, {numbered}, {provisional, r1}, {"R1:200", "R6:301"}},
        {"rows without a reference told apart by time and text",
         {}, {lost}, {lostOther}, {"Brak odpowiedzi serwera:0", "Przerwane połączenie:0"}},
        {"the same unnumbered attempt is one row", {lost}, {lost}, {lost}, {"Brak odpowiedzi serwera:0"}},
        {"a test row and a production row with one reference are two rows", {}, {r2Test}, {r2}, {"R2:300T", "R2:300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last read and the file's rows go through the text form, while this window's table is
        // passed as it is in memory. An unchanged row may therefore have no status in mine and 0
        // in stored, and must still count as unchanged.
        EXPECT_EQ(shown(MergeHistories(stored(c.stored), c.mine, stored(c.theirs))), c.expected);
    }
}

// Each table holds the one row R1 of 10:01, so the outcome depends on status and receipt. Starting
// from no status, 302 here against 301 on file gives 302; with 301 unchanged here and 302 on file,
// the file's 302 is taken.
TEST(HistoryMerge, ForARowBothChangedTheLaterStatusWinsAndAnAcceptedRowStays)
{
    const THistoryRow sent = row(QStringLiteral("R1"), std::nullopt, 1);
    const THistoryRow awaiting = row(QStringLiteral("R1"), 301, 1), awaiting2 = row(QStringLiteral("R1"), 302, 1);
    const THistoryRow rejected = row(QStringLiteral("R1"), 408, 1);
    THistoryRow accepted = row(QStringLiteral("R1"), 200, 1);
    accepted.UPO = QStringLiteral("<UPO/>");
    THistoryRow acceptedNoReceipt = accepted;
    acceptedNoReceipt.UPO.clear();
    struct Case {
        const char* what;
        THistoryRow stored, mine, theirs;
        // The expected status after the merge, and whether the surviving row must carry a receipt.
        // The receipt tells the two accepted rows apart, as both have status 200.
        int status;
        bool receipt;
    } cases[] = {
        {"only the file changed", sent, sent, awaiting, 301, false},
        {"only this window changed", sent, awaiting, sent, 301, false},
        {"a final answer is later than awaiting", sent, rejected, awaiting, 408, false},
        {"both as far on: this window's change", sent, awaiting2, awaiting, 302, false},
        {"both as far on, this window unchanged: the file's", awaiting, awaiting, awaiting2, 302, false},
        {"an accepted row on file is never replaced", awaiting, rejected, accepted, 200, true},
        {"an accepted row here is never replaced", awaiting, accepted, rejected, 200, true},
        {"both accepted: the one with its receipt", awaiting, accepted, acceptedNoReceipt, 200, true},
        {"both accepted, file's with receipt", awaiting, acceptedNoReceipt, accepted, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = MergeHistories({stored(c.stored)}, {c.mine}, {stored(c.theirs)});
        // Stops the case here when the rows were not joined into one, since merged[0] is read
        // next.
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].StatusNo.value_or(0), c.status);
        EXPECT_EQ(!merged[0].UPO.isEmpty(), c.receipt);
    }
}

TEST(HistoryMerge, RowsThisWindowAddedGoInByTheirTimeAndTheSameRowStaysAsThisWindowHoldsIt)
{
    THistoryRow mineNew = row(QStringLiteral("R2"), std::nullopt, 2);
    mineNew.DataCzas = mineNew.DataCzas.addMSecs(250);   // as a send records it, finer than the file keeps
    const std::vector<THistoryRow> theirs = {row(QStringLiteral("R1"), 200, 1), row(QStringLiteral("R3"), 200, 3)};
    // Nothing was stored before, so R2 counts as added here. Its time 10:02:00.250 puts it between
    // R1 at 10:01 and R3 at 10:03, not at the end.
    const auto merged = MergeHistories({}, {mineNew}, stored(theirs));
    EXPECT_EQ(shown(merged), (QStringList{"R1:200", "R2:0", "R3:200"}));
    // Saved and read back, the row is the same row: this window's copy of it stays.
    const auto again = MergeHistories(stored(merged), merged, stored(merged));
    // Whole rows are compared, not their short form. The file's copy of R2 would have lost the 250
    // ms and read its missing status as 0, so taking that copy in place of this window's would
    // show here.
    EXPECT_EQ(again, merged);
}
