// The chains of a collective package and the next-form answers outside a batch.
#include "../mainwindow/MainWindowSupport.h"

#include "app/batch/UFormulInPackList.h"

using namespace mwtest;

TEST(FormulInPackList, ChainsAreWalkedFromTheirHead)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("A"));
    auto b = makeForm(QStringLiteral("2"), QStringLiteral("B"));
    auto c = makeForm(QStringLiteral("3"), QStringLiteral("C"));
    auto d = makeForm(QStringLiteral("4"), QStringLiteral("D"));
    TFormulInPackList l;
    l.AddFirst(a.get());
    l.AddFirst(a.get());   // the same head twice is one link
    l.AddNext(b.get());
    l.AddNext(c.get());
    l.AddFirst(d.get());
    EXPECT_EQ(l.Count(), 4);
    ASSERT_TRUE(l.PackOf(a.get()));
    std::vector<TFormulData*> chain;
    TFormulData* f = nullptr;
    while (l.Next(f)) chain.push_back(f);
    EXPECT_EQ(chain, (std::vector<TFormulData*>{b.get(), c.get()}));
    ASSERT_TRUE(l.PackOf(d.get()));
    EXPECT_FALSE(l.Next(f));
    EXPECT_FALSE(l.PackOf(nullptr));
    ASSERT_TRUE(l.FirstPack());
    EXPECT_TRUE(l.NextPack());
    EXPECT_EQ(l.CurrentPackIndex, 3);
    EXPECT_FALSE(l.NextPack());
    // Members, heads and the last chain begun.
    EXPECT_TRUE(l.IsMember(b.get()));
    EXPECT_FALSE(l.IsMember(a.get()));
    EXPECT_TRUE(l.Contains(a.get()));
    EXPECT_FALSE(l.Contains(nullptr));
    EXPECT_EQ(l.LastHead(), d.get());
    // Only chains finished before the last head count as earlier: the chain being built does not.
    EXPECT_TRUE(l.InEarlierChain(a.get()));
    EXPECT_TRUE(l.InEarlierChain(c.get()));
    EXPECT_FALSE(l.InEarlierChain(d.get()));
    auto e = makeForm(QStringLiteral("5"), QStringLiteral("E"));
    l.AddNext(e.get());
    EXPECT_FALSE(l.InEarlierChain(e.get()));
    EXPECT_FALSE(TFormulInPackList().InEarlierChain(a.get()));
}

class NextForm : public MainWindowTest {};

TEST_F(NextForm, OutsideABatchTheFirstFormIsNamedAsThePackageHead)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-11"), QStringLiteral("P1"));
    setForms({a.get()});
    TFormulData* main = a.get();
    EXPECT_EQ(window->GetNextFormEvent(window->DataXSDXML(), main), gnfr_AddFirst);
    EXPECT_EQ(main, a.get());
    EXPECT_EQ(a->UserShortCaption(), QStringLiteral("Paczka formularzy. Pierwszy w \"paczce\": PIT-11"));
    EXPECT_TRUE(reportText().contains(QStringLiteral("Dodanie do \"paczki\" pierwszego formularza: PIT-11.")));
}

// The one rule by which a batch and a package walk pass over a filed document: the first row filing it
// (102, 200, 300 to 399) in the current mode; rows of the test gateway file nothing in production mode.
class StillToSend : public MainWindowTest {};

TEST_F(StillToSend, FirstFilingRowOfTheCurrentModeDecides)
{
    struct Case {
        const char* what;
        std::vector<THistoryRow> rows;
        bool testMode;
        bool toSend;
        int status;
    };
    const THistoryRow tested200 = row(QStringLiteral("T1"), 200, {}, true);
    const THistoryRow tested301 = row(QStringLiteral("T2"), 301, {}, true);
    const Case cases[] = {
        {"no history", {}, false, true, 0},
        {"no history, test mode", {}, true, true, 0},
        {"accepted", {row(QStringLiteral("P1"), 200)}, false, false, 200},
        {"accepted, test mode", {row(QStringLiteral("P1"), 200)}, true, false, 200},
        {"only tried on the test gateway", {tested200}, false, true, 0},
        {"only tried on the test gateway, test mode", {tested200}, true, false, 200},
        {"test row first, then a production one in processing", {tested301, row(QStringLiteral("P2"), 302)}, false, false, 302},
        {"test row first, test mode", {tested301, row(QStringLiteral("P2"), 302)}, true, false, 301},
        {"waiting", {row(QStringLiteral("P3"), 102)}, false, false, 102},
        {"last status still in processing", {row(QStringLiteral("P4"), 399)}, false, false, 399},
        {"refused", {row(QStringLiteral("P5"), 400), row(QStringLiteral("P6"), 101)}, false, true, 0},
        // The last send may have filed the document: never sent by a batch, in either mode.
        {"possibly filed", {possiblyFiled()}, false, false, kPossiblyFiledStatus},
        {"possibly filed, test mode", {possiblyFiled()}, true, false, kPossiblyFiledStatus},
        {"possibly filed at the test gateway", {possiblyFiled(true)}, false, true, 0},
        {"possibly filed, then refused", {possiblyFiled(), row(QStringLiteral("P7"), 410)}, false, true, 0},
    };
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-11"), QStringLiteral("P1"));
    setForms({a.get()});
    for (const Case& c : cases) {
        histories.data[QStringLiteral("1")] = historyOf(c.rows);
        window->SetTestMode(c.testMode);
        int status = -1;
        EXPECT_EQ(window->SprawdzenieCzyDoWyslania(a.get(), status), c.toSend) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(window->Data().Count(), int(c.rows.size())) << c.what << ": the history is loaded into the table";
    }
}
