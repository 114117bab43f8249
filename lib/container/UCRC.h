#pragma once
// CRC-32 as the block containers use it: reflected polynomial 0xEDB88320, register starting at
// 0xFFFFFFFF and no final inversion (so "123456789" gives 0x340BC6D9).
#include <QIODevice>
#include <cstddef>
#include <cstdint>

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* buffer, std::size_t count);

// Accumulates a CRC-32 over data fed in pieces.
class TCRC32 {
public:
    TCRC32() { Clear(); }
    void Clear() { CRCValue = 0xFFFFFFFFu; }
    std::uint32_t CRC() const { return CRCValue; }
    void Update(const void* buffer, std::size_t count) { CRCValue = UpdateCRC32(CRCValue, buffer, count); }
    // Feeds the stream's bytes from its current position to its end (callers seek to 0 first).
    void setStream(QIODevice& stream);

    std::uint32_t CRCValue;
};
