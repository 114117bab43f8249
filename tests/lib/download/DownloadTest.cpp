// Downloads of stylesheets and schemas into the private cache, the namespace-page scan, cache keys and
// the program-wide entity loader, against a loopback HTTPS host that the test CA vouches for.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>

#include "fakes/StyleHostSetup.h"
#include "lib/download/StyleDownload.h"
#include "lib/download/StyleResolver.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/download/XslXsdLocation.h"
#include "lib/download/XsltSharedState.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/NetworkState.h"

using namespace fakes;

namespace {

const std::string kStylePath = kNsPath + "styl.xsl";
const QString kStyleAddress = kNsAddress + QStringLiteral("styl.xsl");

struct FailedDownload {
    const char* name;
    HostedFile file;
    int code;              // status the download reports
    const char* inError;   // part of the reason ("" when the status says it)
};

HostedFile whole(int status, std::string body, std::string type = "application/xml")
{
    HostedFile f;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(type);
    return f;
}

HostedFile truncated(std::string body)
{
    HostedFile f = whole(200, std::move(body));
    f.kind = HostedFile::Kind::Truncated;
    return f;
}

HostedFile unbounded(size_t bytes)
{
    HostedFile f;
    f.kind = HostedFile::Kind::Unbounded;
    f.endless = bytes;
    return f;
}

} // namespace

TEST(StyleDownloadTest, FailedDownloadsCacheNothingAndSayWhy)
{
    StyleHostSetup env;
    const std::string style = pcc3Fixture(QStringLiteral("styl.xsl"));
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
        env.host->put(kStylePath, c.file);
        const QString target = env.cacheDir() + QStringLiteral("PCC-3(6)_v1-0E.xsl");
        const StyleDownload::Result r =
            StyleDownload::DownloadFile(kStyleAddress, target, StyleDownload::Expect::Stylesheet);
        EXPECT_FALSE(r.ok);
        if (c.code) EXPECT_EQ(r.code, c.code);
        if (*c.inError) EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.inError))) << r.error.toStdString();
        EXPECT_TRUE(env.cacheEntries().isEmpty()) << env.cacheEntries().join(u' ').toStdString();
    }
}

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

TEST(StyleDownloadTest, WithoutAConnectionNothingIsFetchedAndItIsSaidOnce)
{
    StyleHostSetup env;
    env.publishPcc3();
    XsltShared::ClearState();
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
    EXPECT_EQ(XsltShared::Errors(), QStringList{line});
    EXPECT_TRUE(env.host->requests().empty());
    EXPECT_TRUE(env.cacheEntries().isEmpty());
}

TEST(StyleDownloadTest, AGoodStylesheetIsFetchedOnceAndKeptInThePrivateCache)
{
    StyleHostSetup env;
    env.publishPcc3();
    TXslXsdFiles f;
    f.xsl_FileName = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    f.xsl_URL = kStyleAddress;
    f.fHref = kNsAddress;
    QString path;
    ASSERT_TRUE(XslXsdLocation::GetXslXsdFiles(f, path)) << XsltShared::ErrorText().toStdString();
    EXPECT_EQ(path, env.cacheDir() + f.xsl_FileName);
    EXPECT_TRUE(f.IsConnected);
    EXPECT_EQ(testsupport::readFile(path).toStdString(), pcc3Fixture(QStringLiteral("styl.xsl")));
    EXPECT_TRUE(XslXsdLocation::CheckXslFile(path));
    env.host->stop();
    ASSERT_TRUE(XslXsdLocation::GetXslXsdFiles(f, path));   // from the cache now
    EXPECT_EQ(env.host->requests().size(), 1u);
    EXPECT_EQ(XsltShared::ErrorCount(), 0);
}

TEST(StyleDownloadTest, PrivateCacheFolderIsOnlyTheUsers)
{
    const QString folder = Folders::privateCacheDir();
    EXPECT_TRUE(folder.endsWith(QLatin1String("/VYRTAL")));
    const QFileDevice::Permissions p = QFileInfo(folder).permissions();
    EXPECT_TRUE(p.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(p & 0x00FF, 0);   // nothing for the group or others
}

TEST(StyleDownloadTest, CacheKeysNeverLeaveTheCacheFolder)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"http://crd.gov.pl/xml/a/Posredni_v1.xsl", "crd.gov.pl/xml/a/Posredni_v1.xsl"},
        {"https://CRD.gov.pl/a/b.xsd", "crd.gov.pl/a/b.xsd"},
        {"http://crd.gov.pl/a/../../etc/passwd", ""},
        {"http://crd.gov.pl/a/%2e%2e/%2E%2E/x.xsl", ""},
        {"http://crd.gov.pl/", ""},
        {"http://crd.gov.pl/a//b.xsl", "crd.gov.pl/a/b.xsl"},
        {"http://crd.gov.pl/a%5C..%5Cb.xsl", ""},
        {"ftp://crd.gov.pl/a.xsl", ""},
        {"/xsd/a.xsl", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StyleDownload::CachePathOf(QString::fromUtf8(c.address)), QString::fromUtf8(c.key)) << c.address;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(StyleDownload::IsSafeCacheName(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(StyleDownload::IsSafeCacheName(QStringLiteral("ORD-ZU(3)_v14-0E.xsl")));
}

TEST(StyleDownloadTest, MinistryAddressesAreFetchedOverHttps)
{
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("http://crd.gov.pl/wzor/x/styl.xsl")),
              QStringLiteral("https://crd.gov.pl/wzor/x/styl.xsl"));
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("https://crd.gov.pl/a")), QStringLiteral("https://crd.gov.pl/a"));
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("file:///etc/passwd")), QString());
    EXPECT_EQ(StyleDownload::FetchAddress(QStringLiteral("/xsd/a.xsd")), QString());
}

TEST(StyleDownloadTest, ConnectToSettingReadsHostAddressAndPort)
{
    EXPECT_EQ(ConnectToEntries(QStringLiteral("crd.gov.pl=127.0.0.1:4443; e.gov.pl = 127.0.0.1:80")),
              (QStringList{QStringLiteral("crd.gov.pl::127.0.0.1:4443"), QStringLiteral("e.gov.pl::127.0.0.1:80")}));
    for (const char* bad : {"crd.gov.pl", "crd.gov.pl=127.0.0.1", "crd.gov.pl=127.0.0.1:0", "a b=1.2.3.4:5",
                            "crd.gov.pl=127.0.0.1:99999", "x=y:1:2"})
        EXPECT_TRUE(ConnectToEntries(QString::fromUtf8(bad)).isEmpty()) << bad;
}

TEST(NamespacePageTest, FindsStylesheetAndSchemaLinks)
{
    StyleHostSetup env;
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
        f.ValidateInData = c.validate;
        EXPECT_EQ(XslXsdLocation::ParseURLInternal(f, kNsAddress), c.result);
        EXPECT_EQ(f.xsl_URL, c.xsl);
        EXPECT_EQ(f.xsd_URL, c.xsd);
        EXPECT_TRUE(f.IsConnected);
    }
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

TEST(StylesheetCheckTest, AFileWithoutTheDeclarationLineIsDeleted)
{
    QTemporaryDir dir;
    XsltShared::ClearState();
    const QString bad = dir.filePath(QStringLiteral("a.xsl")), good = dir.filePath(QStringLiteral("b.xsl"));
    testsupport::writeFile(bad, "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>");
    testsupport::writeFile(good, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>");
    EXPECT_FALSE(XslXsdLocation::CheckXslFile(bad));
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Nieprawidłowy format arkusza xsl.<br>")});
    EXPECT_TRUE(XslXsdLocation::CheckXslFile(good));
    EXPECT_FALSE(XslXsdLocation::CheckXslFile(dir.filePath(QStringLiteral("missing.xsl"))));
    EXPECT_EQ(XsltShared::ErrorCount(), 1);
    XsltShared::ClearState();
}

TEST(StylesheetCheckTest, AShippedFileReplacesADifferentCachedCopyAndLendsItItsTime)
{
    StyleHostSetup env;
    const QString name = QStringLiteral("PCC-3(6)_v1-0E.xsl");
    const QString shipped = env.readOnly.filePath(name), cached = env.cacheDir() + name;
    testsupport::writeFile(shipped, "z programu");
    testsupport::writeFile(cached, "stara kopia");
    {   // the shipped file is older than the copy in the cache
        QFile f(shipped);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    }
    XsltShared::SetReadOnlyDir(env.readOnly.path());
    XslXsdLocation::CheckReadOnlyFile(name);
    EXPECT_EQ(testsupport::readFile(cached), QByteArray("z programu"));
    // The same time from then on: the next look finds nothing to copy.
    EXPECT_EQ(QFileInfo(cached).lastModified(), QFileInfo(shipped).lastModified());
    EXPECT_EQ(env.cacheEntries(), QStringList{name});
}

TEST(EntityLoaderTest, RefusesEverythingWithoutAResolverAndArbitraryPathsWithOne)
{
    ASSERT_TRUE(XmlEntityLoaderInstalled());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    testsupport::writeFile(file, "<a>secret</a>");
    auto readable = [](const QString& reference) {
        xmlDocPtr doc = xmlReadFile(reference.toUtf8().constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
        return doc != nullptr;
    };
    EXPECT_FALSE(readable(file));   // no operation, no resolver: refused

    StyleHostSetup env;
    StyleResolver resolver(false);
    XmlResolverScope scope(resolver);
    EXPECT_FALSE(readable(file));                                   // outside our folders
    EXPECT_FALSE(readable(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(readable(QStringLiteral("file:///etc/hostname")));
    EXPECT_TRUE(readable(QStringLiteral("/xsd/KodyKrajow_v13-0E.xsd")));   // compiled-in resource by name
    testsupport::writeFile(env.cacheDir() + QStringLiteral("doc.xml"), "<a>cached</a>");
    EXPECT_TRUE(readable(QStringLiteral("/anywhere/doc.xml")));              // by name in the cache
    EXPECT_TRUE(readable(env.cacheDir() + QStringLiteral("doc.xml")));
}

TEST(EntityLoaderTest, ImportsByAddressAreCachedUnderHostAndPath)
{
    StyleHostSetup env;
    env.publishPcc3();
    StyleResolver resolver(true);
    const QString address = QStringLiteral("http://crd.gov.pl") + QString::fromStdString(kPosredniPath);
    const std::optional<XmlSource> s = resolver.resolve(address);
    ASSERT_TRUE(s.has_value()) << XsltShared::ErrorText().toStdString();
    EXPECT_EQ(s->file, env.cacheDir() + QStringLiteral("crd.gov.pl") + QString::fromStdString(kPosredniPath));
    // A relative reference inside the downloaded file lands in the same host tree and means its address.
    const std::optional<XmlSource> sibling =
        resolver.resolve(env.cacheDir() + QStringLiteral("crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/ORDZU/ORD-ZU(3)_v14-0E.xsl"));
    ASSERT_TRUE(sibling.has_value());
    EXPECT_EQ(env.host->requests().size(), 2u);
    EXPECT_FALSE(resolver.resolve(QStringLiteral("http://crd.gov.pl/missing.xsl")).has_value());
    EXPECT_TRUE(XsltShared::HasError(QStringLiteral("Błąd połączenia z adresem: http://crd.gov.pl/missing.xsl<br>")));
}

TEST(EntityLoaderTest, WhatCannotBeFetchedOrReadIsRefusedWithALine)
{
    StyleHostSetup env;
    XsltShared::ClearState();
    StyleResolver resolver(true);
    const QString outside = QStringLiteral("http://crd.gov.pl/a/../../etc/passwd");
    EXPECT_FALSE(resolver.resolve(outside).has_value());
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Nieprawidłowy adres pliku: %1<br>").arg(outside)});
    EXPECT_TRUE(env.host->requests().empty());

    XsltShared::ClearState();
    EXPECT_TRUE(XslXsdLocation::GetXslFromResource(QStringLiteral("BRAK_xsl")).isEmpty());
    EXPECT_EQ(XsltShared::Errors(), QStringList{QStringLiteral("Błąd odczytu zasobu: BRAK_xsl")});
    XsltShared::ClearState();

    int code = 0;
    for (const char* address : {"ftp://crd.gov.pl/wzor/", "/xsd/strona.html"}) {
        try {
            StyleDownload::FetchPage(QString::fromUtf8(address), code);
            ADD_FAILURE() << address;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Nieobsługiwany adres: %1").arg(QString::fromUtf8(address)));
        }
    }
}
