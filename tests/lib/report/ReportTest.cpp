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
#include <QTextBrowser>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until the window's pending reload has happened.
void settle()
{
    QDeadlineTimer deadline(5000);
    while (RaportWindow() && RaportWindow()->Timer1.isActive() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::vector<QUrl> opened;
    // What was installed before comes back after the test (the prompter that fails on any dialog).
    testsupport::ScopedPrompter prompterGuard{prompter};
    testsupport::ScopedShell shellGuard{[this](const QUrl& url) {
        opened.push_back(url);
        return true;
    }};
};

} // namespace

TEST_F(ReportFixture, LinesAddedInHideModeAppearWhenShown)
{
    RaportHide();
    AddRaport(QStringLiteral("pierwsza"));
    AddRaport(QStringLiteral("<b>druga</b>"));
    settle();
    EXPECT_EQ(RaportWindow(), nullptr);
    EXPECT_EQ(RaportLines().size(), 2);

    RaportShow();
    ASSERT_NE(RaportWindow(), nullptr);
    EXPECT_TRUE(RaportWindow()->isVisible());
    EXPECT_EQ(RaportWindow()->memo1, (QStringList{QStringLiteral("pierwsza<br>"), QStringLiteral("<b>druga</b><br>")}));
    settle();
    EXPECT_TRUE(RaportWindow()->HTMLViewer1->toPlainText().contains(QStringLiteral("druga")));

    // Hiding again keeps the window out of sight while lines keep coming.
    RaportHide();
    AddRaport(QStringLiteral("trzecia"));
    EXPECT_FALSE(RaportWindow()->isVisible());
    RaportToFront();
    EXPECT_TRUE(RaportWindow()->isVisible());
    EXPECT_EQ(RaportWindow()->memo1.size(), 3);
}

TEST_F(ReportFixture, ABurstOfLinesReloadsTheViewerOnce)
{
    for (int i = 0; i < 200; ++i) AddRaport(QStringLiteral("wiersz %1").arg(i));
    Tform_Raport* window = RaportWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->LoadCount(), 0);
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
    EXPECT_EQ(window->LoadCount(), 2);
}

TEST_F(ReportFixture, AfterClosingANewWindowShowsOnlyNewLines)
{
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
    const Case cases[] = {
        {"room on the right", QRect(40, 40, 600, 500), QPoint(640, 40)},
        {"room on the left only", QRect(700, 100, 560, 500), QPoint(260, 100)},
        {"no room on either side: over the bottom-right corner", QRect(0, 30, 1280, 994), QPoint(840, 694)},
        {"above the panel: kept below it", QRect(40, 0, 600, 500), QPoint(640, 30)},
        {"a small window low on the screen: kept above the bottom", QRect(100, 900, 300, 100), QPoint(400, 694)},
        {"on a second screen", QRect(1300, 40, 600, 500), QPoint(1900, 40)},
    };
    for (const Case& c : cases) {
        const QRect area = c.other.left() >= work.right() ? QRect(1280, 0, 1920, 1080) : work;
        const QPoint at = ScreenPlace::Beside(c.other, size, area);
        EXPECT_EQ(at, c.at) << c.what;
        EXPECT_TRUE(area.contains(QRect(at, size))) << c.what;
    }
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
    EXPECT_EQ(report.topLeft(), ScreenPlace::Beside(mainForm.frameGeometry(), report.size(), area));
    EXPECT_FALSE(report.intersects(mainForm.frameGeometry()));
    EXPECT_TRUE(area.contains(report));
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

TEST_F(ReportFixture, SavingWritesAWindows1250PageWithTheTitle)
{
    AddRaport(QStringLiteral("Błąd: zła wartość"));
    AddRaportText(QStringLiteral("<script>a & b</script>"));
    // The dialog itself completes a name typed without an extension (and then asks before overwriting):
    // the window asks for "HTML" and writes exactly the name the dialog gave back, adding nothing.
    const QString path = testsupport::scratchRoot() + QStringLiteral("/raport.HTML");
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
    EXPECT_TRUE(bytes.contains("B\xB3\xB9" "d"));   // "Błąd" in Windows-1250

    // Cancelling the dialog writes nothing; the window comes back all the same.
    RaportWindow()->Zapisz();
    EXPECT_TRUE(RaportWindow()->isVisible());
}

TEST_F(ReportFixture, ASaveThatCannotBeWrittenIsReportedAndWritesNothing)
{
    AddRaport(QStringLiteral("linia"));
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
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).trimmed(), QStringLiteral("Status 200 & gotowe"));
    }
    Registry().deleteKey(QStringLiteral("Software\\VYRTAL\\Pomoc"));
}

TEST_F(ReportFixture, CopyAndPrintTakeTheWholeText)
{
    AddRaport(QStringLiteral("do skopiowania"));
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
