#include "lib/http/CurlLibrary.h"

#include "platform/DynLib.h"
#include "platform/Error.h"

namespace {

// By its full name in the system's library folder (found when the program was built): a library is
// never looked for in a search path.
const QString kLibcurlPath = QStringLiteral(DRAVIX_LIBCURL_PATH);

template <typename Fn> void bind(const DynLib& lib, Fn& fn, const char* name)
{
    fn = lib.function<Fn>(name);
    if (!fn) throw AppError(QStringLiteral("Biblioteka %1 nie zawiera funkcji %2.").arg(kLibcurlPath, QLatin1String(name)));
}

} // namespace

const CurlLibrary& CurlLibrary::get()
{
    // A failed load throws out of the initialisation, so the next request tries again.
    static const CurlLibrary library;
    return library;
}

CurlLibrary::CurlLibrary()
{
    // Kept loaded for the rest of the process, as a library linked at start would be.
    static DynLib lib;
    if (!lib.isLoaded() && !lib.load(kLibcurlPath))
        throw AppError(QStringLiteral("Nie można załadować biblioteki %1: %2").arg(kLibcurlPath, lib.lastError()));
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
