/*
 * Works on paths as text with "/" between the parts and looks their names up on disk. longPath
 * rebuilds a path from its end, asking longFileName about each component. findFileIgnoringCase
 * tries the path as written and only then hands its parts to the recursive findParts. No state is
 * kept between calls.
 */
#include "lib/foundation/FolderNames.h"

#include <QDir>
#include <QFileInfo>

namespace folder_names {

QString normalDir(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

QString longFileName(const QString& path)
{
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return info.fileName();
}

QString longPath(const QString& path)
{
    QString result;
    qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
    qsizetype end = path.size();
    while (sep >= 0) {
        const QString prefix = path.left(end);
        result.prepend(QLatin1Char('/') + (end > sep + 1 ? longFileName(prefix) : QString()));
        end = sep;
        // A search from -1 would start again at the last character and the loop would not end, so
        // a separator at 0 stops it here.
        sep = sep > 0 ? path.lastIndexOf(QLatin1Char('/'), sep - 1) : -1;
    }
    return path.left(end) + result;
}

namespace {

// The file of parts[i..] under dir: at each level the entry of the exact name first, then those that
// differ from it only in letter case (in name order), each followed down until one leads to the file.
QString findParts(const QDir& dir, const QStringList& parts, qsizetype i)
{
    const bool last = i == parts.size() - 1;
    const QString& part = parts[i];
    QStringList candidates;
    if (part == QLatin1String(".") || part == QLatin1String("..")) {
        if (!last) candidates << part;
    } else {
        const QDir::Filters kind = (last ? QDir::Files : QDir::Dirs) | QDir::Hidden | QDir::System;
        const QStringList entries = dir.entryList(kind, QDir::Name);
        if (entries.contains(part)) candidates << part;
        for (const QString& e : entries)
            if (e != part && e.compare(part, Qt::CaseInsensitive) == 0) candidates << e;
    }
    // An empty result from one candidate moves on to the next: with folders "Data" and "data", a
    // file held only by "data" is still found when "Data" was asked for.
    for (const QString& c : candidates) {
        if (last) return dir.filePath(c);
        QDir next(dir);
        if (!next.cd(c)) continue;
        const QString found = findParts(next, parts, i + 1);
        if (!found.isEmpty()) return found;
    }
    return {};
}

} // namespace

QString findFileIgnoringCase(const QString& name, const QString& baseDir)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty()) return {};
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QString written = absolute || baseDir.isEmpty() ? path : QDir(baseDir).filePath(path);
    // With an empty baseDir this result stays relative, while the search below starts at the
    // absolute current folder and returns an absolute path.
    if (QFileInfo(written).isFile()) return written;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    return findParts(QDir(absolute ? QStringLiteral("/") : baseDir.isEmpty() ? QDir::currentPath() : baseDir), parts, 0);
}

} // namespace folder_names
