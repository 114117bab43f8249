#pragma once
// Block containers: a one-line file header, any number of blocks (each optionally compressed with zlib
// and scrambled, each guarded by a CRC-32) and a trailer that counts the blocks.
//
//   FF FF FF "Q7W_V_1.0.0 <file id> " LF
//   FE FE FE "Q7W_<kind><Z><C>_V_1.0.0 <block id> <stored size> <crc> " LF <stored bytes>   (per block)
//   FD FD FD "Q7W_" <block count, eight digits>
//
// Every size and offset read from a container is checked against the container before anything is
// allocated or read; a damaged container raises EQ7WError (its code is also left in Err()).
#include "platform/Error.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

struct THeaderVersion {
    std::uint16_t A = 1;
    std::uint16_t B = 0;
    std::uint16_t C = 0;
};

// The last block header read or written.
struct TInfoBlock {
    THeaderVersion Version;
    bool isCompress = false;
    bool isCrypt = false;
    bool IsBin = false;
    bool IsText = false;   // "UTF8" and the legacy Windows-1250 "Text"
    bool IsUTF8 = false;
    QString Passwd;        // only switches scrambling on when writing; always empty after reading
    QString idBlock;
    std::int64_t blockSize = 0;
    std::uint32_t blockCRC = 0;
};

// What Update does with a block (see OnGetBlock).
enum TAction7W { a7w_Copy, a7w_Update, a7w_Insert, a7w_Delete };
// Which answer Update presets for the handler's Binary argument.
enum TDefaultMode { dm_Text, dm_Bin };

class EQ7WError : public AppError {
public:
    using AppError::AppError;
};

class TQ7WFile;
// Asked by Update for each block (Stream and Strings hold its data) and then for blocks to append.
using TGetBlockEvent = std::function<void(TQ7WFile* Sender, const QString& idBlock, QBuffer& Stream,
                                          QStringList& Strings, bool& Binary, TAction7W& Action)>;

class TQ7WFile {
public:
    // Error numbers left in Err().
    enum : int {
        errHeader = 1, errFormat = 2, errEnding = 4, errBlockHeader = 10, errBlockFormat = 11,
        errNewerVersion = 12, errData = 30
    };

    // Reading (ToSave = false): opens an existing file (read-only when writing is refused); a missing
    // file gives a container with no stream, at its end at once. Writing (ToSave = true): starts an
    // empty container in memory that the destructor writes to the file.
    explicit TQ7WFile(const QString& AFileName, bool ToSave = false);
    // Reads a copy of the whole stream; messages call it "Dokumentu". With ToSave the container starts
    // empty in memory and is written nowhere.
    explicit TQ7WFile(QIODevice& AStream, bool ToSave = false);
    ~TQ7WFile();
    TQ7WFile(const TQ7WFile&) = delete;
    TQ7WFile& operator=(const TQ7WFile&) = delete;

    // --- reading
    void First();
    bool Eof() const;
    // Reads the next block and writes its data to Stream; gives the block identifier.
    QString LoadBlock(QIODevice& Stream);
    // Reads the next block into lines ("Bin" blocks leave Strings as they were).
    QString LoadBlock(QStringList& Strings);
    // Parses one block header line (without its LF).
    void GetInfoBlock(const QByteArray& ABlockHeader, TInfoBlock& infoBlock);

    // --- writing
    // Appends the stream's whole content as a block; a non-empty Passwd switches scrambling on.
    QString AddBlock(QIODevice& Stream, bool Compress, const QString& Passwd, bool Binary = true,
                     const QString& DefId = {});
    // Appends lines, stored as UTF-8 with a byte-order mark and CR LF after each line.
    QString AddBlock(const QStringList& Strings, bool Compress, const QString& Passwd, bool Binary = false,
                     const QString& DefId = {});
    void Clear();
    // Rewrites the container block by block through OnGetBlock (see TAction7W); the result goes to
    // newName, or replaces this container's content (and its file) when newName is empty or its own.
    void Update(const QString& newName, bool DefCompress, TDefaultMode DefaultMode);

    int Err() const { return FErr; }
    int BlockCount() const { return FBlockCount; }
    QString IdFile();
    bool FileReadOnly() const { return FFileReadOnly; }
    const QString& FileName() const { return FFileName; }
    const TInfoBlock& InfoBlock() const { return FInfoBlock; }
    qint64 Position() const;
    void setPosition(qint64 pos);

    TGetBlockEvent OnGetBlock;

    // Byte value the scrambling counter starts from.
    static constexpr std::uint8_t kScrambleStart = 0x5B;
    // True when the data begins as a container does (the bytes FF FF FF and "Q7W").
    static bool HasSignature(const QByteArray& data);

private:
    struct FromBytes {};
    TQ7WFile(FromBytes, const QByteArray& bytes, const QString& displayName);

    QString displayName() const;
    [[noreturn]] void fail(int code);
    void openForReading();
    void readBlockCount();
    void readFileHeader();
    void startEmpty();
    qint64 streamSize() const;
    QByteArray peek(qint64 count) const;
    QString readBlock(QIODevice& out);
    void readCompressedBlock(QIODevice& out, qint64 dataStart);
    QByteArray readPlainBlock(qint64 dataStart);
    QByteArray writtenContent() const;
    QByteArray readContent() const;
    void becomeWritable();
    QString appendBlock(QByteArray data, bool binary, bool compress, bool crypt, const QString& defId,
                        QByteArray& body);
    void replaceContent(const QByteArray& body, int blockCount);

    QString FFileName;
    std::unique_ptr<QFile> FileStream;
    std::unique_ptr<QBuffer> MemMainStream;
    QIODevice* MainStream = nullptr;
    int FErr = 0;
    int FBlockCount = 0;
    QString FIdFile;
    bool FFileReadOnly = false;
    QByteArray FileHeader;
    qint64 StorePos = 0;
    bool NoSave = true;
    bool FFromStream = false;
    TInfoBlock FInfoBlock;
};
