/*
 * Collects names from two folders and from resource names into one list, then sorts it without
 * regard to case so that the last pass can drop duplicates by comparing neighbours only.
 */
#include "app/receipts/DigxList.h"

#include <QDir>
#include <algorithm>

namespace DigxList {

QStringList Names(const QString& programDir, const QStringList& resourceNames)
{
    QStringList all;
    for (const QString& folder : {programDir, QDir(programDir).filePath(QStringLiteral("DigX"))}) {
        QDir d(folder);
        if (!d.exists()) continue;
        d.setNameFilters({QStringLiteral("*.digx")});
        d.setFilter(QDir::Files | QDir::Hidden | QDir::System);
        all += d.entryList();
    }
    // The five-character suffix is replaced: "ABC_DIGX" becomes "ABC.DIGX". The bare name "_DIGX"
    // is skipped, as its size is not above 5.
    for (const QString& r : resourceNames)
        if (r.size() > 5 && r.right(5).toUpper() == QLatin1String("_DIGX"))
            all.append(r.left(r.size() - 5) + QStringLiteral(".DIGX"));
    std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList out;
    for (const QString& n : all)
        if (out.isEmpty() || QString::compare(out.last(), n, Qt::CaseInsensitive) != 0) out.append(n);
    return out;
}

} // namespace DigxList
