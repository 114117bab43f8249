// The shared zlib routine: each way a stream can be wrong, the cap, and the leniency for bytes after it.
#include "lib/foundation/ZlibData.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Builds 5000 different numbers joined by semicolons, starting 0;7919;5831;. As 10007 is prime, no
// value repeats within the range. The text still compresses, because it uses only eleven different
// characters.
QByteArray sample()
{
    QByteArray s;
    for (int i = 0; i < 5000; ++i) s += QByteArray::number(i * 7919 % 10007) + ';';
    return s;
}

TEST(ZlibData, DeflatesAtTheGivenLevelAndInflatesBack)
{
    const QByteArray data = sample();
    const ZlibData::Deflated fast = ZlibData::deflate(data, 1);
    const ZlibData::Deflated best = ZlibData::deflate(data, ZlibData::kBestCompression);
    // Both results must be valid before their sizes are compared or their data is inflated.
    ASSERT_TRUE(fast.ok() && best.ok());
    EXPECT_LE(best.data.size(), fast.data.size());
    // deflateMax has to give exactly the bytes of the best level, not just an equivalent stream.
    EXPECT_EQ(ZlibData::deflateMax(data), best.data);
    EXPECT_FALSE(ZlibData::deflate(data, 42).ok());   // no such level

    for (const QByteArray& packed : {fast.data, best.data}) {
        QByteArray out;
        EXPECT_TRUE(ZlibData::inflate(packed, out).ok());
        EXPECT_EQ(out, data);
    }
    // Into a device, in small pieces.
    QByteArray written;
    QBuffer device(&written);
    device.open(QIODevice::WriteOnly);
    ZlibData::InflateOptions small;
    // The sample has at least 10000 bytes, so pieces of 100 force a hundred writes or more, and a
    // mistake where pieces join would show in the comparison.
    small.piece = 100;
    EXPECT_TRUE(ZlibData::inflateTo(best.data.constData(), best.data.size(), device, small).ok());
    EXPECT_EQ(written, data);
}

TEST(ZlibData, ReportsEachFaultOfTheStream)
{
    const QByteArray data = sample();
    const QByteArray packed = ZlibData::deflateMax(data);
    QByteArray badChecksum = packed;
    // A zlib stream ends with a four-byte checksum of the data. Flipping bits in its last byte
    // leaves the compressed part intact, so only the final check can fail.
    badChecksum[badChecksum.size() - 1] = static_cast<char>(badChecksum.back() ^ 0x55);

    ZlibData::InflateOptions lenient;
    lenient.trailing = ZlibData::Trailing::Ignore;
    ZlibData::InflateOptions capped;
    // One byte less than the sample needs. Together with the exact size below, this shows that the
    // cap itself is still allowed.
    capped.maxSize = data.size() - 1;
    ZlibData::InflateOptions exact;
    exact.maxSize = data.size();

    struct Case { const char* what; QByteArray input; ZlibData::InflateOptions options; ZlibData::Inflated status; };
    // Removing five bytes takes the whole checksum and the byte before it, which counts as
    // truncated, as does empty input. The same two extra bytes are an error by default and
    // accepted with Trailing::Ignore.
    const Case cases[] = {
        {"empty", QByteArray(), {}, ZlibData::Inflated::Truncated},
        {"cut short", packed.left(packed.size() - 5), {}, ZlibData::Inflated::Truncated},
        {"not zlib", QByteArray("not compressed at all"), {}, ZlibData::Inflated::Damaged},
        {"wrong checksum", badChecksum, {}, ZlibData::Inflated::Damaged},
        {"bytes after the stream", packed + "XY", {}, ZlibData::Inflated::TrailingBytes},
        {"bytes after the stream, lenient", packed + "XY", lenient, ZlibData::Inflated::Ok},
        {"one byte over the cap", packed, capped, ZlibData::Inflated::TooLarge},
        {"exactly the cap", packed, exact, ZlibData::Inflated::Ok},
    };
    for (const Case& c : cases) {
        QByteArray out;
        const ZlibData::InflateResult r = ZlibData::inflate(c.input, out, c.options);
        EXPECT_EQ(r.status, c.status) << c.what;
        // Damage is found by zlib itself, so its message must be passed on.
        if (c.status == ZlibData::Inflated::Damaged) EXPECT_FALSE(r.zlibMessage.isEmpty()) << c.what;
        // The output is compared only after success. What a failed call leaves in it is not part
        // of this test.
        if (r.ok()) EXPECT_EQ(out, data) << c.what;
    }
}

// The packed data is valid, so the failure can only come from the device. A buffer opened for
// reading rejects the write, and this must be reported as WriteFailed and not as a fault of the
// stream.
TEST(ZlibData, ADeviceThatRefusesAPieceIsAnError)
{
    const QByteArray packed = ZlibData::deflateMax(sample());
    QByteArray target;
    QBuffer readOnly(&target);
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_EQ(ZlibData::inflateTo(packed.constData(), packed.size(), readOnly).status,
              ZlibData::Inflated::WriteFailed);
}

} // namespace
