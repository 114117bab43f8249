// The built Urvena.D32 through its exports, loaded as a host loads it.
#include "LibraryFixture.h"
#include "taxoffices/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace urvena;

namespace {

// Calls the built library through symbols looked up by name and checks what a host sees. Wide
// results come back through a pointer variable that the library releases and refills on the next
// call, narrow ones as Windows-1250 text, and short strings in a buffer whose first byte is the
// length. The tests cover aliases, a concurrent first use, empty input, lookups, tables with their
// counts, and lists that the caller releases. The fixture's suite set-up must have opened the
// library before a test looks up a function.
TEST_F(UrvenaLibrary, ExportsExactlyItsFunctionsAndAnsiNamesAreTheSameFunctions)
{
    for (const char* name : {"DajNazweUSWgKonta", "DajNaczelnikaUSWgKonta", "DajKontoUSWgNazwy",
                             "DajKontoUSWgNaczelnika", "DajKontaUSWgNazwy"})
        EXPECT_EQ(dlsym(handle, name), dlsym(handle, (std::string(name) + "Ansi").c_str())) << name;
    // The mangled name of an internal C++ function must not resolve; dlsym gives null for a symbol
    // it cannot find.
    EXPECT_EQ(dlsym(handle, "_ZN6urvena7to1250ESt17basic_string_viewIDsSt11char_traitsIDsEE"), nullptr);
}

TEST_F(UrvenaLibrary, FirstUseFromManyThreadsBuildsEachSideOnce)
{
    // Each test runs in its own process, so this is the library's first use.
    const auto wideCount = fn<int32_t (*)()>("ileRek_USNazwaWS");
    // Odd threads count through the wide side and even ones through the narrow side, so the first
    // uses of both sides overlap.
    const auto narrowCount = fn<int32_t (*)()>("IleRekUS_Nazwa");
    const auto wideTable = fn<PTabWyboruWS (*)()>("TabWyboru_USNazwaWS");
    // Sized before the threads start, so each thread writes its own element and no lock or
    // reallocation comes into play.
    std::vector<int32_t> counts(16);
    std::vector<PTabWyboruWS> tables(16);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            counts[i] = (i % 2 ? wideCount : narrowCount)();
            tables[i] = wideTable();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) {
        // 801 is one heading entry plus two entries for each of the 400 offices.
        EXPECT_EQ(counts[i], 801);
        // Equal pointers show that the racing threads did not each build a table of their own.
        EXPECT_EQ(tables[i], tables[0]);
    }
}

TEST_F(UrvenaLibrary, EmptyArgumentGivesEmptyResultAndReleasesTheOldOne)
{
    // Must start at null, because the library releases whatever the variable holds before it
    // stores a result.
    char16_t* result = nullptr;
    const auto byName = fn<WideFn>("DajKodUSWgNazwyUSWS");
    byName(&result, fromUtf8("URZĄD SKARBOWY W BOLESŁAWCU").c_str());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::u16string(result), u"0202");
    byName(&result, u""); // the library releases "0202" and stores the empty result
    EXPECT_EQ(result, nullptr);
    // A null argument counts as empty, like the empty string above.
    byName(&result, nullptr);
    EXPECT_EQ(result, nullptr);

    char* narrow = nullptr;
    fn<NarrowFn>("DajKontaUSWgNazwy")(&narrow, "");
    EXPECT_EQ(narrow, nullptr);
    unsigned char buf[256];
    // A stale length, so the zero checked below can only come from the call.
    buf[0] = 9;
    const unsigned char empty[1] = {0};
    fn<ShortFn>("DajKontoUSWgNazwyAktual")(buf, empty);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(UrvenaLibrary, WideLookupsByNameTitleAndCode)
{
    EXPECT_EQ(wide("DajKodUSWgNazwyUSWS", "Urząd Skarbowy w Bolesławcu"), u"0202");
    // Words after the office name do not spoil the match.
    EXPECT_EQ(wide("DajKodUSWgNazwyUSWS", "Urząd Skarbowy w Bolesławcu, ul. Nieznana"), u"0202");
    // A leading number such as "1. " is skipped before the title is compared.
    EXPECT_EQ(wide("DajKodUSWgNazwyNaczelnikaUSWS", "1. Naczelnik Urzędu Skarbowego w Bolesławcu"), u"0202");
    EXPECT_EQ(wide("DajNaczelnikaUSWgKoduWS", "0202"), fromUtf8("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    // The office name comes back with three trailing blanks, which a caller comparing names has to
    // expect.
    EXPECT_EQ(wide("DajNazweUSWgKoduWS", "0202"), fromUtf8("URZĄD SKARBOWY W BOLESŁAWCU   "));
    // The helper turns a null result into an empty string, so these checks accept either form of
    // "nothing found".
    EXPECT_EQ(wide("DajNazweUSWgKoduWS", "9999"), u"");
    // This word is a column name in the directory's header, and it must not be taken for an
    // office.
    EXPECT_EQ(wide("DajKontoUSWgNazwyWS", "miasto"), u"");
    EXPECT_EQ(wide("DajNazweUSWgKontaWS", "bez cyfr"), u"");
}

TEST_F(UrvenaLibrary, TablesAndCountsOfBothFamilies)
{
    const auto office = fn<PTabWyboruWS (*)()>("TabWyboru_USNazwaWS")();
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(fn<int32_t (*)()>("ileRek_USNazwaWS")(), 801);
    EXPECT_EQ(fn<int32_t (*)()>("ileRek_USNaczelnikWS")(), 401);
    EXPECT_EQ(fn<int32_t (*)()>("ileRek_USKontoWS")(), 401);
    EXPECT_EQ(fn<int32_t (*)()>("ileRek_USKontoNaczelnikaWS")(), 401);
    EXPECT_EQ(std::u16string(office[0].o), fromUtf8("Urzędy skarbowe"));
    EXPECT_EQ(office[0].d, 2);
    EXPECT_EQ(fn<PTabWyboruWS (*)()>("TabWyboru_USNazwaWS")(), office); // the same table every time

    const auto heads = fn<PTabWyboru (*)()>("DajListeUS_Naczelnik")();
    ASSERT_NE(heads, nullptr);
    EXPECT_EQ(std::string(heads[0].o), to1250(fromUtf8("Naczelnicy urzędów skarbowych")));
    // Entry 0 is the heading, so the first head of office stands at index 1.
    EXPECT_EQ(std::string(heads[1].w), to1250(fromUtf8("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU")));
    EXPECT_EQ(fn<int32_t (*)()>("IleRekUS_Nazwa")(), 801);
    EXPECT_EQ(fn<int32_t (*)()>("IleRekUS_KontoNaczelnika")(), 401);
}

TEST_F(UrvenaLibrary, ListsAreCountedReferencesEachCallerOwnsItsList)
{
    IStringList* list = nullptr;
    fn<void (*)(IStringList**)>("listaKodowNaczelnikowUS")(&list);
    ASSERT_NE(list, nullptr);
    IStringList* again = nullptr;
    fn<void (*)(IStringList**)>("listaKodowNaczelnikowUS")(&again);
    // Two calls give two separate lists, so a change to one cannot show in the other.
    EXPECT_NE(again, list);
    EXPECT_EQ(fn<int32_t (*)(IStringList*)>("IStringList_Release")(again), 0); // `again` was its only holder
    EXPECT_EQ(fn<int32_t (*)(IStringList*)>("IStringList_Count")(list), 400);

    // One variable serves the three calls that follow; each releases the previous text, and the
    // last one leaves null, so nothing remains to be freed.
    char16_t* text = nullptr;
    fn<void (*)(char16_t**, IStringList*, int32_t)>("IStringList_GetValueFromIndex")(&text, list, 0);
    EXPECT_EQ(std::u16string(text), u"0202");
    // The list holds the title in capitals, and names are found without regard to case.
    fn<void (*)(char16_t**, IStringList*, const char16_t*)>("IStringList_GetValue")(
        &text, list, fromUtf8("naczelnik urzędu skarbowego w bolesławcu").c_str());
    EXPECT_EQ(std::u16string(text), u"0202");
    // With 400 lines the valid indexes are 0 to 399, so 400 is the first one out of range and
    // gives null.
    fn<void (*)(char16_t**, IStringList*, int32_t)>("IStringList_GetStrings")(&text, list, 400);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(fn<int32_t (*)(IStringList*, const char16_t*)>("IStringList_IndexOfName")(
                  list, fromUtf8("NACZELNIK URZĘDU SKARBOWEGO W BYSTRZYCY KŁODZKIEJ").c_str()),
              1);
    EXPECT_EQ(fn<char16_t (*)(IStringList*)>("IStringList_GetNameValueSeparator")(list), u'=');
    EXPECT_EQ(fn<int32_t (*)(IStringList*)>("IStringList_GetCaseSensitive")(list), 0);

    // The variable's list is released before the new one is stored.
    fn<void (*)(IStringList**)>("listaUS")(&list);
    // 417 is the header, 16 group rows and 400 office rows.
    EXPECT_EQ(fn<int32_t (*)(IStringList*)>("IStringList_Count")(list), 417);
    EXPECT_EQ(fn<int32_t (*)(IStringList*)>("IStringList_Release")(list), 0);
}

TEST_F(UrvenaLibrary, NarrowAndShortStringFamilies)
{
    char* result = nullptr;
    fn<NarrowFn>("DajKontoUSWgNaczelnika")(&result, to1250(fromUtf8("naczelnik urzędu skarbowego w bolesławcu")).c_str());
    EXPECT_EQ(result, nullptr); // the directory carries no accounts
    fn<NarrowFn>("DajNazweUSWgKontaAnsi")(&result, "12 1010 0071 0000 2222 2200 0000");
    EXPECT_EQ(result, nullptr);
    fn<void (*)(char*)>("UrvenaFreeA")(result);

    unsigned char in[256], out[256];
    const std::string arg = to1250(fromUtf8("URZĄD SKARBOWY W BOLESŁAWCU"));
    // A short string is a length byte followed by the characters without a terminator, so it holds
    // at most 255. Here the length is 27, one byte per letter in Windows-1250.
    in[0] = static_cast<unsigned char>(arg.size());
    std::copy(arg.begin(), arg.end(), in + 1);
    // A non-zero length beforehand shows that the call itself stored the empty result.
    out[0] = 7;
    fn<ShortFn>("DajKontaUSWgNazwyAktual")(out, in);
    EXPECT_EQ(out[0], 0);
}

} // namespace
