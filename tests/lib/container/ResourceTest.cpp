// Raw-data resources by file-like names, packed resources and the fallback module.
#include "lib/container/UCORVO2ResourceMan.h"
#include "lib/container/UResourceMan.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {
// Runs either manager's ResLoad, passed as a function pointer, on a buffer that already holds
// "przed:". The text must still stand in front afterwards, so a loader that overwrites or clears
// the device is noticed. The success flag is stored only if the caller passes ok.
QByteArray loaded(bool (*load)(const QString&, QIODevice&, const TResModule*), const QString& name,
                  const TResModule* module = nullptr, bool* ok = nullptr)
{
    QByteArray out("przed:");
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly | QIODevice::Append);
    const bool r = load(name, b, module);
    if (ok) *ok = r;
    return out;
}
} // namespace

// Only the first dot turns into an underscore, so "a.b.c" becomes "a_b.c", and lookup ignores
// case. A name given with the underscore matches as well.
TEST(Resources, NamesWithTheFirstDotAsUnderscoreInAnyCase)
{
    for (const char* name : {"xsdFiles.hta", "XSDFILES.HTA", "xsdfiles_hta", "XsDfIlEs.HtA"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(UResourceMan::ResExists(QString::fromLatin1(name)));
    }
    EXPECT_FALSE(UResourceMan::ResExists(QStringLiteral("xsdFiles.hta.old")));   // only the first dot
    EXPECT_FALSE(UResourceMan::ResExists(QStringLiteral("xsdfileshta")));
    EXPECT_FALSE(UResourceMan::ResExists(QString()));
    EXPECT_EQ(UResourceMan::ResName(QStringLiteral("a.b.c")), QStringLiteral("a_b.c"));
    // The list is one string with CR LF between upper-case names. Skipping empty parts makes a
    // line end after the last name harmless.
    const QStringList list = UResourceMan::ResList().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_TRUE(list.contains(QStringLiteral("XSDFILES_HTA")));
    EXPECT_TRUE(list.contains(QStringLiteral("PACKED_TXT")));
    // A module is identified by its resource path prefix. One that matches nothing gives an empty
    // list, not an error.
    const TResModule none{QStringLiteral(":/no-such-module/")};
    EXPECT_TRUE(UResourceMan::ResList(&none).isEmpty());
}

TEST(Resources, LoadAppendsTheResource)
{
    bool ok = false;
    const QByteArray archive = loaded(&UResourceMan::ResLoad, QStringLiteral("xsdFiles.hta"), nullptr, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(archive.startsWith("przed:HTA01"));
    // This resource does not begin with the packed marker, so both loaders must deliver the same
    // bytes.
    EXPECT_EQ(loaded(&UCORVO2ResourceMan::ResLoad, QStringLiteral("XSDFILES.hta")), archive);

    // An empty resource and an absent one look the same to the caller: the result is false and the
    // device stays untouched.
    for (auto load : {&UResourceMan::ResLoad, &UCORVO2ResourceMan::ResLoad}) {
        EXPECT_EQ(loaded(load, QStringLiteral("empty.txt"), nullptr, &ok), QByteArray("przed:"));
        EXPECT_FALSE(ok);
        EXPECT_EQ(loaded(load, QStringLiteral("nie-ma.txt"), nullptr, &ok), QByteArray("przed:"));
        EXPECT_FALSE(ok);
    }
}

TEST(Resources, PackedResourceIsInflatedOnlyByTheSecondLoad)
{
    const QByteArray stored = testsupport::readFile(testsupport::fixture(QStringLiteral("container/packed.txt")));
    // Confirms that the fixture really is packed, since the comparison below would otherwise prove
    // nothing. The marker is four bytes long, the last one being 0x01.
    ASSERT_TRUE(stored.startsWith(QByteArray("ziP\x01", 4)));
    // The first loader passes the stored bytes on as they are, marker included.
    EXPECT_EQ(loaded(&UResourceMan::ResLoad, QStringLiteral("packed.txt")), "przed:" + stored);
    bool ok = false;
    EXPECT_EQ(loaded(&UCORVO2ResourceMan::ResLoad, QStringLiteral("Packed.TXT"), nullptr, &ok),
              "przed:" + QStringLiteral("Zasób spakowany\n").repeated(20).toUtf8());
    EXPECT_TRUE(ok);
}

TEST(Resources, FallbackModuleAnswersWhatTheModuleLacks)
{
    const TResModule fallback{QStringLiteral(":/testmodule/")};
    EXPECT_TRUE(UResourceMan::ResExists(QStringLiteral("fallback.txt"), &fallback));
    bool ok = true;
    // Before the fallback is set, the default module alone cannot supply this name.
    loaded(&UCORVO2ResourceMan::ResLoad, QStringLiteral("fallback.txt"), nullptr, &ok);
    EXPECT_FALSE(ok);
    // The setting stays in force for later calls that name no module, as the next load shows.
    UCORVO2ResourceMan::SetResFallbackModule(&fallback);
    EXPECT_EQ(loaded(&UCORVO2ResourceMan::ResLoad, QStringLiteral("fallback.txt"), nullptr, &ok),
              QByteArray("przed:z modulu zapasowego"));
    EXPECT_TRUE(ok);
    loaded(&UResourceMan::ResLoad, QStringLiteral("fallback.txt"), nullptr, &ok);   // the first one has none
    EXPECT_FALSE(ok);
    // The module's own resource still wins.
    EXPECT_TRUE(loaded(&UCORVO2ResourceMan::ResLoad, QStringLiteral("xsdFiles.hta")).startsWith("przed:HTA01"));
    // The fallback is shared by all callers and points to a local variable here, so it has to be
    // withdrawn before the test returns.
    UCORVO2ResourceMan::SetResFallbackModule(nullptr);
}
