// The one way the program writes a whole file: what a name leads to decides whether it is written, and
// where; what is refused leaves everything as it was and no temporary file behind.
#include "platform/Error.h"
#include "platform/ReplaceFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

// Written through links for the user's files; for a private folder's entry the link is replaced and the
// file it led to is left alone.
TEST(ReplaceFile, LinksAreFollowedOrReplacedAsTheCallerAsks)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/replace-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString outside = dir.path() + QStringLiteral("/poza/plik.xsl");
    const QString name = dir.path() + QStringLiteral("/bufor [ą]/plik.xsl");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).absolutePath()));
    const struct {
        const char* what;
        LinkAtName link;
        QByteArray outsideAfter;
        bool nameIsLink;
    } cases[] = {
        {"written through", LinkAtName::WriteThrough, "nowy", true},
        {"replaced", LinkAtName::Replace, "stary", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(name);
        writeFile(outside, "stary");
        ::chmod(QFile::encodeName(outside).constData(), 0640);
        ASSERT_TRUE(QFile::link(outside, name));
        replaceFileContents(name, "nowy", c.link);
        EXPECT_EQ(readFile(outside), c.outsideAfter);
        EXPECT_EQ(readFile(name), QByteArray("nowy"));
        EXPECT_EQ(QFileInfo(name).isSymLink(), c.nameIsLink);
        EXPECT_EQ(modeOf(outside) & 0777, 0640u);
        EXPECT_EQ(entries(QFileInfo(outside).absolutePath()), QStringList{QStringLiteral("plik.xsl")});
        EXPECT_EQ(entries(QFileInfo(name).absolutePath()), QStringList{QStringLiteral("plik.xsl")});
    }
}

// A new file gets the usual permissions (less the umask); a replaced one keeps its own.
TEST(ReplaceFile, NewFilesFollowTheUmaskAndOldOnesKeepTheirMode)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/replace-XXXXXX"));
    const QString name = dir.path() + QStringLiteral("/raport.html");
    const mode_t old = ::umask(027);
    replaceFileContents(name, "a");
    ::umask(old);
    EXPECT_EQ(modeOf(name) & 0777, 0640u);
    ::chmod(QFile::encodeName(name).constData(), 0604);
    replaceFileContents(name, "b");
    EXPECT_EQ(modeOf(name) & 0777, 0604u);
    EXPECT_EQ(readFile(name), QByteArray("b"));
}

// Refusals raise with the Polish reason or give it back, and leave nothing.
TEST(ReplaceFile, RefusalsNameTheNameAndWhatItLeadsTo)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/replace-XXXXXX"));
    const QString link = dir.path() + QStringLiteral("/wynik.xml");
    const QString gone = dir.path() + QStringLiteral("/usuniety/wynik.xml");
    const QString folder = dir.path() + QStringLiteral("/katalog");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char* what;
        QString linkTo;
        QString message;
    } cases[] = {
        {"a link leading nowhere", gone,
         QStringLiteral("Plik \"%1\" jest dowiązaniem symbolicznym do pliku \"%2\", który nie istnieje. Niczego nie zapisano.")
             .arg(link, gone)},
        {"a link to a folder", folder,
         QStringLiteral("Plik \"%1\" jest dowiązaniem symbolicznym do \"%2\", który jest katalogiem, a nie zwykłym plikiem. "
                        "Niczego nie zapisano.")
             .arg(link, folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(c.linkTo, link));
        QString error;
        EXPECT_FALSE(replaceFileContents(link, "x", &error));
        EXPECT_EQ(error, c.message);
        try {
            replaceFileContents(link, "x");
            ADD_FAILURE() << "written";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("katalog"), QStringLiteral("wynik.xml")}));
        EXPECT_TRUE(entries(folder).isEmpty());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}
