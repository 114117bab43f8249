#include "lib/foundation/FolderNames.h"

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
        sep = sep > 0 ? path.lastIndexOf(QLatin1Char('/'), sep - 1) : -1;
    }
    return path.left(end) + result;
}

} // namespace folder_names
