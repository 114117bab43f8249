/*
 * File and attachment helpers for form formulas. AttachedFiles turns attachment lines into paths,
 * which GetAttachmentsSize and CheckAttachmentsSize pass through zipSize to a size function found
 * at run time. A negative answer from it goes to unreadable, which always throws. The only shared
 * state is the atomic override pair that FindZIPDataSize consults before the symbol look-up. The
 * remaining functions work on a byte count or a path alone.
 */
#include "declaration/vocabulary/FormulaFiles.h"

#include "platform/DynLib.h"
#include "platform/Error.h"
#include "platform/Variant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <vector>

namespace FormulaFiles {

namespace {

// Asks the size function; -1 when it reported a failure, nullopt when there is none.
std::optional<qint64> zipSize(const QStringList& files)
{
    const TZIPDataSize size = FindZIPDataSize();
    if (!size) return std::nullopt;
    std::vector<const char16_t*> names;
    names.reserve(static_cast<size_t>(files.size()));
    // These pointers borrow the text of the strings in files, so the list must stay alive and
    // unchanged until the call returns.
    for (const QString& f : files) names.push_back(reinterpret_cast<const char16_t*>(f.utf16()));
    // The second argument is the last index, not the count: three files pass 2. Callers return
    // early for an empty list, so -1 is not sent.
    return size(names.data(), static_cast<std::int32_t>(names.size()) - 1);
}

// Opens the files in turn just to name the first one that fails; if all open, the message lists
// them all.
[[noreturn]] void unreadable(const QStringList& files)
{
    for (const QString& f : files) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Nie można odczytać pliku załącznika: %1").arg(f));
    }
    throw AppError(QStringLiteral("Nie można ustalić wielkości załączników: %1").arg(files.join(QStringLiteral(", "))));
}

// "image/jpeg" gives "jpeg" and ".PDF" gives "pdf". The slash is tried first, so a dot inside a
// media type does not split it.
QString extensionPart(const QString& wanted)
{
    QString w = wanted.toLower().trimmed();
    if (w.contains(u'/')) w = w.mid(w.indexOf(u'/') + 1);
    else if (w.contains(u'.')) w = w.mid(w.indexOf(u'.') + 1);
    return w.trimmed();
}

} // namespace

namespace {
// A separate flag is needed because a null override is meaningful: it stands for "no size
// function".
std::atomic<bool> gOverridden{false};
std::atomic<TZIPDataSize> gOverride{nullptr};
} // namespace

void OverrideZIPDataSize(TZIPDataSize fn)
{
    // The pointer is stored before the flag, so a thread that sees the flag set finds the new
    // pointer.
    gOverride = fn;
    gOverridden = true;
}

void ResetZIPDataSize()
{
    gOverridden = false;
    gOverride = nullptr;
}

// Nothing is cached, so an override or a reset counts from the next call.
TZIPDataSize FindZIPDataSize()
{
    if (gOverridden) return gOverride.load();
    return reinterpret_cast<TZIPDataSize>(DynLib::moduleSymbol(reinterpret_cast<const void*>(&FindZIPDataSize), "ZIPDataSize"));
}

QStringList AttachedFiles(const QStringList& attachmentLines)
{
    QStringList files;
    for (const QString& line : attachmentLines) {
        // A line without "=" is taken whole as the name.
        const QString name = line.section(u'=', 0, 0);
        if (!name.isEmpty()) files << name;
    }
    return files;
}

// A missing size function gives 0 here, whereas CheckAttachmentsSize throws, so 0 does not prove
// there is nothing to send.
qint64 GetAttachmentsSize(const QStringList& files)
{
    if (files.isEmpty()) return 0;
    const std::optional<qint64> size = zipSize(files);
    if (!size) return 0;
    if (*size < 0) unreadable(files);
    return *size;
}

bool CheckAttachmentsSize(const QStringList& files, std::int64_t limit)
{
    if (files.isEmpty()) return true;
    const std::optional<qint64> size = zipSize(files);
    if (!size)
        throw AppError(QStringLiteral("Nie można sprawdzić wielkości załączników (brak funkcji ZIPDataSize): %1")
                           .arg(files.join(QStringLiteral(", "))));
    // This must come before the comparison, since a negative error code would pass as being under
    // the limit.
    if (*size < 0) unreadable(files);
    return *size <= (limit == 0 ? 5242880 : limit);
}

QString FormatByteSize(std::int64_t n)
{
    struct Unit { std::int64_t from, divisor; const char* name; };
    // Largest unit first, as the first match wins. Each starts one above its divisor, so 1024
    // stays "1024 B" and 1025 becomes "1 KB". Negative counts match none and stay in bytes.
    static const Unit units[] = {{1073741825, 1073741824, "GB"}, {1048577, 1048576, "MB"}, {1025, 1024, "KB"}};
    std::int64_t divisor = 1;
    const char* name = "B";
    for (const Unit& u : units)
        if (n >= u.from) {
            divisor = u.divisor;
            name = u.name;
            break;
        }
    // "#.##": at most two decimals, rounded half away from zero, no zeros written for a zero part.
    const bool negative = n < 0;
    // Adding 1 before negating avoids overflow for the smallest 64-bit value.
    const unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(n + 1)) + 1 : n;
    // Doubling, adding 1 and halving rounds in whole numbers: 1536 gives 300, then 150 hundredths,
    // written as 1.5 with the process's separator. 128 bits keep the product from overflowing.
    const unsigned __int128 hundredths = (magnitude * 200 / divisor + 1) / 2;
    const auto whole = static_cast<std::uint64_t>(hundredths / 100);
    const auto fraction = static_cast<unsigned>(hundredths % 100);
    QString text = whole ? QString::number(whole) : QString();
    if (fraction) {
        // Two digits are needed first, so that 5 hundredths reads "05"; then 50 is shortened to
        // "5".
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(u'0')) digits.chop(1);
        text += Variant::decimalSeparator() + digits;
    }
    if (negative && !text.isEmpty()) text.prepend(u'-');
    return text + u' ' + QLatin1String(name);
}

bool FileExists(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    // Refuses paths with "..", doubled slashes or a trailing slash, even if the file exists.
    if (QDir::cleanPath(path) != path) return false;
    return QFileInfo(path).isFile();
}

// Accepts both slash styles; without any slash, -1 + 1 starts at 0 and the whole text is the name.
QString ExtractFileName(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// Only the part after the last dot counts. A name without a dot has an empty extension, which
// matches only an empty wanted one.
bool CheckFileExt(const QString& file, const QString& extension)
{
    const QString name = ExtractFileName(file);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString own = dot < 0 ? QString() : name.mid(dot + 1).toLower().trimmed();
    const QString wanted = extensionPart(extension);
    const auto oneOf = [](const QString& e, const char* a, const char* b) {
        return e == QLatin1String(a) || e == QLatin1String(b);
    };
    if (oneOf(wanted, "jpg", "jpeg")) return oneOf(own, "jpg", "jpeg");
    if (oneOf(wanted, "tif", "tiff")) return oneOf(own, "tif", "tiff");
    return own.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace FormulaFiles
