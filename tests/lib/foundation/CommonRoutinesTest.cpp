// Common routines of both sets: text codec, hexadecimal reading, tag helpers, folders and names,
// command-line switches, versions, identifiers, PESEL dates and the free list.
#include "lib/foundation/CheckCRC.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/foundation/ZlibData.h"
#include "lib/foundation/uStrReplace.h"
#include "platform/Error.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <zlib.h>

namespace C = UCorvo2LIBUtils;
namespace V = UVYRUtils2;

// --- text codec ------------------------------------------------------------------------------------

TEST(TextCodec, RoundTripsInBothFormsAndBase64StaysOneLine)
{
    QString longText;
    // The factor and modulus share no divisor, so the 3000 numbers all differ and the text does
    // not shrink to one repeated line. The emoji takes two UTF-16 units, which checks that
    // surrogate pairs survive.
    for (int i = 0; i < 3000; ++i) longText += QStringLiteral("Zażółć gęślą jaźń %1 € 😀\r\n").arg(i * 7919 % 10007);
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("Proxy=127.0.0.1:3128\nUżytkownik=Łukasz"), longText}) {
        for (bool hex : {false, true}) {
            const QByteArray packed = C::StringToStringZIP(text, hex);
            // The packed form must stay on one line in both modes, even for the long text.
            EXPECT_FALSE(packed.contains('\n'));
            EXPECT_FALSE(packed.contains('\r'));
            // Hexadecimal output is upper case; reading is more lenient, as the next test shows.
            if (hex) EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(QString::fromLatin1(packed)).hasMatch());
            EXPECT_EQ(C::StringZIPToString(packed, hex), text) << "hex " << hex;
        }
    }
    // An empty text packs to nothing at all, not to a compressed stream of length zero, and
    // unpacking nothing gives an empty text again.
    EXPECT_TRUE(C::StringToStringZIP(QString(), true).isEmpty());
    EXPECT_TRUE(C::StringToStringZIP(QString(), false).isEmpty());
    EXPECT_TRUE(C::StringZIPToString(QByteArray(), false).isEmpty());
}

TEST(TextCodec, PacksUtf16LittleEndianWithZlibHeader)
{
    // A round trip would still pass if packing and unpacking changed together. Looking at the
    // bytes fixes the format that already stored values depend on.
    const QByteArray packed = QByteArray::fromBase64(C::StringToStringZIP(QStringLiteral("Ab"), false));
    // Guards the index on the next line.
    ASSERT_GE(packed.size(), 2);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);   // zlib stream
    QByteArray out(16, '\0');
    // Goes in as the room available and comes back as the number of bytes written, so it must be
    // set to the buffer size before the call.
    uLongf size = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.constData()), packed.size()), Z_OK);
    // The length 4 is given explicitly, because the bytes 41 00 62 00 contain zeros at which a
    // plain literal would end.
    EXPECT_EQ(out.left(static_cast<qsizetype>(size)), QByteArray("A\0b\0", 4));
    // Lower-case hexadecimal decodes too.
    const QByteArray hex = C::StringToStringZIP(QStringLiteral("Ab"), true);
    EXPECT_EQ(C::StringZIPToString(hex.toLower(), true), QStringLiteral("Ab"));
}

TEST(TextCodec, ReportsBadInputInsteadOfDroppingBytes)
{
    const QByteArray hex = C::StringToStringZIP(QStringLiteral("tekst"), true);
    const QByteArray b64 = C::StringToStringZIP(QStringLiteral("tekst"), false);
    // Damage is done to the decoded bytes, which are then encoded again. The Base64 stays valid
    // and the fault reaches the unpacking stage.
    QByteArray rawPacked = QByteArray::fromBase64(b64);
    // A stream whose inflated length is odd: one byte compressed.
    uLongf oddSize = 64;
    QByteArray odd(64, '\0');
    compress2(reinterpret_cast<Bytef*>(odd.data()), &oddSize, reinterpret_cast<const Bytef*>("x"), 1, 9);
    // Cuts off the unused part of the buffer. Left in place, its zeros would count as bytes after
    // the stream, and the odd length would not be what is tested.
    odd.truncate(static_cast<qsizetype>(oddSize));

    struct Case { const char* what; QByteArray data; bool hex; const char* message; };
    // The expected fragments differ by stage, so a row also checks where its input is refused.
    // Replacing the last two digits with "G0" keeps the length even, so that row fails on the
    // character and not on the count.
    const Case cases[] = {
        {"odd hex", hex.left(hex.size() - 1), true, "HexToBin Error"},
        {"non-hex character", hex.left(hex.size() - 2) + "G0", true, "HexToBin Error"},
        {"bad base64", b64.left(4) + "*" + b64.mid(5), false, "Base64"},
        {"truncated stream", rawPacked.left(rawPacked.size() - 3).toBase64(), false, "Uszkodzone dane"},
        {"garbage", QByteArray("not compressed at all").toBase64(), false, "Uszkodzone dane"},
        {"bytes after the stream", (rawPacked + "XY").toBase64(), false, "za końcem"},
        {"odd inflated length", odd.toBase64(), false, "nieparzyst"},
    };
    for (const Case& c : cases) {
        try {
            C::StringZIPToString(c.data, c.hex);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.what << ": " << e.what();
        }
    }
    // Line breaks inside Base64 (older stored values) are tolerated.
    QByteArray wrapped = b64;
    // The break goes in after four characters, a complete Base64 group.
    wrapped.insert(4, "\r\n");
    EXPECT_EQ(C::StringZIPToString(wrapped, false), QStringLiteral("tekst"));
    EXPECT_THROW(C::StringZIPToString(QStringLiteral("ĄĄ"), true), AppError);
}

TEST(TextCodec, APackedTextThatUnpacksBeyondTheCapIsRefused)
{
    // About 130 kB packed, beyond 128 MiB unpacked: refused before it takes more memory than the cap.
    QByteArray zeros(ZlibData::kDefaultMaxInflated + 1024 * 1024, '\0');
    // The source is 1 MiB longer than the cap, so its unpacked size is certain to pass it. Zeros
    // pack so well that the input itself stays small.
    const QByteArray bomb = ZlibData::deflate(zeros, 1).data;
    // Frees the large source before unpacking, so the test does not hold it together with the
    // output.
    zeros = QByteArray();
    ASSERT_FALSE(bomb.isEmpty());
    try {
        C::StringZIPToString(bomb.toBase64(), false);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Uszkodzone dane spakowane"))) << e.what();
        // The message names the limit as text, so a changed cap needs this expectation changed
        // too.
        EXPECT_TRUE(e.message().contains(QStringLiteral("128 MB"))) << e.what();
    }
}

// --- small text routines -----------------------------------------------------------------------------

TEST(TextHelpers, TryHexToInt)
{
    struct Case { const char* text; bool ok; qint64 value; };
    const Case cases[] = {
        {"", true, 0},
        {"1f", true, 31},
        {"1g", false, 1},
        {"FF", true, 255},
        {"7FFFFFFFFFFFFFFF", true, std::numeric_limits<qint64>::max()},
        {"8000000000000000", false, 0},          // beyond 64 signed bits
        {"1FFFFFFFFFFFFFFFF", false, 0},         // seventeen digits
        {"000000000000000000001", true, 1},      // leading zeros are no overflow
    };
    for (const Case& c : cases) {
        // The start value -7 is not expected by any row, so a result that was never written cannot
        // pass as correct.
        qint64 v = -7;
        EXPECT_EQ(C::TryHexToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        // "1g" fails but still leaves 1, the digits read before the bad character. For the
        // overflowing rows the value is not checked, so callers should not build on it.
        if (c.ok || QByteArray(c.text) == "1g") EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(TextHelpers, ExtractAndReplaceNode)
{
    const QString two = QStringLiteral("<x><a>1</a><a>2</a></x>");
    EXPECT_EQ(C::ExtractNode(two, QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(C::ExtractNode(two, QStringLiteral("b")), QString());
    // An unclosed tag counts as no node, and tag names are case-sensitive, as the next line shows.
    // Both give an empty text, so the result alone does not tell a missing node from an empty one.
    EXPECT_EQ(C::ExtractNode(QStringLiteral("<a>1"), QStringLiteral("a")), QString());
    EXPECT_EQ(C::ExtractNode(QStringLiteral("<A>1</A>"), QStringLiteral("a")), QString());

    // Only the first of several equal nodes is touched.
    EXPECT_EQ(C::ReplaceNode(two, QStringLiteral("a"), QStringLiteral("9")), QStringLiteral("<x><a>9</a><a>2</a></x>"));
    // An empty new value removes the node together with its tags instead of leaving an empty pair.
    EXPECT_EQ(C::ReplaceNode(two, QStringLiteral("a"), QString()), QStringLiteral("<x><a>2</a></x>"));
    // A node that is missing is added at the very end, after the closing tag of the root and not
    // inside it. With an empty value nothing is added.
    EXPECT_EQ(C::ReplaceNode(two, QStringLiteral("b"), QStringLiteral("3")), two + QStringLiteral("<b>3</b>"));
    EXPECT_EQ(C::ReplaceNode(two, QStringLiteral("b"), QString()), two);
    // An opening tag without its closing one leaves the text as it was: no replacement and no
    // second node at the end.
    EXPECT_EQ(C::ReplaceNode(QStringLiteral("<a>1"), QStringLiteral("a"), QStringLiteral("2")), QStringLiteral("<a>1"));
}

TEST(TextHelpers, MainStringReplace)
{
    // The first "a" starts a match that fails on the second letter. The search must go on from the
    // very next character, or the real match at index 1 would be missed.
    EXPECT_EQ(MainStringReplace(QStringLiteral("aab"), QStringLiteral("ab"), QStringLiteral("X")), QStringLiteral("aX"));
    EXPECT_EQ(MainStringReplace(QStringLiteral("a b c"), QStringLiteral(" "), QString()), QStringLiteral("abc"));
    // Matches are taken from the left and do not overlap, so four letters hold two of them and not
    // three.
    EXPECT_EQ(MainStringReplace(QStringLiteral("aaaa"), QStringLiteral("aa"), QStringLiteral("b")), QStringLiteral("bb"));
    EXPECT_EQ(MainStringReplace(QStringLiteral("Ab ab"), QStringLiteral("ab"), QStringLiteral("x")), QStringLiteral("Ab x"));
    // An empty search text matches nothing and returns the input unchanged.
    EXPECT_EQ(MainStringReplace(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
}

TEST(TextHelpers, KeysValuesAndUrlParts)
{
    EXPECT_EQ(V::GetKey(QStringLiteral("a=b=c")), QStringLiteral("a"));
    // The split is at the first "=", so a value may contain further ones. Without any "=", the
    // whole text is the key and the value is empty.
    EXPECT_EQ(V::GetValue(QStringLiteral("a=b=c")), QStringLiteral("b=c"));
    EXPECT_EQ(V::GetKey(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(V::GetValue(QStringLiteral("abc")), QString());

    EXPECT_EQ(V::ExtractUrlAddress(QStringLiteral("a.htm#b?c")), QStringLiteral("a.htm"));
    EXPECT_EQ(V::ExtractUrlAddress(QStringLiteral("a.htm?c#b")), QStringLiteral("a.htm"));
    EXPECT_EQ(V::ExtractUrlAddress(QStringLiteral("a.htm")), QStringLiteral("a.htm"));
    // The bookmark ends at a "?" that follows it. When the "?" comes first, the "#" behind it
    // belongs to the query and there is no bookmark.
    EXPECT_EQ(V::ExtractURLBookmark(QStringLiteral("a.htm#b?c")), QStringLiteral("b"));
    EXPECT_EQ(V::ExtractURLBookmark(QStringLiteral("a.htm#b")), QStringLiteral("b"));
    EXPECT_EQ(V::ExtractURLBookmark(QStringLiteral("a.htm?c#b")), QString());
    EXPECT_EQ(V::ExtractURLBookmark(QStringLiteral("a.htm")), QString());

    EXPECT_EQ(V::StrPas2(nullptr), QString());
    // The bytes are Windows-1250, where 9F is ź; in ISO 8859-2 that byte is a control code, so
    // this letter tells the two apart.
    EXPECT_EQ(V::StrPas2("\xa3\xf3\x64\x9f"), QStringLiteral("Łódź"));
    EXPECT_EQ(V::AnsiUpperCase(QStringLiteral("zażółć")), QStringLiteral("ZAŻÓŁĆ"));
}

// The result is -1, 0 or 1 for an ordered pair and -2 when either side is no version, so a test
// for "less than zero" would mix up older with unreadable. Both sides need the V_ prefix and at
// least one number, and missing parts count as zero, which makes V_1.2 equal to V_1.2.0.0.
TEST(TextHelpers, CompareVersionComparesWholeNumbers)
{
    struct Case { const char* l; const char* r; int result; };
    const Case cases[] = {
        {"V_1.2.0.0", "V_1.2", 0},
        {"1.2.0.0", "V_1.2.0.0", -2},
        {"V_1.2.0.0", "1.2.0.0", -2},
        {"V_1.1.9.9", "V_1.2.0.0", -1},
        {"V_1.10.0.0", "V_1.9.0.0", 1},
        {"V_1.2.0.0.7", "V_1.2.0.0.1", 0},         // parts beyond the fourth are ignored
        {"V_1.x", "V_1.0", -2},
        {"V_1.-1", "V_1.0", -2},
        {"V_", "V_0", -2},
        {"V_1.65536", "V_1.0", 1},                  // no 16-bit truncation
        {"V_4294967296", "V_4294967295", 1},
        {"V_99999999999999999999", "V_1", -2},     // not a 64-bit whole number
    };
    // Parts are compared as numbers and not as text: 10 is greater than 9, although "10" sorts
    // before "9".
    for (const Case& c : cases)
        EXPECT_EQ(V::CompareVersion(QString::fromLatin1(c.l), QString::fromLatin1(c.r)), c.result) << c.l << " vs " << c.r;
}

TEST(TextHelpers, GenerateIdIsUniqueAndShaped)
{
    const QString a = V::GenerateID();
    const QString b = V::GenerateID();
    EXPECT_NE(a, b);
    // The middle part may be padded with spaces and has ten decimals. The last group captures the
    // running number.
    const QRegularExpression shape(QStringLiteral("^\\d+-\\s*\\d+\\.\\d{10}-(\\d+)$"));
    const auto ma = shape.match(a);
    const auto mb = shape.match(b);
    // The captured numbers below mean something only after a match, hence ASSERT.
    ASSERT_TRUE(ma.hasMatch()) << a.toStdString();
    ASSERT_TRUE(mb.hasMatch()) << b.toStdString();
    // The running number grows by one with each call, so no other identifier may be generated
    // between the two calls above.
    EXPECT_EQ(mb.captured(1).toUInt(), ma.captured(1).toUInt() + 1);
}

// The month also carries the century: 1 to 12 stand for the 1900s, and 20, 40, 60 or 80 is added
// for the 2000s, 2100s, 2200s or 1800s. In 022708 the month 27 gives July 2002; in 998912 the
// month 89 gives September 1899.
TEST(TextHelpers, PeselToDate)
{
    struct Case { const char* pesel; QDate date; };
    const Case cases[] = {
        {"022708", QDate(2002, 7, 8)},
        {"  440514  ", QDate(1944, 5, 14)},
        {"998912", QDate(1899, 9, 12)},
        {"02470812345", QDate(2102, 7, 8)},
        {"02670812345", QDate(2202, 7, 8)},
        {"00222912345", QDate(2000, 2, 29)},
        {"01222912345", QDate()},      // 29 February 2001
        {"44051", QDate()},
        {"4405a4", QDate()},
        {"440 514", QDate()},
        {"441314", QDate()},
        {"440514123456", QDate()},
    };
    // The six date digits are enough, and up to eleven characters are accepted. Outer spaces are
    // dropped, but an inner one makes the text unreadable. Bad input gives a null QDate, not an
    // exception.
    for (const Case& c : cases) EXPECT_EQ(PeselToDate(QString::fromLatin1(c.pesel)), c.date) << c.pesel;
}

// --- folders and names -------------------------------------------------------------------------------

TEST(FoldersAndNames, NormalDirAndNormalizeFileName)
{
    // Both libraries have their own NormalDir. Running the same checks over the two function
    // pointers keeps them from drifting apart.
    for (auto normal : {&C::NormalDir, &V::NormalDir}) {
        // An empty path must stay empty: adding the slash would turn it into the root folder.
        EXPECT_EQ(normal(QString()), QString());
        EXPECT_EQ(normal(QStringLiteral("dir")), QStringLiteral("dir/"));
        EXPECT_EQ(normal(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
        EXPECT_EQ(normal(QStringLiteral("C")), QStringLiteral("C/"));
    }
    EXPECT_EQ(C::NormalizeFileName(QStringLiteral("a/b:c?.xml")), QStringLiteral("a_b_c_.xml"));
    // Each forbidden character becomes its own underscore: seven of them here, the tab included,
    // while the dot and the Polish letter stay.
    EXPECT_EQ(C::NormalizeFileName(QStringLiteral("x\"*<>\\|\t.ż")), QStringLiteral("x_______.ż"));
}

TEST(FoldersAndNames, ApplicationTempAndDataFolders)
{
    const QString app = C::GetApplicationDir();
    EXPECT_TRUE(app.endsWith(QLatin1Char('/')));
    EXPECT_EQ(app, V::GetApplicationDir());
    // Looks for the test program itself, so this check depends on the executable being named
    // test_foundation.
    EXPECT_TRUE(QFile::exists(app + QStringLiteral("test_foundation")));

    const QString tmp = C::GetTempDir();
    // cleanPath drops a slash that the variable may already end with, so exactly one follows. The
    // variable has to be set for the run.
    EXPECT_EQ(tmp, QDir::cleanPath(qEnvironmentVariable("TMPDIR")) + QLatin1Char('/'));

    // The data folders are the user's data root, never the program folder.
    const QString data = V::GetUserAppDataDir();
    EXPECT_EQ(data, QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME")) + QLatin1Char('/'));
    EXPECT_EQ(V::GetLocalAppDataDir(), data);
    EXPECT_NE(data, app);
}

TEST(FoldersAndNames, TempFolderIsLookedUpAgainWhenItDisappears)
{
    const QString saved = qEnvironmentVariable("TMPDIR");
    // Fills the cache while the old setting is still in force; without this call the first lookup
    // below would already see the new folder.
    C::GetTempDir();
    const QString next = testsupport::scratchRoot() + QStringLiteral("/tmp-next");
    QDir().mkpath(next);
    {
        testsupport::ScopedEnv tmpdir("TMPDIR", QFile::encodeName(next));
        const QString cached = C::GetTempDir();
        EXPECT_EQ(cached, QDir::cleanPath(saved) + QLatin1Char('/'));   // still the cached folder
        // Deletes the folder with its contents, since a cached path that still exists would be
        // returned again. The run therefore needs a TMPDIR of its own.
        QDir(cached).removeRecursively();
        EXPECT_EQ(C::GetTempDir(), next + QLatin1Char('/'));
    }
    // The variable points to the old folder again once the scope has ended, so the folder must be
    // there for later tests.
    QDir().mkpath(saved);
}

TEST(FoldersAndNames, ShortToLongPath)
{
    const QString root = testsupport::scratchRoot() + QStringLiteral("/long names");
    QDir().mkpath(root + QStringLiteral("/Katalog Ż"));
    testsupport::writeFile(root + QStringLiteral("/Katalog Ż/plik.txt"), "x");
    const QString file = root + QStringLiteral("/Katalog Ż/plik.txt");
    // Returns the last part of the path alone, while a file that does not exist gives an empty
    // text, as the next line checks.
    EXPECT_EQ(C::ShortToLongFileName(file), QStringLiteral("plik.txt"));
    EXPECT_EQ(V::ShortToLongFileName(root + QStringLiteral("/brak")), QString());
    EXPECT_EQ(C::ShortToLongPath(file), file);
    // Parts that cannot be found come back empty but keep their separators, so the two missing
    // names after the root leave just "//".
    EXPECT_EQ(V::ShortToLongPath(root + QStringLiteral("/brak/plik.txt")), root + QStringLiteral("//"));
}

// --- command line --------------------------------------------------------------------------------------

TEST(CommandLine, SwitchMatching)
{
    struct Case { QStringList params; const char* name; bool present; const char* value; };
    // The rows fix the search order: D=, then -D=, then /D=, and the bare forms last, whatever the
    // order on the command line. Names ignore case and must match as a whole after at most one
    // prefix character, so DD=1 and --D=1 are not found. The value runs from the first "=", giving
    // x=y for -D=x=y.
    const Case cases[] = {
        {{"-d=C:\\x.txt", "D"}, "D", true, "C:\\x.txt"},        // every "=" form before the bare ones
        {{"/D"}, "D", true, ""},
        {{"D=a", "-D=b"}, "d", true, "a"},
        {{"-D=b", "D=a"}, "D", true, "a"},                       // plain form wins wherever it stands
        {{"/D=c", "-D=b"}, "D", true, "b"},
        {{"/serwer"}, "SERWER", true, ""},
        {{"-O=hist.dta", "-D=x=y"}, "D", true, "x=y"},
        {{"DD=1", "xD"}, "D", false, ""},
        {{}, "D", false, ""},
        {{"--D=1"}, "D", false, ""},
    };
    for (const Case& c : cases) {
        // The list is shared by the whole process, so each row replaces it before asking.
        V::SetAppParamList(c.params);
        EXPECT_EQ(V::AppParamList(), c.params);
        // A bare switch is present but has an empty value, so presence has to be asked separately
        // from the value.
        EXPECT_EQ(V::IsAppParam(QString::fromLatin1(c.name)), c.present) << c.params.join(' ').toStdString();
        EXPECT_EQ(V::AppParamValue(QString::fromLatin1(c.name)), QString::fromLatin1(c.value)) << c.params.join(' ').toStdString();
    }
    // Empties the shared list, so that later tests do not see the last row's switches.
    V::SetAppParamList({});
}

// --- free list -----------------------------------------------------------------------------------------

namespace {
// Writes its number to the log when destroyed, which makes the time and order of release visible.
// The log is not owned and has to outlive the object.
struct Tracked {
    Tracked(std::vector<int>* l, int i) : log(l), id(i) {}
    std::vector<int>* log;
    int id;
    ~Tracked() { log->push_back(id); }
};
} // namespace

TEST(FreeList, ReleasedAtEndInRegistrationOrder)
{
    std::vector<int> log;
    // The list takes over ownership and hands back a plain pointer, valid until ReleaseAtExit and
    // not to be deleted by the caller.
    Tracked* first = V::AddToFreeList(std::make_unique<Tracked>(&log, 1));
    V::AddToFreeList(std::unique_ptr<Tracked>());   // nothing is ignored
    V::AddToFreeList(std::make_unique<Tracked>(&log, 2));
    V::AddToFreeList(std::make_unique<Tracked>(&log, 3));
    // ASSERT, because the next line reads through the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 1);
    // Registering further objects must not release earlier ones.
    EXPECT_TRUE(log.empty());
    V::SetAppParamList({QStringLiteral("x")});
    V::ReleaseAtExit();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    // A second call finds nothing left to release. The log staying at three entries shows that no
    // object is destroyed twice.
    V::ReleaseAtExit();
    EXPECT_EQ(log.size(), 3u);
}
