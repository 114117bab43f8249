/*
 * Packs bytes into a single zlib stream held in memory and unpacks such a stream through a
 * fixed-size buffer into a device. The two functions keep no state between calls.
 */
#include "lib/ZlibData.h"

#include <new>
#include <vector>
#include <zlib.h>

namespace ZlibData {

QByteArray deflateMax(const QByteArray& data)
{
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(bound), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.constData()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    // compressBound gave only an upper limit; compress2 has replaced it with the real length.
    out.resize(static_cast<qsizetype>(bound));
    return out;
}

bool inflateTo(const char* data, qsizetype size, QIODevice& out, int piece)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    std::vector<char> buf(static_cast<std::size_t>(piece));
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = static_cast<qint64>(buf.size() - zs.avail_out);
        // A short write to the device is turned into an error code, which ends the loop and makes
        // the result false.
        if ((rc == Z_OK || rc == Z_STREAM_END) && produced > 0 && out.write(buf.data(), produced) != produced)
            rc = Z_ERRNO;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;   // the input ended before the stream did
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

} // namespace ZlibData
