/*
 * Downloads single files or pages over HTTPS within the limits of a run, and maps addresses to
 * cache paths. Both fetches rewrite the address, ask the run to admit it, and stream the answer
 * through a capped sink under a deadline cut to the run's remaining time. The bytes received are
 * then charged to the run, also after a failed transfer. A file passes through a temporary file
 * and the content checks before it replaces its target, whereas a page stays in memory. The
 * outermost run on a thread is shared through a thread-local pointer, so fetches made during its
 * life add up against one set of limits.
 */
#include "lib/download/StyleDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "lib/download/XsltSharedState.h"
#include "lib/foundation/XmlHandles.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/ReplaceFile.h"

namespace StyleDownload {

namespace {

// A sink that refuses bytes beyond a cap, so an oversize answer is cut off while it arrives,
// whether or not the server announced a length.
class CappedSink : public QIODevice {
public:
    // Opened here because QIODevice rejects writes while closed. With a null target the bytes
    // collect in `memory`; otherwise the target must outlive the sink.
    CappedSink(QIODevice* target, qint64 cap) : FTarget(target), FCap(cap) { open(QIODevice::WriteOnly); }
    bool overflowed() const { return FOverflow; }
    QByteArray memory;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        // A chunk that would cross the cap is refused whole, not trimmed: with a cap of 100 and 90
        // written, a chunk of 20 fails and 90 stay. Reaching the cap exactly is allowed.
        if (FWritten + len > FCap) {
            FOverflow = true;
            return -1;
        }
        FWritten += len;
        if (!FTarget) {
            memory.append(data, len);
            return len;
        }
        return FTarget->write(data, len);
    }

private:
    QIODevice* FTarget;
    qint64 FCap;
    qint64 FWritten = 0;
    bool FOverflow = false;
};

const char* kXslNs = "http://www.w3.org/1999/XSL/Transform";
const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";

QString tooLarge(const QString& address, qint64 cap)
{
    return QStringLiteral("Plik %1 przekracza dopuszczalny rozmiar %2 MB.").arg(address).arg(cap / (1024 * 1024));
}

// The outermost live run of this thread, not owned here; each thread counts on its own.
thread_local DownloadRun* tRun = nullptr;

// The run a fetch counts against: the thread's, else one made for this fetch alone.
class RunOfFetch {
public:
    // A run made by emplace registers itself as the thread's current one, so a second call returns
    // that same run instead of building another.
    DownloadRun& run() { return DownloadRun::current() ? *DownloadRun::current() : FOwn.emplace(); }

private:
    std::optional<DownloadRun> FOwn;
};

// Says why the answer was cut off: the file's own cap or what the run had left.
QString overflowReason(const QString& address, qint64 cap, qint64 perFileCap, const DownloadRun& run)
{
    // A cap below the per-file cap can only come from the run's remainder: with 10 MB per file and
    // 4 MB left, cap is 4 MB and the total is blamed.
    if (cap < perFileCap)
        return QStringLiteral("Przekroczono dopuszczalną łączną wielkość pobieranych plików (%1 MB); plik %2 nie został pobrany.")
            .arg(run.limits().maxDownloadBytes / (1024 * 1024))
            .arg(address);
    return tooLarge(address, perFileCap);
}

// The folders that making `folder` would create, deepest first, so that a failed download can take them
// away again.
QStringList missingFolders(const QString& folder)
{
    // Has to be collected before mkpath, since afterwards nothing would be missing. The walk ends
    // at the first existing ancestor, or where a path is its own parent.
    QStringList missing;
    QString f = QDir::cleanPath(folder);
    while (!f.isEmpty() && !QFileInfo::exists(f)) {
        missing << f;
        const QString parent = QFileInfo(f).path();
        if (parent == f) break;
        f = parent;
    }
    return missing;
}

// Removes the folders a failed download made (only while they are empty).
class MadeFolders {
public:
    explicit MadeFolders(QStringList folders) : FFolders(std::move(folders)) {}
    ~MadeFolders()
    {
        if (FKeep) return;
        // The list runs deepest first, so once one folder cannot be removed its parents are not
        // empty either, and the loop stops.
        for (const QString& f : FFolders)
            if (!QDir().rmdir(f)) break;
    }
    void keep() { FKeep = true; }

private:
    QStringList FFolders;
    bool FKeep = false;
};

} // namespace

DownloadRun::DownloadRun() : FOuter(tRun), FLimits(ViewLimits::Read()), FStartedMs(Clock::instance().monotonicMs())
{
    // A nested run does not take over the thread's slot: current() keeps returning the outer one,
    // which goes on counting.
    if (!FOuter) tRun = this;
}

DownloadRun::~DownloadRun()
{
    // Only the run that took the slot gives it back; the end of a nested run leaves the outer one
    // in place.
    if (tRun == this) tRun = FOuter;
}

DownloadRun* DownloadRun::current() { return tRun; }

QString DownloadRun::refusedHost(const QString& address) const
{
    // The host is judged on the rewritten address, the same one that will be requested. An
    // unsupported scheme yields an empty host, and the message then shows the address itself.
    const QUrl url(FetchAddress(address));
    if (ViewLimits::HostAllowed(url.host(), FLimits.allowedHosts)) return {};
    return QStringLiteral("Serwer %1 nie należy do dozwolonych serwerów; plik %2 nie został pobrany.")
        .arg(url.host().isEmpty() ? address : url.host(), address);
}

// Returns "" and sets `cap` when the fetch may start, else the reason, with `cap` untouched. The
// caller must follow an admitted fetch with account(), or its bytes never lower what is left.
QString DownloadRun::admit(const QString& address, qint64 perFileCap, qint64& cap)
{
    if (const QString refused = refusedHost(address); !refused.isEmpty()) return refused;
    if (FFiles >= FLimits.maxDownloadFiles)
        return QStringLiteral("Przekroczono dopuszczalną liczbę pobieranych plików (%1); plik %2 nie został pobrany.")
            .arg(FLimits.maxDownloadFiles)
            .arg(address);
    const qint64 left = FLimits.maxDownloadBytes - FBytes;
    if (left <= 0)
        return QStringLiteral("Przekroczono dopuszczalną łączną wielkość pobieranych plików (%1 MB); plik %2 nie został pobrany.")
            .arg(FLimits.maxDownloadBytes / (1024 * 1024))
            .arg(address);
    if (timeIsUp()) return timeIsUpReason(address);
    // Counted on admission, after the checks, so a refused address uses up no file while a
    // download that fails later does.
    ++FFiles;
    cap = std::min(perFileCap, left);
    return {};
}

qint64 DownloadRun::msLeft() const
{
    return FLimits.maxDownloadSec * 1000 - msUsed();
}

qint64 DownloadRun::msUsed() const { return Clock::instance().monotonicMs() - FStartedMs; }

// Moves the start back so that msUsed() reads `ms` from now on; 5000 makes the run look five
// seconds old.
void DownloadRun::setMsUsed(qint64 ms) { FStartedMs = Clock::instance().monotonicMs() - ms; }

bool DownloadRun::timeIsUp() const { return msLeft() <= 0; }

QString DownloadRun::timeIsUpReason(const QString& address) const
{
    return QStringLiteral("Przekroczono dopuszczalny łączny czas pobierania plików (%1 s); plik %2 nie został pobrany.")
        .arg(FLimits.maxDownloadSec)
        .arg(address);
}

int DownloadRun::requestDeadlineSec(int configured) const
{
    // With 1500 ms left this gives 2 s, which a configured 30 s is cut down to. The result is
    // never below 1, even when the time is used up.
    const qint64 left = (std::max<qint64>(msLeft(), 0) + 999) / 1000;   // a started second counts whole
    return static_cast<int>(std::clamp<qint64>(left, 1, std::max(configured, 1)));
}

QString FetchAddress(const QString& address)
{
    const QString a = address.trimmed();
    if (a.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        // http's own port written out would send the https request to port 80.
        QString rest = a.mid(7);
        static const QRegularExpression endOfAuthority(QStringLiteral("[/?#]"));
        const qsizetype end = rest.indexOf(endOfAuthority);
        // Only the authority is looked at, so ":80" in a path stays. In "crd.gov.pl:80/a.xsd"
        // `end` is 13, and the 3 characters from 10 on go, leaving "crd.gov.pl/a.xsd".
        if ((end < 0 ? rest : rest.left(end)).endsWith(QLatin1String(":80"))) rest.remove((end < 0 ? rest.size() : end) - 3, 3);
        return QStringLiteral("https://") + rest;
    }
    if (a.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) return a;
    return {};
}

bool IsSafeCacheName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

QString CachePathOf(const QString& address)
{
    const QString fetch = FetchAddress(address);
    if (fetch.isEmpty()) return {};
    const QUrl url(fetch);
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty() || !IsSafeCacheName(host)) return {};
    // The cache keeps a file by host and path alone: what else would tell two addresses apart is refused.
    const QUrl written(address.trimmed());
    // The port is checked on the address as written, because the rewrite has already dropped ":80"
    // from an http one. Port 443 written on an http address is refused.
    const int ownPort = written.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty() || (written.port() != -1 && written.port() != ownPort))
        return {};
    // Each segment is decoded on its own, and none may be empty: "a%2Fb.xsl" against "a/b.xsl", or "a//b.xsl"
    // against "a/b.xsl", are other addresses that one file of the cache could not tell apart.
    const QStringList encoded = url.path(QUrl::FullyEncoded).split(u'/');
    // An absolute path splits into an empty first part and at least one more; an address with no
    // path gives a single part and is refused.
    if (encoded.size() < 2 || !encoded.front().isEmpty()) return {};
    QStringList segments;
    for (qsizetype i = 1; i < encoded.size(); ++i) {
        const QString segment = QUrl::fromPercentEncoding(encoded[i].toUtf8());
        // Tested after decoding, so "%2E%2E" is caught as ".." and "a%2Fb" as a name with a slash.
        // A trailing "/" leaves an empty segment and is refused too.
        if (!IsSafeCacheName(segment)) return {};
        segments.append(segment);
    }
    return host + u'/' + segments.join(u'/');
}

QString CheckDocument(const QByteArray& bytes, Expect expect)
{
    // XML_PARSE_NONET keeps libxml2 from going to the network for anything the document refers to;
    // its own messages are silenced because the caller gets a reason instead.
    const xmlh::DocPtr doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return QStringLiteral("pobrany plik nie jest poprawnym dokumentem XML");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    QString reason;
    const char* ns = root && root->ns && root->ns->href ? reinterpret_cast<const char*>(root->ns->href) : "";
    const QByteArray name = root ? QByteArray(reinterpret_cast<const char*>(root->name)) : QByteArray();
    switch (expect) {
    case Expect::Stylesheet:
        // The namespace is compared, not the prefix, and XSLT allows both root names. A missing
        // root leaves `ns` and `name` empty and so fails here as well.
        if (qstrcmp(ns, kXslNs) != 0 || (name != "stylesheet" && name != "transform"))
            reason = QStringLiteral("pobrany plik nie jest arkuszem stylów XSLT");
        break;
    case Expect::Schema:
        if (qstrcmp(ns, kXsdNs) != 0 || name != "schema") reason = QStringLiteral("pobrany plik nie jest schematem XSD");
        break;
    case Expect::XmlDocument:
        if (!root) reason = QStringLiteral("pobrany plik nie ma głównego elementu");
        break;
    }
    return reason;
}

// On success `ok` is true and the target holds the checked bytes. On failure an older target is
// not touched by the steps before the final replacement, and `error` tells the reason, except for
// a status other than 200, where only `code` does.
Result DownloadFile(const QString& address, const QString& target, Expect expect, const std::atomic<bool>* stop,
                    const std::function<QString(const QByteArray&)>& accept)
{
    Result result;
    const QString fetch = FetchAddress(address);
    if (fetch.isEmpty()) {
        result.error = QStringLiteral("Nieobsługiwany adres: %1").arg(address);
        return result;
    }
    // A name with a way up in it is never written, wherever it would land.
    if (target.split(u'/').contains(QLatin1String(".."))) {
        result.error = QStringLiteral("Nieprawidłowa nazwa pliku: %1").arg(target);
        return result;
    }
    RunOfFetch ofFetch;
    DownloadRun& run = ofFetch.run();
    qint64 cap = 0;
    result.error = run.admit(address, kMaxFileBytes, cap);
    if (!result.error.isEmpty()) return result;
    const QString folder = QFileInfo(target).absolutePath();
    // Declared before the temporary file, so on any early return its destructor runs after that
    // file is gone.
    MadeFolders made(missingFolders(folder));
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("Nie można utworzyć folderu %1.").arg(folder);
        return result;
    }
    // Made after `made`, so gone before it looks whether the folders it stands in are empty.
    QTemporaryFile temp(folder + QStringLiteral("/.pobieranie-XXXXXX"));
    if (!temp.open()) {
        result.error = QStringLiteral("Nie można utworzyć pliku tymczasowego w folderze %1.").arg(folder);
        return result;
    }
    CappedSink sink(&temp, cap);
    try {
        auto client = XsltShared::MakeHttpClient();
        client->StopFlag = stop;
        client->DeadlineSec = run.requestDeadlineSec(client->DeadlineSec);
        result.code = client->Get(fetch, &sink);
        // Charged before the status is looked at, so the body of an error page also counts against
        // the run's total.
        run.account(temp.size());
    } catch (const AppError& e) {
        run.account(temp.size());
        // The cap and the run's time are tested before the client's message is used, so a transfer
        // cut off by a limit names that limit.
        result.error = sink.overflowed() ? overflowReason(address, cap, kMaxFileBytes, run)
                       : run.timeIsUp()  ? run.timeIsUpReason(address)
                                         : e.message();
        return result;
    }
    if (result.code != 200) return result;
    // The file is read back through a second handle, which would miss bytes still sitting in the
    // first one's buffer.
    temp.flush();
    QFile reread(temp.fileName());
    if (!reread.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Nie można odczytać pobranego pliku %1.").arg(address);
        return result;
    }
    const QByteArray bytes = reread.readAll();
    const QString reason = CheckDocument(bytes, expect);
    if (!reason.isEmpty()) {
        result.error = QStringLiteral("Nieprawidłowy plik %1: %2.").arg(address, reason);
        return result;
    }
    if (accept) {
        // Runs on the same bytes that are written below, and before the replacement, so a refused
        // download never displaces an older copy.
        result.error = accept(bytes);
        if (!result.error.isEmpty()) return result;
    }
    // Put in place over any older copy in one step (a link in the cache is replaced, never followed out
    // of it); the download's own temporary file goes with `temp`.
    if (!replaceFileContents(target, bytes, &result.error, LinkAtName::Replace)) return result;
    made.keep();
    result.ok = true;
    return result;
}

// Returns the body whatever the HTTP status, which the caller must read from `code`. Refusals and
// transfer failures are thrown, and `code` is then not assigned.
QByteArray FetchPage(const QString& address, int& code, const std::atomic<bool>* stop)
{
    const QString fetch = FetchAddress(address);
    if (fetch.isEmpty()) throw AppError(QStringLiteral("Nieobsługiwany adres: %1").arg(address));
    RunOfFetch ofFetch;
    DownloadRun& run = ofFetch.run();
    qint64 cap = 0;
    if (const QString refused = run.admit(address, kMaxPageBytes, cap); !refused.isEmpty()) throw AppError(refused);
    CappedSink sink(nullptr, cap);
    try {
        auto client = XsltShared::MakeHttpClient();
        client->StopFlag = stop;
        client->DeadlineSec = run.requestDeadlineSec(client->DeadlineSec);
        code = client->Get(fetch, &sink);
    } catch (const AppError& e) {
        run.account(sink.memory.size());
        if (sink.overflowed()) throw AppError(overflowReason(address, cap, kMaxPageBytes, run));
        if (run.timeIsUp()) throw AppError(run.timeIsUpReason(address));
        // Neither limit was hit, so the client's own error goes on unchanged.
        throw;
    }
    run.account(sink.memory.size());
    return sink.memory;
}

} // namespace StyleDownload
