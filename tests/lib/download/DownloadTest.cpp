// Downloads of stylesheets and schemas into the private cache, the namespace-page scan, cache keys and
// the program-wide entity loader, against a loopback HTTPS host that the test CA vouches for.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>

#include "fakes/StyleHostSetup.h"
#include "lib/download/SchemaFetch.h"
#include "lib/download/StyleDownload.h"
#include "lib/download/StyleResolver.h"
#include "lib/download/TransformGuard.h"
#include "lib/download/ViewLimits.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/download/XslXsdLocation.h"
#include "lib/download/XsltSharedState.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/NetworkState.h"
#include "support/ScopedState.h"

#include <QDirIterator>
#include <libxml/xmlmemory.h>
#include <thread>

using namespace fakes;

namespace {

// The same file under its two names: the path is the key it is put under on the loopback host and
// what the host's request log shows, the address is what the download code is given. Both are
// built from the namespace constants, so they must change together.
const std::string kStylePath = kNsPath + "styl.xsl";
const QString kStyleAddress = kNsAddress + QStringLiteral("styl.xsl");

// One row of the failure table. A zero code or an empty reason switches that comparison off, so a
// row checks just what it fills in.
struct FailedDownload {
    const char* name;
    HostedFile file;
    int code;              // status the download reports
    const char* inError;   // part of the reason ("" when the status says it)
};

// An answer sent complete. The kind stays at HostedFile's default, which is what sets this apart
// from the two helpers below.
HostedFile whole(int status, std::string body, std::string type = "application/xml")
{
    HostedFile f;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(type);
    return f;
}

// Starts as an ordinary 200 answer and changes nothing but the kind, so the broken transfer is the
// one thing that can make the download fail. The same stylesheet sent complete is accepted further
// down.
HostedFile truncated(std::string body)
{
    HostedFile f = whole(200, std::move(body));
    f.kind = HostedFile::Kind::Truncated;
    return f;
}

// There is no body to give here, just the number of bytes the host is to send. The caller passes
// the download's size limit plus 1 MiB, so the limit is passed while data is still arriving.
HostedFile unbounded(size_t bytes)
{
    HostedFile f;
    f.kind = HostedFile::Kind::Unbounded;
    f.endless = bytes;
    return f;
}

} // namespace

// All rows share one host and one cache, so the check for an empty cache after a row also depends
// on the rows before it having left nothing.
TEST(StyleDownloadTest, FailedDownloadsCacheNothingAndSayWhy)
{
    StyleHostSetup env;
    const std::string style = pcc3Fixture(QStringLiteral("styl.xsl"));
    // The rows fail at three stages: during the transfer, on the status, and on the content. A 202
    // is refused although it is a success status, and the last row is a well-formed schema that
    // fails solely because a stylesheet was asked for.
    const FailedDownload cases[] = {
        {"truncated", truncated(style), 0, "przerwał"},
        {"oversize without a length", unbounded(StyleDownload::kMaxFileBytes + 1024 * 1024), 0, "przekracza"},
        {"404", whole(404, "Not Found", "text/plain"), 404, ""},
        {"202", whole(202, "<html>wait</html>", "text/html"), 202, ""},
        {"not XML", whole(200, "<html><body>maintenance</body>", "text/html"), 200, "nie jest poprawnym dokumentem XML"},
        {"a schema where a stylesheet is due", whole(200, pcc3Fixture(QStringLiteral("schemat.xsd"))), 200,
         "nie jest arkuszem"},
    };
    for (const FailedDownload& c : cases) {
        SCOPED_TRACE(c.name);
        // Each answer goes under the same path, so address, target and expected kind stay equal
        // from row to row and the answer alone decides the outcome.
        env.host->put(kStylePath, c.file);
        const QString target = env.cacheDir() + QStringLiteral("PCC-3(6)_v1-0E.xsl");
        const StyleDownload::Result r =
            StyleDownload::DownloadFile(kStyleAddress, target, StyleDownload::Expect::Stylesheet);
        EXPECT_FALSE(r.ok);
        // Zero stands for "not compared": the transfer rows are judged by their reason text
        // instead.
        if (c.code) EXPECT_EQ(r.code, c.code);
        // Looking at the first character is enough to tell an empty string. The expected text goes
        // through fromUtf8 because it can hold Polish letters that take two bytes in the source.
        if (*c.inError) EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.inError))) << r.error.toStdString();
        // Asks for the cache's entries rather than for the target alone, so a file left under
        // another name would be noticed too.
        EXPECT_TRUE(env.cacheEntries().isEmpty()) << env.cacheEntries().join(u' ').toStdString();
    }
}

// The two failures name different addresses: for a 404 the line holds the namespace address from
// fHref, for a 202 it holds the address of the file itself. Neither counts as being connected.
TEST(StyleDownloadTest, FetchThroughLocationReportsEachFailureAsALine)
{
    StyleHostSetup env;
    struct Case {
        const char* name;
        HostedFile file;
        QString line;
        bool result;
    } cases[] = {
        {"404", whole(404, "x", "text/plain"), QStringLiteral("Błąd połączenia z adresem: %1<br>").arg(kNsAddress), false},
        {"202", whole(202, "x", "text/plain"), QStringLiteral("Błąd pobierania pliku: %1<br>").arg(kStyleAddress), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error list is shared by the whole program and is compared as a whole below, so a
        // line left by the previous row would fail this one.
        XsltShared::ClearState();
        env.host->put(kStylePath, c.file);
        TXslXsdFiles f;
        f.xsl_FileName = QStringLiteral("PCC-3(6)_v1-0E.xsl");
        f.xsl_URL = kStyleAddress;
        f.fHref = kNsAddress;
        QString path;
        EXPECT_EQ(XslXsdLocation::GetXslXsdFiles(f, path), c.result);
        EXPECT_EQ(XsltShared::Errors(), QStringList{c.line});
        EXPECT_FALSE(f.IsConnected);
        EXPECT_TRUE(env.cacheEntries().isEmpty());
    }
}

// Goes through three entry points in turn: the namespace page, the stylesheet download and the
// entity loader. The first two add a single general line between them, and the resolver adds one
// of its own that names the file.
TEST(StyleDownloadTest, WithoutAConnectionNothingIsFetchedAndItIsSaidOnce)
{
    StyleHostSetup env;
    env.publishPcc3();
    XsltShared::ClearState();
    // The check is program-wide, and setting one returns the one it replaces. It has to be put
    // back or later tests would run without a connection; the expectations in between use EXPECT,
    // which does not leave the test, so the restoring call is still reached.
    const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
    const QString line = QStringLiteral("Brak aktywanego połączenia z internetem.<br>");
    TXslXsdFiles f;
    f.xsl_FileName = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    f.xsl_URL = kStyleAddress;
    f.fHref = kNsAddress;
    QString path;
    EXPECT_FALSE(XslXsdLocation::ParseURLInternal(f, kNsAddress));
    EXPECT_FALSE(XslXsdLocation::GetXslXsdFiles(f, path));
    StyleResolver resolver(true);
    EXPECT_FALSE(resolver.resolve(QStringLiteral("http://crd.gov.pl") + QString::fromStdString(kPosredniPath)).has_value());
    network::SetInternetCheck(previous);
    // Said once; the entity loader also names the file it could not fetch.
    EXPECT_EQ(XsltShared::Errors(),
              (QStringList{line, QStringLiteral("Brak aktywnego połączenia z internetem.<br>Nie można pobrać wymaganego pliku "
                                                "http://crd.gov.pl%1!<br>")
                                     .arg(QString::fromStdString(kPosredniPath))}));
    // The files were published at the start, so an empty request log means the calls stopped
    // before the network, not that the host had nothing to give.
    EXPECT_TRUE(env.host->requests().empty());
    EXPECT_TRUE(env.cacheEntries().isEmpty());
}

// Two calls with the same record: the first downloads, the second must be answered from the file
// that the first one left.
TEST(StyleDownloadTest, AGoodStylesheetIsFetchedOnceAndKeptInThePrivateCache)
{
    StyleHostSetup env;
    env.publishPcc3();
    TXslXsdFiles f;
    f.xsl_FileName = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    f.xsl_URL = kStyleAddress;
    f.fHref = kNsAddress;
    QString path;
    // An assertion rather than an expectation, because the path filled in here is read by the
    // lines that follow.
    ASSERT_TRUE(XslXsdLocation::GetXslXsdFiles(f, path)) << XsltShared::ErrorText().toStdString();
    EXPECT_EQ(path, env.cacheDir() + f.xsl_FileName);
    EXPECT_TRUE(f.IsConnected);
    EXPECT_EQ(testsupport::readFile(path).toStdString(), pcc3Fixture(QStringLiteral("styl.xsl")));
    // The check deletes a cache file it rejects, so its success here is also what keeps the file
    // in place for the second call.
    EXPECT_TRUE(XslXsdLocation::CheckXslFile(path));
    // With the host stopped, another download attempt would fail to connect. The second call can
    // succeed from the cache alone, and the request count stays at one.
    env.host->stop();
    ASSERT_TRUE(XslXsdLocation::GetXslXsdFiles(f, path));   // from the cache now
    EXPECT_EQ(env.host->requests().size(), 1u);
    EXPECT_EQ(XsltShared::ErrorCount(), 0);
}

// Works without the fake host setup, so it looks at the folder that Folders itself hands out.
TEST(StyleDownloadTest, PrivateCacheFolderIsOnlyTheUsers)
{
    const QString folder = Folders::privateCacheDir();
    EXPECT_TRUE(folder.endsWith(QLatin1String("/VYRTAL")));
    const QFileDevice::Permissions p = QFileInfo(folder).permissions();
    EXPECT_TRUE(p.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Qt keeps the group's permissions in the bits 0x0070 and those of others in 0x0007, while
    // owner and current user sit above 0x00FF. A folder with mode 0755 would give 0x0055 here, one
    // with mode 0700 gives 0.
    EXPECT_EQ(p & 0x00FF, 0);   // nothing for the group or others
}

// A key is the lower-cased host followed by the decoded path; the scheme is dropped, so http and
// https share one file. Whatever would be lost on the way, such as a query or an unusual port,
// therefore makes the address unusable as a key.
TEST(StyleDownloadTest, CacheKeysNeverLeaveTheCacheFolder)
{
    // An empty key means the address gets no place in the cache. Example of the clash this
    // prevents: %2F decodes to a slash, so "a%2Fb.xsl" would land on the same file as "a/b.xsl".
    // Harmless escapes are decoded, as in "Dom%20%5Btest%5D", which becomes "Dom [test]". A port
    // is dropped just when it is the scheme's own: 443 passes with https but not with http.
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"http://crd.gov.pl/xml/a/Posredni_v1.xsl", "crd.gov.pl/xml/a/Posredni_v1.xsl"},
        {"https://CRD.gov.pl/a/b.xsd", "crd.gov.pl/a/b.xsd"},
        {"http://crd.gov.pl/a/../../etc/passwd", ""},
        {"http://crd.gov.pl/a/%2e%2e/%2E%2E/x.xsl", ""},
        {"http://crd.gov.pl/", ""},
        // addresses that one file of the cache could not tell apart from others
        {"http://crd.gov.pl/a//b.xsl", ""},
        {"https://crd.gov.pl/imp//b.xsl", ""},
        {"https://crd.gov.pl//imp/b.xsl", ""},
        {"https://crd.gov.pl/imp/a%2Fb.xsl", ""},
        {"https://crd.gov.pl/imp/a%2fb.xsl", ""},
        {"https://crd.gov.pl/imp/./b.xsl", ""},
        {"https://crd.gov.pl/imp/%2E/b.xsl", ""},
        {"https://crd.gov.pl/imp/a/", ""},
        {"https://crd.gov.pl/imp/a/b.xsl", "crd.gov.pl/imp/a/b.xsl"},
        {"https://crd.gov.pl/imp/Dom%20%5Btest%5D%20%C5%BA.xsl", "crd.gov.pl/imp/Dom [test] ź.xsl"},
        {"http://crd.gov.pl/a%5C..%5Cb.xsl", ""},
        {"ftp://crd.gov.pl/a.xsl", ""},
        {"/xsd/a.xsl", ""},
        // whatever else would tell two addresses of one path apart
        {"http://crd.gov.pl/a/schemat.xsd?a=1", ""},
        {"http://crd.gov.pl/a/schemat.xsd?", ""},
        {"http://crd.gov.pl/a/schemat.xsd#typy", ""},
        {"https://crd.gov.pl:8443/a/schemat.xsd", ""},
        {"http://crd.gov.pl:443/a/schemat.xsd", ""},
        {"http://user@crd.gov.pl/a/schemat.xsd", ""},
        {"https://crd.gov.pl:443/a/schemat.xsd", "crd.gov.pl/a/schemat.xsd"},
        {"http://crd.gov.pl:80/a/schemat.xsd", "crd.gov.pl/a/schemat.xsd"},
    };
    // Both sides are read as UTF-8 because one key holds a letter written as the two bytes C5 BA,
    // which the address carries as %C5%BA.
    for (const auto& c : cases)
        EXPECT_EQ(StyleDownload::CachePathOf(QString::fromUtf8(c.address)), QString::fromUtf8(c.key)) << c.address;
    // The name is to be one component of a path, so both kinds of slash are refused as well as the
    // empty name and the two dot names. Parentheses, which the form names contain, are accepted.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(StyleDownload::IsSafeCacheName(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(StyleDownload::IsSafeCacheName(QStringLiteral("ORD-ZU(3)_v14-0E.xsl")));
}

// The address is rewritten for the fetch alone. Because the cache key ignores the scheme, what was
// fetched over https also answers for the http spelling.
TEST(StyleDownloadTest, MinistryAddressesAreFetchedOverHttps)
{
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("http://crd.gov.pl/wzor/x/styl.xsl")),
              QStringLiteral("https://crd.gov.pl/wzor/x/styl.xsl"));
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("https://crd.gov.pl/a")), QStringLiteral("https://crd.gov.pl/a"));
    // An empty result is the refusal: the scheme is neither http nor https. A path without any
    // scheme is refused the same way below.
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("file:///etc/passwd")), QString());
    // http's own port is not carried over to https
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("http://crd.gov.pl:80/a:80")), QStringLiteral("https://crd.gov.pl/a:80"));
    // The port ends the address here, with no path after it, so the removal cannot count on a
    // slash following. In the case before, the ":80" inside the path had to survive.
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("http://crd.gov.pl:80")), QStringLiteral("https://crd.gov.pl"));
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("/xsd/a.xsd")), QString());
}

// Each "host=address:port" entry becomes "host::address:port". Entries are parted by semicolons,
// and the spaces around the host and the address are dropped.
TEST(StyleDownloadTest, ConnectToSettingReadsHostAddressAndPort)
{
    EXPECT_EQ(ConnectToEntries(QStringLiteral("crd.gov.pl=127.0.0.1:4443; e.gov.pl = 127.0.0.1:80")),
              (QStringList{QStringLiteral("crd.gov.pl::127.0.0.1:4443"), QStringLiteral("e.gov.pl::127.0.0.1:80")}));
    // Each string holds a single entry, so an empty list means that entry was dropped. The reasons
    // differ: no address, no port, port 0, a space in the host, port 99999 above 65535, and one
    // colon too many.
    for (const char* bad : {"crd.gov.pl", "crd.gov.pl=127.0.0.1", "crd.gov.pl=127.0.0.1:0", "a b=1.2.3.4:5",
                            "crd.gov.pl=127.0.0.1:99999", "x=y:1:2"})
        EXPECT_TRUE(ConnectToEntries(QString::fromUtf8(bad)).isEmpty()) << bad;
}

// The page is scanned line by line and a line yields one link at most. That is why the first row
// puts its links on separate lines, and why the third row, with both on one line, finds the
// schema, misses the stylesheet and returns false.
TEST(NamespacePageTest, FindsStylesheetAndSchemaLinks)
{
    StyleHostSetup env;
    // Relative links are completed with the namespace address. In an absolute link a doubled slash
    // in the path shrinks to one while the pair after the scheme stays. A 202, refused for a
    // stylesheet or schema download, is accepted for this page.
    struct Case {
        const char* name;
        std::string page;
        int status;
        bool validate;
        QString xsl, xsd;
        bool result;
    } cases[] = {
        {"relative links", "<a href=\"./schemat.xsd\">s</a>\n<a href=\"./styl.xsl\">x</a>\n", 200, true,
         kNsAddress + QStringLiteral("styl.xsl"), kNsAddress + QStringLiteral("schemat.xsd"), true},
        {"absolute links, doubled slashes", "<a href=\"http://crd.gov.pl//wzor/styl.xsl\">\n", 200, false,
         QStringLiteral("http://crd.gov.pl/wzor/styl.xsl"), QString(), true},
        {"one line with both: only the schema", "<a href=\"./schemat.xsd\"><a href=\"./styl.xsl\">\n", 200, true,
         QString(), kNsAddress + QStringLiteral("schemat.xsd"), false},
        {"an answer 202 is scanned", "<a href=\"./styl.xsl\">\n", 202, false, kNsAddress + QStringLiteral("styl.xsl"),
         QString(), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        XsltShared::ClearState();
        env.host->put(kNsPath, whole(c.status, c.page, "text/html"));
        TXslXsdFiles f;
        f.fHref = kNsAddress;
        // Decides whether the schema is wanted as well. The second row has no schema link and
        // still succeeds because this is false; the page without links at the end is searched with
        // it set and gives a line for each of the two files.
        f.ValidateInData = c.validate;
        EXPECT_EQ(XslXsdLocation::ParseURLInternal(f, kNsAddress), c.result);
        EXPECT_EQ(f.xsl_URL, c.xsl);
        EXPECT_EQ(f.xsd_URL, c.xsd);
        // True even for the row whose result is false: the flag says that the page was reached,
        // not that the links were on it.
        EXPECT_TRUE(f.IsConnected);
    }
    // The whole error list is compared below, so whatever the rows above added has to go first.
    XsltShared::ClearState();
    env.host->put(kNsPath, whole(200, "<p>nothing</p>", "text/html"));
    TXslXsdFiles f;
    f.fHref = kNsAddress;
    f.ValidateInData = true;
    EXPECT_FALSE(XslXsdLocation::ParseURLInternal(f, kNsAddress));
    EXPECT_EQ(XsltShared::Errors(),
              (QStringList{QStringLiteral("Pod adresem: %1<br>nie odnalazłem wymaganego pliku \"styl.xsl\".<br>").arg(kNsAddress),
                           QStringLiteral("Pod adresem: %1<br>nie odnalazłem wymaganego pliku \"schemat.xsd\".<br>").arg(kNsAddress)}));
}

// The file is rejected and deleted when it lies in the buffer folder, and rejected but left alone
// when it lies elsewhere. A missing file is rejected without an error line.
TEST(StylesheetCheckTest, AFileWithoutTheDeclarationLineIsDeleted)
{
    QTemporaryDir dir;
    // Makes the temporary folder count as the cache. Without this the rejected file would be
    // treated as lying outside and would stay on the disk. The setting is program-wide, so the
    // test takes it back at its end.
    XsltShared::SetBufferDir(dir.path());
    XsltShared::ClearState();
    const QString bad = dir.filePath(QStringLiteral("a.xsl")), good = dir.filePath(QStringLiteral("b.xsl"));
    // A well-formed stylesheet that differs from the good one in nothing but the absent XML
    // declaration, so the declaration is what decides.
    testsupport::writeFile(bad, "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>");
    testsupport::writeFile(good, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>");
    EXPECT_FALSE(XslXsdLocation::CheckXslFile(bad));
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Nieprawidłowy format arkusza xsl.<br>")});
    EXPECT_TRUE(XslXsdLocation::CheckXslFile(good));
    EXPECT_FALSE(XslXsdLocation::CheckXslFile(dir.filePath(QStringLiteral("missing.xsl"))));
    // Still the one line from the first file: neither the good file nor the missing one added any.
    EXPECT_EQ(XsltShared::ErrorCount(), 1);
    // A file outside the cache (a shipped one, or one a crafted name points at) is refused, never deleted.
    QTemporaryDir other;
    const QString shipped = other.filePath(QStringLiteral("c.xsl"));
    testsupport::writeFile(shipped, "nie arkusz");
    EXPECT_FALSE(XslXsdLocation::CheckXslFile(shipped));
    EXPECT_TRUE(QFile::exists(shipped));
    // The path starts with the cache folder's own name but climbs out of it and into the
    // neighbouring temporary folder. Comparing the beginnings of the paths would take the file for
    // a cached one and delete it; the step up has to be resolved first.
    EXPECT_FALSE(XslXsdLocation::CheckXslFile(dir.filePath(QStringLiteral("../") + QFileInfo(other.path()).fileName() + QStringLiteral("/c.xsl"))));
    EXPECT_TRUE(QFile::exists(shipped));
    XsltShared::SetBufferDir(QString());
    XsltShared::ClearState();
}

// Replacement does not depend on which file is newer. The cached copy takes over both the content
// and the modification time of the shipped file.
TEST(StylesheetCheckTest, AShippedFileReplacesADifferentCachedCopyAndLendsItItsTime)
{
    StyleHostSetup env;
    const QString name = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    const QString shipped = env.readOnly.filePath(name), cached = env.cacheDir() + name;
    testsupport::writeFile(shipped, "z programu");
    testsupport::writeFile(cached, "stara kopia");
    {   // the shipped file is older than the copy in the cache
        // The block closes the file before it is compared and copied. ReadWrite matters: the time
        // can be set only on an open file, and opening it with WriteOnly would empty it.
        QFile f(shipped);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Three days back makes the shipped file clearly the older one. A rule that copied newer
        // files only would leave the old text in the cache and fail the test.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }
    XsltShared::SetReadOnlyDir(env.readOnly.path());
    XslXsdLocation::CheckReadOnlyFile(name);
    EXPECT_EQ(testsupport::readFile(cached), QByteArray("z programu"));
    // The same time from then on: the next look finds nothing to copy.
    EXPECT_EQ(QFileInfo(cached).lastModified(), QFileInfo(shipped).lastModified());
    // A single entry under the plain name: the replacement leaves no helper file beside it.
    EXPECT_EQ(env.cacheEntries(), QStringList{name});
}

// The loader refuses while no resolver is in force. With one it looks by file name among the
// compiled-in resources and in the cache, and still refuses other places on the disk.
TEST(EntityLoaderTest, RefusesEverythingWithoutAResolverAndArbitraryPathsWithOne)
{
    // Without the installed loader libxml2 would open files by itself, and the refusals expected
    // below would not come from the code under test.
    ASSERT_TRUE(XmlEntityLoaderInstalled());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    testsupport::writeFile(file, "<a>secret</a>");
    // The document itself is opened through the entity loader too, so a null result shows a
    // refusal as long as the file is well-formed XML. The two silencing options keep expected
    // refusals out of the test output; xmlFreeDoc accepts null.
    auto readable = [](const QString& reference) {
        xmlDocPtr doc = xmlReadFile(reference.toUtf8().constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
        return doc != nullptr;
    };
    EXPECT_FALSE(readable(file));   // no operation, no resolver: refused

    StyleHostSetup env;
    StyleResolver resolver(false);
    // Declared after the resolver, so it is destroyed before it and the resolver outlives its use
    // by the loader.
    XmlResolverScope scope(resolver);
    EXPECT_FALSE(readable(file));                                   // outside our folders
    EXPECT_FALSE(readable(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(readable(QStringLiteral("file:///etc/hostname")));
    EXPECT_TRUE(readable(QStringLiteral("/xsd/KodyKrajow_v13-0E.xsd")));   // compiled-in resource by name
    // Written only now, after the refusals above. The temporary file is also called doc.xml, and
    // since lookup goes by name, an earlier cached copy would have answered for it and the refusal
    // could not have been seen.
    testsupport::writeFile(env.cacheDir() + QStringLiteral("doc.xml"), "<a>cached</a>");
    EXPECT_TRUE(readable(QStringLiteral("/anywhere/doc.xml")));              // by name in the cache
    EXPECT_TRUE(readable(env.cacheDir() + QStringLiteral("doc.xml")));
}

// Follows one import from its address to its place in the cache, then a neighbour that is named by
// its cache path, and last an address the host does not serve.
TEST(EntityLoaderTest, ImportsByAddressAreCachedUnderHostAndPath)
{
    StyleHostSetup env;
    env.publishPcc3();
    StyleResolver resolver(true);
    // The path constant begins with a slash, so it follows the host directly both here and in the
    // cache path below.
    const QString address = QStringLiteral("http://crd.gov.pl") + QString::fromStdString(kPosredniPath);
    const std::optional<XmlSource> s = resolver.resolve(address);
    ASSERT_TRUE(s.has_value()) << XsltShared::ErrorText().toStdString();
    // Kept under host and path, and handed over as read from there (the parser opens no path of the cache).
    const QString kept = env.cacheDir() + QStringLiteral("crd.gov.pl") + QString::fromStdString(kPosredniPath);
    EXPECT_EQ(s->name, kept);
    EXPECT_EQ(s->bytes, testsupport::readFile(kept));
    EXPECT_EQ(s->bytes, QByteArray::fromStdString(pcc3Fixture(QStringLiteral("Posredni_wspolne_v15-0E.xsl"))));
    // A relative reference inside the downloaded file lands in the same host tree and means its address.
    const std::optional<XmlSource> sibling =
        resolver.resolve(env.cacheDir() + QStringLiteral("crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/ORDZU/ORD-ZU(3)_v14-0E.xsl"));
    // Nothing had been downloaded to this path before. The resolver turns the path under the
    // host's folder back into an address and fetches it, which is the second request counted next.
    ASSERT_TRUE(sibling.has_value());
    EXPECT_EQ(env.host->requests().size(), 2u);
    EXPECT_FALSE(resolver.resolve(QStringLiteral("http://crd.gov.pl/missing.xsl")).has_value());
    EXPECT_TRUE(XsltShared::HasError(QStringLiteral("Błąd połączenia z adresem: http://crd.gov.pl/missing.xsl<br>")));
}

// Three kinds of refusal: an address without a usable cache key, a resource that does not exist,
// and a page address with an unsupported scheme. The first two leave a line in the shared list,
// the last raises an exception.
TEST(EntityLoaderTest, WhatCannotBeFetchedOrReadIsRefusedWithALine)
{
    StyleHostSetup env;
    XsltShared::ClearState();
    StyleResolver resolver(true);
    const QString outside = QStringLiteral("http://crd.gov.pl/a/../../etc/passwd");
    EXPECT_FALSE(resolver.resolve(outside).has_value());
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Nieprawidłowy adres pliku: %1<br>").arg(outside)});
    // The address was turned down for its steps upwards before the host was contacted.
    EXPECT_TRUE(env.host->requests().empty());

    XsltShared::ClearState();
    EXPECT_TRUE(XslXsdLocation::GetXslFromResource(QStringLiteral("BRAK_xsl")).isEmpty());
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Błąd odczytu zasobu: BRAK_xsl")});
    XsltShared::ClearState();

    int code = 0;
    for (const char* address : {"ftp://crd.gov.pl/wzor/", "/xsd/strona.html"}) {
        try {
            StyleDownload::FetchPage(QString::fromUtf8(address), code);
            // Reached only when no exception came; naming the address tells which of the two
            // passed.
            ADD_FAILURE() << address;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Nieobsługiwany adres: %1").arg(QString::fromUtf8(address)));
        }
    }
}

// --- names, folders, servers and the run's limits -------------------------------------------------

namespace {

// Lists the folders below the given one by relative path, hidden ones included. Sorted, because a
// directory walk promises no order and one caller compares the whole list.
QStringList foldersUnder(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace

// The name is checked before anything else happens: both file requests and Locate turn it down,
// although the stylesheet is published and its address is valid.
TEST(StyleDownloadTest, NamesMadeFromADocumentMustStayInTheirFolder)
{
    StyleHostSetup env;
    env.publishPcc3();
    for (const char* name : {"../PCC-3(6)_v1-0E.xsl", "a/../../x.xsl", "..", ""}) {
        SCOPED_TRACE(name);
        XsltShared::ClearState();
        TXslXsdFiles f;
        f.xsl_FileName = QString::fromUtf8(name);
        // Sound schema names, so the stylesheet name is the one thing to object to.
        f.xsd_FileName = f.xsd_FileName1 = QStringLiteral("X_v1.xsd");
        f.xsl_URL = kStyleAddress;
        f.fHref = kNsAddress;
        QString path;
        EXPECT_FALSE(XslXsdLocation::GetXslXsdFiles(f, path));
        XslXsdLocation::Locate(f);
        EXPECT_FALSE(f.InDataOk);
        // value(0) gives an empty string when the list is empty, so a missing line fails the
        // comparison instead of running past the end.
        EXPECT_TRUE(XsltShared::Errors().value(0).startsWith(QStringLiteral("Nieprawidłowa nazwa pliku utworzona z dokumentu:")));
        // Workers have a record and an overload of their own, so the same names are tried there
        // too. They pass no place for the resulting path.
        TWorkerXslFiles w;
        w.xsl_FileName = f.xsl_FileName;
        w.xsl_URL = kStyleAddress;
        EXPECT_FALSE(XslXsdLocation::GetXslXsdFiles(w, nullptr));
    }
    // And a target with a way up is never written, whoever asks.
    const StyleDownload::Result r = StyleDownload::DownloadFile(kStyleAddress, env.cacheDir() + QStringLiteral("a/../../x.xsl"),
                                                                StyleDownload::Expect::Stylesheet);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(env.host->requests().empty());
    EXPECT_TRUE(env.cacheEntries().isEmpty());
}

// Folders for a download are made along its path, and the ones that were new are taken away again
// when it fails.
TEST(StyleDownloadTest, AFailedImportLeavesNoFolderBehind)
{
    StyleHostSetup env;
    StyleResolver resolver(true);
    EXPECT_FALSE(resolver.resolve(QStringLiteral("http://crd.gov.pl/xml/nowe/dalej/brak.xsl")).has_value());
    // One request shows that the download was really tried; an early refusal would leave the
    // folder empty as well and prove nothing.
    EXPECT_EQ(env.host->requests().size(), 1u);
    EXPECT_TRUE(foldersUnder(env.cache.path()).isEmpty()) << foldersUnder(env.cache.path()).join(u' ').toStdString();
    // A folder that was there before stays.
    QDir().mkpath(env.cacheDir() + QStringLiteral("crd.gov.pl/xml"));
    // Only "nowe" would be new this time. It goes, while the host folder and "xml" made beforehand
    // stay, which gives the two entries expected next.
    EXPECT_FALSE(resolver.resolve(QStringLiteral("http://crd.gov.pl/xml/nowe/brak.xsl")).has_value());
    EXPECT_EQ(foldersUnder(env.cache.path()), (QStringList{QStringLiteral("crd.gov.pl"), QStringLiteral("crd.gov.pl/xml")}));
}

// The line holds the namespace address from fHref and not the stylesheet's own, the same wording
// that the view's record gets for a 404.
TEST(StyleDownloadTest, WorkersReportARefusedDownloadAsOneFromTheNamespace)
{
    StyleHostSetup env;
    env.host->put(kStylePath, whole(404, "x", "text/plain"));
    TWorkerXslFiles w;
    w.xsl_FileName = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    w.xsl_URL = kStyleAddress;
    w.fHref = kNsAddress;
    EXPECT_FALSE(XslXsdLocation::GetXslXsdFiles(w, nullptr));
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Błąd połączenia z adresem: %1<br>").arg(kNsAddress)});
}

// Host names are compared without regard to case. A domain with its subdomains needs a dot before
// the shared ending, so "evilmf" in front of the rest does not match; a host listed by itself does
// not bring its subdomains along, and an empty host is refused.
TEST(AllowListTest, OnlyTheMinistrysHostsByDefault)
{
    const QStringList defaults = ViewLimits::Read().allowedHosts;
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"crd.gov.pl", true},        {"CRD.GOV.PL", true},         {"mf.gov.pl", true},
        {"www.mf.gov.pl", true},     {"e-deklaracje.mf.gov.pl", true}, {"evil.example", false},
        {"crd.gov.pl.evil.example", false}, {"evilmf.gov.pl", false}, {"www.crd.gov.pl", false},
        {"gov.pl", false},           {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ViewLimits::HostAllowed(QString::fromUtf8(c.host), defaults), c.allowed) << c.host;
}

TEST(AllowListTest, AServerOffTheListIsNeverAsked)
{
    StyleHostSetup env;
    env.publishPcc3();
    // Replaces the default list for the length of the test. What remains is one pattern that the
    // loopback host's name does not match, although everything asked for below is published there.
    testsupport::ScopedRegistryString allowed(ViewLimits::kRegistryKey, ViewLimits::kAllowedHostsValue, QStringLiteral("*.mf.gov.pl"));
    const QString reason = QStringLiteral("Serwer crd.gov.pl nie należy do dozwolonych serwerów; plik %1 nie został pobrany.");
    // A stylesheet, a schema, an import through the entity loader and the namespace page.
    const StyleDownload::Result r = StyleDownload::DownloadFile(kStyleAddress, env.cacheDir() + QStringLiteral("a.xsl"),
                                                                StyleDownload::Expect::Stylesheet);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, reason.arg(kStyleAddress));
    StyleResolver resolver(true);
    const QString import = QStringLiteral("http://crd.gov.pl") + QString::fromStdString(kPosredniPath);
    EXPECT_FALSE(resolver.resolve(import).has_value());
    // The direct download returns the bare reason in its result; the resolver and the namespace
    // page put the same text into the shared list with a line break added.
    EXPECT_TRUE(XsltShared::HasError(reason.arg(import) + QStringLiteral("<br>")));
    TXslXsdFiles f;
    f.fHref = kNsAddress;
    EXPECT_FALSE(XslXsdLocation::ParseURLInternal(f, kNsAddress));
    EXPECT_TRUE(XsltShared::HasError(reason.arg(kNsAddress) + QStringLiteral("<br>")));
    EXPECT_TRUE(env.host->requests().empty());
    EXPECT_TRUE(env.cacheEntries().isEmpty());
}

// Limits belong to the run that is open: the counts grow over its downloads, and a new run starts
// again from zero.
TEST(DownloadRunTest, ARunFetchesAtMostItsFilesAndBytes)
{
    StyleHostSetup env;
    // 700 * 1024 characters and 7 for the tags make 716807 bytes. One such file fits into the
    // run's 1048576 bytes, two make 1433614 and do not.
    const std::string big = "<a>" + std::string(700 * 1024, 'x') + "</a>";
    for (int i = 1; i <= 4; ++i) env.host->putFile(QStringLiteral("/pliki/%1.xml").arg(i).toStdString(), i == 4 ? big : "<a/>");
    env.host->putFile("/pliki/duzy1.xml", big);
    env.host->putFile("/pliki/duzy2.xml", big);
    auto address = [](const char* name) { return QStringLiteral("http://crd.gov.pl/pliki/") + QString::fromUtf8(name); };
    {   // files: the third of a run is refused; a new run may fetch again
        testsupport::ScopedRegistryInteger files(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadFilesValue, 2);
        // Declared after the registry setting, so the run ends first and the setting is taken back
        // afterwards. The order in the byte block below is the same.
        StyleDownload::DownloadRun run;
        StyleResolver resolver(true);
        EXPECT_TRUE(resolver.resolve(address("1.xml")).has_value());
        EXPECT_TRUE(resolver.resolve(address("2.xml")).has_value());
        EXPECT_FALSE(resolver.resolve(address("3.xml")).has_value());
        EXPECT_TRUE(XsltShared::HasError(
            QStringLiteral("Przekroczono dopuszczalną liczbę pobieranych plików (2); plik %1 nie został pobrany.<br>")
                .arg(address("3.xml"))))
            << XsltShared::ErrorText().toStdString();
        // The refused third file caused no request: the count is looked at before the host is
        // asked.
        EXPECT_EQ(env.host->requests().size(), 2u);
    }
    {
        StyleDownload::DownloadRun next;
        // The very file refused a moment ago. By now the run has ended and the limit of two files
        // has been taken back too.
        EXPECT_TRUE(StyleResolver(true).resolve(address("3.xml")).has_value());
    }
    XsltShared::ClearState();
    {   // bytes: 700 KB fits the run's 1 MB, the next 700 KB does not and is not kept
        testsupport::ScopedRegistryInteger bytes(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadMBValue, 1);
        StyleDownload::DownloadRun run;
        const StyleDownload::Result first = StyleDownload::DownloadFile(address("duzy1.xml"), env.cacheDir() + QStringLiteral("d1.xml"),
                                                                        StyleDownload::Expect::XmlDocument);
        EXPECT_TRUE(first.ok) << first.error.toStdString();
        const StyleDownload::Result second = StyleDownload::DownloadFile(address("duzy2.xml"), env.cacheDir() + QStringLiteral("d2.xml"),
                                                                         StyleDownload::Expect::XmlDocument);
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(second.error, QStringLiteral("Przekroczono dopuszczalną łączną wielkość pobieranych plików (1 MB); plik %1 nie został "
                                               "pobrany.")
                                    .arg(address("duzy2.xml")));
        EXPECT_FALSE(QFile::exists(env.cacheDir() + QStringLiteral("d2.xml")));
    }
}

// Downloads take their connection settings from the transformer's, so an unusable proxy given
// there has to stop a download that would otherwise succeed.
TEST(InternetSettingsTest, TheTransformersSettingsAreTheOnesDownloadsUse)
{
    StyleHostSetup env;
    env.publishPcc3();
    // A user proxy where nothing listens: with these settings no download gets through.
    auto settings = std::make_unique<TCorvo2LIBInternetSettings>();
    settings->setUseUserProxy(true);
    settings->Proxy.AddressHTTP = QStringLiteral("127.0.0.1");
    settings->Proxy.PortHTTP = QStringLiteral("1");
    settings->Proxy.Enable = true;
    // Ownership moves to the transformer in the next step, so the bare pointer is kept to check
    // that it holds this very object.
    TCorvo2LIBInternetSettings* given = settings.get();
    TXMLToHTML::setInternetSettings(std::move(settings));
    EXPECT_EQ(TXMLToHTML::InternetSettings(), given);
    const QString target = env.cacheDir() + QStringLiteral("a.xsl");
    StyleDownload::Result r = StyleDownload::DownloadFile(kStyleAddress, target, StyleDownload::Expect::Stylesheet);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(env.host->requests().empty());
    // The settings are program-wide and would otherwise reach later tests. The same download to
    // the same target now succeeds, which shows that the proxy was what had stopped it.
    TXMLToHTML::setInternetSettings(nullptr);   // the stored ones again
    r = StyleDownload::DownloadFile(kStyleAddress, target, StyleDownload::Expect::Stylesheet);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
}

// Walks one guard through an allocation within the budget, a larger one on another thread, one
// over the budget, and a small one after the refusal.
TEST(TransformGuardTest, ABudgetBindsOnlyItsOwnThread)
{
    // Without the hooks xmlMalloc would not be counted against any budget and the refusal below
    // could not happen.
    ASSERT_TRUE(XmlMemoryHooksInstalled());
    TransformGuard guard(1024 * 1024, 60000, nullptr);
    // Half of the 1 MiB budget, kept until the end so that it still counts when the next large
    // block is asked for.
    void* within = xmlMalloc(512 * 1024);
    EXPECT_NE(within, nullptr);
    EXPECT_EQ(guard.reason(), TransformGuard::Reason::None);
    // Another thread takes what it needs meanwhile.
    bool otherGot = false;
    // 8 MiB is eight times the budget, so counting it against this thread's guard would refuse it.
    // The join comes before the flag is read, so the plain bool needs no lock.
    std::thread([&] {
        void* other = xmlMalloc(8 * 1024 * 1024);
        otherGot = other != nullptr;
        xmlFree(other);
    }).join();
    EXPECT_TRUE(otherGot);
    // This thread's next large block goes over the budget: refused, and the guard says why.
    EXPECT_EQ(xmlMalloc(2 * 1024 * 1024), nullptr);
    EXPECT_EQ(guard.reason(), TransformGuard::Reason::Memory);
    void* small = xmlMalloc(64);   // small blocks still come, so the library can unwind
    EXPECT_NE(small, nullptr);
    xmlFree(small);
    xmlFree(within);
    // The flag is up before the guard exists, so its first check already fails and reports the
    // stop rather than memory.
    std::atomic<bool> stop{true};
    TransformGuard stopped(1024 * 1024, 60000, &stop);
    EXPECT_FALSE(stopped.check());
    EXPECT_EQ(stopped.reason(), TransformGuard::Reason::Stopped);
}

namespace {

// A schema named by address is fetched once into the cache under its host and path and read from there
// afterwards, with no connection; a run's limits and the allowed servers bind it as they bind the view.
TEST(SchemaFetchTest, ASchemaIsKeptUnderItsAddressAndReadOfflineAfterwards)
{
    StyleHostSetup env;
    env.publishPcc3();
    const QString address = kNsAddress + QStringLiteral("schemat.xsd");
    const QByteArray published = testsupport::readFile(testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/schemat.xsd")));
    EXPECT_EQ(SchemaFetch::Fetch(address), published);
    EXPECT_EQ(env.cacheEntries(), QStringList{QStringLiteral("crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd")});
    {
        const network::TInternetCheck previous = network::SetInternetCheck([] { return false; });
        // Another scheme and a host in capitals lead to the same cache key. With the connection
        // reported as missing, the copy fetched before is what answers.
        EXPECT_EQ(SchemaFetch::Fetch(QStringLiteral("https://CRD.gov.pl/wzor/2023/12/13/13064/schemat.xsd")), published);
        network::SetInternetCheck(previous);
    }
    EXPECT_EQ(env.host->requests().size(), 1u);

    // Set after the first fetch, so that one is not bound by it. One file is allowed, and the run
    // opened below starts its count at zero.
    testsupport::ScopedRegistryInteger oneFile(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadFilesValue, 1);
    const QString types = QStringLiteral("http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/DefinicjeTypy/StrukturyDanych_v12-0E.xsd");
    const QString countries = QStringLiteral("http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2023/09/06/eD/KodyKrajow/KodyKrajow_v13-0E.xsd");
    // The order matters: the first row uses up the single file, so the second exceeds the limit.
    // The last two still get their own reasons although the limit is used up, which shows that
    // address and server are checked before the count.
    const struct {
        QString address;
        QString reason;   // "" : fetched
    } cases[] = {
        {types, {}},
        {countries, QStringLiteral("Przekroczono dopuszczalną liczbę pobieranych plików (1); plik %1 nie został pobrany.").arg(countries)},
        {QStringLiteral("http://example.test/schemat.xsd"),
         QStringLiteral("Serwer example.test nie należy do dozwolonych serwerów; plik http://example.test/schemat.xsd nie został pobrany.")},
        {QStringLiteral("ftp://crd.gov.pl/schemat.xsd"), QStringLiteral("Nieprawidłowy adres schematu: ftp://crd.gov.pl/schemat.xsd")},
    };
    StyleDownload::DownloadRun run;   // one generation's downloads
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        try {
            EXPECT_FALSE(SchemaFetch::Fetch(c.address).isEmpty());
            // Catches a row that should have been refused but was fetched. The opposite case fails
            // in the handler, where a message is compared with an empty reason.
            EXPECT_TRUE(c.reason.isEmpty());
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), c.reason);
        }
    }
    // One request from before the run and one for the first row; the three refused rows add none.
    EXPECT_EQ(env.host->requests().size(), 2u);
    EXPECT_EQ(env.cacheEntries().size(), 2);
}

// A download that gets no schema and a cached copy that cannot be read both raise a reason naming the
// address; nothing is left in the cache.
TEST(SchemaFetchTest, AFailedDownloadOrAnUnreadableCopyNamesTheAddress)
{
    const QString address = kNsAddress + QStringLiteral("schemat.xsd");
    const QString key = QStringLiteral("crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    // A 202 with no body, used by the first row.
    HostedFile accepted;
    accepted.status = 202;
    const struct {
        const char* name;
        HostedFile answer;          // served at the address
        bool hostRunning;
        qint64 cachedBytes;         // > 0: a cached copy of that size stands there beforehand
        // Built in the loop because the cached path is known only once that row's cache folder
        // exists. The lambdas capture nothing, so they convert to plain function pointers.
        QString (*reason)(const QString& address, const QString& cached);   // the message, or its start
        // For a stopped server the message goes on with the cause of the failed connection, so
        // only its beginning is compared.
        bool prefixOnly;
    } cases[] = {
        {"answer 202", accepted, true, 0,
         [](const QString& a, const QString&) { return QStringLiteral("Błąd pobierania pliku: %1").arg(a); }, false},
        {"no server", {}, false, 0,
         [](const QString& a, const QString&) { return QStringLiteral("Nie można pobrać pliku %1: ").arg(a); }, true},
        {"cached copy over the size bound", {}, true, StyleDownload::kMaxFileBytes + 1,
         [](const QString& a, const QString& cached) {
             return QStringLiteral("Nie można odczytać pliku %1 pobranego z adresu %2.").arg(cached, a);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and cache for each row, so a stopped server or a planted file does not reach
        // the next one.
        StyleHostSetup env;
        env.host->put(kNsPath + "schemat.xsd", c.answer);
        if (!c.hostRunning) env.host->stop();
        const QString cached = env.cacheDir() + key;
        if (c.cachedBytes > 0) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(cached).path()));
            QFile copy(cached);
            // Growing the file to one byte over the limit needs no writing of its content. Opening
            // a file makes no folders, hence the mkpath before it.
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly) && copy.resize(c.cachedBytes));
        }
        const QString expected = c.reason(address, cached);
        try {
            SchemaFetch::Fetch(address);
            ADD_FAILURE() << "fetched";
        } catch (const AppError& e) {
            if (c.prefixOnly)
                EXPECT_TRUE(e.message().startsWith(expected)) << e.message().toStdString();
            else
                EXPECT_EQ(e.message(), expected);
        }
        // The oversized copy is refused but stays where it was; the two failed downloads leave no
        // file.
        EXPECT_EQ(env.cacheEntries(), c.cachedBytes > 0 ? QStringList{key} : QStringList{});
    }
}

} // namespace

namespace {

// The cache is read and written only through plain files and folders: a cached copy replaced by a link
// (to a file outside) is not read, a cache folder replaced by a link is not written through, and nothing
// is asked of the server for either.
TEST(SchemaFetchTest, LinksInTheCacheAreNeitherReadNorWrittenThrough)
{
    const QString address = kNsAddress + QStringLiteral("schemat.xsd");
    const QString key = QStringLiteral("crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    const struct {
        const char* name;
        // The three rows put the link at the file, at a folder in the middle of the path, and at
        // the host's folder, so each level of the path has to be looked at and not just its end.
        QString linkAt;   // inside the cache, a link to the outside folder or file
        bool toFile;
    } cases[] = {
        {"cached copy is a link", key, true},
        {"cache folder is a link", QStringLiteral("crd.gov.pl/wzor"), false},
        {"host folder is a link", QStringLiteral("crd.gov.pl"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StyleHostSetup env;
        env.publishPcc3();
        QTemporaryDir outside;
        const QString secret = QDir(outside.path()).filePath(QStringLiteral("sekret.xsd"));
        // The file outside is the right schema, so its content gives no reason to refuse it and
        // the link has to be what is turned down.
        testsupport::writeFile(secret, QByteArray::fromStdString(pcc3Fixture(QStringLiteral("schemat.xsd"))));
        const QString link = env.cacheDir() + c.linkAt;
        // Makes real folders above the link and nothing at its place, as a link cannot be created
        // where something already stands.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_TRUE(QFile::link(c.toFile ? secret : outside.path(), link));
        try {
            SchemaFetch::Fetch(address);
            ADD_FAILURE() << "read";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Nie można odczytać pliku "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(address)) << e.message().toStdString();
        }
        EXPECT_TRUE(env.host->requests().empty());
        // A write through a linked folder would appear here as a second file.
        EXPECT_EQ(testsupport::filesUnder(outside.path()), QStringList{QStringLiteral("sekret.xsd")});
        // The stylesheets' imports keep to the same rule.
        StyleResolver resolver(true);
        EXPECT_FALSE(resolver.resolve(address).has_value());
        EXPECT_TRUE(env.host->requests().empty());
        EXPECT_EQ(testsupport::filesUnder(outside.path()), QStringList{QStringLiteral("sekret.xsd")});
    }
}

// A schema is kept only when the one who asked takes it; a copy in the cache that is not taken is
// dropped and fetched again.
TEST(SchemaFetchTest, OnlyWhatTheReaderTakesIsKept)
{
    StyleHostSetup env;
    env.publishPcc3();
    const QString address = kNsAddress + QStringLiteral("schemat.xsd");
    const QString cached = env.cacheDir() + QStringLiteral("crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    const QString refusal = QStringLiteral("Błąd odczytu schematu \"%1\": nie").arg(address);
    try {
        // The third argument judges the bytes: an empty string takes them, any other text refuses
        // them and becomes the message of the exception unchanged.
        SchemaFetch::Fetch(address, nullptr, [&](const QByteArray&) { return refusal; });
        ADD_FAILURE() << "kept";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), refusal);
    }
    EXPECT_TRUE(env.cacheEntries().isEmpty());

    // A well-formed schema, but not the published one, so the reader's judgement alone can reject
    // it.
    testsupport::writeFile(cached, "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"/>");
    const QByteArray published = QByteArray::fromStdString(pcc3Fixture(QStringLiteral("schemat.xsd")));
    const auto takesThePublished = [&](const QByteArray& bytes) { return bytes == published ? QString() : refusal; };
    EXPECT_EQ(SchemaFetch::Fetch(address, nullptr, takesThePublished), published);
    EXPECT_EQ(testsupport::readFile(cached), published);
    // One request for the refused download and one to replace the rejected copy.
    EXPECT_EQ(env.host->requests().size(), 2u);
}

// One run's fetches together take at most MaxDownloadSec: once it is over nothing more is asked.
TEST(DownloadRunTest, ARunEndsWhenItsTimeIsOver)
{
    StyleHostSetup env;
    env.publishPcc3();
    testsupport::ScopedRegistryInteger seconds(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadSecValue, 60);
    auto clock = std::make_shared<ManualClock>();
    // Installed before the run is opened, so the run's start is measured on the hand-moved clock
    // and the test need not wait.
    testsupport::ScopedManualClock installed(clock);
    StyleDownload::DownloadRun run;
    const QString address = kNsAddress + QStringLiteral("schemat.xsd");
    clock->advanceMs(30 * 1000);
    EXPECT_TRUE(StyleDownload::DownloadFile(address, env.cacheDir() + QStringLiteral("a.xsd"), StyleDownload::Expect::Schema).ok);
    // 30 s and 30 s reach the limit of 60 s exactly, and that already counts as over. The first
    // download, at 30 s, was still in time.
    clock->advanceMs(30 * 1000);
    const StyleDownload::Result late =
        StyleDownload::DownloadFile(address, env.cacheDir() + QStringLiteral("b.xsd"), StyleDownload::Expect::Schema);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, QStringLiteral("Przekroczono dopuszczalny łączny czas pobierania plików (60 s); plik %1 nie został pobrany.")
                              .arg(address));
    int code = 0;
    // Pages are bound by the same time limit, but here it arrives as an exception instead of a
    // result.
    EXPECT_THROW(StyleDownload::FetchPage(kNsAddress, code), AppError);
    EXPECT_EQ(env.host->requests().size(), 1u);
    EXPECT_EQ(env.cacheEntries(), QStringList{QStringLiteral("a.xsd")});
}

// A server that keeps a request waiting is cut off when the run's time is over, however long each
// request may take; nothing is kept.
TEST(DownloadRunTest, ASlowServerIsCutOffWhenTheRunsTimeIsOver)
{
    StyleHostSetup env;
    HostedFile slow;
    slow.body = pcc3Fixture(QStringLiteral("schemat.xsd"));
    // The answer would take 60 s and the limit is 1 s, so the request has to be broken off while
    // it waits. No run is opened here; the limit binds a single fetch as well, and it runs on real
    // time.
    slow.delayMs = 60 * 1000;
    env.host->put(kNsPath + "schemat.xsd", slow);
    testsupport::ScopedRegistryInteger seconds(ViewLimits::kRegistryKey, ViewLimits::kMaxDownloadSecValue, 1);
    const QString address = kNsAddress + QStringLiteral("schemat.xsd");
    try {
        SchemaFetch::Fetch(address);
        ADD_FAILURE() << "fetched";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Przekroczono dopuszczalny łączny czas pobierania plików (1 s); plik %1 nie został "
                                              "pobrany.")
                                   .arg(address));
    }
    EXPECT_TRUE(env.cacheEntries().isEmpty());
}

} // namespace

namespace {

// The README's example lines of registry.ini, copied into a user's settings as they stand, give every
// entry they list: the allowed servers and the connect-to entries.
TEST(AllowListTest, TheReadmesExampleLinesGiveEveryEntryTheyList)
{
    const QStringList readme = QString::fromUtf8(testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/README.md"))).split(u'\n');
    // A line of an indented example block, with the section line that heads the block.
    QString section;
    // Gives the first line indented by four spaces that begins with the name and an equals sign,
    // or an empty string. As a side effect it walks up through the indented lines above and stores
    // the topmost bracketed heading in section; a line without the indent ends the walk.
    const auto exampleLine = [&](const QString& name) -> QString {
        for (qsizetype i = 1; i < readme.size(); ++i) {
            if (!readme[i].trimmed().startsWith(name + u'=') || !readme[i].startsWith(QLatin1String("    "))) continue;
            for (qsizetype j = i - 1; j >= 0 && readme[j].startsWith(QLatin1String("    ")); --j)
                if (readme[j].trimmed().startsWith(u'[')) section = readme[j].trimmed();
            return readme[i].trimmed();
        }
        return {};
    };
    const QString hostsLine = exampleLine(QStringLiteral("VYRTAL\\Podglad\\AllowedHosts"));
    const QString connectLine = exampleLine(QStringLiteral("VYRTAL\\Internet\\ConnectTo"));
    ASSERT_FALSE(hostsLine.isEmpty());
    ASSERT_FALSE(connectLine.isEmpty());
    ASSERT_FALSE(section.isEmpty());
    // Cuts at the first equals sign only, so a value such as "host=address:port" keeps its own.
    // Quotes are removed, and empty pieces, such as after a closing semicolon, are not counted.
    const auto entriesOf = [](const QString& line) {
        QString value = line.section(u'=', 1);
        value.remove(u'"');
        return value.split(u';', Qt::SkipEmptyParts);
    };
    const QStringList hosts = entriesOf(hostsLine), connects = entriesOf(connectLine);
    // At least two entries are needed: with one alone, a value cut off at its first semicolon
    // would go unnoticed.
    ASSERT_GE(hosts.size(), 2);
    ASSERT_GE(connects.size(), 2);

    QTemporaryDir config;
    // Points the settings at a temporary folder for the length of the test, so the user's own file
    // is neither read nor changed.
    testsupport::ScopedEnv home("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    testsupport::writeFile(config.filePath(QStringLiteral("VYRTAL/registry.ini")),
                           (section + u'\n' + hostsLine + u'\n' + connectLine + u'\n').toUtf8());
    const QStringList allowed = ViewLimits::Read().allowedHosts;
    for (QString host : hosts) {
        if (host.startsWith(QLatin1String("*."))) host = QStringLiteral("www.") + host.mid(2);
        EXPECT_TRUE(ViewLimits::HostAllowed(host, allowed)) << host.toStdString();
    }
    EXPECT_FALSE(ViewLimits::HostAllowed(QStringLiteral("evil.example"), allowed));
    // An entry lost or rejected while being read would make the two counts differ.
    EXPECT_EQ(CreateHTTP(nullptr, true)->ConnectTo.size(), connects.size());
}

} // namespace

namespace {

// The view's stylesheet and schema stand in the cache's own folder: a link there counts as missing, so
// the file is fetched again into a plain file in its place, and the file the link led to is neither read
// nor changed.
TEST(StyleDownloadTest, ALinkInPlaceOfACachedStylesheetIsFetchedAgain)
{
    StyleHostSetup env;
    env.publishPcc3();
    QTemporaryDir outside;
    const QString secret = QDir(outside.path()).filePath(QStringLiteral("sekret.xsl"));
    // A complete stylesheet with its declaration line, so it would be accepted if the link were
    // followed. Its comment makes it differ from the published one.
    const QByteArray secretText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsl:stylesheet version=\"1.0\" "
                                  "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><!-- sekret --></xsl:stylesheet>\n";
    testsupport::writeFile(secret, secretText);
    const QString name = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    ASSERT_TRUE(QFile::link(secret, env.cacheDir() + name));

    TXslXsdFiles f;
    f.xsl_FileName = name;
    f.fHref = kNsAddress;
    XslXsdLocation::Locate(f);   // not found in the cache: the namespace page is asked
    EXPECT_TRUE(f.InDataOk);
    TWorkerXslFiles w;
    w.xsl_FileName = name;
    // The address comes from the scan of the namespace page that Locate has just done, so the
    // worker depends on that call having gone first.
    w.xsl_URL = f.xsl_URL;
    w.fHref = kNsAddress;
    EXPECT_TRUE(XslXsdLocation::GetXslXsdFiles(w, nullptr)) << XsltShared::ErrorText().toStdString();
    EXPECT_FALSE(QFileInfo(env.cacheDir() + name).isSymLink());
    EXPECT_EQ(testsupport::readFile(env.cacheDir() + name), QByteArray::fromStdString(pcc3Fixture(QStringLiteral("styl.xsl"))));
    EXPECT_EQ(testsupport::readFile(secret), secretText);
    // One request for the page and one for the stylesheet, in that order: the worker did the
    // fetching, and nothing was asked for twice.
    EXPECT_EQ(env.host->requests(), (std::vector<std::string>{kNsPath, kStylePath}));
}

} // namespace
