/*
 * Reads archives into memory and serves their entries by name. Loading takes the bytes from a
 * stream or file, unwraps them from a block container if needed, and parses the directory at the
 * end into HTAList. Lookups go through that list, and the offsets found there point into
 * HTAStream, so the two must change together.
 */
#include "lib/container/UHTAFiles.h"

#include "lib/foundation/TextLines.h"
#include "lib/container/UQ7W.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QByteArray kMagic("HTA01");
constexpr qsizetype kLengthDigits = 6;

[[noreturn]] void readError()
{
    throw AppError(QStringLiteral("Wystapił błąd odczytu tekstu pomocy."));
}

[[noreturn]] void notFound(const QString& name)
{
    throw AppError(QStringLiteral("Nie odnaleziono danych %1.").arg(name));
}

// Digits only, at most 18 of them (so the value cannot overflow).
bool toNumber(const QString& s, qint64& out)
{
    if (s.isEmpty() || s.size() > 18) return false;
    qint64 v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    out = v;
    return true;
}

// The name with "_" put just before its first "." (the dot stays); empty when it holds no dot.
QString underscoredBeforeDot(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0) return {};
    QString s = name;
    s.insert(dot, u'_');
    return s;
}
} // namespace

void tHTAFile::Clear()
{
    HTAStream.clear();
    HTAList.clear();
    FFileName.clear();
}

void tHTAFile::LoadFromStream(QIODevice* Stream)
{
    if (!Stream) return;
    HTAStream.clear();
    HTAList.clear();
    Stream->seek(0);
    if (TQ7WFile::HasSignature(Stream->peek(6))) {
        TQ7WFile container(*Stream);
        QBuffer first(&HTAStream);
        first.open(QIODevice::WriteOnly);
        container.LoadBlock(first);
    } else {
        HTAStream = Stream->readAll();
    }
    parse();
}

void tHTAFile::parse()
{
    const qsizetype size = HTAStream.size();
    if (size < kMagic.size() + kLengthDigits || !HTAStream.startsWith(kMagic)) readError();
    qint64 length = 0;
    // The directory is found from the end. In an archive of 27 bytes ending in "000011", it starts
    // at 27 - 6 - 11 = 10.
    if (!toNumber(QString::fromLatin1(HTAStream.right(kLengthDigits)), length)) readError();
    // The directory lies between the entries (which start after "HTA01") and the length field.
    if (length > size - kLengthDigits - kMagic.size()) readError();
    const QByteArray directory = HTAStream.mid(size - kLengthDigits - length, length);
    HTAList = TextLines::split(CodePage1250::toUnicode(directory));
}

void tHTAFile::LoadFromFile(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile()) notFound(FileName);
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) readError();
    LoadFromStream(&f);
    FFileName = FileName;
}

qsizetype tHTAFile::indexOfName(const QString& name) const
{
    if (name.isEmpty()) return -1;
    for (qsizetype i = 0; i < HTAList.size(); ++i) {
        const QString& line = HTAList.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // Comparing the lengths first makes sure that the whole name matches and not just its
        // beginning.
        if (eq == name.size() && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

void tHTAFile::CopyToStream(QIODevice* stream, const QString& AFileName) const
{
    if (!stream || AFileName.isEmpty() || HTAList.isEmpty()) return;
    QString name = AFileName;
    name.replace(u'/', u'\\');
    name.replace(QStringLiteral("%20"), QStringLiteral(" "));

    qsizetype found = indexOfName(name);
    // Finds entries whose UTF-8 names were read as Windows-1250 by taking the bytes back and
    // decoding them as UTF-8.
    const QString asUtf8 = QString::fromUtf8(CodePage1250::fromUnicode(name));
    if (found < 0) found = indexOfName(asUtf8);
    // The last two attempts look for "help_.txt" when "help.txt" is asked for. A name without a
    // dot gives an empty text, which indexOfName never finds.
    if (found < 0) found = indexOfName(underscoredBeforeDot(name));
    if (found < 0) found = indexOfName(underscoredBeforeDot(asUtf8));
    if (found < 0) notFound(name);

    const QString& line = HTAList.at(found);
    // Two numbers of at most 18 digits and a comma take 37 characters, so the cut at 40 loses
    // nothing valid.
    const QString value = line.mid(line.indexOf(u'=') + 1).left(40);
    const qsizetype comma = value.indexOf(u',');
    qint64 offset = 0;
    qint64 size = 0;
    if (comma < 0 || !toNumber(value.left(comma), offset) || !toNumber(value.mid(comma + 1), size))
        readError();
    // Subtracting from the stream size, rather than adding offset and size, cannot overflow.
    if (offset > HTAStream.size() || size > HTAStream.size() - offset) readError();

    const QByteArray bom("\xEF\xBB\xBF", 3);
    // An entry that starts with a UTF-8 byte-order mark is text: it is written out in Windows-1250
    // without the mark, so its length may differ from the size in the directory.
    if (size >= 3 && QByteArrayView(HTAStream).sliced(offset, 3) == bom) {
        const QString text = QString::fromUtf8(HTAStream.constData() + offset + 3, size - 3);
        stream->write(CodePage1250::fromUnicode(text));
    } else {
        stream->write(HTAStream.constData() + offset, size);
    }
}

void tHTAFile::AddFromStream(QIODevice* stream, const QString& AFileName)
{
    if (!stream || indexOfName(AFileName) >= 0) return;
    stream->seek(0);
    const QByteArray data = stream->readAll();
    // The offset must be taken before the data is appended: with 100 bytes in HTAStream, a new
    // entry of 20 bytes gets "=100,20".
    HTAList.append(AFileName + u'=' + QString::number(HTAStream.size()) + u',' + QString::number(data.size()));
    HTAStream += data;
}
