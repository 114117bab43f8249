#include "lib/download/SchemaFetch.h"

#include <QFile>
#include <QFileInfo>

#include "lib/download/StyleDownload.h"
#include "lib/download/XsltSharedState.h"
#include "platform/Error.h"
#include "platform/NetworkState.h"

namespace SchemaFetch {

namespace {

QByteArray readCached(const QString& file, const QString& address)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > StyleDownload::kMaxFileBytes)
        throw AppError(QStringLiteral("Nie można odczytać pliku %1 pobranego z adresu %2.").arg(file, address));
    return f.readAll();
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

QByteArray Fetch(const QString& address, const std::atomic<bool>* stop)
{
    const QString key = StyleDownload::CachePathOf(address);
    if (key.isEmpty()) throw AppError(QStringLiteral("Nieprawidłowy adres schematu: %1").arg(address));
    const QString file = XsltShared::BufferDir() + key;
    if (QFileInfo(file).isFile()) return readCached(file, address);

    // Refused before anything else is tried: a server not allowed is never connected to. A run made
    // here nests in the current one (the allowed servers are the same) and counts nothing.
    if (const QString refused = StyleDownload::DownloadRun().refusedHost(address); !refused.isEmpty())
        throw AppError(refused);
    if (!network::InternetConnected())
        throw AppError(QStringLiteral("Brak aktywnego połączenia z internetem. Nie można pobrać wymaganego pliku %1!").arg(address));
    const StyleDownload::Result r = StyleDownload::DownloadFile(address, file, StyleDownload::Expect::Schema, stop);
    if (!r.ok) throw AppError(failure(address, r));
    return readCached(file, address);
}

} // namespace SchemaFetch
