/*
 * Resolves schema references against local folders: a reference is cut to its last path segment,
 * the folders are tried in order, and the first match is opened as the reader's stream.
 */
#include "declaration/schema/XsdFolderResolver.h"

#include "lib/foundation/FolderNames.h"

#include <QFile>
#include <QFileInfo>

QString FindSchemaInFolders(const QString& reference, const QStringList& folders)
{
    QString name = reference;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);   // "", "." and ".." name no file
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir())
            continue;
        const QString found = folder_names::findFileIgnoringCase(name, folder);
        if (!found.isEmpty())
            return QFileInfo(found).absoluteFilePath();
    }
    return QString();
}

TGetStreamEvent XSDFolderResolver(const QStringList& folders)
{
    return [folders](QObject*, const QString& url, std::unique_ptr<QIODevice>& stream) {
        const QString path = FindSchemaInFolders(url, folders);
        // The stream is left as it came when no folder has the file; a failed open below does the
        // same.
        if (path.isEmpty())
            return;
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::ReadOnly))
            stream = std::move(file);
    };
}
