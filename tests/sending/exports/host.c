/* A host program in C: loads the engine library by path and uses its exported functions. Prints "OK"
 * and exits 0 when every check holds, else names the first check that failed and exits 1. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "sending/exports/DravixEngine.h"

/* The macro returns 1 from the function it stands in, so it fits only functions that return int.
   The do/while wrapper makes it one statement that takes a semicolon. */
#define CHECK(cond)                                                                                    \
    do {                                                                                               \
        if (!(cond)) {                                                                                 \
            printf("FAILED: %s (line %d)\n", #cond, __LINE__);                                         \
            return 1;                                                                                  \
        }                                                                                              \
    } while (0)

/* Expands to a declaration and a CHECK, so it needs a block of its own scope and cannot be the
   body of an unbraced if. #name gives dlsym the symbol exactly as written, leading underscore
   included. */
#define BIND(type, name) type name = (type)dlsym(lib, #name); CHECK(name != NULL)

/* dlsym returns an untyped pointer, so the compiler cannot compare these signatures with the
   library's. They have to be kept in step with the exports by hand. */
typedef int32_t (*AddXML_t)(const char*, const char*, const char**);
typedef int32_t (*AddXML2_t)(const char*, const char*, int32_t, const char*, const char**);
typedef int32_t (*GetStatus_t)(const char*, const char**, int32_t*, const char**, const char**, int32_t, int32_t,
                               const char**);
typedef int32_t (*RemoveXML_t)(const char*);
typedef uint16_t (*SetEngineMode_t)(uint8_t);
typedef int32_t (*Extract_t)(const char*, const char**, const char**);
typedef int32_t (*ZIPDataSize_t)(const char16_t* const*, int32_t);

int main(int argc, char** argv)
{
    CHECK(argc == 2);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        printf("FAILED: dlopen: %s\n", dlerror());
        return 1;
    }
    BIND(AddXML_t, _AddXML);
    BIND(AddXML2_t, _AddXML2);
    BIND(GetStatus_t, _GetStatus);
    BIND(RemoveXML_t, _RemoveXML);
    BIND(SetEngineMode_t, _SetEngineMode);
    BIND(Extract_t, _ExtractDaneAutoryzujace);
    BIND(ZIPDataSize_t, ZIPDataSize);
    /* These four exports are only looked up and never called here. */
    CHECK(dlsym(lib, "_ShowWizardNew") && dlsym(lib, "_TestEngineMode") && dlsym(lib, "_AddXML3") &&
          dlsym(lib, "_ShowWizard"));

    const char* xml = "<Deklaracja><Dane>1</Dane><podp:DaneAutoryzujace xmlns:podp=\"urn:p\"><podp:NIP>5260250274"
                      "</podp:NIP></podp:DaneAutoryzujace></Deklaracja>";
    const char* id = NULL;
    CHECK(_RemoveXML(NULL) == -1);
    /* The calls report success as -1 and refusal as 0: this document is taken, while the two adds
       below, each with a NULL text, give 0. */
    CHECK(_AddXML(xml, "Zeznanie \xC5\xBC", &id) == -1);
    CHECK(id != NULL && id[0] == '?');
    /* id is used again by _GetStatus and _RemoveXML below, so this refused call must leave it
       naming the first document. */
    CHECK(_AddXML(NULL, "x", &id) == 0);
    CHECK(_AddXML(xml, NULL, NULL) == 0);

    /* The starting values are neither NULL nor 0, so the checks below show that the call wrote its
       outputs. */
    const char* ref = "x";
    const char* txt = "x";
    const char* upo = "x";
    const char* err = "x";
    int32_t status = 7;
    CHECK(_GetStatus(id, &ref, &status, &txt, &upo, 0, 0, &err) == -1);
    CHECK(status == 0 && err == NULL);
    CHECK(_GetStatus("nieznany", &ref, &status, &txt, &upo, 0, 0, &err) == 0);
    CHECK(ref == NULL && txt == NULL && upo == NULL && status == 0);
    /* A temporary identifier is never asked online. */
    CHECK(_GetStatus("?261231 1200001", &ref, &status, &txt, &upo, 0, -1, &err) == 0);

    const char* outXml = NULL;
    const char* block = NULL;
    CHECK(_ExtractDaneAutoryzujace(xml, &outXml, &block) == -1);
    CHECK(strstr(block, "<podp:NIP>5260250274</podp:NIP>") != NULL);
    CHECK(strstr(outXml, "DaneAutoryzujace") == NULL);
    CHECK(_ExtractDaneAutoryzujace("<a/>", &outXml, &block) == 0);

    /* 65535 is what -1 becomes in uint16_t. */
    CHECK(_SetEngineMode(1) == 65535);
    /* The second argument is the last index, not the count, so -1 stands for an empty list. */
    CHECK(ZIPDataSize(NULL, -1) == 0);
    CHECK(_RemoveXML(id) == -1);
    /* The same identifier again: the document is already gone, so the result turns from -1 to 0. */
    CHECK(_RemoveXML(id) == 0);
    printf("OK\n");
    return 0;
}
