/*
 * Loads a tab-separated table of tax offices from numbered chunks and answers lookups between
 * office names, heads, account numbers and codes. The first line decides the column layout, and
 * the later lines are parsed through it into one common record. This exists twice, for UTF-16 text
 * and for Windows-1250 bytes, and the two sides match names by different rules. The constructors
 * build the lists and selection tables; the lookups only read them and answer an empty string when
 * nothing fits.
 */
#include "taxoffices/Directory.h"

#include "taxoffices/EmbeddedData.h"
#include "taxoffices/Text.h"

#include <cstring>
#include <utility>

namespace urvena {

ChunkSource embeddedChunks()
{
    // Loaders ask for n = 1, 2, 3 and so on and stop at the first number without a resource, so a
    // gap in the numbering would cut off what follows it.
    return [](int n) { return findResource("Urvena_" + std::to_string(n)); };
}

// ---- header versions and rows ---------------------------------------------------------------------

namespace {

std::string joinTab(std::initializer_list<const char*> names)
{
    std::string out;
    for (const char* n : names) {
        if (!out.empty()) out += '\t';
        out += n;
    }
    return out;
}

// Columns 0..first-1 to the same fields, then the rest one field further (konto2 has no column),
// optionally with the last column going to us_xsd.
std::vector<int> shiftedMap(int columns, bool lastIsSchemaName)
{
    std::vector<int> map;
    // Column 5 goes to field 5, but column 6 to field 7 and column 17 to field 18. With 30 columns
    // the last one, 29, reaches field 30, so the record must be that large.
    for (int c = 0; c < columns; ++c) map.push_back(c < 6 ? c : c + 1);
    if (lastIsSchemaName) map.back() = fld::us_xsd;
    return map;
}

template <class Ch>
std::basic_string_view<Ch> untilNul(std::basic_string_view<Ch> s)
{
    const auto p = s.find(Ch(0));
    return p == s.npos ? s : s.substr(0, p);
}

bool isFourDigits(std::u16string_view s)
{
    if (s.size() != 4) return false;
    for (const auto c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

bool isFourDigits(std::string_view s)
{
    if (s.size() != 4) return false;
    for (const auto c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

template <class Rec, class Ch>
Rec parseRowImpl(std::basic_string_view<Ch> line, int version)
{
    Rec r;
    const auto& map = columnMap(version);
    std::size_t col = 0, start = 0;
    for (;;) {
        const auto tab = line.find(Ch('\t'), start);
        const auto end = tab == line.npos ? line.size() : tab;
        // Columns beyond the map are ignored, and fields without a column stay empty. In version 1
        // the seventh column, index 6, lands in field 7.
        if (col < map.size()) r.f[map[col]].assign(line.substr(start, end - start));
        if (tab == line.npos) break;
        start = tab + 1;
        ++col;
    }
    return r;
}

template <class S>
S displayTextImpl(const TUSRec<S>& r)
{
    using Ch = typename S::value_type;
    // A blank is added before each part even when the part is empty, so a missing town leaves two
    // blanks in a row. Lookups by name compare against exactly this text.
    S out = r[fld::nazwa];
    for (const auto f : {fld::kodPoczt, fld::miejsc, fld::ulica}) {
        out += Ch(' ');
        out += r[f];
    }
    return out;
}

template <class S>
S digitsOf(std::basic_string_view<typename S::value_type> text)
{
    S out;
    // Drops blanks, dashes and a country prefix alike: "PL 12 3456-78" becomes "12345678".
    for (const auto c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// The "name=value" lines of an account listing: one per non-empty field, joined by CR LF.
template <class S>
S accountLines(const TUSRec<S>& r, std::initializer_list<std::pair<const char*, fld::Field>> fields)
{
    using Ch = typename S::value_type;
    S out;
    for (const auto& [name, field] : fields) {
        if (r[field].empty()) continue;
        if (!out.empty()) out += {Ch('\r'), Ch('\n')};
        for (const char* p = name; *p; ++p) out += Ch(*p);
        out += Ch('=');
        out += r[field];
    }
    return out;
}

std::u16string withoutBlanks(std::u16string_view s, bool commasToo)
{
    std::u16string out;
    // Only the ordinary space is removed; tabs and other white space stay.
    for (const auto c : s)
        if (c != u' ' && !(commasToo && c == u',')) out += c;
    return out;
}

bool isLetter(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
    // Takes in the accented Latin letters, such as U+0141 for the Polish L with stroke, and leaves
    // out the multiplication and division signs that lie among them.
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

bool startsWith(std::u16string_view s, std::u16string_view prefix)
{
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal. An
    // empty prefix matches everything, which callers must rule out.
    return s.substr(0, prefix.size()) == prefix;
}

// Value of the first line whose name equals the text without regard to case.
std::u16string valueByName(const TStringList_& list, std::u16string_view text)
{
    const auto key = upper(text);
    // The first match wins among equal names. If its value is empty, the caller cannot tell that
    // from no match and goes on searching.
    for (int i = 0; i < list.Count(); ++i)
        if (upper(list.GetName(i)) == key) return list.GetValueFromIndex(i);
    return {};
}

// Value of the first line whose name, blanks removed and upper-cased, begins the key. A line with an
// empty name is passed over: an empty name begins every key and would answer for any text.
std::u16string valueByNamePrefix(const TStringList_& list, std::u16string_view key)
{
    // The key must arrive already upper-cased and without blanks, since only the names are
    // prepared here. List order decides, not the longest match.
    for (int i = 0; i < list.Count(); ++i) {
        const auto name = upper(withoutBlanks(list.GetName(i), false));
        if (!name.empty() && startsWith(key, name)) return list.GetValueFromIndex(i);
    }
    return {};
}

// The texts on the left are what the listing prints, in this order, and need not equal the column
// headers.
const std::initializer_list<std::pair<const char*, fld::Field>> kWideAccounts = {
    {"konto1", fld::konto1}, {"konto2", fld::konto2}, {"rach_PIT", fld::rach_PIT},
    {"rach_PITSTD", fld::rach_PITSTD}, {"rach_CIT", fld::rach_CIT}, {"rach_VAT", fld::rach_VAT},
    {"rach_VOES", fld::rach_VOES}, {"rach_VIUD_VIND", fld::rach_VIUD_VIND_MOSS},
    {"rach_doch1", fld::rach_doch1}, {"rach_in_d", fld::rach_in_d},
    {"rach_KP_PCC_SD", fld::rach_KP_PCC_SD}, {"rach_MANDATY", fld::rach_MANDATY},
    {"rach_MAN-JNG", fld::rach_MAN_JNG}, {"PCC", fld::PCC}, {"PCCBank", fld::PCCBank},
    {"rach_da", fld::rach_da}, {"rach_daBank", fld::rach_daBank}, {"rach_c", fld::rach_c},
    {"rach_cBank", fld::rach_cBank}, {"rach_o", fld::rach_o}, {"rach_oBank", fld::rach_oBank},
    {"rach_VAT_MOSS", fld::rach_VAT_MOSS}};

// Kept apart from the wide table because the output differs: "rach_PIT-STD" has a dash here, and
// the four bank fields of PCC, rach_da, rach_c and rach_o are not listed.
const std::initializer_list<std::pair<const char*, fld::Field>> kNarrowAccounts = {
    {"konto1", fld::konto1}, {"konto2", fld::konto2}, {"rach_PIT", fld::rach_PIT},
    {"rach_PIT-STD", fld::rach_PITSTD}, {"rach_CIT", fld::rach_CIT}, {"rach_VAT", fld::rach_VAT},
    {"rach_VOES", fld::rach_VOES}, {"rach_VIUD_VIND", fld::rach_VIUD_VIND_MOSS},
    {"rach_doch1", fld::rach_doch1}, {"rach_in_d", fld::rach_in_d},
    {"rach_KP_PCC_SD", fld::rach_KP_PCC_SD}, {"rach_MANDATY", fld::rach_MANDATY},
    {"rach_MAN-JNG", fld::rach_MAN_JNG}, {"PCC", fld::PCC}, {"rach_da", fld::rach_da},
    {"rach_c", fld::rach_c}, {"rach_o", fld::rach_o}, {"rach_VAT_MOSS", fld::rach_VAT_MOSS}};

} // namespace

// The index in this array is the version number and must stay in step with the maps in columnMap.
// The layouts have 9, 19, 21 and 30 columns.
const std::array<std::string, 4>& headerTexts()
{
    static const std::array<std::string, 4> headers = {
        joinTab({"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "rach_fin_jb",
                 "naczelnik", "kod_us"}),
        joinTab({"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "naczelnik",
                 "kod_us", "rach_PIT", "rach_PIT-STD", "rach_CIT", "rach_VAT", "rach_VOES",
                 "rach_VIU-D/VIN-D(MOSS)", "rach_doch1", "rach_in_d", "nazwa_banku_KP_PCC_SD",
                 "rach_KP_PCC_SD", "us_xsd"}),
        joinTab({"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "naczelnik",
                 "kod_us", "rach_PIT", "rach_PIT-STD", "rach_CIT", "rach_VAT", "rach_VOES",
                 "rach_VIU-D/VIN-D(MOSS)", "rach_doch1", "rach_in_d", "nazwa_banku_KP_PCC_SD",
                 "rach_KP_PCC_SD", "rach_MANDATY", "rach_MAN-JNG", "us_xsd"}),
        joinTab({"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "naczelnik",
                 "kod_us", "rach_PIT", "rach_PIT-STD", "rach_CIT", "rach_VAT", "rach_VOES",
                 "rach_VIU-D/VIN-D_MOSS", "rach_doch1", "rach_in_d", "nazwa_banku_KP_PCC_SD",
                 "rach_KP_PCC_SD", "rach_MANDATY", "rach_MAN-JNG", "us_xsd", "PCC", "PCCBank",
                 "rach_da", "rach_daBank", "rach_c", "rach_cBank", "rach_o", "rach_oBank",
                 "rach_VAT_MOSS"}),
    };
    return headers;
}

const std::vector<int>& columnMap(int version)
{
    // Version 0 maps straight through because it has a column at index 6, the place the later
    // layouts skip. Version 3 needs no special last column, since us_xsd is not the last one
    // there. A version out of range gets the map of version 0.
    static const std::array<std::vector<int>, 4> maps = {
        std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8},
        shiftedMap(19, true),
        shiftedMap(21, true),
        shiftedMap(30, false),
    };
    return maps[version >= 0 && version < 4 ? version : 0];
}

int detectVersion(std::string_view line0)
{
    const auto& headers = headerTexts();
    // The whole line must match, so one changed character is enough to miss. An unknown header is
    // then read as version 0, and the caller cannot tell the two apart.
    for (int v = 0; v < 4; ++v)
        if (line0 == headers[v]) return v;
    return 0;
}

int detectVersion(std::u16string_view line0)
{
    // The headers are ASCII: a line with any other character equals none of them.
    std::string narrow;
    for (const auto c : line0) {
        if (c >= 0x80) return 0;
        narrow += static_cast<char>(c);
    }
    return detectVersion(std::string_view(narrow));
}

WideRec parseRow(std::u16string_view line, int version) { return parseRowImpl<WideRec>(line, version); }
NarrowRec parseRow(std::string_view line, int version) { return parseRowImpl<NarrowRec>(line, version); }

// Either sign is enough: a row with the code "1234" but no street is kept, while a heading that
// holds only a name is not.
bool isOfficeRow(const WideRec& r) { return !r[fld::ulica].empty() || isFourDigits(r[fld::kodUS]); }
bool isOfficeRow(const NarrowRec& r) { return !r[fld::ulica].empty() || isFourDigits(r[fld::kodUS]); }

std::u16string displayText(const WideRec& r) { return displayTextImpl(r); }
std::string displayText(const NarrowRec& r) { return displayTextImpl(r); }

// ---- loaders ------------------------------------------------------------------------------------------

std::vector<std::u16string> loadWideLines(const ChunkSource& chunks)
{
    std::u16string text;
    for (int n = 1;; ++n) {
        const auto chunk = chunks(n);
        if (!chunk) break;
        // The chunks are joined before splitting, so a line may run across two of them. Converting
        // each chunk by itself is possible because Windows-1250 uses one byte per character.
        text += from1250(untilNul(*chunk));
    }
    return splitLines(text);
}

std::string TPCharList::GetStrings(int index, int start) const
{
    if (index < 0 || index >= Count()) return {};
    const auto& s = FLines[index];
    // Positions count from 1: "abcdef" from 3 gives "cdef". A start below 1 means the whole line,
    // and one past the end gives an empty text.
    if (start < 1) start = 1;
    if (static_cast<std::size_t>(start) > s.size()) return {};
    return s.substr(start - 1);
}

int TPCharList::PosString(int index, std::string_view substr) const
{
    if (index < 0 || index >= Count()) return 0;
    const auto p = FLines[index].find(substr);
    // The position counts from 1, so 0 is free to mean not found, as it does for a bad index.
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

TPCharList loadNarrowLines(const ChunkSource& chunks)
{
    TPCharList lines;
    std::string rest;
    bool afterCR = false; // the previous byte was a CR: one LF now belongs to that break
    for (int n = 1;; ++n) {
        const auto chunk = chunks(n);
        if (!chunk) break;
        for (const char c : untilNul(*chunk)) {
            if (afterCR) {
                afterCR = false;
                // The flag outlives the chunk, so a CR ending one chunk and an LF opening the next
                // are still one break. An LF without a CR before it is ordinary text: "a\r\nb\rc"
                // gives three lines, "a\nb" gives one.
                if (c == '\n') continue;
            }
            if (c == '\r') {
                lines.Add(std::move(rest));
                // A moved-from string has no guaranteed content, so it is cleared before the next
                // line is collected.
                rest.clear();
                afterCR = true;
            } else {
                rest += c;
            }
        }
    }
    // Picks up a last line that has no CR; text ending in a break adds no empty line.
    if (!rest.empty()) lines.Add(std::move(rest));
    return lines;
}

void toShortString(std::string_view text, unsigned char* buffer256)
{
    // The first byte holds the length, hence the limit of 255 and a buffer of 256 bytes. Longer
    // text is cut, no terminator is written, and the bytes after the text stay as they were.
    const std::size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(buffer256 + 1, text.data(), n);
    buffer256[0] = static_cast<unsigned char>(n);
}

// ---- selection tables --------------------------------------------------------------------------------

template <class Ch, class Record>
const Ch* SelectionTables<Ch, Record>::keep(S text)
{
    // The records hold raw pointers into these strings, so FTexts must not move its elements when
    // it grows, and must live as long as the tables.
    FTexts.push_back(std::move(text));
    return FTexts.back().c_str();
}

template <class Ch, class Record>
Record SelectionTables<Ch, Record>::record(const Ch* w, const Ch* o, uint8_t d)
{
    Record r;
    std::memset(&r, 0, sizeof r);
    r.w = w;
    r.o = o;
    r.d = d;
    return r;
}

template <class Ch, class Record>
void SelectionTables<Ch, Record>::build(const std::vector<const TUSRec<S>*>& rows, const Titles& titles)
{
    const Ch* empty = keep(S());
    // Every table opens with a title entry whose d is 2 and whose w is empty; this is why the
    // lookups start at index 1.
    office.assign(1, record(empty, keep(titles.office), 2));
    head.assign(1, record(empty, keep(titles.head), 2));
    account.assign(1, record(empty, keep(titles.account), 2));
    accountHead.assign(1, record(empty, keep(titles.account), 2));
    for (const auto* r : rows) {
        const Ch* schemaName = keep((*r)[fld::us_xsd]);
        office.push_back(record(schemaName, schemaName, 0));
        // One stored text serves both pointers: o shows it with the leading blank, while w starts
        // one character later and gives the same text without it.
        const Ch* caption = keep(Ch(' ') + displayText(*r));
        office.push_back(record(caption + 1, caption, 0));
        account.push_back(record(keep((*r)[fld::konto1]), keep(displayText(*r)), 0));
        // Offices without a head are left out here, so an index in accountHead does not match the
        // same index in account.
        if (!(*r)[fld::naczelnik].empty()) {
            const Ch* title = keep((*r)[fld::naczelnik]);
            head.push_back(record(title, title, 0));
            accountHead.push_back(record(keep((*r)[fld::konto1]), keep((*r)[fld::naczelnik]), 0));
        }
    }
}

// The member templates are defined in this source file, so the two instances used elsewhere have
// to be generated here.
template class SelectionTables<char16_t, TRTabWyboruWS>;
template class SelectionTables<char, TRTabWyboru>;

// ---- wide side -------------------------------------------------------------------------------------------

WideDirectory::WideDirectory(const ChunkSource& chunks)
{
    FLines->AddStrings(loadWideLines(chunks));
    const auto& lines = FLines->lines();
    FVersion = lines.empty() ? 0 : detectVersion(lines[0]);

    std::vector<WideRec> rows;
    rows.reserve(lines.size());
    FUpperLines.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // One entry per raw line, with an empty one for the header, so an index found in either
        // list names the same line.
        FUpperLines.push_back(i == 0 ? std::u16string() : upper(lines[i]));
        if (i == 0) continue;
        auto r = parseRow(lines[i], FVersion);
        // Rows dropped here are missing from the lists and tables, but findLine still sees them
        // because it searches the raw lines.
        if (!isOfficeRow(r) || r[fld::nazwa].empty()) continue;
        const auto display = displayText(r);
        // Each list pairs a different name with the office code, so one value lookup serves the
        // display text, the schema name and the head.
        FDisplay->Add(display + u'=' + r[fld::kodUS]);
        FSchema->Add(r[fld::us_xsd] + u'=' + r[fld::kodUS]);
        FHeads->Add(r[fld::naczelnik] + u'=' + r[fld::kodUS]);
        rows.push_back(std::move(r));
    }
    std::vector<const WideRec*> indexed;
    // Pointers are taken once rows has its final size, as growth could move the records. They need
    // to last only through build, which copies the texts it keeps.
    for (const auto& r : rows) indexed.push_back(&r);
    FTables.build(indexed, {u"Urzędy skarbowe", u"Naczelnicy urzędów skarbowych", u"Konta urzędów skarbowych"});
}

int WideDirectory::findLine(std::u16string_view needle, bool upperCased) const
{
    const auto& lines = upperCased ? FUpperLines : FLines->lines();
    // Starts after the header, so a hit is at least 1. With upperCased the needle must be
    // upper-cased already. It is found anywhere in the line; callers put a tab in front to tie it
    // to the start of a column.
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].find(needle) != std::u16string::npos) return static_cast<int>(i);
    return -1;
}

std::u16string WideDirectory::byAccount(std::u16string_view konto, bool title) const
{
    const auto digits = digitsOf<std::u16string>(konto);
    if (digits.empty()) return {};
    if (digits.size() == 26) {
        // A number of 26 digits is looked for in every column after the first, so accounts other
        // than konto1 lead to the office too. This way answers the bare name, while the table
        // below answers the full display text.
        const int i = findLine(u'\t' + digits, false);
        if (i > 0) return parseRow(FLines->lines()[i], FVersion)[title ? fld::naczelnik : fld::nazwa];
    }
    const auto& table = title ? FTables.accountHead : FTables.account;
    // Here the digits must equal konto1 as a whole. Offices without that account cannot match,
    // because empty digits were turned away above.
    for (std::size_t k = 1; k < table.size(); ++k)
        if (digits == table[k].w) return table[k].o;
    return {};
}

std::u16string WideDirectory::nazweWgKonta(std::u16string_view konto) const { return byAccount(konto, false); }
std::u16string WideDirectory::naczelnikaWgKonta(std::u16string_view konto) const { return byAccount(konto, true); }

std::u16string WideDirectory::nazweWgKodu(std::u16string_view kod) const
{
    for (int i = 0; i < FDisplay->Count(); ++i)
        if (FDisplay->GetValueFromIndex(i) == kod) return FDisplay->GetName(i);
    return {};
}

std::u16string WideDirectory::naczelnikaWgKodu(std::u16string_view kod) const
{
    for (int i = 0; i < FHeads->Count(); ++i)
        if (FHeads->GetValueFromIndex(i) == kod) return FHeads->GetName(i);
    return {};
}

std::u16string WideDirectory::byText(std::u16string_view nazwa, const std::vector<TRTabWyboruWS>& table) const
{
    const auto key = upper(trim(nazwa));
    // The leading tab means that a hit begins a column other than the first, such as a head's
    // title or a schema name. A name from the first column is left to the table below.
    const int i = findLine(u'\t' + key, true);
    if (i > 0) return parseRow(FLines->lines()[i], FVersion)[fld::konto1];
    for (std::size_t k = 1; k < table.size(); ++k)
        if (startsWith(key, upper(table[k].o))) return table[k].w;
    return {};
}

std::u16string WideDirectory::kontoWgNazwy(std::u16string_view nazwa) const { return byText(nazwa, FTables.account); }
std::u16string WideDirectory::kontoWgNaczelnika(std::u16string_view nazwa) const
{
    return byText(nazwa, FTables.accountHead);
}

std::u16string WideDirectory::kontaWgNazwy(std::u16string_view nazwa) const
{
    const auto key = upper(trim(nazwa));
    int i = findLine(u'\t' + key, true);
    if (i < 0) {
        // When no column begins with the text, the office code serves as a detour: name to code,
        // then code to line.
        const auto code = kodWgNazwyUS(key);
        if (code.empty()) return {};
        i = findLine(u'\t' + code, false);
        if (i < 0) return {};
    }
    return accountLines(parseRow(FLines->lines()[i], FVersion), kWideAccounts);
}

std::u16string WideDirectory::kodWgNazwyUS(std::u16string_view nazwa) const
{
    // Blanks and commas are removed for the prefix search, so "Urząd Skarbowy, Łódź" becomes
    // "URZĄDSKARBOWYŁÓDŹ". The exact search uses the text as given.
    const auto key = upper(withoutBlanks(nazwa, true));
    // Display texts come before schema names, and within each list an exact match comes before a
    // prefix.
    for (const TStringList_* list : {FDisplay.get(), FSchema.get()}) {
        auto code = valueByName(*list, nazwa);
        if (code.empty()) code = valueByNamePrefix(*list, key);
        if (!code.empty()) return code;
    }
    return {};
}

std::u16string WideDirectory::kodWgNazwyNaczelnika(std::u16string_view nazwa) const
{
    auto code = valueByName(*FHeads, nazwa);
    if (!code.empty()) return code;
    auto key = upper(withoutBlanks(nazwa, true));
    // Longer keys lose whatever stands before the first letter, so "1.NACZELNIK" becomes
    // "NACZELNIK". A key without letters ends up empty, and no name can begin it.
    if (key.size() > 4) {
        key = trim(key);
        std::size_t k = 0;
        while (k < key.size() && !isLetter(key[k])) ++k;
        key.erase(0, k);
    }
    return valueByNamePrefix(*FHeads, key);
}

// ---- narrow side ---------------------------------------------------------------------------------------

NarrowDirectory::NarrowDirectory(const ChunkSource& chunks) : FLines(loadNarrowLines(chunks))
{
    FVersion = FLines.Count() == 0 ? 0 : detectVersion(std::string_view(FLines.line(0)));
    std::vector<const NarrowRec*> indexed;
    FRecords.reserve(FLines.Count());
    for (int i = 1; i < FLines.Count(); ++i) {
        auto r = parseRow(std::string_view(FLines.line(i)), FVersion);
        // Rejected lines keep an empty slot, so FRecords[i - 1] belongs to line i. A row without a
        // name is accepted here, unlike on the wide side.
        if (isOfficeRow(r)) FRecords.emplace_back(std::move(r));
        else FRecords.emplace_back(std::nullopt);
    }
    // Runs after the loop because the pointers must refer to records that no longer move.
    for (const auto& r : FRecords)
        if (r) indexed.push_back(&*r);
    FTables.build(indexed, {to1250(u"Urzędy skarbowe"), to1250(u"Naczelnicy urzędów skarbowych"),
                            to1250(u"Konta urzędów skarbowych")});
}

std::string NarrowDirectory::byAccount(std::string_view konto, bool title) const
{
    const auto digits = digitsOf<std::string>(konto);
    if (digits.empty()) return {};
    if (digits.size() == 26) {
        const auto needle = '\t' + digits;
        for (int i = 1; i < FLines.Count(); ++i)
            if (FLines.PosString(i, needle) > 0)
                return parseRow(std::string_view(FLines.line(i)), FVersion)[title ? fld::naczelnik : fld::nazwa];
    }
    const auto& table = title ? FTables.accountHead : FTables.account;
    for (std::size_t k = 1; k < table.size(); ++k)
        if (digits == table[k].w) return table[k].o;
    return {};
}

std::string NarrowDirectory::nazweWgKonta(std::string_view konto) const { return byAccount(konto, false); }
std::string NarrowDirectory::naczelnikaWgKonta(std::string_view konto) const { return byAccount(konto, true); }

std::string NarrowDirectory::exact(std::string_view key, const std::vector<TRTabWyboru>& table)
{
    const auto upperKey = upper1250(key);
    // The whole text must be equal apart from case; unlike the wide side, nothing is trimmed and
    // no longer text is accepted.
    for (std::size_t k = 1; k < table.size(); ++k)
        if (upper1250(table[k].o) == upperKey) return table[k].w;
    return {};
}

std::string NarrowDirectory::kontoWgNazwy(std::string_view nazwa) const { return exact(nazwa, FTables.account); }
std::string NarrowDirectory::kontoWgNaczelnika(std::string_view nazwa) const
{
    return exact(nazwa, FTables.accountHead);
}

std::string NarrowDirectory::kontaWgNazwy(std::string_view nazwa) const
{
    const auto key = upper1250(nazwa);
    const auto occurs = [&key](const std::string& field) {
        // An empty field is turned away because an empty text is found in every key.
        return !field.empty() && key.find(upper1250(field)) != std::string::npos;
    };
    for (const auto& r : FRecords) {
        if (!r) continue;
        // The key is either the schema name or free text holding town, street and name in any
        // order. "Urząd X, Polna 1, 00-001 Łódź" finds the office whose three fields are "Urząd
        // X", "Polna 1" and "Łódź"; the first such record answers.
        if (upper1250((*r)[fld::us_xsd]) == key ||
            (occurs((*r)[fld::miejsc]) && occurs((*r)[fld::ulica]) && occurs((*r)[fld::nazwa])))
            return accountLines(*r, kNarrowAccounts);
    }
    return {};
}

} // namespace urvena
