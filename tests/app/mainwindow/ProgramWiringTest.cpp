// The window's default engine binding and report log are the program's own.
#include "app/mainwindow/EDeklaracjeBinding.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "lib/report/HTMLRaport_Form.h"
#include "platform/Prompter.h"
#include "sending/binding/UEDeklaracje.h"
#include "support/ScopedState.h"

#include <gtest/gtest.h>

TEST(ProgramWiring, EngineBindingPassesItsSettingsAndReadsOnlyQueuedDocuments)
{
    testsupport::ScopedPrompter prompter(std::make_shared<ScriptedPrompter>());
    {
        // The inner block destroys the binding and then the window while the scripted prompter
        // above is still in scope.
        TSelectFormulToSend_Form window;
        ASSERT_TRUE(window.EngineBindingFactory);
        std::unique_ptr<TEngineBinding> made = window.EngineBindingFactory(true, &window);
        // The cast gives null for another binding type, so the assertion below stops the test
        // before the pointer is used.
        auto* binding = dynamic_cast<TEDeklaracjeBinding*>(made.get());
        ASSERT_NE(binding, nullptr);
        EXPECT_TRUE(binding->test());
        EXPECT_EQ(binding->Component().WinControl(), &window);
        binding->SetNoWaitForStatus(true);
        EXPECT_TRUE(binding->Component().NoWaitForStatus);
        TStatusAnswer a;
        // Nothing in this test has stored a document under this reference, so the offline read has
        // to return false.
        EXPECT_FALSE(binding->GetStatusOffline(QStringLiteral("?260101 120000 1"), a));
    }
}

TEST(ProgramWiring, ReportGoesToTheReportLog)
{
    TProgramReportSink sink;
    // The log is read through free functions, not held by the sink, so it is emptied first to keep
    // earlier lines out of the first check.
    CloseRaport();
    EXPECT_FALSE(sink.HasLines());
    sink.AddRaport(QStringLiteral("<b>linia</b>"));
    sink.RefreshRaport();
    EXPECT_TRUE(sink.HasLines());
    EXPECT_TRUE(RaportLines().contains(QStringLiteral("<b>linia</b>")));
    sink.CloseRaport();
    EXPECT_FALSE(sink.HasLines());
}
