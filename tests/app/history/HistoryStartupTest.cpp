// The start-up form hands the main window's history events to the history file and the state file.
#include "app/history/HistoryFiles.h"
#include "app/startup/UDravixCommon.h"
#include "app/startup/UStart_Form.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "lib/ini/UVYRINIFiles2.h"
#include "lib/foundation/UVYRUtils2.h"
#include "platform/Prompter.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(HistoryStartup, MainWindowSavesAndLoadsThroughBothFiles)
{
    auto prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter prompterGuard(prompter);
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/start-XXXXXX"));
    const QString input = dir.path() + QStringLiteral("/przyklad.txt");
    testsupport::writeFile(input, testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    testsupport::ScopedSetting<QStringList> params(UVYRUtils2::AppParamList, UVYRUtils2::SetAppParamList,
                                                   {QStringLiteral("-D=") + input});
    {
        TSelectFormulToSend_Form window;
        TPelvara3_Form start(&window);
        start.WypelnijOknoWysylki();
        ASSERT_NE(start.historyFiles(), nullptr);
        const QString history = start.HistoryFileName();
        EXPECT_EQ(QFileInfo(history).absolutePath(), dir.path());
        ASSERT_TRUE(window.OnSaveData && window.OnLoadData);

        window.OnSaveData(&window, QStringLiteral("1"), QStringLiteral("DOK1"), QStringLiteral("\"idRef=R1,statusNo=200\""),
                          QStringLiteral("200"), QStringLiteral("R1"));
        QString data = QStringLiteral("stare");
        window.OnLoadData(&window, QStringLiteral("DOK1"), data);
        EXPECT_EQ(data, QStringLiteral("\"idRef=R1,statusNo=200\""));
        window.OnLoadData(&window, QStringLiteral("BRAK"), data);
        EXPECT_EQ(data, QString());

        TFastMemIniFile h(history), s(GetAppParamFileName());
        EXPECT_EQ(h.ReadString(QStringLiteral("DOK1"), QStringLiteral("zip"), QString()), QStringLiteral("1"));
        EXPECT_EQ(s.ReadString(history, QStringLiteral("DOK1"), QString()), QStringLiteral("ok"));
        EXPECT_EQ(s.ReadString(QStringLiteral("DOK1"), QStringLiteral("IdRefs"), QString()), QStringLiteral("R1"));
    }
    EXPECT_TRUE(prompter->asked().empty());
}
