#include "lib/download/SchemaResolver.h"

#include <QDir>
#include <QUrl>

#include "lib/download/SchemaFetch.h"
#include "lib/download/SchemaSources.h"
#include "lib/download/XsltSharedState.h"

SchemaResolver::SchemaResolver(const QString& programFolder, bool network, const std::atomic<bool>* stop)
    : FView(network, stop), FProgramFolder(programFolder), FCache(XsltShared::BufferDir())
{
}

namespace {

// "/xsd/NAME", also on a server: the program's copies of the ministry's schemas name their neighbours
// so, and such a name is looked up by the name alone (as the generator does).
bool namesByName(const QString& path) { return path.startsWith(QLatin1String("/xsd/"), Qt::CaseInsensitive); }

} // namespace

std::optional<XmlSource> SchemaResolver::resolve(const QString& reference)
{
    QString address = reference;
    if (!SchemaFetch::IsAddress(reference)) {
        QString path = reference;
        if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) path = QUrl(path).toLocalFile();
        const QString clean = QDir::cleanPath(path);
        if (namesByName(clean))
            address.clear();
        else if (!FCache.isEmpty() && clean.startsWith(FCache) && clean.mid(FCache.size()).contains(u'/'))
            address = QStringLiteral("http://") + clean.mid(FCache.size());   // a file of the cache's host tree
        else
            return FView.resolve(reference);
    }
    const QUrl url(address, QUrl::TolerantMode);
    const bool byName = address.isEmpty() || namesByName(url.path());
    const QString lookup = byName ? QUrl(reference, QUrl::TolerantMode).fileName() : address;
    if (std::optional<SchemaSources::Found> found =
            SchemaSources::OnDiskOrCarried(lookup, SchemaSources::DiskFolders(FProgramFolder)))
        return XmlSource{{}, found->bytes, byName ? QStringLiteral("/xsd/") + lookup : address};
    return FView.resolve(reference);
}
