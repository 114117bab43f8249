// The one way the program writes a whole file: what a name leads to decides whether it is written, and
// where; what is refused leaves everything as it was and no temporary file behind.
#include "platform/Error.h"
#include "platform/ReplaceFile.h"
#include "platform/ReplaceFileCore.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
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

// A link in a folder that everyone may write to and that has the sticky bit (as /tmp) is followed only
// when it belongs to the writer or to the folder's owner, whatever the machine's fs.protected_symlinks:
// another user may have planted it to make the writer overwrite (or read) a file of the writer's own.
TEST(ReplaceFile, LinksInSharedStickyFoldersAreFollowedOnlyWhenTheirOwnerMayBeTrusted)
{
    SKIP_UNLESS_ROOT();
    using namespace testsupport;
    FolderForAllUsers base;
    ASSERT_TRUE(base.isValid());
    const QString shared = base.path(QStringLiteral("wspólny"));
    const QString home = base.path(QStringLiteral("dom"));
    ASSERT_TRUE(makeOwnedFolder(shared, kFolderOwnerUid, 01777));
    ASSERT_TRUE(makeOwnedFolder(home, kWriterUid, 0755));
    const QString precious = home + QStringLiteral("/cenny.txt");
    const QString link = shared + QStringLiteral("/podglad.html");
    const QString refused =
        QStringLiteral("Nie można %1 pliku \"%2\": jest on dowiązaniem symbolicznym, które należy do użytkownika o numerze "
                       "48102 i leży w katalogu \"%3\", do którego każdy może pisać (jak /tmp). Takiego dowiązania mógł "
                       "tam podłożyć inny użytkownik, więc program za nim nie idzie. Niczego nie %4.");
    const struct {
        const char* owner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"the writer", kWriterUid, true},
        {"the folder's owner", kFolderOwnerUid, true},
        {"another user", kOtherUid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        ASSERT_TRUE(writeOwnedFile(precious, "cenne", kWriterUid));
        QFile::remove(link);
        ASSERT_TRUE(plantLink(precious, link, c.linkOwner));
        runAsUser(kWriterUid, [&] {
            const filereplace::ReadResult read = filereplace::readKeptFile(QFile::encodeName(link).toStdString(), 1024);
            EXPECT_EQ(read.ok, c.followed);
            EXPECT_EQ(read.data, c.followed ? "cenne" : "");
            QString error;
            EXPECT_EQ(replaceFileContents(link, "<html/>", &error), c.followed);
            if (!c.followed) {
                EXPECT_EQ(error.toStdString(),
                          refused.arg(QStringLiteral("zapisać"), link, shared, QStringLiteral("zapisano")).toStdString());
                EXPECT_EQ(read.error,
                          refused.arg(QStringLiteral("odczytać"), link, shared, QStringLiteral("odczytano")).toStdString());
            }
        });
        EXPECT_EQ(readFile(precious), c.followed ? QByteArray("<html/>") : QByteArray("cenne"));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(entries(shared), QStringList{QStringLiteral("podglad.html")});
    }

    // A planted link on the way to a name (a folder of the shared folder) is refused in the same way.
    QFile::remove(link);
    ASSERT_TRUE(plantLink(home, shared + QStringLiteral("/katalog"), kOtherUid));
    runAsUser(kWriterUid, [&] {
        QString error;
        EXPECT_FALSE(replaceFileContents(shared + QStringLiteral("/katalog/cenny.txt"), "x", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("prowadzi przez dowiązanie symboliczne \"%1/katalog\"").arg(shared)))
            << error.toStdString();
    });
    EXPECT_EQ(readFile(precious), QByteArray("cenne"));
}

// A file the writer may read but not write is refused, as a shell's ">" refuses it, though renaming a new
// file over it would succeed; it keeps its text and mode.
TEST(ReplaceFile, ReadOnlyFileIsRefused)
{
    testsupport::FolderForAllUsers base;
    ASSERT_TRUE(base.isValid());
    const uid_t writer = testsupport::normalUserId();
    const QString folder = base.path(QStringLiteral("wyniki [ź]"));
    ASSERT_TRUE(testsupport::makeOwnedFolder(folder, writer, 0755));
    const QString out = folder + QStringLiteral("/out.html");
    const QString link = folder + QStringLiteral("/link.html");
    ASSERT_TRUE(testsupport::writeOwnedFile(out, "stare", writer, 0444));
    ASSERT_TRUE(QFile::link(out, link));
    const auto body = [&] {
        const struct {
            QString name;
            QString message;
        } cases[] = {
            {out, QStringLiteral("Nie można zapisać pliku \"%1\": plik jest tylko do odczytu (brak prawa zapisu). Niczego "
                                 "nie zapisano.")
                      .arg(out)},
            {link, QStringLiteral("Nie można zapisać pliku \"%1\": plik \"%2\", do którego prowadzi ta nazwa, jest tylko do "
                                  "odczytu (brak prawa zapisu). Niczego nie zapisano.")
                       .arg(link, out)},
        };
        for (const auto& c : cases) {
            QString error;
            EXPECT_FALSE(replaceFileContents(c.name, "nowe", &error));
            EXPECT_EQ(error.toStdString(), c.message.toStdString());
            EXPECT_EQ(filereplace::whyNotWritable(QFile::encodeName(c.name).toStdString()), c.message.toStdString());
        }
    };
    testsupport::runAsNormalUser(body);
    EXPECT_EQ(readFile(out), QByteArray("stare"));
    EXPECT_EQ(modeOf(out) & 0777, 0444u);
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("link.html"), QStringLiteral("out.html")}));
}

// Another process keeps exchanging the name with a FIFO (renameat2 RENAME_EXCHANGE): whatever moment
// it picks, the FIFO is never replaced, and every write either lands on a regular file or is refused.
TEST(ReplaceFile, ExchangedInFifoIsNeverReplaced)
{
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/exchange-XXXXXX"));
    const QString name = dir.path() + QStringLiteral("/wynik.html");
    const QString spare = dir.path() + QStringLiteral("/kolejka");
    writeFile(name, "pierwszy");
    ASSERT_EQ(::mkfifo(QFile::encodeName(spare).constData(), 0600), 0);
    struct stat fifo {};
    ASSERT_EQ(::stat(QFile::encodeName(spare).constData(), &fifo), 0);
    const QByteArray a = QFile::encodeName(name), b = QFile::encodeName(spare);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "This file system cannot exchange two names; the check before the rename stays.";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    });
    int written = 0, refused = 0;
    for (int i = 0; i < 400; ++i) {
        QString error;
        if (replaceFileContents(name, "nowy", &error)) {
            ++written;
        } else {
            ++refused;
            EXPECT_TRUE(error.contains(QStringLiteral("potokiem nazwanym (FIFO)"))) << error.toStdString();
        }
    }
    stop = true;
    swapper.join();
    // The FIFO is still there, under one of the two names, as the same thing.
    struct stat x {}, y {};
    ASSERT_EQ(::lstat(a.constData(), &x), 0);
    ASSERT_EQ(::lstat(b.constData(), &y), 0);
    const struct stat& found = S_ISFIFO(x.st_mode) ? x : y;
    EXPECT_TRUE(S_ISFIFO(found.st_mode));
    EXPECT_EQ(found.st_ino, fifo.st_ino);
    EXPECT_TRUE(S_ISREG((S_ISFIFO(x.st_mode) ? y : x).st_mode));
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("kolejka"), QStringLiteral("wynik.html")}));
    EXPECT_EQ(written + refused, 400);
}
