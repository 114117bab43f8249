// The HTML text bank, the HTML label with its section links and history, the help window and the
// one-line hypertext label.
#include "lib/foundation/UVYRUtils2.h"
#include "lib/labels/UHTMLBank.h"
#include "lib/labels/UHtmlLabel.h"
#include "lib/labels/UVYRHTLabel.h"
#include "platform/Shell.h"
#include "support/ScopedState.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {
// The lines before the first header and the "c" after "#END" belong to no section. "#Pusta" is the
// last header with nothing under it, so it is a known name with an empty text.
const QStringList kBank = {QStringLiteral("przed"), QStringLiteral("#Intro"), QStringLiteral("a"),
                           QStringLiteral("b"),     QStringLiteral("#END"),  QStringLiteral("c"),
                           QStringLiteral("#A"),    QStringLiteral("<p>sekcja A</p>"),
                           QStringLiteral("#B"),    QStringLiteral("<p>sekcja B</p>"),
                           QStringLiteral("#C"),    QStringLiteral("<p>sekcja C</p>"),
                           QStringLiteral("#Pusta")};
}

// A lookup ignores case, while the list of names comes back in upper case and sorted: "#Intro",
// first in the text, is listed fourth, after C.
TEST(HTMLBank, SectionsAreNamedByTheirHeaders)
{
    THTMLBank bank;
    bank.SetText(kBank);
    struct Case { QString name; QString text; };
    const Case cases[] = {
        {QStringLiteral("INTRO"), QStringLiteral("a\nb")},
        {QStringLiteral("intro"), QStringLiteral("a\nb")},
        {QStringLiteral("a"), QStringLiteral("<p>sekcja A</p>")},
        {QStringLiteral("END"), QString()},      // closes a section, names none
        {QStringLiteral("pusta"), QString()},
        {QStringLiteral("brak"), QString()},
    };
    // An empty result does not tell a missing section ("brak") from one without lines ("pusta").
    // Only SectionNames, checked next, shows the difference.
    for (const Case& c : cases) EXPECT_EQ(bank.GetSection(c.name), c.text) << c.name.toStdString();
    EXPECT_EQ(bank.SectionNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                                QStringLiteral("INTRO"), QStringLiteral("PUSTA")}));
}

// The address given to AddChangeEvent is the key under which RemoveChangeEvent finds the listener
// again, so each listener uses the address of its own counter.
TEST(HTMLBank, ListenersHearOfChangesOnly)
{
    THTMLBank bank;
    int first = 0, second = 0;
    std::vector<int> order;
    bank.AddChangeEvent(&first, [&](THTMLBank* sender) { EXPECT_EQ(sender, &bank); ++first; order.push_back(1); });
    bank.AddChangeEvent(&second, [&](THTMLBank*) { ++second; order.push_back(2); });
    bank.SetText(QStringList());   // none into an empty bank: nothing
    EXPECT_EQ(first, 0);
    bank.SetText(kBank);
    bank.SetText(kBank);           // the same text: nothing
    EXPECT_EQ(first, 1);
    // Listeners are called in the order they were added.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    bank.RemoveChangeEvent(&first);
    bank.SetText(QStringList());   // none into a bank with text: empties it and tells the listeners
    // The removed listener stays at 1 while the other goes from 1 to 2, so removing one entry
    // leaves the rest in place.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(bank.Text().isEmpty());
    EXPECT_TRUE(bank.GetSection(QStringLiteral("A")).isEmpty());
}

// The bank is declared before the label and so is destroyed after it. The opposite order, a bank
// that goes first, is tried on purpose at the end.
TEST(HtmlLabel, ShowsSectionsAndTheNoticeForMissingOnes)
{
    THTMLBank bank;
    bank.SetText(kBank);
    THtmlLabel label;
    label.SetHTMLBank(&bank);
    label.SetSectionName(QStringLiteral("a"));
    EXPECT_EQ(label.Caption(), QStringLiteral("<p>sekcja A</p>"));
    // "brak" has no header and "Pusta" has a header but no text; the label shows the same notice
    // for both.
    for (const QString& missing : {QStringLiteral("brak"), QStringLiteral("Pusta")}) {
        label.SetSectionName(missing);
        EXPECT_EQ(label.Caption(), THtmlLabel::NoTextNotice());
    }
    // Caption is only the source given to the label; this looks at the text the document really
    // renders, Polish letters included.
    EXPECT_TRUE(label.toPlainText().contains(QStringLiteral("Text jest niedostępny")));

    // A change of the bank's text reaches the label; a freed bank is forgotten.
    label.SetSectionName(QStringLiteral("B"));
    // SetSectionName is not called again: the label has to reread section B by itself when the
    // bank changes.
    bank.SetText(QStringList{QStringLiteral("#B"), QStringLiteral("nowe B")});
    EXPECT_EQ(label.Caption(), QStringLiteral("nowe B"));
    {
        // The bank dies at the closing brace while the label still uses it. The label must drop
        // its pointer then, or it would be left dangling.
        THTMLBank shortLived;
        label.SetHTMLBank(&shortLived);
    }
    EXPECT_EQ(label.HTMLBank(), nullptr);
}

// The history holds the sections that were left, not the one on show. After A, B and C it holds a
// and b, so each step back shows the last entry and lowers the index.
TEST(HtmlLabel, BackReturnsThroughTheSectionsShown)
{
    THTMLBank bank;
    bank.SetText(kBank);
    THtmlLabel label;
    label.SetHTMLBank(&bank);
    // A "#:" link leads to a section of the label's own bank; "#:b" finds "#B", as names ignore
    // case.
    for (const char* link : {"#:A", "#:b", "#:C"}) label.FollowLink(QLatin1String(link));
    EXPECT_EQ(label.Caption(), QStringLiteral("<p>sekcja C</p>"));

    // The index is the entry that the next "back" would show. With B on show it is 0 (entry a);
    // with A on show it is -1 and there is nowhere further to go.
    struct Step { QString caption; int index; };
    const Step steps[] = {{QStringLiteral("<p>sekcja B</p>"), 0}, {QStringLiteral("<p>sekcja A</p>"), -1},
                          {QStringLiteral("<p>sekcja A</p>"), -1}};   // a third "back" does nothing
    for (const Step& s : steps) {
        label.FollowLink(QStringLiteral("BACK"));
        EXPECT_EQ(label.Caption(), s.caption);
        EXPECT_EQ(label.HistoryListIndex(), s.index);
    }
    // A new section after going back cuts the entries beyond the current position.
    label.FollowLink(QStringLiteral("#:C"));
    // Going from A to C at index -1 drops the old entries and records a; going on to B records c.
    // That leaves exactly two entries, a and c.
    label.FollowLink(QStringLiteral("#:B"));
    // The size is asserted, not just expected, because the next lines index the vector.
    ASSERT_EQ(label.HistoryList.size(), 2u);
    EXPECT_EQ(label.HistoryList[0].SectionName, QStringLiteral("a"));
    EXPECT_EQ(label.HistoryList[1].SectionName, QStringLiteral("c"));
}

// A "help:" link leaves the label's own content alone and shows the section in the one window that
// HelpWindow returns, using the bank of the label that asked.
TEST(HtmlLabel, HelpLinksShareOneHelpWindow)
{
    THTMLBank bank;
    bank.SetText(kBank);
    THtmlLabel label;
    label.SetHTMLBank(&bank);
    label.FollowLink(QStringLiteral("help:Intro"));
    TForm_HTMLWindow* window = HelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pomoc ..."));
    EXPECT_EQ(window->HTMLView->HTMLBank(), &bank);
    EXPECT_EQ(window->HTMLView->Caption(), QStringLiteral("a\nb"));
    label.FollowLink(QStringLiteral("help:B"));
    // The second request must fill the same window; a new one would also lose the history that the
    // "back" below relies on.
    EXPECT_EQ(HelpWindow(), window);
    EXPECT_EQ(window->HTMLView->Caption(), QStringLiteral("<p>sekcja B</p>"));
    window->HTMLView->FollowLink(QStringLiteral("back"));   // the history records the section shown before
    EXPECT_EQ(window->HTMLView->Caption(), QStringLiteral("a\nb"));
    // The window lives on after this test but the bank is local, so the window is detached from it
    // and hidden before the next test.
    window->HTMLView->SetHTMLBank(nullptr);
    window->hide();
}

namespace {

// Clicks the link whose text is given with the mouse, as a person would.
void clickLink(THtmlLabel& label, const QString& text)
{
    const QTextCursor found = label.document()->find(text);
    // An ASSERT in a helper leaves only the helper; the calling test goes on and fails at its own
    // later checks.
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor inside(label.document());
    // One character into the match puts the position within the link's text and not on its border,
    // where a click could miss the link.
    inside.setPosition(found.selectionStart() + 1);
    // cursorRect is in the coordinates of the viewport, while a click sent to the window handle
    // needs those of the top-level window.
    const QPoint at = label.viewport()->mapTo(label.window(), label.cursorRect(inside).center());
    // Through the window, as the system delivers it: a window that a modal one blocks gets nothing.
    QTest::mouseClick(label.window()->windowHandle(), Qt::LeftButton, {}, at);
}

// A window of the program with a label whose links ask for help.
struct Caller {
    // The window must be declared before the label: members are initialised in this order and the
    // label takes the window as its parent. The parent also frees the label, hence the plain
    // pointer.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    THtmlLabel* label = new THtmlLabel(window.get());
    Caller(THTMLBank& bank, const QString& caption)
    {
        label->SetHTMLBank(&bank);
        label->SetCaption(caption);
        label->resize(400, 120);
        window->resize(400, 120);
        window->show();
        // clickLink needs a native window handle, which exists once the window is shown. EXPECT is
        // used since ASSERT macros cannot return from a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

} // namespace

TEST(HtmlLabel, TheHelpWindowOutlivesItsFirstCallerAndKeepsItsHistory)
{
    THTMLBank bank;
    bank.SetText(kBank);
    // QPointer turns null if the window is deleted, so the test can ask whether it survived
    // without touching freed memory.
    QPointer<TForm_HTMLWindow> window;
    {
        Caller first(bank, QStringLiteral("<p><a href=\"help:A\">Pomoc A</a> <a href=\"help:B\">Pomoc B</a></p>"));
        clickLink(*first.label, QStringLiteral("Pomoc A"));
        clickLink(*first.label, QStringLiteral("Pomoc B"));
        window = HelpWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), nullptr);   // the application's, not the caller's
        EXPECT_EQ(window->HTMLView->Caption(), QStringLiteral("<p>sekcja B</p>"));
        EXPECT_EQ(window->windowHandle()->transientParent(), first.window->windowHandle());   // stands over it
        // Closing the caller must already undo the tie between the windows, before the caller is
        // destroyed at the end of the block.
        first.window->close();
        EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    }   // the first caller's window is gone
    // Runs any deletions put off with deleteLater now, so that a help window about to go with its
    // first caller would be found missing by the next line.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    window->close();   // closing only hides it

    Caller second(bank, QStringLiteral("<p><a href=\"help:C\">Pomoc C</a></p>"));
    clickLink(*second.label, QStringLiteral("Pomoc C"));
    // The second caller gets the very window that was closed above, shown again.
    EXPECT_EQ(HelpWindow(), window.data());
    EXPECT_TRUE(window->isVisible());
    // Back through what the first caller asked for.
    for (const QString& caption : {QStringLiteral("<p>sekcja B</p>"), QStringLiteral("<p>sekcja A</p>")}) {
        // C is on show now, so two steps back give B and then A, both asked for by a window that
        // no longer exists.
        window->HTMLView->FollowLink(QStringLiteral("back"));
        EXPECT_EQ(window->HTMLView->Caption().toStdString(), caption.toStdString());
    }
    window->HTMLView->SetHTMLBank(nullptr);
    window->hide();
}

// An application-modal dialog blocks input to the program's other windows. The help window opened
// from it must still react, or its links would be dead just when the dialog needs them.
TEST(HtmlLabel, TheHelpWindowTakesClicksWhileTheDialogThatAskedIsModal)
{
    THTMLBank bank;
    bank.SetText({QStringLiteral("#Spis"), QStringLiteral("<p><a href=\"#:Dalej\">Dalej</a></p>"), QStringLiteral("#Dalej"),
                  QStringLiteral("<p>druga strona</p>")});
    for (int round = 0; round < 2; ++round) {   // the window made for the first dialog serves the second too
        SCOPED_TRACE(round);
        QDialog dialog;
        // Qt applies the modality when a window is shown, so it has to be set before show().
        dialog.setWindowModality(Qt::ApplicationModal);
        auto* label = new THtmlLabel(&dialog);
        label->SetHTMLBank(&bank);
        label->SetCaption(QStringLiteral("<p><a href=\"help:Spis\">Pomoc</a></p>"));
        label->resize(300, 80);
        dialog.resize(300, 80);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Without a dialog that is really modal, the click further down would succeed anyway and
        // prove nothing.
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        clickLink(*label, QStringLiteral("Pomoc"));
        TForm_HTMLWindow* window = HelpWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_EQ(window->HTMLView->Caption(), QStringLiteral("<p><a href=\"#:Dalej\">Dalej</a></p>"));
        clickLink(*window->HTMLView, QStringLiteral("Dalej"));
        // A blocked click would leave the first page, the one with the link, on show.
        EXPECT_EQ(window->HTMLView->Caption(), QStringLiteral("<p>druga strona</p>"));
        dialog.close();
    }
    HelpWindow()->HTMLView->SetHTMLBank(nullptr);
    HelpWindow()->hide();
}

TEST(HtmlLabel, AProgramEndsCleanlyWithTheHelpWindowOpen)
{
    // The help window is freed when the event loop ends, or with the application when none ran.
    const struct {
        QStringList args;
        QString out;
    } cases[] = {
        {{QStringLiteral("loop")}, QStringLiteral("after the loop: freed\nat the end: freed\n")},
        {{}, QStringLiteral("at the end: freed\n")},
    };
    // Each case needs a process of its own, as the subject is what happens while the application
    // object is destroyed.
    for (const auto& c : cases) {
        QProcess program;
        program.start(QStringLiteral(HELP_WINDOW_EXIT_PROGRAM), c.args);
        ASSERT_TRUE(program.waitForFinished(60000)) << c.args.join(u' ').toStdString();
        // The exit status is checked first, because after a crash the exit code means nothing.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.args.join(u' ').toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()), c.out);
    }
}

TEST(HtmlLabel, OtherLinksGoOnlyToTheDesktopAndOnlyWhenSafe)
{
    std::vector<QUrl> opened;
    // The handler takes the place of the desktop and records the addresses it is given, so nothing
    // is really opened during the test.
    testsupport::ScopedShell shell([&](const QUrl& url) { opened.push_back(url); return true; });
    THtmlLabel label;
    label.FollowLink(QStringLiteral("https://www.podatki.gov.pl/"));
    label.FollowLink(QStringLiteral("file:///etc/passwd"));
    label.FollowLink(QStringLiteral("javascript:alert(1)"));
    // Of the three links only the https one may arrive; "file:" and "javascript:" are dropped.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("www.podatki.gov.pl"));
}

TEST(VYRHTLabel, OnlyWebAndMailAddressesGoToTheDesktop)
{
    std::vector<QUrl> opened;
    testsupport::ScopedShell shell([&](const QUrl& url) { opened.push_back(url); return true; });
    TVYRHTLabel label;
    label.setText(QStringLiteral("<a href=\"pomoc\">Pomoc</a>"));
    std::vector<QString> clicked;
    label.OnHyperLinkClick = [&](TVYRHTLabel* sender, const QString& link) {
        EXPECT_EQ(sender, &label);
        clicked.push_back(link);
    };
    struct Case { QString link; bool toDesktop; };
    const Case cases[] = {{QStringLiteral("pomoc"), false},
                          {QStringLiteral("https://www.e-deklaracje.gov.pl/"), true},
                          {QStringLiteral("HTTP://www.podatki.gov.pl/"), true},
                          {QStringLiteral("MAILTO:pomoc@example.com"), true},
                          {QStringLiteral("file:///home/ksiegowa/dokument.pdf"), false},
                          {QStringLiteral("ftp://serwer/plik"), false},
                          {QStringLiteral("smb://serwer/udzial"), false},
                          {QStringLiteral("javascript:location='http://x/'"), false},
                          {QStringLiteral("pomoc mailto:pomoc@example.com"), false}};
    for (const Case& c : cases) {
        // Cleared for each link, so that the count below is 0 or 1 for this link alone.
        opened.clear();
        label.ClickLink(c.link);
        EXPECT_EQ(opened.size(), c.toDesktop ? 1u : 0u) << c.link.toStdString();
    }
    // The program's own handler hears of every link, whether it goes to the desktop or not.
    EXPECT_EQ(clicked.size(), std::size(cases));
    EXPECT_EQ(UVYRUtils2::WaitCount(), 0);
}

// A click of the mouse on a link reaches the same handling.
TEST(VYRHTLabel, AMouseClickOnALinkFollowsIt)
{
    std::vector<QUrl> opened;
    testsupport::ScopedShell shell([&](const QUrl& url) { opened.push_back(url); return true; });
    TVYRHTLabel label;
    // Text in the top left corner lets the click point below be worked out from the font height
    // alone.
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setText(QStringLiteral("<a href=\"file:///etc/passwd\">WWWWWWWWWWWWWWWWWWWW</a>"));
    label.resize(400, 40);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    std::vector<QString> clicked;
    label.OnHyperLinkClick = [&](TVYRHTLabel*, const QString& link) { clicked.push_back(link); };
    // Half a line below the top of the contents is the middle of the first line, and 20 px to the
    // right falls within the long run of W's.
    const QPoint onLink(20, label.fontMetrics().height() / 2 + label.contentsRect().top());
    QTest::mouseMove(&label, onLink);
    QTest::mouseClick(&label, Qt::LeftButton, {}, onLink);
    // The handler receives the "file:" link, yet the desktop does not.
    EXPECT_EQ(clicked, std::vector<QString>{QStringLiteral("file:///etc/passwd")});
    EXPECT_TRUE(opened.empty());
    // The visible text keeps its width, so the same point hits the new link.
    label.setText(QStringLiteral("<a href=\"https://www.podatki.gov.pl/\">WWWWWWWWWWWWWWWWWWWW</a>"));
    QTest::mouseClick(&label, Qt::LeftButton, {}, onLink);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("www.podatki.gov.pl"));
}
