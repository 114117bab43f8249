#include "lib/download/StyleDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>

#include "lib/foundation/XmlHandles.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Error.h"

namespace StyleDownload {

namespace {

// A sink that refuses bytes beyond a cap, so an oversize answer is cut off while it arrives,
// whether or not the server announced a length.
class CappedSink : public QIODevice {
public:
    CappedSink(QIODevice* target, qint64 cap) : FTarget(target), FCap(cap) { open(QIODevice::WriteOnly); }
    bool overflowed() const { return FOverflow; }
    QByteArray memory;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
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

} // namespace

QString FetchAddress(const QString& address)
{
    const QString a = address.trimmed();
    if (a.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) return QStringLiteral("https://") + a.mid(7);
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
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) return {};
    for (const QString& s : segments)
        if (!IsSafeCacheName(s)) return {};
    return host + u'/' + segments.join(u'/');
}

QString CheckDocument(const QByteArray& bytes, Expect expect)
{
    const xmlh::DocPtr doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return QStringLiteral("pobrany plik nie jest poprawnym dokumentem XML");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    QString reason;
    const char* ns = root && root->ns && root->ns->href ? reinterpret_cast<const char*>(root->ns->href) : "";
    const QByteArray name = root ? QByteArray(reinterpret_cast<const char*>(root->name)) : QByteArray();
    switch (expect) {
    case Expect::Stylesheet:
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

Result DownloadFile(const QString& address, const QString& target, Expect expect, const std::atomic<bool>* stop)
{
    Result result;
    const QString fetch = FetchAddress(address);
    if (fetch.isEmpty()) {
        result.error = QStringLiteral("Nieobsługiwany adres: %1").arg(address);
        return result;
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("Nie można utworzyć folderu %1.").arg(folder);
        return result;
    }
    QTemporaryFile temp(folder + QStringLiteral("/.pobieranie-XXXXXX"));
    if (!temp.open()) {
        result.error = QStringLiteral("Nie można utworzyć pliku tymczasowego w folderze %1.").arg(folder);
        return result;
    }
    CappedSink sink(&temp, kMaxFileBytes);
    try {
        auto client = CreateHTTPFromStoredSettings(true);
        client->StopFlag = stop;
        result.code = client->Get(fetch, &sink);
    } catch (const AppError& e) {
        result.error = sink.overflowed() ? tooLarge(address, kMaxFileBytes) : e.message();
        return result;
    }
    if (result.code != 200) return result;
    temp.flush();
    QFile reread(temp.fileName());
    if (!reread.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Nie można odczytać pobranego pliku %1.").arg(address);
        return result;
    }
    const QString reason = CheckDocument(reread.readAll(), expect);
    if (!reason.isEmpty()) {
        result.error = QStringLiteral("Nieprawidłowy plik %1: %2.").arg(address, reason);
        return result;
    }
    // Renamed over any older copy in one step; the temporary name is gone afterwards.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        result.error = QStringLiteral("Nie można zapisać pliku %1.").arg(target);
        return result;
    }
    temp.setAutoRemove(false);
    result.ok = true;
    return result;
}

QByteArray FetchPage(const QString& address, int& code, const std::atomic<bool>* stop)
{
    const QString fetch = FetchAddress(address);
    if (fetch.isEmpty()) throw AppError(QStringLiteral("Nieobsługiwany adres: %1").arg(address));
    CappedSink sink(nullptr, kMaxPageBytes);
    try {
        auto client = CreateHTTPFromStoredSettings(true);
        client->StopFlag = stop;
        code = client->Get(fetch, &sink);
    } catch (const AppError& e) {
        if (sink.overflowed()) throw AppError(tooLarge(address, kMaxPageBytes));
        throw;
    }
    return sink.memory;
}

} // namespace StyleDownload
