/* What the small C hosts share: their command line "LIBRARY REFID" and the engine library it names. */
#ifndef DRAVIX_TEST_HOST_ENGINE_H
#define DRAVIX_TEST_HOST_ENGINE_H

#include <dlfcn.h>
#include <stdio.h>

/* The engine library named on the command line, opened. NULL when it cannot be: the reason is printed
 * and *exitCode is what the host then ends with (2 for a wrong command line, 1 for a library that does
 * not load). */
static void* openEngineOfCommandLine(int argc, char** argv, const char* program, int* exitCode)
{
    if (argc != 3) {
        printf("usage: %s LIBRARY REFID\n", program);
        *exitCode = 2;
        return NULL;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        printf("dlopen: %s\n", dlerror());
        *exitCode = 1;
    }
    return lib;
}

#endif
