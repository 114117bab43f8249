// The sorted name-to-value list and the in-memory file store.
#include "lib/foundation/UVYRUtils2.h"
#include "lib/variants/UVYRClasses2.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace UVYRClasses2;

TEST(VariantList, NamesAreSortedAndMatchedWithoutRegardToCase)
{
    TVariantList list;
    // The returned index is the place in sort order at that moment: "alfa" goes in front of "Zeta"
    // and takes 0, then "Beta" lands between them at 1. A plain byte order would have put "alfa"
    // last, since lower-case letters come after capitals.
    EXPECT_EQ(list.Add(QStringLiteral("Zeta"), Variant(1)), 0);
    EXPECT_EQ(list.Add(QStringLiteral("alfa"), Variant(2)), 0);
    EXPECT_EQ(list.Add(QStringLiteral("Beta"), Variant(3)), 1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Names(0), QStringLiteral("alfa"));
    EXPECT_EQ(list.Names(2), QStringLiteral("Zeta"));

    // An existing name in another case: the stored spelling stays, the value changes, its index comes back.
    EXPECT_EQ(list.Add(QStringLiteral("ZETA"), Variant(QStringLiteral("nowa"))), 2);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Names(2), QStringLiteral("Zeta"));
    EXPECT_EQ(list.GetVariantByName(QStringLiteral("zeta")).toString(), QStringLiteral("nowa"));
    EXPECT_EQ(list.Status(), svl_OK);
}

TEST(VariantList, StatusFollowsTheLastLookup)
{
    TVariantList list;
    list.SetVariantByName(QStringLiteral("Klucz"), Variant(7));

    // A missing name gives an empty Variant, and IsNull accepts that as well as a stored null.
    // Status() is therefore what tells an absent key from a null value.
    const Variant absent = list.GetVariantByName(QStringLiteral("brak"));
    EXPECT_TRUE(absent.isEmpty());
    EXPECT_TRUE(TVariantList::IsNull(absent));
    EXPECT_EQ(list.Status(), svl_NoKey);
    // Reading by index sets the status too, so svl_NoKey from the lookup before is gone. Read
    // Status() before the next lookup.
    EXPECT_EQ(list.GetVariants(0).toInt(), 7);
    EXPECT_EQ(list.Status(), svl_OK);
    EXPECT_FALSE(list.IsKey(QStringLiteral("inny")));
    EXPECT_EQ(list.Status(), svl_NoKey);
    EXPECT_TRUE(list.IsKey(QStringLiteral("KLUCZ")));
    EXPECT_EQ(list.Status(), svl_OK);
    list.SetVariants(0, Variant::null());
    EXPECT_TRUE(TVariantList::IsNull(list.GetVariants(0)));
    // Zero is a value, not a null.
    EXPECT_FALSE(TVariantList::IsNull(Variant(0)));
    EXPECT_TRUE(list.VNull.isEmpty());
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(MemFileBuffer, SameNameTwiceKeepsTheFirstContentUntilDeletedTwice)
{
    TMemFileBuffer store;
    EXPECT_EQ(store.Add(QString(), QByteArray("x")), -1);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.Add(QStringLiteral("strona.htm"), QByteArray("pierwsza")), 0);
    // The name is already there in another case, so the index of the stored entry comes back and
    // its use count goes from 1 to 2; the new bytes are dropped. The first DeleteFile lowers the
    // count to 1, the second removes the entry.
    EXPECT_EQ(store.Add(QStringLiteral("STRONA.HTM"), QByteArray("druga")), 0);
    EXPECT_EQ(store.UseCount(QStringLiteral("strona.htm")), 2);
    store.DeleteFile(QStringLiteral("strona.htm"));
    ASSERT_NE(store.FileByName(QStringLiteral("strona.htm")), nullptr);
    EXPECT_EQ(store.FileByName(QStringLiteral("strona.htm"))->data(), QByteArray("pierwsza"));
    store.DeleteFile(QStringLiteral("strona.htm"));
    EXPECT_EQ(store.FileByName(QStringLiteral("strona.htm")), nullptr);
    store.DeleteFile(QStringLiteral("strona.htm"));   // unknown: nothing happens
    EXPECT_EQ(store.Count(), 0);
}

TEST(MemFileBuffer, CopiesTheRestOfTheStreamOrTheWholeStream)
{
    struct Case { qint64 position; QByteArray stored; };
    // The source has six bytes. At position 5 the remaining "f" is stored; at position 6 nothing
    // remains, and the whole stream is taken instead of an empty file.
    const Case cases[] = {{0, "abcdef"}, {2, "cdef"}, {5, "f"}, {6, "abcdef"}};
    for (const Case& c : cases) {
        QBuffer source;
        source.setData("abcdef");
        source.open(QIODevice::ReadOnly);
        source.seek(c.position);
        TMemFileBuffer store;
        store.Add(QStringLiteral("a"), &source);
        EXPECT_EQ(store.FileByName(QStringLiteral("a"))->data(), c.stored) << c.position;
    }
    TMemFileBuffer store;
    // The name is registered with a use count of 1 although there is no content, so a null from
    // FileByName does not prove that the name is unknown. The cast selects the stream overload of
    // Add.
    store.Add(QStringLiteral("pusty"), static_cast<QIODevice*>(nullptr));
    EXPECT_EQ(store.UseCount(QStringLiteral("pusty")), 1);
    EXPECT_EQ(store.FileByName(QStringLiteral("pusty")), nullptr);
}

TEST(MemFileBuffer, ProcessWideFilesComeBackRewound)
{
    namespace V = UVYRUtils2;
    V::RemoveFile(QStringLiteral("nieznany"));   // before anything was stored: nothing happens
    EXPECT_EQ(V::GetFile(QStringLiteral("nieznany")), nullptr);

    // A generated name keeps this test apart from whatever else the process has stored.
    const QString name = V::GenerateID();
    V::AddFile(name, QByteArray("<html>treść</html>"));
    QBuffer* file = V::GetFile(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->readAll(), QByteArray("<html>treść</html>"));
    // The readAll above went to the end of the content, yet the next GetFile gives position 0, so
    // callers can read without seeking first.
    EXPECT_EQ(V::GetFile(name)->pos(), 0);
    // The second AddFile counts as another use, so it takes two RemoveFile calls before the name
    // is gone.
    V::AddFile(name, QByteArray("inna"));
    V::RemoveFile(name);
    EXPECT_EQ(V::GetFile(name)->readAll(), QByteArray("<html>treść</html>"));
    V::RemoveFile(name);
    EXPECT_EQ(V::GetFile(name), nullptr);
}
