#pragma once
// Parts of a test that run as another user id, for what depends on who owns a file or a link. Only root
// can take another id: the part runs in a child process that drops to it, and the tests that need it are
// skipped, with a message, when they do not run as root.
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// User ids that no account on a test machine uses.
constexpr uid_t kWriterUid = 48101;       // the user the program runs as
constexpr uid_t kOtherUid = 48102;        // another user of the same machine
constexpr uid_t kFolderOwnerUid = 48103;  // the owner of a shared folder

inline bool canTakeOtherUserIds() { return ::geteuid() == 0; }

#define SKIP_UNLESS_ROOT()                                                                                       \
    do {                                                                                                         \
        if (!testsupport::canTakeOtherUserIds())                                                                 \
            GTEST_SKIP() << "Needs root to act as several user ids; run the tests as root to include this case."; \
    } while (0)

// Runs Body in a child process as Uid (its group the same number) and counts a failure in it, or a child
// that did not end normally, as a failure of the calling test; the child prints its own messages.
inline void runAsUser(uid_t uid, const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as user " << uid << " failed (wait status " << status << ")";
}

// A normal user's id for a part of a test that must not run as root (to whom every file is writable):
// another id when the tests run as root, else their own.
inline uid_t normalUserId() { return canTakeOtherUserIds() ? kWriterUid : ::geteuid(); }

// Runs Body as normalUserId(): in a child process when the tests run as root, else in place.
inline void runAsNormalUser(const std::function<void()>& body)
{
    if (canTakeOtherUserIds())
        runAsUser(kWriterUid, body);
    else
        body();
}

// A fresh folder that every user id may pass through (the tests' scratch folder is private to its user).
class FolderForAllUsers {
public:
    FolderForAllUsers() : FDir(QFileInfo(scratchRoot()).absolutePath() + QStringLiteral("/dravix-users-XXXXXX"))
    {
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
    }
    bool isValid() const { return FDir.isValid(); }
    QString path() const { return FDir.path(); }
    QString path(const QString& name) const { return FDir.path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir FDir;
};

// Makes Path a folder of Mode owned by Uid.
inline bool makeOwnedFolder(const QString& path, uid_t uid, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return ::mkdir(p.constData(), 0700) == 0 && ::chown(p.constData(), uid, uid) == 0 && ::chmod(p.constData(), mode) == 0;
}

// Writes a file owned by Uid.
inline bool writeOwnedFile(const QString& path, const QByteArray& data, uid_t uid, mode_t mode = 0644)
{
    writeFile(path, data);
    const QByteArray p = QFile::encodeName(path);
    return ::chown(p.constData(), uid, uid) == 0 && ::chmod(p.constData(), mode) == 0;
}

// Plants at Link a symbolic link to Target owned by Uid.
inline bool plantLink(const QString& target, const QString& link, uid_t uid)
{
    const QByteArray l = QFile::encodeName(link);
    return ::symlink(QFile::encodeName(target).constData(), l.constData()) == 0 && ::lchown(l.constData(), uid, uid) == 0;
}

} // namespace testsupport
