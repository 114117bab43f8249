// The collective send commands are offered by the batch's own rule of which documents are filed, and that
// answer follows the histories and the mode: a package tried on the test gateway is still merged for real.
#include "BatchSupport.h"

#include <QCheckBox>

using namespace batchtest;

namespace {

struct CollectiveCase {
    const char* name;
    bool testRows;      // the package members' earlier rows went to the test gateway
    int status;         // their status
    bool testMode;      // the window's mode when the commands are looked at
    bool enabled;       // the collective commands are offered
};

void PrintTo(const CollectiveCase& c, std::ostream* os) { *os << c.name; }

class CollectiveCommands : public BatchTest, public ::testing::WithParamInterface<CollectiveCase> {
protected:
    void fileMembersBefore(bool testRows, int status)
    {
        for (const char* id : {"11", "12"})
            histories.data[QString::fromLatin1(id)] = historyOf({row(QStringLiteral("R-T%1").arg(id), status, {}, testRows)});
    }
    void showWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->UpdateMenu0();
    }
    bool offered() const { return window->m_SendAllZ->isEnabled() && window->menu_WyslijWszystkieZ->isEnabled(); }
    bool anyOffered() const { return window->m_SendAllZ->isEnabled() || window->menu_WyslijWszystkieZ->isEnabled(); }
};

TEST_P(CollectiveCommands, FollowTheBatchRule)
{
    const CollectiveCase c = GetParam();
    fileMembersBefore(c.testRows, c.status);
    window->SetTestMode(c.testMode);
    useForms({"11", "12", "13"});
    showWindow();
    EXPECT_EQ(offered(), c.enabled);
    EXPECT_EQ(anyOffered(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Batch, CollectiveCommands,
    ::testing::Values(CollectiveCase{"TestRowsProductionMode", true, 200, false, true},
                      CollectiveCase{"TestRowsInProcessingProductionMode", true, 301, false, true},
                      CollectiveCase{"TestRowsTestMode", true, 200, true, false},
                      CollectiveCase{"ProductionRowsProductionMode", false, 200, false, false},
                      CollectiveCase{"ProductionRowsTestMode", false, 200, true, false},
                      CollectiveCase{"RefusedProductionRows", false, 401, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectiveCommands, PackageTriedOnTheTestGatewayIsSentAsOneCollectiveDocument)
{
    fileMembersBefore(true, 200);
    wizard->results = {{true, QStringLiteral("R-Z"), QStringLiteral("przyjęty")}, {true, QStringLiteral("R-13"), QStringLiteral("przyjęty")}};
    wizard->statuses[QStringLiteral("R-Z")] = answer(200, QStringLiteral("Sesja zakończona"), QStringLiteral("<upo>Z</upo>"));
    wizard->statuses[QStringLiteral("R-13")] = answer(200, QStringLiteral("Sesja zakończona"), QStringLiteral("<upo>13</upo>"));
    answers = {{true, QStringLiteral("100")}};
    useForms({"11", "12", "13"});
    showWindow();

    // Ticking test mode withdraws the commands (the test rows count there), unticking offers them again.
    pressMenuItem(*window, window->menu_TrybTestowy);
    window->UpdateMenu0();
    EXPECT_FALSE(anyOffered());
    QTest::mouseClick(window->c_BramkaTestowa, Qt::LeftButton, {}, QPoint(4, window->c_BramkaTestowa->height() / 2));
    ASSERT_FALSE(window->TestMode());
    window->UpdateMenu0();
    ASSERT_TRUE(offered());

    pressMenuItem(*window, window->menu_WyslijWszystkieZ);
    ASSERT_EQ(wizard->runs, 1);
    ASSERT_EQ(wizard->xmls.size(), 2);
    const QByteArray& z = wizard->xmls[0];
    EXPECT_TRUE(z.contains("<tns:KodUrzedu>0000</tns:KodUrzedu>")) << z.toStdString();
    EXPECT_EQ(z.count("<tns:Pozycja Typ=\"G\">"), 2);
    EXPECT_TRUE(wizard->titles[0].startsWith(QStringLiteral("Paczka formularzy. Pierwszy w \"paczce\": ")));
    ASSERT_FALSE(script->madeFor.empty());
    EXPECT_FALSE(script->madeFor.front());   // the production gateway
    for (const char* id : {"11", "12"}) {
        const auto rows = rowsOf(id);
        ASSERT_EQ(rows.size(), 2u) << id;
        EXPECT_FALSE(rows.back().TEST) << id;
        EXPECT_EQ(rows.back().Identyfikator, QStringLiteral("R-Z")) << id;
        EXPECT_EQ(rows.back().StatusNo.value_or(0), 200) << id;
    }

    // The saved rows filed the package for real: the commands are withdrawn at once.
    window->UpdateMenu0();
    EXPECT_FALSE(anyOffered());
}

} // namespace
