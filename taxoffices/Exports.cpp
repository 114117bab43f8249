// The exported C functions of Urvena.D32. Every export catches everything: a failure gives the empty
// result (or a null table and a zero count), never an error in the caller.
#define URVENA_BUILDING 1
#include "taxoffices/Urvena.h"

#include "taxoffices/Directory.h"
#include "taxoffices/Text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

using namespace urvena;

namespace {

// Each side is built once, on the first call that needs it, and kept until the library is unloaded.
const WideDirectory& wide()
{
    static std::once_flag once;
    static std::unique_ptr<WideDirectory> directory;
    std::call_once(once, [] { directory = std::make_unique<WideDirectory>(embeddedChunks()); });
    return *directory;
}

const NarrowDirectory& narrow()
{
    static std::once_flag once;
    static std::unique_ptr<NarrowDirectory> directory;
    std::call_once(once, [] { directory = std::make_unique<NarrowDirectory>(embeddedChunks()); });
    return *directory;
}

std::u16string_view wideArg(const char16_t* s)
{
    return s ? std::u16string_view(s) : std::u16string_view();
}

std::string_view narrowArg(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Stores a copy of the text in the caller's variable, releasing what it held; empty gives NULL.
void storeWide(char16_t** result, std::u16string_view text)
{
    if (!result) return;
    std::free(*result);
    *result = nullptr;
    if (text.empty()) return;
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    *result = copy;
}

void storeNarrow(char** result, std::string_view text)
{
    if (!result) return;
    std::free(*result);
    *result = nullptr;
    if (text.empty()) return;
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    *result = copy;
}

// A wide lookup: clear the result; an empty argument answers at once without loading anything.
template <class Lookup>
void wideLookup(char16_t** result, const char16_t* arg, Lookup lookup) noexcept
{
    try {
        storeWide(result, {});
        const auto a = wideArg(arg);
        if (a.empty() || !result) return;
        storeWide(result, lookup(wide(), a));
    } catch (...) {
        if (result) storeWide(result, {});
    }
}

template <class Lookup>
void narrowLookup(char** result, const char* arg, Lookup lookup) noexcept
{
    try {
        storeNarrow(result, {});
        const auto a = narrowArg(arg);
        if (a.empty() || !result) return;
        storeNarrow(result, lookup(narrow(), a));
    } catch (...) {
        if (result) storeNarrow(result, {});
    }
}

// A short-string lookup: the length-prefixed argument through the narrow twin, the result written
// into the caller's 256 bytes, cut to 255 characters.
template <class Lookup>
void shortLookup(unsigned char* result, const unsigned char* arg, Lookup lookup) noexcept
{
    if (!result) return;
    result[0] = 0;
    try {
        if (!arg || arg[0] == 0) return;
        const std::string_view a(reinterpret_cast<const char*>(arg + 1), arg[0]);
        toShortString(lookup(narrow(), a), result);
    } catch (...) {
        result[0] = 0;
    }
}

void handOut(IStringList** result, TStringList_* (WideDirectory::*which)() const) noexcept
{
    if (!result) return;
    try {
        if (*result) reinterpret_cast<TStringList_*>(*result)->Release();
        *result = nullptr;
        TStringList_* list = (wide().*which)();
        list->AddRef();
        *result = reinterpret_cast<IStringList*>(list);
    } catch (...) {
        *result = nullptr;
    }
}

template <class Table>
auto tableStart(Table table) noexcept -> decltype(table())
{
    try {
        return table();
    } catch (...) {
        return nullptr;
    }
}

template <class Count>
int32_t tableCount(Count count) noexcept
{
    try {
        return static_cast<int32_t>(count());
    } catch (...) {
        return 0;
    }
}

TStringList_* list(IStringList* l) { return reinterpret_cast<TStringList_*>(l); }

template <class Get>
void listText(char16_t** result, IStringList* l, Get get) noexcept
{
    try {
        storeWide(result, {});
        if (l && result) storeWide(result, get(*list(l)));
    } catch (...) {
        if (result) storeWide(result, {});
    }
}

} // namespace

extern "C" {

// ---- wide family -------------------------------------------------------------------------------------

void listaUS(IStringList** result) { handOut(result, &WideDirectory::lines); }
void listaKodowUS(IStringList** result) { handOut(result, &WideDirectory::displayList); }
void listaKodowNaczelnikowUS(IStringList** result) { handOut(result, &WideDirectory::headList); }

PTabWyboruWS TabWyboru_USNazwaWS(void)
{
    return tableStart([] { return const_cast<PTabWyboruWS>(wide().tables().office.data()); });
}
PTabWyboruWS TabWyboru_USNaczelnikWS(void)
{
    return tableStart([] { return const_cast<PTabWyboruWS>(wide().tables().head.data()); });
}
PTabWyboruWS TabWyboru_USKontoWS(void)
{
    return tableStart([] { return const_cast<PTabWyboruWS>(wide().tables().account.data()); });
}
int32_t ileRek_USNazwaWS(void) { return tableCount([] { return wide().tables().office.size(); }); }
int32_t ileRek_USNaczelnikWS(void) { return tableCount([] { return wide().tables().head.size(); }); }
int32_t ileRek_USKontoWS(void) { return tableCount([] { return wide().tables().account.size(); }); }
int32_t ileRek_USKontoNaczelnikaWS(void)
{
    return tableCount([] { return wide().tables().accountHead.size(); });
}

void DajNazweUSWgKontaWS(char16_t** result, const char16_t* konto)
{
    wideLookup(result, konto, [](const WideDirectory& d, auto a) { return d.nazweWgKonta(a); });
}
void DajNaczelnikaUSWgKontaWS(char16_t** result, const char16_t* konto)
{
    wideLookup(result, konto, [](const WideDirectory& d, auto a) { return d.naczelnikaWgKonta(a); });
}
void DajNazweUSWgKoduWS(char16_t** result, const char16_t* kod)
{
    wideLookup(result, kod, [](const WideDirectory& d, auto a) { return d.nazweWgKodu(a); });
}
void DajNaczelnikaUSWgKoduWS(char16_t** result, const char16_t* kod)
{
    wideLookup(result, kod, [](const WideDirectory& d, auto a) { return d.naczelnikaWgKodu(a); });
}
void DajKontoUSWgNazwyWS(char16_t** result, const char16_t* nazwa)
{
    wideLookup(result, nazwa, [](const WideDirectory& d, auto a) { return d.kontoWgNazwy(a); });
}
void DajKontoUSWgNaczelnikaWS(char16_t** result, const char16_t* nazwa)
{
    wideLookup(result, nazwa, [](const WideDirectory& d, auto a) { return d.kontoWgNaczelnika(a); });
}
void DajKontaUSWgNazwyWS(char16_t** result, const char16_t* nazwa)
{
    wideLookup(result, nazwa, [](const WideDirectory& d, auto a) { return d.kontaWgNazwy(a); });
}
void DajKodUSWgNazwyUSWS(char16_t** result, const char16_t* nazwa)
{
    wideLookup(result, nazwa, [](const WideDirectory& d, auto a) { return d.kodWgNazwyUS(a); });
}
void DajKodUSWgNazwyNaczelnikaUSWS(char16_t** result, const char16_t* nazwa)
{
    wideLookup(result, nazwa, [](const WideDirectory& d, auto a) { return d.kodWgNazwyNaczelnika(a); });
}

// ---- narrow family -----------------------------------------------------------------------------------

PTabWyboru DajListeUS_Nazwa(void)
{
    return tableStart([] { return const_cast<PTabWyboru>(narrow().tables().office.data()); });
}
PTabWyboru DajListeUS_Naczelnik(void)
{
    return tableStart([] { return const_cast<PTabWyboru>(narrow().tables().head.data()); });
}
PTabWyboru DajListeUS_Konto(void)
{
    return tableStart([] { return const_cast<PTabWyboru>(narrow().tables().account.data()); });
}
int32_t IleRekUS_Nazwa(void) { return tableCount([] { return narrow().tables().office.size(); }); }
int32_t IleRekUS_Naczelnik(void) { return tableCount([] { return narrow().tables().head.size(); }); }
int32_t IleRekUS_Konto(void) { return tableCount([] { return narrow().tables().account.size(); }); }
int32_t IleRekUS_KontoNaczelnika(void)
{
    return tableCount([] { return narrow().tables().accountHead.size(); });
}

void DajNazweUSWgKonta(char** result, const char* konto)
{
    narrowLookup(result, konto, [](const NarrowDirectory& d, auto a) { return d.nazweWgKonta(a); });
}
void DajNaczelnikaUSWgKonta(char** result, const char* konto)
{
    narrowLookup(result, konto, [](const NarrowDirectory& d, auto a) { return d.naczelnikaWgKonta(a); });
}
void DajKontoUSWgNazwy(char** result, const char* nazwa)
{
    narrowLookup(result, nazwa, [](const NarrowDirectory& d, auto a) { return d.kontoWgNazwy(a); });
}
void DajKontoUSWgNaczelnika(char** result, const char* nazwa)
{
    narrowLookup(result, nazwa, [](const NarrowDirectory& d, auto a) { return d.kontoWgNaczelnika(a); });
}
void DajKontaUSWgNazwy(char** result, const char* nazwa)
{
    narrowLookup(result, nazwa, [](const NarrowDirectory& d, auto a) { return d.kontaWgNazwy(a); });
}

// One function under two names.
void DajNazweUSWgKontaAnsi(char**, const char*) __attribute__((alias("DajNazweUSWgKonta")));
void DajNaczelnikaUSWgKontaAnsi(char**, const char*) __attribute__((alias("DajNaczelnikaUSWgKonta")));
void DajKontoUSWgNazwyAnsi(char**, const char*) __attribute__((alias("DajKontoUSWgNazwy")));
void DajKontoUSWgNaczelnikaAnsi(char**, const char*) __attribute__((alias("DajKontoUSWgNaczelnika")));
void DajKontaUSWgNazwyAnsi(char**, const char*) __attribute__((alias("DajKontaUSWgNazwy")));

// ---- short strings -----------------------------------------------------------------------------------

void DajNazweUSWgKontaAktual(unsigned char* result256, const unsigned char* konto)
{
    shortLookup(result256, konto, [](const NarrowDirectory& d, auto a) { return d.nazweWgKonta(a); });
}
void DajNaczelnikaUSWgKontaAktual(unsigned char* result256, const unsigned char* konto)
{
    shortLookup(result256, konto, [](const NarrowDirectory& d, auto a) { return d.naczelnikaWgKonta(a); });
}
void DajKontoUSWgNazwyAktual(unsigned char* result256, const unsigned char* nazwa)
{
    shortLookup(result256, nazwa, [](const NarrowDirectory& d, auto a) { return d.kontoWgNazwy(a); });
}
void DajKontaUSWgNazwyAktual(unsigned char* result256, const unsigned char* nazwa)
{
    shortLookup(result256, nazwa, [](const NarrowDirectory& d, auto a) { return d.kontaWgNazwy(a); });
}
void DajKontoUSWgNaczelnikaAktual(unsigned char* result256, const unsigned char* nazwa)
{
    shortLookup(result256, nazwa, [](const NarrowDirectory& d, auto a) { return d.kontoWgNaczelnika(a); });
}

// ---- releasing results -------------------------------------------------------------------------------

void UrvenaFreeWS(char16_t* text) { std::free(text); }
void UrvenaFreeA(char* text) { std::free(text); }

// ---- IStringList -------------------------------------------------------------------------------------

int32_t IStringList_AddRef(IStringList* l) { return l ? list(l)->AddRef() : 0; }
int32_t IStringList_Release(IStringList* l) { return l ? list(l)->Release() : 0; }
int32_t IStringList_Count(IStringList* l) { return l ? list(l)->Count() : 0; }

void IStringList_GetStrings(char16_t** result, IStringList* l, int32_t index)
{
    listText(result, l, [index](const TStringList_& s) { return s.GetStrings(index); });
}
void IStringList_GetName(char16_t** result, IStringList* l, int32_t index)
{
    listText(result, l, [index](const TStringList_& s) { return s.GetName(index); });
}
void IStringList_GetValueFromIndex(char16_t** result, IStringList* l, int32_t index)
{
    listText(result, l, [index](const TStringList_& s) { return s.GetValueFromIndex(index); });
}
void IStringList_GetValue(char16_t** result, IStringList* l, const char16_t* name)
{
    listText(result, l, [name](const TStringList_& s) { return s.GetValue(wideArg(name)); });
}
void IStringList_GetText(char16_t** result, IStringList* l)
{
    listText(result, l, [](const TStringList_& s) { return s.GetText(); });
}

int32_t IStringList_IndexOf(IStringList* l, const char16_t* text)
{
    try {
        return l ? list(l)->IndexOf(wideArg(text)) : -1;
    } catch (...) {
        return -1;
    }
}

int32_t IStringList_IndexOfName(IStringList* l, const char16_t* name)
{
    try {
        return l ? list(l)->IndexOfName(wideArg(name)) : -1;
    } catch (...) {
        return -1;
    }
}

int32_t IStringList_GetCaseSensitive(IStringList* l) { return l && list(l)->GetCaseSensitive() ? -1 : 0; }
int32_t IStringList_GetSorted(IStringList* l) { return l && list(l)->GetSorted() ? -1 : 0; }
char16_t IStringList_GetNameValueSeparator(IStringList* l) { return l ? list(l)->NameValueSeparator() : 0; }

} // extern "C"
