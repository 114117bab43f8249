// The start-up form hands the main window's history events to the history file and the state file.
#include "app/history/HistoryFiles.h"
#include "app/startup/UDravixCommon.h"
#include "app/startup/UStart_Form.h"
#include "app/mainwindow/ReportSink.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "lib/ini/UVYRINIFiles2.h"
#include "lib/foundation/UVYRUtils2.h"
#include "platform/Prompter.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Calls the window's two events directly, as a save and a load would, then reads both files with
// separate readers to see what reached the disk.
TEST(HistoryStartup, MainWindowSavesAndLoadsThroughBothFiles)
{
    // No answers are prepared: the run is expected to ask nothing, which the last check confirms.
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard(prompter);
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/start-XXXXXX"));
    const QString input = dir.path() + QStringLiteral("/przyklad.txt");
    testsupport::writeFile(input, testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    // The parameters have to be in place before the start-up form is made and filled, because the
    // folder of the -D input file decides where the history file goes.
    testsupport::ScopedSetting<QStringList> params(UVYRUtils2::AppParamList, UVYRUtils2::SetAppParamList,
                                                   {QStringLiteral("-D=") + input});
    {
        // The window is declared first, so it is destroyed last and the start-up form's pointer to
        // it stays valid for that form's whole life.
        TSelectFormulToSend_Form window;
        TPelvara3_Form start(&window);
        start.WypelnijOknoWysylki();
        ASSERT_NE(start.historyFiles(), nullptr);
        const QString history = start.HistoryFileName();
        EXPECT_EQ(QFileInfo(history).absolutePath(), dir.path());
        // Both events are called directly below, so the test stops here if either was left unset.
        ASSERT_TRUE(window.OnSaveData && window.OnLoadData);

        window.OnSaveData(&window, QStringLiteral("1"), QStringLiteral("DOK1"), QStringLiteral("\"idRef=R1,statusNo=200\""),
                          QStringLiteral("200"), QStringLiteral("R1"));
        // Starts with an old text, so that a load which leaves its output alone would be noticed.
        QString data = QStringLiteral("stare");
        window.OnLoadData(&window, QStringLiteral("DOK1"), data);
        EXPECT_EQ(data, QStringLiteral("\"idRef=R1,statusNo=200\""));
        // An unknown document has to clear the output; otherwise the history of DOK1, loaded just
        // before, would pass for that of BRAK.
        window.OnLoadData(&window, QStringLiteral("BRAK"), data);
        EXPECT_EQ(data, QString());

        // The history file has a section per document, where the first text argument "1" is found
        // under "zip". The state file has a section named after the history file's path, with the
        // document as key, and a section per document with its references.
        TFastMemIniFile h(history), s(GetAppParamFileName());
        EXPECT_EQ(h.ReadString(QStringLiteral("DOK1"), QStringLiteral("zip"), QString()), QStringLiteral("1"));
        EXPECT_EQ(s.ReadString(history, QStringLiteral("DOK1"), QString()), QStringLiteral("ok"));
        EXPECT_EQ(s.ReadString(QStringLiteral("DOK1"), QStringLiteral("IdRefs"), QString()), QStringLiteral("R1"));
    }
    // Checked after the inner block, so a question asked while the two forms are being destroyed
    // would count as well.
    EXPECT_TRUE(prompter->asked().empty());
}

// The program started with -D on an input file in a folder whose name holds brackets or "=": the main
// window's save writes the history beside the input file and the state file; an entry the state file
// cannot hold is told in the window's report.
TEST(HistoryStartup, FolderNamesWithBracketsOrEqualsSignKeepTheHistory)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard(prompter);
    struct Case {
        const char* folder;
        bool filesEntry;
    };
    // An INI line splits into key and value at "=", so a path holding that sign cannot serve as a
    // key in [files]. As a section name the same path works, with brackets too, which is why the
    // per-document "ok" is expected in both cases.
    const Case cases[] = {{"Zeznania [2024] ą", true}, {"Klient=Kowalski [2024]", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A new folder for each case, so neither history starts with rows of the other.
        QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/start-XXXXXX"));
        const QString folder = dir.path() + QLatin1Char('/') + QString::fromUtf8(c.folder);
        const QString input = folder + QStringLiteral("/in.txt");
        testsupport::writeFile(input, testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
        testsupport::ScopedSetting<QStringList> params(UVYRUtils2::AppParamList, UVYRUtils2::SetAppParamList,
                                                       {QStringLiteral("-D=") + input});
        auto report = std::make_shared<TMemoryReportSink>();
        TSelectFormulToSend_Form window;
        // The report is attached before the save, so that the line about the refused entry has
        // somewhere to go.
        window.SetReport(report);
        TPelvara3_Form start(&window);
        start.WypelnijOknoWysylki();
        const QString history = folder + QStringLiteral("/Pelvara3.dta");
        ASSERT_EQ(start.HistoryFileName(), history);

        window.OnSaveData(&window, QStringLiteral("1"), QStringLiteral("DOK1"), QStringLiteral("\"idRef=R1,statusNo=200\""),
                          QStringLiteral("200"), QStringLiteral("R1"));
        TFastMemIniFile h(history), s(GetAppParamFileName());
        EXPECT_EQ(h.ReadString(QStringLiteral("DOK1"), QStringLiteral("IdRefs"), QString()), QStringLiteral("R1"));
        EXPECT_EQ(s.ReadString(history, QStringLiteral("DOK1"), QString()), QStringLiteral("ok"));
        EXPECT_EQ(s.ReadString(QStringLiteral("files"), history, QStringLiteral("<none>")),
                  c.filesEntry ? QStringLiteral("ok") : QStringLiteral("<none>"));
        // The refused entry is told once; a save that wrote every entry says nothing.
        EXPECT_EQ(report->Lines.size(), c.filesEntry ? 0 : 1);
        if (!report->Lines.isEmpty())
            EXPECT_TRUE(report->Lines[0].contains(QStringLiteral("Wpis [files]"))) << report->Lines[0].toStdString();
    }
    EXPECT_TRUE(prompter->asked().empty());
}
