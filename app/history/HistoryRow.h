#pragma once
// The text of one sending-history row, of a document's whole history, and the comma texts they are made of.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The strict comma text of the history (platform/CommaText.h with Blanks::Keep): an item holding a
// double quote or a comma is quoted with inner quotes doubled, blanks never cause quoting, and reading
// splits at commas only; a comma at the very end adds one empty item.
namespace HistoryText {
QString JoinStrict(const QStringList& items);
QStringList SplitStrict(const QString& text);
} // namespace HistoryText

// One row of a document's sending history.
struct THistoryRow {
    bool TEST = false;                 // the row belongs to the test gateway
    QDateTime DataCzas;                // time of the send; null = none
    QString Identyfikator;             // reference number ("?..." = stored for later sending)
    std::optional<int> StatusNo;       // the ministry's status code
    QString StatusTx;                  // status description
    QString XML;                       // the declaration as shown to the user, or a note
    QString Uzasadnienie;              // justification of a correction
    std::optional<int> CzyKorekta;     // 1 correction, -1 not recorded, 0 or none otherwise
    QString UPO;                       // the official receipt, or a note
    // The send this row records may have reached the ministry without an answer saying what became of it
    // (its reply was lost, or came without a usable reference number): the document may be filed there.
    // Such a row has no status; StatusTx says what happened and what to do before sending again.
    bool MozeZlozony = false;

    bool operator==(const THistoryRow&) const = default;
};

// Whether the row records the ministry's acceptance (status 200). Its status, status text and stored
// reply (UPO, the receipt) are the proof of filing: no later answer replaces them, and a merge of
// histories keeps such a row as it is.
bool IsAcceptedRow(const THistoryRow& row);

// The word that stands for a possibly filed row among a history's `States` (where the other rows give
// their status numbers, or "test"), and the state file's `status` of a document whose last send may have
// reached the ministry: it needs attention, but must not be sent again before someone checks.
inline constexpr const char* kPossiblyFiledState = "checkFiled";

// The row as its nine name=value items in a strict comma text, CR LF pairs removed; a possibly filed row
// adds a tenth, "mozeZlozony=1".
QString DataToString(const THistoryRow& row);
// A row text back into a row. A possibly filed row keeps its empty status empty. A row written before the
// mark existed counts as possibly filed when it has neither a reference number nor a status and its
// status text holds the line that said the ministry may have the document.
THistoryRow StringToData(const QString& text);

// What one save of a document's history hands over: the row texts as a strict comma text, the status
// items and the reference items as ordinary comma texts.
struct THistoryTexts {
    QString AData;
    QString AStates;
    QString ANrRefs;
};
// StatusTest: test rows give their status numbers instead of "test" in AStates. A possibly filed row
// that is no test row gives kPossiblyFiledState.
THistoryTexts HistoryToTexts(const std::vector<THistoryRow>& rows, bool StatusTest = false);
// The rows of a history text: pieces beginning with "&#" continue the previous piece; rows without a
// reference number ("idRef=," at the start) are dropped unless they are possibly filed.
std::vector<THistoryRow> HistoryFromText(const QString& AData);

// The document's last send to the ministry's production services, when it may have filed the document
// there without saying so (a possibly filed row); nullptr otherwise. Test rows never count: the test
// gateway files nothing.
const THistoryRow* PossiblyFiledAttempt(const std::vector<THistoryRow>& rows);

// What BatchFiledStatus gives for a document whose last send may have filed it.
inline constexpr int kPossiblyFiledStatus = -1;
// Whether a history marks its document as filed for a batch of the given mode: the status of its first
// row whose status is 102, 200 or 300 to 399; else kPossiblyFiledStatus when its last send may have
// filed it; else 0, the document is still to be sent. In production mode only production rows count:
// a document sent only to the test gateway has not been filed.
int BatchFiledStatus(const std::vector<THistoryRow>& rows, bool testMode);
// The report line of a batch that passes over a document BatchFiledStatus gave as filed.
QString BatchSkipLine(int status, const QString& caption);
