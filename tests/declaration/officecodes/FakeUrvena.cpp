// A stand-in for the tax-office directory library with a few offices whose postal code and town are
// filled. Its code list is exported under the name "ListaKodowUS" only. It counts the lists it has
// handed out and not yet seen released.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Hands out fixed office data through C functions, lists as reference-counted objects and texts as
// malloc'd UTF-16 copies. Lists come from makeList, which raises gLiveLists, and whoever drops the
// last reference deletes the list and lowers the counter again. Functions with a result slot let
// go of what the slot holds before filling it, so a slot must start as null and can then be passed
// again.
struct IStringList {
    int refs = 1;
    std::vector<std::u16string> lines;
};

namespace {

int gLiveLists = 0;

IStringList* makeList(std::vector<std::u16string> lines)
{
    auto* l = new IStringList;
    l->lines = std::move(lines);
    ++gLiveLists;
    return l;
}

// The old text goes to free, so the slot must hold null or a malloc'd block.
void store(char16_t** result, const std::u16string& text)
{
    std::free(*result);
    *result = nullptr;
    // An empty text comes back as null, which is also how the code lookups answer an unknown name.
    if (text.empty()) return;
    // One unit more than the text for the terminator: "0415" takes 5 units, 10 bytes.
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    *result = copy;
}

struct Rec {
    const char16_t* w;
    const char16_t* o;
    uint8_t d;
    uint8_t zapas[11];
};

const Rec kOffices[] = {{u"", u"Urzędy skarbowe", 2, {}},
                        {u"URZĄD SKARBOWY W TORUNIU", u"URZĄD SKARBOWY W TORUNIU", 0, {}},
                        {u"URZĄD SKARBOWY W ZAKOPANEM", u"URZĄD SKARBOWY W ZAKOPANEM", 0, {}}};
const Rec kHeads[] = {{u"", u"Naczelnicy urzędów skarbowych", 2, {}},
                      {u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU", u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU", 0, {}}};

} // namespace

extern "C" {

// A header, a province heading and three offices. The second office lacks postal code and town,
// and the third ends before the kod_us column.
void listaUS(IStringList** result)
{
    if (*result && --(*result)->refs == 0) {
        delete *result;
        --gLiveLists;
    }
    *result = makeList({u"nazwa\tulica\tkod_poczt\tmiasto\tnazwa_banku\trach_doch\tnaczelnik\tkod_us",
                        u"województwo kujawsko-pomorskie",
                        u"Urząd Skarbowy\tul. Leśna 5\t87-100\tToruń\t\t\tNaczelnik Urzędu Skarbowego w Toruniu\t0415",
                        u"Drugi Urząd Skarbowy\tul. Polna 1\t\t\t\t\tNaczelnik\t9998",
                        u"Trzeci Urząd Skarbowy\tul. Krótka 2\t11-111\tKrótkowo\t\t\tNaczelnik"});
}

void ListaKodowUS(IStringList** result)
{
    if (*result && --(*result)->refs == 0) {
        delete *result;
        --gLiveLists;
    }
    *result = makeList({u"URZĄD SKARBOWY W TORUNIU=0415", u"URZĄD SKARBOWY W ZAKOPANEM=1218"});
}

Rec* TabWyboru_USNazwaWS() { return const_cast<Rec*>(kOffices); }
Rec* TabWyboru_USNaczelnikWS() { return const_cast<Rec*>(kHeads); }
// The tables carry no end mark, so these literals must change together with the rows of kOffices
// and kHeads.
int32_t ileRek_USNazwaWS() { return 3; }
int32_t ileRek_USNaczelnikWS() { return 2; }

void DajKodUSWgNazwyUSWS(char16_t** result, const char16_t* nazwa)
{
    // A null name becomes an empty one and matches nothing; the comparison is exact, including
    // case.
    const std::u16string n = nazwa ? nazwa : u"";
    store(result, n == u"URZĄD SKARBOWY W TORUNIU" ? u"0415" : n == u"URZĄD SKARBOWY W ZAKOPANEM" ? u"1218" : u"");
}

void DajKodUSWgNazwyNaczelnikaUSWS(char16_t** result, const char16_t* nazwa)
{
    const std::u16string n = nazwa ? nazwa : u"";
    store(result, n == u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU" ? u"0202" : u"");
}

int32_t IStringList_Release(IStringList* list)
{
    // Kept in a local because the list may be gone by the return.
    const int left = --list->refs;
    if (left == 0) {
        delete list;
        --gLiveLists;
    }
    return left;
}

int32_t IStringList_Count(IStringList* list) { return static_cast<int32_t>(list->lines.size()); }

void IStringList_GetStrings(char16_t** result, IStringList* list, int32_t index)
{
    // An index outside the list, negative ones included, gives null through store's empty case.
    store(result, index >= 0 && index < static_cast<int32_t>(list->lines.size()) ? list->lines[index] : u"");
}

void UrvenaFreeWS(char16_t* text) { std::free(text); }

int32_t FakeUrvena_LiveLists() { return gLiveLists; }

} // extern "C"
