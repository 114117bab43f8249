#pragma once
// Fetching of the ministry's stylesheets and schemas into the private cache. Addresses given as
// "http://" are fetched as "https://" with the same host and path, through the HTTPS client (certificate
// checks on). A download goes to a temporary file beside its target; only a complete answer 200 that
// parses as XML with the expected root is renamed into place, so a failed download caches nothing.
// The size of a download is capped as the bytes arrive.
// Every fetch goes only to a server of the allow-list (ViewLimits) and counts against the run it belongs to.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "lib/download/ViewLimits.h"
#include "lib/http/CertificateBox.h"

namespace StyleDownload {

inline constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;   // one stylesheet or schema
inline constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;    // a namespace page

// What a downloaded file must be.
enum class Expect {
    Stylesheet,      // root xsl:stylesheet or xsl:transform
    Schema,          // root xs:schema
    XmlDocument,     // any well-formed document (imports and documents a stylesheet reads)
};

// The address to fetch: "http://" becomes "https://"; "https://" stays; anything else gives "".
QString FetchAddress(const QString& address);
// True for a name that can stand as one file in the cache: not empty, not "." or "..", no "/", "\"
// or NUL.
bool IsSafeCacheName(const QString& name);
// "host/path" of an http or https address, the place of an imported file in the cache; "" when the
// address has no host or a segment of its path is not a safe name, and for an address that the path
// would not tell apart from others: one with a query, a fragment, a user name or a port other than its
// scheme's own, an empty segment ("a//b.xsl", a path ending in "/") or an encoded "/" ("a%2Fb.xsl").
QString CachePathOf(const QString& address);

struct Result {
    int code = 0;        // HTTP status (0: no answer)
    bool ok = false;     // the file is in place
    QString error;       // Polish reason when the request or a check failed (not for a status)
};

// One run of the view (an identification with its location, a validation, a transformation) downloads
// at most the files and bytes the limits allow. Runs are per thread and nest: a run started inside
// another counts for the outer one. A fetch outside any run is a run of its own.
class DownloadRun {
public:
    DownloadRun();
    ~DownloadRun();
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    // The run of this thread (nullptr outside any).
    static DownloadRun* current();
    // "" when the address's server is one of the allowed ones, else the Polish reason (nothing counted).
    QString refusedHost(const QString& address) const;
    // "" when the address may be fetched now, else the Polish reason; `cap` gets the most bytes the fetch
    // may take.
    QString admit(const QString& address, qint64 perFileCap, qint64& cap);
    void account(qint64 bytes) { FBytes += bytes; }
    qint64 filesUsed() const { return FFiles; }
    qint64 bytesUsed() const { return FBytes; }
    // What the run has taken so far, where part of it ran in another process.
    void setUsed(qint64 files, qint64 bytes)
    {
        FFiles = files;
        FBytes = bytes;
    }
    // The time the run has taken so far; set where part of it ran in another process.
    qint64 msUsed() const;
    void setMsUsed(qint64 ms);
    const ViewLimits::Limits& limits() const { return FLimits; }
    // The longest one request of this run may take: what is left of the run's time, at most `configured`.
    int requestDeadlineSec(int configured) const;
    // Whether the run's time is over, and the Polish reason naming the address.
    bool timeIsUp() const;
    QString timeIsUpReason(const QString& address) const;

private:
    qint64 msLeft() const;

    DownloadRun* FOuter;
    CertificateBoxScope FCertificateBoxes;   // a refused certificate is told once a run
    ViewLimits::Limits FLimits;
    qint64 FFiles = 0, FBytes = 0;
    qint64 FStartedMs;   // on the monotonic clock
};

// Downloads the address into the target file (created or replaced only on success). `stop` aborts.
// `accept`, when given, judges the bytes further ("" takes them, else the Polish reason): a file it
// refuses is not kept.
Result DownloadFile(const QString& address, const QString& target, Expect expect,
                    const std::atomic<bool>* stop = nullptr,
                    const std::function<QString(const QByteArray&)>& accept = {});
// GET of a page into memory, capped; `code` gets the status. Raises AppError on transport failures.
QByteArray FetchPage(const QString& address, int& code, const std::atomic<bool>* stop = nullptr);

// Checks bytes as the Expect says (parsed without network, DTD or entities); "" when they pass,
// else the Polish reason.
QString CheckDocument(const QByteArray& bytes, Expect expect);

} // namespace StyleDownload
