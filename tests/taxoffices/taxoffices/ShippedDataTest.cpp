// The directory compiled into the library: its chunks, its tables, and every office of the ministry's
// code list found again by its name and by its head's title.
#include "taxoffices/Directory.h"
#include "taxoffices/EmbeddedData.h"
#include "taxoffices/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace urvena;

namespace {

// Checks the directory embedded in the library against the code-list schemas read from disk. The
// schema values are extracted with a regular expression, and the wide and narrow directories are
// each built once from the embedded chunks and shared by the tests. From there the tests go from
// the raw chunks to the line and table counts, then look up every listed office and head in both
// directions. The last test pins down that account lookups find nothing, because the shipped rows
// carry no accounts.
struct CodeEntry {
    std::string code, name; // UTF-8
};

// (code, documented name) of every enumeration value of a code-list schema.
std::vector<CodeEntry> codeList(const std::string& file)
{
    // A file that cannot be opened reads as empty text and gives an empty list, which the tests'
    // size checks then catch.
    std::ifstream in(std::string(URVENA_CODES_DIR) + "/" + file);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // The custom delimiter is needed because the pattern itself contains a parenthesis followed by
    // a quote, which would end a plain raw string. Only whitespace may stand between the tags.
    static const std::regex entry(
        R"re(<xsd:enumeration value="([^"]*)">\s*<xsd:annotation>\s*<xsd:documentation>([^<]*)</xsd:documentation>)re");
    std::vector<CodeEntry> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], (*it)[2]});
    return out;
}

const WideDirectory& shippedWide()
{
    // Built on the first call and then reused, so the embedded text is parsed once per process for
    // this side.
    static const WideDirectory d(embeddedChunks());
    return d;
}

const NarrowDirectory& shippedNarrow()
{
    static const NarrowDirectory d(embeddedChunks());
    return d;
}

TEST(ShippedDirectory, ChunksJoinIntoVersion3TextWithoutNul)
{
    int chunks = 0;
    std::string whole;
    // Chunks are numbered from 1 without gaps; the first missing number ends the loop.
    while (const auto chunk = findResource("Urvena_" + std::to_string(chunks + 1))) {
        whole += *chunk;
        ++chunks;
    }
    EXPECT_GT(chunks, 1);
    EXPECT_TRUE(findResource("urvena_1").has_value()); // names compare without regard to case
    EXPECT_EQ(whole.find('\0'), std::string::npos);
    EXPECT_EQ(whole.substr(whole.size() - 2), "\r\n");
    EXPECT_EQ(shippedWide().version(), 3);
    EXPECT_EQ(shippedNarrow().version(), 3);
    const auto offices = codeList("KodyUrzedowSkarbowych_v8-0E.xsd");
    // An assertion, not an expectation: the row counts below rest on this number.
    ASSERT_EQ(offices.size(), 400u);
    // Header, one group row per voivodeship (16), one row per office.
    EXPECT_EQ(shippedWide().lines()->Count(), 1 + 16 + 400);
    EXPECT_EQ(shippedNarrow().lines().Count(), 1 + 16 + 400);
    // 29 tabs after the group name make 30 cells, the width of a version 3 row.
    EXPECT_EQ(shippedWide().lines()->GetStrings(1), fromUtf8("województwo dolnośląskie") + std::u16string(29, u'\t'));
}

TEST(ShippedDirectory, TablesCountEveryOffice)
{
    const auto& w = shippedWide().tables();
    // After the heading at index 0 come two entries per office, 1 + 2 × 400; the other tables have
    // one per office, 1 + 400.
    EXPECT_EQ(w.office.size(), 801u);
    EXPECT_EQ(w.head.size(), 401u);
    EXPECT_EQ(w.account.size(), 401u);
    EXPECT_EQ(w.accountHead.size(), 401u);
    EXPECT_EQ(w.office[1].w, fromUtf8("URZĄD SKARBOWY W BOLESŁAWCU"));
    // The second entry of the same office has a blank before the name and three after it.
    EXPECT_EQ(w.office[2].o, fromUtf8(" URZĄD SKARBOWY W BOLESŁAWCU   "));
    const auto& n = shippedNarrow().tables();
    EXPECT_EQ(n.office.size(), 801u);
    EXPECT_EQ(n.head.size(), 401u);
    EXPECT_EQ(n.account.size(), 401u);
    EXPECT_EQ(n.accountHead.size(), 401u);
    // No accounts are public: every account entry is empty.
    for (std::size_t i = 1; i < w.account.size(); ++i) EXPECT_EQ(w.account[i].w, std::u16string());
}

TEST(ShippedDirectory, EveryOfficeFoundByItsNameAndByItsHeadsTitle)
{
    const auto offices = codeList("KodyUrzedowSkarbowych_v8-0E.xsd");
    const auto heads = codeList("KodyNaczelnikowUrzedowSkarbowych_v4-0E.xsd");
    // Both lists must be equally long, and the first is known to hold 400, so neither loop below
    // can pass by running over nothing.
    ASSERT_EQ(heads.size(), offices.size());
    const auto& d = shippedWide();
    for (const auto& o : offices) {
        const auto code = fromUtf8(o.code);
        EXPECT_EQ(d.kodWgNazwyUS(fromUtf8(o.name)), code) << o.name;
        // Followed by further words.
        EXPECT_EQ(d.kodWgNazwyUS(fromUtf8(o.name + " (PIT)")), code) << o.name;
        // The reverse lookup returns the documented name with three blanks appended.
        EXPECT_EQ(d.nazweWgKodu(code), fromUtf8(o.name + "   ")) << o.code;
    }
    for (const auto& h : heads) {
        const auto code = fromUtf8(h.code);
        EXPECT_EQ(d.kodWgNazwyNaczelnika(fromUtf8(h.name)), code) << h.name;
        // A number in front of the title is ignored, as in "3. Naczelnik".
        EXPECT_EQ(d.kodWgNazwyNaczelnika(fromUtf8("3. " + h.name)), code) << h.name;
        EXPECT_EQ(d.naczelnikaWgKodu(code), fromUtf8(h.name)) << h.code;
    }
}

TEST(ShippedDirectory, AccountLookupsFindNothingWithoutAccounts)
{
    const auto& d = shippedWide();
    // Shows first that the name is recognised, so the empty results below come from the absent
    // accounts and not from a failed match.
    EXPECT_EQ(d.kodWgNazwyUS(fromUtf8("Urząd Skarbowy w Bolesławcu")), u"0202");
    EXPECT_EQ(d.kontoWgNazwy(fromUtf8("Urząd Skarbowy w Bolesławcu")), u"");
    EXPECT_EQ(d.kontaWgNazwy(fromUtf8("Urząd Skarbowy w Bolesławcu")), u"");
    EXPECT_EQ(d.nazweWgKonta(u"12101000710000222222000000"), u"");
    EXPECT_EQ(shippedNarrow().kontaWgNazwy(to1250(fromUtf8("Urząd Skarbowy w Bolesławcu"))), "");
}

} // namespace
