// The window's commands: the details page with its XML layout, deleting a row, closing (also while a
// generation runs), the host's save queue and the about box.
#include "MainWindowSupport.h"

#include "app/mainwindow/Info_Form.h"
#include "app/mainwindow/XmlLayout.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using namespace mwtest;

namespace {

// An element holding just text stays on one line, and each level of nesting indents by two spaces.
// Text without tags is trimmed, an unfinished tag comes back as it was, and an empty input gives
// no line at all.
TEST(XmlLayoutTable, LaysOutElementsOnePerLine)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<a><b>1</b><c/></a>", "<a>\r\n  <b>1</b>\r\n  <c/>\r\n</a>\r\n"},
        {"<?xml version=\"1.0\"?>\r\n<a><b><c>x y</c></b><d>2</d></a>",
         "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b>\r\n    <c>x y</c>\r\n  </b>\r\n  <d>2</d>\r\n</a>\r\n"},
        {"<a>\r\n  <!-- uwaga --><b></b></a>", "<a>\r\n  <!-- uwaga -->\r\n  <b></b>\r\n</a>\r\n"},
        {"  sam tekst  ", "sam tekst"},
        {"", ""},
        {"<a>tekst<b>1</b></a>", "<a>tekst\r\n  <b>1</b>\r\n</a>\r\n"},
        {"<a><b/></a>ogon", "<a>\r\n  <b/>\r\n</a>\r\nogon"},
        {"<a", "<a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlLayout::Format(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // 322 and hex 15B become letters, while 0 and 99999999, which lies above the last code point
    // 1114111, stay as written. The reference 38 becomes "&amp;" and not a bare "&"; otherwise
    // "&#38;lt;" would turn into "&lt;" and later read as "<".
    EXPECT_EQ(XmlLayout::DecodeCharRefs(QStringLiteral("Zap&#322;ata &#x15B;&#0; &#99999999; &amp; &#38;lt;")),
              QStringLiteral("Zapłata ś&#0; &#99999999; &amp; &amp;lt;"));
}

// The XML's own references stay (they read once on the page); every other "&" and every "<" and ">" is
// escaped, so the text never becomes markup.
TEST(XmlLayout, DisplayableKeepsTheXmlsReferencesAndEscapesTheRest)
{
    // A CR LF pair is one break, so "\r\n\n" gives two, while a lone CR or LF gives one each.
    // References kept are the five XML names and well-formed numbers: "&nbsp;", "&#;" and an
    // "&amp" without its semicolon get their "&" escaped. Spaces become "&nbsp;" so that the
    // indentation survives in HTML.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<a b=\"1\">x &amp; y</a>\r\n\n", "&lt;a&nbsp;b=\"1\"&gt;x&nbsp;&amp;&nbsp;y&lt;/a&gt;<br><br>"},
        {"Kowalski &amp; Syn", "Kowalski&nbsp;&amp;&nbsp;Syn"},
        {"&lt;b&gt;&quot;&apos;&#261;&#x15B;", "&lt;b&gt;&quot;&apos;&#261;&#x15B;"},
        {"S & K", "S&nbsp;&amp;&nbsp;K"},
        {"&amp;lt;", "&amp;lt;"},
        {"&nbsp;&copy;&#;&#x;&amp", "&amp;nbsp;&amp;copy;&amp;#;&amp;#x;&amp;amp"},
        {"a\rb\nc", "a<br>b<br>c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlLayout::Displayable(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Fixture with one ready document. Its ID "1" is also the key under which the tests put its
// history into histories.data and find it again after a save.
class Commands : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    }
    // Owned here; setForms is given the bare pointer.
    std::unique_ptr<TFormulData> a;
};

TEST_F(Commands, DetailsPageOfARow)
{
    // The last argument marks the row as sent to the test gateway, which gives the page its
    // TESTOWY line.
    THistoryRow r = row(QStringLiteral("R<1>"), 200, QStringLiteral("Przyjęto & zapisano"), true);
    r.CzyKorekta = 1;
    r.Uzasadnienie = QStringLiteral("Błąd w <kwocie>");
    r.XML = QStringLiteral("<Deklaracja><Poz>A B</Poz></Deklaracja>");
    r.UPO = QStringLiteral("<UPO><Nazwa>Urz&#261;d</Nazwa></UPO>");
    // The history has to be there before setForms, which selects a lone document and loads its
    // rows into the table.
    histories.data[QStringLiteral("1")] = historyOf({r});
    setForms({a.get()});
    window->b_WiecejInfo->click();
    ASSERT_EQ(report->Lines.size(), 1);
    EXPECT_EQ(report->ToFront, 1);
    // The plain fields are escaped as they are, while the two XML texts are first laid out and
    // then escaped, so their line ends show up as <br>, the last one just before </p>. The
    // reference 261 in the receipt is already the letter it names.
    const QString expected = QStringLiteral(
        "<h2>Informacje o wysłanym zeznaniu:</h2><ul>"
        "<li><b>Tryb: </b>TESTOWY</li>"
        "<li><b>Data wysłania: </b>%1</li>"
        "<li><b>Identyfikator: </b>R&lt;1&gt;</li>"
        "<li><b>Status: </b>200</li>"
        "<li><b>Opis statusu: </b>Przyjęto &amp; zapisano</li>"
        "<li><b>Korekta zeznania: </b>TAK</li>"
        "<li><b>Wyjaśnienie korekty: </b>Błąd w &lt;kwocie&gt;</li>"
        "<li><b>Wysłane dane: </b></li><br><p>&lt;Deklaracja&gt;<br>&nbsp;&nbsp;&lt;Poz&gt;A&nbsp;B&lt;/Poz&gt;<br>"
        "&lt;/Deklaracja&gt;<br></p>"
        "<li><b>Odebrane dane: </b></li><br><p>&lt;UPO&gt;<br>&nbsp;&nbsp;&lt;Nazwa&gt;Urząd&lt;/Nazwa&gt;<br>&lt;/UPO&gt;<br></p>"
        "</ul><h2>KONIEC</h2>").arg(THistoryTable::DateTimeText(r.DataCzas));
    EXPECT_EQ(report->Lines[0], expected);
}

// What the page reads, pressed with the mouse: the sent data and the receipt as their text once, an
// escaped tag in them as text, never as markup.
TEST_F(Commands, DetailsPageReadsTheTextOnce)
{
    THistoryRow r = row(QStringLiteral("R1"), 200, QStringLiteral("Przyjęto"));
    // Holds an ordinary "&amp;", an escaped tag and a doubly escaped "<", each of which must lose
    // exactly one level of escaping on its way to the reader.
    r.XML = QStringLiteral("<Deklaracja><Nazwa>Kowalski &amp; Syn</Nazwa><Uwagi>&lt;b&gt;gruby&lt;/b&gt; &amp;lt;</Uwagi></Deklaracja>");
    r.UPO = QStringLiteral("<UPO><Nazwa>Kowalski &#38; Syn &#261;</Nazwa></UPO>");
    histories.data[QStringLiteral("1")] = historyOf({r});
    setForms({a.get()});
    window->show();
    // A mouse click needs the window on screen, unlike the click() call used in the other tests.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->b_WiecejInfo, Qt::LeftButton);
    ASSERT_EQ(report->Lines.size(), 1);
    // The page is parsed as HTML and read back as plain text, so the checks below see what a
    // reader sees and not the markup.
    QTextDocument page;
    page.setHtml(report->Lines[0]);
    // Spaces of the data are written as non-breaking ones; they are made plain so that the
    // searches below can use ordinary spaces.
    const QString text = page.toPlainText().replace(QChar(0xA0), QLatin1Char(' '));
    EXPECT_TRUE(text.contains(QStringLiteral("<Nazwa>Kowalski & Syn</Nazwa>"))) << text.toStdString();
    // "&lt;b&gt;" reads as the tag's text "<b>", and "&amp;lt;" reads as "&lt;", one level less
    // and no further.
    EXPECT_TRUE(text.contains(QStringLiteral("<Uwagi><b>gruby</b> &lt;</Uwagi>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<Nazwa>Kowalski & Syn ą</Nazwa>"))) << text.toStdString();
    // An "&amp;" visible to the reader would mean that the data was escaped twice.
    EXPECT_FALSE(text.contains(QStringLiteral("&amp;")));
    // Nothing of the data became markup: the only bold runs are the page's own labels.
    for (QTextBlock b = page.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() > QFont::Normal)
                EXPECT_FALSE(it.fragment().text().contains(QStringLiteral("gruby"))) << it.fragment().text().toStdString();
}

TEST_F(Commands, DetailsPageOfAnOldRow)
{
    THistoryRow r = row(QStringLiteral("R1"), 301);
    r.XML.clear();
    // -1 is what reading a row text without the correction flag gives, as opposed to 0 for no
    // correction and 1 for a correction.
    r.CzyKorekta = -1;
    // The page is built straight from the row, so no document or history has to be set up.
    const QString html = window->SzczegolyHtml(r);
    EXPECT_FALSE(html.contains(QStringLiteral("Tryb: ")));
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<li><b>Korekta zeznania: </b>Cel złożenia nie został zapamiętany w starszej wersji programu.</li>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<li><b>Wysłane dane: </b>Nie zapamiętane w starszej wersji programu.</li>")));
    // Without a receipt the whole section is left out, whereas missing sent data is explained in
    // words.
    EXPECT_FALSE(html.contains(QStringLiteral("Odebrane dane")));
}

TEST_F(Commands, DeleteAsksAndSavesWhatRemains)
{
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 401), row(QStringLiteral("R2"), 200)});
    setForms({a.get()});
    // Loading selects the last row, index 1, so the deletions below hit R2 first and R1 is the one
    // that remains.
    ASSERT_EQ(window->Data().Current(), 1);

    // The answer is queued before the click, because the click does not return until the question
    // has been answered.
    prompter->answerMessage(mb::IDNO);
    window->b_usun->click();
    EXPECT_EQ(window->Data().Count(), 2);
    EXPECT_TRUE(histories.savedIds.empty());
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, QStringLiteral("Czy usunąć wybrany status ?\n\nUwaga! Usunięcie jest nieodwracalne."));
    EXPECT_EQ(m[0].caption, QStringLiteral("UWAGA !"));
    // The second button, No, is the default, so confirming by habit does not delete the row.
    EXPECT_EQ(m[0].flags, mb::YESNO | mb::ICONQUESTION | mb::DEFBUTTON2);

    prompter->answerMessage(mb::IDYES);
    window->b_usun->click();
    ASSERT_EQ(window->Data().Count(), 1);
    EXPECT_EQ(window->Data().Row(0).Identyfikator, QStringLiteral("R1"));
    // A deletion sets the same flag as a successful send; the host's save queue delivers once it
    // is set, so the host gets the shortened history too.
    EXPECT_TRUE(window->FBylaPoprawnaWysylkaLubSprawdzanieStatusu);
    ASSERT_EQ(histories.savedIds.size(), 1u);
    EXPECT_EQ(HistoryFromText(histories.data[QStringLiteral("1")]).size(), 1u);

    // Deleting the last row saves an empty history.
    prompter->answerMessage(mb::IDYES);
    window->b_usun->click();
    EXPECT_EQ(window->Data().Count(), 0);
    // With no rows left both the history and its status list are saved as empty texts, which
    // overwrites the old ones instead of skipping the save.
    EXPECT_EQ(histories.data[QStringLiteral("1")], QString());
    EXPECT_EQ(histories.savedStates.back(), QString());
    EXPECT_FALSE(window->b_usun->isEnabled());
}

// A save has to follow the document whose rows are in the table, not the one selected in the tree.
// If it went by the selection, the rows of document 1 would be written over the history of
// document 2.
TEST_F(Commands, HistorySavesGoToTheDocumentTheTableWasLoadedFor)
{
    auto b = makeForm(QStringLiteral("2"), QStringLiteral("VAT-7"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 401)});
    setForms({a.get(), b.get()});
    window->SelectFormulData(a.get());
    // Added to the table alone; nothing is saved until ZapiszDaneDoPolaEDeklaracje is called
    // below.
    window->Data().Append(row(QStringLiteral("R2"), 200));
    // The tree selects another document without loading it into the table (as a host may do).
    window->ListBox1->blockSignals(true);
    // With the list's signals blocked the selection moves to document 2 while the table keeps the
    // rows of document 1.
    window->SelectFormulData(b.get());
    window->ListBox1->blockSignals(false);
    window->ZapiszDaneDoPolaEDeklaracje();
    // One save under ID 1, holding R1 from the history and the appended R2.
    ASSERT_EQ(histories.savedIds, std::vector<QString>{QStringLiteral("1")});
    EXPECT_EQ(HistoryFromText(histories.data[QStringLiteral("1")]).size(), 2u);
}

TEST_F(Commands, CloseEndsTheWindowAndDeliversPendingHostSaves)
{
    setForms({a.get()});
    window->show();
    ASSERT_TRUE(window->isVisible());
    window->Data().Append(row(QStringLiteral("R1"), 200));
    // Saving also queues the history for the host and starts the timer that delivers it later;
    // closing must not leave that timer pending.
    window->ZapiszDaneDoPolaEDeklaracje();
    EXPECT_TRUE(window->SaveTimerPending());
    window->b_Close->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->SaveTimerPending());
    EXPECT_EQ(report->Closes, 1);
}

// A close request from inside a running generation may only ask it to stop, because the generator
// is still working further up the call stack. The window can go once GenerateXML has returned.
TEST_F(Commands, CloseDuringAGenerationOnlyStopsIt)
{
    // Fills a global set of engines, which the last line of the test empties again so that later
    // tests do not find them.
    InstallGeneratorEngines();
    TZestawFormularzy forms;
    forms.LoadFromStrings(ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    TFormulData* pcc3 = nullptr;
    for (int i = 0; i < forms.Count(); ++i)
        if (forms.Items(i)->ID() == QLatin1String("1")) pcc3 = forms.Items(i);
    ASSERT_NE(pcc3, nullptr);
    QTemporaryDir empty;
    TFormulList list;
    // The list holds bare pointers to the documents; forms remains their owner.
    for (int i = 0; i < forms.Count(); ++i) list.append({forms.Items(i)->UserShortCaption(), forms.Items(i)});
    window->SetFormulList(list);
    window->show();
    TDataXSDXML* gen = window->DataXSDXML();
    gen->SetApplicationDir(empty.path());
    gen->SetIsOrgValue(true);
    gen->SetMainFormulDataToXML(pcc3);

    bool runningWhenClosed = false;
    QString xml, forUser, attachments;
    bool userBreak = false;
    // The callback runs in the middle of the generation, the one moment when both ways of closing
    // can be tried on a busy window.
    const bool made = gen->GenerateXML(false, true, xml, forUser, attachments, userBreak, [&](QObject*, bool) {
        runningWhenClosed = gen->IsCreationXML();
        window->b_Close->click();
        window->close();   // the title bar's close as well
    });
    EXPECT_TRUE(runningWhenClosed);
    // Stopping is reported in two ways: no document was made, and userBreak tells that this was
    // the user's wish and not an error.
    EXPECT_FALSE(made);
    EXPECT_TRUE(userBreak);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->b_Wyslij->isEnabled());
    EXPECT_FALSE(window->b_WyslijMenu->isEnabled());
    // Once the generation is over, the command closes the window.
    window->b_Close->click();
    EXPECT_FALSE(window->isVisible());
    GeneratorEngines() = {};
}

// Stands in for the host and notes each delivered history in the order it arrives.
class SaveSpy : public IDravixLibOnSaveData {
public:
    void SaveHistory(const QString& ID, const QString& Data) override { saved.push_back({ID, Data}); }
    std::vector<std::pair<QString, QString>> saved;
};

// Saves wait in a queue keyed by document and are handed over at a timer tick, but not before a
// send or status check has succeeded. Ticks are called by hand, so the test does not depend on
// time.
TEST_F(Commands, HostSaveQueueDeliversOnlyAfterASuccess)
{
    auto b = makeForm(QStringLiteral("2"), QStringLiteral("VAT-7"));
    setForms({a.get(), b.get()});
    auto spy = std::make_shared<SaveSpy>();
    EXPECT_TRUE(window->SetOnSaveData(spy));
    window->SelectFormulData(a.get());
    window->Data().Append(row(QStringLiteral("R1"), 200));
    window->ZapiszDaneDoPolaEDeklaracje();
    // The second save of document 1 replaces its waiting entry, so the host will get one history
    // with both R1 and R2.
    window->Data().Append(row(QStringLiteral("R2"), 200));
    window->ZapiszDaneDoPolaEDeklaracje();
    // Selecting document 2 also loads its own, empty history into the table, so B1 is not added to
    // the rows of document 1.
    window->SelectFormulData(b.get());
    window->Data().Append(row(QStringLiteral("B1"), 200));
    window->ZapiszDaneDoPolaEDeklaracje();
    EXPECT_EQ(window->ToSave().Count(), 2);   // one entry per document, the later history

    window->SaveTimerTick();
    EXPECT_TRUE(spy->saved.empty());          // nothing succeeded yet: the entries stay
    EXPECT_EQ(window->ToSave().Count(), 2);

    // Set by hand here in place of a real send; it is what lets the next tick deliver.
    window->FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
    window->SaveTimerTick();
    ASSERT_EQ(spy->saved.size(), 2u);
    EXPECT_EQ(spy->saved[0].first, QStringLiteral("1"));
    EXPECT_EQ(HistoryFromText(spy->saved[0].second).size(), 2u);
    EXPECT_EQ(spy->saved[1].first, QStringLiteral("2"));
    // Delivered entries leave the queue, so a further tick would not send them again.
    EXPECT_EQ(window->ToSave().Count(), 0);
}

TEST(ToSaveQueue, ReplacesTheEntryOfTheSameId)
{
    TToSave q;
    q.Add(QStringLiteral("A"), QStringLiteral("1"));
    q.Add(QStringLiteral("B"), QStringLiteral("2"));
    // The later data takes over the place of the first entry: "A" comes out as 3, still ahead of
    // "B", and the value 1 is never delivered.
    q.Add(QStringLiteral("A"), QStringLiteral("3"));
    q.Add(QStringLiteral("a"), QStringLiteral("4"));   // exact comparison
    TRToSave r;
    std::vector<QString> got;
    while (q.GetR(r)) got.push_back(r.ID + QLatin1Char('=') + r.Data);
    EXPECT_EQ(got, (std::vector<QString>{QStringLiteral("A=3"), QStringLiteral("B=2"), QStringLiteral("a=4")}));
    // A drained queue answers false, which is what ends the loop above.
    EXPECT_FALSE(q.GetR(r));
}

TEST_F(Commands, EngineComponentsAreCachedPerGateway)
{
    TEngineBinding* prod = window->DajEDeklaracje(false);
    TEngineBinding* test = window->DajEDeklaracje(true);
    ASSERT_NE(prod, nullptr);
    ASSERT_NE(test, nullptr);
    EXPECT_NE(prod, test);
    EXPECT_TRUE(test->test());
    EXPECT_EQ(window->DajEDeklaracje(false), prod);
    // Four calls would be recorded if nothing were kept; the repeated production request adds no
    // entry, so it was served from the cache.
    EXPECT_EQ(script->madeFor, (std::vector<bool>{false, true}));
    // The cached components have to go first; otherwise the next request would return the old test
    // one and never notice that the script is gone.
    window->ZwolnijEDeklaracje();
    script->exists = false;
    // Without the script the caller gets a null pointer and the user one message, whose caption
    // names the test system.
    EXPECT_EQ(window->DajEDeklaracje(true), nullptr);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].caption, QStringLiteral("Wysyłanie danych do TESTOWEGO systemu e-Deklaracje"));
}

TEST(AboutBox, ShowsTheVersionBlockAndTheMakersLines)
{
    // The version source is global, so it is kept here and put back at the end for the tests that
    // follow.
    auto saved = AboutVersionSource();
    AboutVersionSource() = [] {
        TAboutVersion v;
        v.ProductName = QStringLiteral("Dravix");
        v.ProductVersion = QStringLiteral("1.2.3");
        v.Comments = QStringLiteral("Wysyłanie deklaracji");
        v.FileVersion = QStringLiteral("1.2.3.4");
        v.FileDate = QDate(2026, 3, 5);
        return v;
    };
    // Written before the box is made, because its maker's data is already checked right after
    // construction.
    Registry().writeString(QStringLiteral("Software\\VYRTAL\\Pelvara\\Info"), QStringLiteral("Email"),
                           QStringLiteral("wsparcie@vyrtal.example"));
    {
        // The checks in this block let the test go on after a failure, so the clean-up of the
        // registry value and the version source below is still reached.
        Tform_info info;
        EXPECT_EQ(info.windowTitle(), QStringLiteral("O programie"));
        EXPECT_EQ(info.l_Aplikacja->text(), QStringLiteral("Dravix 1.2.3\r\nWysyłanie deklaracji"));
        // The date is written day first: 5 March 2026 gives 05-03-2026.
        EXPECT_EQ(info.l_Kompilacja->text(), QStringLiteral("kompilacja: 1.2.3.4 data: 05-03-2026"));
        EXPECT_EQ(info.Maker.Email, QStringLiteral("wsparcie@vyrtal.example"));
        EXPECT_TRUE(info.l_Email->text().contains(QStringLiteral("wsparcie@vyrtal.example")));
        // No web address was written to the registry here, and the box is still expected to have
        // one.
        EXPECT_FALSE(info.Maker.WWW.isEmpty());
    }
    Registry().deleteValue(QStringLiteral("Software\\VYRTAL\\Pelvara\\Info"), QStringLiteral("Email"));
    AboutVersionSource() = saved;
    TPsalm psalm;
    EXPECT_EQ(psalm.windowTitle(), QStringLiteral(" ..."));
    EXPECT_FALSE(TPsalm::Tekst().isEmpty());
}

} // namespace

namespace {

TEST_F(Commands, HostOkButtonNeedsASelectedDocument)
{
    auto b = makeForm(QStringLiteral("2"), QStringLiteral("VAT-7"));
    setForms({a.get(), b.get()});
    // With two documents neither is selected at the start, unlike the single document of the other
    // tests, so the button refuses and tells why.
    EXPECT_FALSE(window->b_OKClick());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Nie wybrano zeznania ! Proszę zaznaczyć zeznanie, które ma być wysłane."));
    EXPECT_EQ(messages()[0].caption, QStringLiteral("UWAGA !"));
    window->SelectFormulData(b.get());
    // A selection is enough for the button to accept; no send is needed.
    EXPECT_TRUE(window->b_OKClick());
}

TEST_F(Commands, ShowModalRunsUntilTheWindowCloses)
{
    setForms({a.get()});
    // Set beforehand, so that the check below shows ShowModal clearing the mark left by an earlier
    // run.
    window->BylaTransmisja = true;
    // Has to be queued before ShowModal, which does not return until the window closes. A timer of
    // 0 ms fires as soon as the modal event loop starts running.
    QTimer::singleShot(0, window.get(), [this] { window->b_Close->click(); });
    window->ShowModal();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->BylaTransmisja);
    EXPECT_GE(report->Closes, 1);
}

} // namespace
