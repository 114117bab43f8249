// Version information read from the ELF section the build adds.
#include "lib/variants/VersionInfo.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QString fourPartVersion()
{
    QStringList parts = QStringLiteral(DRAVIX_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4) parts << QStringLiteral("0");
    return parts.join(QLatin1Char('.'));
}

// What an info without a block must look like: empty texts, zero numbers, unknown language and
// character set. The two optionals must be unset, not filled with zeros, so callers can tell a
// missing block from a version of 0.
void expectEmpty(const IVersionInfo& info)
{
    EXPECT_FALSE(info.Valid());
    for (const QString& text : {info.ProductVersion(), info.FileVersion(), info.ProductName(), info.Comments(),
                                info.CompanyName(), info.TranslationString(), info.OriginalFilename()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(info.FileLongVersion(), 0u);
    EXPECT_EQ(info.ProductLongVersion(), 0u);
    EXPECT_EQ(info.VersionNum(), 0u);
    EXPECT_EQ(info.VersionLanguage(), vlUnknown);
    EXPECT_EQ(info.VersionCharSet(), vcsUnknown);
    EXPECT_FALSE(info.Translation().has_value());
    EXPECT_FALSE(info.FixedFileInfo().has_value());
}

} // namespace

TEST(VersionInfo, TheEngineLibraryCarriesTheProjectVersion)
{
    const auto info = VerInfo(QStringLiteral(DRAVIX_ENGINE_LIB));
    // ASSERT ends the test here if there is no block; the lines below dereference FixedFileInfo(),
    // which is unset in that case.
    ASSERT_TRUE(info->Valid());
    EXPECT_EQ(info->ProductVersion(), fourPartVersion());
    EXPECT_EQ(info->FileVersion(), fourPartVersion());
    // The packed number and the text entry are stored separately in the block, so both are
    // compared with the same version.
    EXPECT_EQ(LongVersionToString(info->ProductLongVersion()), fourPartVersion());
    EXPECT_EQ(info->ProductName(), QStringLiteral("Dravix"));
    EXPECT_EQ(info->CompanyName(), QStringLiteral("VYRTAL"));
    EXPECT_EQ(info->FileDescription(), QStringLiteral("Silnik wysyłania e-Deklaracji"));
    EXPECT_EQ(info->OriginalFilename(), QStringLiteral("libdravix.so"));
    // Four hex digits of language followed by four of code page: 0x04E2 is 1250, which is reported
    // as vcsEasternEuropean.
    EXPECT_EQ(info->TranslationString(), QStringLiteral("041504E2"));
    EXPECT_EQ(info->VersionLanguage(), vlPolish);
    EXPECT_EQ(info->VersionCharSet(), vcsEasternEuropean);
    EXPECT_EQ(info->FixedFileInfo()->dwFileType, 2u);
    EXPECT_EQ(info->VersionNum(), info->FixedFileInfo()->dwFileVersionMS);
    EXPECT_TRUE(info->LegalTrademarks().isEmpty());   // a value the block does not hold
    EXPECT_EQ(info->StringValue(QStringLiteral("\\StringFileInfo\\041504E2\\ProductName")), QStringLiteral("Dravix"));
    // A path with another translation finds nothing; there is no falling back to the translation
    // the block does have.
    EXPECT_TRUE(info->StringValue(QStringLiteral("\\StringFileInfo\\04090000\\ProductName")).isEmpty());
    EXPECT_GT(info->VerFileDate(), 40000.0);
}

TEST(VersionInfo, EveryDeliverableCarriesABlock)
{
    struct Case { const char* file; const char* name; std::uint32_t type; };
    // The file type is 1 for the program and 2 for the libraries.
    const Case cases[] = {{DRAVIX_PROGRAM, "dravix", 1}, {DRAVIX_ENGINE_LIB, "libdravix.so", 2}, {URVENA_LIB, "Urvena.D32", 2}};
    for (const Case& c : cases) {
        const auto info = VerInfo(QString::fromUtf8(c.file));
        ASSERT_TRUE(info->Valid()) << c.file;
        EXPECT_EQ(info->OriginalFilename(), QLatin1String(c.name));
        EXPECT_EQ(info->ProductVersion(), fourPartVersion());
        EXPECT_EQ(info->FixedFileInfo()->dwFileType, c.type);
    }
}

TEST(VersionInfo, AnEmptyProductVersionTextGivesTheFixedNumbers)
{
    const auto info = VerInfo(QStringLiteral(FAKE_VERSIONED_LIB));
    ASSERT_TRUE(info->Valid());
    EXPECT_EQ(info->ProductVersion(), QStringLiteral("1.2.0.0"));
    EXPECT_EQ(info->FileVersion(), QStringLiteral("1.2.0.0"));
    EXPECT_EQ(info->VersionCharSet(), vcsUnknown);   // code page 65001 is not in the list
    // 0xFDE9 is 65001. The translation text keeps the code page even though the character set is
    // reported as unknown.
    EXPECT_EQ(info->TranslationString(), QStringLiteral("0415FDE9"));
    // The major number sits in the upper 16 bits and the minor in the lower, so 1.2 gives 65536 +
    // 2 = 65538.
    EXPECT_EQ(info->VersionNum(), (1u << 16) | 2u);
}

TEST(VersionInfo, FilesWithoutABlockAreNotValid)
{
    const QString dir = testsupport::scratchRoot();
    testsupport::writeFile(dir + QStringLiteral("/tekst.txt"), "To nie jest plik ELF.\n");
    testsupport::writeFile(dir + QStringLiteral("/pusty"), "");
    // A program without a block, a text file, an empty file, a missing file and a directory.
    // VerInfo must return an object for each of them, because the result is dereferenced without a
    // check.
    for (const QString& name : {QStringLiteral("/bin/sh"), dir + QStringLiteral("/tekst.txt"),
                                dir + QStringLiteral("/pusty"), dir + QStringLiteral("/brak.so"), dir}) {
        SCOPED_TRACE(name.toStdString());
        expectEmpty(*VerInfo(name));
    }
    EXPECT_EQ(VerInfo(dir + QStringLiteral("/brak.so"))->VerFileDate(), 0.0);
}

TEST(VersionInfo, SettingTheFileNameReadsTheNewFile)
{
    const auto info = VerInfo(QStringLiteral("/bin/sh"));
    EXPECT_FALSE(info->Valid());
    info->SetFileName(QStringLiteral(FAKE_VERSIONED_LIB));
    EXPECT_TRUE(info->Valid());
    EXPECT_EQ(info->GetFileName(), QStringLiteral(FAKE_VERSIONED_LIB));
    // Going back to a file without a block must clear what the library left behind, or callers
    // would see the version of the previous file.
    info->SetFileName(QStringLiteral("/bin/sh"));
    expectEmpty(*info);
}

TEST(VersionInfo, AnEmptyNameMeansTheProgramsOwnFile)
{
    const auto info = VerInfo();
    // Both sides are made canonical because /proc/self/exe is a link to the program and the
    // reported name may itself run through links.
    EXPECT_EQ(QFileInfo(info->GetFileName()).canonicalFilePath(),
              QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

// Damaged copies of a real file: cut short, headers pointing outside the file, random bytes changed.
// None may crash or read beyond the file; each either reads a well-formed block or is not valid.
TEST(VersionInfo, DamagedFilesNeverReadOutsideThemselves)
{
    const QByteArray original = testsupport::readFile(QStringLiteral(FAKE_VERSIONED_LIB));
    // The size check makes sure that the cuts to 16 and 64 bytes really shorten the file and that
    // the header offsets patched below exist.
    ASSERT_GT(original.size(), 1000);
    const QString path = testsupport::scratchRoot() + QStringLiteral("/uszkodzony.so");

    // Writes the value lowest byte first into a fresh copy, so the damages do not add up. For
    // 0xFFFFFFFFFFFFFF00 at 0x28, byte 0x28 becomes 00 and the seven after it FF. The offsets are
    // those of the 64-bit ELF header.
    auto withNumber = [&](int at, int bytes, quint64 value) {
        QByteArray b = original;
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    std::vector<QByteArray> damaged = {
        original.left(16), original.left(64), original.left(original.size() / 2), original.left(original.size() - 1),
        withNumber(0x28, 8, 0xFFFFFFFFFFFFFF00ull),   // section headers beyond the file
        withNumber(0x3A, 2, 1),                       // entry size too small
        withNumber(0x3C, 2, 0),                       // count in section 0, which says 0
        withNumber(0x3E, 2, 0xFFFF),                  // name table index out of range
    };
    // The fixed seed gives the same 300 files in each run, so a failure can be repeated.
    QRandomGenerator random(16);
    for (int i = 0; i < 300; ++i) {
        QByteArray b = original;
        // Up to eight bytes change: a position can be drawn twice, and a drawn byte can equal the
        // one already there.
        for (int k = 0; k < 8; ++k) b[random.bounded(static_cast<int>(b.size()))] = static_cast<char>(random.bounded(256));
        damaged.push_back(b);
    }
    for (const QByteArray& bytes : damaged) {
        testsupport::writeFile(path, bytes);
        const auto info = VerInfo(path);
        // Random changes may miss the block altogether, so a valid result is allowed here,
        // provided it has a product version.
        if (info->Valid()) EXPECT_FALSE(info->ProductVersion().isEmpty());
        else expectEmpty(*info);
    }
}
