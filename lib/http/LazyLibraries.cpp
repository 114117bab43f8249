#include "lib/http/LazyLibraries.h"

#include "platform/DynLib.h"
#include "platform/Error.h"

namespace {

// Loaded once and kept for the rest of the process, as a library linked at start would be.
const DynLib& loaded(DynLib& lib, const QString& path)
{
    if (!lib.isLoaded() && !lib.load(path))
        throw AppError(QStringLiteral("Nie można załadować biblioteki %1: %2").arg(path, lib.lastError()));
    return lib;
}

template <typename Fn> void bind(const DynLib& lib, Fn& fn, const char* name)
{
    fn = lib.function<Fn>(name);
    if (!fn) throw AppError(QStringLiteral("Biblioteka %1 nie zawiera funkcji %2.").arg(lib.path(), QLatin1String(name)));
}

} // namespace

// A failed load throws out of the static's initialisation, so the next use tries again.
const CurlLibrary& CurlLibrary::get()
{
    static const CurlLibrary library;
    return library;
}

CurlLibrary::CurlLibrary()
{
    static DynLib curl;
    const DynLib& lib = loaded(curl, QStringLiteral(DRAVIX_LIBCURL_PATH));
    CURLcode (*global_init)(long) = nullptr;
    bind(lib, global_init, "curl_global_init");
    bind(lib, easy_init, "curl_easy_init");
    bind(lib, easy_cleanup, "curl_easy_cleanup");
    bind(lib, easy_reset, "curl_easy_reset");
    bind(lib, easy_setopt, "curl_easy_setopt");
    bind(lib, easy_getinfo, "curl_easy_getinfo");
    bind(lib, easy_perform, "curl_easy_perform");
    bind(lib, easy_strerror, "curl_easy_strerror");
    bind(lib, slist_append, "curl_slist_append");
    bind(lib, slist_free_all, "curl_slist_free_all");
    global_init(CURL_GLOBAL_DEFAULT);
}

const OpenSslLibrary& OpenSslLibrary::get()
{
    static const OpenSslLibrary library;
    return library;
}

OpenSslLibrary::OpenSslLibrary()
{
    // Looked up in libssl and what it loads, libcrypto.
    static DynLib ssl;
    const DynLib& lib = loaded(ssl, QStringLiteral(DRAVIX_LIBSSL_PATH));
#define DRAVIX_OPENSSL_BIND(name) bind(lib, name, #name);
    DRAVIX_OPENSSL_FUNCTIONS(DRAVIX_OPENSSL_BIND)
#undef DRAVIX_OPENSSL_BIND
}
