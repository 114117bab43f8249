// The directory's loaders, row parsing, tables and lookups on small texts of every header version.
#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace urvena;
using fixtures::u;

namespace {

// Expected texts are written in UTF-8, but the narrow directory answers in code page 1250; this
// converts them for comparison.
std::string narrowOf(const std::string& utf8) { return fixtures::cp1250(utf8); }

// ---- header versions and rows ------------------------------------------------------------------------

TEST(DirectoryRows, EachHeaderSelectsItsVersionAndAnyOtherSelectsVersion0)
{
    for (int v = 0; v < 4; ++v) {
        const auto header = fixtures::join(fixtures::headerColumns()[v], "\t");
        EXPECT_EQ(detectVersion(std::string_view(header)), v);
        EXPECT_EQ(detectVersion(std::u16string_view(u(header))), v);
        // One trailing tab is enough to lose the match, so the header is compared whole. Version 0
        // is both a header of its own and the answer for an unknown one.
        EXPECT_EQ(detectVersion(std::string_view(header + "\t")), 0) << v;
    }
    EXPECT_EQ(detectVersion(std::string_view("nazwa\tmiasto")), 0);
    EXPECT_EQ(detectVersion(std::string_view("")), 0);
}

// The numbers below are field indexes, listed by column position. Field 6, the second account, is
// filled in version 0 alone, so from version 1 on the column at position 6 goes to field 7.
// Version 1 also jumps from 18 to 21; version 2 fills 19 and 20, and version 3 goes on to 30.
TEST(DirectoryRows, EveryColumnGoesToItsFieldInEveryVersion)
{
    // Field of each column, written out per version.
    const std::vector<std::vector<int>> expected = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8},
        {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21},
        {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
        {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
    };
    for (int v = 0; v < 4; ++v) {
        std::vector<std::string> cols;
        for (std::size_t c = 0; c < expected[v].size(); ++c) cols.push_back("c" + std::to_string(c));
        cols.push_back("extra"); // a column beyond the map is dropped
        const auto rec = parseRow(std::string_view(fixtures::join(cols, "\t")), v);
        std::vector<std::string> want(fld::count);
        for (std::size_t c = 0; c < expected[v].size(); ++c) want[expected[v][c]] = "c" + std::to_string(c);
        for (int f = 0; f < fld::count; ++f) EXPECT_EQ(rec.f[f], want[f]) << "version " << v << " field " << f;
    }
}

TEST(DirectoryRows, NineColumnHeaderFillsSecondAccountAndCode)
{
    // Nine columns end at index 8: KONTO2 is at 6, g at 7 and the office code at 8. In a later
    // version the text at 6 would be read as the title.
    const auto rec = parseRow(std::u16string_view(u("a\tb\tc\td\te\tf\tKONTO2\tg\t0202")), 0);
    EXPECT_EQ(rec[fld::konto2], u"KONTO2");
    EXPECT_EQ(rec[fld::kodUS], u"0202");
    EXPECT_EQ(rec[fld::naczelnik], u"g");
}

TEST(DirectoryRows, FewerColumnsLeaveFieldsEmptyAndTextsStayUntrimmed)
{
    const auto rec = parseRow(std::string_view(" Urząd \t ul. X "), 3);
    EXPECT_EQ(rec[fld::nazwa], " Urząd ");
    EXPECT_EQ(rec[fld::ulica], " ul. X ");
    for (int f = 2; f < fld::count; ++f) EXPECT_TRUE(rec.f[f].empty());
    EXPECT_EQ(parseRow(std::string_view("bez tabulatora"), 3)[fld::nazwa], "bez tabulatora");
}

// Rows are read as version 0, so the street is the second column and the code the ninth. Either
// one is enough, but the code counts only with four digits: 020 and 02a2 do not make an office.
TEST(DirectoryRows, OfficeRowNeedsStreetOrFourDigitCode)
{
    struct Case {
        const char* line;
        bool office;
    } cases[] = {
        {"Grupa\t\t\t\t\t\t\t\t", false},            // group row: caption only
        {"Urząd\tul. A\t\t\t\t\t\t\t", true},        // street filled
        {"Urząd\t\t\t\t\t\t\tNaczelnik\t0202", true}, // no street, four-digit code
        {"Urząd\t\t\t\t\t\t\t\t020", false},         // three digits
        {"Urząd\t\t\t\t\t\t\t\t02a2", false},        // not digits
        {"\t\t\t\t\t\t\t\t", false},                 // empty row
    };
    for (const auto& c : cases) EXPECT_EQ(isOfficeRow(parseRow(std::string_view(c.line), 0)), c.office) << c.line;
}

// ---- loaders -----------------------------------------------------------------------------------------------

TEST(DirectoryLoaders, WideLoaderSplitsAtEveryKindOfBreak)
{
    // CR LF counts as one break and a lone CR or LF as one too, so two CR LF in a row give an
    // empty line after d. The break after e ends that line and opens no further one.
    const auto lines = loadWideLines(fixtures::chunks({"a\r\nb\rc\nd\r\n\r\ne\r\n"}));
    const std::vector<std::u16string> want = {u"a", u"b", u"c", u"d", u"", u"e"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(loadWideLines(fixtures::chunks({"x\r\ny"})), (std::vector<std::u16string>{u"x", u"y"}));
    EXPECT_TRUE(loadWideLines(fixtures::chunks({})).empty());
}

TEST(DirectoryLoaders, NarrowLoaderKeepsLoneLineFeedInItsLine)
{
    // Here a lone CR breaks and a lone LF does not: b, LF and c stay together, giving five lines
    // where the wide loader would give six.
    const auto list = loadNarrowLines(fixtures::chunks({"a\r\nb\nc\rd\r\n\r\ne"}));
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.line(0), "a");
    EXPECT_EQ(list.line(1), "b\nc");
    EXPECT_EQ(list.line(2), "d");
    EXPECT_EQ(list.line(3), "");
    EXPECT_EQ(list.line(4), "e");
    EXPECT_EQ(list.GetStrings(1, 3), "c");
    EXPECT_EQ(list.GetStrings(1, 4), "");
    EXPECT_EQ(list.PosString(1, "\nc"), 2);
    EXPECT_EQ(list.PosString(1, "C"), 0);
}

TEST(DirectoryLoaders, ChunkEndsAtFirstNulByte)
{
    // The length is given because the literal holds a NUL that would otherwise end the string. The
    // ten bytes are ab, CR, LF, cd, NUL and zzz; zzz is dropped, but the open line cd carries on
    // into the next chunk and becomes cdef.
    const std::string first("ab\r\ncd\0zzz", 10);
    EXPECT_EQ(loadWideLines(fixtures::chunks({first, "ef\r\n"})), (std::vector<std::u16string>{u"ab", u"cdef"}));
    const auto narrow = loadNarrowLines(fixtures::chunks({first, "ef\r\n"}));
    ASSERT_EQ(narrow.Count(), 2);
    EXPECT_EQ(narrow.line(1), "cdef");
}

TEST(DirectoryLoaders, CutAtEveryBytePositionChangesNothing)
{
    for (int version = 0; version < 4; ++version) {
        const auto text = fixtures::directory(version);
        const auto wideWhole = loadWideLines(fixtures::chunks({text}));
        const auto narrowWhole = loadNarrowLines(fixtures::chunks({text}));
        ASSERT_EQ(wideWhole.size(), 7u);
        ASSERT_EQ(narrowWhole.Count(), 7);
        // Both ends are included, so empty chunks occur as well: p = 0 leaves the first one empty,
        // p = text.size() the other two. In between, the middle chunk has 1 to 7 bytes: p = 13
        // gives q = 20.
        for (std::size_t p = 0; p <= text.size(); ++p) {
            // Two cuts: at p and a few bytes later, so a CR and its LF land in different chunks too.
            const std::size_t q = std::min(text.size(), p + 1 + p % 7);
            const auto source = fixtures::chunks({text.substr(0, p), text.substr(p, q - p), text.substr(q)});
            ASSERT_EQ(loadWideLines(source), wideWhole) << "version " << version << " cut " << p;
            const auto narrow = loadNarrowLines(source);
            ASSERT_EQ(narrow.Count(), narrowWhole.Count()) << "version " << version << " cut " << p;
            for (int i = 0; i < narrow.Count(); ++i) ASSERT_EQ(narrow.line(i), narrowWhole.line(i)) << p;
        }
    }
}

TEST(DirectoryLoaders, CarriageReturnEndingOneChunkAndLineFeedStartingNext)
{
    // A loader must remember a CR at the end of a chunk and swallow the LF that opens the next;
    // otherwise an empty line would follow ab. The last chunk is such an LF alone and adds no
    // line.
    const auto source = fixtures::chunks({"ab\r", "\ncd\r", "\n"});
    EXPECT_EQ(loadWideLines(source), (std::vector<std::u16string>{u"ab", u"cd"}));
    const auto narrow = loadNarrowLines(source);
    ASSERT_EQ(narrow.Count(), 2);
    EXPECT_EQ(narrow.line(0), "ab");
    EXPECT_EQ(narrow.line(1), "cd");
}

// ---- both sides on every header version ---------------------------------------------------------------------

class DirectoryVersions : public ::testing::TestWithParam<int> {};

TEST_P(DirectoryVersions, BothSidesDetectVersionAndIndexOfficeRows)
{
    const int v = GetParam();
    const WideDirectory wide(fixtures::chunks({fixtures::directory(v)}));
    const NarrowDirectory narrow(fixtures::chunks({fixtures::directory(v)}));
    EXPECT_EQ(wide.version(), v);
    EXPECT_EQ(narrow.version(), v);
    EXPECT_EQ(wide.lines()->Count(), 7);
    EXPECT_EQ(wide.displayList()->Count(), 4);
    EXPECT_EQ(wide.headList()->Count(), 4); // the office without a title still adds its line
    // Entries have the form text=code; an office whose text is missing keeps its code, as in
    // =0609.
    EXPECT_EQ(wide.displayList()->GetStrings(0), u("Urząd Skarbowy 59-700 Bolesławiec ul. Kościuszki 1=0202"));
    EXPECT_EQ(wide.headList()->GetStrings(2), u"=0609");
    EXPECT_EQ(wide.schemaList()->GetStrings(0), v == 0 ? u"=0202" : u("Urząd Skarbowy w Bolesławcu=0202"));

    const std::string konto2 = v == 0 ? fixtures::kAccountSecond : "";
    const auto rec = parseRow(std::u16string_view(wide.lines()->GetStrings(2)), v);
    EXPECT_EQ(rec[fld::konto1], u(fixtures::kAccountBoleslawiec));
    EXPECT_EQ(rec[fld::konto2], u(konto2));
    EXPECT_EQ(rec[fld::rach_in_d], v == 0 ? u"" : u(fixtures::kAccountInD));
}

TEST_P(DirectoryVersions, TablesHaveTitlesAndEntriesInLineOrder)
{
    const int v = GetParam();
    const WideDirectory wide(fixtures::chunks({fixtures::directory(v)}));
    const auto& t = wide.tables();
    // Entry 0 is a title. The office table then holds two entries for an office, its schema name
    // and its display text: 1 + 2 * 4 = 9. Accounts have one for each of the four offices, 1 + 4 =
    // 5; the two head tables leave out the office without a title, 1 + 3 = 4.
    ASSERT_EQ(t.office.size(), 9u);
    ASSERT_EQ(t.head.size(), 4u);
    ASSERT_EQ(t.account.size(), 5u);
    ASSERT_EQ(t.accountHead.size(), 4u);
    const std::pair<const std::vector<TRTabWyboruWS>*, std::u16string> titles[] = {
        {&t.office, u("Urzędy skarbowe")},
        {&t.head, u("Naczelnicy urzędów skarbowych")},
        {&t.account, u("Konta urzędów skarbowych")},
        {&t.accountHead, u("Konta urzędów skarbowych")}};
    for (const auto& [table, title] : titles) {
        EXPECT_EQ((*table)[0].o, title);
        EXPECT_EQ((*table)[0].w, std::u16string());
        EXPECT_EQ((*table)[0].d, 2);
        for (std::size_t i = 1; i < table->size(); ++i) EXPECT_EQ((*table)[i].d, 0);
    }
    const auto display = u("Urząd Skarbowy 59-700 Bolesławiec ul. Kościuszki 1");
    const auto schemaName = v == 0 ? std::u16string() : u("Urząd Skarbowy w Bolesławcu");
    EXPECT_EQ(t.office[1].w, schemaName);
    EXPECT_EQ(t.office[1].o, schemaName);
    EXPECT_EQ(t.office[2].o, u" " + display);
    // Addresses are compared, not texts: the two pointers must share one buffer, one character
    // apart.
    EXPECT_EQ(t.office[2].w, t.office[2].o + 1); // the value is the caption without its blank
    EXPECT_EQ(t.head[1].o, u("Naczelnik Urzędu Skarbowego w Bolesławcu"));
    EXPECT_EQ(t.head[3].o, u("Naczelnik Drugiego Urzędu")); // the office without a title is left out
    EXPECT_EQ(t.account[1].w, u(fixtures::kAccountBoleslawiec));
    EXPECT_EQ(t.account[1].o, display);
    EXPECT_EQ(std::u16string(t.account[3].w), u"22");
    // The untitled third office is missing from the head tables, so their entry 3 is the fourth
    // office, while entry 3 of the account table is the third.
    EXPECT_EQ(std::u16string(t.accountHead[2].w), u"11");
    EXPECT_EQ(t.accountHead[2].o, u("Naczelnik Pierwszego Urzędu Skarbowego we Wrocławiu"));

    const NarrowDirectory narrow(fixtures::chunks({fixtures::directory(v)}));
    const auto& n = narrow.tables();
    ASSERT_EQ(n.office.size(), 9u);
    ASSERT_EQ(n.head.size(), 4u);
    ASSERT_EQ(n.account.size(), 5u);
    ASSERT_EQ(n.accountHead.size(), 4u);
    EXPECT_EQ(std::string(n.office[0].o), narrowOf("Urzędy skarbowe"));
    EXPECT_EQ(n.office[0].d, 2);
    EXPECT_EQ(std::string(n.head[0].o), narrowOf("Naczelnicy urzędów skarbowych"));
    EXPECT_EQ(std::string(n.account[0].o), narrowOf("Konta urzędów skarbowych"));
    EXPECT_EQ(std::string(n.office[2].o), " " + to1250(display));
    EXPECT_EQ(n.office[2].w, n.office[2].o + 1);
    EXPECT_EQ(std::string(n.account[1].w), fixtures::kAccountBoleslawiec);
    // On a 64-bit platform two pointers and 11 bytes make 27; without packing, pointer alignment
    // would round this up to 32 and move the entries that a caller steps through.
    EXPECT_EQ(sizeof(TRTabWyboru), 2 * sizeof(void*) + 11); // packed
}

TEST_P(DirectoryVersions, CodeAndAccountLookups)
{
    const int v = GetParam();
    const WideDirectory wide(fixtures::chunks({fixtures::directory(v)}));
    const auto display = u("Urząd Skarbowy 59-700 Bolesławiec ul. Kościuszki 1");
    EXPECT_EQ(wide.nazweWgKodu(u"0202"), display);
    EXPECT_EQ(wide.nazweWgKodu(u"020"), u"");
    EXPECT_EQ(wide.naczelnikaWgKodu(u"0202"), u("Naczelnik Urzędu Skarbowego w Bolesławcu"));
    EXPECT_EQ(wide.nazweWgKodu(u"0609"), u("Urząd Skarbowy 20-020 Lublin ul. Lipowa 3")); // first of two

    // 26 digits with blanks and dashes, found in its column; the short name comes back.
    EXPECT_EQ(wide.nazweWgKonta(u"12 1010-0071 0000 2222 2200 0000"), u("Urząd Skarbowy"));
    EXPECT_EQ(wide.naczelnikaWgKonta(u(fixtures::kAccountBoleslawiec)), u("Naczelnik Urzędu Skarbowego w Bolesławcu"));
    if (v != 0) EXPECT_EQ(wide.nazweWgKonta(u(fixtures::kAccountInD)), u("Urząd Skarbowy"));
    // A short number through the account table: the caption comes back.
    EXPECT_EQ(wide.nazweWgKonta(u"1-1"), u("Pierwszy Urząd Skarbowy 50-001 Wrocław ul. Grunwaldzka 4"));
    // Here 11 is already bare; in the line above, 1-1 becomes 11 once its dash is dropped.
    EXPECT_EQ(wide.naczelnikaWgKonta(u"11"), u("Naczelnik Pierwszego Urzędu Skarbowego we Wrocławiu"));
    EXPECT_EQ(wide.naczelnikaWgKonta(u"22"), u""); // that office has no title: not in the table
    EXPECT_EQ(wide.nazweWgKonta(u"bez cyfr"), u"");
    EXPECT_EQ(wide.nazweWgKonta(u"99999999999999999999999999"), u"");

    const NarrowDirectory narrow(fixtures::chunks({fixtures::directory(v)}));
    EXPECT_EQ(narrow.nazweWgKonta("12 1010-0071 0000 2222 2200 0000"), narrowOf("Urząd Skarbowy"));
    EXPECT_EQ(narrow.naczelnikaWgKonta(fixtures::kAccountBoleslawiec),
              narrowOf("Naczelnik Urzędu Skarbowego w Bolesławcu"));
    EXPECT_EQ(narrow.nazweWgKonta("11"), narrowOf("Pierwszy Urząd Skarbowy 50-001 Wrocław ul. Grunwaldzka 4"));
    EXPECT_EQ(narrow.nazweWgKonta("abc"), "");
}

TEST_P(DirectoryVersions, LookupsByNameAndTitle)
{
    const int v = GetParam();
    const WideDirectory wide(fixtures::chunks({fixtures::directory(v)}));
    const auto display = u("Urząd Skarbowy 59-700 Bolesławiec ul. Kościuszki 1");
    struct Case {
        std::string arg, code;
    };
    const std::vector<Case> byName = {
        {"urząd skarbowy 59-700 bolesławiec ul. kościuszki 1", "0202"},           // display text, any case
        {"Urząd Skarbowy 59-700 Bolesławiec ul. Kościuszki 1, parter", "0202"},   // further words
        {"URZĄD SKARBOWY, 59-700 BOLESŁAWIEC UL.KOŚCIUSZKI 1", "0202"},           // blanks and commas ignored
        {"Pierwszy Urząd Skarbowy 50-001 Wrocław ul. Grunwaldzka 4", "0223"},
        {"Urząd Skarbowy 99-999 Gdzieś", ""},
    };
    // A listed display text only has to begin the argument, so ", parter" is ignored; with blanks
    // and commas dropped, "UL.KOŚCIUSZKI" equals "ul. Kościuszki" in upper case. The last case
    // shares just its first words with a listed office and gets no code.
    for (const auto& c : byName) EXPECT_EQ(wide.kodWgNazwyUS(u(c.arg)), u(c.code)) << c.arg;
    if (v != 0) {
        EXPECT_EQ(wide.kodWgNazwyUS(u("urząd skarbowy w bolesławcu")), u"0202"); // the schema-name list
        EXPECT_EQ(wide.kodWgNazwyUS(u("Drugi Urząd Skarbowy w Lublinie")), u"0609");
    }

    const std::vector<Case> byTitle = {
        {"Naczelnik Urzędu Skarbowego w Bolesławcu", "0202"},
        {"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU", "0202"},
        {"1. Naczelnik Urzędu Skarbowego w Bolesławcu", "0202"},
        {"12.Naczelnik Urzędu Skarbowego w Bolesławcu (PIT)", "0202"},
        {"Naczelnik Pierwszego Urzędu Skarbowego we Wrocławiu", "0223"},
        {"Naczelnik Urzędu Celnego", ""},   // the office without a title must not answer
        {"12", ""},
    };
    // A number and dot in front are skipped, with or without a blank, and so is text behind the
    // title such as (PIT). The last two cases concern the entry =0609: an empty text begins any
    // argument, so a plain prefix test would answer 0609 for them.
    for (const auto& c : byTitle) EXPECT_EQ(wide.kodWgNazwyNaczelnika(u(c.arg)), u(c.code)) << c.arg;

    // Main account by text: a column after the first that begins with the key, else a caption prefix.
    EXPECT_EQ(wide.kontoWgNazwy(u("  naczelnik urzędu skarbowego w bolesławcu ")), u(fixtures::kAccountBoleslawiec));
    EXPECT_EQ(wide.kontoWgNazwy(display + u" pokój 5"), u(fixtures::kAccountBoleslawiec));
    EXPECT_EQ(wide.kontoWgNazwy(u"miasto"), u""); // the header is never searched
    EXPECT_EQ(wide.kontoWgNaczelnika(u("Naczelnik Pierwszego Urzędu Skarbowego we Wrocławiu")), u"11");
    EXPECT_EQ(wide.kontoWgNaczelnika(u("Kto inny")), u"");

    const auto accounts = wide.kontaWgNazwy(u("Naczelnik Urzędu Skarbowego w Bolesławcu"));
    if (v == 0) {
        // Filled account fields give name=account pairs, joined by CR LF with none at the end;
        // empty ones are left out, which is why version 0 lists konto2 and the others rach_in_d.
        EXPECT_EQ(accounts, u("konto1=") + u(fixtures::kAccountBoleslawiec) + u"\r\nkonto2=" + u(fixtures::kAccountSecond));
    } else {
        EXPECT_EQ(accounts, u("konto1=") + u(fixtures::kAccountBoleslawiec) + u"\r\nrach_in_d=" + u(fixtures::kAccountInD));
        // Not a column's beginning: found through the office code of the name.
        EXPECT_EQ(wide.kontaWgNazwy(display + u" parter"), accounts);
    }
    EXPECT_EQ(wide.kontaWgNazwy(u("Nieznany")), u"");

    const NarrowDirectory narrow(fixtures::chunks({fixtures::directory(v)}));
    // The narrow search also ignores case, but takes no part of the display text: without the
    // street the next call finds nothing.
    EXPECT_EQ(narrow.kontoWgNazwy(narrowOf("URZĄD SKARBOWY 59-700 BOLESŁAWIEC UL. KOŚCIUSZKI 1")),
              fixtures::kAccountBoleslawiec);
    EXPECT_EQ(narrow.kontoWgNazwy(narrowOf("Urząd Skarbowy 59-700 Bolesławiec")), ""); // whole text only
    EXPECT_EQ(narrow.kontoWgNaczelnika(narrowOf("naczelnik pierwszego urzędu skarbowego we wrocławiu")), "11");
    const std::string narrowAccounts =
        v == 0 ? "konto1=" + std::string(fixtures::kAccountBoleslawiec) + "\r\nkonto2=" + fixtures::kAccountSecond
               : "konto1=" + std::string(fixtures::kAccountBoleslawiec) + "\r\nrach_in_d=" + fixtures::kAccountInD;
    // Name, street and town all within the key.
    EXPECT_EQ(narrow.kontaWgNazwy(narrowOf("Urząd Skarbowy, ul. Kościuszki 1, Bolesławiec")), narrowAccounts);
    if (v != 0) EXPECT_EQ(narrow.kontaWgNazwy(narrowOf("urząd skarbowy w bolesławcu")), narrowAccounts);
    // Neither way applies: the schema name does not fill the whole key, and the key holds no
    // street and has Bolesławcu instead of Bolesławiec.
    EXPECT_EQ(narrow.kontaWgNazwy(narrowOf("Urząd Skarbowy w Bolesławcu, pokój 5")), "");
}

INSTANTIATE_TEST_SUITE_P(EveryHeader, DirectoryVersions, ::testing::Values(0, 1, 2, 3));

TEST(DirectoryAccounts, ListingNamesEveryAccountFieldInOrder)
{
    // Version 3 with every account column filled: the wide and narrow listings name them.
    std::map<std::string, std::string> values = {{"nazwa", "Urząd"}, {"ulica", "ul. A"}, {"kod_us", "0202"},
                                                  {"us_xsd", "Urząd Skarbowy w A"}};
    int n = 0;
    for (const auto& col : fixtures::headerColumns()[3]) {
        // Columns given above keep their texts; the four named here stay empty. Of the 30 columns
        // of version 3 that leaves 30 - 4 - 4 = 22 to be numbered, v1 to v22 in column order.
        if (values.count(col) || col == "naczelnik" || col == "kod_poczt" || col == "miasto" || col == "nazwa_banku")
            continue;
        values[col] = "v" + std::to_string(++n);
    }
    const auto text = fixtures::join(fixtures::headerColumns()[3], "\t") + "\r\n" + fixtures::row(3, values) + "\r\n";
    const WideDirectory wide(fixtures::chunks({text}));
    // v10 is in neither listing. The wide one has the remaining 21 in column order, under its own
    // labels such as rach_PITSTD.
    EXPECT_EQ(wide.kontaWgNazwy(u("Urząd Skarbowy w A")),
              u("konto1=v1\r\nrach_PIT=v2\r\nrach_PITSTD=v3\r\nrach_CIT=v4\r\nrach_VAT=v5\r\nrach_VOES=v6\r\n"
                "rach_VIUD_VIND=v7\r\nrach_doch1=v8\r\nrach_in_d=v9\r\nrach_KP_PCC_SD=v11\r\nrach_MANDATY=v12\r\n"
                "rach_MAN-JNG=v13\r\nPCC=v14\r\nPCCBank=v15\r\nrach_da=v16\r\nrach_daBank=v17\r\nrach_c=v18\r\n"
                "rach_cBank=v19\r\nrach_o=v20\r\nrach_oBank=v21\r\nrach_VAT_MOSS=v22"));
    const NarrowDirectory narrow(fixtures::chunks({text}));
    // The narrow listing writes rach_PIT-STD with a hyphen and omits the four entries whose label
    // ends in Bank: v15, v17, v19 and v21. The key is the schema name in another case.
    EXPECT_EQ(narrow.kontaWgNazwy(narrowOf("URZĄD SKARBOWY W A")),
              "konto1=v1\r\nrach_PIT=v2\r\nrach_PIT-STD=v3\r\nrach_CIT=v4\r\nrach_VAT=v5\r\nrach_VOES=v6\r\n"
              "rach_VIUD_VIND=v7\r\nrach_doch1=v8\r\nrach_in_d=v9\r\nrach_KP_PCC_SD=v11\r\nrach_MANDATY=v12\r\n"
              "rach_MAN-JNG=v13\r\nPCC=v14\r\nrach_da=v16\r\nrach_c=v18\r\nrach_o=v20\r\nrach_VAT_MOSS=v22");
}

TEST(DirectoryText, CodePageAndUpperCase)
{
    EXPECT_EQ(to1250(u("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ€")),
              std::string("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF\x80"));
    EXPECT_EQ(from1250("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"), u("ąćęłńóśźż"));
    // A character the code page lacks becomes a question mark instead of vanishing.
    EXPECT_EQ(to1250(u"\u4E2D"), "?");
    EXPECT_EQ(upper(u("zażółć gęślą jaźń")), u("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));
    EXPECT_EQ(upper1250(narrowOf("łódź")), narrowOf("ŁÓDŹ"));
    EXPECT_EQ(trim(u"\t  a b \r\n"), u"a b");
    // The emoji needs two UTF-16 units, so the round trip covers surrogate pairs as well as the
    // two-byte ł.
    EXPECT_EQ(toUtf8(fromUtf8("Bolesławiec 😀")), "Bolesławiec 😀");
}

TEST(DirectoryText, ShortStringIsCutTo255Characters)
{
    // A length byte and at most 255 characters fill the 256 bytes exactly; of the 300 given, 45
    // are cut off.
    unsigned char buf[256];
    toShortString(std::string(300, 'x'), buf);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[255], 'x');
    toShortString("0202", buf);
    EXPECT_EQ(buf[0], 4);
    // The length byte tells where the text ends, so just the four bytes after it are compared and
    // what follows is left unread.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 4), "0202");
}

} // namespace
