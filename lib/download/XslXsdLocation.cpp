#include "lib/download/XslXsdLocation.h"
#include "platform/NetworkState.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "lib/container/UResourceMan.h"
#include "lib/download/CacheFiles.h"
#include "lib/download/SchemaSources.h"
#include "lib/download/StyleDownload.h"
#include "lib/download/XsltSharedState.h"
#include "lib/foundation/TextLines.h"
#include "lib/foundation/XmlHandles.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/ReplaceFile.h"

namespace XslXsdLocation {

namespace {

using XsltShared::Html;

bool exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// A file of the cache's own folder. A link standing there counts as missing: nothing is read through it,
// and the download that follows puts a plain file in its place.
bool cached(const QString& name)
{
    return CacheFiles::Look(XsltShared::BufferDir(), name) == CacheFiles::Found::File;
}

// Step 5 of the fetches: one file into the cache under its name. False ends the whole fetch. A refused
// answer is reported as one from `named`.
bool downloadTo(const QString& address, const QString& target, StyleDownload::Expect expect, const QString& named,
                bool& isConnected, const std::atomic<bool>* stop)
{
    const StyleDownload::Result r = StyleDownload::DownloadFile(address, target, expect, stop);
    if (r.ok) {
        isConnected = true;
        return true;
    }
    if (XsltShared::Stopped(stop)) return false;   // a stopped run reports nothing
    AddDownloadError(address, r, named);
    if (!r.error.isEmpty()) return true;   // an exception: the line, the fetch goes on (and finds no file)
    isConnected = false;
    return r.code == 202;
}

// Copies a shipped file into the cache under a temporary name and renames it over any older copy, so
// that no half-copied stylesheet or schema ever stands where one is looked for. With a valid time the
// copy gets it as its modification time (the file must be open for that).
bool copyIntoCache(const QString& from, const QString& to, const QDateTime& modified)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    if (!replaceFileContents(to, bytes, nullptr, LinkAtName::Replace)) return false;
    if (!modified.isValid()) return true;
    QFile copied(to);
    return copied.open(QIODevice::ReadOnly) && copied.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The form's schema found by the program's one rule for schemas (on disk, carried, or the copy the
// generator keeps in the cache under its host and path) is put under the view's name in place of a
// download, so the view validates against the copy the generator used.
bool keepOwnCopy(const QString& address, const QString& target)
{
    std::optional<QByteArray> bytes;
    if (std::optional<SchemaSources::Found> found =
            SchemaSources::OnDiskOrCarried(address, SchemaSources::DiskFolders(Folders::programDir())))
        bytes = std::move(found->bytes);
    else if (const QString key = StyleDownload::CachePathOf(address); !key.isEmpty())
        bytes = CacheFiles::Read(XsltShared::BufferDir(), key, StyleDownload::kMaxFileBytes);
    return bytes && replaceFileContents(target, *bytes, nullptr, LinkAtName::Replace);
}

QString decodePage(const QByteArray& bytes)
{
    if (auto enc = QStringConverter::encodingForData(bytes)) {
        QStringDecoder d(*enc);
        return d.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);   // only the ASCII links matter to the scan
}

// A name made from the document that is not one file of its folder is refused with a line.
bool safeName(const QString& name)
{
    if (StyleDownload::IsSafeCacheName(name)) return true;
    XsltShared::AddError(QStringLiteral("Nieprawidłowa nazwa pliku utworzona z dokumentu: %1<br>").arg(Html(name)));
    return false;
}

} // namespace

bool SafeNames(const TXslXsdFiles& f)
{
    // The stylesheet's name is always needed; a schema's only when there is one.
    if (!safeName(f.xsl_FileName)) return false;
    for (const QString& name : {f.xsd_FileName, f.xsd_FileName1})
        if (!name.isEmpty() && !safeName(name)) return false;
    return true;
}

void AddDownloadError(const QString& address, const StyleDownload::Result& result, const QString& named)
{
    if (!result.error.isEmpty())
        XsltShared::AddError(Html(result.error) + QStringLiteral("<br>"));
    else if (result.code == 202)
        XsltShared::AddError(QStringLiteral("Błąd pobierania pliku: %1<br>").arg(Html(address)));
    else
        XsltShared::AddError(QStringLiteral("Błąd połączenia z adresem: %1<br>").arg(Html(named)));
}

void CheckReadOnlyFile(const QString& name)
{
    const QString ro = XsltShared::ReadOnlyDir();
    if (ro.isEmpty() || !StyleDownload::IsSafeCacheName(name) || !QFileInfo(ro).isDir()) return;
    const QFileInfo roCopy(ro + name), buffer(XsltShared::BufferDir() + name);
    if (!roCopy.isFile() || !buffer.isFile()) return;
    const QDateTime a = roCopy.lastModified(), b = buffer.lastModified();
    if (!a.isValid() || !b.isValid() || a == b) return;
    copyIntoCache(roCopy.filePath(), buffer.filePath(), a);
}

QString ValidateURL(const QString& address)
{
    if (!address.startsWith(QLatin1String("http://"))) return address;
    QString rest = address.mid(7);
    while (rest.contains(QLatin1String("//"))) rest.replace(QLatin1String("//"), QLatin1String("/"));
    return QStringLiteral("http://") + rest;
}

bool ParseURLInternal(TXslXsdFiles& f, const QString& address, const std::atomic<bool>* stop)
{
    if (address.isEmpty() || !CheckInternetConnection()) return false;
    const QString href = ValidateURL(address);
    bool answered = false;
    try {
        int code = 0;
        const QByteArray page = StyleDownload::FetchPage(href, code, stop);
        if (code != 200 && code != 202) {
            f.IsConnected = false;
            XsltShared::AddError(QStringLiteral("Błąd połączenia z adresem: %1<br>").arg(Html(f.fHref)));
            return false;
        }
        f.IsConnected = true;
        answered = true;
        if (!XsltShared::Stopped(stop)) {
            const QString absOpen = QStringLiteral("href=\"http://"), relOpen = QStringLiteral("href=\"./");
            QString xsd, xsl;
            for (const QString& line : TextLines::split(decodePage(page))) {
                const qsizetype h = line.indexOf(absOpen), r = line.indexOf(relOpen);
                const qsizetype t = line.indexOf(QLatin1String(".xsd")), w = line.indexOf(QLatin1String(".xsl"));
                if (h < 0 && r < 0) continue;
                auto take = [&](qsizetype end) {
                    if (h >= 0) return line.mid(h + 6, end - (h + 6)).trimmed();
                    return (address + line.mid(r + relOpen.size(), end - (r + relOpen.size()))).trimmed();
                };
                if (t >= 0)
                    xsd = take(t + 4);
                else if (w >= 0)
                    xsl = take(w + 4);
                if (!xsd.isEmpty() && !xsl.isEmpty()) break;
            }
            if (!xsd.isEmpty()) f.xsd_URL = ValidateURL(xsd);
            if (!xsl.isEmpty()) f.xsl_URL = ValidateURL(xsl);
        }
    } catch (const AppError& e) {
        XsltShared::AddError(Html(e.message()) + QStringLiteral("<br>"));
    }
    if (answered && !XsltShared::Stopped(stop)) {
        if (f.xsl_URL.isEmpty())
            XsltShared::AddError(QStringLiteral("Pod adresem: %1<br>nie odnalazłem wymaganego pliku \"styl.xsl\".<br>")
                                     .arg(Html(address)));
        if (f.ValidateInData && f.xsd_URL.isEmpty())
            XsltShared::AddError(QStringLiteral("Pod adresem: %1<br>nie odnalazłem wymaganego pliku \"schemat.xsd\".<br>")
                                     .arg(Html(address)));
    }
    return f.ValidateInData ? !f.xsl_URL.isEmpty() && !f.xsd_URL.isEmpty() : !f.xsl_URL.isEmpty();
}

void Locate(TXslXsdFiles& f, const std::atomic<bool>* stop)
{
    f.InDataOk = false;
    if (!SafeNames(f)) return;
    const QString buffer = XsltShared::BufferDir(), ro = XsltShared::ReadOnlyDir();
    CheckReadOnlyFile(f.xsd_FileName);
    CheckReadOnlyFile(f.xsl_FileName);
    if (f.ValidateInData) {
        if (cached(f.xsl_FileName) && cached(f.xsd_FileName)) {
            f.InDataOk = true;
        } else if (!ro.isEmpty() && f.KodFormularza.startsWith(QLatin1String("JPK_"))) {
            const QStringList names{f.xsd_FileName, f.xsd_FileName1, QStringLiteral("Schemat_") + f.xsd_FileName,
                                    QStringLiteral("Schemat_") + f.xsd_FileName1};
            f.InDataOk = false;
            for (const QString& n : names)
                if (StyleDownload::IsSafeCacheName(n) && cached(n)) {
                    f.xsd_FileName = n;
                    f.InDataOk = true;
                    break;
                }
            if (!f.InDataOk)
                for (const QString& n : names)
                    if (StyleDownload::IsSafeCacheName(n) && exists(ro + n)) {
                        f.xsd_FileName = n;
                        f.InDataOk = copyIntoCache(ro + n, buffer + n, {});
                        break;
                    }
        } else {
            f.InDataOk = ParseURLInternal(f, f.fHref, stop);
        }
        return;
    }
    if (cached(f.xsl_FileName))
        f.InDataOk = true;
    else if (f.MakeJpkUpo)
        f.InDataOk = (!ro.isEmpty() && exists(ro + f.xsl_FileName)) ||
                     UResourceMan::ResExists(XslResourceName(f.xsl_FileName));
    else
        f.InDataOk = ParseURLInternal(f, f.fHref, stop);
}

bool GetXslXsdFiles(TXslXsdFiles& f, QString& xslPath, const std::atomic<bool>* stop)
{
    xslPath.clear();
    if (!SafeNames(f)) return false;
    const QString buffer = XsltShared::BufferDir(), ro = XsltShared::ReadOnlyDir();
    xslPath = buffer + f.xsl_FileName;
    CheckReadOnlyFile(f.xsl_FileName);
    if (!cached(f.xsl_FileName) && !f.xsl_URL.isEmpty() && !f.MakeJpkUpo && CheckInternetConnection())
        if (!downloadTo(f.xsl_URL, xslPath, StyleDownload::Expect::Stylesheet, f.fHref, f.IsConnected, stop))
            return false;
    if (f.ValidateInData) {
        CheckReadOnlyFile(f.xsd_FileName);
        const QString xsdPath = buffer + f.xsd_FileName;
        if (!cached(f.xsd_FileName) && !f.xsd_URL.isEmpty() && !keepOwnCopy(f.xsd_URL, xsdPath) &&
            CheckInternetConnection())
            if (!downloadTo(f.xsd_URL, xsdPath, StyleDownload::Expect::Schema, f.fHref, f.IsConnected, stop))
                return false;
        return cached(f.xsd_FileName) && cached(f.xsl_FileName);
    }
    if (cached(f.xsl_FileName)) return true;
    if (f.MakeJpkUpo) {
        if (!ro.isEmpty() && exists(ro + f.xsl_FileName)) {
            xslPath = ro + f.xsl_FileName;
            return true;
        }
        const QString res = XslResourceName(f.xsl_FileName);
        if (UResourceMan::ResExists(res)) {
            xslPath = res;
            return true;
        }
    }
    return false;
}

bool GetXslXsdFiles(TWorkerXslFiles& w, const std::atomic<bool>* stop)
{
    if (!safeName(w.xsl_FileName)) return false;
    if (w.MakeJpkUpo) {
        const QString ro = XsltShared::ReadOnlyDir();
        if (!ro.isEmpty() && exists(ro + w.xsl_FileName)) return true;
        const QString res = XslResourceName(w.xsl_FileName);
        if (UResourceMan::ResExists(res)) {
            w.sXsl8 = GetXslFromResource(res);
            w.xslFromRes = true;
            return !w.sXsl8.isEmpty();
        }
        return false;
    }
    const QString path = XsltShared::BufferDir() + w.xsl_FileName;
    if (!cached(w.xsl_FileName) && !w.xsl_URL.isEmpty() && CheckInternetConnection())
        downloadTo(w.xsl_URL, path, StyleDownload::Expect::Stylesheet, w.fHref, w.IsConnected, stop);
    return cached(w.xsl_FileName);
}

bool CheckXslFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return false;
    QByteArray head;
    if (file.open(QIODevice::ReadOnly)) head = file.read(64 * 1024);
    file.close();
    if (head.contains(R"(<?xml version="1.0" encoding="UTF-8"?>)") && head.contains("xsl:stylesheet")) return true;
    XsltShared::AddError(QStringLiteral("Nieprawidłowy format arkusza xsl.<br>"));
    // Only a copy in the cache is deleted (the next run fetches it again); nothing outside it.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString buffer = QFileInfo(XsltShared::BufferDir()).canonicalFilePath();
    if (!folder.isEmpty() && folder == buffer && StyleDownload::IsSafeCacheName(QFileInfo(path).fileName())) QFile::remove(path);
    return false;
}

QString XslResourceName(const QString& fileName)
{
    QString n = fileName;
    n.replace(u'-', u'_').replace(u'.', u'_');
    return n;
}

QByteArray GetXslFromResource(const QString& resourceName)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QByteArray text;
    if (UResourceMan::ResLoad(resourceName, buffer)) {
        const QByteArray& bytes = buffer.data();
        const xmlh::DocPtr doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        text = xmlh::documentText(doc.get(), false);
    }
    if (text.isEmpty()) XsltShared::AddError(QStringLiteral("Błąd odczytu zasobu: %1").arg(Html(resourceName)));
    return text;
}

bool CheckInternetConnection()
{
    if (network::InternetConnected()) return true;
    // Said once: the line stays in the list while the run goes on failing for the same reason.
    const QString line = QStringLiteral("Brak aktywanego połączenia z internetem.<br>");
    if (!XsltShared::HasError(line)) XsltShared::AddError(line);
    return false;
}

} // namespace XslXsdLocation
