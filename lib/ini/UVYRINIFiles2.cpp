#include "lib/ini/UVYRINIFiles2.h"

#include "lib/foundation/TextLines.h"
#include "platform/Clock.h"
#include "platform/DelphiTime.h"
#include "platform/Error.h"
#include "platform/ReplaceFileCore.h"
#include "platform/TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kErasePrefix = QStringLiteral("!DEL_");
// The changed-key name of lines without "=" (no real name holds "=").
const QString kNoName = QStringLiteral("=");
constexpr qint64 kRetryMs = 100;
constexpr qint64 kRetrySeconds = 5;

// ---- Process-wide table of open files --------------------------------------------------------------------
// The key is the file name exactly as given. File names on Linux are case-sensitive, so the key is too:
// two names differing only in case are two files and must never share one parsed copy.
std::map<QString, std::unique_ptr<TFastStringList>>& openFiles()
{
    static std::map<QString, std::unique_ptr<TFastStringList>> table;
    return table;
}

// What a line's key is for the journal's record of changed keys: its folded name, or kNoName.
QString changedKeyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 ? line.left(eq).toCaseFolded() : kNoName;
}

// Blanks and control characters at both ends go.
QString trimControls(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ') ++b;
    while (e > b && s[e - 1].unicode() <= ' ') --e;
    return s.mid(b, e - b);
}

bool hasLineBreakOrNul(const QString& s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) return true;
    return false;
}

QString shown(const QString& s)
{
    QString v = s;
    v.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    v.replace(QChar(0), QStringLiteral("\\0"));
    return v;
}

// What a name may not hold is exactly what the reader (parseInto) would not give back: it splits lines at
// CR and LF, ends the text at NUL and trims every line at both ends. A section name stands between
// brackets, so any other character reads back, brackets and "=" included. A name the journal would take
// for its own erase mark is refused too: names come from outside (a document's ID, a history file's
// name), and such a name would erase another section instead of being written. The journal finds its
// entries without regard to case, so neither may the mark's prefix be written in any case.
QString sectionNameFault(const QString& section)
{
    if (hasLineBreakOrNul(section)) return QStringLiteral("zawiera znak końca wiersza lub NUL");
    if (trimControls(section) != section)
        return QStringLiteral("zaczyna się lub kończy odstępem albo znakiem sterującym");
    if (section.startsWith(kErasePrefix, Qt::CaseInsensitive))
        return QStringLiteral("zaczyna się znakami \"%1\", którymi plik oznacza sekcje do usunięcia").arg(kErasePrefix);
    return QString();
}

// A key starts its line, and its name ends at the line's first "=": a key may not hold "=", begin with a
// blank (trimmed away) or with ";" (a comment line), nor make a line of the form "[...]" (a section header)
// together with its value. Line is the whole line written: Ident, "=" and the value, or Ident alone for a
// line without "=", which must also keep its last character and not be empty.
QString keyFault(const QString& ident, const QString& line)
{
    if (hasLineBreakOrNul(ident)) return QStringLiteral("zawiera znak końca wiersza lub NUL");
    if (ident.contains(QLatin1Char('='))) return QStringLiteral("zawiera znak \"=\"");
    if (!ident.isEmpty() && ident[0].unicode() <= ' ')
        return QStringLiteral("zaczyna się odstępem albo znakiem sterującym");
    if (ident.startsWith(QLatin1Char(';')))
        return QStringLiteral("zaczyna się znakiem \";\" (wiersz zostałby odczytany jako komentarz)");
    if (hasLineBreakOrNul(line)) return QString();   // the value's own refusal follows
    const QString read = trimControls(line);
    if (read.startsWith(QLatin1Char('[')) && read.endsWith(QLatin1Char(']')))
        return QStringLiteral("dałaby wiersz \"%1\" odczytywany jako nagłówek sekcji").arg(read);
    if (ident.size() == line.size() && (read.isEmpty() || read != line))
        return QStringLiteral("jest pusta albo kończy się odstępem lub znakiem sterującym");
    return QString();
}

void checkSectionName(const QString& section, const QString& file)
{
    const QString fault = sectionNameFault(section);
    if (!fault.isEmpty())
        throw AppError(QStringLiteral("Nazwa sekcji \"%1\" %2 i nie może zostać zapisana w pliku \"%3\".")
                           .arg(shown(section), fault, file));
}

// Line: see keyFault.
void checkLine(const QString& section, const QString& ident, const QString& line, const QString& file)
{
    checkSectionName(section, file);
    const QString fault = keyFault(ident, line);
    if (!fault.isEmpty())
        throw AppError(QStringLiteral("Nazwa klucza \"%1\" w sekcji \"%2\" %3 i nie może zostać zapisana w pliku \"%4\".")
                           .arg(shown(ident), section, fault, file));
    if (hasLineBreakOrNul(line))
        throw AppError(QStringLiteral("Wartość klucza \"%1\" w sekcji \"%2\" zawiera znak końca wiersza lub NUL i nie "
                                      "może zostać zapisana w pliku \"%3\".")
                           .arg(ident, section, file));
}

void checkKey(const QString& section, const QString& ident, const QString& value, const QString& file)
{
    checkLine(section, ident, ident + QLatin1Char('=') + value, file);
}

QString waitedTooLong(const QString& file)
{
    return QStringLiteral("Zwyt długi czas oczekiwania na dostęp dopliku:\r\n\r\n \"%1\" !").arg(file);
}

// ---- Locks ---------------------------------------------------------------------------------------------
bool lockFd(int fd, bool exclusive)
{
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The locked descriptor still names the file at Path (a writer may have renamed a new file over it while
// we waited for the lock).
bool stillAtPath(int fd, const QByteArray& path, bool* missing)
{
    struct stat a {}, b {};
    *missing = false;
    if (::fstat(fd, &a) != 0) return false;
    if (::stat(path.constData(), &b) != 0) {
        *missing = errno == ENOENT;
        return false;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray readAllFd(int fd)
{
    QByteArray out;
    char buf[65536];
    off_t pos = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, pos);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw AppError(QStringLiteral("Błąd odczytu pliku: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        }
        if (n == 0) break;
        out.append(buf, n);
        pos += n;
    }
    return out;
}

// Something other than a regular file is at the end of Path (a folder, device, FIFO or socket): it is
// neither opened (opening a device can act on it) nor read, and writing to it is refused.
bool leadsToNonRegular(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool isSymLink(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file that a write at Path replaces or makes: Path itself, or where its symbolic links finally lead.
// Raises AppError when that is no regular file and nothing either (ReplaceFileCore.h).
QString writeTarget(const QString& path)
{
    filereplace::WriteTarget target;
    std::string error;
    if (!filereplace::resolveWriteTarget(QFile::encodeName(path).toStdString(), target, error))
        throw AppError(QString::fromStdString(error));
    return QFile::decodeName(QByteArray::fromStdString(target.path));
}

QString fmtDateTime(const QDateTime& v, const QString& format) { return v.toString(format); }

// Day-month-year with the given separator; one or two digits for day and month, two or four for the year
// (two-digit years through the process window).
std::optional<QDate> parseDate(const QString& text, QChar sep)
{
    const QStringList p = text.trimmed().split(sep);
    if (p.size() != 3) return std::nullopt;
    bool ok1, ok2, ok3;
    const int d = p[0].toInt(&ok1), m = p[1].toInt(&ok2);
    int y = p[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || p[2].isEmpty()) return std::nullopt;
    if (p[2].size() <= 2) y = DelphiTime::expandTwoDigitYear(y, Clock::instance().now().date().year());
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QTime> parseTime(const QString& text, QChar sep)
{
    const QStringList p = text.trimmed().split(sep);
    if (p.size() < 2 || p.size() > 3) return std::nullopt;
    bool ok1, ok2, ok3 = true;
    const int h = p[0].toInt(&ok1), mi = p[1].toInt(&ok2);
    int s = 0, ms = 0;
    if (p.size() == 3) {
        const QStringList sec = p[2].split(QLatin1Char('.'));
        s = sec[0].toInt(&ok3);
        if (ok3 && sec.size() == 2) ms = sec[1].left(3).leftJustified(3, QLatin1Char('0')).toInt(&ok3);
    }
    if (!ok1 || !ok2 || !ok3) return std::nullopt;
    const QTime t(h, mi, s, ms);
    if (!t.isValid()) return std::nullopt;
    return t;
}

} // namespace

// ---- Format settings -------------------------------------------------------------------------------------

UVYRINIFiles2::TFormatSettings& UVYRINIFiles2::TFormatSettings::processDefault()
{
    // Fixed values over the locale's; the long time format is the 24-hour form of the Polish locale.
    static TFormatSettings settings;
    return settings;
}

std::optional<QDateTime> StrToDateTimeDMY(const QString& text, QChar dateSeparator, QChar timeSeparator)
{
    const QString s = text.trimmed();
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    const auto date = parseDate(blank < 0 ? s : s.left(blank), dateSeparator);
    if (!date) return std::nullopt;
    if (blank < 0) return QDateTime(*date, QTime(0, 0));
    const auto time = parseTime(s.mid(blank + 1), timeSeparator);
    if (!time) return std::nullopt;
    return QDateTime(*date, *time);
}

qint64 IleSekundUplynelo(const QDateTime& Time)
{
    return Time.secsTo(Clock::instance().now());
}

// ---- TFastStringList -------------------------------------------------------------------------------------

QString TFastStringList::foldedName(const QString& line, bool* hasName)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    *hasName = eq >= 0;
    return eq >= 0 ? line.left(eq).toCaseFolded() : QString();
}

int TFastStringList::lookup(const std::vector<Key>& index, const QString& folded)
{
    // The last of the equal keys: entries with equal keys are ordered by position.
    auto it = std::upper_bound(index.begin(), index.end(), folded,
                               [](const QString& k, const Key& e) { return k < e.key; });
    if (it == index.begin()) return -1;
    --it;
    return it->key == folded ? it->pos : -1;
}

void TFastStringList::rebuildValueList() const
{
    FValueList.clear();
    FValueList.reserve(FList.size());
    for (int i = 0; i < Count(); ++i) FValueList.push_back({FList[i].line.toCaseFolded(), i});
    std::stable_sort(FValueList.begin(), FValueList.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
    FValueListValid = true;
}

void TFastStringList::rebuildNameList() const
{
    FNameList.clear();
    for (int i = 0; i < Count(); ++i) {
        bool has;
        QString k = foldedName(FList[i].line, &has);
        if (has) FNameList.push_back({std::move(k), i});
    }
    std::stable_sort(FNameList.begin(), FNameList.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
    FNameListValid = true;
}

int TFastStringList::Add(const QString& line) { return AddObject(line, nullptr); }

void TFastStringList::Append(const QString& line)
{
    FList.push_back({line, nullptr});
    FNameListValid = false;
    FValueListValid = false;
}

int TFastStringList::AddObject(const QString& line, std::unique_ptr<TFastStringList> object)
{
    const int pos = Count();
    FList.push_back({line, std::move(object)});
    // The new line has the highest position, so it goes after its equals.
    if (FNameListValid) {
        bool has;
        QString k = foldedName(line, &has);
        if (has) {
            auto it = std::upper_bound(FNameList.begin(), FNameList.end(), k,
                                       [](const QString& key, const Key& e) { return key < e.key; });
            FNameList.insert(it, {std::move(k), pos});
        }
    }
    if (FValueListValid) {
        QString k = line.toCaseFolded();
        auto it = std::upper_bound(FValueList.begin(), FValueList.end(), k,
                                   [](const QString& key, const Key& e) { return key < e.key; });
        FValueList.insert(it, {std::move(k), pos});
    }
    return pos;
}

void TFastStringList::Delete(int index)
{
    FList.erase(FList.begin() + index);
    // Positions above the deleted line move down by one.
    for (std::vector<Key>* idx : {&FNameList, &FValueList}) {
        bool valid = idx == &FNameList ? FNameListValid : FValueListValid;
        if (!valid) continue;
        auto out = idx->begin();
        for (auto it = idx->begin(); it != idx->end(); ++it) {
            if (it->pos == index) continue;
            if (it->pos > index) --it->pos;
            *out++ = std::move(*it);
        }
        idx->erase(out, idx->end());
    }
}

void TFastStringList::Clear()
{
    FList.clear();
    FNameList.clear();
    FValueList.clear();
    FNameListValid = true;
    FValueListValid = false;
}

void TFastStringList::AddStrings(const TFastStringList& source)
{
    // Appended as a block and indexed again on the next lookup: entering each line into the sorted
    // indexes one at a time moves the whole index for every line.
    FList.reserve(FList.size() + source.FList.size());
    for (const Item& it : source.FList) FList.push_back({it.line, it.object ? it.object->Clone() : nullptr});
    if (!source.FList.empty()) {
        FNameListValid = false;
        FValueListValid = false;
    }
}

void TFastStringList::Assign(const TFastStringList& source)
{
    Clear();
    AddStrings(source);
}

std::unique_ptr<TFastStringList> TFastStringList::Clone() const
{
    // The copy holds the same lines at the same positions, so the indexes copy as they are.
    auto copy = std::make_unique<TFastStringList>();
    copy->FList.reserve(FList.size());
    for (const Item& it : FList) copy->FList.push_back({it.line, it.object ? it.object->Clone() : nullptr});
    copy->FNameList = FNameList;
    copy->FValueList = FValueList;
    copy->FNameListValid = FNameListValid;
    copy->FValueListValid = FValueListValid;
    return copy;
}

QStringList TFastStringList::AsStrings() const
{
    QStringList out;
    out.reserve(Count());
    for (const Item& it : FList) out.append(it.line);
    return out;
}

int TFastStringList::IndexOf(const QString& line) const
{
    if (!FValueListValid) rebuildValueList();
    return lookup(FValueList, line.toCaseFolded());
}

int TFastStringList::IndexOfName(const QString& name) const
{
    if (!FNameListValid) rebuildNameList();
    return lookup(FNameList, name.toCaseFolded());
}

void TFastStringList::SetString(int index, const QString& line)
{
    bool hadName, hasName;
    const QString before = foldedName(FList[index].line, &hadName);
    const QString after = foldedName(line, &hasName);
    FList[index].line = line;
    FValueListValid = false;
    if (hadName != hasName || before != after) FNameListValid = false;
}

void TFastStringList::SetObject(int index, std::unique_ptr<TFastStringList> object)
{
    FList[index].object = std::move(object);
}

QString TFastStringList::Names(int index) const
{
    const QString& l = FList[index].line;
    const qsizetype eq = l.indexOf(QLatin1Char('='));
    return eq >= 0 ? l.left(eq) : QString();
}

QString TFastStringList::ValueFromIndex(int index) const
{
    const QString& l = FList[index].line;
    const qsizetype eq = l.indexOf(QLatin1Char('='));
    return eq >= 0 ? l.mid(eq + 1) : QString();
}

// ---- TCustomIniFile --------------------------------------------------------------------------------------

int TCustomIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    QString s = ReadString(Section, Ident, QString()).trimmed();
    if (s.isEmpty()) return Default;
    bool neg = false;
    QString body = s;
    if (body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('+'))) {
        neg = body[0] == QLatin1Char('-');
        body = body.mid(1);
    }
    bool ok = false;
    qlonglong v;
    if (body.startsWith(QLatin1Char('$')))
        v = body.mid(1).toLongLong(&ok, 16);
    else if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = body.mid(2).toLongLong(&ok, 16);
    else
        v = body.toLongLong(&ok, 10);
    if (!ok || body.isEmpty() || body[0] == QLatin1Char('+') || body[0] == QLatin1Char('-')) return Default;
    if (neg) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return Default;
    return static_cast<int>(v);
}

void TCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TCustomIniFile::ReadBinaryStream(const QString& Section, const QString& Name)
{
    const QString text = ReadString(Section, Name, QString());
    QByteArray out;
    out.reserve(text.size() / 2);
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw AppError(QStringLiteral("Wartość \"%1\" w sekcji \"%2\" pliku \"%3\" nie jest poprawnym zapisem "
                                          "szesnastkowym.")
                               .arg(Name, Section, FileName()));
        out.append(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

void TCustomIniFile::WriteBinaryStream(const QString& Section, const QString& Name, const QByteArray& Value)
{
    WriteString(Section, Name, QString::fromLatin1(Value.toHex().toUpper()));
}

bool TCustomIniFile::ValueExists(const QString& Section, const QString& Ident)
{
    QStringList names;
    ReadSection(Section, names);
    for (const QString& n : names)
        if (n.compare(Ident, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool TCustomIniFile::SectionExists(const QString& Section)
{
    QStringList names;
    ReadSection(Section, names);
    return !names.isEmpty();
}

// ---- TFastMemIniFile: text forms -------------------------------------------------------------------------

QByteArray TFastMemIniFile::encodeLines(const QStringList& lines)
{
    QByteArray out("\xEF\xBB\xBF");
    qsizetype size = out.size();
    for (const QString& l : lines) size += l.size() + 2;   // most history text is ASCII
    out.reserve(size);
    for (const QString& l : lines) {
        out += l.toUtf8();
        out += "\r\n";
    }
    return out;
}

QStringList TFastMemIniFile::decodeLines(const QByteArray& bytes)
{
    // The format's rule: a byte-order mark selects UTF-8 or UTF-16, without one the text is Windows-1250.
    QString text = TextEncoding::toUnicode(bytes, {TextEncoding::Utf8When::ByteOrderMark, true});
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) text.truncate(nul);
    return TextLines::split(text);
}

void TFastMemIniFile::parseInto(const QStringList& lines, TFastStringList& sections)
{
    sections.Clear();
    TFastStringList* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = trimControls(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            auto sec = std::make_unique<TFastStringList>();
            current = sec.get();
            sections.AddObject(trimControls(line.mid(1, line.size() - 2)), std::move(sec));
            continue;
        }
        if (current) current->Append(line);
    }
}

void TFastMemIniFile::linesOf(const TFastStringList& sections, QStringList& out)
{
    out.clear();
    for (int i = 0; i < sections.Count(); ++i) {
        out.append(QLatin1Char('[') + sections.Strings(i) + QLatin1Char(']'));
        if (const TFastStringList* s = sections.Objects(i)) out.append(s->AsStrings());
        out.append(QString());
    }
}

// ---- TFastMemIniFile: life ---------------------------------------------------------------------------------

TFastMemIniFile::TFastMemIniFile(const QString& FileName)
    : TCustomIniFile(FileName), FSectionsNew(std::make_unique<TFastStringList>()),
      FFormatSettings(UVYRINIFiles2::TFormatSettings::processDefault())
{
    auto& table = openFiles();
    auto it = table.find(FileName);
    if (it == table.end()) it = table.emplace(FileName, std::make_unique<TFastStringList>()).first;
    FSections = it->second.get();
    FSections->Use(true);
    // Without a file name the data lives in memory only, shared by all such instances.
    if (!FileName.isEmpty()) loadFile();
}

TFastMemIniFile::~TFastMemIniFile()
{
    while (UseCountFileStream > 0) releaseStream();
    auto& table = openFiles();
    auto it = table.find(FFileName);
    if (it != table.end()) {
        it->second->Use(false);
        if (!it->second->Used()) table.erase(it);
    }
}

QString TFastMemIniFile::FileName() const { return FNewFileName.isEmpty() ? FFileName : FNewFileName; }

void TFastMemIniFile::failWith(int number, const QString& text)
{
    errNum = number;
    errTx = text;
}

QString TFastMemIniFile::targetForWriting()
{
    try {
        return writeTarget(FileName());
    } catch (const AppError& e) {
        failWith(-3, e.message());
        throw;
    }
}

TFastMemIniFile::FileStamp TFastMemIniFile::stampOf(const struct stat* st)
{
    FileStamp s;
    s.recorded = true;
    if (!st) return s;
    s.exists = true;
    s.dev = st->st_dev;
    s.ino = st->st_ino;
    s.size = st->st_size;
    s.mtimeNs = qint64(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec;
    s.ctimeNs = qint64(st->st_ctim.tv_sec) * 1000000000 + st->st_ctim.tv_nsec;
    return s;
}

TFastMemIniFile::FileStamp TFastMemIniFile::stampOfStream() const
{
    struct stat st {};
    return stampOf(FFileStream.fd >= 0 && ::fstat(FFileStream.fd, &st) == 0 ? &st : nullptr);
}

TFastMemIniFile::FileStamp TFastMemIniFile::stampOfPath(const QString& path)
{
    struct stat st {};
    return stampOf(::stat(QFile::encodeName(path).constData(), &st) == 0 ? &st : nullptr);
}

// ---- Streams ---------------------------------------------------------------------------------------------

bool TFastMemIniFile::openForReading()
{
    if (UseCountFileStream > 0) {
        ++UseCountFileStream;
        return true;
    }
    const QString name = FileName();
    if (name.isEmpty()) return true;
    const QByteArray path = QFile::encodeName(name);
    const std::string planted = filereplace::refusedSharedFolderLink(path.toStdString(), filereplace::Access::Read);
    if (!planted.empty()) {
        FReadFailure = QString::fromStdString(planted);
        failWith(-3, FReadFailure);
        return false;
    }
    if (leadsToNonRegular(path)) return true;   // nothing to read
    const QDateTime start = Clock::instance().now();
    for (;;) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        // A file the user may read but not write (its mode, a read-only mount) is read at once: there is no
        // lock to wait for. The first write says why it cannot be written.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return true;   // no file, no stream
        if (fd < 0 && errno == ELOOP) return false;   // links without end: no wait makes them readable
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            FReadFailure = QStringLiteral("Nie można odczytać pliku \"%1\": %2.")
                               .arg(name, QString::fromStdString(filereplace::reasonOf(errno)));
            return false;
        }
        if (fd >= 0) {
            if (lockFd(fd, false)) {
                bool missing;
                if (stillAtPath(fd, path, &missing)) {
                    FFileStream = {fd, false, false};
                    UseCountFileStream = 1;
                    FReadFailure.clear();
                    return true;
                }
                ::close(fd);
                if (missing) return true;
                continue;   // a writer replaced the file meanwhile: open the new one
            }
            ::close(fd);
        }
        if (IleSekundUplynelo(start) >= kRetrySeconds) {
            FReadFailure = QStringLiteral("Nie można odczytać pliku \"%1\": inny program trzyma go zablokowanego "
                                          "dłużej niż %2 s.")
                               .arg(name)
                               .arg(kRetrySeconds);
            return false;
        }
        Sleeper::instance().sleepMs(kRetryMs);
    }
}

bool TFastMemIniFile::openForWriting(bool createMissing)
{
    if (UseCountFileStream > 0 && FFileStream.writable) {
        ++UseCountFileStream;
        return true;
    }
    if (UseCountFileStream > 0) {   // open for reading only: closed first
        if (FFileStream.fd >= 0) ::close(FFileStream.fd);
        FFileStream = {};
        UseCountFileStream = 0;
    }
    const QString name = FileName();
    if (name.isEmpty()) {
        FFileStream = {-1, true, true};
        UseCountFileStream = 1;
        return true;
    }
    const QByteArray path = QFile::encodeName(name);
    const std::string planted = filereplace::refusedSharedFolderLink(path.toStdString(), filereplace::Access::Write);
    if (!planted.empty()) {
        failWith(-3, QString::fromStdString(planted));
        return false;
    }
    if (leadsToNonRegular(path)) {
        // Refused: at once when a lock is asked for, else by the write (which records why).
        if (createMissing) {
            try {
                targetForWriting();
            } catch (const AppError&) {
                return false;
            }
        }
        FFileStream = {-1, true, false};
        UseCountFileStream = 1;
        FFileStamp = stampOfStream();
        return true;
    }
    const QDateTime start = Clock::instance().now();
    for (;;) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        bool created = false;
        // A file the user may not write is no lock to wait for: refused at once, with the reason.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            const int error = errno;
            std::string why = filereplace::whyNotWritable(path.toStdString());
            if (why.empty())
                why = "Nie można zapisać pliku \"" + path.toStdString() + "\": " + filereplace::reasonOf(error) + ".";
            failWith(-3, QString::fromStdString(why));
            return false;
        }
        // Links without end are handled as a link leading nowhere: refused at the write, not waited for.
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
            const QString folder = QFileInfo(QFileInfo(name).absoluteFilePath()).absolutePath();
            std::string why;
            if (!QFileInfo(folder).isDir() && !filereplace::makeFolders(QFile::encodeName(folder).toStdString(), why)) {
                failWith(-10, QStringLiteral("Odmowa utworzenia katalogu:\r\n\r\n \"%1\" !").arg(folder));
                FFolderFailure = QString::fromStdString(why);
                return false;
            }
            if (!createMissing) {
                // No file yet: the first write creates it whole (writeToStream), so nothing under the name
                // is ever empty or half written. Nothing to reload until then.
                FFileStream = {-1, true, false};
                UseCountFileStream = 1;
                FFileStamp = stampOfStream();
                return true;
            }
            if (isSymLink(path)) {
                // A link that leads nowhere: nothing is created through it (targetForWriting records why).
                try {
                    targetForWriting();
                } catch (const AppError&) {
                    return false;
                }
                continue;   // it has come to lead to a file meanwhile
            }
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) continue;   // another process created it first
            created = fd >= 0;
        }
        if (fd >= 0) {
            if (lockFd(fd, true)) {
                bool missing;
                if (stillAtPath(fd, path, &missing)) {
                    FFileStream = {fd, true, false};
                    UseCountFileStream = 1;
                    if (created) FFileStamp = stampOfStream();
                    return true;
                }
                ::close(fd);
                continue;
            }
            ::close(fd);
        }
        if (IleSekundUplynelo(start) >= kRetrySeconds) {
            failWith(-20, waitedTooLong(name));
            return false;
        }
        Sleeper::instance().sleepMs(kRetryMs);
    }
}

void TFastMemIniFile::releaseStream()
{
    if (UseCountFileStream <= 0) return;
    if (--UseCountFileStream > 0) return;
    if (FFileStream.fd >= 0) {
        struct stat st {};
        bool missing;
        const QByteArray path = QFile::encodeName(FileName());
        // A file that is empty at the end is removed (only while it is still the file at that name). Reached
        // through a symbolic link it stays: removing either would leave the name leading nowhere.
        if (::fstat(FFileStream.fd, &st) == 0 && st.st_size == 0 && stillAtPath(FFileStream.fd, path, &missing)
            && !isSymLink(path))
            ::unlink(path.constData());
        ::close(FFileStream.fd);
    }
    FFileStream = {};
    LockCount = 0;
}

void TFastMemIniFile::loadFromStream()
{
    if (FFileStream.fd < 0) {
        FSections->Clear();
        FFileStamp = stampOf(nullptr);
        return;
    }
    FFileStamp = stampOfStream();
    parseInto(decodeLines(readAllFd(FFileStream.fd)), *FSections);
}

bool TFastMemIniFile::loadFile()
{
    if (!openForReading()) return false;   // not readable in time: nothing changes, nothing recorded
    try {
        loadFromStream();
    } catch (...) {
        releaseStream();
        throw;
    }
    releaseStream();
    return true;
}

bool TFastMemIniFile::writeToStream()
{
    QStringList lines;
    linesOf(*FSections, lines);
    if (FFileStream.memory) return true;   // the in-memory stream holds nothing between updates
    const QByteArray data = encodeLines(lines);
    // The new file is locked before it gets the name, so no reader sees it before the writer lets go.
    filereplace::Options options;
    options.newFileMode = 0600;
    options.onlyIfMissing = FFileStream.fd < 0;   // another writer may have made it since it was looked at
    options.fixedTemporaryName = true;            // the lock lets one writer in: one a writer left is replaced
    options.keepOpen = true;
    options.beforePublish = [](int fd) { return lockFd(fd, true); };
    const filereplace::Result written =
        filereplace::replaceFile(QFile::encodeName(FileName()).toStdString(), data.constData(),
                                 static_cast<std::size_t>(data.size()), options);
    if (written.existed) return false;
    if (!written.ok) {
        // A name that may not be written, or a write that failed, is recorded as the failure.
        const QString error = QString::fromStdString(written.error);
        failWith(-3, error);
        throw AppError(error);
    }
    // The old file (no longer under the name) is let go.
    if (FFileStream.fd >= 0) ::close(FFileStream.fd);
    FFileStream.fd = written.fd;
    // What is in memory is what the file now holds: the next update reads it again only when another
    // writer has replaced it meanwhile.
    FFileStamp = stampOfStream();
    return true;
}

// ---- Locking -------------------------------------------------------------------------------------------

bool TFastMemIniFile::Lock()
{
    if (LockCount > 0) return true;
    if (!openForWriting(true)) return false;
    LockCount = 1;
    return true;
}

bool TFastMemIniFile::Unlock()
{
    if (LockCount == 0) return false;
    LockCount = 0;
    releaseStream();
    return UseCountFileStream == 0;
}

// ---- Journal -------------------------------------------------------------------------------------------

int TFastMemIniFile::journalEntry(const QString& Section) const { return FSectionsNew->IndexOf(Section); }

int TFastMemIniFile::journalEraseMark(const QString& Section) const
{
    return FSectionsNew->IndexOf(kErasePrefix + Section);
}

TFastStringList* TFastMemIniFile::sharedSection(const QString& Section) const
{
    const int i = FSections->IndexOf(Section);
    return i >= 0 ? FSections->Objects(i) : nullptr;
}

TFastStringList* TFastMemIniFile::journalCopy(const QString& Section)
{
    const int i = journalEntry(Section);
    if (i >= 0) return FSectionsNew->Objects(i);
    TFastStringList* shared = sharedSection(Section);
    auto copy = shared ? shared->Clone() : std::make_unique<TFastStringList>();
    TFastStringList* raw = copy.get();
    FSectionsNew->AddObject(Section, std::move(copy));
    FChangedKeys[Section.toCaseFolded()].clear();   // a new entry has changed nothing yet
    return raw;
}

void TFastMemIniFile::noteChanged(const QString& Section, const QString& key)
{
    // An entry without a record (a saved journal) changes all its keys already.
    const auto rec = FChangedKeys.find(Section.toCaseFolded());
    if (rec != FChangedKeys.end()) rec->second.insert(key);
}

TFastStringList* TFastMemIniFile::visibleSection(const QString& Section, bool* erased) const
{
    *erased = false;
    const int j = journalEntry(Section);
    if (j >= 0) return FSectionsNew->Objects(j);
    if (journalEraseMark(Section) >= 0) {
        *erased = true;
        return nullptr;
    }
    return sharedSection(Section);
}

// ---- Reading and writing keys ----------------------------------------------------------------------------

QString TFastMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    bool erased;
    const TFastStringList* s = visibleSection(Section, &erased);
    if (!s) return Default;
    const int i = s->IndexOfName(Ident);
    return i >= 0 ? s->ValueFromIndex(i) : Default;
}

void TFastMemIniFile::CheckWrite(const QString& Section, const QString& Ident, const QString& Value) const
{
    checkKey(Section, Ident, Value, FileName());
}

void TFastMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    CheckWrite(Section, Ident, Value);
    TFastStringList* s = journalCopy(Section);
    noteChanged(Section, Ident.toCaseFolded());
    const QString line = Ident + QLatin1Char('=') + Value;
    const int i = s->IndexOfName(Ident);
    if (i >= 0)
        s->SetString(i, line);
    else
        s->Add(line);
}

void TFastMemIniFile::WriteSectionValues(const QString& Section, const QStringList& Strings)
{
    checkSectionName(Section, FileName());
    for (const QString& l : Strings) {
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        checkLine(Section, eq >= 0 ? l.left(eq) : l, l, FileName());
    }
    TFastStringList* s = journalCopy(Section);
    for (const QString& l : Strings) {
        noteChanged(Section, changedKeyOf(l));
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        const int i = eq >= 0 ? s->IndexOfName(l.left(eq)) : -1;
        if (i >= 0)
            s->SetString(i, l);
        else
            s->Add(l);
    }
}

void TFastMemIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    // On a section that does not exist yet this writes its header: the name must be one that can stand there.
    checkSectionName(Section, FileName());
    TFastStringList* s = journalCopy(Section);
    noteChanged(Section, Ident.toCaseFolded());
    const int i = s->IndexOfName(Ident);
    if (i >= 0) s->Delete(i);
}

void TFastMemIniFile::EraseSection(const QString& Section)
{
    FChangedKeys.erase(Section.toCaseFolded());
    const int j = journalEntry(Section);
    if (j < 0) {
        FSectionsNew->AddObject(kErasePrefix + Section, std::make_unique<TFastStringList>());
        return;
    }
    FSectionsNew->Objects(j)->Clear();
    FSectionsNew->SetString(j, kErasePrefix + Section);
}

void TFastMemIniFile::RenameSection(const QString& OldName, const QString& NewName)
{
    // Section names compare without regard to case: a section renamed to its own name is the same
    // section, and erasing "the old one" would erase it.
    if (NewName.compare(OldName, Qt::CaseInsensitive) == 0) return;
    if (!NewName.isEmpty()) {
        QStringList lines;
        ReadSectionValues(OldName, lines);
        WriteSectionValues(NewName, lines);
    }
    EraseSection(OldName);
}

void TFastMemIniFile::ReadSection(const QString& Section, QStringList& Strings)
{
    Strings.clear();
    bool erased;
    const TFastStringList* s = visibleSection(Section, &erased);
    if (!s) return;
    for (int i = 0; i < s->Count(); ++i) Strings.append(s->Names(i));
}

void TFastMemIniFile::ReadSections(QStringList& Strings)
{
    Strings = FSections->AsStrings();
    for (int i = 0; i < FSectionsNew->Count(); ++i) {
        const QString& n = FSectionsNew->Strings(i);
        if (n.startsWith(kErasePrefix)) {
            const QString name = n.mid(kErasePrefix.size());
            for (qsizetype k = Strings.size() - 1; k >= 0; --k)
                if (Strings[k].compare(name, Qt::CaseInsensitive) == 0) Strings.removeAt(k);
        } else if (!Strings.contains(n, Qt::CaseInsensitive)) {
            Strings.append(n);
        }
    }
}

void TFastMemIniFile::ReadSectionValues(const QString& Section, QStringList& Strings)
{
    Strings.clear();
    bool erased;
    const TFastStringList* s = visibleSection(Section, &erased);
    if (s) Strings = s->AsStrings();
}

// ---- Typed values ----------------------------------------------------------------------------------------

QDate TFastMemIniFile::ReadDate(const QString& Section, const QString& Name, const QDate& Default)
{
    const QString s = ReadString(Section, Name, QString());
    if (s.isEmpty()) return Default;
    return parseDate(s, FFormatSettings.DateSeparator).value_or(Default);
}

QDateTime TFastMemIniFile::ReadDateTime(const QString& Section, const QString& Name, const QDateTime& Default)
{
    const QString s = ReadString(Section, Name, QString()).trimmed();
    if (s.isEmpty()) return Default;
    if (const auto v = StrToDateTimeDMY(s, FFormatSettings.DateSeparator, FFormatSettings.TimeSeparator)) return *v;
    if (const auto t = parseTime(s, FFormatSettings.TimeSeparator)) return QDateTime(QDate(1899, 12, 30), *t);
    return Default;
}

double TFastMemIniFile::ReadFloat(const QString& Section, const QString& Name, double Default)
{
    QString s = ReadString(Section, Name, QString()).trimmed();
    if (s.isEmpty()) return Default;
    if (FFormatSettings.DecimalSeparator != QLatin1Char('.')) s.replace(FFormatSettings.DecimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : Default;
}

QTime TFastMemIniFile::ReadTime(const QString& Section, const QString& Name, const QTime& Default)
{
    const QString s = ReadString(Section, Name, QString());
    if (s.isEmpty()) return Default;
    return parseTime(s, FFormatSettings.TimeSeparator).value_or(Default);
}

void TFastMemIniFile::WriteDate(const QString& Section, const QString& Name, const QDate& Value)
{
    WriteString(Section, Name, Value.toString(FFormatSettings.ShortDateFormat));
}

void TFastMemIniFile::WriteDateTime(const QString& Section, const QString& Name, const QDateTime& Value)
{
    QString s = Value.date().toString(FFormatSettings.ShortDateFormat);
    if (Value.time() != QTime(0, 0)) s += QLatin1Char(' ') + fmtDateTime(Value, FFormatSettings.LongTimeFormat);
    WriteString(Section, Name, s);
}

void TFastMemIniFile::WriteFloat(const QString& Section, const QString& Name, double Value)
{
    QString s = QString::number(Value, 'g', 15);
    // Exponent form as "1.5E-7" and "1E20": upper-case, no plus sign, no leading zeros.
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        const int exponent = s.mid(e + 1).toInt();
        s = s.left(e) + QLatin1Char('E') + QString::number(exponent);
    }
    if (FFormatSettings.DecimalSeparator != QLatin1Char('.')) s.replace(QLatin1Char('.'), FFormatSettings.DecimalSeparator);
    WriteString(Section, Name, s);
}

void TFastMemIniFile::WriteTime(const QString& Section, const QString& Name, const QTime& Value)
{
    WriteString(Section, Name, Value.toString(FFormatSettings.LongTimeFormat));
}

// ---- Merging and updating --------------------------------------------------------------------------------

bool TFastMemIniFile::reloadIfChanged()
{
    // The file is read again when it is not the version last seen. The identity of a version is the
    // file's inode, size and nanosecond change times: a rewrite by another process is noticed even when it
    // keeps the size within the same second.
    if (FFileStream.memory || FileName().isEmpty()) return true;
    if (UseCountFileStream > 0) {
        const FileStamp now = stampOfStream();
        if (!FFileStamp.recorded || !(now == FFileStamp)) loadFromStream();
        return true;
    }
    const FileStamp now = stampOfPath(FileName());
    if (FFileStamp.recorded && now == FFileStamp) return true;
    return loadFile();
}

bool TFastMemIniFile::Refresh() { return reloadIfChanged(); }

void TFastMemIniFile::DiscardSection(const QString& Section)
{
    FChangedKeys.erase(Section.toCaseFolded());
    for (const QString& name : {Section, kErasePrefix + Section})
        for (int i = FSectionsNew->IndexOf(name); i >= 0; i = FSectionsNew->IndexOf(name)) FSectionsNew->Delete(i);
}

void TFastMemIniFile::applyChangedKeys(TFastStringList& target, const TFastStringList& entry, const ChangedKeys& keys)
{
    // The lines of each changed key, in order, from the entry and in the target. The target's lines of
    // that key take the entry's in turn; surplus ones go, missing ones are appended.
    std::map<QString, std::vector<int>> mine, theirs;
    for (int i = 0; i < entry.Count(); ++i) {
        const QString k = changedKeyOf(entry.Strings(i));
        if (keys.count(k)) mine[k].push_back(i);
    }
    for (int i = 0; i < target.Count(); ++i) {
        const QString k = changedKeyOf(target.Strings(i));
        if (keys.count(k)) theirs[k].push_back(i);
    }
    std::vector<int> surplus;
    std::vector<int> appended;   // positions in the entry
    for (const QString& k : keys) {
        const std::vector<int>& from = mine[k];
        const std::vector<int>& at = theirs[k];
        for (size_t j = 0; j < std::max(from.size(), at.size()); ++j) {
            if (j < from.size() && j < at.size())
                target.SetString(at[j], entry.Strings(from[j]));
            else if (j < at.size())
                surplus.push_back(at[j]);
            else
                appended.push_back(from[j]);
        }
    }
    std::sort(surplus.begin(), surplus.end(), std::greater<int>());
    for (int i : surplus) target.Delete(i);
    std::sort(appended.begin(), appended.end());   // new lines keep the entry's order
    for (int i : appended) target.Add(entry.Strings(i));
}

bool TFastMemIniFile::UpdateSections()
{
    reloadIfChanged();
    // Sections the walk erased, as the file had them: a section written again after its erase starts
    // from those lines.
    std::map<QString, std::unique_ptr<TFastStringList>> erased;
    for (int i = 0; i < FSectionsNew->Count(); ++i) {
        const QString& n = FSectionsNew->Strings(i);
        if (n.startsWith(kErasePrefix)) {
            const QString name = n.mid(kErasePrefix.size());
            const int k = FSections->IndexOf(name);
            if (k >= 0) {
                erased[name.toCaseFolded()] = FSections->Objects(k) ? FSections->Objects(k)->Clone()
                                                                     : std::make_unique<TFastStringList>();
                FSections->Delete(k);
            }
            continue;
        }
        const TFastStringList& entry = *FSectionsNew->Objects(i);
        int k = FSections->IndexOf(n);
        if (k < 0) {
            auto was = erased.find(n.toCaseFolded());
            k = FSections->AddObject(n, was != erased.end() ? std::move(was->second) : std::make_unique<TFastStringList>());
            if (was != erased.end()) erased.erase(was);
        }
        if (!FSections->Objects(k)) FSections->SetObject(k, std::make_unique<TFastStringList>());
        const auto rec = FChangedKeys.find(n.toCaseFolded());
        if (rec != FChangedKeys.end()) {
            applyChangedKeys(*FSections->Objects(k), entry, rec->second);
        } else {
            ChangedKeys all;
            for (int j = 0; j < entry.Count(); ++j) all.insert(changedKeyOf(entry.Strings(j)));
            applyChangedKeys(*FSections->Objects(k), entry, all);
        }
    }
    return true;
}

QString TFastMemIniFile::writeRefusal() const
{
    // Only a lock that was not let go in time is "zablokowany"; anything else is told as it is.
    if (errNum == -10)
        return QStringLiteral("Nie można zapisać pliku \"%1\". %2").arg(FileName(), FFolderFailure);
    if (errNum == -3) return errTx;
    return QStringLiteral("Nie można zapisac pliku \"%1\" ponieważ jest zablokowany!").arg(FileName());
}

QString TFastMemIniFile::WhyNotWritable() const
{
    if (FileName().isEmpty()) return QString();
    return QString::fromStdString(filereplace::whyNotWritable(QFile::encodeName(FileName()).toStdString()));
}

void TFastMemIniFile::UpdateFile()
{
    const QDateTime start = Clock::instance().now();
    for (;;) {
        if (!openForWriting(false)) throw AppError(writeRefusal(), errNum);
        bool written;
        try {
            UpdateSections();
            written = writeToStream();
        } catch (...) {
            releaseStream();
            throw;
        }
        if (written) break;
        // Another process created the file meanwhile: the next round opens it under the lock, merges
        // with what it holds and replaces it.
        releaseStream();
        if (IleSekundUplynelo(start) >= kRetrySeconds) {
            failWith(-20, waitedTooLong(FileName()));
            throw AppError(QStringLiteral("Nie można zapisac pliku \"%1\" ponieważ jest zablokowany!").arg(FileName()),
                           errNum);
        }
    }
    ClearNew();
    releaseStream();
}

void TFastMemIniFile::Clear() { FSections->Clear(); }

void TFastMemIniFile::ClearNew()
{
    FSectionsNew->Clear();
    FChangedKeys.clear();
}

void TFastMemIniFile::GetStrings(QStringList& List) const { linesOf(*FSections, List); }

void TFastMemIniFile::SetStrings(const QStringList& List) { parseInto(List, *FSections); }

void TFastMemIniFile::GetStringsNew(QStringList& List) const { linesOf(*FSectionsNew, List); }

void TFastMemIniFile::SetStringsNew(const QStringList& List)
{
    parseInto(List, *FSectionsNew);
    FChangedKeys.clear();   // a saved journal changes every key it holds
}

bool TFastMemIniFile::UpdateFileNew(const QString& AFileName)
{
    if (AFileName.isEmpty()) return true;
    QStringList lines;
    GetStringsNew(lines);
    const QString folder = QFileInfo(QFileInfo(AFileName).absoluteFilePath()).absolutePath();
    try {
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) throw AppError(QString());
        const QByteArray data = encodeLines(lines);
        filereplace::Options options;
        options.newFileMode = 0600;   // pending changes are as private as the file they are for
        if (!filereplace::replaceFile(QFile::encodeName(AFileName).toStdString(), data.constData(),
                                      static_cast<std::size_t>(data.size()), options)
                 .ok)
            throw AppError(QString());
    } catch (const AppError&) {
        failWith(-3, QStringLiteral("Błąd utworzenia pliku: \r\n\r\n \"%1\" !").arg(AFileName));
        return false;
    }
    return true;
}

void TFastMemIniFile::LoadValuesNew(const QString& AFileName)
{
    if (AFileName.isEmpty() || !QFileInfo(AFileName).isFile()) return;
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly)) return;
    SetStringsNew(decodeLines(f.readAll()));
}
