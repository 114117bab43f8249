/*
 * Gathers small routines around three process-wide values: two cached folders and a wait counter.
 * The largest part is a text codec: packing goes from UTF-16 bytes through zlib to hexadecimal or
 * Base64, and unpacking runs the same steps backwards, throwing AppError at the first step that
 * fails. Addresses go to the desktop through ShellLaunch, and path work is left to folder_names.
 * The tag helpers search for literal tags and do not parse markup.
 */
#include "lib/foundation/UCorvo2LIBUtils.h"

#include "lib/foundation/FolderNames.h"
#include "lib/foundation/ShellLaunch.h"
#include "lib/foundation/WaitCursor.h"
#include "lib/foundation/ZlibData.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <QFileInfo>
#include <limits>

namespace UCorvo2LIBUtils {

namespace {

QString gApplicationDir;
QString gTempDir;
// Shared by StartWait, StopWait and OpenWWW, so a launch nests inside a wait that is already
// running.
WaitCursorCounter gWait;

QByteArray deflateMax(const QByteArray& in)
{
    ZlibData::Deflated packed = ZlibData::deflate(in, ZlibData::kBestCompression);
    if (!packed.ok()) throw AppError(QStringLiteral("Błąd kompresji danych (%1)").arg(packed.zlibCode));
    return std::move(packed.data);
}

[[noreturn]] void inflateFailed(const char* detail)
{
    throw AppError(QStringLiteral("Uszkodzone dane spakowane: %1").arg(QString::fromUtf8(detail)));
}

// A packed text unpacks to at most the shared cap; bytes after the stream are an error.
QByteArray inflateAll(const QByteArray& in)
{
    QByteArray out;
    const ZlibData::InflateResult r = ZlibData::inflate(in, out);
    switch (r.status) {
    case ZlibData::Inflated::Ok:
        return out;
    case ZlibData::Inflated::InitFailed:
        // inflateFailed never returns, so these cases do not fall into one another.
        inflateFailed("inflateInit");
    case ZlibData::Inflated::TrailingBytes:
        inflateFailed("dane za końcem strumienia");
    case ZlibData::Inflated::TooLarge:
        // The temporary byte array lives until the call ends, and inflateFailed copies it into a
        // QString before throwing.
        inflateFailed(QStringLiteral("tekst po rozpakowaniu przekracza %1 MB")
                          .arg(ZlibData::kDefaultMaxInflated / (1024 * 1024))
                          .toUtf8()
                          .constData());
    case ZlibData::Inflated::Truncated:
    case ZlibData::Inflated::Damaged:
    case ZlibData::Inflated::WriteFailed:
        break;
    }
    // The message from zlib is preferred; the fixed texts below serve when it is empty.
    if (!r.zlibMessage.isEmpty()) inflateFailed(r.zlibMessage.constData());
    inflateFailed(r.status == ZlibData::Inflated::Truncated ? "niepełny strumień" : "błąd");
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

QByteArray hexToBin(const QByteArray& hex)
{
    // An odd length is refused up front, so hex[2 * i + 1] stays inside the text. "2F" gives 2 *
    // 16 + 15 = 47.
    if (hex.size() % 2 != 0) throw AppError(QStringLiteral("HexToBin Error"));
    QByteArray out(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = hexDigit(static_cast<unsigned char>(hex[2 * i]));
        const int lo = hexDigit(static_cast<unsigned char>(hex[2 * i + 1]));
        if (hi < 0 || lo < 0) throw AppError(QStringLiteral("HexToBin Error"));
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace

QString GetApplicationDir()
{
    if (gApplicationDir.isEmpty()) gApplicationDir = NormalDir(Folders::programDir());
    return gApplicationDir;
}

QString GetTempDir()
{
    if (gTempDir.isEmpty() || !QFileInfo(gTempDir).isDir()) gTempDir = NormalDir(Folders::tempDir());
    return gTempDir;
}

QString NormalDir(const QString& folder) { return folder_names::normalDir(folder); }

QString NormalizeFileName(const QString& name)
{
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    QString out = name;
    // One character replaces one, so the length stays and different names can become equal: "a/b"
    // and "a:b" both give "a_b". Separators are replaced too, so this takes a bare name, not a
    // path.
    for (QChar& c : out)
        if (c.unicode() < 32 || forbidden.contains(c)) c = QLatin1Char('_');
    return out;
}

QString ShortToLongFileName(const QString& path) { return folder_names::longFileName(path); }

QString ShortToLongPath(const QString& path) { return folder_names::longPath(path); }

int AppMessageBox(const QString& text, const QString& caption, int flags)
{
    return Prompter::instance().messageBox(text, caption, flags);
}

void StartWait(bool) { gWait.start(); }
void StopWait() { gWait.stop(); }
int WaitCount() { return gWait.count(); }

bool OpenWWW(const QString& address, const QString& /*parameters*/) { return LaunchUnderWait(gWait, address); }

bool OpenFolderAndSelectFile(const QString& file)
{
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isAbsolute() || !info.exists()) return false;
    // Only the parent folder's path is launched, without the wait cursor; for /d/a.txt that is /d.
    return LaunchSafely(info.absolutePath());
}

QByteArray StringToStringZIP(const QString& text, bool hex)
{
    if (text.isEmpty()) return {};
    // The bytes are laid out low byte first by hand, whatever the machine's own order: "A"
    // (0x0041) becomes 41 00.
    QByteArray utf16(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        utf16[2 * i] = static_cast<char>(c & 0xff);
        utf16[2 * i + 1] = static_cast<char>(c >> 8);
    }
    const QByteArray packed = deflateMax(utf16);
    return hex ? packed.toHex().toUpper() : packed.toBase64();
}

QString StringZIPToString(const QByteArray& data, bool hex)
{
    if (data.isEmpty()) return {};
    QByteArray packed;
    if (hex) {
        packed = hexToBin(data);
    } else {
        QByteArray oneLine = data;
        // Line breaks are taken out because the strict decoding below would reject them. The
        // hexadecimal branch does not do this, so a line break there is an error.
        oneLine.replace('\r', QByteArray()).replace('\n', QByteArray());
        auto decoded = QByteArray::fromBase64Encoding(oneLine, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw AppError(QStringLiteral("Nieprawidłowe dane Base64"));
        packed = std::move(*decoded);
    }
    const QByteArray utf16 = inflateAll(packed);
    if (utf16.size() % 2 != 0)
        throw AppError(QStringLiteral("Rozpakowany tekst ma nieparzystą liczbę bajtów"));
    QString text(utf16.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                              (static_cast<unsigned char>(utf16[2 * i + 1]) << 8)));
    return text;
}

QString StringZIPToString(const QString& data, bool hex)
{
    // Checked before toLatin1, which cannot represent every character; after this loop the
    // conversion loses nothing.
    for (QChar c : data)
        if (c.unicode() > 0x7f)
            throw AppError(hex ? QStringLiteral("HexToBin Error") : QStringLiteral("Nieprawidłowe dane Base64"));
    return StringZIPToString(data.toLatin1(), hex);
}

QString ExtractNode(const QString& text, const QString& tag)
{
    // The tag is matched literally and with case, so an opening tag that carries attributes is not
    // found.
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    if (start < 0) return {};
    const qsizetype contentStart = start + open.size();
    const qsizetype end = text.indexOf(close, contentStart);
    if (end < 0) return {};
    return text.mid(contentStart, end - contentStart);
}

QString ReplaceNode(const QString& text, const QString& tag, const QString& content)
{
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    if (start < 0) return content.isEmpty() ? text : text + open + content + close;
    QString out = text;
    if (!content.isEmpty()) {
        const qsizetype contentStart = start + open.size();
        const qsizetype end = text.indexOf(close, contentStart);
        // An opening tag without its closing one leaves the text as it was. In "x<a>1</a>y"
        // contentStart is 4 and end is 5, so just the "1" is replaced and both tags stay.
        if (end >= 0) out.replace(contentStart, end - contentStart, content);
    } else {
        const qsizetype end = text.indexOf(close, start);
        // With the same text start is 1, so 5 + 4 - 1 = 8 characters go and "xy" is left.
        if (end >= 0) out.remove(start, end + close.size() - start);
    }
    return out;
}

bool TryHexToInt(const QString& text, qint64& value)
{
    bool ok = true;
    quint64 v = 0;
    for (QChar c : text) {
        const int d = hexDigit(c.unicode());
        if (d < 0) {
            ok = false;
            continue;
        }
        // Tested before multiplying: v * 16 + d fits as long as v is at most (max - d) / 16.
        // "7FFFFFFFFFFFFFFF" passes, "8000000000000000" does not.
        if (v > (static_cast<quint64>(std::numeric_limits<qint64>::max()) - static_cast<quint64>(d)) / 16) ok = false;
        v = v * 16 + static_cast<quint64>(d);
    }
    // The value is written even when the result is false: "1G2" skips the G and leaves 18, and too
    // large a number leaves its low 64 bits.
    value = static_cast<qint64>(v);
    return ok;
}

} // namespace UCorvo2LIBUtils
