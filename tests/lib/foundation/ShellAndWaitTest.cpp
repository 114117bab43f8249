// Opening addresses through the desktop (only safe ones), mail addresses, the two message boxes and
// the two nesting wait cursors.
#include "lib/foundation/ShellLaunch.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/foundation/uCorvo2LibPlatformUtils.h"
#include "platform/Prompter.h"
#include "platform/Shell.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QUrlQuery>
#include <QWidget>
#include <gtest/gtest.h>

namespace C = UCorvo2LIBUtils;
namespace V = UVYRUtils2;

namespace {

// Puts a recording shell in place of the desktop for the length of a test, so no launch leaves the
// process. Code under test hands a QUrl to the shell, the lambda appends it to the list and
// returns the current answer. The lambda holds the fixture's address, so the guard is declared
// last: it is destroyed first, while the list and the flag still exist.
class ShellFixture : public ::testing::Test {
protected:
    std::vector<QUrl> opened;
    // Read at each launch, not when the guard is built, so a test can switch between a willing and
    // a refusing desktop halfway through.
    bool accept = true;
    testsupport::ScopedShell shellGuard{[this](const QUrl& url) {
        opened.push_back(url);
        return accept;
    }};
};

} // namespace

TEST_F(ShellFixture, OnlyWebMailAndExistingLocalDocumentsAreHandedOver)
{
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/docs");
    // The space and the non-ASCII letter in the name take the conversion between path and file
    // address through characters that need care, in both directions.
    const QString doc = dir + QStringLiteral("/instrukcja użytkownika.pdf");
    const QString prog = dir + QStringLiteral("/program.sh");
    testsupport::writeFile(doc, "%PDF");
    testsupport::writeFile(prog, "#!/bin/sh\n");
    // The script exists and is a local file, just like the document, so the refusal expected below
    // cannot come from a missing file.
    QFile::setPermissions(prog, QFile::permissions(prog) | QFileDevice::ExeOwner);

    struct Case { QString address; bool allowed; };
    const Case cases[] = {
        {QStringLiteral("https://www.podatki.gov.pl/e-deklaracje/"), true},
        {QStringLiteral("HTTP://example.com/a?b=c#d"), true},
        {QStringLiteral("mailto:pomoc@example.com?subject=Raport"), true},
        {doc, true},
        {QUrl::fromLocalFile(doc).toString(), true},
        {dir, true},
        {QString(), false},
        {QStringLiteral("   "), false},
        {prog, false},                                    // a program is never started
        {QUrl::fromLocalFile(prog).toString(), false},
        {dir + QStringLiteral("/brak.pdf"), false},       // missing
        {QStringLiteral("docs/instrukcja.pdf"), false},   // relative
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("ftp://example.com/x"), false},
        {QStringLiteral("smb://host/share"), false},
        {QStringLiteral("C:\\Windows\\notepad.exe"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("https://example.com/\nfile:///etc/passwd"), false},
    };
    // Both sets must judge an address alike. An allowed one therefore reaches the shell twice,
    // once from each, and a refused one must return false without reaching it at all.
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(C::OpenWWW(c.address), c.allowed) << c.address.toStdString();
        EXPECT_EQ(V::OpenWWW(c.address, QStringLiteral("Target=\"_blank\"")), c.allowed) << c.address.toStdString();
        EXPECT_EQ(opened.size(), c.allowed ? 2u : 0u) << c.address.toStdString();
    }
    // Every launch, accepted or refused, has to give back any wait cursor it took.
    EXPECT_EQ(C::WaitCount(), 0);
    EXPECT_EQ(V::WaitCount(), 0);

    accept = false;   // the desktop refuses: reported as false
    EXPECT_FALSE(C::OpenWWW(QStringLiteral("https://example.com/")));

    accept = true;
    opened.clear();
    EXPECT_TRUE(C::OpenFolderAndSelectFile(doc));
    ASSERT_EQ(opened.size(), 1u);
    // The shell is given the folder that holds the file, not the file. The expected path is
    // canonical because the scratch folder may be reached through a symbolic link.
    EXPECT_EQ(opened[0].toLocalFile(), QFileInfo(dir).canonicalFilePath());
    EXPECT_FALSE(C::OpenFolderAndSelectFile(dir + QStringLiteral("/brak.pdf")));
}

TEST_F(ShellFixture, MailAddresses)
{
    // Empty fields are left out, and with none left there is no question mark either.
    EXPECT_EQ(V::MailToAddress(QStringLiteral("a@b.pl"), {}, {}, {}), QStringLiteral("mailto:a@b.pl"));
    // A space becomes %20 and the pair \r\n becomes a single %0A, while the slashes of the
    // attachment path stay as they are.
    EXPECT_EQ(V::MailToAddress(QStringLiteral("a@b.pl"), QStringLiteral("Raport z programu"),
                               QStringLiteral("linia 1\r\nlinia 2"), QStringLiteral("/tmp/r.txt")),
              QStringLiteral("mailto:a@b.pl?subject=Raport%20z%20programu&body=linia%201%0Alinia%202&Attach=/tmp/r.txt"));
    // The first field present takes the question mark whichever it is, so a body without a subject
    // does not start with an ampersand.
    EXPECT_EQ(V::MailToAddress(QStringLiteral("a@b.pl"), {}, QStringLiteral("x"), {}), QStringLiteral("mailto:a@b.pl?body=x"));
    // The ampersand passes through unchanged: this conversion does not escape the character that
    // separates fields.
    EXPECT_EQ(V::TextToMailText(QStringLiteral("a b\r\nc&d")), QStringLiteral("a%20b%0Ac&d"));

    EXPECT_TRUE(V::OpenMail(QStringLiteral("a@b.pl")));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("mailto:a@b.pl"));

    // The message is handed over whole: "&", "#", "%" and line breaks neither cut nor change it.
    opened.clear();
    const QString subject = QStringLiteral("PIT & CIT #2");
    // Unescaped, the ampersand would end the body, the # would start a fragment and the lone %
    // would read as a broken escape.
    const QString body = QStringLiteral("Zeznanie w 100% gotowe & wysłane #1\r\nlinia 2 a=b?");
    V::SendMailDef(QStringLiteral("pomoc@example.com"), QString(), subject, body,
                   QStringLiteral("/tmp/a b.txt,/tmp/c&d.txt"), true, nullptr);
    ASSERT_EQ(opened.size(), 1u);
    const QUrlQuery sent(opened[0]);
    EXPECT_EQ(opened[0].path(), QStringLiteral("pomoc@example.com"));
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), subject);
    // The carriage return survives here, unlike in MailToAddress above, where \r\n shrinks to %0A.
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    // Both paths travel in one Attach value joined by a comma, and the ampersand in the second
    // name must not split it.
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("Attach"), QUrl::FullyDecoded),
              QStringLiteral("/tmp/a b.txt,/tmp/c&d.txt"));
    EXPECT_FALSE(opened[0].hasFragment());

    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard(prompter);
    accept = false;
    // SendMailDef returns nothing to check here, so a refused launch shows only as one message
    // box. Its caption is fixed and comes from none of the arguments.
    V::SendMailDef(QStringLiteral("pomoc@example.com"), QStringLiteral("Pomoc techniczna VYR"),
                   QStringLiteral("Raport"), QStringLiteral("treść"), QString(), true, nullptr);
    ASSERT_EQ(prompter->asked().size(), 1u);
    EXPECT_EQ(prompter->asked()[0].caption, QStringLiteral("Drukowanie"));
    EXPECT_EQ(prompter->asked()[0].text, QStringLiteral("Nieznany błąd."));
    // Code 1 has no text, 23 has its own, and 7 falls back to the general wording.
    EXPECT_EQ(V::SendMailErrorText(1), QString());
    EXPECT_EQ(V::SendMailErrorText(23), QStringLiteral("Błąd sieciowy"));
    EXPECT_EQ(V::SendMailErrorText(7), QStringLiteral("Nieznany błąd."));
}

TEST(MessageBoxes, BothSetsAskThePrompter)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    // Answers are queued in the order the boxes will ask: the first goes to the C set, the second
    // to the V set.
    prompter->answerMessage(mb::IDNO);
    prompter->answerMessage(mb::IDRETRY);
    testsupport::ScopedPrompter prompterGuard(prompter);
    EXPECT_EQ(C::AppMessageBox(QStringLiteral("Wysłać?"), QStringLiteral("Pytanie"), mb::YESNO | mb::ICONQUESTION), mb::IDNO);
    EXPECT_EQ(V::AppMessageBox(QStringLiteral("Błąd"), QStringLiteral("UWAGA!"), mb::RETRYCANCEL), mb::IDRETRY);
    // The second argument does not become the caption, which the check below expects to be the
    // fixed "Uwaga!".
    ErrorMessage(QStringLiteral("Coś poszło źle"), QStringLiteral("ignorowany"));
    const auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].flags, mb::YESNO | mb::ICONQUESTION);
    EXPECT_EQ(asked[1].caption, QStringLiteral("UWAGA!"));
    EXPECT_EQ(asked[2].caption, QStringLiteral("Uwaga!"));
    EXPECT_EQ(asked[2].flags & mb::ICON_MASK, mb::ICONERROR);
}

TEST(WaitCursor, EachSetNestsWithItsOwnCounter)
{
    auto cursorShape = [] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? c->shape() : Qt::ArrowCursor;
    };
    // The override cursor belongs to the whole application, so one left by an earlier test would
    // spoil every check that follows.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    C::StartWait(true);
    C::StartWait();
    C::StopWait();
    EXPECT_EQ(cursorShape(), Qt::WaitCursor);   // two starts, one stop: still waiting
    EXPECT_EQ(C::WaitCount(), 1);

    V::StartWait();                              // the other set counts apart
    EXPECT_EQ(V::WaitCount(), 1);
    C::StopWait();
    EXPECT_EQ(C::WaitCount(), 0);
    EXPECT_EQ(cursorShape(), Qt::WaitCursor);   // still waiting for the other set
    V::StopWait();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    C::StopWait();                               // extra stops are harmless
    V::StopWait();
    // The count stops at zero instead of going to -1, which would swallow the next start.
    EXPECT_EQ(C::WaitCount(), 0);
    EXPECT_EQ(V::WaitCount(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Forms, ExposedPositionKeepsHalfTheFormOnTheWorkArea)
{
    // The furthest allowed corner is the area's far edge less half the form. For a 200 by 100 form
    // that is 1000 - 100 = 900 across and 800 - 50 = 750 down, so a top of 780 is pulled back to
    // 750.
    const QRect work(0, 0, 1000, 800);
    struct Case { QRect frame; QPoint at; };
    const Case cases[] = {
        {QRect(100, 100, 200, 100), QPoint(100, 100)},
        {QRect(950, 100, 200, 100), QPoint(900, 100)},    // more than half beyond the right edge
        {QRect(100, 780, 200, 100), QPoint(100, 750)},
        {QRect(-50, -20, 200, 100), QPoint(0, 0)},        // never above or left of the area
        {QRect(2000, 2000, 200, 100), QPoint(900, 750)},
    };
    for (const Case& c : cases) EXPECT_EQ(V::ExposedPosition(c.frame, work), c.at);
}

TEST(Forms, ExposeFormAndOwnerWindow)
{
    // Declared before the form so that it is destroyed after it: a parent deletes its remaining
    // children, and the form lives on the stack.
    QWidget owner;
    QWidget form;
    form.resize(300, 200);
    form.move(20000, 20000);
    form.show();
    V::ExposeForm(&form);
    const QRect work = form.screen()->availableGeometry();
    // Left plus width is used because QRect::right() is one pixel less than the true edge.
    EXPECT_LE(form.frameGeometry().left() + form.frameGeometry().width() / 2, work.left() + work.width());
    EXPECT_LE(form.frameGeometry().top() + form.frameGeometry().height() / 2, work.top() + work.height());
    V::ExposeForm(nullptr);

    // QWidget::setParent hides a widget, and its one-argument form also drops the window flag. The
    // checks below make sure neither effect remains.
    V::SetParent_Form(&form, &owner);
    EXPECT_EQ(form.parentWidget(), &owner);
    EXPECT_TRUE(form.isWindow());     // owned, still a window of its own
    EXPECT_TRUE(form.isVisible());
    V::SetParent_Form(&form, nullptr);
    EXPECT_EQ(form.parentWidget(), nullptr);
    V::SetParent_Form(nullptr, &owner);
}
