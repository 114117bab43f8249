/*
 * Checks that lists of strings can be joined into one comma-separated text and split back without
 * loss, with quotes around items that need them and inner quotes doubled. The parameterised test
 * runs each pair of list and text in both directions. The two plain tests add texts that split
 * accepts but join would not write, and the mode in which blanks belong to the items.
 */
#include "platform/CommaText.h"

#include <gtest/gtest.h>

namespace {

struct CommaCase {
    QStringList items;
    const char* text;
};

class CommaTextRoundTrip : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextRoundTrip, JoinsAndSplitsBack)
{
    const CommaCase& c = GetParam();
    EXPECT_EQ(CommaText::join(c.items), QString::fromUtf8(c.text));
    EXPECT_EQ(CommaText::split(QString::fromUtf8(c.text)), c.items);
}

// No items give an empty text, while one empty item gives a pair of quotes; without them the two
// lists could not be told apart.
INSTANTIATE_TEST_SUITE_P(
    Items, CommaTextRoundTrip,
    ::testing::Values(CommaCase{{}, ""}, CommaCase{{"a"}, "a"}, CommaCase{{"a", "b", "c"}, "a,b,c"},
                      CommaCase{{""}, "\"\""}, CommaCase{{"a", "", "b"}, "a,\"\",b"},
                      CommaCase{{"x y"}, "\"x y\""}, CommaCase{{"a,b"}, "\"a,b\""},
                      CommaCase{{"say \"hi\""}, "\"say \"\"hi\"\"\""},
                      CommaCase{{"[0-9]{2}", "\\d{3}"}, "[0-9]{2},\\d{3}"},
                      CommaCase{{"tab\there"}, "\"tab\there\""},
                      CommaCase{{"ąę", "ns:P_1"}, "ąę,ns:P_1"}));

TEST(CommaText, SplitsAtBlanksOutsideQuotesAndKeepsEmptyItems)
{
    EXPECT_EQ(CommaText::split("a b"), (QStringList{"a", "b"}));
    EXPECT_EQ(CommaText::split("  a , b  "), (QStringList{"a", "b"}));
    EXPECT_EQ(CommaText::split("a,,b"), (QStringList{"a", "", "b"}));
    // A trailing comma opens one more item, which is empty.
    EXPECT_EQ(CommaText::split("a,"), (QStringList{"a", ""}));
    // A missing closing quote is tolerated: the item runs to the end of the text.
    EXPECT_EQ(CommaText::split("\"open"), (QStringList{"open"}));
}

TEST(CommaText, WithKeptBlanksOnlyCommasSeparate)
{
    using CommaText::Blanks;
    struct Case { QStringList items; QString text; };
    // A single empty item is quoted in this mode too, since a bare empty text would read as no
    // items.
    const Case cases[] = {
        {{"a b", "", "c"}, "a b,,c"},   // blanks and empty items stay unquoted
        {{"x,y", "q\"uote"}, "\"x,y\",\"q\"\"uote\""},
        {{""}, "\"\""},
        {{" lead", "tab\there", QString(QChar(0)) + "nul"}, QString(" lead,tab\there,") + QChar(0) + "nul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CommaText::join(c.items, Blanks::Keep), c.text);
        EXPECT_EQ(CommaText::split(c.text, Blanks::Keep), c.items);
    }
    // The same text read the ordinary way splits at the blanks.
    EXPECT_EQ(CommaText::split("a b,,c"), (QStringList{"a", "b", "", "c"}));
}

} // namespace
