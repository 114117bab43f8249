// Mail and web launches through the real Qt desktop: a desktop with no program for the address makes
// SendMailDef name the cause and OpenWWW and OpenMail answer false; with a program registered the
// address reaches it whole. No launch puts the address or the message on the log.
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/foundation/UVYRUtils2.h"
#include "platform/Desktop.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"
#include "support/TestSupport.h"
#include "support/WebViewTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace C = UCorvo2LIBUtils;
namespace V = UVYRUtils2;
using testsupport::ScopedEnv;

namespace {

QMutex gLogMutex;
QStringList gLogged;

// What the process logs: Qt's messages (through a handler of its own, which the launch's filter hands
// every other message on to) and whatever anything, a started program included, writes to its stderr.
class LogCapture {
public:
    LogCapture()
    {
        std::fflush(stderr);
        FSavedFd = ::dup(STDERR_FILENO);
        const QByteArray path = QFile::encodeName(FDir.filePath(QStringLiteral("stderr.txt")));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        FPrevious = qInstallMessageHandler(&LogCapture::record);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(FPrevious);
        std::fflush(stderr);
        ::dup2(FSavedFd, STDERR_FILENO);
        ::close(FSavedFd);
        QMutexLocker lock(&gLogMutex);
        gLogged.clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const
    {
        std::fflush(stderr);
        QMutexLocker lock(&gLogMutex);
        QFile f(FDir.filePath(QStringLiteral("stderr.txt")));
        f.open(QIODevice::ReadOnly);
        return gLogged.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(f.readAll());
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&gLogMutex);
        gLogged << message;
    }

    QTemporaryDir FDir;
    int FSavedFd = -1;
    QtMessageHandler FPrevious = nullptr;
};

// The parts of a person's report that must never reach a log.
const QString kRecipient = QStringLiteral("pomoc@example.com");
const QString kBody = QStringLiteral("PESEL 44051401458\nJan Kowalski, ul. Długa 5, Kraków");

QStringList secretParts()
{
    return {QStringLiteral("44051401458"), QStringLiteral("Kowalski"), QStringLiteral("Kowalski").toUtf8().toPercentEncoding(),
            QStringLiteral("D%C5%82uga"), QStringLiteral("example.com"), QStringLiteral("osobisty")};
}

// The real Qt desktop over a set of desktop folders of the test's own (nothing registered unless the
// case registers it), with the given programs on PATH.
class DesktopFolders : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString dir(const char* name) const
    {
        const QString d = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(d);
        return d;
    }
    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(dir("data"))};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", QFile::encodeName(dir("data-dirs"))};
    ScopedEnv configHome{"XDG_CONFIG_HOME", QFile::encodeName(dir("config"))};
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", QFile::encodeName(dir("config-dirs"))};
    ScopedEnv browser{"BROWSER", QByteArray()};
    ScopedEnv defaultBrowser{"DEFAULT_BROWSER", QByteArray()};
    ScopedEnv desktopSession{"XDG_CURRENT_DESKTOP", QByteArray()};
    std::shared_ptr<Desktop> previousDesktop = Desktop::instance();
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard{prompter};

    void SetUp() override { Desktop::install(std::make_shared<QtDesktop>()); }
    void TearDown() override { Desktop::install(previousDesktop); }

    // PATH holding only links to the named programs and to the plain tools a shell script runs: no
    // browser or mail program of the machine can ever be started.
    QByteArray pathWith(const QStringList& programs)
    {
        static const QStringList shellTools = {"sh",    "sed",   "grep",     "egrep", "fgrep", "cat",  "cut",
                                               "tr",    "head",  "tail",     "awk",   "basename", "dirname",
                                               "which", "mkdir", "mv",       "env",   "readlink", "file",
                                               "uname", "ls",    "sort",     "uniq",  "wc",    "expr", "id",
                                               "echo",  "printf", "test",    "[",     "true",  "false", "xargs",
                                               "find",  "od"};
        const QString bin = dir("bin");
        for (const QString& p : programs + shellTools) {
            const QString found = QStandardPaths::findExecutable(p);
            if (!found.isEmpty()) QFile::link(found, bin + QLatin1Char('/') + p);
        }
        return QFile::encodeName(bin);
    }

    void sendReport()
    {
        V::SendMailDef(kRecipient, QStringLiteral("Pomoc techniczna VYR"), QStringLiteral("Raport z programu: Dravix"),
                       kBody + QStringLiteral("\nplik /home/jan/osobisty.pdf"), QString(), true, nullptr);
    }
};

} // namespace

TEST_F(DesktopFolders, WithoutAProgramTheReportSaysWhyAndNothingReachesTheLog)
{
    const bool haveXdgUtils = !QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty();
    struct Case { const char* what; QStringList programs; };
    const Case cases[] = {
        // The desktop is asked and has nothing registered.
        {"desktop tools without a registered program", {QStringLiteral("xdg-mime"), QStringLiteral("xdg-open")}},
        // The desktop cannot be asked: Qt finds no launcher and says so with the whole address.
        {"no desktop tools at all", {}},
    };
    for (const Case& c : cases) {
        if (!c.programs.isEmpty() && !haveXdgUtils) {
            ADD_FAILURE() << "xdg-utils is not installed (tools/setup.sh installs it)";
            continue;
        }
        ScopedEnv path("PATH", pathWith(c.programs));
        prompter->clear();
        LogCapture log;
        sendReport();
        EXPECT_FALSE(V::OpenMail(kRecipient, QStringLiteral("Raport"), kBody)) << c.what;
        EXPECT_FALSE(V::OpenWWW(QStringLiteral("https://example.com/?pesel=44051401458"))) << c.what;
        EXPECT_FALSE(C::OpenWWW(QStringLiteral("mailto:") + kRecipient + QStringLiteral("?body=Kowalski"))) << c.what;
        qWarning("po uruchomieniu");   // other messages still reach the log

        const auto asked = prompter->asked();
        ASSERT_EQ(asked.size(), 1u) << c.what;
        EXPECT_EQ(asked[0].caption, QStringLiteral("Drukowanie")) << c.what;
        EXPECT_EQ(asked[0].text, V::NoMailProgramText()) << c.what;
        EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Nie znaleziono programu pocztowego"))) << c.what;
        EXPECT_EQ(asked[0].flags & mb::ICON_MASK, mb::ICONERROR) << c.what;

        const QString logged = log.text();
        EXPECT_TRUE(logged.contains(QStringLiteral("po uruchomieniu"))) << c.what;
        for (const QString& secret : secretParts())
            EXPECT_FALSE(logged.contains(secret)) << c.what << ": " << secret.toStdString() << " in\n"
                                                  << logged.toStdString();
        EXPECT_EQ(V::WaitCount(), 0) << c.what;
        EXPECT_EQ(C::WaitCount(), 0) << c.what;
    }
}

TEST_F(DesktopFolders, ARegisteredMailProgramGetsTheWholeMessage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_FAIL() << "xdg-utils is not installed (tools/setup.sh installs it)";
    // A mail program that writes the address it was given into a file (whole, or not at all).
    const QByteArray received = QFile::encodeName(root.filePath(QStringLiteral("otrzymane.txt")));
    const QString program = dir("programs") + QStringLiteral("/poczta.sh");
    testsupport::writeFile(program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + received + ".part' && mv '" + received +
                                        ".part' '" + received + "'\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    testsupport::writeFile(dir("data") + QStringLiteral("/applications/poczta.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Poczta\nExec=" + QFile::encodeName(program) +
                               " %u\nMimeType=x-scheme-handler/mailto;\n");
    ScopedEnv path("PATH", pathWith({QStringLiteral("xdg-mime"), QStringLiteral("xdg-open")}));
    ScopedEnv display("DISPLAY", ":0");   // the launcher hands mail addresses to programs only on a desktop

    LogCapture log;
    sendReport();
    for (const auto& a : prompter->asked()) ADD_FAILURE() << a.caption.toStdString() << ": " << a.text.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(QFile::decodeName(received)); }, 60000));
    const QUrl url(QString::fromUtf8(testsupport::readFile(QFile::decodeName(received))));
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), kRecipient);
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              kBody + QStringLiteral("\nplik /home/jan/osobisty.pdf"));
    for (const QString& secret : secretParts()) EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
}
