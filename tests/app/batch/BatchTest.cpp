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
