/* A host program in C that runs the sending wizard and then ends as such programs do: by returning from
 * main, with its own output still in stdio's buffer (stdout is a pipe, so nothing is written before
 * exit). It queues one document that the ministry already holds (a reference number and status 302), so
 * the wizard asks for its status at once and, with auto-close, closes by itself when the answer is in.
 * Prints the wizard's result and "KONIEC"; the exit code is 0 when the whole run worked. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#include "host_engine.h"

typedef int32_t (*AddXML2_t)(const char*, const char*, int32_t, const char*, const char**);
typedef int32_t (*ShowWizardNew_t)(void*, uintptr_t, int32_t, uint16_t, void*);

int main(int argc, char** argv)
{
    int failed = 0;
    void* lib = openEngineOfCommandLine(argc, argv, "host_wizard", &failed);
    if (!lib) return failed;
    AddXML2_t addXML2 = (AddXML2_t)dlsym(lib, "_AddXML2");
    ShowWizardNew_t showWizardNew = (ShowWizardNew_t)dlsym(lib, "_ShowWizardNew");
    if (!addXML2 || !showWizardNew) {
        printf("dlsym failed\n");
        return 1;
    }
    const char* id = NULL;
    if (addXML2("<Deklaracja><Dane>1</Dane></Deklaracja>", argv[2], 302, "Zeznanie", &id) != -1 || !id) {
        printf("_AddXML2 failed\n");
        return 1;
    }
    const uint16_t autoClose = 4, noWait = 1;
    const int32_t result = showWizardNew(NULL, 0, 0, autoClose | noWait, NULL);
    printf("wizard %d\n", (int)result);
    printf("KONIEC\n");
    return 0;
}
