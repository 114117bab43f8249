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
 * list the variable holds and stores a new list, the caller's own to read and change; the caller
 * drops it with IStringList_Release. The IStringList section below has the rules.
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

/*
 * A list of UTF-16 lines, each with an object (a pointer-sized value of the host, 0 when none).
 *
 * Ownership. IStringList_Create and the three list functions above store a new list in the
 * caller's variable, releasing the list the variable held; the caller owns that reference and drops
 * it with IStringList_Release (IStringList_AddRef takes one more). The list is freed when its last
 * reference goes. Every call of a list function makes a new list: the caller may change it freely,
 * and the library's own lookups never see the change.
 *
 * Texts in: NUL-terminated UTF-16, copied by the library (NULL is the empty text). Texts out: through
 * the caller's result variable, passed first, as for the lookups above (the old text released, the
 * empty text stored as NULL, the last one released with UrvenaFreeWS). Arrays out: one block holding
 * the elements (and, for lines, their texts: every element a NUL-terminated text, "" for an empty
 * line), stored in the result variable with its old block released, the element count in *count;
 * an empty list gives NULL and 0; the caller releases the last block with UrvenaFreeArray.
 *
 * Objects are the host's values: the list stores and returns them and never frees, calls or reads
 * through them, also with OwnsObjects set (the setting is kept for the host that shares the list).
 *
 * Results. Functions that read by index give the empty text, object 0 or character 0 for an index
 * outside 0..Count-1. Functions that change the list give ISTRINGLIST_OK (or, Add and AddObject, the
 * new line's index) or one of the negative ISTRINGLIST_ERR_ values below, and then leave the list as
 * it was. Booleans come back as -1 (true) or 0 (false); any non-zero argument means true.
 *
 * New lists: unsorted, case-insensitive, duplicates accepted, name-value separator "=", delimiter
 * ",", quote character '"', strict delimiter off, OwnsObjects off, no notifications.
 *
 * Sorting and comparing follow the Polish alphabet (a ą b c ć d e ę f g h i j k l ł m n ń o ó p q r
 * s ś t u v w x y z ź ż; other ASCII characters before the letters, other characters after them, by
 * code); upper and lower case are equal unless the list is case-sensitive, where a lower-case letter
 * comes before its capital. Sorting a list (SetSorted, Sort, SetCaseSensitive on a sorted list) keeps
 * lines that compare equal in the order they stood; a line added to a sorted list (Add, AddObject, and
 * each line of AddStrings, SetText, SetCommaText, SetDelimitedText and LoadFromFile) goes before the
 * lines that compare equal to it, so Add("b") then Add("B") gives "B", "b".
 * On a sorted list Add and AddObject put the line in its place and heed Duplicates (a line already
 * present is not added: dupIgnore_ gives the present line's index, dupError_ gives
 * ISTRINGLIST_ERR_DUPLICATE); Insert, InsertObject, Move, SetStrings, SetValue and SetValueFromIndex
 * (other than deleting) are refused with ISTRINGLIST_ERR_SORTED. On an unsorted list every line is
 * accepted.
 *
 * Notifications: OnChanging before and OnChange after every change, called on the thread that
 * makes it, with the host's context and the list; none between BeginUpdate and the matching
 * EndUpdate, which itself gives one OnChanging (first BeginUpdate) and one OnChange (last EndUpdate).
 *
 * Files: LoadFromFile and SaveToFile take a path in UTF-16. The file is Windows-1250 text, every line
 * ended by CR LF (LoadFromFile also takes a lone CR or LF). A character outside Windows-1250 is saved
 * as "?". A file holding a NUL byte is refused by LoadFromFile (a line would be read only up to it).
 * SaveToFile writes a temporary file beside the target and renames it over the target; a path that is
 * a symbolic link is written through it (the file it finally leads to gets the text, the link stays).
 * A file that cannot be read or written (missing; a folder, device, FIFO or socket, also at the end
 * of links; a link leading nowhere; no permission; over 256 MiB to read) gives ISTRINGLIST_ERR_FILE,
 * and the list, the target and every link are left as they were.
 *
 * Threads: a list is not locked. A host that uses one list from several threads must let one call
 * return before the next begins; AddRef and Release alone may be called from any thread at any time.
 * Lists from different calls are independent. No function lets an error out.
 */

/* Results of the functions that change a list. */
#define ISTRINGLIST_OK 0
#define ISTRINGLIST_NOT_FOUND (-1)        /* IndexOf, IndexOfName, IndexOfObject, RemoveObject */
#define ISTRINGLIST_ERR_INDEX (-2)        /* an index outside the list */
#define ISTRINGLIST_ERR_DUPLICATE (-3)    /* a sorted list with dupError_ holds the line already */
#define ISTRINGLIST_ERR_SORTED (-4)       /* not allowed on a sorted list */
#define ISTRINGLIST_ERR_FILE (-5)         /* the file cannot be read or written */
#define ISTRINGLIST_ERR_ARGUMENT (-6)     /* a NULL list or variable, or a value outside its range */
#define ISTRINGLIST_ERR_FAILED (-7)       /* out of memory */

/* TDuplicates_: what adding a line already present does on a sorted list. */
typedef enum TDuplicates_ { dupIgnore_ = 0, dupAccept_ = 1, dupError_ = 2 } TDuplicates_;

/* Change notification: called with the context given when it was set and the list. */
typedef void (*IStringListNotify)(void* context, IStringList* sender);

/* A new empty list, owned by the caller (one reference). */
URVENA_API void IStringList_Create(IStringList** result);

/* Reference counting; both give the new count. */
URVENA_API int32_t IStringList_AddRef(IStringList* list);
URVENA_API int32_t IStringList_Release(IStringList* list);

URVENA_API void IStringList_BeginUpdate(IStringList* list);
URVENA_API void IStringList_EndUpdate(IStringList* list);
/* Index where the new line stands once added (an OnChanging handler may have changed the list first),
   or of the present one (sorted with dupIgnore_), or an error. */
URVENA_API int32_t IStringList_Add(IStringList* list, const char16_t* text);
URVENA_API int32_t IStringList_AddObject(IStringList* list, const char16_t* text, intptr_t object);
/* Appends every line of the source (texts only; the source may be the list itself): all or none. */
URVENA_API int32_t IStringList_AddStrings(IStringList* list, IStringList* source);
URVENA_API int32_t IStringList_Clear(IStringList* list);
URVENA_API int32_t IStringList_Count(IStringList* list);
URVENA_API int32_t IStringList_Delete(IStringList* list, int32_t index);
URVENA_API int32_t IStringList_Exchange(IStringList* list, int32_t index1, int32_t index2);
/* Binary search of a sorted list (an unsorted one is searched line by line): -1 when found; *index
   is where the text is (the first of equal lines when duplicates are accepted) or would be added. */
URVENA_API int32_t IStringList_Find(IStringList* list, const char16_t* text, int32_t* index);
URVENA_API int32_t IStringList_GetCaseSensitive(IStringList* list);
/* The lines joined by "," with '"' as quote character, whatever the list's own settings. A line
   holding the delimiter, the quote or (unless the delimiter is strict) a blank or control character
   is quoted, its quotes doubled; a list of one empty line gives two quotes. */
URVENA_API void IStringList_GetCommaText(char16_t** result, IStringList* list);
/* The same with the list's delimiter and quote character. */
URVENA_API void IStringList_GetDelimitedText(char16_t** result, IStringList* list);
URVENA_API char16_t IStringList_GetDelimiter(IStringList* list);
/* A TDuplicates_ value (ISTRINGLIST_ERR_ARGUMENT for a NULL list). */
URVENA_API int32_t IStringList_GetDuplicates(IStringList* list);
/* Text before the first name-value separator ("" when the line has none). */
URVENA_API void IStringList_GetName(char16_t** result, IStringList* list, int32_t index);
URVENA_API char16_t IStringList_GetNameValueSeparator(IStringList* list);
URVENA_API intptr_t IStringList_GetObjects(IStringList* list, int32_t index);
URVENA_API char16_t IStringList_GetQuoteChar(IStringList* list);
URVENA_API int32_t IStringList_GetSorted(IStringList* list);
URVENA_API void IStringList_GetStrings(char16_t** result, IStringList* list, int32_t index);
/* All lines, each followed by CR LF. */
URVENA_API void IStringList_GetText(char16_t** result, IStringList* list);
/* Value of the first line with that name (names compared as the list compares). */
URVENA_API void IStringList_GetValue(char16_t** result, IStringList* list, const char16_t* name);
/* Text after the first name-value separator. */
URVENA_API void IStringList_GetValueFromIndex(char16_t** result, IStringList* list, int32_t index);
/* Index of the first line equal to the text, -1 when none. */
URVENA_API int32_t IStringList_IndexOf(IStringList* list, const char16_t* text);
/* Index of the first line with that name, -1 when none. */
URVENA_API int32_t IStringList_IndexOfName(IStringList* list, const char16_t* name);
URVENA_API int32_t IStringList_IndexOfObject(IStringList* list, intptr_t object);
/* index may be Count (to append). */
URVENA_API int32_t IStringList_Insert(IStringList* list, int32_t index, const char16_t* text);
URVENA_API int32_t IStringList_InsertObject(IStringList* list, int32_t index, const char16_t* text,
                                            intptr_t object);
/* Replaces every line with the lines of the file (objects 0). */
URVENA_API int32_t IStringList_LoadFromFile(IStringList* list, const char16_t* fileName);
/* Moves a line (and its object) to newIndex, counted in the list as it is after the move. */
URVENA_API int32_t IStringList_Move(IStringList* list, int32_t curIndex, int32_t newIndex);
/* Deletes the first line holding the object: its index, or -1. */
URVENA_API int32_t IStringList_RemoveObject(IStringList* list, intptr_t object);
URVENA_API int32_t IStringList_SaveToFile(IStringList* list, const char16_t* fileName);
/* Re-sorts a sorted list by the new comparison. */
URVENA_API int32_t IStringList_SetCaseSensitive(IStringList* list, int32_t value);
/* Replace every line (objects 0) with the items of the text, read back as GetCommaText /
   GetDelimitedText writes them. Unless the delimiter is strict, blanks and control characters around
   items are skipped and also separate unquoted items. A delimiter at the very end adds an empty line. */
URVENA_API int32_t IStringList_SetCommaText(IStringList* list, const char16_t* value);
URVENA_API int32_t IStringList_SetDelimitedText(IStringList* list, const char16_t* value);
/* The delimiter, the quote character and the name-value separator cannot be character 0
   (ISTRINGLIST_ERR_ARGUMENT, the setting unchanged). */
URVENA_API int32_t IStringList_SetDelimiter(IStringList* list, char16_t value);
/* dupIgnore_, dupAccept_ or dupError_; the lines already in the list stay. */
URVENA_API int32_t IStringList_SetDuplicates(IStringList* list, int32_t value);
URVENA_API int32_t IStringList_SetNameValueSeparator(IStringList* list, char16_t value);
URVENA_API int32_t IStringList_SetObjects(IStringList* list, int32_t index, intptr_t object);
URVENA_API int32_t IStringList_SetQuoteChar(IStringList* list, char16_t value);
/* Setting sorts the list (duplicates stay); clearing keeps the order. */
URVENA_API int32_t IStringList_SetSorted(IStringList* list, int32_t value);
/* Replaces the line (its object stays). */
URVENA_API int32_t IStringList_SetStrings(IStringList* list, int32_t index, const char16_t* text);
/* Replaces every line (objects 0), split at CR LF, CR or LF; a break at the end adds no line. */
URVENA_API int32_t IStringList_SetText(IStringList* list, const char16_t* value);
/* Sets "name=value" in the first line with that name, or adds it; an empty value deletes that line. */
URVENA_API int32_t IStringList_SetValue(IStringList* list, const char16_t* name, const char16_t* value);
/* Replaces the value of the line at index (a negative index adds a line "=value"); an empty value
   deletes the line. */
URVENA_API int32_t IStringList_SetValueFromIndex(IStringList* list, int32_t index, const char16_t* value);
/* Sorts an unsorted list once (it stays unsorted); a sorted list is in order already. */
URVENA_API int32_t IStringList_Sort(IStringList* list);
URVENA_API int32_t IStringList_GetStrictDelimiter(IStringList* list);
URVENA_API int32_t IStringList_SetStrictDelimiter(IStringList* list, int32_t value);
/* The notification and its context (NULL and NULL when none). */
URVENA_API void IStringList_GetOnChange(IStringListNotify* result, void** context, IStringList* list);
URVENA_API void IStringList_GetOnChanging(IStringListNotify* result, void** context, IStringList* list);
URVENA_API int32_t IStringList_GetOwnsObjects(IStringList* list);
/* NULL removes the notification. */
URVENA_API int32_t IStringList_SetOnChange(IStringList* list, IStringListNotify callback, void* context);
URVENA_API int32_t IStringList_SetOnChanging(IStringList* list, IStringListNotify callback, void* context);
URVENA_API int32_t IStringList_SetOwnsObjects(IStringList* list, int32_t value);
/* The lines as an array of texts; the objects as an array of values. */
URVENA_API void IStringList_ToStringArray(char16_t*** result, int32_t* count, IStringList* list);
URVENA_API void IStringList_ToObjectArray(intptr_t** result, int32_t* count, IStringList* list);

/* Releases an array of IStringList_ToStringArray or IStringList_ToObjectArray. */
URVENA_API void UrvenaFreeArray(void* array);

#ifdef __cplusplus
}
#endif

#endif /* URVENA_H */
