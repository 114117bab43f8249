#pragma once
// Schemas that a declaration names by address and that the program does not carry: kept in the private
// cache under host/path once fetched, so that the next generation of the form reads them offline. A
// missing copy is downloaded through the view's download layer (HTTPS with certificate checks, allowed
// servers only, the run's file and size limits, written whole or not at all).
#include <QByteArray>
#include <QString>
#include <atomic>

namespace SchemaFetch {

// Whether the reference is an address ("scheme://...") rather than a file name or a path.
bool IsAddress(const QString& reference);
// The schema at the address: the cached copy, else one downloaded into the cache. Raises AppError with
// a Polish reason naming the address (no connection, a server not allowed, a failed or refused
// download); nothing is left in the cache then.
QByteArray Fetch(const QString& address, const std::atomic<bool>* stop = nullptr);

} // namespace SchemaFetch
