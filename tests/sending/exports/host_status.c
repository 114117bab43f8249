/* A host program in C without windows: asks the engine online for the status of one reference number
 * and prints the result, the status and the error text. Exits 0 when the call returned. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include "host_engine.h"

typedef int32_t (*GetStatus_t)(const char*, const char**, int32_t*, const char**, const char**, int32_t, int32_t,
                               const char**);

int main(int argc, char** argv)
{
    int failed = 0;
    void* lib = openEngineOfCommandLine(argc, argv, "host_status", &failed);
    if (!lib) return failed;
    GetStatus_t getStatus = (GetStatus_t)dlsym(lib, "_GetStatus");
    if (!getStatus) {
        printf("dlsym failed\n");
        return 1;
    }
    const char* ref = NULL;
    const char* text = NULL;
    const char* upo = NULL;
    const char* errors = NULL;
    int32_t status = 0;
    const int32_t result = getStatus(argv[2], &ref, &status, &text, &upo, 0, -1, &errors);
    printf("result %d\nstatus %d\nerrors %s\n", (int)result, (int)status, errors ? errors : "(none)");
    return 0;
}
