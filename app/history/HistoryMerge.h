#pragma once
// Several windows and processes keep one document's history in one file: before a window writes its
// table, the rows the file holds now are merged into it, so that no window's row is lost.
#include "app/history/HistoryRow.h"

#include <vector>

// What one window's table becomes when merged with the history file.
//   Stored: the rows the file held when this window last read or wrote this document's history.
//   Mine:   this window's table.
//   Theirs: the rows the file holds now (other windows' and programs' saves included).
// Rows are told apart by their test flag and reference number, rows without a reference number by
// their send time and status text; rows that share all of that are paired in turn. The result holds:
//   - every row of Theirs, except the rows this window deleted (in Stored, no longer in Mine) and the
//     rows this window replaced (a provisional reference the queue turned into the ministry's number);
//   - every row of Mine that Theirs lacks, except a row Stored held as this window holds it: another
//     window deleted or replaced that one (a row this window changed since stays);
//   - for a row in both, the one whose status is further on (none, then being sent, then awaiting
//     processing, then a final answer); an accepted row is never replaced by one that is not; with both
//     as far on, the one that changed since Stored, else this window's.
// The rows keep Theirs' order; a row only Mine holds goes after the row it follows in Mine and after the
// rows others filed before it (by send time).
std::vector<THistoryRow> MergeHistories(const std::vector<THistoryRow>& Stored, const std::vector<THistoryRow>& Mine,
                                        const std::vector<THistoryRow>& Theirs);
