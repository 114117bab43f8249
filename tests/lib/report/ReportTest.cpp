// The process-wide report log and its window.
#include "lib/foundation/ScreenPlace.h"
#include "lib/report/HTMLRaport_Form.h"
#include "lib/variants/VYRForm.h"
#include "platform/CodePage1250.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "support/ScopedState.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until the window's pending reload has happened.
void settle()
{
    // The five-second deadline keeps a timer that stays active from hanging the run. The window is
    // asked for again on each pass because the events handled in between may destroy it, and a
    // null window ends the wait at once.
    QDeadlineTimer deadline(5000);
    while (RaportWindow() && RaportWindow()->Timer1.isActive() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents leaves deferred deletions pending when called outside a running loop, so they
    // are sent by hand. Without this, a window released with deleteLater would still exist when
    // the test looks at it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The log and its window outlive a single test, so SetUp closes whatever is left and returns to
// show mode, then waits for both to take effect. TearDown closes again so that the next test does
// not inherit lines or a pending reload.
class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The angle brackets are deliberate: the saved page must carry them as &lt; and &gt; in
        // its title, while the mail subject must carry them as they are.
        QApplication::setApplicationDisplayName(QStringLiteral("Dravix <test>"));
        CloseRaport();
        RaportShow();
        settle();
    }
    void TearDown() override
    {
        CloseRaport();
        settle();
        QApplication::setApplicationDisplayName(QString());
    }
    // Declared ahead of prompterGuard because members are initialised in declaration order and the
    // guard is built from this pointer. The same holds for the list of opened addresses and
    // shellGuard, whose lambda appends to it.
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::vector<QUrl> opened;
    // What was installed before comes back after the test (the prompter that fails on any dialog).
    testsupport::ScopedPrompter prompterGuard{prompter};
    // Records the address instead of starting a mail program, and answers true so that the code
    // under test takes the opening as done.
    testsupport::ScopedShell shellGuard{[this](const QUrl& url) {
        opened.push_back(url);
        return true;
    }};
};

} // namespace

TEST_F(ReportFixture, LinesAddedInHideModeAppearWhenShown)
{
    // In hide mode the lines gather in the log without a window being made. RaportShow then makes
    // the window and hands it the lines gathered so far.
    RaportHide();
    AddRaport(QStringLiteral("pierwsza"));
    AddRaport(QStringLiteral("<b>druga</b>"));
    settle();
    EXPECT_EQ(RaportWindow(), nullptr);
    EXPECT_EQ(RaportLines().size(), 2);

    RaportShow();
    ASSERT_NE(RaportWindow(), nullptr);
    EXPECT_TRUE(RaportWindow()->isVisible());
    // A line gets "<br>" appended and AddRaport passes markup through unchanged, so "<b>druga</b>"
    // stays bold. AddRaportText is the variant that escapes.
    EXPECT_EQ(RaportWindow()->memo1, (QStringList{QStringLiteral("pierwsza<br>"), QStringLiteral("<b>druga</b><br>")}));
    settle();
    EXPECT_TRUE(RaportWindow()->HTMLViewer1->toPlainText().contains(QStringLiteral("druga")));

    // Hiding again keeps the window out of sight while lines keep coming.
    RaportHide();
    // Unlike the first part, a window already exists here, so hiding leaves it in place but
    // invisible and the line still reaches its memo1. RaportToFront makes it visible again without
    // a call to RaportShow.
    AddRaport(QStringLiteral("trzecia"));
    EXPECT_FALSE(RaportWindow()->isVisible());
    RaportToFront();
    EXPECT_TRUE(RaportWindow()->isVisible());
    EXPECT_EQ(RaportWindow()->memo1.size(), 3);
}

TEST_F(ReportFixture, ABurstOfLinesReloadsTheViewerOnce)
{
    // No events run inside this loop, so the reload timer cannot fire and LoadCount is still 0
    // afterwards. The first settle lets it fire once for all 200 lines.
    for (int i = 0; i < 200; ++i) AddRaport(QStringLiteral("wiersz %1").arg(i));
    Tform_Raport* window = RaportWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->LoadCount(), 0);
    // The report must not take the keyboard focus from the window the user is working in when a
    // line makes it appear.
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    settle();
    EXPECT_EQ(window->LoadCount(), 1);
    EXPECT_EQ(window->memo1.size(), 200);
    EXPECT_TRUE(window->HTMLViewer1->toPlainText().contains(QStringLiteral("wiersz 199")));

    // RefreshRaport loads at once, without waiting for the timer.
    AddRaport(QStringLiteral("jeszcze jeden"));
    RefreshRaport();
    EXPECT_EQ(window->LoadCount(), 2);
    settle();
    // The line added before RefreshRaport had also asked for a delayed reload. A count still at 2
    // after settling shows that the immediate load took that request's place.
    EXPECT_EQ(window->LoadCount(), 2);
}

TEST_F(ReportFixture, AfterClosingANewWindowShowsOnlyNewLines)
{
    // Closing by call and closing by the user must end alike: the window gone and the log emptied.
    // If the log were kept, the new window's memo1 would start with the old line.
    for (bool byTheUser : {false, true}) {
        AddRaport(QStringLiteral("stary wiersz"));
        settle();
        ASSERT_NE(RaportWindow(), nullptr);
        if (byTheUser) RaportWindow()->close();
        else CloseRaport();
        settle();
        EXPECT_EQ(RaportWindow(), nullptr);
        EXPECT_TRUE(RaportLines().isEmpty());
        AddRaport(QStringLiteral("nowy wiersz"));
        ASSERT_NE(RaportWindow(), nullptr);
        EXPECT_EQ(RaportWindow()->memo1, QStringList{QStringLiteral("nowy wiersz<br>")});
        CloseRaport();
        settle();
    }
}

TEST(ReportPlacement, BesideTheOtherWindowInsideTheWorkArea)
{
    const QRect work(0, 30, 1280, 994);   // a panel across the top
    const QSize size(440, 330);
    struct Case { const char* what; QRect other; QPoint at; };
    // With work covering columns 0 to 1279 and rows 30 to 1023, a window at x 40 and 600 wide
    // leaves room from 640, since 640 + 440 = 1080. At x 700 and 560 wide it ends at 1260, so the
    // report goes left to 700 - 440 = 260. The corner is 1280 - 440 = 840 and 1024 - 330 = 694,
    // which is also the lowest top row allowed.
    const Case cases[] = {
        {"room on the right", QRect(40, 40, 600, 500), QPoint(640, 40)},
        {"room on the left only", QRect(700, 100, 560, 500), QPoint(260, 100)},
        {"no room on either side: over the bottom-right corner", QRect(0, 30, 1280, 994), QPoint(840, 694)},
        {"above the panel: kept below it", QRect(40, 0, 600, 500), QPoint(640, 30)},
        {"a small window low on the screen: kept above the bottom", QRect(100, 900, 300, 100), QPoint(400, 694)},
        {"on a second screen", QRect(1300, 40, 600, 500), QPoint(1900, 40)},
    };
    for (const Case& c : cases) {
        // QRect::right() is the last column inside, 1279 here, so the window at 1300 is judged
        // against the second screen, which spans columns 1280 to 3199.
        const QRect area = c.other.left() >= work.right() ? QRect(1280, 0, 1920, 1080) : work;
        const QPoint at = ScreenPlace::Beside(c.other, size, area);
        EXPECT_EQ(at, c.at) << c.what;
        EXPECT_TRUE(area.contains(QRect(at, size))) << c.what;
    }
}

// The main window as it stands centred on a 1366x768 screen: its title bar, menu bar, the send button and
// the test-mode box, and the row of buttons at its foot.
const QRect kMainWindow(297, 118, 773, 533);
// The order matters because the next test picks entries by index: 0 and 1 are the two bars, 3 is
// the test-mode box and 7 is the rightmost button of the bottom row.
const QList<QRect> kMainWindowsAreas{QRect(297, 118, 773, 19), QRect(298, 137, 771, 20),  QRect(308, 272, 151, 23),
                                     QRect(477, 275, 400, 16), QRect(308, 560, 259, 23), QRect(573, 560, 233, 23),
                                     QRect(812, 560, 80, 23),  QRect(978, 560, 80, 23)};

TEST(ReportPlacement, WithoutRoomBesideItGoesToTheScreensEdgeHidingNoneOfTheAreasToKeepClear)
{
    const QRect screen(0, 0, 1366, 768);
    const QSize size(442, 332);
    QList<QRect> stretchedBox = kMainWindowsAreas;
    // The box now reaches column 1058 and so crosses the strip at the right edge, which starts at
    // 1366 - 442 = 924. At its usual width it ends at 876 and leaves that strip alone.
    stretchedBox[3].setRight(1058);   // the test-mode box as wide as its row
    // Only the bars and the close button on the left; the right edge crossed by a tall strip.
    const QList<QRect> rightEdgeTaken{kMainWindowsAreas[0], kMainWindowsAreas[1], kMainWindowsAreas[7], QRect(1300, 300, 60, 250)};
    struct Case { const char* what; QRect other; QList<QRect> keepClear; QRect area; QRect at; };
    // At 1366 wide the strip from column 924 is free from row 157, under the menu bar, to 559,
    // above the button: 403 rows, enough for 332. With the stretched box the longest free run is
    // 291 to 559, hence the height 269. With the tall strip the right edge's best run is 583 to
    // 767, 185 rows and under the minimum of 200, so the left edge is used.
    const Case cases[] = {
        {"room on the right: beside it", QRect(40, 40, 600, 500), {QRect(40, 40, 600, 20)}, screen, QRect(640, 40, 442, 332)},
        {"1366x768: whole at the right edge, under the menu bar", kMainWindow, kMainWindowsAreas, screen,
         QRect(924, 157, 442, 332)},
        {"1400x1000: whole at the right edge, under the menu bar", kMainWindow.translated(17, 128),
         [] { QList<QRect> a; for (const QRect& r : kMainWindowsAreas) a << r.translated(17, 128); return a; }(),
         QRect(0, 0, 1400, 1000), QRect(958, 285, 442, 332)},
        {"no stretch tall enough: the tallest, made lower", kMainWindow, stretchedBox, screen, QRect(924, 291, 442, 269)},
        {"the right edge taken: the left edge", kMainWindow, rightEdgeTaken, screen, QRect(0, 157, 442, 332)},
    };
    for (const Case& c : cases) {
        const QRect at = ScreenPlace::BesideKeepingClear(c.other, c.keepClear, size, 200, c.area);
        EXPECT_EQ(at, c.at) << c.what << ": " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        EXPECT_TRUE(c.area.contains(at)) << c.what;
        for (const QRect& r : c.keepClear) EXPECT_FALSE(at.intersects(r)) << c.what;
    }
    // A screen too low for any clear stretch of 200 rows: as Beside, over the window's bottom-right corner.
    const QRect low(0, 0, 1366, 420);
    // At both edges the free runs are rows 0 to 117, 158 to 299 and 320 to 419. The longest has
    // 142 rows, short of 200, so the full size is kept and covering something is accepted.
    const QList<QRect> crowded{QRect(297, 118, 773, 40), QRect(900, 300, 466, 20), QRect(0, 300, 400, 20)};
    EXPECT_EQ(ScreenPlace::BesideKeepingClear(QRect(297, 100, 773, 320), crowded, size, 200, low),
              QRect(ScreenPlace::Beside(QRect(297, 100, 773, 320), size, low), size));
}

TEST_F(ReportFixture, ANewWindowOpensBesideTheMainWindow)
{
    const QRect area = ScreenPlace::WorkAreaAt(QPoint(0, 0));
    QWidget mainForm;
    mainForm.setGeometry(area.left() + 10, area.top() + 10, 300, 200);
    mainForm.show();
    SetApplicationMainForm(&mainForm);
    AddRaport(QStringLiteral("wiersz"));
    ASSERT_NE(RaportWindow(), nullptr);
    const QRect report = RaportWindow()->frameGeometry();
    // The expected place is computed from the frames as they really are, so the check does not
    // depend on how thick the window manager draws its borders.
    EXPECT_EQ(report.topLeft(), ScreenPlace::Beside(mainForm.frameGeometry(), report.size(), area));
    EXPECT_FALSE(report.intersects(mainForm.frameGeometry()));
    EXPECT_TRUE(area.contains(report));
    // The place is chosen for a new window, so the first one has to be gone before the case
    // without a main window can be tried.
    CloseRaport();
    settle();

    // Without a main window it opens in the middle of the screen.
    SetApplicationMainForm(nullptr);
    mainForm.hide();
    AddRaport(QStringLiteral("wiersz"));
    ASSERT_NE(RaportWindow(), nullptr);
    // (Its frame is not known before it shows: the centre may be off by the frame's width.)
    EXPECT_LE((RaportWindow()->frameGeometry().center() - area.center()).manhattanLength(), 8);
    EXPECT_TRUE(area.contains(RaportWindow()->frameGeometry()));
}

// A main window filling the screen with buttons down both edges every 240 rows: no stretch between them
// takes the whole report, so it opens in the tallest one, lower, and hides no button.
TEST_F(ReportFixture, WithoutAWholeStretchItOpensLowerBetweenTheButtons)
{
    const QRect area = ScreenPlace::WorkAreaAt(QPoint(0, 0));
    QWidget mainForm;
    mainForm.setGeometry(area);
    std::vector<QPushButton*> buttons;
    // Buttons 20 rows high at every 240 leave 220 free rows between them: less than the report's
    // first height, yet enough for its lowest one. The form fills the work area, so there is no
    // room beside it either.
    for (int y = 0; y < area.height(); y += 240)
        for (int x : {0, area.width() - 60}) {
            buttons.push_back(new QPushButton(QStringLiteral("Przycisk"), &mainForm));
            buttons.back()->setGeometry(x, y, 60, 20);
        }
    mainForm.show();
    SetApplicationMainForm(&mainForm);
    AddRaport(QStringLiteral("wiersz"));
    ASSERT_NE(RaportWindow(), nullptr);
    settle();
    const QRect report = RaportWindow()->frameGeometry();
    EXPECT_LT(report.height(), Tform_Raport::kFirstSize.height()) << report.height();
    EXPECT_GE(report.height(), Tform_Raport::kLowestHeight);
    // Height alone is given up to fit between the buttons; the width stays as first set.
    EXPECT_EQ(RaportWindow()->width(), Tform_Raport::kFirstSize.width());
    EXPECT_TRUE(area.contains(report));
    for (const QPushButton* b : buttons)
        EXPECT_FALSE(report.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))) << report.y() << " " << b->y();
    // The form is a local object, so the process-wide pointer to it is dropped before it is
    // destroyed.
    SetApplicationMainForm(nullptr);
}

TEST_F(ReportFixture, SavingWritesAWindows1250PageWithTheTitle)
{
    AddRaport(QStringLiteral("Błąd: zła wartość"));
    AddRaportText(QStringLiteral("<script>a & b</script>"));
    // The dialog itself completes a name typed without an extension (and then asks before overwriting):
    // the window asks for "HTML" and writes exactly the name the dialog gave back, adding nothing.
    const QString path = testsupport::scratchRoot() + QStringLiteral("/raport.HTML");
    // A neighbouring file with the bare name, whose contents are compared after saving, would
    // reveal a write to the name without its extension.
    testsupport::writeFile(testsupport::scratchRoot() + QStringLiteral("/raport"), "bez rozszerzenia");
    prompter->answerFile(path);
    RaportWindow()->Zapisz();
    EXPECT_TRUE(RaportWindow()->isVisible());
    const auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Zapisz raport do pliku"));
    EXPECT_EQ(asked[0].defaultSuffix, QStringLiteral("HTML"));
    EXPECT_EQ(testsupport::readFile(testsupport::scratchRoot() + QStringLiteral("/raport")), QByteArray("bez rozszerzenia"));

    const QByteArray bytes = testsupport::readFile(path);
    const QStringList lines = CodePage1250::toUnicode(bytes).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5);   // header, two lines, footer, and the empty rest after the last CR LF
    EXPECT_EQ(lines[0], QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                       "charset=windows-1250\"><title>Dravix &lt;test&gt;</title></head><body>"));
    EXPECT_EQ(lines[1], QStringLiteral("Błąd: zła wartość<br>"));
    EXPECT_EQ(lines[2], QStringLiteral("&lt;script&gt;a &amp; b&lt;/script&gt;<br>"));
    EXPECT_EQ(lines[3], QStringLiteral("</body></html>"));
    EXPECT_TRUE(lines[4].isEmpty());
    // The literal is split before "d" because a hex escape takes in every hex digit that follows,
    // and "\xB9d" would be read as one number.
    EXPECT_TRUE(bytes.contains("B\xB3\xB9" "d"));   // "Błąd" in Windows-1250

    // Cancelling the dialog writes nothing; the window comes back all the same.
    RaportWindow()->Zapisz();
    EXPECT_TRUE(RaportWindow()->isVisible());
}

TEST_F(ReportFixture, ASaveThatCannotBeWrittenIsReportedAndWritesNothing)
{
    AddRaport(QStringLiteral("linia"));
    // The folder does not exist, so the file cannot be created. The first question asked is then
    // the file dialog and the second the error message.
    const QString path = testsupport::scratchRoot() + QStringLiteral("/brak-folderu/raport.html");
    prompter->answerFile(path);
    RaportWindow()->Zapisz();
    const auto asked = prompter->asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, QStringLiteral("message"));
    EXPECT_EQ(asked[1].caption, QStringLiteral("Błąd"));
    EXPECT_TRUE(asked[1].text.startsWith(QStringLiteral("Nie można zapisać pliku \"%1\"").arg(path)))
        << asked[1].text.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(RaportWindow()->isVisible());
}

TEST_F(ReportFixture, SendingAsksAndOpensTheMailClient)
{
    Registry().writeString(QStringLiteral("Software\\VYRTAL\\Pomoc"), QStringLiteral("Email"), QStringLiteral("pomoc@example.com"));
    AddRaport(QStringLiteral("Status 200 & gotowe"));
    settle();
    struct Case { int answer; bool mail; QString recipient; };
    // Yes addresses the mail to the stored Email value, No still opens a mail but with an empty
    // recipient, and Cancel opens nothing.
    const Case cases[] = {{mb::IDYES, true, QStringLiteral("pomoc@example.com")}, {mb::IDNO, true, QString()},
                          {mb::IDCANCEL, false, QString()}};
    for (const Case& c : cases) {
        opened.clear();
        prompter->clear();
        prompter->answerMessage(c.answer);
        RaportWindow()->WyslijRaport();
        const auto asked = prompter->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, QStringLiteral("Czy wysłać raport do Pomocy technicznej VYR?"));
        EXPECT_EQ(asked[0].caption, QStringLiteral("Wysyłanie raportu."));
        EXPECT_EQ(asked[0].flags, mb::ICONQUESTION | mb::YESNOCANCEL | mb::DEFBUTTON2);
        ASSERT_EQ(opened.size(), c.mail ? 1u : 0u);
        if (!c.mail) continue;
        EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(opened[0].path(), c.recipient);
        const QUrlQuery query(opened[0]);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Raport z programu: Dravix <test>"));
        // The ampersand is the point of this text: left unencoded in the address it would end the
        // body after "Status 200".
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).trimmed(), QStringLiteral("Status 200 & gotowe"));
    }
    Registry().deleteKey(QStringLiteral("Software\\VYRTAL\\Pomoc"));
}

TEST_F(ReportFixture, CopyAndPrintTakeTheWholeText)
{
    AddRaport(QStringLiteral("do skopiowania"));
    // Loads the viewer at once, so the line is there to copy without waiting for the timer.
    RefreshRaport();
    RaportWindow()->Kopiuj();
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("do skopiowania"));

    const QString pdf = testsupport::scratchRoot() + QStringLiteral("/raport.pdf");
    auto saved = Tform_Raport::PrintDialog();
    Tform_Raport::PrintDialog() = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    RaportWindow()->Drukuj();
    Tform_Raport::PrintDialog() = [](QPrinter&, QWidget*) { return false; };
    RaportWindow()->Drukuj();   // a cancelled dialog prints nothing
    Tform_Raport::PrintDialog() = saved;
    EXPECT_TRUE(testsupport::readFile(pdf).startsWith("%PDF"));
}
