#pragma once
// Schemas that a declaration names by address and that the program does not carry: kept in the private
// cache under host/path once fetched, so that the next generation of the form reads them offline. A
// missing copy is downloaded through the view's download layer (HTTPS with certificate checks, allowed
// servers only, the run's file, size and time limits, written whole or not at all).
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

namespace SchemaFetch {

// "" when the reader takes the schema's bytes, else its Polish reason (naming the address).
using Acceptance = std::function<QString(const QByteArray& bytes)>;

// Whether the reference is an address ("scheme://...") rather than a file name or a path.
bool IsAddress(const QString& reference);
// The schema at the address: the cached copy, else one downloaded into the cache. A copy is kept only
// when `accept` takes it (a cached copy it refuses is dropped and fetched again). Raises AppError with
// a Polish reason naming the address (no connection, a server not allowed, a failed or refused
// download, an address the cache cannot keep apart from another); nothing is left in the cache then.
QByteArray Fetch(const QString& address, const std::atomic<bool>* stop = nullptr, const Acceptance& accept = {});

} // namespace SchemaFetch
