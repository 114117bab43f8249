#include "lib/download/StyleResolver.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "lib/container/UResourceMan.h"
#include "lib/download/StyleDownload.h"
#include "lib/download/XslXsdLocation.h"
#include "lib/download/XsltSharedState.h"

namespace {

bool isAddress(const QString& r)
{
    return r.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           r.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString lastSegment(const QString& reference)
{
    // Compiled once: a stylesheet's imports are resolved one after the other.
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    QString r = reference;
    const qsizetype cut = r.indexOf(queryOrFragment);
    if (cut >= 0) r = r.left(cut);
    return QUrl::fromPercentEncoding(r.section(separator, -1).toUtf8());
}

} // namespace

StyleResolver::StyleResolver(bool network, const std::atomic<bool>* stop)
    : FNetwork(network), FStop(stop), FCache(XsltShared::BufferDir()), FReadOnly(XsltShared::ReadOnlyDir())
{
}

std::optional<XmlSource> StyleResolver::resolve(const QString& reference)
{
    if (reference.isEmpty()) return std::nullopt;
    if (isAddress(reference)) return fromAddress(reference);
    QString path = reference;
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) path = QUrl(path).toLocalFile();
    // A file of the cache's host tree (a relative reference inside a downloaded file) stands for its
    // address, so it is fetched like the address would be.
    const QString clean = QDir::cleanPath(path);
    // A file named by its place in one of the two folders (the stylesheet or schema an operation opens).
    const QFileInfo direct(clean);
    if (direct.isAbsolute() && direct.isFile() &&
        (direct.absolutePath() + u'/' == FCache || (!FReadOnly.isEmpty() && direct.absolutePath() + u'/' == FReadOnly)))
        return XmlSource{clean, {}, {}};
    if (clean.startsWith(FCache) && clean.mid(FCache.size()).contains(u'/'))
        return fromAddress(QStringLiteral("https://") + clean.mid(FCache.size()));
    return byName(lastSegment(reference));
}

std::optional<XmlSource> StyleResolver::fromAddress(const QString& address)
{
    const QString key = StyleDownload::CachePathOf(address);
    if (key.isEmpty()) {
        XsltShared::AddError(QStringLiteral("Nieprawidłowy adres pliku: %1<br>").arg(XsltShared::Html(address)));
        return std::nullopt;
    }
    const QString file = FCache + key;
    if (QFileInfo(file).isFile()) return XmlSource{file, {}, {}};
    if (!FNetwork) {
        // Receipt mode and offline work: what is not cached is looked for by name.
        return byName(lastSegment(address));
    }
    if (!XslXsdLocation::CheckInternetConnection()) {
        // Which imported file is missing, once per file.
        const QString line = QStringLiteral("Brak aktywnego połączenia z internetem.<br>Nie można pobrać wymaganego pliku %1!<br>")
                                 .arg(XsltShared::Html(address));
        if (!XsltShared::HasError(line)) XsltShared::AddError(line);
        return std::nullopt;
    }
    const StyleDownload::Result r = StyleDownload::DownloadFile(address, file, StyleDownload::Expect::XmlDocument, FStop);
    if (r.ok) return XmlSource{file, {}, {}};
    if (XsltShared::Stopped(FStop)) return std::nullopt;   // a stopped run reports nothing
    XslXsdLocation::AddDownloadError(address, r, address);
    return std::nullopt;
}

bool StyleResolver::availableWithoutNetwork(const QString& reference) const
{
    if (isAddress(reference)) {
        const QString key = StyleDownload::CachePathOf(reference);
        if (key.isEmpty()) return false;
        if (QFileInfo(FCache + key).isFile()) return true;
    }
    return byName(lastSegment(reference)).has_value();
}

std::optional<XmlSource> StyleResolver::byName(const QString& name) const
{
    if (!StyleDownload::IsSafeCacheName(name)) return std::nullopt;
    for (const QString& folder : {FCache, FReadOnly}) {
        if (folder.isEmpty()) continue;
        const QString file = folder + name;
        if (QFileInfo(file).isFile()) return XmlSource{file, {}, {}};
    }
    if (UResourceMan::ResExists(name)) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (UResourceMan::ResLoad(name, buffer)) return XmlSource{{}, buffer.data(), QStringLiteral("/xsd/") + name};
    }
    return std::nullopt;
}
