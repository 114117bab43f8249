#pragma once
// The tax-office directory: the text compiled into the library, its two loaders (UTF-16 lines for
// the wide family, Windows-1250 lines for the narrow one), the office records parsed from its lines,
// the indexes and selection tables built from them, and the lookups answered on them.
#include "taxoffices/StringList.h"
#include "taxoffices/Urvena.h"

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace urvena {

// Chunk n (counted from 1) of the directory text; nothing after the last one.
using ChunkSource = std::function<std::optional<std::string_view>(int n)>;
// The chunks compiled into the library: resources "Urvena_1", "Urvena_2", ... in number order.
ChunkSource embeddedChunks();

// Fields of an office record, in record order.
namespace fld {
enum Field : int {
    nazwa, ulica, kodPoczt, miejsc, bank, konto1, konto2, naczelnik, kodUS, rach_PIT, rach_PITSTD,
    rach_CIT, rach_VAT, rach_VOES, rach_VIUD_VIND_MOSS, rach_doch1, rach_in_d, nazwa_banku_KP_PCC_SD,
    rach_KP_PCC_SD, rach_MANDATY, rach_MAN_JNG, us_xsd, PCC, PCCBank, rach_da, rach_daBank, rach_c,
    rach_cBank, rach_o, rach_oBank, rach_VAT_MOSS,
    count
};
}

// One office record: 31 text fields (UTF-16 on the wide side, Windows-1250 on the narrow side).
template <class S>
struct TUSRec {
    std::array<S, fld::count> f;
    const S& operator[](fld::Field i) const { return f[i]; }
    S& operator[](fld::Field i) { return f[i]; }
};
using WideRec = TUSRec<std::u16string>;
using NarrowRec = TUSRec<std::string>;

// The header line of each version (0 to 3), column names joined by TAB.
const std::array<std::string, 4>& headerTexts();
// Field that each column of a version goes to (columns beyond the map are dropped).
const std::vector<int>& columnMap(int version);
// Version whose header equals the line; 0 when none does.
int detectVersion(std::string_view line0);
int detectVersion(std::u16string_view line0);

// One line into a record: cut at every TAB, each column into its mapped field, texts as they stand.
WideRec parseRow(std::u16string_view line, int version);
NarrowRec parseRow(std::string_view line, int version);

// An office row: its street is filled, or its office code is four digits (group rows have neither).
bool isOfficeRow(const WideRec& r);
bool isOfficeRow(const NarrowRec& r);

// Display text of an office: name, postal code, town and street joined by single blanks.
std::u16string displayText(const WideRec& r);
std::string displayText(const NarrowRec& r);

// Wide loader: every chunk (up to its size or first NUL) decoded from Windows-1250 and joined,
// split at CR LF, lone CR and lone LF; a break at the very end adds no empty line.
std::vector<std::u16string> loadWideLines(const ChunkSource& chunks);

// Ordered list of NUL-free Windows-1250 lines of the narrow side.
class TPCharList {
public:
    void Add(std::string line) { FLines.push_back(std::move(line)); }
    int Count() const { return static_cast<int>(FLines.size()); }
    // The line from the 1-based position start; empty when start lies beyond it.
    std::string GetStrings(int index, int start = 1) const;
    // 1-based position of a case-sensitive substring in the line, 0 when absent.
    int PosString(int index, std::string_view substr) const;
    const std::string& line(int index) const { return FLines[index]; }

private:
    std::vector<std::string> FLines;
};

// Narrow loader: chunks joined with a carried rest, cut at every CR; one LF right after a CR belongs
// to the break, also across chunks; a lone LF stays in its line; a non-empty rest is the last line.
TPCharList loadNarrowLines(const ChunkSource& chunks);

// A text as a length-prefixed short string in a buffer of 256 bytes, cut to 255 characters.
void toShortString(std::string_view text, unsigned char* buffer256);

// The four selection tables of one side, with the texts they point to.
template <class Ch, class Record>
class SelectionTables {
public:
    using S = std::basic_string<Ch>;
    struct Titles {
        S office, head, account;
    };
    // rows: the indexed rows in line order.
    void build(const std::vector<const TUSRec<S>*>& rows, const Titles& titles);

    std::vector<Record> office, head, account, accountHead;

private:
    const Ch* keep(S text);
    static Record record(const Ch* w, const Ch* o, uint8_t d);
    std::deque<S> FTexts; // never moves its elements: the records point into them
};

// The wide side: raw lines, display, schema-name and head-of-office lists, four tables.
class WideDirectory {
public:
    explicit WideDirectory(const ChunkSource& chunks);

    int version() const { return FVersion; }
    TStringList_* lines() const { return FLines.get(); }
    TStringList_* displayList() const { return FDisplay.get(); }
    TStringList_* schemaList() const { return FSchema.get(); }
    TStringList_* headList() const { return FHeads.get(); }
    const SelectionTables<char16_t, TRTabWyboruWS>& tables() const { return FTables; }

    std::u16string nazweWgKonta(std::u16string_view konto) const;
    std::u16string naczelnikaWgKonta(std::u16string_view konto) const;
    std::u16string nazweWgKodu(std::u16string_view kod) const;
    std::u16string naczelnikaWgKodu(std::u16string_view kod) const;
    std::u16string kontoWgNazwy(std::u16string_view nazwa) const;
    std::u16string kontoWgNaczelnika(std::u16string_view nazwa) const;
    std::u16string kontaWgNazwy(std::u16string_view nazwa) const;
    std::u16string kodWgNazwyUS(std::u16string_view nazwa) const;
    std::u16string kodWgNazwyNaczelnika(std::u16string_view nazwa) const;

private:
    std::u16string byAccount(std::u16string_view konto, bool title) const;
    std::u16string byText(std::u16string_view nazwa, const std::vector<TRTabWyboruWS>& table) const;
    int findLine(std::u16string_view needle, bool upperCased) const;

    int FVersion = 0;
    StringListRef FLines, FDisplay, FSchema, FHeads;
    std::vector<std::u16string> FUpperLines;
    SelectionTables<char16_t, TRTabWyboruWS> FTables;
};

// The narrow side: lines, the parsed record of every data line, four tables.
class NarrowDirectory {
public:
    explicit NarrowDirectory(const ChunkSource& chunks);

    int version() const { return FVersion; }
    const TPCharList& lines() const { return FLines; }
    const SelectionTables<char, TRTabWyboru>& tables() const { return FTables; }

    std::string nazweWgKonta(std::string_view konto) const;
    std::string naczelnikaWgKonta(std::string_view konto) const;
    std::string kontoWgNazwy(std::string_view nazwa) const;
    std::string kontoWgNaczelnika(std::string_view nazwa) const;
    std::string kontaWgNazwy(std::string_view nazwa) const;

private:
    std::string byAccount(std::string_view konto, bool title) const;
    static std::string exact(std::string_view key, const std::vector<TRTabWyboru>& table);

    int FVersion = 0;
    TPCharList FLines;
    std::vector<std::optional<NarrowRec>> FRecords; // one slot per data line (line 1 on)
    SelectionTables<char, TRTabWyboru> FTables;
};

} // namespace urvena
