/*
 * Packs byte arrays into zlib streams and unpacks them piece by piece. Both unpacking calls share
 * one loop, inflateInto, which hands each inflated piece to a sink: a device write or an append to
 * a byte array. The loop ends at the end of the stream, a zlib error, an exceeded limit or a
 * refused piece, and the status tells which.
 */
#include "lib/foundation/ZlibData.h"

#include <functional>
#include <new>
#include <vector>
#include <zlib.h>

namespace ZlibData {

namespace {

using Sink = std::function<bool(const char*, qsizetype)>;

InflateResult inflateInto(const char* data, qsizetype size, const Sink& write, const InflateOptions& options)
{
    InflateResult result;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        result.status = Inflated::InitFailed;
        return result;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    std::vector<char> buf(static_cast<std::size_t>(options.piece > 0 ? options.piece : 65536));
    qint64 total = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // Z_BUF_ERROR with room to write means no input is left: the stream was cut short.
            result.status = rc == Z_BUF_ERROR ? Inflated::Truncated : Inflated::Damaged;
            if (zs.msg) result.zlibMessage = zs.msg;
            break;
        }
        const qsizetype produced = static_cast<qsizetype>(buf.size() - zs.avail_out);
        total += produced;
        // Checked before the piece is written, so the output stays within the limit: with maxSize
        // 100000 and full pieces of 65536, the second brings total to 131072 and is dropped,
        // leaving 65536 bytes written.
        if (options.maxSize >= 0 && total > options.maxSize) {
            result.status = Inflated::TooLarge;
            break;
        }
        if (produced > 0 && !write(buf.data(), produced)) {
            result.status = Inflated::WriteFailed;
            break;
        }
    }
    // Input left after a complete stream counts as an error only here; an earlier failure keeps
    // its own status.
    if (result.ok() && zs.avail_in != 0 && options.trailing == Trailing::Error)
        result.status = Inflated::TrailingBytes;
    inflateEnd(&zs);
    return result;
}

} // namespace

Deflated deflate(const QByteArray& data, int level)
{
    Deflated result;
    // The worst-case packed size; compress2 then overwrites bound with the real length, to which
    // the buffer is cut.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    result.data = QByteArray(static_cast<qsizetype>(bound), Qt::Uninitialized);
    result.zlibCode = compress2(reinterpret_cast<Bytef*>(result.data.data()), &bound,
                                reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size()),
                                level);
    if (result.ok())
        result.data.resize(static_cast<qsizetype>(bound));
    else
        result.data.clear();
    return result;
}

QByteArray deflateMax(const QByteArray& data)
{
    Deflated packed = deflate(data, kBestCompression);
    if (!packed.ok()) throw std::bad_alloc();
    return std::move(packed.data);
}

InflateResult inflateTo(const char* data, qsizetype size, QIODevice& out, const InflateOptions& options)
{
    // A short write counts as a failure, not only an error return.
    return inflateInto(
        data, size, [&](const char* piece, qsizetype n) { return out.write(piece, n) == n; }, options);
}

InflateResult inflate(const QByteArray& data, QByteArray& out, const InflateOptions& options)
{
    // Cleared before data is read, so the two must be different objects.
    out.clear();
    return inflateInto(
        data.constData(), data.size(),
        [&](const char* piece, qsizetype n) {
            out.append(piece, n);
            return true;
        },
        options);
}

} // namespace ZlibData
