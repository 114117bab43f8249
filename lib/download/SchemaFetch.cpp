#include "lib/download/SchemaFetch.h"

#include <QFile>

#include "lib/download/CacheFiles.h"
#include "lib/download/StyleDownload.h"
#include "lib/download/XsltSharedState.h"
#include "platform/Error.h"
#include "platform/NetworkState.h"

namespace SchemaFetch {

namespace {

QByteArray readCached(const QString& root, const QString& key, const QString& address)
{
    if (std::optional<QByteArray> bytes = CacheFiles::Read(root, key, StyleDownload::kMaxFileBytes)) return *bytes;
    throw AppError(QStringLiteral("Nie można odczytać pliku %1 pobranego z adresu %2.").arg(root + key, address));
}

// The reason of a failed download, always naming the address.
QString failure(const QString& address, const StyleDownload::Result& r)
{
    if (!r.error.isEmpty())
        return r.error.contains(address) ? r.error : QStringLiteral("Nie można pobrać pliku %1: %2").arg(address, r.error);
    if (r.code == 202) return QStringLiteral("Błąd pobierania pliku: %1").arg(address);
    return QStringLiteral("Błąd połączenia z adresem: %1 (odpowiedź serwera: %2).").arg(address).arg(r.code);
}

} // namespace

bool IsAddress(const QString& reference)
{
    return reference.contains(QLatin1String("://"));
}

QByteArray Fetch(const QString& address, const std::atomic<bool>* stop, const Acceptance& accept)
{
    const QString key = StyleDownload::CachePathOf(address);
    if (key.isEmpty()) throw AppError(QStringLiteral("Nieprawidłowy adres schematu: %1").arg(address));
    const QString root = XsltShared::BufferDir();
    const QString file = root + key;
    switch (CacheFiles::Look(root, key)) {
    case CacheFiles::Found::File: {
        QByteArray cached = readCached(root, key, address);
        if (!accept || accept(cached).isEmpty()) return cached;
        // A copy the reader refuses is not kept: the server's copy may have been mended since.
        QFile::remove(file);
        break;
    }
    case CacheFiles::Found::Refused:
        throw AppError(QStringLiteral("Nie można odczytać pliku %1 pobranego z adresu %2: w pamięci podręcznej stoi tam "
                                      "dowiązanie lub plik innego rodzaju.")
                           .arg(file, address));
    case CacheFiles::Found::Missing:
        break;
    }
    if (!CacheFiles::FoldersArePlain(root, key))
        throw AppError(QStringLiteral("Nie można zapisać pliku %1 pobranego z adresu %2: folder pamięci podręcznej jest "
                                      "dowiązaniem.")
                           .arg(file, address));

    // Refused before anything else is tried: a server not allowed is never connected to. A run made
    // here nests in the current one (the allowed servers are the same) and counts nothing.
    if (const QString refused = StyleDownload::DownloadRun().refusedHost(address); !refused.isEmpty())
        throw AppError(refused);
    if (!network::InternetConnected())
        throw AppError(QStringLiteral("Brak aktywnego połączenia z internetem. Nie można pobrać wymaganego pliku %1!").arg(address));
    const StyleDownload::Result r = StyleDownload::DownloadFile(address, file, StyleDownload::Expect::Schema, stop, accept);
    if (!r.ok) throw AppError(failure(address, r));
    return readCached(root, key, address);
}

} // namespace SchemaFetch
