// The window's menu items, its send pop-up and a double click on the list, pressed with the mouse,
// reach their commands; the generator's message boxes are the window's; the pass-throughs to the
// generator.
#include "MainWindowSupport.h"

#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/GeneratorSupport.h"
#include "declaration/generator/PasGenScriptEngine.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace mwtest;

namespace {

// Drives the window with mouse events and reads the outcome from the doubles around it: the engine
// script, the prompter, the report and the list of bindings made. The pressing tests first script
// histories, engine answers or replies, then hand over the documents and show the window, since a
// menu can only be clicked once it is exposed. The last two tests call the window and its
// generator directly and never show it.
class MenuCommands : public MainWindowTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates the window and installs a binding factory of its own, which
        // the assignment below replaces. As a result script->madeFor stays empty in these tests
        // and madeBy takes its place.
        MainWindowTest::SetUp();
        a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
        b = makeForm(QStringLiteral("2"), QStringLiteral("VAT-7"));
        // Which send command made the engine binding: a batch marks itself, a batch without collective
        // documents also marks the forms.
        window->EngineBindingFactory = [this](bool test, QWidget*) -> std::unique_ptr<TEngineBinding> {
            // Evaluated when a binding is made, not when the factory is installed, so it sees the
            // flags as the running command has set them. The mark on document a is read only in
            // batch mode, where it tells the two batch commands apart.
            madeBy.push_back(!window->TrybSeryjny ? QStringLiteral("jeden")
                             : a->BezPakietowZbiorczych() ? QStringLiteral("wszystkie osobno")
                                                          : QStringLiteral("wszystkie"));
            return std::make_unique<FakeBinding>(script, test);
        };
    }
    // A failed ASSERT in here leaves only this helper, so the calling test would carry on without
    // UpdateMenu0 having run.
    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->UpdateMenu0();
    }
    // The mwtest:: qualifier is needed because this member hides the free function of the same
    // name.
    void pressMenuItem(QAction* item) { mwtest::pressMenuItem(*window, item); }
    void pressSendPopupItem(QAction* item) { mwtest::pressSendPopupItem(*window, item); }
    std::vector<QString> messageTexts() const
    {
        std::vector<QString> out;
        for (const auto& m : messages()) out.push_back(m.text);
        return out;
    }

    // The window is given raw pointers to these. TearDown destroys the window before the fixture's
    // members go, so both outlive it.
    std::unique_ptr<TFormulData> a, b;
    std::vector<QString> madeBy;
};

TEST_F(MenuCommands, HistoryItemsReachTheirCommands)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 301, QStringLiteral("W toku"))});
    // Same status as the stored row, so the 200 expected below can only have come from the online
    // answer.
    script->offline[QStringLiteral("R1")] = answer(301, QStringLiteral("W toku"), QString(), QStringLiteral("R1"));
    script->online.push_back(answer(200, QStringLiteral("Przyjęto")));
    setForms({a.get()});
    show();

    pressMenuItem(window->menu_SprawdzStatus);
    EXPECT_EQ(script->onlineAsked, std::vector<QString>{QStringLiteral("R1")});
    EXPECT_EQ(window->Data().Row(0).StatusNo, 200);

    // Drops earlier lines so that the count of one covers this command alone.
    report->Lines.clear();
    pressMenuItem(window->menu_PokaWiecej);
    ASSERT_EQ(report->Lines.size(), 1);
    EXPECT_TRUE(report->Lines[0].startsWith(QStringLiteral("<h2>Informacje o wysłanym zeznaniu:</h2>")));

    prompter->clear();
    prompter->answerMessage(mb::IDNO);
    pressMenuItem(window->menu_Usun);
    EXPECT_EQ(messageTexts(), std::vector<QString>{QStringLiteral("Czy usunąć wybrany status ?\n\nUwaga! Usunięcie jest nieodwracalne.")});
    // The scripted answer was No, so the row must still be there.
    EXPECT_EQ(window->Data().Count(), 1);

    // Kept last, because the window is hidden afterwards and its menus can no longer be clicked.
    pressMenuItem(window->menu_Close);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MenuCommands, TheSendPopupOpensAtTheArrowAndItsItemsChooseTheCommand)
{
    // Each command stops at the missing engine, after saying so.
    script->exists = false;
    b->SetPackID(QStringLiteral("PAKIET"));
    auto c = makeForm(QStringLiteral("3"), QStringLiteral("VAT-7K"), QStringLiteral("PAKIET"));
    setForms({a.get(), b.get(), c.get()});
    window->SelectFormulData(a.get());
    show();
    ASSERT_TRUE(window->m_SendAllZ->isEnabled());

    pressSendPopupItem(window->m_Send);
    pressSendPopupItem(window->m_SendAllZ);
    pressSendPopupItem(window->m_SendAllNoZ);
    // One binding for each press, in the order pressed. The extra parentheses keep the macro from
    // splitting the braced list at its commas.
    EXPECT_EQ(madeBy, (std::vector<QString>{QStringLiteral("jeden"), QStringLiteral("wszystkie"), QStringLiteral("wszystkie osobno")}));
    EXPECT_FALSE(a->BezPakietowZbiorczych());   // only for the command's time
    const QString noEngine = QStringLiteral("Program nie odnalazł na dysku zainstalowanego modułu do wysyłania danych do "
                                            "systemu e-Deklaracje. Proszę ponownie zainstalować program.");
    EXPECT_EQ(messageTexts(), (std::vector<QString>(3, noEngine)));
}

TEST_F(MenuCommands, ADoubleClickOnADocumentWithoutHistorySendsIt)
{
    script->exists = false;
    histories.data[QStringLiteral("2")] = historyOf({row(QStringLiteral("R2"), 200)});
    setForms({a.get(), b.get()});
    show();
    // Finds the top-level item by its document rather than by position. visualItemRect is in
    // viewport coordinates, so the events go to the viewport and not to the tree itself.
    const auto doubleClick = [this](TFormulData* fd) {
        for (int i = 0; i < window->ListBox1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = window->ListBox1->topLevelItem(i);
            if (TSelectFormulToSend_Form::FormulDataOf(item) != fd) continue;
            const QPoint at = window->ListBox1->visualItemRect(item).center();
            QTest::mouseClick(window->ListBox1->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(window->ListBox1->viewport(), Qt::LeftButton, {}, at);
        }
    };
    // A document with a history is not sent by a double click (its status can be read instead).
    doubleClick(b.get());
    // The changed selection proves that the clicks landed, so the empty lists below are not the
    // result of a miss.
    EXPECT_EQ(window->SelectedFormulData(), b.get());
    EXPECT_TRUE(madeBy.empty());
    EXPECT_TRUE(messages().empty());
    doubleClick(a.get());
    EXPECT_EQ(window->SelectedFormulData(), a.get());
    EXPECT_EQ(madeBy, std::vector<QString>{QStringLiteral("jeden")});
    EXPECT_EQ(messages().size(), 1u);
}

// The generator's message boxes are shown by the window with the buttons and icon asked for; the
// pressed button comes back as OK, Yes, No or Cancel, anything else as OK.
TEST_F(MenuCommands, TheGeneratorsMessageBoxesAreTheWindows)
{
    // Columns: flags the generator passes, flags the prompter must see, scripted answer, value
    // handed back. In the last row retry/cancel with a warning icon is shown as a plain OK box,
    // and the Retry answer comes back as IDOK.
    const struct {
        int flags, shown, answer, result;
    } cases[] = {
        {mb::YESNOCANCEL | mb::ICONINFORMATION, mb::YESNOCANCEL | mb::ICONINFORMATION, mb::IDCANCEL, mb::IDCANCEL},
        {mb::YESNOCANCEL | mb::ICONINFORMATION, mb::YESNOCANCEL | mb::ICONINFORMATION, mb::IDNO, mb::IDNO},
        {mb::YESNO | mb::ICONERROR, mb::YESNO | mb::ICONERROR, mb::IDYES, mb::IDYES},
        {mb::OKCANCEL | mb::ICONINFORMATION, mb::OKCANCEL | mb::ICONINFORMATION, mb::IDOK, mb::IDOK},
        {mb::OK | mb::ICONERROR, mb::OK | mb::ICONERROR, mb::IDOK, mb::IDOK},
        {mb::OKCANCEL | mb::ICONINFORMATION, mb::OKCANCEL | mb::ICONINFORMATION, mb::IDABORT, mb::IDOK},
        {mb::RETRYCANCEL | mb::ICONWARNING, mb::OK, mb::IDRETRY, mb::IDOK},
    };
    for (const auto& c : cases) {
        // Forgets the previous case's box, so exactly one is expected each time round.
        prompter->clear();
        prompter->answerMessage(c.answer);
        // The generator hands the question to its OnMessageBox, which the window bound to itself.
        EXPECT_EQ(window->DataXSDXML()->AppMessageBox(QStringLiteral("Pytanie"), QStringLiteral("Tytuł"), c.flags, mb::IDCANCEL),
                  c.result) << c.flags << " " << c.answer;
        const auto m = messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].text, QStringLiteral("Pytanie"));
        EXPECT_EQ(m[0].caption, QStringLiteral("Tytuł"));
        EXPECT_EQ(m[0].flags, c.shown) << c.flags;
    }
}

TEST_F(MenuCommands, PassThroughsReachTheGenerator)
{
    InstallGeneratorEngines();
    // The same name as the definition added next. Its script exports 1 and a description, which
    // GetCzyBezPodpisu is expected to return as its result and its caption.
    a->SetDigXName(QStringLiteral("BEZPODPISU"));
    ASSERT_TRUE(window->AddDigX(QStringLiteral("BEZPODPISU"),
                                gentest::definition(QStringLiteral("x.xsd"),
                                                    QStringLiteral("procedure Start;\nbegin\n  Eksport('JESTBEZPODPISU') := 1;\n"
                                                                   "  Eksport('OPISBEZPODPISU') := 'bez podpisu';\nend;"),
                                                    {})));
    QString caption;
    EXPECT_EQ(window->GetCzyBezPodpisu(a.get(), caption, true), 1) << window->GetFListaBledowXML().join(u'\n').toStdString();
    // TearDown does not undo InstallGeneratorEngines, so the engines are emptied here, once the
    // script has run.
    GeneratorEngines() = {};
    EXPECT_EQ(caption, QStringLiteral("bez podpisu"));
    EXPECT_EQ(window->GetMainFormulDataToXML(), a.get());
    // Compares addresses: the window must hand out the generator's own object, not a copy.
    EXPECT_EQ(&window->GetFExportValues(), &window->DataXSDXML()->ExportValues());
    // The script wrote this key in capitals, so the lookup has to ignore case.
    EXPECT_TRUE(window->GetFExportValues().IsKey(QStringLiteral("jestbezpodpisu")));
    EXPECT_EQ(&window->GetFListaBledowXML(), &window->DataXSDXML()->ListaBledowXML());
    EXPECT_EQ(&window->GetFListaInfoXML(), &window->DataXSDXML()->ListaInfoXML());
    // Set both ways, so that neither check can pass on the initial value alone.
    window->SetIsOrgValue(true);
    EXPECT_TRUE(window->DataXSDXML()->IsOrgValue());
    window->SetIsOrgValue(false);
    EXPECT_FALSE(window->DataXSDXML()->IsOrgValue());
    EXPECT_FALSE(window->GetTESTXML());
    // Set on the generator and read through the window, the reverse of the check above.
    window->DataXSDXML()->SetTESTXML(true);
    EXPECT_TRUE(window->GetTESTXML());
}

} // namespace
