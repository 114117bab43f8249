#pragma once
// Lets libxml2 read local schema files (and the files they include or import) under the program's
// entity loader, which refuses every reference unless the running code puts a resolver in place.
#include "lib/download/XmlEntityLoader.h"

#include <QFileInfo>
#include <QUrl>

namespace fakes {

// A reference that is no local file (an import by its published address) is looked up by its file
// name in `folder`.
class LocalFileResolver : public XmlResolver {
public:
    explicit LocalFileResolver(QString folder = {}) : FFolder(std::move(folder)) {}
    std::optional<XmlSource> resolve(const QString& reference) override
    {
        QString path = reference.startsWith(QLatin1String("file:")) ? QUrl(reference).toLocalFile() : reference;
        if (!QFileInfo(path).isFile() && !FFolder.isEmpty())
            path = FFolder + QLatin1Char('/') + QUrl(reference).fileName();
        if (!QFileInfo(path).isFile()) return std::nullopt;
        return XmlSource{path, {}, path};
    }

private:
    QString FFolder;
};

} // namespace fakes
