// Every rule of telling UTF-8 from Windows-1250, side by side on the same bytes.
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

using TextEncoding::Coding;
using TextEncoding::Rule;
using TextEncoding::Utf8When;

// Reads any bytes as UTF-8; a byte that fits no sequence becomes U+FFFD, so A3 F3 64 9F gives two
// of them, a "d" and a third.
const Rule kAlways{Utf8When::Always};
const Rule kByteOrderMark{Utf8When::ByteOrderMark};
// Takes UTF-8 without a mark only when the whole input is well formed: C5 81 is UTF-8, a lone C5
// is Windows-1250. A UTF-8 mark settles it even before invalid bytes, so EF BB BF A3 64 stays
// UTF-8 and gives U+FFFD and "d".
const Rule kValid{Utf8When::Valid};
const Rule kAllMarks{Utf8When::ByteOrderMark, true};

struct Case {
    const char* what;
    QByteArray bytes;
    // QString::fromUtf16 reads these up to the terminating zero, so an expected text cannot
    // contain U+0000.
    const char16_t* always;
    const char16_t* byteOrderMark;  // also the rule that honours UTF-16 marks, unless given below
    const char16_t* valid;
    // Null means that the row expects the same as byteOrderMark; a row needs its own text only
    // where a UTF-16 mark changes the result.
    const char16_t* allMarks = nullptr;
};

TEST(TextEncoding, EachRuleTellsUtf8FromWindows1250ByItsOwnSign)
{
    // Some literals are split because a hex escape swallows every hex digit after it: "\xF3d"
    // would be one escape, while "\xF3" "d" is two characters.
    const Case cases[] = {
        {"empty", "", u"", u"", u""},
        {"ASCII", "Urzad 0202", u"Urzad 0202", u"Urzad 0202", u"Urzad 0202"},
        {"mark and UTF-8", "\xEF\xBB\xBFza\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", u"zażółć", u"zażółć", u"zażółć"},
        {"mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFx", u"x", u"x", u"x"},
        {"UTF-8 without mark", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", u"zażółć", u"za\u0139\u013D\u0102\u0142\u0139\u201A\u00C4\u2021", u"zażółć"},
        {"Windows-1250 letters", "\xA3\xF3" "d\x9F", u"\uFFFD\uFFFDd\uFFFD", u"Łódź", u"Łódź"},
        {"overlong sequence", "a\xC0\x80" "b", u"a\uFFFD\uFFFDb", u"aŔ€b", u"aŔ€b"},
        {"sequence cut off at the end", "\xC3\xB3" "d\xC5", u"ód\uFFFD", u"ĂłdĹ", u"ĂłdĹ"},
        {"a real U+FFFD", "a\xEF\xBF\xBD", u"a\uFFFD", u"a\u010F\u017C\u02DD", u"a\uFFFD"},
        {"mark and invalid UTF-8", "\xEF\xBB\xBF\xA3" "d", u"\uFFFDd", u"\uFFFDd", u"\uFFFDd"},
        {"UTF-16 little endian", "\xFF\xFE" "A\x01z\x01", u"\uFFFD\uFFFDA\u0001z\u0001", u"\u02D9\u0163A\u0001z\u0001",
         u"\u02D9\u0163A\u0001z\u0001", u"Łź"},
        {"UTF-16 big endian", QByteArray("\xFE\xFF\x01" "A", 4), u"\uFFFD\uFFFD\u0001A", u"\u0163\u02D9\u0001A",
         u"\u0163\u02D9\u0001A", u"Ł"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextEncoding::toUnicode(c.bytes, kAlways), QString::fromUtf16(c.always)) << c.what;
        EXPECT_EQ(TextEncoding::toUnicode(c.bytes, kByteOrderMark), QString::fromUtf16(c.byteOrderMark)) << c.what;
        EXPECT_EQ(TextEncoding::toUnicode(c.bytes, kValid), QString::fromUtf16(c.valid)) << c.what;
        EXPECT_EQ(TextEncoding::toUnicode(c.bytes, kAllMarks), QString::fromUtf16(c.allMarks ? c.allMarks : c.byteOrderMark))
            << c.what;
    }
}

// wellFormed speaks of the coding that was chosen, not of UTF-8. The lone byte C5 is well formed
// under kValid, which falls back to Windows-1250, but not after a UTF-8 mark, which fixes the
// coding first.
TEST(TextEncoding, TellsWhichCodingItChoseAndWhetherTheBytesWereWellFormedInIt)
{
    const struct {
        const char* what;
        // A literal passed alone ends at its first zero byte, so rows containing one give the
        // length too: FF FE 41 00 needs the 4, or the last byte would be lost and the length odd.
        QByteArray bytes;
        Rule rule;
        Coding coding;
        bool wellFormed;
    } cases[] = {
        {"no mark", "\xA3\xF3" "d\x9F", kAllMarks, Coding::Windows1250, true},
        {"invalid after a UTF-8 mark", "\xEF\xBB\xBF\xA3", kAllMarks, Coding::Utf8, false},
        {"cut off after a UTF-8 mark", "\xEF\xBB\xBF\xC5", kByteOrderMark, Coding::Utf8, false},
        {"valid after a UTF-8 mark", "\xEF\xBB\xBF\xC5\x81", kByteOrderMark, Coding::Utf8, true},
        {"invalid, rule Valid", "\xC5", kValid, Coding::Windows1250, true},
        {"valid, rule Valid", "\xC5\x81", kValid, Coding::Utf8, true},
        {"UTF-16", QByteArray("\xFF\xFE" "A\x00", 4), kAllMarks, Coding::Utf16LE, true},
        {"UTF-16 of an odd length", QByteArray("\xFF\xFE" "A\x00" "B", 5), kAllMarks, Coding::Utf16LE, false},
        {"UTF-16 with a lone surrogate", QByteArray("\xFE\xFF\xD8\x00\x00" "A", 6), kAllMarks, Coding::Utf16BE, false},
        {"UTF-16 with a surrogate pair", QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6), kAllMarks, Coding::Utf16BE, true},
    };
    for (const auto& c : cases) {
        const TextEncoding::Decoded decoded = TextEncoding::decode(c.bytes, c.rule);
        EXPECT_EQ(decoded.coding, c.coding) << c.what;
        EXPECT_EQ(decoded.wellFormed, c.wellFormed) << c.what;
    }
    // The odd last byte is dropped rather than guessed at.
    EXPECT_EQ(TextEncoding::toUnicode(QByteArray("\xFF\xFE" "A\x00" "B", 5), kAllMarks), QStringLiteral("A"));
}

} // namespace
