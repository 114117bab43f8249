#pragma once
// The kinds of value that travel between the engines, the generator and the scripts: the OLE Automation
// variant type codes the form scripts and definitions were written against. One list for every layer.
#include <QString>
#include <cstdint>

enum TVarKind : std::uint16_t {
    varEmpty = 0,        // unassigned
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varVariant = 12,     // any kind (an array's elements of any kind)
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varUInt64 = 21,
    varString = 256,     // 8-bit text
    varUString = 258,    // UTF-16 text
    varArray = 0x2000,   // added to the element kind for an array
};

// The kind's name as messages show it ("Integer", "UnicodeString"); "Unknown" for a code not listed.
QString varKindName(std::uint16_t kind);
