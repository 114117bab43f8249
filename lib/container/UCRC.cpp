/*
 * Computes a CRC-32 byte by byte with a table of 256 remainders built at compile time. The
 * register returned by one call is the start value for the next, so data can be fed in pieces.
 */
#include "lib/container/UCRC.h"

#include <array>

namespace {
constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = makeTable();
} // namespace

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* buffer, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i) crc = kTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

void TCRC32::setStream(QIODevice& stream)
{
    char buf[65536];
    for (;;) {
        const qint64 n = stream.read(buf, sizeof buf);
        // 0 is the end of the data and -1 a read error; both stop here.
        if (n <= 0) break;
        Update(buf, static_cast<std::size_t>(n));
    }
}
