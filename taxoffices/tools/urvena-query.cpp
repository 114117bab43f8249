// urvena-query FUNCTION ARG...: calls one export of Urvena.D32 (the library beside this program) and
// prints its result. Arguments and output are UTF-8; the library's Windows-1250 and UTF-16 texts are
// converted on the way.
#include "taxoffices/Text.h"
#include "taxoffices/Urvena.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using namespace urvena;

// The lookups it calls: each takes one text (an office's name, head-of-office title, code or account).
constexpr std::string_view kLookups[] = {
    "DajKodUSWgNazwyUSWS", "DajKodUSWgNazwyNaczelnikaUSWS", "DajNazweUSWgKoduWS", "DajNaczelnikaUSWgKoduWS",
    "DajNazweUSWgKontaWS", "DajNaczelnikaUSWgKontaWS", "DajKontoUSWgNazwyWS", "DajKontoUSWgNaczelnikaWS",
    "DajKontaUSWgNazwyWS", "DajNazweUSWgKonta", "DajNazweUSWgKontaAnsi", "DajNaczelnikaUSWgKonta",
    "DajNaczelnikaUSWgKontaAnsi", "DajKontoUSWgNazwy", "DajKontoUSWgNazwyAnsi", "DajKontoUSWgNaczelnika",
    "DajKontoUSWgNaczelnikaAnsi", "DajKontaUSWgNazwy", "DajKontaUSWgNazwyAnsi", "DajNazweUSWgKontaAktual",
    "DajNaczelnikaUSWgKontaAktual", "DajKontoUSWgNazwyAktual", "DajKontaUSWgNazwyAktual",
    "DajKontoUSWgNaczelnikaAktual"};
// The lists, selection tables and their record counts: no argument.
constexpr std::string_view kListings[] = {
    "listaUS", "listaKodowUS", "listaKodowNaczelnikowUS", "TabWyboru_USNazwaWS", "TabWyboru_USNaczelnikWS",
    "TabWyboru_USKontoWS", "ileRek_USNazwaWS", "ileRek_USNaczelnikWS", "ileRek_USKontoWS",
    "ileRek_USKontoNaczelnikaWS", "DajListeUS_Nazwa", "DajListeUS_Naczelnik", "DajListeUS_Konto",
    "IleRekUS_Nazwa", "IleRekUS_Naczelnik", "IleRekUS_Konto", "IleRekUS_KontoNaczelnika"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The names after a heading, several to a line.
template <std::size_t N>
void printNames(const char* heading, const std::string_view (&names)[N])
{
    std::fprintf(stderr, "%s\n", heading);
    std::size_t column = 0;
    for (std::string_view name : names) {
        // The width counts the indent of two and the blank before a further name. The first four
        // lookups bring column to 21, 51, 70 and 94; the fifth, 19 long, would give 94 + 1 + 19 =
        // 114, so it starts a new line.
        if (column > 0 && column + 1 + name.size() > 100) {
            std::fprintf(stderr, "\n");
            column = 0;
        }
        std::fprintf(stderr, column == 0 ? "  %.*s" : " %.*s", static_cast<int>(name.size()), name.data());
        column += (column == 0 ? 2 : 1) + name.size();
    }
    std::fprintf(stderr, "\n");
}

int usage()
{
    std::fprintf(stderr, "Użycie: urvena-query FUNKCJA [ARGUMENT]\n"
                         "Wywołuje funkcję biblioteki Urvena.D32 leżącej obok programu i wypisuje jej wynik.\n");
    printNames("Funkcje z jednym argumentem (nazwa, naczelnik, kod lub konto urzędu):", kLookups);
    printNames("Funkcje bez argumentu (listy, tabele wyboru i liczby ich rekordów):", kListings);
    return 2;
}

// Replaces the program's own name in its resolved path, so /opt/x/urvena-query gives
// /opt/x/Urvena.D32 whatever the working directory is. If the link cannot be read, the bare name
// is left to the loader's search path.
std::string libraryPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "Urvena.D32";
    // readlink writes no terminating NUL, so the length it returned bounds the string.
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "Urvena.D32";
}

bool endsWith(std::string_view s, std::string_view tail)
{
    // The size test must come first: with a tail longer than the text the unsigned subtraction
    // would wrap and substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

struct Library {
    void* handle = nullptr;
    // F must match the export's signature in Urvena.h exactly, as the cast checks nothing. A
    // missing symbol gives a null pointer.
    template <class F>
    F get(const std::string& name) const
    {
        return reinterpret_cast<F>(dlsym(handle, name.c_str()));
    }
};

void printLine(std::string_view utf8) { std::printf("%.*s\n", static_cast<int>(utf8.size()), utf8.data()); }
// The library stores an empty result as NULL, which must print as an empty line; the narrow
// version below does the same.
std::string wideText(const char16_t* s) { return s ? toUtf8(s) : std::string(); }
std::string narrowText(const char* s) { return s ? toUtf8(from1250(s)) : std::string(); }

int printList(const Library& lib, const std::string& name)
{
    const auto fn = lib.get<void (*)(IStringList**)>(name);
    const auto count = lib.get<int32_t (*)(IStringList*)>("IStringList_Count");
    const auto line = lib.get<void (*)(char16_t**, IStringList*, int32_t)>("IStringList_GetStrings");
    const auto release = lib.get<int32_t (*)(IStringList*)>("IStringList_Release");
    const auto freeWS = lib.get<void (*)(char16_t*)>("UrvenaFreeWS");
    IStringList* list = nullptr;
    fn(&list);
    char16_t* text = nullptr;
    for (int32_t i = 0; i < count(list); ++i) {
        // The same variable goes into every call, because the library releases the text it holds
        // before storing the next one. That leaves only the last text to free after the loop.
        line(&text, list, i);
        printLine(wideText(text));
    }
    freeWS(text);
    release(list);
    return 0;
}

// A table export and the count export that goes with it.
std::string countOf(const std::string& table)
{
    if (startsWith(table, "TabWyboru_")) return "ileRek_" + table.substr(std::strlen("TabWyboru_"));
    return "IleRekUS_" + table.substr(std::strlen("DajListeUS_"));
}

int run(const Library& lib, const std::string& name, int argc, char** argv)
{
    // This test comes before the lists, so a name the library lacks gets a different message from
    // an export that exists but is not callable here. It also means the later lookups of this name
    // do not give null.
    if (!dlsym(lib.handle, name.c_str())) {
        std::fprintf(stderr, "Nieznana funkcja: %s\n", name.c_str());
        return 2;
    }
    // Only the functions listed are called: the list methods and the release functions take other
    // arguments than a lookup, and called as one they would free or read through whatever they were given.
    const bool noArgument = listed(kListings, name);
    if (!noArgument && !listed(kLookups, name)) {
        std::fprintf(stderr, "Funkcja %s nie jest funkcją wyszukującą.\n", name.c_str());
        return 2;
    }
    // Here argc counts only what follows the function name. The first test catches a listing with
    // an argument and a lookup without one; the second catches a lookup with two or more. After
    // this, argv[0] exists for every lookup.
    if (noArgument != (argc == 0) || argc > 1) {
        std::fprintf(stderr, noArgument ? "Funkcja %s nie przyjmuje argumentu.\n"
                                        : "Funkcja %s wymaga jednego argumentu.\n",
                     name.c_str());
        return 2;
    }
    // From here the name alone picks the signature. Prefixes are case-sensitive, so "lista" does
    // not catch the DajListeUS_ tables.
    if (startsWith(name, "lista")) return printList(lib, name);
    if (startsWith(name, "ileRek_") || startsWith(name, "IleRekUS_")) {
        std::printf("%d\n", lib.get<int32_t (*)()>(name)());
        return 0;
    }
    if (startsWith(name, "TabWyboru_")) {
        const auto table = lib.get<PTabWyboruWS (*)()>(name)();
        const int32_t n = lib.get<int32_t (*)()>(countOf(name))();
        // Record 0 is the title, so the first line printed has an empty value before the tab. The
        // table belongs to the library and is not freed.
        for (int32_t i = 0; table && i < n; ++i)
            printLine(wideText(table[i].w) + '\t' + wideText(table[i].o));
        return 0;
    }
    if (startsWith(name, "DajListeUS_")) {
        const auto table = lib.get<PTabWyboru (*)()>(name)();
        const int32_t n = lib.get<int32_t (*)()>(countOf(name))();
        for (int32_t i = 0; table && i < n; ++i)
            printLine(narrowText(table[i].w) + '\t' + narrowText(table[i].o));
        return 0;
    }
    const std::string_view arg = argv[0];
    // The suffix tells the text form: WS is UTF-16, Aktual a short string, and whatever remains is
    // narrow Windows-1250.
    if (endsWith(name, "WS")) {
        const auto fn = lib.get<void (*)(char16_t**, const char16_t*)>(name);
        char16_t* result = nullptr;
        // The converted argument is a temporary that lives until the end of this statement, so its
        // pointer holds for the whole call.
        fn(&result, fromUtf8(arg).c_str());
        printLine(wideText(result));
        lib.get<void (*)(char16_t*)>("UrvenaFreeWS")(result);
        return 0;
    }
    if (endsWith(name, "Aktual")) {
        const auto fn = lib.get<void (*)(unsigned char*, const unsigned char*)>(name);
        const auto bytes = to1250(fromUtf8(arg));
        unsigned char in[256] = {0}, out[256] = {0};
        // The length byte can hold at most 255, so a 300-byte argument is cut to its first 255
        // bytes, which just fill the buffer after the length. Conversion comes first, so a Polish
        // letter counts as one byte, not two.
        in[0] = static_cast<unsigned char>(bytes.size() < 255 ? bytes.size() : 255);
        std::memcpy(in + 1, bytes.data(), in[0]);
        fn(out, in);
        printLine(toUtf8(from1250(std::string_view(reinterpret_cast<const char*>(out + 1), out[0]))));
        return 0;
    }
    const auto fn = lib.get<void (*)(char**, const char*)>(name);
    char* result = nullptr;
    fn(&result, to1250(fromUtf8(arg)).c_str());
    printLine(narrowText(result));
    // Narrow results have their own release function; UrvenaFreeWS is for the wide ones.
    lib.get<void (*)(char*)>("UrvenaFreeA")(result);
    return 0;
}

} // namespace

// Exit status is 0 after a call, also when the lookup finds nothing and prints an empty line, 1
// when the library cannot be loaded, and 2 for wrong usage. The library is closed only after run
// has released its results.
int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    Library lib;
    const std::string path = libraryPath();
    // RTLD_NOW resolves every function symbol at once, so a library with an unresolved one fails
    // here with a message rather than in the middle of a call.
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        std::fprintf(stderr, "Nie można wczytać biblioteki %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    const int rc = run(lib, argv[1], argc - 2, argv + 2);
    dlclose(lib.handle);
    return rc;
}
