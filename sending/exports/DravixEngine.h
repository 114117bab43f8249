/* The sending engine's C interface, for programs that load libdravix.so (or the program itself).
 * Booleans: -1 true, 0 false (the two 16-bit ones: 65535 true, 0 false); a Boolean argument is true when
 * it is not 0. Texts are zero-terminated UTF-8; attachment lists are zero-terminated UTF-16 texts, one
 * file name a line. Out texts belong to the engine: copy them at once. */
#ifndef DRAVIX_ENGINE_H
#define DRAVIX_ENGINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define DRAVIX_EXPORT __attribute__((visibility("default")))
#else
#define DRAVIX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the wizard's thread whenever a document's status changes: its temporary identifier and
 * its reference number. */
typedef void (*TChangeStatusEvent)(const char* tempId, const char* refId);

DRAVIX_EXPORT int32_t _AddXML(const char* xml, const char* title, const char** refId);
DRAVIX_EXPORT int32_t _AddXML2(const char* xml, const char* refId, int32_t status, const char* title,
                               const char** refIdOut);
DRAVIX_EXPORT int32_t _AddXML3(const char* xml, const char16_t* attachmentFileNames, const char* title,
                               const char** refId);
DRAVIX_EXPORT int32_t _ShowWizard(void* instance, uintptr_t wnd, const char* xml, const char* xmlToShow,
                                  const char** refIdOut, const char** statusTxtOut, int32_t testWebService);
DRAVIX_EXPORT int32_t _ShowWizardNew(void* instance, uintptr_t wnd, int32_t testWebService, uint16_t param,
                                     TChangeStatusEvent onChangeStatus);
DRAVIX_EXPORT int32_t _GetStatus(const char* refId, const char** refIdOut, int32_t* status,
                                 const char** statusTxtOut, const char** upo, int32_t testWebService,
                                 int32_t onLine, const char** errors);
DRAVIX_EXPORT int32_t _RemoveXML(const char* refId);
DRAVIX_EXPORT uint16_t _SetEngineMode(uint8_t engineMode);
DRAVIX_EXPORT uint16_t _TestEngineMode(uint8_t engineMode, uint8_t dropAuthBlock, uintptr_t wnd);
DRAVIX_EXPORT int32_t _ExtractDaneAutoryzujace(const char* fullXml, const char** xml,
                                               const char** daneAutoryzujace);
/* The size in bytes of the ZIP archive of files[0..last] (UTF-16 paths); -1 when a file cannot be read. */
DRAVIX_EXPORT int32_t ZIPDataSize(const char16_t* const* files, int32_t last);

#ifdef __cplusplus
}
#endif

#endif
