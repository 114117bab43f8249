/* A plain C host of Urvena.D32: loads the library, calls every export, releases every result and
   unloads it. Run under valgrind, it shows that nothing leaks and no memory is misused.
   Usage: urvena_c_test PATH/Urvena.D32 */
#include <string.h>

#include "CHost.h"

/* Finds each export by name through sym, casts it to its C signature, calls it and compares the
   answer with values written in the tables here. Text and list results come back through a
   variable that is handed in again on the next call, so the library's release of the old value is
   exercised along with the new answer; only the last value is released by hand. The record tables
   are returned directly and are only read. main must load the library before the four test
   functions run, and they share the failures counter, which also decides whether the list checks
   are made at all. */
typedef void (*WideFn)(char16_t**, const char16_t*);
typedef void (*NarrowFn)(char**, const char*);
typedef void (*ShortFn)(unsigned char*, const unsigned char*);
/* The list comes back through the argument, which must hold NULL or a list the host still owns,
   because the old list is released. */
typedef void (*ListFn)(IStringList**);
typedef PTabWyboruWS (*WideTableFn)(void);
typedef PTabWyboru (*NarrowTableFn)(void);
typedef int32_t (*CountFn)(void);

/* One variable serves the whole table of cases. For example, DajNazweUSWgKoduWS leaves the office
   name in it after the last "0202" call, and the next row's empty argument must turn that into
   NULL. */
static void wideLookups(void)
{
    static const struct {
        const char* name;
        const char16_t* arg;
        /* Compared exactly, trailing spaces included: the name found for "0202" ends in three,
           while the search by name below finds "0202" without them. */
        const char16_t* expected; /* NULL: the empty result */
    } cases[] = {
        {"DajNazweUSWgKontaWS", u"12 1010 0071 0000 2222 2200 0000", NULL},
        {"DajNaczelnikaUSWgKontaWS", u"12101000710000222222000000", NULL},
        {"DajNazweUSWgKoduWS", u"0202", u"URZĄD SKARBOWY W BOLESŁAWCU   "},
        {"DajNaczelnikaUSWgKoduWS", u"0202", u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"},
        {"DajKontoUSWgNazwyWS", u"URZĄD SKARBOWY W BOLESŁAWCU", NULL},
        {"DajKontoUSWgNaczelnikaWS", u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU", NULL},
        {"DajKontaUSWgNazwyWS", u"Urząd Skarbowy w Bolesławcu", NULL},
        {"DajKodUSWgNazwyUSWS", u"URZĄD SKARBOWY W BOLESŁAWCU", u"0202"},
        {"DajKodUSWgNazwyNaczelnikaUSWS", u"1. Naczelnik Urzędu Skarbowego w Bolesławcu", u"0202"},
    };
    void (*freeWS)(char16_t*) = (void (*)(char16_t*))sym("UrvenaFreeWS");
    char16_t* result = NULL;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        WideFn fn = (WideFn)sym(cases[i].name);
        if (!fn) continue;
        fn(&result, u"");                /* empty argument: empty result */
        CHECK(result == NULL);
        fn(&result, cases[i].arg);
        /* Counted by hand instead of with CHECK so that the message can name the export that
           failed. */
        if (!wideEquals(result, cases[i].expected)) {
            fprintf(stderr, "%s: unexpected result\n", cases[i].name);
            ++failures;
        }
        fn(&result, u"0202");            /* the variable's old text is released by the library */
    }
    /* Releases what the last row's "0202" call left; the library has already released the earlier
       results. */
    freeWS(result);
}

/* Both list and text live across the loop, so each call replaces the value before it. The third
   list is still held afterwards for the value and reference count checks. */
static void lists(void)
{
    const char* names[] = {"listaUS", "listaKodowUS", "listaKodowNaczelnikowUS"};
    const int32_t counts[] = {417, 400, 400};
    int32_t (*count)(IStringList*) = (int32_t (*)(IStringList*))sym("IStringList_Count");
    int32_t (*release)(IStringList*) = (int32_t (*)(IStringList*))sym("IStringList_Release");
    int32_t (*addRef)(IStringList*) = (int32_t (*)(IStringList*))sym("IStringList_AddRef");
    void (*getStrings)(char16_t**, IStringList*, int32_t) =
        (void (*)(char16_t**, IStringList*, int32_t))sym("IStringList_GetStrings");
    void (*getName)(char16_t**, IStringList*, int32_t) =
        (void (*)(char16_t**, IStringList*, int32_t))sym("IStringList_GetName");
    void (*getValueFromIndex)(char16_t**, IStringList*, int32_t) =
        (void (*)(char16_t**, IStringList*, int32_t))sym("IStringList_GetValueFromIndex");
    void (*getValue)(char16_t**, IStringList*, const char16_t*) =
        (void (*)(char16_t**, IStringList*, const char16_t*))sym("IStringList_GetValue");
    void (*getText)(char16_t**, IStringList*) = (void (*)(char16_t**, IStringList*))sym("IStringList_GetText");
    int32_t (*indexOf)(IStringList*, const char16_t*) = (int32_t (*)(IStringList*, const char16_t*))sym("IStringList_IndexOf");
    int32_t (*indexOfName)(IStringList*, const char16_t*) =
        (int32_t (*)(IStringList*, const char16_t*))sym("IStringList_IndexOfName");
    int32_t (*caseSensitive)(IStringList*) = (int32_t (*)(IStringList*))sym("IStringList_GetCaseSensitive");
    int32_t (*sorted)(IStringList*) = (int32_t (*)(IStringList*))sym("IStringList_GetSorted");
    char16_t (*separator)(IStringList*) = (char16_t (*)(IStringList*))sym("IStringList_GetNameValueSeparator");
    void (*freeWS)(char16_t*) = (void (*)(char16_t*))sym("UrvenaFreeWS");
    /* Failures are never reset, so one counted in wideLookups also skips the list checks. */
    if (failures) return;

    IStringList* list = NULL;
    char16_t* text = NULL;
    for (int i = 0; i < 3; ++i) {
        ((ListFn)sym(names[i]))(&list); /* releases the previous list */
        CHECK(list != NULL);
        CHECK(count(list) == counts[i]);
        /* Every line is fetched into the same variable, so hundreds of texts are replaced and only
           the last remains to be released. */
        for (int32_t k = 0; k < count(list); ++k) getStrings(&text, list, k);
        getName(&text, list, 1);
        getValueFromIndex(&text, list, 1);
        getValue(&text, list, u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU");
        getText(&text, list);
        CHECK(text != NULL);
        CHECK(indexOf(list, u"nie ma takiej linii") == -1);
        /* The title is a name only in the third list, where it is the first entry (index 0); the
           other two must answer -1. */
        CHECK(indexOfName(list, u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU") == (i == 2 ? 0 : -1));
        CHECK(caseSensitive(list) == 0);
        CHECK(sorted(list) == 0);
        CHECK(separator(list) == u'=');
    }
    /* Asks the third list, the one left by the loop, where the title's value is the code "0202". */
    getValue(&text, list, u"NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU");
    CHECK(wideEquals(text, u"0202"));
    freeWS(text);
    /* AddRef answers the new count, so 2 means the host held the single reference. The two
       releases then go 2 to 1 to 0, and the list must not be used after the second. */
    CHECK(addRef(list) == 2); /* the caller's list: no other holder */
    CHECK(release(list) == 1);
    CHECK(release(list) == 0);
}

static void tables(void)
{
    static const struct {
        const char* table;
        const char* count;
        int32_t records;
    } wide[] = {{"TabWyboru_USNazwaWS", "ileRek_USNazwaWS", 801},
                {"TabWyboru_USNaczelnikWS", "ileRek_USNaczelnikWS", 401},
                {"TabWyboru_USKontoWS", "ileRek_USKontoWS", 401}},
      narrow[] = {{"DajListeUS_Nazwa", "IleRekUS_Nazwa", 801},
                  {"DajListeUS_Naczelnik", "IleRekUS_Naczelnik", 401},
                  {"DajListeUS_Konto", "IleRekUS_Konto", 401}};
    /* Row i of wide and narrow describe the same table in two encodings, so their record counts
       agree. */
    for (int i = 0; i < 3; ++i) {
        PTabWyboruWS t = ((WideTableFn)sym(wide[i].table))();
        int32_t n = ((CountFn)sym(wide[i].count))();
        CHECK(t != NULL && n == wide[i].records);
        size_t chars = 0;
        /* t is tested again so that a NULL table is not read after its CHECK. */
        for (int32_t k = 0; t && k < n; ++k) {
            CHECK(t[k].d == (k == 0 ? 2 : 0));
            /* Walking to the terminator reads every character, so a bad pointer or an unterminated
               text shows up under valgrind. */
            for (const char16_t* p = t[k].w; *p; ++p) ++chars;
            for (const char16_t* p = t[k].o; *p; ++p) ++chars;
        }
        CHECK(chars > 0);
        PTabWyboru a = ((NarrowTableFn)sym(narrow[i].table))();
        n = ((CountFn)sym(narrow[i].count))();
        CHECK(a != NULL && n == narrow[i].records);
        for (int32_t k = 0; a && k < n; ++k) {
            CHECK(a[k].d == (k == 0 ? 2 : 0));
            chars += strlen(a[k].w) + strlen(a[k].o);
        }
    }
    /* These two counts have no table in the rows above, so they are called on their own. */
    CHECK(((CountFn)sym("ileRek_USKontoNaczelnikaWS"))() == 401);
    CHECK(((CountFn)sym("IleRekUS_KontoNaczelnika"))() == 401);
}

static void narrowLookups(void)
{
    /* "NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU" in Windows-1250 */
    static const char title[] = "NACZELNIK URZ\xCA" "DU SKARBOWEGO W BOLES\xA3" "AWCU";
    static const char office[] = "URZ\xA5" "D SKARBOWY W BOLES\xA3" "AWCU";
    static const struct {
        const char* name;
        const char* arg;
    } cases[] = {
        {"DajNazweUSWgKonta", "12 1010 0071 0000 2222 2200 0000"},
        {"DajNazweUSWgKontaAnsi", "12101000710000222222000000"},
        {"DajNaczelnikaUSWgKonta", "12101000710000222222000000"},
        {"DajNaczelnikaUSWgKontaAnsi", "1"},
        {"DajKontoUSWgNazwy", office},
        {"DajKontoUSWgNazwyAnsi", office},
        {"DajKontoUSWgNaczelnika", title},
        {"DajKontoUSWgNaczelnikaAnsi", title},
        {"DajKontaUSWgNazwy", office},
        {"DajKontaUSWgNazwyAnsi", office},
    };
    void (*freeA)(char*) = (void (*)(char*))sym("UrvenaFreeA");
    char* result = NULL;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        NarrowFn fn = (NarrowFn)sym(cases[i].name);
        if (!fn) continue;
        fn(&result, "");
        CHECK(result == NULL);
        fn(&result, cases[i].arg);
        CHECK(result == NULL); /* the directory carries no accounts */
    }
    /* NULL when the checks above held, so this also calls UrvenaFreeA with NULL. */
    freeA(result);

    static const char* shortNames[] = {"DajNazweUSWgKontaAktual", "DajNaczelnikaUSWgKontaAktual",
                                       "DajKontoUSWgNazwyAktual", "DajKontaUSWgNazwyAktual",
                                       "DajKontoUSWgNaczelnikaAktual"};
    /* Length-prefixed strings: byte 0 is the length, up to 255 characters follow, and there is no
       terminator. The office name gives in[0] = 27. */
    unsigned char in[256], out[256];
    in[0] = (unsigned char)strlen(office);
    memcpy(in + 1, office, in[0]);
    for (int i = 0; i < 5; ++i) {
        ShortFn fn = (ShortFn)sym(shortNames[i]);
        if (!fn) continue;
        /* A non-zero start value, so a length of 0 afterwards shows that the export wrote its
           empty result. The buffer is the host's, so nothing is released. */
        out[0] = 99;
        fn(out, in);
        CHECK(out[0] == 0);
    }
}

int main(int argc, char** argv)
{
    /* Exit code 2 means no library path was given, 1 that loading failed. */
    if (!loadLibrary(argc, argv)) return argc < 2 ? 2 : 1;
    wideLookups();
    lists();
    tables();
    narrowLookups();
    return finish("all exports answered");
}
