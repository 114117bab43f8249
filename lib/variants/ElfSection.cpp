/*
 * Finds a section by name in a 32- or 64-bit ELF file of either byte order. The search goes from
 * the identification bytes to the file header, the table of section headers, the table of section
 * names and last the wanted section. File bytes come in through one bounds-checked helper, and a
 * read that does not fit ends the search with an empty optional.
 */
#include "lib/variants/ElfSection.h"

#include <QFile>
#include <cstring>
#include <elf.h>

namespace ElfSection {

namespace {

constexpr qint64 kMaxHeaderTable = 16 << 20;   // 16 MiB of section headers is far beyond any real file

// Little- or big-endian unsigned number of n bytes at p.
quint64 number(const char* p, int n, bool little)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i) {
        // The most significant byte is taken first in both orders. For the little-endian bytes 34
        // 12, i = 0 takes p[1] = 0x12 and i = 1 takes p[0] = 0x34, giving 0x1234.
        const quint64 byte = static_cast<unsigned char>(p[little ? n - 1 - i : i]);
        v = (v << 8) | byte;
    }
    return v;
}

bool readAt(QFile& f, quint64 offset, qint64 size, QByteArray& out)
{
    // The size is compared with what remains after the offset, because offset + size could wrap
    // around. The subtraction cannot, as the offset was tested first.
    if (size < 0 || offset > static_cast<quint64>(f.size()) || static_cast<quint64>(size) > static_cast<quint64>(f.size()) - offset)
        return false;
    if (!f.seek(static_cast<qint64>(offset))) return false;
    out = f.read(size);
    return out.size() == size;
}

} // namespace

std::optional<QByteArray> read(const QString& fileName, const QByteArray& name, qint64 maxSize)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray ident;
    if (!readAt(f, 0, EI_NIDENT, ident) || std::memcmp(ident.constData(), ELFMAG, SELFMAG) != 0) return std::nullopt;
    const bool is64 = ident[EI_CLASS] == ELFCLASS64;
    if (!is64 && ident[EI_CLASS] != ELFCLASS32) return std::nullopt;
    const bool little = ident[EI_DATA] == ELFDATA2LSB;
    if (!little && ident[EI_DATA] != ELFDATA2MSB) return std::nullopt;

    QByteArray eh;
    if (!readAt(f, 0, is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr), eh)) return std::nullopt;
    const char* e = eh.constData();
    const int w = is64 ? 8 : 4;   // width of addresses and offsets
    const quint64 shoff = number(e + (is64 ? 0x28 : 0x20), w, little);
    const quint64 shentsize = number(e + (is64 ? 0x3A : 0x2E), 2, little);
    quint64 shnum = number(e + (is64 ? 0x3C : 0x30), 2, little);
    quint64 shstrndx = number(e + (is64 ? 0x3E : 0x32), 2, little);
    const quint64 minEntry = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // Entries are stepped by the file's own entry size, which may exceed the structure. A smaller
    // one would put field reads past the end of the last entry.
    if (shoff == 0 || shentsize < minEntry) return std::nullopt;

    // Offsets inside one section header.
    const int oName = 0, oOffset = is64 ? 0x18 : 0x10, oSize = is64 ? 0x20 : 0x14, oLink = is64 ? 0x28 : 0x18;
    const int oType = 4;
    auto header = [&](quint64 index, QByteArray& out) {
        return index < 0x1000000 && readAt(f, shoff + index * shentsize, static_cast<qint64>(shentsize), out);
    };

    // Many sections: the real count and string-table index stand in section 0.
    if (shnum == 0 || shstrndx == SHN_XINDEX) {
        QByteArray first;
        if (!header(0, first)) return std::nullopt;
        if (shnum == 0) shnum = number(first.constData() + oSize, w, little);
        if (shstrndx == SHN_XINDEX) shstrndx = number(first.constData() + oLink, 4, little);
    }
    // Dividing the limit keeps a huge count from overflowing the product used below. With 64-byte
    // entries, 262144 sections still pass.
    if (shnum == 0 || shstrndx >= shnum || shnum > static_cast<quint64>(kMaxHeaderTable) / shentsize) return std::nullopt;

    QByteArray table;
    if (!readAt(f, shoff, static_cast<qint64>(shnum * shentsize), table)) return std::nullopt;
    auto field = [&](quint64 index, int offset, int width) {
        return number(table.constData() + index * shentsize + offset, width, little);
    };

    const quint64 namesOffset = field(shstrndx, oOffset, w);
    const quint64 namesSize = field(shstrndx, oSize, w);
    if (namesSize > static_cast<quint64>(kMaxHeaderTable)) return std::nullopt;
    QByteArray names;
    if (!readAt(f, namesOffset, static_cast<qint64>(namesSize), names)) return std::nullopt;

    for (quint64 i = 0; i < shnum; ++i) {
        const quint64 at = field(i, oName, 4);
        // A section whose name cannot be read is passed over, and the search goes on.
        if (at >= static_cast<quint64>(names.size())) continue;
        const qsizetype end = names.indexOf('\0', static_cast<qsizetype>(at));
        if (end < 0) continue;
        if (names.mid(static_cast<qsizetype>(at), end - static_cast<qsizetype>(at)) != name) continue;
        // Such a section takes up no bytes in the file, so its offset and size must not be used
        // for a read.
        if (field(i, oType, 4) == SHT_NOBITS) return std::nullopt;
        const quint64 size = field(i, oSize, w);
        if (size > static_cast<quint64>(maxSize)) return std::nullopt;
        QByteArray data;
        if (!readAt(f, field(i, oOffset, w), static_cast<qint64>(size), data)) return std::nullopt;
        return data;
    }
    return std::nullopt;
}

} // namespace ElfSection
