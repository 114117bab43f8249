#include "declaration/schema/XsdFolderResolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString FindSchemaInFolders(const QString& reference, const QStringList& folders)
{
    QString name = reference;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (!dir.exists())
            continue;
        QFileInfo exact(dir.filePath(name));
        if (exact.isFile())
            return exact.absoluteFilePath();
        const QStringList entries = dir.entryList(QDir::Files);
        for (const QString& e : entries)
            if (e.compare(name, Qt::CaseInsensitive) == 0)
                return dir.absoluteFilePath(e);
    }
    return QString();
}

TGetStreamEvent XSDFolderResolver(const QStringList& folders)
{
    return [folders](QObject*, const QString& url, std::unique_ptr<QIODevice>& stream) {
        const QString path = FindSchemaInFolders(url, folders);
        if (path.isEmpty())
            return;
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::ReadOnly))
            stream = std::move(file);
    };
}
