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
#include <string>
#include <vector>

using namespace urvena;

namespace {

// Each side is built once, on the first call that needs it, and kept until the library is unloaded.
const WideDirectory& wide()
{
    static std::once_flag once;
    static std::unique_ptr<WideDirectory> directory;
    // Concurrent first calls wait here for one build. If the constructor throws, the flag stays
    // unset, so this call fails through the caller's catch and the next one tries the build again.
    std::call_once(once, [] { directory = std::make_unique<WideDirectory>(embeddedChunks()); });
    return *directory;
}

const NarrowDirectory& narrow()
{
    // Separate from the wide side: using only one family of functions builds only that family's
    // directory.
    static std::once_flag once;
    static std::unique_ptr<NarrowDirectory> directory;
    std::call_once(once, [] { directory = std::make_unique<NarrowDirectory>(embeddedChunks()); });
    return *directory;
}

std::u16string_view wideArg(const char16_t* s)
{
    // NULL becomes an empty view, so a NULL argument and an empty text behave alike in the
    // functions below.
    return s ? std::u16string_view(s) : std::u16string_view();
}

std::string_view narrowArg(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Stores a copy of the text in the caller's variable, releasing what it held; empty gives NULL.
void storeWide(char16_t** result, std::u16string_view text)
{
    if (!result) return;
    // The old block is freed before the new text is copied, so text must not point into it. The
    // variable must hold NULL or a block from malloc on entry, since free gets whatever is there.
    std::free(*result);
    *result = nullptr;
    if (text.empty()) return;
    // One extra element for the closing NUL: a text of 5 characters takes (5 + 1) * 2 = 12 bytes.
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    // When memory runs out the variable stays NULL, the same as for an empty text.
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    *result = copy;
}

void storeNarrow(char** result, std::string_view text)
{
    if (!result) return;
    // Same contract as storeWide: NULL or a malloc block on entry, and text must not lie inside
    // that block.
    std::free(*result);
    *result = nullptr;
    if (text.empty()) return;
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    // A view carries no terminator of its own, so the NUL that C callers rely on is written here.
    copy[text.size()] = 0;
    *result = copy;
}

// A wide lookup: clear the result; an empty argument answers at once without loading anything.
template <class Lookup>
void wideLookup(char16_t** result, const char16_t* arg, Lookup lookup) noexcept
{
    try {
        // Clearing comes first so that every later exit leaves NULL rather than an earlier answer.
        // It also frees the old block before arg is read, so arg must not be the text held in
        // *result.
        storeWide(result, {});
        const auto a = wideArg(arg);
        // With no variable to fill, the directory is not built either.
        if (a.empty() || !result) return;
        // The lookup's string is a temporary that lives until the end of this statement, long
        // enough for storeWide to copy it.
        storeWide(result, lookup(wide(), a));
    } catch (...) {
        // Storing an empty text only frees and clears, with no allocation, so nothing can throw
        // out of this handler.
        if (result) storeWide(result, {});
    }
}

template <class Lookup>
void narrowLookup(char** result, const char* arg, Lookup lookup) noexcept
{
    try {
        // The same order as in wideLookup: clear, test the argument, and only then touch the
        // directory.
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
    // Length 0 makes the answer empty for every early return. It is written before arg is read, so
    // both must be separate buffers: a shared one would already look empty.
    result[0] = 0;
    try {
        if (!arg || arg[0] == 0) return;
        // The first byte is the length, so no NUL is needed: the bytes 3, 'a', 'b', 'c' give the
        // view "abc". One byte also limits the argument to 255 characters.
        const std::string_view a(reinterpret_cast<const char*>(arg + 1), arg[0]);
        toShortString(lookup(narrow(), a), result);
    } catch (...) {
        // Resets the length in case the failure came after part of the result was written.
        result[0] = 0;
    }
}

// Stores a new list in the caller's variable, releasing the list it held; a failure leaves NULL.
template <class Make>
void storeList(IStringList** result, Make make) noexcept
{
    if (!result) return;
    try {
        // The variable must hold NULL or a valid list on entry. The old list loses one reference
        // before the new one is made, so it is given up even when making the new one fails.
        if (*result) reinterpret_cast<TStringList_*>(*result)->Release();
        *result = nullptr;
        *result = make()->asInterface();
    } catch (...) {
        *result = nullptr;
    }
}

// Each caller gets a list of its own, a copy of the library's, so a change never reaches the lookups.
void handOut(IStringList** result, TStringList_* (WideDirectory::*which)() const) noexcept
{
    // The call to wide() sits inside the lambda so that it runs within storeList's try block: a
    // failed first build then leaves NULL instead of ending the process through noexcept.
    storeList(result, [which] { return TStringList_::copyOf(*(wide().*which)()); });
}

// Runs the getter under a catch and returns its pointer. The pointer leads into the directory's
// own vector, so the caller must not free it, and it lasts as long as the directory does.
template <class Table>
auto tableStart(Table table) noexcept -> decltype(table())
{
    try {
        return table();
    } catch (...) {
        return nullptr;
    }
}

// Getter for the number of records that goes with tableStart. The table pointer of an empty table
// is not certain to be NULL, so callers should go by this count.
template <class Count>
int32_t tableCount(Count count) noexcept
{
    try {
        return static_cast<int32_t>(count());
    } catch (...) {
        return 0;
    }
}

// Turns the public handle back into the list object, the reverse of asInterface. It checks
// nothing, so callers test for NULL first.
TStringList_* list(IStringList* l) { return reinterpret_cast<TStringList_*>(l); }

// listCall passes the list's own sl codes to the caller without translating them, so both sets
// must have equal values. A change in one set alone stops the build here.
static_assert(ISTRINGLIST_OK == slOk && ISTRINGLIST_NOT_FOUND == slNotFound &&
              ISTRINGLIST_ERR_INDEX == slErrIndex && ISTRINGLIST_ERR_DUPLICATE == slErrDuplicate &&
              ISTRINGLIST_ERR_SORTED == slErrSorted && ISTRINGLIST_ERR_FILE == slErrFile &&
              ISTRINGLIST_ERR_ARGUMENT == slErrArgument && ISTRINGLIST_ERR_FAILED == slErrFailed);

// Fetches a text property of a list into the caller's variable. A NULL list, an empty text and a
// failure all come out as NULL.
template <class Get>
void listText(char16_t** result, IStringList* l, Get get) noexcept
{
    try {
        storeWide(result, {});
        // The getter runs only when there is a list to ask and a variable to fill.
        if (l && result) storeWide(result, get(*list(l)));
    } catch (...) {
        if (result) storeWide(result, {});
    }
}

// A list method with a number as its result: a NULL list gives onNull, a failure ISTRINGLIST_ERR_FAILED.
template <class Call>
int32_t listCall(IStringList* l, Call call, int32_t onNull = ISTRINGLIST_ERR_ARGUMENT) noexcept
{
    // Tested before the try block because call receives a reference, which must not be formed from
    // NULL.
    if (!l) return onNull;
    try {
        return call(*list(l));
    } catch (...) {
        return ISTRINGLIST_ERR_FAILED;
    }
}

// A list method without a result, called with the arguments: ISTRINGLIST_OK once done.
template <class... Params, class... Args>
int32_t listDo(IStringList* l, void (TStringList_::*method)(Params...), Args... args) noexcept
{
    // Params and Args are separate packs so that the types may differ, for example a method taking
    // a const reference called with a plain value. The lambda refers to args, which outlive it
    // because listCall runs it at once.
    return listCall(l, [&](TStringList_& s) {
        (s.*method)(args...);
        return int32_t(ISTRINGLIST_OK);
    });
}

// True is -1, with all bits set, so callers should test for nonzero and not compare with 1.
int32_t boolean(bool b) { return b ? -1 : 0; }

// A yes/no property as the host's Boolean; a NULL list gives no.
int32_t listFlag(IStringList* l, bool (TStringList_::*get)() const) noexcept
{
    // The && stops at a NULL list, so the getter is never called on it.
    return boolean(l && (list(l)->*get)());
}

// Stores a block from malloc in the caller's variable, releasing the block it held.
template <class T>
void storeArray(T** result, int32_t* count, T* block, std::size_t n)
{
    // result must not be NULL here; the callers check that. The block passes to the caller's
    // variable, and a NULL block with n = 0 serves to clear it.
    std::free(*result);
    *result = block;
    // The count is optional; a caller that needs no number passes NULL.
    if (count) *count = static_cast<int32_t>(n);
}

// One block: the element pointers, then the NUL-terminated texts they point to.
char16_t** stringArray(const std::vector<std::u16string>& lines)
{
    // Room for the pointers first, then each text with its NUL. With 8-byte pointers the lines
    // "ab" and "c" take 2 * 8 + (3 + 2) * 2 = 26 bytes.
    std::size_t bytes = lines.size() * sizeof(char16_t*);
    for (const auto& s : lines) bytes += (s.size() + 1) * sizeof(char16_t);
    auto* block = static_cast<char16_t**>(std::malloc(bytes));
    if (!block) return nullptr;
    // The texts start right after the last pointer. Keeping the pointers in front leaves them
    // aligned, and char16_t needs no stricter alignment than they do.
    auto* text = reinterpret_cast<char16_t*>(block + lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The address is taken before text moves on; after the copy, text steps over the
        // characters and the NUL to the start of the next line.
        block[i] = text;
        std::memcpy(text, lines[i].data(), lines[i].size() * sizeof(char16_t));
        text += lines[i].size();
        *text++ = 0;
    }
    // The texts lie in the same block, so one free of the returned pointer releases everything.
    return block;
}

TNotifyEvent_ notifyEvent(IStringListNotify callback, void* context)
{
    TNotifyEvent_ e;
    e.callback = callback;
    // A context without a callback is dropped, so clearing a handler does not leave the old
    // context to be read back.
    e.context = callback ? context : nullptr;
    return e;
}

void readNotifyEvent(IStringListNotify* result, void** context, IStringList* l, TNotifyEvent_ (TStringList_::*get)() const)
{
    // A NULL list reports a default event instead of failing, and either output may be left out by
    // passing NULL.
    const TNotifyEvent_ e = l ? (list(l)->*get)() : TNotifyEvent_();
    if (result) *result = e.callback;
    if (context) *context = e.context;
}

} // namespace

extern "C" {

// ---- wide family -------------------------------------------------------------------------------------

void listaUS(IStringList** result) { handOut(result, &WideDirectory::lines); }
// Every call makes a new copy, which the caller gives back with IStringList_Release or by passing
// the same variable to another function that stores a list.
void listaKodowUS(IStringList** result) { handOut(result, &WideDirectory::displayList); }
void listaKodowNaczelnikowUS(IStringList** result) { handOut(result, &WideDirectory::headList); }

// The table functions return the shared table, not a copy. The const_cast only fits the public
// pointer type: a write through it would change what all later callers see.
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

// The lambda only names the lookup. wideLookup adds the clearing, the empty test, the first build
// and the catch, and passes a as a view of the caller's text, valid just for this call.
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
    // The first call in this family builds the narrow directory, even if the wide one already
    // exists.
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

// Text in and out is Windows-1250 bytes ended by NUL; the result is a malloc block to be released
// with UrvenaFreeA.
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
// The alias attribute takes the target's linker name and needs the target defined in this same
// source file. C linkage makes that name the plain function name.
void DajNaczelnikaUSWgKontaAnsi(char**, const char*) __attribute__((alias("DajNaczelnikaUSWgKonta")));
void DajKontoUSWgNazwyAnsi(char**, const char*) __attribute__((alias("DajKontoUSWgNazwy")));
void DajKontoUSWgNaczelnikaAnsi(char**, const char*) __attribute__((alias("DajKontoUSWgNaczelnika")));
void DajKontaUSWgNazwyAnsi(char**, const char*) __attribute__((alias("DajKontaUSWgNazwy")));

// ---- short strings -----------------------------------------------------------------------------------

void DajNazweUSWgKontaAktual(unsigned char* result256, const unsigned char* konto)
{
    // Answers from the same narrow directory as the NUL-terminated functions, but writes into the
    // caller's buffer, so there is nothing to release. result256 must have room for 256 bytes.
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
// Results come from this library's malloc, so they go back through its own free: the caller's
// runtime may use another heap.
void UrvenaFreeA(char* text) { std::free(text); }

// ---- IStringList -------------------------------------------------------------------------------------

void IStringList_Create(IStringList** result) { storeList(result, &TStringList_::create); }

// A NULL list has no reference count to change and simply answers 0.
int32_t IStringList_AddRef(IStringList* l) { return l ? list(l)->AddRef() : 0; }
int32_t IStringList_Release(IStringList* l) { return l ? list(l)->Release() : 0; }
int32_t IStringList_Count(IStringList* l) { return l ? list(l)->Count() : 0; }

void IStringList_BeginUpdate(IStringList* l)
{
    // The status from listDo is dropped because this function returns nothing; a NULL list is
    // ignored.
    listDo(l, &TStringList_::BeginUpdate);
}
void IStringList_EndUpdate(IStringList* l)
{
    listDo(l, &TStringList_::EndUpdate);
}
int32_t IStringList_Add(IStringList* l, const char16_t* text)
{
    // A NULL text is added as an empty line. The string is built inside the lambda, so running out
    // of memory there becomes ISTRINGLIST_ERR_FAILED.
    return listCall(l, [&](TStringList_& s) { return s.Add(std::u16string(wideArg(text))); });
}
int32_t IStringList_AddObject(IStringList* l, const char16_t* text, intptr_t object)
{
    return listCall(l, [&](TStringList_& s) { return s.AddObject(std::u16string(wideArg(text)), object); });
}
int32_t IStringList_AddStrings(IStringList* l, IStringList* source)
{
    // listCall tests only l, so the second list needs its own NULL test before it is dereferenced.
    if (!source) return ISTRINGLIST_ERR_ARGUMENT;
    return listCall(l, [&](TStringList_& s) { return s.AddStrings(*list(source)); });
}
int32_t IStringList_Clear(IStringList* l)
{
    return listDo(l, &TStringList_::Clear);
}
int32_t IStringList_Delete(IStringList* l, int32_t index)
{
    // The index is passed on as given; the caller gets whatever code the list's method returns for
    // it.
    return listCall(l, [&](TStringList_& s) { return s.Delete(index); });
}
int32_t IStringList_Exchange(IStringList* l, int32_t index1, int32_t index2)
{
    return listCall(l, [&](TStringList_& s) { return s.Exchange(index1, index2); });
}
int32_t IStringList_Find(IStringList* l, const char16_t* text, int32_t* index)
{
    // Gives *index a defined value for the paths that never reach the search, such as a NULL list.
    if (index) *index = 0;
    return listCall(
        l,
        [&](TStringList_& s) {
            // The search writes to a local, since index may be NULL. The position is handed over
            // whether or not the text was found; the return value alone tells which, and a NULL
            // list counts as not found.
            int at = 0;
            const bool found = s.Find(wideArg(text), at);
            if (index) *index = at;
            return boolean(found);
        },
        0);
}
int32_t IStringList_GetCaseSensitive(IStringList* l) { return listFlag(l, &TStringList_::GetCaseSensitive); }
void IStringList_GetCommaText(char16_t** result, IStringList* l)
{
    listText(result, l, [](const TStringList_& s) { return s.GetCommaText(); });
}
void IStringList_GetDelimitedText(char16_t** result, IStringList* l)
{
    listText(result, l, [](const TStringList_& s) { return s.GetDelimitedText(); });
}
// 0 stands for a NULL list. IStringList_SetDelimiter refuses 0, so it cannot be a delimiter set by
// a caller.
char16_t IStringList_GetDelimiter(IStringList* l) { return l ? list(l)->GetDelimiter() : 0; }
// A NULL list gives an error code here, because 0 could be read as a setting.
int32_t IStringList_GetDuplicates(IStringList* l) { return l ? list(l)->GetDuplicates() : ISTRINGLIST_ERR_ARGUMENT; }
void IStringList_GetName(char16_t** result, IStringList* l, int32_t index)
{
    listText(result, l, [index](const TStringList_& s) { return s.GetName(index); });
}
char16_t IStringList_GetNameValueSeparator(IStringList* l) { return l ? list(l)->NameValueSeparator() : 0; }
// For a NULL list the answer is 0, which cannot be told apart from an object stored as 0.
intptr_t IStringList_GetObjects(IStringList* l, int32_t index) { return l ? list(l)->GetObjects(index) : 0; }
char16_t IStringList_GetQuoteChar(IStringList* l) { return l ? list(l)->GetQuoteChar() : 0; }
int32_t IStringList_GetSorted(IStringList* l) { return listFlag(l, &TStringList_::GetSorted); }
void IStringList_GetStrings(char16_t** result, IStringList* l, int32_t index)
{
    listText(result, l, [index](const TStringList_& s) { return s.GetStrings(index); });
}
void IStringList_GetText(char16_t** result, IStringList* l)
{
    listText(result, l, [](const TStringList_& s) { return s.GetText(); });
}
void IStringList_GetValue(char16_t** result, IStringList* l, const char16_t* name)
{
    // The name is read after *result has been freed, so it must not be the text held there.
    listText(result, l, [name](const TStringList_& s) { return s.GetValue(wideArg(name)); });
}
void IStringList_GetValueFromIndex(char16_t** result, IStringList* l, int32_t index)
{
    listText(result, l, [index](const TStringList_& s) { return s.GetValueFromIndex(index); });
}
int32_t IStringList_IndexOf(IStringList* l, const char16_t* text)
{
    // A NULL list answers -1, which is no valid index, in place of the usual argument error.
    return listCall(l, [&](TStringList_& s) { return s.IndexOf(wideArg(text)); }, -1);
}
int32_t IStringList_IndexOfName(IStringList* l, const char16_t* name)
{
    return listCall(l, [&](TStringList_& s) { return s.IndexOfName(wideArg(name)); }, -1);
}
int32_t IStringList_IndexOfObject(IStringList* l, intptr_t object)
{
    return listCall(l, [&](TStringList_& s) { return s.IndexOfObject(object); }, -1);
}
int32_t IStringList_Insert(IStringList* l, int32_t index, const char16_t* text)
{
    return listCall(l, [&](TStringList_& s) { return s.Insert(index, std::u16string(wideArg(text))); });
}
int32_t IStringList_InsertObject(IStringList* l, int32_t index, const char16_t* text, intptr_t object)
{
    return listCall(l, [&](TStringList_& s) { return s.InsertObject(index, std::u16string(wideArg(text)), object); });
}
int32_t IStringList_LoadFromFile(IStringList* l, const char16_t* fileName)
{
    // The name is converted to UTF-8 inside the lambda, so a failed conversion comes back as an
    // error code. A NULL name is passed on as an empty one.
    return listCall(l, [&](TStringList_& s) { return s.LoadFromFile(toUtf8(wideArg(fileName))); });
}
int32_t IStringList_Move(IStringList* l, int32_t curIndex, int32_t newIndex)
{
    return listCall(l, [&](TStringList_& s) { return s.Move(curIndex, newIndex); });
}
int32_t IStringList_RemoveObject(IStringList* l, intptr_t object)
{
    // The answer is a position like that of IndexOfObject, hence -1 for a NULL list.
    return listCall(l, [&](TStringList_& s) { return s.RemoveObject(object); }, -1);
}
int32_t IStringList_SaveToFile(IStringList* l, const char16_t* fileName)
{
    return listCall(l, [&](TStringList_& s) { return s.SaveToFile(toUtf8(wideArg(fileName))); });
}
int32_t IStringList_SetCaseSensitive(IStringList* l, int32_t value)
{
    // Any nonzero value means true, so the -1 returned by the matching getter can be passed
    // straight back in.
    return listDo(l, &TStringList_::SetCaseSensitive, value != 0);
}
int32_t IStringList_SetCommaText(IStringList* l, const char16_t* value)
{
    // A NULL value acts as an empty text.
    return listCall(l, [&](TStringList_& s) { return s.SetCommaText(wideArg(value)); });
}
int32_t IStringList_SetDelimitedText(IStringList* l, const char16_t* value)
{
    return listCall(l, [&](TStringList_& s) { return s.SetDelimitedText(wideArg(value)); });
}
int32_t IStringList_SetDelimiter(IStringList* l, char16_t value)
{
    if (value == 0) return ISTRINGLIST_ERR_ARGUMENT; // a NUL would end the delimited text
    return listDo(l, &TStringList_::SetDelimiter, value);
}
int32_t IStringList_SetDuplicates(IStringList* l, int32_t value)
{
    // The range is checked before the cast, so the list never receives a TDuplicates_ outside
    // dupIgnore_ to dupError_. Both ends are allowed.
    if (value < dupIgnore_ || value > dupError_) return ISTRINGLIST_ERR_ARGUMENT;
    return listDo(l, &TStringList_::SetDuplicates, static_cast<TDuplicates_>(value));
}
int32_t IStringList_SetNameValueSeparator(IStringList* l, char16_t value)
{
    if (value == 0) return ISTRINGLIST_ERR_ARGUMENT; // a line "name" NUL "value" is read back only up to the NUL
    return listDo(l, &TStringList_::SetNameValueSeparator, value);
}
int32_t IStringList_SetObjects(IStringList* l, int32_t index, intptr_t object)
{
    return listCall(l, [&](TStringList_& s) { return s.SetObjects(index, object); });
}
int32_t IStringList_SetQuoteChar(IStringList* l, char16_t value)
{
    if (value == 0) return ISTRINGLIST_ERR_ARGUMENT; // a quoted item would end the delimited text
    return listDo(l, &TStringList_::SetQuoteChar, value);
}
int32_t IStringList_SetSorted(IStringList* l, int32_t value)
{
    return listDo(l, &TStringList_::SetSorted, value != 0);
}
int32_t IStringList_SetStrings(IStringList* l, int32_t index, const char16_t* text)
{
    return listCall(l, [&](TStringList_& s) { return s.SetStrings(index, std::u16string(wideArg(text))); });
}
int32_t IStringList_SetText(IStringList* l, const char16_t* value)
{
    return listCall(l, [&](TStringList_& s) { return s.SetText(wideArg(value)); });
}
int32_t IStringList_SetValue(IStringList* l, const char16_t* name, const char16_t* value)
{
    // Name and value are each read as empty when NULL; the list's SetValue decides what that
    // means.
    return listCall(l, [&](TStringList_& s) { return s.SetValue(wideArg(name), wideArg(value)); });
}
int32_t IStringList_SetValueFromIndex(IStringList* l, int32_t index, const char16_t* value)
{
    return listCall(l, [&](TStringList_& s) { return s.SetValueFromIndex(index, wideArg(value)); });
}
int32_t IStringList_Sort(IStringList* l)
{
    return listDo(l, &TStringList_::Sort);
}
int32_t IStringList_GetStrictDelimiter(IStringList* l) { return listFlag(l, &TStringList_::GetStrictDelimiter); }
int32_t IStringList_SetStrictDelimiter(IStringList* l, int32_t value)
{
    return listDo(l, &TStringList_::SetStrictDelimiter, value != 0);
}
void IStringList_GetOnChange(IStringListNotify* result, void** context, IStringList* l)
{
    readNotifyEvent(result, context, l, &TStringList_::GetOnChange);
}
void IStringList_GetOnChanging(IStringListNotify* result, void** context, IStringList* l)
{
    readNotifyEvent(result, context, l, &TStringList_::GetOnChanging);
}
int32_t IStringList_GetOwnsObjects(IStringList* l) { return listFlag(l, &TStringList_::GetOwnsObjects); }
int32_t IStringList_SetOnChange(IStringList* l, IStringListNotify callback, void* context)
{
    // A NULL callback removes the handler; notifyEvent then drops the context as well. The list
    // keeps the bare context pointer, so what it points to must outlive the handler.
    return listDo(l, &TStringList_::SetOnChange, notifyEvent(callback, context));
}
int32_t IStringList_SetOnChanging(IStringList* l, IStringListNotify callback, void* context)
{
    return listDo(l, &TStringList_::SetOnChanging, notifyEvent(callback, context));
}
int32_t IStringList_SetOwnsObjects(IStringList* l, int32_t value)
{
    return listDo(l, &TStringList_::SetOwnsObjects, value != 0);
}

void IStringList_ToStringArray(char16_t*** result, int32_t* count, IStringList* l)
{
    if (!result) return;
    // Clears both outputs first, so every later exit leaves NULL and 0. The template argument is
    // spelled out because T cannot be deduced from nullptr.
    storeArray<char16_t*>(result, count, nullptr, 0);
    try {
        // An empty list keeps the cleared NULL result, so stringArray is not asked for a block of
        // 0 bytes.
        if (!l || list(l)->Count() == 0) return;
        char16_t** block = stringArray(list(l)->lines());
        // Without memory the outputs stay cleared. The texts are copies, so the array remains
        // valid after the list changes or is released.
        if (block) storeArray(result, count, block, list(l)->lines().size());
    } catch (...) {
    }
}

void IStringList_ToObjectArray(intptr_t** result, int32_t* count, IStringList* l)
{
    if (!result) return;
    // The same clearing as in IStringList_ToStringArray; the outputs are filled only once the copy
    // is complete.
    storeArray<intptr_t>(result, count, nullptr, 0);
    if (!l || list(l)->Count() == 0) return;
    const auto& objects = list(l)->objects();
    auto* block = static_cast<intptr_t*>(std::malloc(objects.size() * sizeof(intptr_t)));
    if (!block) return;
    // Only the values are copied, in line order. The array owns none of the objects behind them,
    // so freeing it leaves those untouched.
    std::memcpy(block, objects.data(), objects.size() * sizeof(intptr_t));
    storeArray(result, count, block, objects.size());
}

// Serves both array functions, since each returns a single malloc block. The strings inside a
// string array must not be freed one by one.
void UrvenaFreeArray(void* array) { std::free(array); }

} // extern "C"
