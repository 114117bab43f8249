/*
 * Builds small tab-separated directory texts in any of the four header versions, so a directory
 * can be tested without the embedded data. The column lists drive everything: a row is filled by
 * looking up each column name of the version, then encoded in Windows-1250 and joined with tabs.
 * The full text puts such rows together with a group row, an empty row and a repeated code. A
 * chunk source can then hand a text out in numbered pieces.
 */
#pragma once
// Small directory texts for the tests, written out here independently of the library's own tables.
#include "taxoffices/Directory.h"
#include "taxoffices/Text.h"

#include <map>
#include <string>
#include <vector>

namespace fixtures {

// Column names of the four header versions, as the directory files write them.
inline const std::vector<std::vector<std::string>>& headerColumns()
{
    // The index is the version, 0 to 3, and the order of the names is the order of the cells; the
    // versions have 9, 19, 21 and 30 columns. Version 3 also spells the MOSS column differently
    // from versions 1 and 2. Built once, on the first call.
    static const std::vector<std::vector<std::string>> h = {
        {"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "rach_fin_jb", "naczelnik", "kod_us"},
        {"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "naczelnik", "kod_us", "rach_PIT",
         "rach_PIT-STD", "rach_CIT", "rach_VAT", "rach_VOES", "rach_VIU-D/VIN-D(MOSS)", "rach_doch1", "rach_in_d",
         "nazwa_banku_KP_PCC_SD", "rach_KP_PCC_SD", "us_xsd"},
        {"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "naczelnik", "kod_us", "rach_PIT",
         "rach_PIT-STD", "rach_CIT", "rach_VAT", "rach_VOES", "rach_VIU-D/VIN-D(MOSS)", "rach_doch1", "rach_in_d",
         "nazwa_banku_KP_PCC_SD", "rach_KP_PCC_SD", "rach_MANDATY", "rach_MAN-JNG", "us_xsd"},
        {"nazwa", "ulica", "kod_poczt", "miasto", "nazwa_banku", "rach_doch", "naczelnik", "kod_us", "rach_PIT",
         "rach_PIT-STD", "rach_CIT", "rach_VAT", "rach_VOES", "rach_VIU-D/VIN-D_MOSS", "rach_doch1", "rach_in_d",
         "nazwa_banku_KP_PCC_SD", "rach_KP_PCC_SD", "rach_MANDATY", "rach_MAN-JNG", "us_xsd", "PCC", "PCCBank",
         "rach_da", "rach_daBank", "rach_c", "rach_cBank", "rach_o", "rach_oBank", "rach_VAT_MOSS"},
    };
    return h;
}

inline std::string join(const std::vector<std::string>& cols, const std::string& sep)
{
    std::string out;
    // The separator goes between cells only, and empty cells keep their place: "a", "" and "b"
    // give "a", two tabs, "b".
    for (std::size_t i = 0; i < cols.size(); ++i) out += (i ? sep : "") + cols[i];
    return out;
}

inline std::string cp1250(const std::string& utf8) { return urvena::to1250(urvena::fromUtf8(utf8)); }

// One line of a version's layout: the named columns filled (UTF-8 in, Windows-1250 out).
inline std::string row(int version, const std::map<std::string, std::string>& values)
{
    std::vector<std::string> cols;
    // Walks the version's columns, not the map, so a value whose column the version lacks is
    // dropped silently. That lets one map serve all versions: "rach_fin_jb" lands in version 0
    // only, "us_xsd" in versions 1 to 3. The version is not range-checked.
    for (const auto& name : headerColumns()[version]) {
        const auto it = values.find(name);
        // A column without a value still gets an empty cell; otherwise the later cells would shift
        // to the left.
        cols.push_back(it == values.end() ? std::string() : cp1250(it->second));
    }
    return join(cols, "\t");
}

inline const char* kAccountBoleslawiec = "12101000710000222222000000"; // konto1
inline const char* kAccountInD = "55101000712223147244000000";         // rach_in_d
inline const char* kAccountSecond = "98101000710000222222000001";      // rach_doch (rach_fin_jb in v0)

// A directory text of the given version: header, a group row, three offices (the third without a
// head-of-office title), an empty row, and a repeated office code; CR LF throughout.
inline std::string directory(int version)
{
    std::vector<std::string> lines = {join(headerColumns()[version], "\t")};
    // A group row has text in its first cell only. The tabs are one fewer than the columns, 29 in
    // version 3, so the row is as wide as the header.
    lines.push_back(cp1250("województwo dolnośląskie - Izba Skarbowa we Wrocławiu") +
                    std::string(headerColumns()[version].size() - 1, '\t'));
    std::map<std::string, std::string> first = {
        {"nazwa", "Urząd Skarbowy"}, {"ulica", "ul. Kościuszki 1"}, {"kod_poczt", "59-700"},
        {"miasto", "Bolesławiec"}, {"nazwa_banku", "NBP O/O Wrocław"}, {"rach_doch", kAccountBoleslawiec},
        {"rach_fin_jb", kAccountSecond}, {"naczelnik", "Naczelnik Urzędu Skarbowego w Bolesławcu"},
        {"kod_us", "0202"}, {"rach_in_d", kAccountInD}, {"us_xsd", "Urząd Skarbowy w Bolesławcu"}};
    lines.push_back(row(version, first));
    lines.push_back(row(version, {{"nazwa", "Pierwszy Urząd Skarbowy"}, {"ulica", "ul. Grunwaldzka 4"},
                                  {"kod_poczt", "50-001"}, {"miasto", "Wrocław"}, {"rach_doch", "11"},
                                  {"naczelnik", "Naczelnik Pierwszego Urzędu Skarbowego we Wrocławiu"},
                                  {"kod_us", "0223"}, {"us_xsd", "Pierwszy Urząd Skarbowy we Wrocławiu"}}));
    // The city is Lublin but "us_xsd" names Lubartów, so a result shows which of the two columns
    // it came from.
    lines.push_back(row(version, {{"nazwa", "Urząd Skarbowy"}, {"ulica", "ul. Lipowa 3"}, {"kod_poczt", "20-020"},
                                  {"miasto", "Lublin"}, {"rach_doch", "22"}, {"kod_us", "0609"},
                                  {"us_xsd", "Urząd Skarbowy w Lubartowie"}}));
    lines.push_back(std::string(headerColumns()[version].size() - 1, '\t'));
    // Repeats code 0609 with another name and, unlike the row before, with a head's title, so a
    // test can tell which of the two rows a lookup used.
    lines.push_back(row(version, {{"nazwa", "Drugi Urząd Skarbowy"}, {"ulica", "ul. Druga 2"},
                                  {"kod_poczt", "20-021"}, {"miasto", "Lublin"},
                                  {"naczelnik", "Naczelnik Drugiego Urzędu"}, {"kod_us", "0609"},
                                  {"us_xsd", "Drugi Urząd Skarbowy w Lublinie"}}));
    // The join leaves the last line open, so its CR LF is added here.
    return join(lines, "\r\n") + "\r\n";
}

// A chunk source over the given pieces.
inline urvena::ChunkSource chunks(std::vector<std::string> pieces)
{
    // The closure owns the pieces and the views point into it, so a view is valid only while the
    // source it came from lives.
    return [pieces = std::move(pieces)](int n) -> std::optional<std::string_view> {
        // Pieces are numbered from 1. With two pieces, 1 and 2 give text, while 0 and 3 give
        // nothing, which marks the end.
        if (n < 1 || n > static_cast<int>(pieces.size())) return std::nullopt;
        return std::string_view(pieces[n - 1]);
    };
}

inline std::u16string u(const std::string& utf8) { return urvena::fromUtf8(utf8); }

} // namespace fixtures
