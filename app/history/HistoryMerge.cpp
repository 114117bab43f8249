#include "app/history/HistoryMerge.h"

#include <QHash>
#include <algorithm>
#include <QString>

namespace {

// The row as the history file gives it back (times to the second, no CR LF pairs, a missing status as 0),
// so that a row read from the file and the same row still in memory compare equal.
THistoryRow asStored(const THistoryRow& row) { return StringToData(DataToString(row)); }

QString identityOf(const THistoryRow& stored)
{
    const QString test = stored.TEST ? QStringLiteral("T") : QStringLiteral("P");
    if (!stored.Identyfikator.isEmpty()) return test + QStringLiteral("|ref|") + stored.Identyfikator;
    return test + QStringLiteral("|czas|") + stored.DataCzas.toString(Qt::ISODate) + QLatin1Char('|') + stored.StatusTx;
}

// Identity and occurrence ("#2" for the second row of the same identity), for each row.
QStringList keysOf(const std::vector<THistoryRow>& rows)
{
    QHash<QString, int> seen;
    QStringList keys;
    for (const THistoryRow& r : rows) {
        const QString id = identityOf(asStored(r));
        keys.append(id + QLatin1Char('#') + QString::number(++seen[id]));
    }
    return keys;
}

// How far a filing has come: no status, being sent, awaiting processing, a final answer.
int progressOf(const THistoryRow& row)
{
    const int s = row.StatusNo.value_or(0);
    if (s == 0) return 0;
    if (s == 102 || (s >= 300 && s <= 399)) return 2;
    if (s >= 100 && s <= 199) return 1;
    return 3;
}

const THistoryRow& chosen(const THistoryRow& mine, const THistoryRow& theirs, const THistoryRow* stored)
{
    if (asStored(mine) == asStored(theirs)) return mine;   // the same row, as this window holds it
    const bool mineAccepted = IsAcceptedRow(mine), theirsAccepted = IsAcceptedRow(theirs);
    if (mineAccepted != theirsAccepted) return mineAccepted ? mine : theirs;
    if (mineAccepted) return !mine.UPO.isEmpty() && theirs.UPO.isEmpty() ? mine : theirs;   // the one on file stays
    if (progressOf(mine) != progressOf(theirs)) return progressOf(mine) > progressOf(theirs) ? mine : theirs;
    const bool mineUnchanged = stored && asStored(mine) == asStored(*stored);
    return mineUnchanged ? theirs : mine;
}

} // namespace

std::vector<THistoryRow> MergeHistories(const std::vector<THistoryRow>& Stored, const std::vector<THistoryRow>& Mine,
                                        const std::vector<THistoryRow>& Theirs)
{
    const QStringList storedKeys = keysOf(Stored), mineKeys = keysOf(Mine), theirsKeys = keysOf(Theirs);
    QHash<QString, int> storedAt, mineAt, theirsAt;
    for (int i = 0; i < storedKeys.size(); ++i) storedAt.insert(storedKeys[i], i);
    for (int i = 0; i < mineKeys.size(); ++i) mineAt.insert(mineKeys[i], i);
    for (int i = 0; i < theirsKeys.size(); ++i) theirsAt.insert(theirsKeys[i], i);

    std::vector<THistoryRow> merged;
    QStringList mergedKeys;
    for (int i = 0; i < theirsKeys.size(); ++i) {
        const QString& key = theirsKeys[i];
        const auto m = mineAt.constFind(key);
        const auto s = storedAt.constFind(key);
        if (m == mineAt.constEnd()) {
            // Gone from this window's table after it was read: this window deleted or replaced it.
            if (s == storedAt.constEnd()) {
                merged.push_back(Theirs[size_t(i)]);
                mergedKeys.append(key);
            }
            continue;
        }
        merged.push_back(chosen(Mine[size_t(*m)], Theirs[size_t(i)], s == storedAt.constEnd() ? nullptr : &Stored[size_t(*s)]));
        mergedKeys.append(key);
    }
    int anchor = -1;   // where the last row of Mine stands in the merged rows
    for (int i = 0; i < mineKeys.size(); ++i) {
        const int at = mergedKeys.indexOf(mineKeys[i]);
        if (at >= 0) {
            anchor = at;
            continue;
        }
        const THistoryRow& row = Mine[size_t(i)];
        const auto s = storedAt.constFind(mineKeys[i]);
        if (s != storedAt.constEnd() && asStored(row) == asStored(Stored[size_t(*s)])) continue;   // gone elsewhere
        // After the row it followed here, and after the rows others filed before it.
        int q = anchor + 1;
        while (q < int(merged.size()) && row.DataCzas.isValid() && merged[size_t(q)].DataCzas.isValid() &&
               merged[size_t(q)].DataCzas < row.DataCzas)
            ++q;
        merged.insert(merged.begin() + q, row);
        mergedKeys.insert(q, mineKeys[i]);
        anchor = q;
    }
    return merged;
}
