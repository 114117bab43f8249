/*
 * Keeps two INI files in step each time a document's sending history is saved. The history file
 * takes one section per document ID, whose text is either a zlib stream or one plain line; a flag
 * beside it tells loading which form to expect. The state file then gets a short verdict for the
 * same ID, worked out from the type and the state list. Loading touches only the history file.
 */
#include "app/HistoryFiles.h"

#include "app/UDravixCommon.h"
#include "platform/CommaText.h"
#include "platform/Clock.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"

#include <zlib.h>

namespace {
// These names are the on-disk format: changing one leaves values already saved under the old name
// unread.
const QString kType = QStringLiteral("Type");
const QString kStates = QStringLiteral("States");
const QString kIdRefs = QStringLiteral("IdRefs");
const QString kTimeState = QStringLiteral("TimeState");
const QString kZip = QStringLiteral("zip");
const QString kSaveZip = QStringLiteral("savezip");
const QString kNoZip = QStringLiteral("nozip");
const QString kData = QStringLiteral("Data");
const QString kFiles = QStringLiteral("files");
const QString kStatus = QStringLiteral("status");
const QString kOk = QStringLiteral("ok");
const QString kAttention = QStringLiteral("!");

bool hasLineBreakOrNul(const QString& s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) return true;
    return false;
}
} // namespace

std::unique_ptr<THistoryFiles> OpenHistoryFiles(const QString& historyFileName)
{
    return std::make_unique<TIniHistoryFiles>(historyFileName, GetAppParamFileName());
}

TIniHistoryFiles::TIniHistoryFiles(const QString& HistoryFileName, const QString& StateFileName)
    : dataFile(std::make_unique<TFastMemIniFile>(HistoryFileName)),
      paramFile(std::make_unique<TFastMemIniFile>(StateFileName))
{
}

TIniHistoryFiles::~TIniHistoryFiles()
{
    dataFile.reset();
    paramFile.reset();
}

QString TIniHistoryFiles::HistoryFileName() const { return dataFile ? dataFile->FileName() : QString(); }

QByteArray TIniHistoryFiles::Compress(const QString& text)
{
    // The mark is what lets Decompress tell this text from unmarked Windows-1250 data. Even empty
    // text therefore yields a non-empty stream, which LoadDataProc does not mistake for missing
    // data.
    const QByteArray in = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.constData()),
                  static_cast<uLong>(in.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        throw AppError(QStringLiteral("Nie udało się skompresować historii dokumentu."));
    out.resize(static_cast<qsizetype>(size));
    return out;
}

QString TIniHistoryFiles::Decompress(const QByteArray& bytes, const QString& where)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw AppError(QStringLiteral("Nie udało się rozpakować historii dokumentu."));
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
        // Checked after each chunk of at most 64 KB, so the output exceeds the limit by no more
        // than one buffer before the error is raised.
        if (out.size() > kMaxInflatedBytes) {
            inflateEnd(&zs);
            throw AppError(QStringLiteral("Historia dokumentu %1 jest zbyt duża po rozpakowaniu (ponad %2 MB) – "
                                          "dane są uszkodzone.")
                               .arg(where)
                               .arg(kMaxInflatedBytes / (1024 * 1024)));
        }
        // A completely filled buffer may mean more output is waiting inside zlib, so the loop goes
        // round again even with no input left.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;   // input ended before the stream did
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw AppError(QStringLiteral("Historia dokumentu %1 jest uszkodzona: zapisane dane nie są poprawnym "
                                      "strumieniem zlib.")
                           .arg(where));
    if (out.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(out.constData() + 3, out.size() - 3);
    return CodePage1250::toUnicode(out);
}

void TIniHistoryFiles::saveHistory(const QString& TypeID, const QString& ID, const QString& AData,
                                const QString& AStates, const QString& ANrRefs)
{
    TFastMemIniFile& f = *dataFile;
    f.WriteString(ID, kType, TypeID);
    f.WriteString(ID, kStates, AStates);
    f.WriteString(ID, kIdRefs, ANrRefs);
    f.WriteDateTime(ID, kTimeState, Clock::instance().now());
    // The flag is written out even when it is the default: saving assumes true for a missing key
    // but LoadDataProc assumes false, so a compressed text without the key would be read as plain.
    f.WriteBool(ID, kZip, f.ReadBool(ID, kZip, true));
    // savezip and nozip are one-time requests in the section: they settle the lasting zip flag,
    // savezip winning when both are set, and are then deleted.
    if (f.ReadBool(ID, kSaveZip, false))
        f.WriteBool(ID, kZip, true);
    else if (f.ReadBool(ID, kNoZip, false))
        f.WriteBool(ID, kZip, false);
    f.DeleteKey(ID, kSaveZip);
    f.DeleteKey(ID, kNoZip);
    // Text with a line break or NUL cannot stand on one INI line: it is always stored compressed.
    if (!f.ReadBool(ID, kZip, true) && hasLineBreakOrNul(AData)) f.WriteBool(ID, kZip, true);
    if (f.ReadBool(ID, kZip, true))
        f.WriteBinaryStream(ID, kData, Compress(AData));
    else
        f.WriteString(ID, kData, AData);
    f.UpdateFile();
}

void TIniHistoryFiles::saveState(const QString& TypeID, const QString& ID, const QString& AStates,
                              const QString& ANrRefs)
{
    TFastMemIniFile& p = *paramFile;
    const QString H = dataFile->FileName();
    try {
        p.WriteString(kFiles, H, kOk);
        p.WriteString(ID, kIdRefs, ANrRefs);
        bool ok = false;
        const int type = TypeID.trimmed().toInt(&ok);
        QString need;   // empty: no attention needed
        if (ok && type == 1) {
            // The first state other than test or 200 decides. For 200,101 the loop skips 200 and
            // ends with sendData; for 300,101 it stops at 300 with repeat; test,200 or an empty
            // list needs nothing.
            for (const QString& state : CommaText::split(AStates)) {
                if (state == QLatin1String("101")) {
                    need = QStringLiteral("sendData");
                    break;
                }
                if (state == QLatin1String("test") || state == QLatin1String("200")) continue;
                need = QStringLiteral("repeat");
                break;
            }
        }
        if (need.isEmpty()) {
            p.WriteString(H, ID, kOk);
            // Removes the reason left by an earlier save that needed attention.
            p.DeleteKey(ID, kStatus);
        } else {
            p.WriteString(H, ID, kAttention);
            p.WriteString(ID, kStatus, need);
        }
    } catch (...) {
        // Entries written before the failure are still flushed, then the error goes on to the
        // caller.
        p.UpdateFile();
        throw;
    }
    p.UpdateFile();
}

void TIniHistoryFiles::SaveDataProc(const QString& TypeID, const QString& ID, const QString& AData,
                                 const QString& AStates, const QString& ANrRefs)
{
    if (!dataFile) return;
    // History goes first: if saving it throws, the state file is left as it was.
    saveHistory(TypeID, ID, AData, AStates, ANrRefs);
    if (paramFile && !dataFile->FileName().isEmpty()) saveState(TypeID, ID, AStates, ANrRefs);
}

QString TIniHistoryFiles::LoadDataProc(const QString& ID)
{
    QString AData;
    if (!dataFile) return AData;
    if (dataFile->ReadBool(ID, kZip, false)) {
        const QByteArray bytes = dataFile->ReadBinaryStream(ID, kData);
        // No stored bytes means no history and gives empty text; Decompress would raise an error
        // on them.
        if (!bytes.isEmpty())
            AData = Decompress(bytes, QStringLiteral("\"%1\" w pliku \"%2\"").arg(ID, dataFile->FileName()));
    } else {
        AData = dataFile->ReadString(ID, kData, QString());
    }
    return AData;
}
