/* What the plain C hosts of Urvena.D32 share: the loaded library, symbol look-up and checks. */
#ifndef URVENA_C_HOST_H
#define URVENA_C_HOST_H

#include "taxoffices/Urvena.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Static in a header, so a source file that includes it gets its own handle and failure count;
   sym() and finish() need loadLibrary() to have succeeded first. */
static void* lib;
static int failures;

/* Counts a failure and goes on; the do-while makes it one statement, usable in an unbraced if. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static void* sym(const char* name)
{
    void* p = dlsym(lib, name);
    if (!p) {
        fprintf(stderr, "missing export %s\n", name);
        ++failures;
    }
    return p;
}

/* NULL stands for the empty text on both sides. */
static int wideEquals(const char16_t* a, const char16_t* b)
{
    if (!a || !*a || !b || !*b) return (!a || !*a) && (!b || !*b);
    while (*a && *a == *b) ++a, ++b;
    /* Equal only if both stop at their terminators: "ab" and "abc" stop at 0 and 'c'. */
    return *a == *b;
}

/* Loads the library named by argv[1]; 0 when it cannot. */
static int loadLibrary(int argc, char** argv)
{
    if (argc < 2 || !strstr(argv[1], "Urvena.D32")) {
        fprintf(stderr, "usage: %s PATH/Urvena.D32\n", argv[0]);
        return 0;
    }
    /* RTLD_NOW makes an unresolved symbol fail here instead of at a later call. */
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) fprintf(stderr, "%s\n", dlerror());
    return lib != NULL;
}

static int finish(const char* success)
{
    dlclose(lib);
    if (failures) fprintf(stderr, "%d failures\n", failures);
    else printf("%s\n", success);
    /* Not the count itself: an exit status keeps 8 bits, so 256 failures would read as success. */
    return failures ? 1 : 0;
}

#endif
