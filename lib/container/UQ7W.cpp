/*
 * Reads and writes a container made of a header line, blocks that each have their own header line,
 * and a trailer with the block count. MainStream is the one position shared by the reading calls
 * and points either at the opened file or at the memory buffer. LoadBlock is called until Eof, and
 * FInfoBlock then describes the block last handled. Writing happens in memory, where the buffer
 * holds no trailer; the file is replaced as a whole by Update or by the destructor.
 */
#include "lib/container/UQ7W.h"

#include "lib/foundation/TextLines.h"
#include "lib/container/UCRC.h"
#include "lib/foundation/ZlibData.h"
#include "platform/CodePage1250.h"
#include "platform/DelphiTime.h"
#include "platform/TextEncoding.h"
#include "platform/ReplaceFile.h"

#include <QDateTime>
#include <atomic>
#include <cmath>
#include <unistd.h>

namespace {

const QByteArray kFileMagic("\xFF\xFF\xFFQ7W_", 7);
const QByteArray kBlockMagic("\xFE\xFE\xFEQ7W_", 7);
const QByteArray kTrailerMagic("\xFD\xFD\xFDQ7W_", 7);
// The marks are one byte shorter than the magics, because the reader recognises what follows a
// block from six bytes.
const QByteArray kBlockMark = kBlockMagic.left(6);
const QByteArray kTrailerMark = kTrailerMagic.left(6);
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
constexpr qint64 kFileHeaderMax = 72;
constexpr qint64 kBlockHeaderMax = 78;
constexpr int kInflatePiece = 20000;   // inflated data is read in pieces of this size
constexpr std::uint32_t kProgramVersion = 1;   // B * 65536 + A of 1.0.0

std::atomic<unsigned> gFileCounter{0};
std::atomic<unsigned> gBlockCounter{0};

// Joins the process number, the time and a counter. The counter keeps identifiers apart that are
// made in the same process at the same moment. Digits alone also satisfy the one-word rule in
// appendBlock.
QString newIdentifier(std::atomic<unsigned>& counter)
{
    const double serial = DelphiTime::fromDateTime(QDateTime::currentDateTime());
    const long long stamp = std::llround(serial * 1e10);
    return QString::number(static_cast<long long>(::getpid())) + QString::number(stamp)
        + QString::number(++counter);
}

// Three decimal numbers joined by "." and ended by a blank, starting at `from`.
bool parseVersion(const QByteArray& s, qsizetype from, THeaderVersion& v)
{
    std::uint16_t parts[3] = {0, 0, 0};
    const char ends[3] = {'.', '.', ' '};
    qsizetype i = from;
    for (int k = 0; k < 3; ++k) {
        std::uint32_t value = 0;
        const qsizetype digitsFrom = i;
        while (i < s.size() && s.at(i) >= '0' && s.at(i) <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(s.at(i) - '0');
            // Checked after each digit, so a long run of digits is refused before the 32-bit value
            // can wrap.
            if (value > 0xFFFF) return false;
            ++i;
        }
        if (i == digitsFrom || i >= s.size() || s.at(i) != ends[k]) return false;
        parts[k] = static_cast<std::uint16_t>(value);
        ++i;
    }
    v.A = parts[0];
    v.B = parts[1];
    v.C = parts[2];
    return true;
}

// A whole decimal number of digits only, no greater than maxValue.
bool parseDecimal(const QByteArray& s, std::uint64_t maxValue, std::uint64_t& out)
{
    if (s.isEmpty() || s.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests whether v * 10 + d would pass the limit without computing it. For a limit of 255
        // and v = 25, the digit 5 allows (255 - 5) / 10 = 25 and passes, while 6 allows only 24
        // and fails.
        if (v > (maxValue - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

std::uint32_t crcOf(const QByteArray& data)
{
    return UpdateCRC32(0xFFFFFFFFu, data.constData(), static_cast<std::size_t>(data.size()));
}

// Adds a running counter to each byte for sign +1 and subtracts it for -1. Both work modulo 256
// from the same start, so one undoes the other: 250 with the counter at 10 becomes 4, and 4 goes
// back to 250.
void scramble(QByteArray& data, int sign)
{
    std::uint8_t counter = TQ7WFile::kScrambleStart;
    for (qsizetype i = 0; i < data.size(); ++i, ++counter)
        data[i] = static_cast<char>(static_cast<std::uint8_t>(data.at(i)) + sign * counter);
}

// Windows-1250 lines with CR LF after each.
QByteArray asCrLfLines(const QByteArray& bytes)
{
    return CodePage1250::fromUnicode(TextLines::join(TextLines::split(CodePage1250::toUnicode(bytes))));
}

QByteArray utf8Lines(const QStringList& lines)
{
    return kUtf8Bom + TextLines::join(lines).toUtf8();
}

// A text block's lines: UTF-8 when its header says so, else Windows-1250 unless the data begins with a
// byte-order mark (legacy text blocks written in UTF-8).
QStringList textBlockLines(const QByteArray& data, bool utf8Block)
{
    using TextEncoding::Utf8When;
    return TextLines::split(TextEncoding::toUnicode(data, {utf8Block ? Utf8When::Always : Utf8When::ByteOrderMark}));
}

QByteArray trailer(int count)
{
    // The count takes exactly eight digits, so 3 is written as "00000003"; readBlockCount relies
    // on this when it reads the last eight bytes.
    return kTrailerMagic + QByteArray::number(count).rightJustified(8, '0');
}

QByteArray fileHeaderLine(const QString& id)
{
    return kFileMagic + "V_1.0.0 " + id.toLatin1() + " ";
}

} // namespace

// Six bytes are enough for the test, so a caller can peek just that many before choosing this
// reader.
bool TQ7WFile::HasSignature(const QByteArray& data) { return data.startsWith(kFileMagic.left(6)); }

// ---------------------------------------------------------------------------------------------------
// Opening

TQ7WFile::TQ7WFile(const QString& AFileName, bool ToSave) : FFileName(AFileName), NoSave(!ToSave)
{
    if (ToSave) {
        if (!FFileName.isEmpty() && QFile::exists(FFileName)) {
            // Opening for reading and writing shows whether the file can be changed, without
            // truncating it. The result is kept in FFileReadOnly, which makes the destructor leave
            // the file alone.
            QFile probe(FFileName);
            FFileReadOnly = !probe.open(QIODevice::ReadWrite);
        }
        startEmpty();
        return;
    }
    // A missing file is not an error here: MainStream stays null, LoadBlock returns an empty
    // identifier and Eof is true at once.
    if (FFileName.isEmpty() || !QFile::exists(FFileName)) return;
    FileStream = std::make_unique<QFile>(FFileName);
    // Write access is tried first; when only reading is possible, the container still opens but is
    // marked read-only.
    if (!FileStream->open(QIODevice::ReadWrite)) {
        FFileReadOnly = true;
        if (!FileStream->open(QIODevice::ReadOnly)) {
            FileStream.reset();
            fail(errFormat);
        }
    }
    MainStream = FileStream.get();
    openForReading();
}

TQ7WFile::TQ7WFile(QIODevice& AStream, bool ToSave) : NoSave(!ToSave), FFromStream(true)
{
    if (ToSave) {
        startEmpty();
        return;
    }
    QByteArray copy;
    // The whole stream is copied from its start, so the caller's stream is no longer needed after
    // the constructor.
    if (AStream.isOpen() && AStream.seek(0)) copy = AStream.readAll();
    MemMainStream = std::make_unique<QBuffer>();
    MemMainStream->setData(copy);
    MemMainStream->open(QIODevice::ReadWrite);
    MainStream = MemMainStream.get();
    openForReading();
}

TQ7WFile::TQ7WFile(FromBytes, const QByteArray& bytes, const QString& displayName)
    : FFileName(displayName), NoSave(true)
{
    MemMainStream = std::make_unique<QBuffer>();
    MemMainStream->setData(bytes);
    MemMainStream->open(QIODevice::ReadWrite);
    MainStream = MemMainStream.get();
    openForReading();
}

TQ7WFile::~TQ7WFile()
{
    // A container started for writing goes to its file now; a destructor cannot report a failure.
    if (NoSave || FFileName.isEmpty() || FFromStream || FFileReadOnly) return;
    replaceFileContents(FFileName, writtenContent(), nullptr);
}

// The order matters: the count is read from the end of the stream, and the header comes second
// because it leaves the position at the first block.
void TQ7WFile::openForReading()
{
    readBlockCount();
    readFileHeader();
}

QString TQ7WFile::displayName() const
{
    return FFromStream || FFileName.isEmpty() ? QStringLiteral("Dokumentu") : FFileName;
}

// Does not return: it stores the code in FErr and throws, so the code after a failed check can
// rely on the condition.
void TQ7WFile::fail(int code)
{
    FErr = code;
    const QString name = displayName();
    QString text;
    switch (code) {
    case errFormat: text = QStringLiteral("Plik: \"%1\" ma nieznany format.").arg(name); break;
    case errHeader: text = QStringLiteral("Nieznany lub uszkodzony nagłówek pliku \"%1\" .").arg(name); break;
    case errEnding:
        text = QStringLiteral("Uszkodzony plik %1 - brak poprawnego zakończenia pliku !").arg(name);
        break;
    case errBlockFormat:
        text = QStringLiteral("Nieznany format danych - uszkodzony plik \"%1\" ?").arg(name);
        break;
    case errBlockHeader:
        text = QStringLiteral("Nieznany lub uszkodzony nagłówek danych w pliku \"%1\" .").arg(name);
        break;
    case errNewerVersion:
        text = QStringLiteral("Plik \"%1\" został zapisany nowszą wersją programu i może być odczytany "
                              "tylko tamtą lub nowszą wersją !").arg(name);
        break;
    default: text = QStringLiteral("Dane w pliku \"%1\" są uszkodzone !").arg(name); break;
    }
    throw EQ7WError(text, code);
}

qint64 TQ7WFile::streamSize() const { return MainStream ? MainStream->size() : 0; }

// Reads ahead without moving on. Near the end it returns fewer bytes than asked for, and callers
// test the size for that.
QByteArray TQ7WFile::peek(qint64 count) const
{
    const qint64 pos = MainStream->pos();
    QByteArray bytes = MainStream->read(std::min(count, std::max<qint64>(0, streamSize() - pos)));
    MainStream->seek(pos);
    return bytes;
}

void TQ7WFile::readBlockCount()
{
    const qint64 size = streamSize();
    if (size < 8) fail(errEnding);
    MainStream->seek(size - 8);
    std::uint64_t count = 0;
    if (!parseDecimal(MainStream->read(8), 99999999u, count)) fail(errEnding);
    FBlockCount = static_cast<int>(count);
}

void TQ7WFile::readFileHeader()
{
    MainStream->seek(0);
    const QByteArray head = MainStream->read(std::min(kFileHeaderMax, streamSize()));
    if (!head.startsWith(kFileMagic)) fail(errFormat);
    const qsizetype lf = head.indexOf('\n');
    // The line end has to lie within the first 72 bytes, since no more is searched.
    if (lf < 0) fail(errHeader);
    const QByteArray line = head.left(lf);
    const qsizetype v = line.indexOf("V_");
    THeaderVersion version;
    if (v < 0 || !parseVersion(line, v + 2, version)) fail(errHeader);
    // The identifier is the text between the first two blanks, so the line "...V_1.0.0 123 " gives
    // "123". The closing blank is required.
    const qsizetype b1 = line.indexOf(' ');
    const qsizetype b2 = b1 < 0 ? -1 : line.indexOf(' ', b1 + 1);
    if (b2 < 0) fail(errHeader);
    FIdFile = QString::fromLatin1(line.mid(b1 + 1, b2 - b1 - 1));
    FileHeader = line;
    MainStream->seek(lf + 1);
    StorePos = lf + 1;
}

// ---------------------------------------------------------------------------------------------------
// Reading

void TQ7WFile::First()
{
    if (!MainStream) return;
    if (!NoSave) {   // a container being written is read from its first block
        MainStream->seek(FileHeader.size() + 1);
        return;
    }
    readFileHeader();
}

bool TQ7WFile::Eof() const { return !MainStream || MainStream->pos() >= streamSize(); }

qint64 TQ7WFile::Position() const { return MainStream ? MainStream->pos() : -1; }

void TQ7WFile::setPosition(qint64 pos)
{
    if (MainStream) MainStream->seek(std::clamp<qint64>(pos, 0, streamSize()));
}

QString TQ7WFile::IdFile()
{
    if (FIdFile.isEmpty()) FIdFile = newIdentifier(gFileCounter);
    return FIdFile;
}

void TQ7WFile::GetInfoBlock(const QByteArray& ABlockHeader, TInfoBlock& infoBlock)
{
    const QByteArray& h = ABlockHeader;
    if (!h.startsWith(kBlockMagic)) fail(errBlockFormat);
    // Filled locally and copied to infoBlock at the end, so a header that fails leaves the
    // caller's data as it was.
    TInfoBlock info;
    const qsizetype v = h.indexOf("V_");
    if (v < 0 || !parseVersion(h, v + 2, info.Version)) fail(errBlockHeader);
    // B weighs more than A, and C is not compared: 1.0.7 gives 1 and is accepted, while 2.0.0
    // gives 2 and 1.1.0 gives 65537, which are both refused as newer.
    if ((static_cast<std::uint32_t>(info.Version.B) << 16 | info.Version.A) > kProgramVersion)
        fail(errNewerVersion);
    // The kind runs from after the magic to the next underscore: in "UTF8ZC_V_1.0.0" it is
    // "UTF8ZC", that is the name "UTF8" followed by the flags "ZC".
    const qsizetype kindEnd = h.indexOf('_', 7);
    const QByteArray kind = h.mid(7, kindEnd < 0 ? -1 : kindEnd - 7);
    qsizetype nameLen = 0;
    if (kind.startsWith("Text")) {
        info.IsText = true;
        nameLen = 4;
    } else if (kind.startsWith("UTF8")) {
        info.IsText = info.IsUTF8 = true;
        nameLen = 4;
    } else if (kind.startsWith("Bin")) {
        info.IsBin = true;
        nameLen = 3;
    } else {
        fail(errBlockHeader);
    }
    const QByteArray flags = kind.mid(nameLen);
    info.isCompress = flags.contains('Z');
    info.isCrypt = flags.contains('C');

    qsizetype blanks[4];
    qsizetype from = 0;
    // Four blanks enclose the three fields: "..._V_1.0.0 77 120 55 " gives the identifier 77, the
    // size 120 and the CRC 55. The blank after the CRC is needed too.
    for (qsizetype& b : blanks) {
        b = h.indexOf(' ', from);
        if (b < 0) fail(errBlockHeader);
        from = b + 1;
    }
    const QByteArray id = h.mid(blanks[0] + 1, blanks[1] - blanks[0] - 1);
    std::uint64_t size = 0;
    std::uint64_t crc = 0;
    // The limits make the casts below lossless: a size always fits a signed 64-bit number and a
    // CRC 32 bits.
    if (id.isEmpty()
        || !parseDecimal(h.mid(blanks[1] + 1, blanks[2] - blanks[1] - 1), INT64_MAX, size)
        || !parseDecimal(h.mid(blanks[2] + 1, blanks[3] - blanks[2] - 1), 0xFFFFFFFFu, crc))
        fail(errBlockHeader);
    info.idBlock = QString::fromLatin1(id);
    info.blockSize = static_cast<std::int64_t>(size);
    info.blockCRC = static_cast<std::uint32_t>(crc);
    infoBlock = info;
}

QString TQ7WFile::LoadBlock(QIODevice& Stream)
{
    if (!MainStream) return {};
    return readBlock(Stream);
}

QString TQ7WFile::LoadBlock(QStringList& Strings)
{
    if (!MainStream) return {};
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const QString id = readBlock(buffer);
    // A binary block has no lines, so Strings is left unchanged; the identifier is returned and
    // the position has still moved past the block.
    if (FInfoBlock.IsBin) return id;
    Strings = textBlockLines(buffer.data(), FInfoBlock.IsUTF8);
    return id;
}

QString TQ7WFile::readBlock(QIODevice& out)
{
    const QByteArray head = MainStream->read(std::min(kBlockHeaderMax, streamSize() - MainStream->pos()));
    const qsizetype lf = head.indexOf('\n');
    if (lf < 0) fail(errBlockFormat);
    // The read may have gone beyond the header, so the start of the data is counted back. With the
    // position at 178 after 78 bytes and the line end at index 40, it is 178 - 78 + 40 + 1 = 141.
    const qint64 dataStart = MainStream->pos() - head.size() + lf + 1;
    MainStream->seek(dataStart);
    GetInfoBlock(head.left(lf), FInfoBlock);
    if (FInfoBlock.isCompress || FInfoBlock.isCrypt) {
        readCompressedBlock(out, dataStart);
    } else {
        const QByteArray data = readPlainBlock(dataStart);
        out.write(data);
    }
    return FInfoBlock.idBlock;
}

void TQ7WFile::readCompressedBlock(QIODevice& out, qint64 dataStart)
{
    const qint64 size = FInfoBlock.blockSize;
    // Checked before reading, so a false size in the header does not lead to a huge allocation.
    if (size > streamSize() - dataStart) fail(errData);
    QByteArray data = MainStream->read(size);
    if (data.size() != size) fail(errData);
    // The CRC covers the bytes as stored, so it is compared before they are unscrambled or
    // inflated. A mismatch is only noted in FErr and decoding is still tried; what follows the
    // block is then not examined.
    if (crcOf(data) != FInfoBlock.blockCRC) {
        FErr = errData;
    } else {
        const QByteArray next = peek(6);
        // Jumping over the trailer makes Eof true after the last block. Fewer than six remaining
        // bytes are accepted, but six others that are not a block mark are an error.
        if (next == kTrailerMark)
            MainStream->seek(streamSize());
        else if (next.size() == 6 && next != kBlockMark)
            fail(errData);
    }
    // Undoes the steps of appendBlock in reverse: that one deflates first and scrambles
    // afterwards.
    if (FInfoBlock.isCrypt) scramble(data, -1);
    if (FInfoBlock.isCompress) {
        // Capped like every unpacking; bytes after the stream are left alone.
        ZlibData::InflateOptions options;
        options.trailing = ZlibData::Trailing::Ignore;
        options.piece = kInflatePiece;
        if (!ZlibData::inflateTo(data.constData(), data.size(), out, options).ok()) fail(errData);
    } else {
        out.write(data);
    }
}

QByteArray TQ7WFile::readPlainBlock(qint64 dataStart)
{
    FErr = 0;
    // A size beyond the end of the stream is cut to what is there; the CRC then normally differs
    // and FErr records it, but the block is still returned.
    const qint64 size = std::min<qint64>(FInfoBlock.blockSize, streamSize() - dataStart);
    QByteArray data = MainStream->read(size);
    if (crcOf(data) != FInfoBlock.blockCRC) FErr = errData;

    // Step A: a text block that swallowed the next block's header is cut before it, and reading
    // continues at that header.
    const auto cutAtEmbeddedHeader = [&]() {
        const qsizetype at = data.indexOf(kBlockMark);
        if (at < 0) return false;
        data = asCrLfLines(data.left(at));
        // The position goes back to the header found inside the data, so the next LoadBlock starts
        // with that block.
        MainStream->seek(dataStart + at);
        return true;
    };

    // Says how much follows the declared data. A trailer or block mark there means that the size
    // was right, and the branches below handle the rest.
    const qint64 rest = streamSize() - MainStream->pos();
    const QByteArray next = peek(6);
    if (next == kTrailerMark) {
        MainStream->seek(streamSize());
    } else if (next == kBlockMark) {
        // the next block follows
    } else if (rest == 0) {
        if (FInfoBlock.IsText) cutAtEmbeddedHeader();
    } else if (FInfoBlock.IsBin) {
        // Text can be recovered by looking for the next header, but for a binary block whose end
        // is in doubt this gives up.
        fail(errData);
    } else {
        FErr = errData;
        if (!cutAtEmbeddedHeader()) {
            // Step B: what follows up to the next block header (or the end) belongs to this block.
            const QByteArray tail = MainStream->read(rest);
            const qsizetype at = tail.indexOf(kBlockMark);
            data += at < 0 ? tail : tail.left(at);
            // The tail was read to its end, so the next header lies at the position minus the
            // tail's length plus at: 500 - 200 + 30 = 330.
            MainStream->seek(at < 0 ? streamSize() : MainStream->pos() - tail.size() + at);
        }
    }
    return data;
}

// ---------------------------------------------------------------------------------------------------
// Writing

void TQ7WFile::startEmpty()
{
    FIdFile = newIdentifier(gFileCounter);
    FileHeader = fileHeaderLine(FIdFile);
    MemMainStream = std::make_unique<QBuffer>();
    MemMainStream->setData(FileHeader + '\n');
    MemMainStream->open(QIODevice::ReadWrite);
    MemMainStream->seek(MemMainStream->size());
    MainStream = MemMainStream.get();
    FBlockCount = 0;
    FErr = 0;
}

void TQ7WFile::Clear()
{
    MainStream = nullptr;
    FileStream.reset();
    startEmpty();
}

QByteArray TQ7WFile::writtenContent() const
{
    return MemMainStream ? MemMainStream->data() + trailer(FBlockCount) : QByteArray();
}

QByteArray TQ7WFile::readContent() const
{
    if (!MainStream) return {};
    // The position is saved and restored, so taking a copy does not disturb reading in progress.
    const qint64 pos = MainStream->pos();
    MainStream->seek(0);
    QByteArray all = MainStream->read(streamSize());
    MainStream->seek(pos);
    return all;
}

// A container opened for reading that gets a block added keeps its blocks and is written back at the end.
void TQ7WFile::becomeWritable()
{
    // The content must be copied before the streams are given up below. With nothing to keep, the
    // container starts empty.
    QByteArray body = readContent();
    NoSave = false;
    if (body.isEmpty()) {
        startEmpty();
        return;
    }
    // Removes the 15 bytes of the trailer, if present, because replaceContent expects only the
    // header and blocks and a new trailer is added on writing.
    if (body.size() >= trailer(0).size() && body.right(trailer(0).size()).startsWith(kTrailerMagic))
        body.chop(trailer(0).size());
    // MainStream may point at the file object, so it is cleared before that object is destroyed.
    MainStream = nullptr;
    FileStream.reset();
    if (!MemMainStream) MemMainStream = std::make_unique<QBuffer>();
    replaceContent(body, FBlockCount);
}

// Appends one block to body and makes FInfoBlock describe it; the stored size and CRC are those of
// the bytes after packing. Non-binary data is labelled "UTF8", so the caller must pass it in that
// encoding.
QString TQ7WFile::appendBlock(QByteArray data, bool binary, bool compress, bool crypt, const QString& defId,
                              QByteArray& body)
{
    const QString id = defId.isEmpty() ? newIdentifier(gBlockCounter) : defId;
    if (compress) data = ZlibData::deflateMax(data);
    if (crypt) scramble(data, +1);
    QByteArray header = kBlockMagic + (binary ? "Bin" : "UTF8");
    if (compress) header += 'Z';
    if (crypt) header += 'C';
    header += "_V_1.0.0 " + id.toLatin1() + ' ' + QByteArray::number(data.size()) + ' '
        + QByteArray::number(crcOf(data)) + " \n";
    // An identifier must be one word of printable characters, and the line must stay readable.
    bool idOk = !id.isEmpty();
    // A blank inside an identifier would shift the fields that GetInfoBlock separates by blanks.
    for (QChar c : id) idOk = idOk && c.unicode() > 0x20 && c.unicode() < 0x7F;
    // A longer header could not be read back, because readBlock looks for the line end within the
    // same limit. Failing here leaves body unchanged.
    if (!idOk || header.size() > kBlockHeaderMax) fail(errBlockHeader);
    body += header;
    body += data;
    FInfoBlock = TInfoBlock{};
    FInfoBlock.isCompress = compress;
    FInfoBlock.isCrypt = crypt;
    FInfoBlock.IsBin = binary;
    FInfoBlock.IsText = FInfoBlock.IsUTF8 = !binary;
    FInfoBlock.idBlock = id;
    FInfoBlock.blockSize = data.size();
    FInfoBlock.blockCRC = crcOf(data);
    return id;
}

QString TQ7WFile::AddBlock(QIODevice& Stream, bool Compress, const QString& Passwd, bool Binary,
                           const QString& DefId)
{
    if (NoSave) becomeWritable();
    QByteArray data;
    if (Stream.isOpen() && Stream.seek(0)) data = Stream.readAll();
    // Works on a copy of the buffer, so a block refused by appendBlock does not change the stored
    // content or the count.
    QByteArray body = MemMainStream->data();
    const QString id = appendBlock(data, Binary, Compress, !Passwd.isEmpty(), DefId, body);
    replaceContent(body, FBlockCount + 1);
    return id;
}

QString TQ7WFile::AddBlock(const QStringList& Strings, bool Compress, const QString& Passwd, bool Binary,
                           const QString& DefId)
{
    QBuffer buffer;
    buffer.setData(utf8Lines(Strings));
    buffer.open(QIODevice::ReadOnly);
    return AddBlock(buffer, Compress, Passwd, Binary, DefId);
}

// Makes body (file header and blocks, no trailer) the container being written.
void TQ7WFile::replaceContent(const QByteArray& body, int blockCount)
{
    const qint64 pos = MainStream ? MainStream->pos() : 0;
    // QBuffer ignores setData while it is open, so it has to be closed first. MemMainStream must
    // already exist when this is called.
    MemMainStream->close();
    MemMainStream->setData(body);
    MemMainStream->open(QIODevice::ReadWrite);
    MemMainStream->seek(std::min<qint64>(pos, body.size()));
    MainStream = MemMainStream.get();
    FBlockCount = blockCount;
}

// Rebuilds the container block by block in memory, asking OnGetBlock what to do with each, and
// saves it only when complete. Existing blocks come first, then the handler can add more at the
// end. Without a handler the blocks are copied over.
void TQ7WFile::Update(const QString& newName, bool DefCompress, TDefaultMode DefaultMode)
{
    const QByteArray current = NoSave ? readContent() : writtenContent();
    QByteArray body = fileHeaderLine(IdFile()) + '\n';
    int count = 0;

    const auto supplied = [](const QBuffer& s, const QStringList& l, bool bin) {
        return bin ? !s.data().isEmpty() : !l.isEmpty();
    };
    const auto add = [&](const QBuffer& s, const QStringList& l, bool bin, bool compress, const QString& id) {
        appendBlock(bin ? s.data() : utf8Lines(l), bin, compress, false, id, body);
        ++count;
    };

    if (!current.isEmpty()) {
        // The old content is read through a second container, so its position and FInfoBlock stay
        // separate from those of the one being built.
        TQ7WFile source(FromBytes{}, current, displayName());
        while (!source.Eof()) {
            QBuffer raw;
            raw.open(QIODevice::ReadWrite);
            const QString id = source.LoadBlock(raw);
            const TInfoBlock info = source.InfoBlock();
            QByteArray data = raw.data();
            QStringList lines;
            // Decoding the lines here lets an older Windows-1250 text block be written back as a
            // UTF-8 one.
            if (info.IsText) lines = textBlockLines(data, info.IsUTF8);
            // Asks again about the same block after each insertion, so several new blocks can go
            // in before it; the handler must answer with something other than a7w_Insert in the
            // end. An action that is neither insert, update nor copy drops the block.
            for (;;) {
                QBuffer s;
                s.setData(data);
                s.open(QIODevice::ReadWrite);
                QStringList l = lines;
                bool bin = DefaultMode == dm_Bin;
                TAction7W action = a7w_Copy;
                if (OnGetBlock) OnGetBlock(this, id, s, l, bin, action);
                if (action == a7w_Insert) {
                    if (supplied(s, l, bin)) add(s, l, bin, DefCompress, {});
                    continue;
                }
                if (action == a7w_Update) {
                    add(s, l, bin, info.isCompress, id);
                } else if (action == a7w_Copy) {
                    // Binary and UTF-8 blocks keep their decoded bytes exactly; other text goes
                    // through its lines to change the encoding.
                    if (info.IsBin || info.IsUTF8) {
                        appendBlock(data, info.IsBin, info.isCompress, false, id, body);
                        ++count;
                    } else {
                        QBuffer none;
                        add(none, lines, false, info.isCompress, id);
                    }
                }
                break;
            }
        }
    }
    // After the last block the handler is called with an empty identifier, once for each block to
    // append, until it supplies no data.
    for (;;) {
        QBuffer s;
        s.open(QIODevice::ReadWrite);
        QStringList l;
        bool bin = DefaultMode == dm_Bin;
        TAction7W action = a7w_Insert;
        if (!OnGetBlock) break;
        OnGetBlock(this, QString(), s, l, bin, action);
        if (!supplied(s, l, bin)) break;
        add(s, l, bin, DefCompress, {});
    }

    const QByteArray content = body + trailer(count);
    const bool toOther = !newName.isEmpty() && newName != FFileName;
    // A container made from a stream has no file of its own, so without a new name only the memory
    // content is renewed.
    const QString target = toOther ? newName : (FFromStream ? QString() : FFileName);
    if (!target.isEmpty()) {
        QString error;
        if (!toOther && FFileReadOnly) error = QStringLiteral("Nie można zapisać pliku \"%1\".").arg(target);
        if (error.isEmpty()) replaceFileContents(target, content, &error);
        // Thrown before the streams and the block count are replaced, so the container still holds
        // its old content after a failed save.
        if (!error.isEmpty()) throw EQ7WError(error, 0);
    }
    // Saving under another name is an export: this container goes on with the content it had.
    if (toOther) return;

    MainStream = nullptr;
    FileStream.reset();
    if (!MemMainStream) MemMainStream = std::make_unique<QBuffer>();
    MainStream = MemMainStream.get();
    // A container opened for reading gets the content with its trailer and is opened anew, back at
    // the first block, since openForReading needs the count at the end. One being written gets the
    // body alone and is placed at its end.
    if (NoSave) {
        MemMainStream->close();
        MemMainStream->setData(content);
        MemMainStream->open(QIODevice::ReadWrite);
        openForReading();
    } else {
        replaceContent(body, count);
        MemMainStream->seek(MemMainStream->size());
    }
}
