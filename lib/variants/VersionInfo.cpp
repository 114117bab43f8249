/*
 * Reads the version block out of a file's ELF section and answers questions about it from a
 * private copy. readBlock fetches and checks the block once per file name; the accessors then
 * decode numbers and texts from the copy at fixed offsets. They depend on the valid flag, directly
 * or through one another, and give empty or zero results without it. The file date is the
 * exception, as it is asked from the file system. VerInfo picks the program's own module when it
 * gets no name.
 */
#include "lib/variants/VersionInfo.h"

#include "lib/variants/ElfSection.h"
#include "lib/variants/VersionBlock.h"
#include "platform/DelphiTime.h"
#include "platform/DynLib.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <array>
#include <cstring>

namespace {

// The position in the table is the value of the enum member, so both must change together. For
// example, vlPolish is member 20 and entry 20 is 1045, which is 0x0415.
constexpr std::array<int, vlUnknown> kLanguageIds = {
    1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040,
    1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054, 1055, 1056,
    1057, 2052, 2055, 2057, 2058, 2060, 2064, 2067, 2068, 2070, 2074, 3084, 4108};
// Ordered like its enum too: vcsEasternEuropean is member 5 and entry 5 is 1250.
constexpr std::array<int, vcsUnknown> kCharSetIds = {0, 932, 949, 950, 1200, 1250, 1251, 1252, 1253,
                                                      1254, 1255, 1256};

constexpr qint64 kMaxBlock = 64 * 1024;

// The caller must make sure that four bytes exist at the position. The loop starts with the last
// byte, the most significant one.
quint32 le32(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
quint16 le16(const QByteArray& b, int at)
{
    return static_cast<quint16>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The block is usable only when every part of it lies inside the section.
bool wellFormed(const QByteArray& b)
{
    if (b.size() < VYR_VERSION_HEADER_SIZE || std::memcmp(b.constData(), VYR_VERSION_MAGIC, 8) != 0) return false;
    const quint32 size = le32(b, 8);
    const quint32 strings = le32(b, 68);
    // The order of the tests matters: the size must be known to cover the header before the header
    // is subtracted from it, or the unsigned result would wrap. A block of 100 bytes may hold at
    // most 28 bytes of strings.
    return size <= static_cast<quint32>(b.size()) && size >= VYR_VERSION_HEADER_SIZE &&
           strings <= size - VYR_VERSION_HEADER_SIZE && le32(b, 16) == VYR_FIXED_SIGNATURE;
}

// The member whose identifier is id, or unknown.
template <typename Member, size_t N>
Member memberOf(const std::array<int, N>& ids, int id, Member unknown)
{
    // Looks an identifier up in reverse: the index of the matching entry is the enum value.
    for (size_t i = 0; i < N; ++i)
        if (ids[i] == id) return static_cast<Member>(i);
    return unknown;
}

} // namespace

int VersionLanguageId(TVersionLanguage language)
{
    return language < vlUnknown ? kLanguageIds[static_cast<size_t>(language)] : 0;
}

int VersionCharSetId(TVersionCharSet charSet)
{
    return charSet < vcsUnknown ? kCharSetIds[static_cast<size_t>(charSet)] : 0;
}

QString LongVersionToString(TLongVersion v)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((v >> 48) & 0xFFFF).arg((v >> 32) & 0xFFFF).arg((v >> 16) & 0xFFFF).arg(v & 0xFFFF);
}

TVersionInfo::TVersionInfo(const QString& fileName) : FFileName(fileName) { readBlock(); }

void TVersionInfo::SetFileName(const QString& fileName)
{
    FFileName = fileName;
    readBlock();
}

void TVersionInfo::readBlock()
{
    // The old state is dropped first, so a file without a usable block cannot show the values of
    // the file before it.
    FValid = false;
    FSize = 0;
    FBuffer.clear();
    if (FFileName.isEmpty()) return;
    const std::optional<QByteArray> section = ElfSection::read(FFileName, VYR_VERSION_SECTION, kMaxBlock);
    if (!section || !wellFormed(*section)) return;
    FSize = le32(*section, 8);
    // The section may be longer than the block; the bytes after the block's stated size are cut
    // off.
    FBuffer = section->left(static_cast<qsizetype>(FSize));
    FValid = true;
}

std::optional<TVersionTranslation> TVersionInfo::Translation() const
{
    if (!FValid) return std::nullopt;
    return TVersionTranslation{le16(FBuffer, 12), le16(FBuffer, 14)};
}

std::optional<TVSFixedFileInfo> TVersionInfo::FixedFileInfo() const
{
    if (!FValid) return std::nullopt;
    std::array<quint32, 13> f{};
    // Thirteen numbers of four bytes run from offset 16 up to 68, where the size of the string
    // area stands. The structure below takes them in the same order.
    for (size_t i = 0; i < f.size(); ++i) f[i] = le32(FBuffer, 16 + 4 * static_cast<int>(i));
    return TVSFixedFileInfo{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
}

TLongVersion TVersionInfo::FileLongVersion() const
{
    const auto f = FixedFileInfo();
    // High half 0x00020005 and low half 0x00010007 make version 2.5.1.7.
    return f ? (TLongVersion(f->dwFileVersionMS) << 32) | f->dwFileVersionLS : 0;
}

TLongVersion TVersionInfo::ProductLongVersion() const
{
    const auto f = FixedFileInfo();
    return f ? (TLongVersion(f->dwProductVersionMS) << 32) | f->dwProductVersionLS : 0;
}

QString TVersionInfo::TranslationString() const
{
    const auto t = Translation();
    if (!t) return {};
    // Code page 1250 is 4E2 in hexadecimal; padding to four digits keeps the whole at eight.
    return QStringLiteral("%1%2").arg(t->language, 4, 16, QLatin1Char('0')).arg(t->codePage, 4, 16, QLatin1Char('0')).toUpper();
}

QString TVersionInfo::StringValue(const QString& name) const
{
    if (!FValid) return {};
    const QString prefix = QStringLiteral("\\StringFileInfo\\") + TranslationString() + QLatin1Char('\\');
    // A name for another language or code page finds nothing, because the block holds one
    // translation.
    if (!name.startsWith(prefix, Qt::CaseInsensitive)) return {};
    const QByteArray wanted = name.mid(prefix.size()).toUtf8();
    const int start = VYR_VERSION_HEADER_SIZE;
    const int end = start + static_cast<int>(le32(FBuffer, 68));
    int at = start;
    // Takes the text at the cursor and moves past its NUL. It fails when the NUL is not inside the
    // string area, so an unfinished text is not returned.
    auto next = [&](QByteArray& out) {
        const qsizetype nul = FBuffer.indexOf('\0', at);
        if (nul < 0 || nul >= end) return false;
        out = FBuffer.mid(at, nul - at);
        at = static_cast<int>(nul) + 1;
        return true;
    };
    QByteArray key, value;
    // Names and values are taken in pairs, so a value that equals the wanted name is not mistaken
    // for one. An empty value still uses up its NUL, which keeps the later pairs in step.
    while (at < end && next(key) && next(value))
        if (!key.isEmpty() && QString::fromUtf8(key).compare(QString::fromUtf8(wanted), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return {};
}

QString TVersionInfo::named(const char* name) const
{
    // The prefix is built from the block's own translation, so it passes the prefix test in
    // StringValue.
    return StringValue(QStringLiteral("\\StringFileInfo\\") + TranslationString() + QLatin1Char('\\') +
                       QLatin1String(name));
}

QString TVersionInfo::FileVersion() const
{
    const QString text = named("FileVersion");
    return text.isEmpty() && FValid ? LongVersionToString(FileLongVersion()) : text;
}

QString TVersionInfo::ProductVersion() const
{
    const QString text = named("ProductVersion");
    return text.isEmpty() && FValid ? LongVersionToString(ProductLongVersion()) : text;
}

std::uint32_t TVersionInfo::VersionNum() const
{
    const auto f = FixedFileInfo();
    return f ? f->dwFileVersionMS : 0;
}

TVersionLanguage TVersionInfo::VersionLanguage() const
{
    const auto t = Translation();
    return t ? memberOf<TVersionLanguage>(kLanguageIds, t->language, vlUnknown) : vlUnknown;
}

TVersionCharSet TVersionInfo::VersionCharSet() const
{
    const auto t = Translation();
    return t ? memberOf<TVersionCharSet>(kCharSetIds, t->codePage, vcsUnknown) : vcsUnknown;
}

double TVersionInfo::VerFileDate() const
{
    // The date does not depend on the block: a file without one still has its date, read anew at
    // each call.
    const QFileInfo info(FFileName);
    if (FFileName.isEmpty() || !info.exists()) return 0;
    return DelphiTime::fromDateTime(info.lastModified());
}

std::shared_ptr<IVersionInfo> VerInfo(const QString& fileName)
{
    QString name = fileName;
    if (name.isEmpty()) {
        // The module that holds this code: the engine library, or the executable itself.
        static const char anchor = 0;
        // The address of a static object in this code lies inside the module that contains the
        // code, which is how the module is identified.
        name = DynLib::moduleFileOf(&anchor);
        // The loader may know the executable by the relative name it was started with.
        if (name.isEmpty() || QFileInfo(name).isRelative()) name = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    }
    return std::make_shared<TVersionInfo>(name);
}
