#pragma once
// Reading a ZIP archive held in memory, for tests that check what the program packed.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>
#include <zip.h>

namespace testsupport {

struct ZipEntry {
    QString name;
    QByteArray data;
    int method = 0;   // ZIP_CM_STORE, ZIP_CM_DEFLATE, ...
};

// The archive's entries in order; nothing when it does not open or an entry does not read whole.
inline std::optional<std::vector<ZipEntry>> ZipEntries(const QByteArray& archive)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &err);
    if (!src) return std::nullopt;
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
        zip_source_free(src);
        return std::nullopt;
    }
    std::vector<ZipEntry> entries;
    bool whole = true;
    for (zip_int64_t i = 0; whole && i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_file_t* f = zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0 ? zip_fopen_index(z, zip_uint64_t(i), 0) : nullptr;
        if (!f) {
            whole = false;
            break;
        }
        ZipEntry e{QString::fromUtf8(st.name), QByteArray(qsizetype(st.size), '\0'), st.comp_method};
        whole = zip_fread(f, e.data.data(), st.size) == zip_int64_t(st.size);
        zip_fclose(f);
        entries.push_back(std::move(e));
    }
    zip_close(z);
    if (!whole) return std::nullopt;
    return entries;
}

} // namespace testsupport
