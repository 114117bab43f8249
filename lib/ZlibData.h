#pragma once
// zlib streams (with their header and checksum) for the container and resource readers.
#include <QByteArray>
#include <QIODevice>

namespace ZlibData {
// Deflate at the maximum level.
QByteArray deflateMax(const QByteArray& data);
// Inflates a whole zlib stream into out, writing it in pieces of `piece` bytes; false when the stream is
// damaged or ends early (what was inflated before is already written).
bool inflateTo(const char* data, qsizetype size, QIODevice& out, int piece = 65536);
}
