/*
 * Urvena.D32: the directory of Polish tax offices, with its data compiled in.
 *
 * C interface of the shared object "Urvena.D32". Load it with dlopen("…/Urvena.D32") and bind the
 * functions by name, or link to it directly.
 *
 * Three families of lookups:
 *   - wide (names ending "WS" and the three list functions): texts are NUL-terminated UTF-16
 *     (char16_t);
 *   - narrow (no suffix or "Ansi", DajListeUS_*, IleRekUS_*): texts are NUL-terminated Windows-1250;
 *   - short strings (names ending "Aktual"): the argument is a length-prefixed string (one length
 *     byte, then up to 255 Windows-1250 bytes); the result is written in the same form into the
 *     caller's buffer of 256 bytes and cut to 255 characters.
 *
 * Text results of the wide and narrow families come back through the caller's result variable,
 * passed first: the library releases what the variable holds (it must be NULL or an earlier result
 * of the library), then stores the new result. An empty result is stored as NULL. The caller
 * releases the last result with UrvenaFreeWS / UrvenaFreeA. Every lookup with an empty argument
 * gives the empty result at once and loads nothing.
 *
 * Lists (IStringList) are reference-counted objects of the library. A list function releases the
 * list the variable holds and stores a new reference; the caller drops it with
 * IStringList_Release. The lists are the library's own and must not be changed.
 *
 * Selection tables are arrays owned by the library: record 0 is the title (w empty, o the title,
 * d = 2), records 1 to count-1 the entries (d = 0). They stay valid until the library is unloaded
 * and must not be changed or freed. Release every list before unloading the library.
 *
 * The data of each family (wide; narrow and short strings) is built once, on the first call that
 * needs it; that first call must return before the same family is called from another thread.
 * No function lets an error out: a lookup that finds nothing gives the empty result.
 */
#ifndef URVENA_H
#define URVENA_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(URVENA_BUILDING)
#define URVENA_API __attribute__((visibility("default")))
#else
#define URVENA_API
#endif

/* Selection-table record of the wide family. */
typedef struct TRTabWyboruWS {
    const char16_t* w; /* value */
    const char16_t* o; /* caption */
    uint8_t d;         /* 2 for the title record, 0 for an entry */
    uint8_t zapas[11]; /* spare */
} TRTabWyboruWS;
typedef TRTabWyboruWS* PTabWyboruWS; /* first record of a table */

/* Selection-table record of the narrow family (packed, no alignment). */
typedef struct __attribute__((packed)) TRTabWyboru {
    const char* w;     /* value, Windows-1250 */
    const char* o;     /* caption, Windows-1250 */
    uint8_t d;         /* 2 for the title record, 0 for an entry */
    uint8_t zapas[10]; /* spare */
} TRTabWyboru;
typedef TRTabWyboru* PTabWyboru;

/* Reference-counted list of UTF-16 lines, each "name=value" where the list pairs names with codes. */
typedef struct IStringList IStringList;

/* ---- wide family ---------------------------------------------------------------------------- */

/* All lines of the directory text: header, group rows, office rows. */
URVENA_API void listaUS(IStringList** result);
/* One line per office: "<display text>=<office code>"; the display text is the office's name,
   postal code, town and street joined by single blanks. */
URVENA_API void listaKodowUS(IStringList** result);
/* One line per office: "<head-of-office title>=<office code>". */
URVENA_API void listaKodowNaczelnikowUS(IStringList** result);

/* Office table: per office two entries, the code-list name, then " " + display text
   (value: the display text). Title "Urzędy skarbowe". */
URVENA_API PTabWyboruWS TabWyboru_USNazwaWS(void);
/* Head-of-office table: value and caption the title. Title "Naczelnicy urzędów skarbowych". */
URVENA_API PTabWyboruWS TabWyboru_USNaczelnikWS(void);
/* Account table: value the main account, caption the display text. Title "Konta urzędów skarbowych". */
URVENA_API PTabWyboruWS TabWyboru_USKontoWS(void);
URVENA_API int32_t ileRek_USNazwaWS(void);
URVENA_API int32_t ileRek_USNaczelnikWS(void);
URVENA_API int32_t ileRek_USKontoWS(void);
/* Record count of the account-to-head table (not itself handed out). */
URVENA_API int32_t ileRek_USKontoNaczelnikaWS(void);

/* Office name by account (digits only are used; 26 digits are searched in every column). */
URVENA_API void DajNazweUSWgKontaWS(char16_t** result, const char16_t* konto);
/* Head-of-office title by account. */
URVENA_API void DajNaczelnikaUSWgKontaWS(char16_t** result, const char16_t* konto);
/* Display text by office code (exact). */
URVENA_API void DajNazweUSWgKoduWS(char16_t** result, const char16_t* kod);
/* Head-of-office title by office code (exact). */
URVENA_API void DajNaczelnikaUSWgKoduWS(char16_t** result, const char16_t* kod);
/* Main account by office name. */
URVENA_API void DajKontoUSWgNazwyWS(char16_t** result, const char16_t* nazwa);
/* Main account by head-of-office title. */
URVENA_API void DajKontoUSWgNaczelnikaWS(char16_t** result, const char16_t* nazwa);
/* Every account of an office, "name=number" lines joined by CR LF. */
URVENA_API void DajKontaUSWgNazwyWS(char16_t** result, const char16_t* nazwa);
/* Office code by office name (display text or code-list name; further words may follow). */
URVENA_API void DajKodUSWgNazwyUSWS(char16_t** result, const char16_t* nazwa);
/* Office code by head-of-office title (a leading number and dot are ignored). */
URVENA_API void DajKodUSWgNazwyNaczelnikaUSWS(char16_t** result, const char16_t* nazwa);

/* ---- narrow family (Windows-1250) ------------------------------------------------------------ */

URVENA_API PTabWyboru DajListeUS_Nazwa(void);
URVENA_API PTabWyboru DajListeUS_Naczelnik(void);
URVENA_API PTabWyboru DajListeUS_Konto(void);
URVENA_API int32_t IleRekUS_Nazwa(void);
URVENA_API int32_t IleRekUS_Naczelnik(void);
URVENA_API int32_t IleRekUS_Konto(void);
URVENA_API int32_t IleRekUS_KontoNaczelnika(void);

/* Each function and its "Ansi" name are one function. */
URVENA_API void DajNazweUSWgKonta(char** result, const char* konto);
URVENA_API void DajNazweUSWgKontaAnsi(char** result, const char* konto);
URVENA_API void DajNaczelnikaUSWgKonta(char** result, const char* konto);
URVENA_API void DajNaczelnikaUSWgKontaAnsi(char** result, const char* konto);
/* Main account by display text (whole text, any case). */
URVENA_API void DajKontoUSWgNazwy(char** result, const char* nazwa);
URVENA_API void DajKontoUSWgNazwyAnsi(char** result, const char* nazwa);
/* Main account by head-of-office title (whole text, any case). */
URVENA_API void DajKontoUSWgNaczelnika(char** result, const char* nazwa);
URVENA_API void DajKontoUSWgNaczelnikaAnsi(char** result, const char* nazwa);
/* Every account of an office (by its code-list name), "name=number" lines joined by CR LF. */
URVENA_API void DajKontaUSWgNazwy(char** result, const char* nazwa);
URVENA_API void DajKontaUSWgNazwyAnsi(char** result, const char* nazwa);

/* ---- short strings (length byte + Windows-1250 text) ---------------------------------------- */

URVENA_API void DajNazweUSWgKontaAktual(unsigned char* result256, const unsigned char* konto);
URVENA_API void DajNaczelnikaUSWgKontaAktual(unsigned char* result256, const unsigned char* konto);
URVENA_API void DajKontoUSWgNazwyAktual(unsigned char* result256, const unsigned char* nazwa);
URVENA_API void DajKontaUSWgNazwyAktual(unsigned char* result256, const unsigned char* nazwa);
URVENA_API void DajKontoUSWgNaczelnikaAktual(unsigned char* result256, const unsigned char* nazwa);

/* ---- releasing results ------------------------------------------------------------------------ */

URVENA_API void UrvenaFreeWS(char16_t* text);
URVENA_API void UrvenaFreeA(char* text);

/* ---- IStringList ------------------------------------------------------------------------------ */

/* Reference counting; both give the new count. */
URVENA_API int32_t IStringList_AddRef(IStringList* list);
URVENA_API int32_t IStringList_Release(IStringList* list);
URVENA_API int32_t IStringList_Count(IStringList* list);
/* Text results as above: the variable's old text is released, an empty result is NULL. An index
   outside 0..Count-1 gives the empty result. */
URVENA_API void IStringList_GetStrings(char16_t** result, IStringList* list, int32_t index);
/* Text before the first name-value separator ("" when the line has none). */
URVENA_API void IStringList_GetName(char16_t** result, IStringList* list, int32_t index);
/* Text after the first name-value separator. */
URVENA_API void IStringList_GetValueFromIndex(char16_t** result, IStringList* list, int32_t index);
/* Value of the first line with that name (names compared without regard to case). */
URVENA_API void IStringList_GetValue(char16_t** result, IStringList* list, const char16_t* name);
/* All lines, each followed by CR LF. */
URVENA_API void IStringList_GetText(char16_t** result, IStringList* list);
/* Index of the first line equal to the text (without regard to case), -1 when none. */
URVENA_API int32_t IStringList_IndexOf(IStringList* list, const char16_t* text);
/* Index of the first line with that name, -1 when none. */
URVENA_API int32_t IStringList_IndexOfName(IStringList* list, const char16_t* name);
/* The list's settings: case-sensitive (-1 true, 0 false), sorted, name-value separator. */
URVENA_API int32_t IStringList_GetCaseSensitive(IStringList* list);
URVENA_API int32_t IStringList_GetSorted(IStringList* list);
URVENA_API char16_t IStringList_GetNameValueSeparator(IStringList* list);

#ifdef __cplusplus
}
#endif

#endif /* URVENA_H */
