// Several program windows on one history file (each with its own copy of the file, as windows of
// different processes have): a window sees what another has filed before it sends, and its saves keep
// the other window's rows.
#include "MainWindowSupport.h"
#include "app/history/HistoryFiles.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTemporaryDir>

using namespace mwtest;

namespace {

// Binds a window to history files as the start-up form does.
void bindFiles(TSelectFormulToSend_Form& w, TIniHistoryFiles& files)
{
    w.OnLoadData = [&files](QObject*, const QString& id, QString& out) { out = files.LoadDataProc(id); };
    w.OnSaveData = [&files](QObject*, const QString& typeID, const QString& id, const QString& data,
                            const QString& states, const QString& refs) {
        files.SaveDataProc(typeID, id, data, states, refs);
    };
    w.OnExclusiveData = [&files](QObject*, const QString& id, const std::function<void()>& body) {
        files.ExclusiveAccess(id, body);
    };
}

QStringList refsOf(const std::vector<THistoryRow>& rows)
{
    QStringList out;
    for (const THistoryRow& r : rows) out.append(r.Identyfikator + QLatin1Char(':') + QString::number(r.StatusNo.value_or(0)));
    return out;
}

class SharedHistory : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        dir = std::make_unique<QTemporaryDir>(testsupport::scratchRoot() + QStringLiteral("/shared-XXXXXX"));
        const QString state = dir->path() + QStringLiteral("/VYRTAL/Dravix.dta");
        // Two spellings of one name: two parsed copies of one file, as two processes keep.
        mine = std::make_unique<TIniHistoryFiles>(dir->path() + QStringLiteral("/Pelvara3.dta"), state);
        theirs = std::make_unique<TIniHistoryFiles>(dir->path() + QStringLiteral("/./Pelvara3.dta"), state);
        bindFiles(*window, *mine);
        form = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
        setForms({form.get()});
    }
    void TearDown() override
    {
        other.reset();
        MainWindowTest::TearDown();
    }
    // A second window, on the same document, bound to the other copy of the file.
    TSelectFormulToSend_Form& otherWindow()
    {
        other = std::make_unique<TSelectFormulToSend_Form>();
        other->SetReport(report);
        other->EngineBindingFactory = window->EngineBindingFactory;
        bindFiles(*other, *theirs);
        otherForm = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
        TFormulList list;
        list.append({otherForm->UserShortCaption(), otherForm.get()});
        other->SetFormulList(list);
        return *other;
    }
    // A send as the hand-over records it: the row appended, the table saved.
    static void file(TSelectFormulToSend_Form& w, const THistoryRow& r)
    {
        w.Data().Append(r);
        w.ZapiszDaneDoPolaEDeklaracje();
    }
    QStringList onFile()
    {
        TIniHistoryFiles fresh(dir->path() + QStringLiteral("/././Pelvara3.dta"), QString());
        return refsOf(HistoryFromText(fresh.LoadDataProc(QStringLiteral("1"))));
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TIniHistoryFiles> mine, theirs;
    std::unique_ptr<TFormulData> form, otherForm;
    std::unique_ptr<TSelectFormulToSend_Form> other;
};

} // namespace

// The window's table was read before another window filed the document; pressing "Wyślij >>" reads the
// history again and asks the repeat question about the row it had not seen.
TEST_F(SharedHistory, WindowWhoseTableIsOlderAsksTheAlreadySentQuestion)
{
    ASSERT_TRUE(window->Data().IsEmpty());
    const THistoryTexts filed = HistoryToTexts({row(QStringLiteral("R1"), 200, QStringLiteral("Przyjęto"))});
    theirs->SaveDataProc(QStringLiteral("1"), QStringLiteral("1"), filed.AData, filed.AStates, filed.ANrRefs);
    ASSERT_TRUE(window->Data().IsEmpty());

    prompter->answerMessage(mb::IDNO);
    QTest::mouseClick(window->b_Wyslij, Qt::LeftButton);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("Ten dokument był już wysłany i przyjęty przez system "
                                                              "e-Deklaracje!")))
        << messages()[0].text.toStdString();
    EXPECT_EQ(refsOf(window->Data().Rows()), QStringList{QStringLiteral("R1:200")});
    EXPECT_TRUE(script->madeFor.empty());   // nothing was sent
}

// Two windows opened before either files: each filing stays, one after the other and when both save
// their rows; a row one window deletes stays deleted, the other window's rows stay.
TEST_F(SharedHistory, BothWindowsFilingsStayAndADeletionStays)
{
    TSelectFormulToSend_Form& b = otherWindow();
    file(*window, row(QStringLiteral("R1"), 200, QStringLiteral("Przyjęto")));
    EXPECT_EQ(onFile(), QStringList{QStringLiteral("R1:200")});
    THistoryRow r2 = row(QStringLiteral("R2"), 200, QStringLiteral("Przyjęto"));
    r2.DataCzas = r2.DataCzas.addSecs(30);
    file(b, r2);
    EXPECT_EQ(onFile(), (QStringList{QStringLiteral("R1:200"), QStringLiteral("R2:200")}));
    EXPECT_EQ(refsOf(b.Data().Rows()), (QStringList{QStringLiteral("R1:200"), QStringLiteral("R2:200")}));

    // Both save again without reading in between (each a status answer of its own row).
    THistoryRow r3 = row(QStringLiteral("R3"), 300, QStringLiteral("Przetwarzanie"));
    THistoryRow r4 = row(QStringLiteral("R4"), 300, QStringLiteral("Przetwarzanie"));
    r3.DataCzas = r3.DataCzas.addSecs(60);
    r4.DataCzas = r4.DataCzas.addSecs(120);
    file(b, r4);
    file(*window, r3);
    EXPECT_EQ(onFile(), (QStringList{QStringLiteral("R1:200"), QStringLiteral("R2:200"), QStringLiteral("R3:300"),
                                     QStringLiteral("R4:300")}));
    EXPECT_EQ(refsOf(window->Data().Rows()), onFile());

    // "Usuń" in this window: the row stays deleted, also when the other window, which shows it, saves
    // a change of another row.
    b.OdswiezDaneZPolaEDeklaracje();
    EXPECT_EQ(refsOf(b.Data().Rows()), onFile());
    window->Data().SetCurrent(2);
    prompter->answerMessage(mb::IDYES);
    QTest::mouseClick(window->b_usun, Qt::LeftButton);
    EXPECT_EQ(onFile(), (QStringList{QStringLiteral("R1:200"), QStringLiteral("R2:200"), QStringLiteral("R4:300")}));
    THistoryRow r4done = r4;
    r4done.StatusNo = 200;
    b.Data().SetRow(3, r4done);
    b.ZapiszDaneDoPolaEDeklaracje();
    EXPECT_EQ(onFile(), (QStringList{QStringLiteral("R1:200"), QStringLiteral("R2:200"), QStringLiteral("R4:200")}));
    EXPECT_EQ(refsOf(b.Data().Rows()), onFile());
}
