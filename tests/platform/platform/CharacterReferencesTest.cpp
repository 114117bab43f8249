// Both rules of decoding character references, side by side on the same texts.
#include "platform/CharacterReferences.h"

#include <gtest/gtest.h>

namespace {

const CharacterReferenceRule kXml{};
// Compared with the defaults used for XML, this rule also takes "&#X" and the named HTML letters,
// but gives up on long references.
const CharacterReferenceRule kDocumentService{.longestReference = 10, .upperCaseHexMark = true, .htmlLetters = true};

// One input and the result expected under each rule. The results are UTF-16, so a character beyond
// the basic plane is compared as its surrogate pair.
struct Case {
    const char* text;
    const char16_t* xml;
    const char16_t* documentService;
};

TEST(CharacterReferences, EachRuleDecodesOnlyWhatItKnowsAndLeavesTheRestAsWritten)
{
    // Numbers that are no usable character stay as written: 0, and 1114112, which is 0x110000 and
    // so one past the last code point.
    const Case cases[] = {
        {"bez encji", u"bez encji", u"bez encji"},
        {"a&amp;b &lt;c&gt; &quot;&apos;", u"a&b <c> \"'", u"a&b <c> \"'"},
        {"Urz&#281;d &#x17A;le", u"Urzęd źle", u"Urzęd źle"},
        {"&#X17A;", u"&#X17A;", u"ź"},
        {"&oacute;&Oacute;&nbsp;", u"&oacute;&Oacute;&nbsp;", u"óÓ\u00A0"},
        {"&#0; &#1114112; &#xZZ; &;", u"&#0; &#1114112; &#xZZ; &;", u"&#0; &#1114112; &#xZZ; &;"},
        {"&#00000000065;", u"A", u"&#00000000065;"},  // longer than ten characters
        {"&#x1F600;", u"\U0001F600", u"\U0001F600"},
        {"& &amp &amp;amp;", u"& &amp &amp;", u"& &amp &amp;"},  // decoded once
        {"&unknown;&amp;", u"&unknown;&", u"&unknown;&"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(DecodeCharacterReferences(text, kXml), QString::fromUtf16(c.xml)) << c.text;
        EXPECT_EQ(DecodeCharacterReferences(text, kDocumentService), QString::fromUtf16(c.documentService)) << c.text;
    }
}

} // namespace
