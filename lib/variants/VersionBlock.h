/* The program's version block: what a Windows version resource carried (fixed version numbers, one
 * translation and named string values), kept in an ELF section of its own so that it can be read from
 * any file without loading it. The build adds it to a target with dravix_version_block() (cmake/).
 *
 * Layout of the section ".vyrtal.version", little-endian, byte offsets:
 *    0  char[8]   magic "VYRVER01" (no terminating NUL)
 *    8  uint32    size of the whole block in bytes (header and strings, padding included)
 *   12  uint16    language of the strings (0x0415 Polish)
 *   14  uint16    code page of the translation (1250); the strings themselves are UTF-8
 *   16  13 x uint32  the fixed part, in the order of VyrFixedFileInfo
 *   68  uint32    size of the string area in bytes
 *   72  strings: pairs of NUL-terminated UTF-8 texts, name then value ("ProductName", "Dravix"),
 *       ended by the area's size; an empty value is a lone NUL.
 * Plain C with no dependency: the tax-office library, which links nothing of ours, carries one too. */
#ifndef VYR_VERSION_BLOCK_H
#define VYR_VERSION_BLOCK_H

#include <stdint.h>

#define VYR_VERSION_SECTION ".vyrtal.version"
#define VYR_VERSION_MAGIC "VYRVER01"
#define VYR_VERSION_HEADER_SIZE 72
#define VYR_FIXED_SIGNATURE 0xFEEF04BDu

struct VyrFixedFileInfo {
    uint32_t dwSignature;        /* VYR_FIXED_SIGNATURE */
    uint32_t dwStrucVersion;     /* 0x00010000 */
    uint32_t dwFileVersionMS;    /* major << 16 | minor */
    uint32_t dwFileVersionLS;    /* release << 16 | build */
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;         /* 1 program, 2 library */
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};

struct VyrVersionHeader {
    char magic[8];
    uint32_t size;
    uint16_t language;
    uint16_t codePage;
    struct VyrFixedFileInfo fixed;
    uint32_t stringsSize;
};

#endif
