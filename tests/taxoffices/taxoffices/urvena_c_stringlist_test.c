/* A plain C host of the list interface of Urvena.D32: a table of calls of every list method, each on
   a list made from a comma text, with the result and the list's comma text afterwards; then the
   notifications, arrays and files. Run under valgrind.
   Usage: urvena_c_stringlist_test PATH/Urvena.D32 */
#define _POSIX_C_SOURCE 200809L /* mkdtemp */
#include "CHost.h"

#include <stdlib.h>
#include <unistd.h>

/* Drives the string list functions of a shared library through plain C function pointers and
   counts what differs from the expected values. main loads the library and fills five shared
   pointers first, since the helpers call them unchecked. The table test then takes one row at a
   time: listOf builds a fresh list, call casts the looked-up address to the signature that the
   row's kind stands for, and the result, the text and the remaining lines are compared. Further
   tests cover what one row cannot hold: settings acting together, callbacks, arrays and files. A
   mismatch only raises the failure count, so later checks still run. */
typedef int32_t (*ListInt)(IStringList*);
typedef int32_t (*ListText)(IStringList*, const char16_t*);
typedef int32_t (*ListIndex)(IStringList*, int32_t);
typedef int32_t (*ListIndexIndex)(IStringList*, int32_t, int32_t);
typedef int32_t (*ListIndexText)(IStringList*, int32_t, const char16_t*);
typedef int32_t (*ListTextText)(IStringList*, const char16_t*, const char16_t*);
typedef int32_t (*ListTextObject)(IStringList*, const char16_t*, intptr_t);
typedef int32_t (*ListIndexTextObject)(IStringList*, int32_t, const char16_t*, intptr_t);
/* The object is an intptr_t rather than an int32_t, so a whole pointer fits on a 64-bit platform.
   arrays depends on this when it stores the address of a local variable as an object. */
typedef int32_t (*ListIndexObject)(IStringList*, int32_t, intptr_t);
typedef int32_t (*ListObject)(IStringList*, intptr_t);
typedef intptr_t (*ObjectAt)(IStringList*, int32_t);
typedef char16_t (*CharOf)(IStringList*);
typedef int32_t (*SetChar)(IStringList*, char16_t);
/* Text results come back through the first parameter and the list moves to second place, unlike in
   the int methods above. A row given the wrong kind would therefore pass the library its pointers
   in the wrong order. */
typedef void (*TextOf)(char16_t**, IStringList*);
typedef void (*TextAt)(char16_t**, IStringList*, int32_t);
typedef void (*TextBy)(char16_t**, IStringList*, const char16_t*);
typedef int32_t (*FindFn)(IStringList*, const char16_t*, int32_t*);

/* How a method is called: its arguments after the list, and its result. */
enum Kind {
    L,        /* () -> int */
    LT,       /* (text) -> int */
    LI,       /* (a) -> int */
    LII,      /* (a, b) -> int */
    LIT,      /* (a, text) -> int */
    LTT,      /* (text, text2) -> int */
    LTO,      /* (text, object b) -> int */
    LITO,     /* (a, text, object b) -> int */
    LIO,      /* (a, object b) -> int */
    LO,       /* (object a) -> int */
    OBJ_AT,   /* (a) -> object */
    CHAR_OF,  /* () -> character */
    SET_CHAR, /* (character a) -> int */
    TEXT_OF,  /* () -> text */
    TEXT_AT,  /* (a) -> text */
    TEXT_BY,  /* (text) -> text */
    FIND      /* (text, &index) -> found; the index must be b */
};

/* Separate bits, so a row can join them: SORTED | DUP_IGNORE is 3. The duplicate setting takes
   effect only on a sorted list: with DUP_ERROR alone, adding "A" to "a,b" still gives index 2 and
   the list "a,b,A". */
enum { SORTED = 1, DUP_IGNORE = 2, DUP_ERROR = 4 };

/* One row is one call on its own list, so rows do not depend on each other. For example, Move with
   a = 0 and b = 2 turns "a,b,c" into "b,c,a", while Exchange with the same numbers gives "c,b,a".
   Rows that expect an error repeat the lines of before in after, which shows that a refused call
   leaves the list as it was. */
static const struct Case {
    const char* method;
    const char16_t* before; /* the list as comma text; the object of line i is i + 1 */
    int setup;              /* SORTED, DUP_IGNORE, DUP_ERROR */
    /* Must match the real signature of the method, because call casts by this value and the
       compiler cannot check the pair. */
    enum Kind kind;
    /* The meaning depends on kind: a is an index, a number, an object or a character, and b is a
       second index, an object or, for FIND, the index that the method must report. */
    int32_t a, b;
    const char16_t* text;
    const char16_t* text2;
    /* Yes/no answers are -1 for true and 0 for false, even though the setters are given 1. Text
       kinds return nothing, so their rows hold 0 here. */
    int32_t expected;       /* result of the call (a character or an object for those kinds) */
    const char16_t* out;    /* text result (NULL: the empty result) */
    /* Written with the default comma and double quote. SetText with "a\r\nb\rc\n\nd\r\n" must
       leave "a,b,c,,d": CR LF, CR and LF each end a line, the empty line between c and d stays,
       and the final break adds no further line. */
    const char16_t* after;  /* comma text afterwards */
} cases[] = {
    {"Add", u"b,a", 0, LT, 0, 0, u"c", NULL, 2, NULL, u"b,a,c"},
    {"Add", u"b,a", SORTED, LT, 0, 0, u"ab", NULL, 1, NULL, u"a,ab,b"},
    {"Add", u"a,b", SORTED, LT, 0, 0, u"A", NULL, 0, NULL, u"A,a,b"},
    {"Add", u"a,b", SORTED | DUP_IGNORE, LT, 0, 0, u"B", NULL, 1, NULL, u"a,b"},
    {"Add", u"a,b", SORTED | DUP_ERROR, LT, 0, 0, u"A", NULL, ISTRINGLIST_ERR_DUPLICATE, NULL, u"a,b"},
    {"Add", u"a,b", DUP_ERROR, LT, 0, 0, u"A", NULL, 2, NULL, u"a,b,A"},
    {"AddObject", u"a", 0, LTO, 0, 9, u"b", NULL, 1, NULL, u"a,b"},
    {"Clear", u"a,b", 0, L, 0, 0, NULL, NULL, 0, NULL, u""},
    {"Count", u"a,b,c", 0, L, 0, 0, NULL, NULL, 3, NULL, u"a,b,c"},
    {"Delete", u"a,b,c", 0, LI, 1, 0, NULL, NULL, 0, NULL, u"a,c"},
    {"Delete", u"a,b,c", 0, LI, 3, 0, NULL, NULL, ISTRINGLIST_ERR_INDEX, NULL, u"a,b,c"},
    {"Exchange", u"a,b,c", 0, LII, 0, 2, NULL, NULL, 0, NULL, u"c,b,a"},
    {"Exchange", u"a,b,c", 0, LII, 0, -1, NULL, NULL, ISTRINGLIST_ERR_INDEX, NULL, u"a,b,c"},
    {"Find", u"c,a,b", SORTED, FIND, 0, 1, u"B", NULL, -1, NULL, u"a,b,c"},
    {"Find", u"c,a", SORTED, FIND, 0, 1, u"b", NULL, 0, NULL, u"a,c"},
    {"GetCaseSensitive", u"a", 0, L, 0, 0, NULL, NULL, 0, NULL, u"a"},
    {"GetCommaText", u"\"a b\",c", 0, TEXT_OF, 0, 0, NULL, NULL, 0, u"\"a b\",c", u"\"a b\",c"},
    {"GetDelimitedText", u"a,\"b,c\"", 0, TEXT_OF, 0, 0, NULL, NULL, 0, u"a,\"b,c\"", u"a,\"b,c\""},
    {"GetDelimiter", u"a", 0, CHAR_OF, 0, 0, NULL, NULL, u',', NULL, u"a"},
    {"GetDuplicates", u"a", 0, L, 0, 0, NULL, NULL, dupAccept_, NULL, u"a"},
    {"GetName", u"k=v,x", 0, TEXT_AT, 0, 0, NULL, NULL, 0, u"k", u"k=v,x"},
    {"GetName", u"k=v,x", 0, TEXT_AT, 1, 0, NULL, NULL, 0, NULL, u"k=v,x"},
    {"GetNameValueSeparator", u"a", 0, CHAR_OF, 0, 0, NULL, NULL, u'=', NULL, u"a"},
    {"GetObjects", u"a,b", 0, OBJ_AT, 1, 0, NULL, NULL, 2, NULL, u"a,b"},
    {"GetObjects", u"a,b", 0, OBJ_AT, 2, 0, NULL, NULL, 0, NULL, u"a,b"},
    {"GetQuoteChar", u"a", 0, CHAR_OF, 0, 0, NULL, NULL, u'"', NULL, u"a"},
    {"GetSorted", u"b,a", SORTED, L, 0, 0, NULL, NULL, -1, NULL, u"a,b"},
    {"GetStrings", u"a,b", 0, TEXT_AT, 1, 0, NULL, NULL, 0, u"b", u"a,b"},
    {"GetStrings", u"a,b", 0, TEXT_AT, -1, 0, NULL, NULL, 0, NULL, u"a,b"},
    {"GetText", u"a,b", 0, TEXT_OF, 0, 0, NULL, NULL, 0, u"a\r\nb\r\n", u"a,b"},
    {"GetValue", u"k=v,m=n", 0, TEXT_BY, 0, 0, u"M", NULL, 0, u"n", u"k=v,m=n"},
    {"GetValueFromIndex", u"k=v=w", 0, TEXT_AT, 0, 0, NULL, NULL, 0, u"v=w", u"k=v=w"},
    {"IndexOf", u"a,B", 0, LT, 0, 0, u"b", NULL, 1, NULL, u"a,B"},
    {"IndexOf", u"a,B", 0, LT, 0, 0, u"c", NULL, -1, NULL, u"a,B"},
    {"IndexOfName", u"k=v,m=n", 0, LT, 0, 0, u"M", NULL, 1, NULL, u"k=v,m=n"},
    {"IndexOfObject", u"a,b,c", 0, LO, 3, 0, NULL, NULL, 2, NULL, u"a,b,c"},
    {"IndexOfObject", u"a,b,c", 0, LO, 9, 0, NULL, NULL, -1, NULL, u"a,b,c"},
    {"Insert", u"a,c", 0, LIT, 1, 0, u"b", NULL, 0, NULL, u"a,b,c"},
    {"Insert", u"a,c", 0, LIT, 2, 0, u"d", NULL, 0, NULL, u"a,c,d"},
    {"Insert", u"a,c", 0, LIT, 3, 0, u"d", NULL, ISTRINGLIST_ERR_INDEX, NULL, u"a,c"},
    {"Insert", u"a,c", SORTED, LIT, 1, 0, u"b", NULL, ISTRINGLIST_ERR_SORTED, NULL, u"a,c"},
    {"InsertObject", u"a", 0, LITO, 0, 5, u"z", NULL, 0, NULL, u"z,a"},
    {"Move", u"a,b,c", 0, LII, 0, 2, NULL, NULL, 0, NULL, u"b,c,a"},
    {"Move", u"a,b,c", 0, LII, 2, 3, NULL, NULL, ISTRINGLIST_ERR_INDEX, NULL, u"a,b,c"},
    {"Move", u"a,b,c", SORTED, LII, 0, 2, NULL, NULL, ISTRINGLIST_ERR_SORTED, NULL, u"a,b,c"},
    {"RemoveObject", u"a,b,c", 0, LO, 2, 0, NULL, NULL, 1, NULL, u"a,c"},
    {"RemoveObject", u"a,b,c", 0, LO, 9, 0, NULL, NULL, -1, NULL, u"a,b,c"},
    {"SetCaseSensitive", u"B,b,a", SORTED, LI, 1, 0, NULL, NULL, 0, NULL, u"a,b,B"},
    {"Sort", u"żaba,zebra,łoś,lis,ćma,cel,ąb,ab", 0, L, 0, 0, NULL, NULL, 0, NULL,
     u"ab,ąb,cel,ćma,lis,łoś,zebra,żaba"},
    {"SetCommaText", u"q", 0, LT, 0, 0, u" x, \"y z\" ,, ", NULL, 0, NULL, u"x,\"y z\","},
    {"SetCommaText", u"q", SORTED | DUP_ERROR, LT, 0, 0, u"b,a,B", NULL, ISTRINGLIST_ERR_DUPLICATE, NULL, u"q"},
    {"SetDelimitedText", u"q", 0, LT, 0, 0, u"a;b,\"c\"\"d\"", NULL, 0, NULL, u"a;b,\"c\"\"d\""},
    {"SetDelimiter", u"a", 0, SET_CHAR, 0, 0, NULL, NULL, ISTRINGLIST_ERR_ARGUMENT, NULL, u"a"},
    {"SetDuplicates", u"a", 0, LI, 3, 0, NULL, NULL, ISTRINGLIST_ERR_ARGUMENT, NULL, u"a"},
    {"SetDuplicates", u"a,a", 0, LI, dupError_, 0, NULL, NULL, 0, NULL, u"a,a"},
    {"SetNameValueSeparator", u"a", 0, SET_CHAR, u':', 0, NULL, NULL, 0, NULL, u"a"},
    {"SetObjects", u"a", 0, LIO, 0, 7, NULL, NULL, 0, NULL, u"a"},
    {"SetObjects", u"a", 0, LIO, 1, 7, NULL, NULL, ISTRINGLIST_ERR_INDEX, NULL, u"a"},
    {"SetQuoteChar", u"a", 0, SET_CHAR, u'\'', 0, NULL, NULL, 0, NULL, u"a"},
    {"SetSorted", u"c,a,b,a", 0, LI, 1, 0, NULL, NULL, 0, NULL, u"a,a,b,c"},
    {"SetSorted", u"c,a", SORTED, LI, 0, 0, NULL, NULL, 0, NULL, u"a,c"},
    {"SetStrings", u"a,b", 0, LIT, 1, 0, u"x", NULL, 0, NULL, u"a,x"},
    {"SetStrings", u"a,b", 0, LIT, 2, 0, u"x", NULL, ISTRINGLIST_ERR_INDEX, NULL, u"a,b"},
    {"SetStrings", u"a,b", SORTED, LIT, 0, 0, u"x", NULL, ISTRINGLIST_ERR_SORTED, NULL, u"a,b"},
    {"SetText", u"q", 0, LT, 0, 0, u"a\r\nb\rc\n\nd\r\n", NULL, 0, NULL, u"a,b,c,,d"},
    {"SetValue", u"k=v,m=n", 0, LTT, 0, 0, u"M", u"x", 0, NULL, u"k=v,M=x"},
    {"SetValue", u"k=v", 0, LTT, 0, 0, u"m", u"n", 0, NULL, u"k=v,m=n"},
    {"SetValue", u"k=v,m=n", 0, LTT, 0, 0, u"k", u"", 0, NULL, u"m=n"},
    {"SetValue", u"k=v", SORTED, LTT, 0, 0, u"k", u"w", ISTRINGLIST_ERR_SORTED, NULL, u"k=v"},
    {"SetValueFromIndex", u"k=v,m", 0, LIT, 1, 0, u"x", NULL, 0, NULL, u"k=v,=x"},
    {"SetValueFromIndex", u"k=v", 0, LIT, 0, 0, u"", NULL, 0, NULL, u""},
    {"SetValueFromIndex", u"k=v", 0, LIT, -1, 0, u"w", NULL, 0, NULL, u"k=v,=w"},
    {"Sort", u"b,C,a", 0, L, 0, 0, NULL, NULL, 0, NULL, u"a,b,C"},
    {"GetStrictDelimiter", u"a", 0, L, 0, 0, NULL, NULL, 0, NULL, u"a"},
    {"SetStrictDelimiter", u"a", 0, LI, 1, 0, NULL, NULL, 0, NULL, u"a"},
    {"GetOwnsObjects", u"a", 0, L, 0, 0, NULL, NULL, 0, NULL, u"a"},
    {"SetOwnsObjects", u"a", 0, LI, 1, 0, NULL, NULL, 0, NULL, u"a"},
};

/* Filled once by main before the first test and only read afterwards. They serve the steps that
   the tests repeat: making a list, filling it, reading it back and freeing the results. */
static void (*freeWS)(char16_t*);
static void (*create)(IStringList**);
static int32_t (*release)(IStringList*);
static void (*commaText)(char16_t**, IStringList*);
static int32_t (*setCommaText)(IStringList*, const char16_t*);

/* Looks the address up by name at each call, so a caller only needs the part after the common
   prefix and must cast the result to the right signature itself. */
static void* method(const char* name)
{
    /* The prefix takes 12 characters and the longest name in use, SetNameValueSeparator, 21, so 34
       bytes with the terminator are needed. snprintf would cut a longer name short and the lookup
       would then search for the wrong symbol. */
    char full[64];
    snprintf(full, sizeof full, "IStringList_%s", name);
    return sym(full);
}

/* Builds the starting state of a row in a fixed order: lines, objects, duplicate rule, sorting.
   The caller owns the list and must release it. */
static IStringList* listOf(const struct Case* c)
{
    IStringList* list = NULL;
    create(&list);
    CHECK(setCommaText(list, c->before) == ISTRINGLIST_OK);
    /* Objects are numbered while the lines still stand in the order of before. In "a,b,c" line c
       gets 3, so IndexOfObject with 3 must answer 2. Numbering from 1 keeps 0 free to mean no
       object, as GetObjects answers for an index past the end. */
    for (int32_t i = 0; i < ((ListInt)method("Count"))(list); ++i)
        ((ListIndexObject)method("SetObjects"))(list, i, i + 1);
    if (c->setup & DUP_IGNORE) ((ListIndex)method("SetDuplicates"))(list, dupIgnore_);
    if (c->setup & DUP_ERROR) ((ListIndex)method("SetDuplicates"))(list, dupError_);
    /* Sorting comes last because a sorted list follows other rules: it refuses Insert, Move and
       SetStrings, and with DUP_ERROR it refuses a comma text holding duplicates. Setting it
       earlier would apply those rules to the preparation as well. */
    if (c->setup & SORTED) ((ListIndex)method("SetSorted"))(list, 1);
    return list;
}

/* Calls the case's method; a text result goes to *out. */
static intptr_t call(const struct Case* c, IStringList* list, char16_t** out)
{
    void* fn = method(c->method);
    if (!fn) return 0;
    /* There is no default branch, so a compiler that warns about unhandled enum values can point
       out a kind added without a call here. */
    switch (c->kind) {
    case L: return ((ListInt)fn)(list);
    case LT: return ((ListText)fn)(list, c->text);
    case LI: return ((ListIndex)fn)(list, c->a);
    case LII: return ((ListIndexIndex)fn)(list, c->a, c->b);
    case LIT: return ((ListIndexText)fn)(list, c->a, c->text);
    case LTT: return ((ListTextText)fn)(list, c->text, c->text2);
    /* b is widened from int32_t to intptr_t by the prototype in the cast, so table objects are
       limited to 32-bit values. */
    case LTO: return ((ListTextObject)fn)(list, c->text, c->b);
    case LITO: return ((ListIndexTextObject)fn)(list, c->a, c->text, c->b);
    case LIO: return ((ListIndexObject)fn)(list, c->a, c->b);
    case LO: return ((ListObject)fn)(list, c->a);
    case OBJ_AT: return ((ObjectAt)fn)(list, c->a);
    case CHAR_OF: return ((CharOf)fn)(list);
    case SET_CHAR: return ((SetChar)fn)(list, (char16_t)c->a);
    /* The text functions return void. The answer goes to *out and the fixed 0 matches the expected
       column of these rows. */
    case TEXT_OF: ((TextOf)fn)(out, list); return 0;
    case TEXT_AT: ((TextAt)fn)(out, list, c->a); return 0;
    case TEXT_BY: ((TextBy)fn)(out, list, c->text); return 0;
    case FIND: {
        /* The starting value is no valid index, so a method that leaves the index unwritten is
           noticed. The index counts even when nothing is found: searching "a,c" for "b" returns 0
           but must report 1, the place where b would go. */
        int32_t index = -99;
        const int32_t found = ((FindFn)fn)(list, c->text, &index);
        if (index != c->b) {
            fprintf(stderr, "Find \"%s\": index %d\n", c->method, (int)index);
            ++failures;
        }
        return found;
    }
    }
    return 0;
}

static void methodTable(void)
{
    /* Must be NULL at the start of each row. Kinds without a text result never touch it, and the
       comparison with a NULL out column then holds. */
    char16_t* out = NULL;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct Case* c = &cases[i];
        IStringList* list = listOf(c);
        const intptr_t result = call(c, list, &out);
        if (result != c->expected) {
            /* The number printed is the row's position counted from 0, so it shifts for later rows
               when one is inserted above them. */
            fprintf(stderr, "case %zu (%s): result %ld, expected %ld\n", i, c->method, (long)result,
                    (long)c->expected);
            ++failures;
        }
        if (!wideEquals(out, c->out)) {
            fprintf(stderr, "case %zu (%s): unexpected text result\n", i, c->method);
            ++failures;
        }
        /* Reuses the variable, so the text result has to be compared before this call replaces it. */
        commaText(&out, list);
        if (!wideEquals(out, c->after)) {
            fprintf(stderr, "case %zu (%s): unexpected lines afterwards\n", i, c->method);
            ++failures;
        }
        freeWS(out);
        /* Without this reset the next row would hand a freed pointer to the library, or compare
           stale text when its method returns none. */
        out = NULL;
        CHECK(release(list) == 0);
    }
}

/* Settings that other methods follow: the delimiter, quote, separator and strict delimiter. */
static void settingsInUse(void)
{
    IStringList* list = NULL;
    char16_t* out = NULL;
    create(&list);
    CHECK(setCommaText(list, u"\"a b\",k:v") == 0);
    ((SetChar)method("SetDelimiter"))(list, u';');
    ((SetChar)method("SetQuoteChar"))(list, u'\'');
    ((SetChar)method("SetNameValueSeparator"))(list, u':');
    CHECK(((CharOf)method("GetDelimiter"))(list) == u';');
    CHECK(((CharOf)method("GetQuoteChar"))(list) == u'\'');
    ((TextOf)method("GetDelimitedText"))(&out, list);
    /* The line with a space is wrapped in the new quote character and the lines are joined by the
       new delimiter. k:v needs no quotes. */
    CHECK(wideEquals(out, u"'a b';k:v"));
    ((TextAt)method("GetName"))(&out, list, 1);
    CHECK(wideEquals(out, u"k"));
    ((ListIndex)method("SetStrictDelimiter"))(list, 1);
    CHECK(((ListInt)method("GetStrictDelimiter"))(list) == -1);
    ((TextOf)method("GetDelimitedText"))(&out, list);
    /* With the strict delimiter on, a space alone no longer calls for quotes, so the first line
       appears bare. */
    CHECK(wideEquals(out, u"a b;k:v"));
    commaText(&out, list); /* the comma text keeps "," and '"' */
    /* Strictness still applies here, which is why "a b" has no quotes although the comma text
       ignores the changed delimiter and quote. */
    CHECK(wideEquals(out, u"a b,k:v"));
    ((ListText)method("SetDelimitedText"))(list, u" x ;y");
    CHECK(((ListInt)method("Count"))(list) == 2);
    ((TextAt)method("GetStrings"))(&out, list, 0);
    /* In strict mode the text is split at the delimiter alone, so the spaces around x belong to
       the line. */
    CHECK(wideEquals(out, u" x "));
    freeWS(out);
    release(list);
}

/* Running totals that are not reset, so the numbers expected in notifications hold only when it
   runs once, from zero. */
static int changes, changings;
static IStringList* notifiedList;
/* Serves both events. The context pointer, registered along with the function, decides which
   counter goes up. */
static void onChange(void* context, IStringList* sender)
{
    CHECK(sender == notifiedList);
    ++*(int*)context;
}

static void notifications(void)
{
    IStringList* list = NULL;
    IStringList* source = NULL;
    create(&list);
    create(&source);
    /* Set before the first change, because the callback compares its sender with this. source has
       no handlers, so filling it later leaves the counters alone. */
    notifiedList = list;
    CHECK(((int32_t (*)(IStringList*, IStringListNotify, void*))method("SetOnChange"))(list, onChange, &changes) == 0);
    CHECK(((int32_t (*)(IStringList*, IStringListNotify, void*))method("SetOnChanging"))(list, onChange, &changings) == 0);
    IStringListNotify got = NULL;
    void* context = NULL;
    ((void (*)(IStringListNotify*, void**, IStringList*))method("GetOnChange"))(&got, &context, list);
    CHECK(got == onChange && context == &changes);
    ((void (*)(IStringListNotify*, void**, IStringList*))method("GetOnChanging"))(&got, &context, list);
    CHECK(got == onChange && context == &changings);

    ((ListText)method("Add"))(list, u"a");
    CHECK(changes == 1 && changings == 1);
    ((ListIndex)method("Delete"))(list, 5); /* refused: no notification */
    CHECK(changes == 1 && changings == 1);

    setCommaText(source, u"x,y,z");
    CHECK(((int32_t (*)(IStringList*, IStringList*))method("AddStrings"))(list, source) == 0);
    CHECK(changes == 2 && changings == 2); /* one change for all three lines */
    CHECK(((int32_t (*)(IStringList*, IStringList*))method("AddStrings"))(list, list) == 0);
    /* Adding the list to itself must copy the 4 lines present at the start, giving 8, rather than
       chase its own growing end. This also brings both counters to 3. */
    CHECK(((ListInt)method("Count"))(list) == 8);

    ((void (*)(IStringList*))method("BeginUpdate"))(list);
    ((void (*)(IStringList*))method("BeginUpdate"))(list);
    ((ListText)method("Add"))(list, u"b");
    ((ListInt)method("Clear"))(list);
    ((void (*)(IStringList*))method("EndUpdate"))(list);
    /* Two BeginUpdate calls announce one coming change, taking changings from 3 to 4. Add and
       Clear stay silent inside the block, and the inner EndUpdate does not yet report, so changes
       is still 3. */
    CHECK(changes == 3 && changings == 4);
    ((void (*)(IStringList*))method("EndUpdate"))(list);
    CHECK(changes == 4 && changings == 4);
    ((void (*)(IStringList*))method("EndUpdate"))(list); /* unpaired: nothing */
    CHECK(changes == 4);

    ((int32_t (*)(IStringList*, IStringListNotify, void*))method("SetOnChange"))(list, NULL, &changes);
    ((void (*)(IStringListNotify*, void**, IStringList*))method("GetOnChange"))(&got, &context, list);
    /* Clearing the handler drops its context too, even though &changes was passed. Both variables
       held other values before the call, so the NULLs must have been written by it. */
    CHECK(got == NULL && context == NULL);
    release(source);
    release(list);
}

static void arrays(void)
{
    IStringList* list = NULL;
    create(&list);
    void (*toStrings)(char16_t***, int32_t*, IStringList*) =
        (void (*)(char16_t***, int32_t*, IStringList*))method("ToStringArray");
    void (*toObjects)(intptr_t**, int32_t*, IStringList*) =
        (void (*)(intptr_t**, int32_t*, IStringList*))method("ToObjectArray");
    void (*freeArray)(void*) = (void (*)(void*))sym("UrvenaFreeArray");
    char16_t** lines = NULL;
    intptr_t* objects = NULL;
    /* Starts at -1 so that the 0 expected for an empty list has to come from the library. */
    int32_t count = -1;
    toStrings(&lines, &count, list);
    CHECK(lines == NULL && count == 0);
    setCommaText(list, u"a,,\"b c\"");
    ((ListIndexObject)method("SetObjects"))(list, 2, (intptr_t)&count);
    toStrings(&lines, &count, list);
    CHECK(count == 3 && lines != NULL);
    if (lines && count == 3) {
        CHECK(wideEquals(lines[0], u"a"));
        /* An empty line inside the array is a real string holding just its terminator, whereas the
           table uses NULL for an empty text result. */
        CHECK(lines[1] != NULL && lines[1][0] == 0);
        CHECK(wideEquals(lines[2], u"b c"));
    }
    toStrings(&lines, &count, list); /* the old array is released by the library */
    toObjects(&objects, &count, list);
    CHECK(count == 3 && objects && objects[0] == 0 && objects[2] == (intptr_t)&count);
    /* One call releases the whole array; the strings in it are not passed to freeWS one by one. */
    freeArray(lines);
    freeArray(objects);
    release(list);
}

static void files(void)
{
    /* A writable array, not a pointer to a literal, because mkdtemp replaces the six X characters
       in place. */
    char dir[] = "/tmp/urvena_c_stringlist_XXXXXX";
    if (!mkdtemp(dir)) {
        ++failures;
        return;
    }
    char path[128];
    snprintf(path, sizeof path, "%s/lista.txt", dir);
    char16_t wpath[128];
    size_t n = 0;
    /* Widening byte by byte is enough because the path is plain ASCII. */
    for (; path[n]; ++n) wpath[n] = (char16_t)path[n];
    wpath[n] = 0;

    IStringList* list = NULL;
    IStringList* loaded = NULL;
    char16_t* out = NULL;
    create(&list);
    create(&loaded);
    setCommaText(list, u"\"Zażółć gęślą jaźń\",ŁÓDŹ");
    CHECK(((ListText)method("SaveToFile"))(list, wpath) == ISTRINGLIST_OK);
    FILE* f = fopen(path, "rb");
    char bytes[64] = {0};
    /* The buffer is larger than the 25 bytes expected, so surplus output shows up in size. A file
       that cannot be opened gives 0 and fails the check below. */
    const size_t size = f ? fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) fclose(f);
    /* One byte per letter: 17 for the first line and 4 for the second, plus CR LF after both,
       makes 25. The literal is split before "D" because D is a hex digit and would otherwise be
       read as part of the \xD3 escape. */
    CHECK(size == 25 && memcmp(bytes, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n\xA3\xD3" "D\x8F\r\n", 25) == 0);
    CHECK(((ListText)method("LoadFromFile"))(loaded, wpath) == ISTRINGLIST_OK);
    commaText(&out, loaded);
    CHECK(wideEquals(out, u"\"Zażółć gęślą jaźń\",ŁÓDŹ"));
    unlink(path);
    CHECK(((ListText)method("LoadFromFile"))(loaded, wpath) == ISTRINGLIST_ERR_FILE);
    /* A failed load must keep the two lines read before, not empty the list first. */
    CHECK(((ListInt)method("Count"))(loaded) == 2);
    CHECK(((ListText)method("LoadFromFile"))(loaded, NULL) == ISTRINGLIST_ERR_FILE);
    freeWS(out);
    release(loaded);
    release(list);
    /* rmdir removes only an empty directory, so it depends on the unlink above. */
    rmdir(dir);
}

int main(int argc, char** argv)
{
    /* Exit code 2 means the library path was not given, 1 that loading failed. */
    if (!loadLibrary(argc, argv)) return argc < 2 ? 2 : 1;
    freeWS = (void (*)(char16_t*))sym("UrvenaFreeWS");
    create = (void (*)(IStringList**))sym("IStringList_Create");
    release = (int32_t (*)(IStringList*))method("Release");
    commaText = (void (*)(char16_t**, IStringList*))method("GetCommaText");
    setCommaText = (int32_t (*)(IStringList*, const char16_t*))method("SetCommaText");
    /* Stops here if a lookup has been counted as failed, since the tests call these five pointers
       without checking them. */
    if (failures) return finish("");
    methodTable();
    settingsInUse();
    notifications();
    arrays();
    files();
    return finish("every list method answered");
}
