#pragma once
// zlib streams (with their header and checksum): the one place that packs and unpacks them, for the block
// container, the resources, the packed texts and the history file.
#include <QByteArray>
#include <QIODevice>

namespace ZlibData {

// zlib's compression levels.
constexpr int kBestCompression = 9;

// What unpacking is allowed by default: a damaged or hostile stream must not exhaust memory.
constexpr qint64 kDefaultMaxInflated = qint64(128) * 1024 * 1024;
constexpr qint64 kNoLimit = -1;

struct Deflated {
    QByteArray data;
    int zlibCode = 0;   // zlib's result; 0 (Z_OK) when data holds the packed stream
    bool ok() const { return zlibCode == 0; }
};

// Deflates data at zlib level `level` (0-9).
Deflated deflate(const QByteArray& data, int level);
// Deflate at the maximum level; std::bad_alloc when zlib fails.
QByteArray deflateMax(const QByteArray& data);

enum class Inflated {
    Ok,
    InitFailed,      // zlib could not start
    Damaged,         // not a zlib stream, or its data or checksum is wrong
    Truncated,       // the input ended before the stream did
    TrailingBytes,   // bytes follow the end of the stream (with Trailing::Error)
    TooLarge,        // the stream unpacks to more than maxSize bytes
    WriteFailed,     // the output device did not take a piece
};

enum class Trailing { Error, Ignore };

struct InflateOptions {
    qint64 maxSize = kDefaultMaxInflated;   // more unpacked bytes than this: TooLarge; kNoLimit: no cap
    Trailing trailing = Trailing::Error;
    int piece = 65536;                      // the output is written in pieces of this many bytes
};

struct InflateResult {
    Inflated status = Inflated::Ok;
    QByteArray zlibMessage;   // zlib's own words on a damaged stream, when it has any
    bool ok() const { return status == Inflated::Ok; }
};

// Inflates one whole zlib stream from data into out. On an error what was inflated before is already written.
InflateResult inflateTo(const char* data, qsizetype size, QIODevice& out, const InflateOptions& options = {});
// The same into memory: out holds what was inflated (up to the error).
InflateResult inflate(const QByteArray& data, QByteArray& out, const InflateOptions& options = {});

} // namespace ZlibData
