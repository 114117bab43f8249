#include "lib/download/StyleResolver.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "lib/container/UResourceMan.h"
#include "lib/download/CacheFiles.h"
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

// The copy kept for the address, read here rather than by the parser, so never through a link that
// stands there meanwhile; a link or an unreadable copy is reported.
std::optional<XmlSource> cachedCopy(const QString& cache, const QString& key, const QString& address)
{
    if (std::optional<QByteArray> bytes = CacheFiles::Read(cache, key, StyleDownload::kMaxFileBytes))
        return XmlSource{{}, *bytes, cache + key};
    XsltShared::AddError(QStringLiteral("Nie można odczytać pliku %1 pobranego z adresu %2.<br>")
                             .arg(XsltShared::Html(cache + key), XsltShared::Html(address)));
    return std::nullopt;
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
    if (direct.isAbsolute() && direct.absolutePath() + u'/' == FCache &&
        CacheFiles::Look(FCache, direct.fileName()) != CacheFiles::Found::Missing)
        return cachedCopy(FCache, direct.fileName(), clean);
    if (direct.isAbsolute() && direct.isFile() && !FReadOnly.isEmpty() && direct.absolutePath() + u'/' == FReadOnly)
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
    switch (CacheFiles::Look(FCache, key)) {
    case CacheFiles::Found::File:
    case CacheFiles::Found::Refused:
        return cachedCopy(FCache, key, address);
    case CacheFiles::Found::Missing:
        break;
    }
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
    if (!CacheFiles::FoldersArePlain(FCache, key)) {
        XsltShared::AddError(QStringLiteral("Nie można zapisać pliku %1: folder pamięci podręcznej jest dowiązaniem.<br>")
                                 .arg(XsltShared::Html(file)));
        return std::nullopt;
    }
    const StyleDownload::Result r = StyleDownload::DownloadFile(address, file, StyleDownload::Expect::XmlDocument, FStop);
    if (r.ok) return cachedCopy(FCache, key, address);
    if (XsltShared::Stopped(FStop)) return std::nullopt;   // a stopped run reports nothing
    XslXsdLocation::AddDownloadError(address, r, address);
    return std::nullopt;
}

bool StyleResolver::availableWithoutNetwork(const QString& reference) const
{
    if (isAddress(reference)) {
        const QString key = StyleDownload::CachePathOf(reference);
        if (key.isEmpty()) return false;
        if (CacheFiles::Look(FCache, key) == CacheFiles::Found::File) return true;
    }
    return byName(lastSegment(reference)).has_value();
}

std::optional<XmlSource> StyleResolver::byName(const QString& name) const
{
    if (!StyleDownload::IsSafeCacheName(name)) return std::nullopt;
    if (!FCache.isEmpty())
        if (std::optional<QByteArray> bytes = CacheFiles::Read(FCache, name, StyleDownload::kMaxFileBytes))
            return XmlSource{{}, *bytes, FCache + name};
    if (!FReadOnly.isEmpty() && QFileInfo(FReadOnly + name).isFile()) return XmlSource{FReadOnly + name, {}, {}};
    if (UResourceMan::ResExists(name)) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (UResourceMan::ResLoad(name, buffer)) return XmlSource{{}, buffer.data(), QStringLiteral("/xsd/") + name};
    }
    return std::nullopt;
}
