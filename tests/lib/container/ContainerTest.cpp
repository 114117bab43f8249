// Block containers: CRC-32, writing and reading every block kind, damaged containers.
#include "lib/container/UCRC.h"
#include "lib/container/UQ7W.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Returns a path under the scratch root's container folder without touching the named file itself.
QString scratch(const QString& name)
{
    // mkpath creates missing parent folders and also succeeds when the folder exists, so a test
    // can call this in any order. Opening a file for writing would not create the folder.
    QDir().mkpath(scratchRoot() + QStringLiteral("/container"));
    return scratchRoot() + QStringLiteral("/container/") + name;
}

QString fx(const char* name) { return fixture(QStringLiteral("container/") + QLatin1String(name)); }

// Loads the container's current block into memory through the device overload of LoadBlock and
// drops the returned id. Each call moves the container on to the next block, so the order of calls
// matters. Errors thrown by LoadBlock pass through to the caller.
QByteArray loadBytes(TQ7WFile& f)
{
    QByteArray data;
    QBuffer b(&data);
    b.open(QIODevice::WriteOnly);
    f.LoadBlock(b);
    return data;
}

// Starts from all ones and applies no final inversion, so the result is the bitwise complement of
// the usual CRC-32. Block headers are built with this raw value.
std::uint32_t crcOf(const QByteArray& d) { return UpdateCRC32(0xFFFFFFFFu, d.constData(), d.size()); }

// A container of one plain block with the given header version and kind.
QByteArray oneBlock(const QByteArray& data, const QByteArray& kind = "Bin", const QByteArray& version = "1.0.0")
{
    // The pieces are the file header, the block header with id 7, size and CRC, the data, and the
    // ending with a count of one block. For the data "dane" the block header reads Q7W_Bin_V_1.0.0
    // 7 4, then the CRC, a space and a line feed. Size and CRC are computed from the data, so the
    // block is consistent and a test can vary kind or version alone.
    return QByteArray("\xFF\xFF\xFFQ7W_V_1.0.0 42 \n") + QByteArray("\xFE\xFE\xFEQ7W_") + kind + "_V_" + version
        + " 7 " + QByteArray::number(data.size()) + ' ' + QByteArray::number(crcOf(data)) + " \n" + data
        + QByteArray("\xFD\xFD\xFDQ7W_00000001");
}

// The first 256 bytes count from 0 to 255, so any n of at least 256 covers each byte value. The
// rest comes from a generator with a fixed seed, which gives the same data in each run.
QByteArray allBytes(int n)
{
    QRandomGenerator rng(1);   // every byte value, no repeating pattern
    QByteArray d(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) d[i] = static_cast<char>(i < 256 ? i : static_cast<int>(rng.bounded(256)));
    return d;
}

} // namespace

// Checks the running CRC against a known value, then checks that a stream and split updates give
// the same result as one pass.
TEST(Crc32, KnownValueAndPieces)
{
    const QByteArray digits("123456789");
    // 873187033 is 0x340BC6D9, the complement of 0xCBF43926, the standard CRC-32 check value for
    // these nine digits.
    EXPECT_EQ(crcOf(digits), 873187033u);

    TCRC32 acc;
    // A fresh accumulator shows its starting value, because no inversion is applied on output.
    EXPECT_EQ(acc.CRC(), 0xFFFFFFFFu);
    QByteArray data = allBytes(70000);
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    acc.setStream(b);
    EXPECT_EQ(acc.CRC(), crcOf(data));
    // Without Clear the digits would continue the CRC of the 70000 streamed bytes. The split into
    // 4 and 5 bytes must not affect the result.
    acc.Clear();
    acc.Update(digits.constData(), 4);
    acc.Update(digits.constData() + 4, 5);
    EXPECT_EQ(acc.CRC(), 873187033u);
}

// Every block kind and flag combination is written by AddBlock and read back unchanged.
TEST(Q7WFile, RoundTripOfEveryBlockKind)
{
    // An empty passwd stands for a block that is not scrambled.
    struct Kind { bool binary; bool compress; const char* passwd; };
    // The eight rows are all combinations of the three choices. Binary rows come first, so index 4
    // is the plain text block that is read as bytes at the end of the test.
    const Kind kinds[] = {{true, false, ""}, {true, true, ""}, {true, false, "x"}, {true, true, "x"},
                          {false, false, ""}, {false, true, ""}, {false, false, "x"}, {false, true, "x"}};
    const QByteArray binary = allBytes(65000);   // more than one inflate piece
    // The empty middle entry must survive as a blank line, and the other two need multi-byte UTF-8
    // characters.
    const QStringList lines = {QStringLiteral("Zażółć gęślą jaźń"), QString(), QStringLiteral("€ ✓ 語")};
    const QString path = scratch(QStringLiteral("kinds.q7w"));
    QStringList ids;
    {
        // The second argument opens the container for writing. The inner scope destroys the writer
        // before the file is read back.
        TQ7WFile out(path, true);
        for (const Kind& k : kinds) {
            if (k.binary) {
                QBuffer b;
                b.setData(binary);
                b.open(QIODevice::ReadOnly);
                ids << out.AddBlock(b, k.compress, QString::fromLatin1(k.passwd));
            } else {
                ids << out.AddBlock(lines, k.compress, QString::fromLatin1(k.passwd));
            }
        }
        // The last argument sets the block's id, and AddBlock must return that id instead of
        // making one up.
        const QString own = out.AddBlock(QStringList{QStringLiteral("własny")}, false, {}, false,
                                         QStringLiteral("MOJ1"));
        EXPECT_EQ(own, QStringLiteral("MOJ1"));
        EXPECT_EQ(out.BlockCount(), 9);
    }
    const QByteArray file = readFile(path);
    // The ending marker carries the number of blocks, here eight plus the one with its own id,
    // padded with zeros to eight characters.
    EXPECT_TRUE(file.endsWith("\xFD\xFD\xFDQ7W_00000009"));

    TQ7WFile in(path);
    EXPECT_EQ(in.BlockCount(), 9);
    EXPECT_FALSE(in.IdFile().isEmpty());
    // Blocks come back in the order they were added, so index i fits both kinds and ids. The
    // reader is given no password, yet scrambled blocks must load unchanged.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Kind& k = kinds[i];
        if (k.binary) {
            EXPECT_EQ(loadBytes(in), binary);
        } else {
            // The entry placed here beforehand must be gone after loading, which shows that a text
            // block replaces the list and does not append to it.
            QStringList got{QStringLiteral("stays?")};
            EXPECT_EQ(in.LoadBlock(got), ids[i]);
            EXPECT_EQ(got, lines);
        }
        // After a load, InfoBlock describes the block just read, not the one that comes next.
        const TInfoBlock& info = in.InfoBlock();
        EXPECT_EQ(info.idBlock, ids[i]);
        EXPECT_EQ(info.IsBin, k.binary);
        EXPECT_EQ(info.IsUTF8, !k.binary);
        EXPECT_EQ(info.isCompress, k.compress);
        EXPECT_EQ(info.isCrypt, *k.passwd != 0);
        EXPECT_TRUE(info.Passwd.isEmpty());
        EXPECT_EQ(in.Err(), 0);
        // The ninth block is still unread after each of these eight, so the end must not be
        // reported yet.
        EXPECT_FALSE(in.Eof());
    }
    QStringList last;
    EXPECT_EQ(in.LoadBlock(last), QStringLiteral("MOJ1"));
    EXPECT_EQ(last, QStringList{QStringLiteral("własny")});
    EXPECT_TRUE(in.Eof());

    // A text block read as bytes carries its byte-order mark and CR LF line ends.
    in.First();
    // Skips the four binary blocks, which leaves the plain text block as the next one to load.
    for (int i = 0; i < 4; ++i) loadBytes(in);
    // The last line gets a line end too, so join alone, which only puts separators between
    // entries, would come out two bytes short.
    EXPECT_EQ(loadBytes(in), QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8());
}

// Scrambling adds a counter that grows by one per byte, so runs of equal bytes do not show.
TEST(Q7WFile, ScrambledBlockHidesItsData)
{
    const QString path = scratch(QStringLiteral("scrambled.q7w"));
    // 600 bytes is more than twice the 256 values a byte can hold, so the pattern is checked well
    // beyond one full cycle.
    const QByteArray plain(600, 'A');
    {
        TQ7WFile out(path, true);
        QBuffer b;
        b.setData(plain);
        b.open(QIODevice::ReadOnly);
        out.AddBlock(b, false, QStringLiteral("haslo"));
    }
    const QByteArray file = readFile(path);
    // Even a run of eight equal bytes would show that the plain data came through.
    EXPECT_FALSE(file.contains(QByteArray(8, 'A')));
    // The C after Bin in the block kind marks scrambling. The header itself stays readable.
    EXPECT_TRUE(file.contains(QByteArray("\xFE\xFE\xFEQ7W_BinC_V_1.0.0 ")));
    TQ7WFile in(path);
    EXPECT_EQ(loadBytes(in), plain);
}

// Reads prepared containers with a UTF-8 and an older text block, first from a path and then from
// an open device.
TEST(Q7WFile, ReadsPlainUtf8AndLegacyTextBlocks)
{
    TQ7WFile utf8(fx("good_utf8.q7w"));
    EXPECT_EQ(utf8.BlockCount(), 1);
    EXPECT_EQ(utf8.IdFile(), QStringLiteral("1234"));
    QStringList lines;
    EXPECT_EQ(utf8.LoadBlock(lines), QStringLiteral("77"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Zażółć gęślą jaźń")});
    EXPECT_TRUE(utf8.Eof());

    TQ7WFile text(fx("legacy_text.q7w"));
    // The list still holds the line from the UTF-8 container, so this also checks that loading
    // replaces earlier contents.
    EXPECT_EQ(text.LoadBlock(lines), QStringLiteral("77"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Łódź"), QStringLiteral("Kraków")}));
    // IsText is set for both text kinds, and IsUTF8 tells them apart. The Polish letters must come
    // out right for the older kind as well.
    EXPECT_TRUE(text.InfoBlock().IsText);
    EXPECT_FALSE(text.InfoBlock().IsUTF8);

    // The same bytes through a stream; "Bin" blocks leave lines as they were.
    QFile f(fx("good_utf8.q7w"));
    // The container reads from a device that the caller has already opened. The device is declared
    // before the container and so outlives it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TQ7WFile fromStream(f);
    // This block yields no byte-order mark, unlike the text block written by AddBlock in the
    // round-trip test.
    EXPECT_EQ(loadBytes(fromStream), QStringLiteral("Zażółć gęślą jaźń\r\n").toUtf8());
    QByteArray binOnly = oneBlock("\x01\x02");
    QBuffer bb(&binOnly);
    bb.open(QIODevice::ReadOnly);
    TQ7WFile bin(bb);
    lines = QStringList{QStringLiteral("zostaje")};
    bin.LoadBlock(lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("zostaje")});
}

// Opening a path that does not exist for reading throws nothing. The container is at its end from
// the start, its position is -1, and loading gives an empty id.
TEST(Q7WFile, MissingFileIsAnEmptyContainer)
{
    TQ7WFile f(scratch(QStringLiteral("nie-ma.q7w")));
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Position(), -1);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(f.LoadBlock(b).isEmpty());
}

// Each error number from a small damaged container; the exception carries the number and Err keeps it.
TEST(Q7WFile, ErrorCodesFromDamagedFiles)
{
    // atOpen tells whether the constructor must throw or only the first load. In text, %1 is
    // filled with the path of the fixture.
    struct Case { const char* file; int err; bool atOpen; QString text; };
    const QString p = QStringLiteral("%1");
    const Case cases[] = {
        {"err2_unknown_format.q7w", 2, true, QStringLiteral("Plik: \"%1\" ma nieznany format.")},
        {"err1_bad_version.q7w", 1, true, QStringLiteral("Nieznany lub uszkodzony nagłówek pliku \"%1\" .")},
        {"err1_no_line_end.q7w", 1, true, QStringLiteral("Nieznany lub uszkodzony nagłówek pliku \"%1\" .")},
        {"err4_no_ending.q7w", 4, true,
         QStringLiteral("Uszkodzony plik %1 - brak poprawnego zakończenia pliku !")},
        {"err11_long_header.q7w", 11, false, QStringLiteral("Nieznany format danych - uszkodzony plik \"%1\" ?")},
        {"err11_no_marker.q7w", 11, false, QStringLiteral("Nieznany format danych - uszkodzony plik \"%1\" ?")},
        {"err10_bad_kind.q7w", 10, false,
         QStringLiteral("Nieznany lub uszkodzony nagłówek danych w pliku \"%1\" .")},
        {"err10_bad_size.q7w", 10, false,
         QStringLiteral("Nieznany lub uszkodzony nagłówek danych w pliku \"%1\" .")},
        {"err12_newer_block.q7w", 12, false,
         QStringLiteral("Plik \"%1\" został zapisany nowszą wersją programu i może być odczytany tylko tamtą "
                        "lub nowszą wersją !")},
        {"err30_short_compressed.q7w", 30, false, QStringLiteral("Dane w pliku \"%1\" są uszkodzone !")},
        {"err30_bin_garbage.q7w", 30, false, QStringLiteral("Dane w pliku \"%1\" są uszkodzone !")},
    };
    // The outer try catches errors from the constructor and the inner one errors from loading. The
    // container still exists only in the inner handler, so only there can Err be compared with the
    // code in the exception.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = fx(c.file);
        try {
            TQ7WFile f(path);
            // Reached when the constructor did not throw. For a case that must fail at opening
            // this ends the test at once.
            ASSERT_FALSE(c.atOpen) << "opened";
            try {
                loadBytes(f);
                ADD_FAILURE() << "read";
            } catch (const EQ7WError& e) {
                EXPECT_EQ(e.code(), c.err);
                EXPECT_EQ(f.Err(), c.err);
                EXPECT_EQ(e.message(), c.text.arg(path));
            }
        } catch (const EQ7WError& e) {
            // A case meant to fail on loading must not land here, since the container should have
            // opened.
            EXPECT_TRUE(c.atOpen);
            EXPECT_EQ(e.code(), c.err);
            EXPECT_EQ(e.message(), c.text.arg(path));
        }
    }
    // A container read from a stream is called "Dokumentu".
    QByteArray bytes = readFile(fx("err2_unknown_format.q7w"));
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    try {
        TQ7WFile f(b);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Plik: \"Dokumentu\" ma nieznany format."));
    }
}

// Damage that the reader repairs or reports only through Err.
TEST(Q7WFile, RepairsAndSilentDataErrors)
{
    {   // a text block followed by stray bytes takes them and reading goes on at the next block
        TQ7WFile f(fx("err30_text_garbage.q7w"));
        EXPECT_EQ(loadBytes(f), QByteArray("jeden\ndwa\n"));
        // Error 30 is reported here without an exception, and the data is delivered all the same.
        EXPECT_EQ(f.Err(), 30);
        QStringList lines;
        EXPECT_EQ(f.LoadBlock(lines), QStringLiteral("78"));
        // A load that succeeds resets Err, so the number has to be checked before the next block
        // is read.
        EXPECT_EQ(f.Err(), 0);
        EXPECT_TRUE(f.Eof());
    }
    {   // a compressed block whose CRC does not match still gives its data
        TQ7WFile f(fx("err30_crc_compressed.q7w"));
        EXPECT_EQ(loadBytes(f), QStringLiteral("Zażółć gęślą jaźń\r\n").repeated(5).toUtf8());
        EXPECT_EQ(f.Err(), 30);
    }
    {   // a plain block cut short gives what remains
        TQ7WFile f(fx("short_plain.q7w"));
        // The header promises more bytes than the file has left, so the ending marker is returned
        // as part of the data.
        EXPECT_TRUE(loadBytes(f).startsWith("abc\xFD\xFD\xFDQ7W_"));
        EXPECT_EQ(f.Err(), 30);
        EXPECT_TRUE(f.Eof());
    }
    {   // a text block at the end that swallowed the next block's header is cut before it
        TQ7WFile f(fx("embedded_header.q7w"));
        EXPECT_EQ(loadBytes(f), QByteArray("pierwszy\r\nblok\r\n"));
        EXPECT_EQ(f.Err(), 0);
        // The header found inside the text becomes the next block, so the container is no longer
        // at its end although the first block seemed to be the last.
        EXPECT_FALSE(f.Eof());
        EXPECT_EQ(loadBytes(f), QByteArray("drugi blok 12345678"));
        EXPECT_EQ(f.InfoBlock().idBlock, QStringLiteral("78"));
        EXPECT_TRUE(f.Eof());
    }
}

// The block version is compared as B * 65536 + A against the program's 1.0.0; C never counts.
TEST(Q7WFile, BlockVersions)
{
    // The program's own version counts as 0 * 65536 + 1 = 1. 2.0.0 gives 2 and 0.1.0 gives 65536,
    // both newer, hence error 12. 0.0.3 gives 0 and is accepted. Error 10 stands for a version
    // that cannot be parsed: 1.0 lacks its third number, and 70000 is above 65535, the highest
    // value accepted here.
    const struct { const char* version; int err; } cases[] = {
        {"1.0.9", 0}, {"0.0.3", 0}, {"1.0.65535", 0}, {"2.0.0", 12}, {"0.1.0", 12}, {"1.0", 10}, {"1.0.70000", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        QByteArray bytes = oneBlock("dane", "Bin", c.version);
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        // Created outside the try because the block version must not matter until the block is
        // loaded. The file header keeps its valid version in every case.
        TQ7WFile f(b);
        try {
            EXPECT_EQ(loadBytes(f), QByteArray("dane"));
            // Reached only if loading did not throw, so a case that expects an error fails here.
            EXPECT_EQ(c.err, 0);
        } catch (const EQ7WError& e) {
            EXPECT_EQ(e.code(), c.err);
        }
    }
}

// Passes block headers straight to GetInfoBlock. The small container only provides a valid object
// to call it on.
TEST(Q7WFile, BlockHeaderParsing)
{
    QByteArray empty = oneBlock("");
    QBuffer b(&empty);
    b.open(QIODevice::ReadOnly);
    TQ7WFile f(b);
    TInfoBlock info;
    // The fields after the version are id, size and CRC, each closed by a space. The id need not
    // be a number, and 4294967295 is the largest CRC that fits in 32 bits.
    f.GetInfoBlock(QByteArray("\xFE\xFE\xFEQ7W_UTF8ZCX_V_1.0.0 ab12 10 4294967295 "), info);
    EXPECT_TRUE(info.IsUTF8 && info.IsText && info.isCompress && info.isCrypt);
    EXPECT_EQ(info.idBlock, QStringLiteral("ab12"));
    EXPECT_EQ(info.blockSize, 10);
    EXPECT_EQ(info.blockCRC, 4294967295u);
    // The same info object is used again, so flags left over from the previous header must be
    // cleared.
    f.GetInfoBlock(QByteArray("\xFE\xFE\xFEQ7W_Text_V_1.0.0 1 0 0 "), info);
    EXPECT_TRUE(info.IsText && !info.IsUTF8 && !info.isCompress && !info.isCrypt);
    // In order: a CRC one above the 32-bit maximum, no space after the last field, a negative
    // size, and a doubled space that leaves a field empty. Each must give error 10.
    for (const char* bad : {"\xFE\xFE\xFEQ7W_Bin_V_1.0.0 1 0 4294967296 ", "\xFE\xFE\xFEQ7W_Bin_V_1.0.0 1 0 0",
                            "\xFE\xFE\xFEQ7W_Bin_V_1.0.0 1 -1 0 ", "\xFE\xFE\xFEQ7W_Bin_V_1.0.0  1 0 "}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(f.GetInfoBlock(QByteArray(bad), info), EQ7WError);
        EXPECT_EQ(f.Err(), 10);
    }
}

// Truncated or damaged containers end in a container error or in data, never in a crash or a hang.
TEST(Q7WFile, DamagedContainersNeverCrash)
{
    const QString path = scratch(QStringLiteral("fuzz.q7w"));
    {
        // Three blocks give the damage different code to hit: compressed and scrambled bytes,
        // plain text and plain bytes.
        TQ7WFile out(path, true);
        QBuffer b;
        b.setData(allBytes(3000));
        b.open(QIODevice::ReadOnly);
        out.AddBlock(b, true, QStringLiteral("p"));
        out.AddBlock(QStringList{QStringLiteral("linia 1"), QStringLiteral("linia 2")}, false, {});
        out.AddBlock(b, false, {});
    }
    const QByteArray good = readFile(path);
    // Takes its own copy of the bytes, because QBuffer needs a modifiable array that lives as long
    // as the container reads from it.
    auto readAll = [](QByteArray bytes) {
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        try {
            TQ7WFile f(b);
            for (int n = 0; !f.Eof(); ++n) {
                // Guards against a reader that never reaches the end. The intact file has three
                // blocks, so ten loads leave room for extra ones found in damaged data. A failed
                // ASSERT leaves only this lambda, and the outer loops go on.
                ASSERT_LT(n, 10) << "no progress";
                QBuffer sink;
                sink.open(QIODevice::WriteOnly);
                f.LoadBlock(sink);
            }
        } catch (const EQ7WError& e) {
            // Only the known container error numbers are accepted. An exception of another type is
            // not caught here and fails the test.
            EXPECT_TRUE(e.code() == 1 || e.code() == 2 || e.code() == 4 || e.code() == 10 || e.code() == 11
                        || e.code() == 12 || e.code() == 30) << e.code();
        }
    };
    // Cuts the file at lengths 0, 7, 14 and so on, starting with an empty container.
    for (qsizetype len = 0; len < good.size(); len += 7) readAll(good.left(len));
    // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    for (int i = 0; i < 2000; ++i) {
        QByteArray bad = good;
        const int flips = 1 + static_cast<int>(rng.bounded(3));
        // Between one and three bytes are overwritten. Positions may repeat and a new value may
        // equal the old one, so a round can change fewer. Writing to bad detaches it from good,
        // which stays intact for the next round.
        for (int k = 0; k < flips; ++k) bad[rng.bounded(static_cast<int>(bad.size()))] = static_cast<char>(rng.bounded(256));
        readAll(bad);
    }
}

// Update copies, replaces, inserts and drops blocks through its handler and appends what it supplies.
TEST(Q7WFile, UpdateRewritesBlockByBlock)
{
    const QString path = scratch(QStringLiteral("update.q7w"));
    QString idA, idB, idC;
    {
        TQ7WFile out(path, true);
        QBuffer a;
        a.setData("AAAA");
        a.open(QIODevice::ReadOnly);
        idA = out.AddBlock(a, true, QStringLiteral("tajne"));
        idB = out.AddBlock(QStringList{QStringLiteral("usuń mnie")}, false, {});
        idC = out.AddBlock(QStringList{QStringLiteral("zostaję")}, true, {});
    }
    TQ7WFile f(path);
    int appended = 0;
    bool insertedBeforeC = false;
    // The handler gets the block's contents already decoded, in s for bytes or l for text, and
    // decides through action what happens to the block. It changes the contents in place and sets
    // bin to tell which of the two to write.
    f.OnGetBlock = [&](TQ7WFile*, const QString& id, QBuffer& s, QStringList& l, bool& bin, TAction7W& action) {
        if (id == idA) {
            EXPECT_EQ(s.data(), QByteArray("AAAA"));
            s.buffer() = "BBBB";
            bin = true;
            action = a7w_Update;
        } else if (id == idB) {
            action = a7w_Delete;
        } else if (id == idC && !insertedBeforeC) {
            EXPECT_EQ(l, QStringList{QStringLiteral("zostaję")});
            l = QStringList{QStringLiteral("wstawiony")};
            bin = false;
            insertedBeforeC = true;
            action = a7w_Insert;
        } else if (id.isEmpty()) {
            EXPECT_EQ(action, a7w_Insert);
            if (appended++ == 0) s.buffer() = "na końcu";
        }
    };
    const QString copy = scratch(QStringLiteral("update-copy.q7w"));
    // The appended block comes out compressed and binary, in line with the true and dm_Bin given
    // here.
    f.Update(copy, true, dm_Bin);
    EXPECT_EQ(f.BlockCount(), 3);   // the container itself is unchanged

    TQ7WFile r(copy);
    // Three blocks, less the deleted one, plus the inserted and the appended one, make four.
    EXPECT_EQ(r.BlockCount(), 4);
    EXPECT_EQ(loadBytes(r), QByteArray("BBBB"));
    // A replaced block keeps its id and its compression, although its data is new.
    EXPECT_EQ(r.InfoBlock().idBlock, idA);
    EXPECT_TRUE(r.InfoBlock().isCompress);
    EXPECT_FALSE(r.InfoBlock().isCrypt);   // scrambling is not kept
    QStringList lines;
    r.LoadBlock(lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("wstawiony")});
    // The inserted block gets an id of its own, while C keeps the old one.
    EXPECT_NE(r.InfoBlock().idBlock, idC);
    EXPECT_EQ(r.LoadBlock(lines), idC);
    EXPECT_EQ(lines, QStringList{QStringLiteral("zostaję")});
    EXPECT_TRUE(r.InfoBlock().isCompress);
    EXPECT_EQ(loadBytes(r), QByteArray("na końcu"));
    EXPECT_TRUE(r.InfoBlock().IsBin);
    EXPECT_TRUE(r.InfoBlock().isCompress);
    EXPECT_TRUE(r.Eof());

    // Without a handler and under its own name, the file is rewritten with the same blocks.
    TQ7WFile own(copy);
    // An empty name stands for the container's own file.
    own.Update(QString(), false, dm_Text);
    EXPECT_EQ(own.BlockCount(), 4);
    // After the rewrite the same object is usable at once and starts again at the first block.
    EXPECT_EQ(loadBytes(own), QByteArray("BBBB"));
    // A second reader checks the file on disk, apart from the state held by the object that
    // rewrote it.
    TQ7WFile again(copy);
    EXPECT_EQ(again.BlockCount(), 4);
}
