#pragma once
// The INI engine for the files the program shares with other programs (history file, state file).
//
// Every instance keeps the parsed file in memory, shared with the other instances of the process that name
// the same file, and records its own changes in a journal. UpdateFile merges the journal into the file
// under an exclusive lock, first re-reading the file when another process has changed it. The journal
// knows which keys this instance wrote or deleted, and only those change: several processes may keep
// their keys in one section (as they do in the state file's shared sections) without losing each other's.
//
// Between processes the file is guarded by open-file-description locks (fcntl F_OFD_SETLK): readers take a
// shared lock, writers an exclusive one; a lock that is not granted is asked again every 100 ms for up to
// 5 seconds. A file the user may read but not write is read at once and its first write refused at once
// with the reason, as is a symbolic link another user may have planted in a shared folder (see
// filereplace::refusedSharedFolderLink). A write never changes the file in place: the new text goes to a
// temporary file in the same folder, is flushed to disk and renamed over the old file, all under the lock,
// so that the file on disk is always either the old one or the new one, whole. A file name that is a
// symbolic link is written through: the file it leads to is replaced, in that file's folder, and the link
// stays. A name that leads to a folder, device, FIFO or socket, or to nothing through a link, is refused
// and nothing is written.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Conversions of dates, times and numbers used by the typed readers and writers. The XSD engine has a
// record of the same name with other members: each lives in the namespace of its unit.
namespace UVYRINIFiles2 {
struct TFormatSettings {
    int CurrencyDecimals = 2;
    QChar DateSeparator = QLatin1Char('-');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd-MM-yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:mm:ss");
    QString LongTimeFormat = QStringLiteral("hh:mm:ss");
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator;   // none

    // The process default every instance copies at creation.
    static TFormatSettings& processDefault();
};
} // namespace UVYRINIFiles2

// An ordered list of lines, each with an optional owned sub-list, with two case-insensitive indexes (whole
// line, and the name before the first "=") that answer by binary search; among equal entries a lookup
// returns the line added last.
class TFastStringList {
public:
    TFastStringList() = default;
    TFastStringList(const TFastStringList&) = delete;
    TFastStringList& operator=(const TFastStringList&) = delete;

    int Count() const { return static_cast<int>(FList.size()); }
    int Add(const QString& line);
    int AddObject(const QString& line, std::unique_ptr<TFastStringList> object);
    // Adds a line without entering it into the indexes, which are built again at the next lookup: for
    // filling a list with many lines before it is searched.
    void Append(const QString& line);
    void Delete(int index);
    void Clear();
    // Appends all lines of Source; sub-lists are copied deeply.
    void AddStrings(const TFastStringList& source);
    void Assign(const TFastStringList& source);
    QStringList AsStrings() const;
    std::unique_ptr<TFastStringList> Clone() const;

    int IndexOf(const QString& line) const;
    int IndexOfName(const QString& name) const;

    const QString& Strings(int index) const { return FList[index].line; }
    void SetString(int index, const QString& line);
    TFastStringList* Objects(int index) const { return FList[index].object.get(); }
    void SetObject(int index, std::unique_ptr<TFastStringList> object);
    // The text before the first "=" (not trimmed); empty for a line without "=".
    QString Names(int index) const;
    // The text after the first "=" (not trimmed); empty for a line without "=".
    QString ValueFromIndex(int index) const;

    void Use(bool use) { FUseCount += use ? 1 : -1; }
    bool Used() const { return FUseCount > 0; }

private:
    struct Item {
        QString line;
        std::unique_ptr<TFastStringList> object;
    };
    struct Key {
        QString key;
        int pos;
    };

    static QString foldedName(const QString& line, bool* hasName);
    void rebuildValueList() const;
    void rebuildNameList() const;
    static int lookup(const std::vector<Key>& index, const QString& folded);

    int FUseCount = 0;
    mutable std::vector<Key> FValueList;
    mutable std::vector<Key> FNameList;
    mutable bool FValueListValid = false;
    mutable bool FNameListValid = true;
    std::vector<Item> FList;
};

// The abstract INI file: the typed readers and writers work through the string operations.
class TCustomIniFile {
public:
    explicit TCustomIniFile(QString fileName) : FFileName(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    virtual QString FileName() const { return FFileName; }

    virtual QString ReadString(const QString& Section, const QString& Ident, const QString& Default) = 0;
    virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value) = 0;
    // Decimal; "$1F", "0x1F" and "0X1F" are read as hexadecimal; anything else gives Default.
    virtual int ReadInteger(const QString& Section, const QString& Ident, int Default);
    virtual void WriteInteger(const QString& Section, const QString& Ident, int Value);
    // Any integer other than 0 is true.
    virtual bool ReadBool(const QString& Section, const QString& Ident, bool Default);
    virtual void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // Two hexadecimal digits a byte; text that is not hexadecimal raises AppError.
    virtual QByteArray ReadBinaryStream(const QString& Section, const QString& Name);
    virtual QDate ReadDate(const QString& Section, const QString& Name, const QDate& Default) = 0;
    virtual QDateTime ReadDateTime(const QString& Section, const QString& Name, const QDateTime& Default) = 0;
    virtual double ReadFloat(const QString& Section, const QString& Name, double Default) = 0;
    virtual QTime ReadTime(const QString& Section, const QString& Name, const QTime& Default) = 0;
    // Upper-case hexadecimal, two digits a byte, no separators.
    virtual void WriteBinaryStream(const QString& Section, const QString& Name, const QByteArray& Value);
    virtual void WriteDate(const QString& Section, const QString& Name, const QDate& Value) = 0;
    virtual void WriteDateTime(const QString& Section, const QString& Name, const QDateTime& Value) = 0;
    virtual void WriteFloat(const QString& Section, const QString& Name, double Value) = 0;
    virtual void WriteTime(const QString& Section, const QString& Name, const QTime& Value) = 0;
    virtual void ReadSection(const QString& Section, QStringList& Strings) = 0;
    virtual void ReadSections(QStringList& Strings) = 0;
    virtual void ReadSectionValues(const QString& Section, QStringList& Strings) = 0;
    virtual void EraseSection(const QString& Section) = 0;
    virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
    virtual void UpdateFile() = 0;
    virtual bool ValueExists(const QString& Section, const QString& Ident);
    virtual bool SectionExists(const QString& Section);

protected:
    QString FFileName;
};

// A date "d-M-yy" or "d-M-yyyy" (two-digit years through the process window), optionally followed by a blank
// and a time "h:mm" or "h:mm:ss", with the given separators; nullopt when the text is not of that form.
std::optional<QDateTime> StrToDateTimeDMY(const QString& text, QChar dateSeparator, QChar timeSeparator);

// Whole seconds elapsed since Time (by the process clock).
qint64 IleSekundUplynelo(const QDateTime& Time);

class TFastMemIniFile : public TCustomIniFile {
public:
    explicit TFastMemIniFile(const QString& FileName);
    ~TFastMemIniFile() override;

    QString FileName() const override;
    const UVYRINIFiles2::TFormatSettings& FormatSettings() const { return FFormatSettings; }
    void SetFormatSettings(const UVYRINIFiles2::TFormatSettings& settings) { FFormatSettings = settings; }

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    // Refuses (AppError) what the reader would not give back whole: a line break or NUL anywhere; blanks
    // or control characters at either end of a section name; in a key, "=", a blank or control character
    // first, ";" first (a comment), or a line that with the value reads as "[...]" (a section header).
    // Brackets and "=" inside a section name and brackets inside a key are kept.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    // The same refusal without writing: a caller that writes several keys checks them all first, so that
    // a refused value leaves no part of its change behind.
    void CheckWrite(const QString& Section, const QString& Ident, const QString& Value) const;
    QDate ReadDate(const QString& Section, const QString& Name, const QDate& Default) override;
    QDateTime ReadDateTime(const QString& Section, const QString& Name, const QDateTime& Default) override;
    double ReadFloat(const QString& Section, const QString& Name, double Default) override;
    QTime ReadTime(const QString& Section, const QString& Name, const QTime& Default) override;
    void WriteDate(const QString& Section, const QString& Name, const QDate& Value) override;
    void WriteDateTime(const QString& Section, const QString& Name, const QDateTime& Value) override;
    void WriteFloat(const QString& Section, const QString& Name, double Value) override;
    void WriteTime(const QString& Section, const QString& Name, const QTime& Value) override;
    void ReadSection(const QString& Section, QStringList& Strings) override;
    void ReadSections(QStringList& Strings) override;
    void ReadSectionValues(const QString& Section, QStringList& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override;

    void WriteSectionValues(const QString& Section, const QStringList& Strings);
    void RenameSection(const QString& OldName, const QString& NewName);
    void Rename(const QString& ANewFileName) { FNewFileName = ANewFileName; }
    bool Lock();
    bool Unlock();
    bool Locked() const { return LockCount > 0; }
    bool Modified() const { return FSectionsNew->Count() > 0; }
    bool UpdateSections();
    // Reads the file again when it is not the version this instance last read or wrote (another process
    // has changed it); the journal stays. False when it could not be read within the wait. Under Lock this
    // gives exactly what the file holds and no other process can change it until Unlock.
    bool Refresh();
    // Drops this instance's unsaved changes of one section (its journal entry and erase mark).
    void DiscardSection(const QString& Section);
    void Clear();
    void ClearNew();
    void GetStrings(QStringList& List) const;
    void SetStrings(const QStringList& List);
    void GetStringsNew(QStringList& List) const;
    void SetStringsNew(const QStringList& List);
    bool UpdateFileNew(const QString& AFileName);
    void LoadValuesNew(const QString& AFileName);

    // Number (0, -10, -20, -3; -3 also for a name that may not be written: a symbolic link leading nowhere
    // or planted in a shared folder, a file the user may read but not write) and text of the last file
    // error; never reset.
    int errNum = 0;
    QString errTx;

    // Why an update could not write the file now, found at once without writing or waiting (a link
    // another user planted in a shared folder, what is not a regular file, a file or folder the user may
    // not write, a folder that cannot be made); empty when an update would be tried. Another program's
    // lock is no reason: an update waits for it.
    QString WhyNotWritable() const;
    // Why the file, which is there, was not read at the last load (a link planted in a shared folder, no
    // permission to read, another program's lock held too long); empty when it was read or is missing.
    const QString& ReadFailure() const { return FReadFailure; }
    // The text UpdateFile raises when the file could not be opened for writing (Lock's failure too): the
    // real reason.
    QString writeRefusal() const;

    // The writing form of a list of lines: byte-order mark, every line ended by CR LF.
    static QByteArray encodeLines(const QStringList& lines);
    // The reading form: byte-order mark (UTF-8, UTF-16 LE/BE) or Windows-1250 text, cut at the first NUL,
    // split at CR, LF or CR LF.
    static QStringList decodeLines(const QByteArray& bytes);

private:
    // What identifies one version of the file on disk; see UpdateSections.
    struct FileStamp {
        bool recorded = false;
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Stream {
        int fd = -1;
        bool writable = false;   // Mode: opened for writing (exclusive lock)
        bool memory = false;     // the in-memory stream of an instance without a file name
    };

    bool openForReading();   // true also when the file does not exist (no stream then)
    // CreateMissing: a missing file is created empty and locked (Lock); else no stream is opened for it
    // and the write creates it whole (UpdateFile).
    bool openForWriting(bool createMissing);
    void releaseStream();
    bool loadFile();   // false when the file could not be read within the wait
    void loadFromStream();
    // False when the file was missing and another process created it meanwhile.
    bool writeToStream();
    FileStamp stampOfStream() const;
    static FileStamp stampOfPath(const QString& path);
    static FileStamp stampOf(const struct stat* st);
    void failWith(int number, const QString& text);
    // The file a write replaces: the file name, or the file its symbolic link leads to. A link leading
    // nowhere raises AppError (errNum -3).
    QString targetForWriting();

    // Which keys of a section this instance changed (folded names; kNoName for lines without "=").
    // A journal entry without such a record (one loaded by SetStringsNew) changes every key it holds.
    using ChangedKeys = std::set<QString>;
    void noteChanged(const QString& Section, const QString& key);
    // The journal entry's changed keys applied to the section as the file has it: those keys' lines
    // become the entry's, every other line stays.
    static void applyChangedKeys(TFastStringList& target, const TFastStringList& entry, const ChangedKeys& keys);
    bool reloadIfChanged();

    int journalEntry(const QString& Section) const;
    int journalEraseMark(const QString& Section) const;
    TFastStringList* journalCopy(const QString& Section);
    TFastStringList* sharedSection(const QString& Section) const;
    TFastStringList* visibleSection(const QString& Section, bool* erased) const;

    static void parseInto(const QStringList& lines, TFastStringList& sections);
    static void linesOf(const TFastStringList& sections, QStringList& out);

    FileStamp FFileStamp;
    Stream FFileStream;
    int UseCountFileStream = 0;
    int LockCount = 0;
    QString FNewFileName;
    QString FReadFailure;
    QString FFolderFailure;   // why the folder could not be made (errNum -10)
    TFastStringList* FSections = nullptr;   // shared, owned by the table of open files
    std::unique_ptr<TFastStringList> FSectionsNew;
    std::map<QString, ChangedKeys> FChangedKeys;   // by folded section name
    UVYRINIFiles2::TFormatSettings FFormatSettings;
};
