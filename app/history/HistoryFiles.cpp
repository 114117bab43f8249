/*
 * Keeps each document's sending history in its own section of one INI file and mirrors its
 * reference numbers and attention mark in a second one, the state file. A save passes through
 * checkSavable, saveHistory and, when the history file has a name, saveState, so a refusal by the
 * check leaves both files unchanged. Loading refreshes the history file and decodes the data in
 * the form the section's zip flag names. ExclusiveAccess runs a caller's function under the file
 * lock, and the Why methods look for obstacles beforehand, an empty string meaning that none was
 * found.
 */
#include "app/history/HistoryFiles.h"

#include "app/history/HistoryRow.h"

#include "app/startup/UDravixCommon.h"
#include "lib/foundation/ZlibData.h"
#include "platform/CommaText.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/TextEncoding.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {
const QString kType = QStringLiteral("Type");
const QString kStates = QStringLiteral("States");
const QString kIdRefs = QStringLiteral("IdRefs");
const QString kTimeState = QStringLiteral("TimeState");
// The zip flag records how Data is stored now; savezip and nozip are requests to change that, used
// up by the next save.
const QString kZip = QStringLiteral("zip");
const QString kSaveZip = QStringLiteral("savezip");
const QString kNoZip = QStringLiteral("nozip");
const QString kData = QStringLiteral("Data");
// Section of the state file whose keys are history file names. Each of those files also has a
// section under its own name, with one key per document.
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
    // The explicit resets fix the order: left to the compiler, members are destroyed in reverse of
    // their declaration, which would free the state file first.
    dataFile.reset();
    paramFile.reset();
}

QString TIniHistoryFiles::HistoryFileName() const { return dataFile ? dataFile->FileName() : QString(); }

QByteArray TIniHistoryFiles::Compress(const QString& text)
{
    // The three leading bytes are how Decompress recognises UTF-8. Without them the text would be
    // read back as Windows-1250 and its non-ASCII letters garbled.
    ZlibData::Deflated packed =
        ZlibData::deflate(QByteArray("\xEF\xBB\xBF") + text.toUtf8(), ZlibData::kBestCompression);
    if (!packed.ok()) throw AppError(QStringLiteral("Nie udało się skompresować historii dokumentu."));
    return std::move(packed.data);
}

QString TIniHistoryFiles::Decompress(const QByteArray& bytes, const QString& where)
{
    QByteArray out;
    ZlibData::InflateOptions options;
    options.maxSize = kMaxInflatedBytes;
    options.trailing = ZlibData::Trailing::Ignore;
    switch (ZlibData::inflate(bytes, out, options).status) {
    case ZlibData::Inflated::Ok:
        break;
    case ZlibData::Inflated::InitFailed:
        throw AppError(QStringLiteral("Nie udało się rozpakować historii dokumentu."));
    case ZlibData::Inflated::TooLarge:
        throw AppError(QStringLiteral("Historia dokumentu %1 jest zbyt duża po rozpakowaniu (ponad %2 MB) – "
                                      "dane są uszkodzone.")
                           .arg(where)
                           .arg(kMaxInflatedBytes / (1024 * 1024)));
    // Every status not named above is treated as damaged data.
    default:
        throw AppError(QStringLiteral("Historia dokumentu %1 jest uszkodzona: zapisane dane nie są poprawnym "
                                      "strumieniem zlib.")
                           .arg(where));
    }
    // The format's rule: UTF-8 after a byte-order mark (as Compress writes it), else Windows-1250.
    return TextEncoding::toUnicode(out, {TextEncoding::Utf8When::ByteOrderMark});
}

void TIniHistoryFiles::saveHistory(const QString& TypeID, const QString& ID, const QString& AData,
                                const QString& AStates, const QString& ANrRefs)
{
    TFastMemIniFile& f = *dataFile;
    f.WriteString(ID, kType, TypeID);
    f.WriteString(ID, kStates, AStates);
    f.WriteString(ID, kIdRefs, ANrRefs);
    f.WriteDateTime(ID, kTimeState, Clock::instance().now());
    // Makes the flag explicit: a section that has none gets true, so a new document starts out
    // compressed, while an existing choice stays.
    f.WriteBool(ID, kZip, f.ReadBool(ID, kZip, true));
    // A request overrides the flag, and savezip wins when both are set. Both keys are deleted
    // afterwards, or the request would be applied again at each later save.
    if (f.ReadBool(ID, kSaveZip, false))
        f.WriteBool(ID, kZip, true);
    else if (f.ReadBool(ID, kNoZip, false))
        f.WriteBool(ID, kZip, false);
    f.DeleteKey(ID, kSaveZip);
    f.DeleteKey(ID, kNoZip);
    // Text with a line break or NUL cannot stand on one INI line: it is always stored compressed.
    if (!f.ReadBool(ID, kZip, true) && hasLineBreakOrNul(AData)) f.WriteBool(ID, kZip, true);
    // The flag is final by now, and Data must be written in the form it names, because
    // LoadDataProc chooses its decoding by that flag alone.
    if (f.ReadBool(ID, kZip, true))
        f.WriteBinaryStream(ID, kData, Compress(AData));
    else
        f.WriteString(ID, kData, AData);
    f.UpdateFile();
}

// whatHtml must arrive already escaped, since it goes into the line as it is; why is plain text
// and is escaped here.
void TIniHistoryFiles::reportStateLeftOut(const QString& whatHtml, const QString& why)
{
    // The three-argument arg() fills all places in one pass, so a percent sign and digit inside an
    // ID or value is not taken for a place marker.
    if (OnAddRaport)
        OnAddRaport(QStringLiteral("<font color=\"Red\">%1 pominięto w pliku stanu: %2 Historia dokumentu jest "
                                   "zapisana w pliku \"%3\".</font>")
                        .arg(whatHtml, why.toHtmlEscaped(), dataFile->FileName().toHtmlEscaped()));
}

// Turns a refused entry into a report line, so the entries after it are still written. Exceptions
// other than AppError pass on to saveState.
void TIniHistoryFiles::writeStateEntry(const QString& Section, const QString& Ident, const QString& Value)
{
    // The INI refuses, before it changes anything, only what it could not read back.
    try {
        paramFile->WriteString(Section, Ident, Value);
    } catch (const AppError& e) {
        reportStateLeftOut(QStringLiteral("Wpis [%1] \"%2=%3\"")
                               .arg(Section.toHtmlEscaped(), Ident.toHtmlEscaped(), Value.toHtmlEscaped()),
                           e.message());
    }
}

QString TIniHistoryFiles::stateStructureClash(const QString& ID) const
{
    // Without this test a document named "FILES" would put its IdRefs and status keys among the
    // history file names.
    if (ID.compare(kFiles, Qt::CaseInsensitive) == 0)
        return QStringLiteral("Identyfikator dokumentu \"%1\" jest nazwą sekcji [%2], w której plik stanu wymienia pliki "
                              "historii.")
            .arg(ID, kFiles);
    // Every history file ever listed keeps its section of documents; names compare as the file compares
    // section names, without regard to case.
    QStringList histories;
    if (paramFile) paramFile->ReadSection(kFiles, histories);
    // The current file is added by hand because before its first save the state file may not list
    // it yet. An empty name matches nothing.
    histories.append(dataFile->FileName());
    for (const QString& h : histories)
        if (!h.isEmpty() && ID.compare(h, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Identyfikator dokumentu \"%1\" jest nazwą pliku historii, którego sekcja w pliku stanu "
                                  "wymienia dokumenty tego pliku.")
                .arg(ID);
    return QString();
}

QString TIniHistoryFiles::WhyIdNotStorable(const QString& ID) const
{
    if (ID.startsWith(QStringLiteral("!DEL_"), Qt::CaseInsensitive))
        return QStringLiteral("Identyfikator dokumentu \"%1\" zaczyna się znakami \"!DEL_\", którymi pliki historii i "
                              "stanu oznaczają sekcje do usunięcia. Historii tego dokumentu nie można zapisać.")
            .arg(ID);
    try {
        // The empty value cannot be the cause of a refusal, so an error raised here concerns the
        // ID, and its message becomes the answer.
        dataFile->CheckWrite(ID, kType, QString());
    } catch (const AppError& e) {
        return e.message();
    }
    const QString clash = stateStructureClash(ID);
    if (!clash.isEmpty()) return clash + QStringLiteral(" Historii tego dokumentu nie można zapisać.");
    return QString();
}

QString TIniHistoryFiles::WhyNotWritable() const
{
    const QString history = dataFile ? dataFile->WhyNotWritable() : QString();
    // The state file counts only when a save would touch it, which is the same condition
    // SaveDataProc applies.
    if (!history.isEmpty() || !paramFile || HistoryFileName().isEmpty()) return history;
    return paramFile->WhyNotWritable();
}

namespace {

// A save writes the whole file anew beside the old one before it takes its place: the folder needs room
// for a copy of the file with the new rows (a declaration's history grows by far less than a megabyte).
QString whyNoRoom(const TFastMemIniFile& f)
{
    constexpr qint64 kGrowth = qint64(1024) * 1024;
    const QFileInfo file(f.FileName());
    const QStorageInfo storage(file.absolutePath());
    // A volume that cannot be queried does not hold the send back.
    if (!storage.isValid()) return QString();
    // A 5 MB file needs 6 MB free; a file not yet made counts as 0 and needs 1 MB.
    const qint64 needed = (file.exists() ? file.size() : 0) + kGrowth;
    if (storage.bytesAvailable() >= needed) return QString();
    return QStringLiteral("Na dysku z plikiem \"%1\" jest za mało miejsca (wolne %2 KB, potrzeba %3 KB).")
        .arg(f.FileName())
        .arg(storage.bytesAvailable() / 1024)
        .arg(needed / 1024);
}

} // namespace

QString TIniHistoryFiles::WhySendCannotBeRecorded(const QString& ID) const
{
    if (!dataFile) return QString();
    if (QString why = WhyNotWritable(); !why.isEmpty()) return why;
    if (QString why = WhyIdNotStorable(ID); !why.isEmpty()) return why;
    if (QString why = whyNoRoom(*dataFile); !why.isEmpty()) return why;
    if (paramFile && !HistoryFileName().isEmpty()) return whyNoRoom(*paramFile);
    return QString();
}

QString TIniHistoryFiles::HistoryReadFailure() const { return dataFile ? dataFile->ReadFailure() : QString(); }

// Works out one reason, need, and writes its outcome in two places: a mark for the document in
// section H and, when there is a reason, the status key in the document's own section. The caller
// must have ruled out a clash of ID with the file's own sections.
void TIniHistoryFiles::writeDocumentState(const QString& TypeID, const QString& ID, const QString& AStates,
                                          const QString& ANrRefs)
{
    TFastMemIniFile& p = *paramFile;
    const QString H = dataFile->FileName();
    writeStateEntry(ID, kIdRefs, ANrRefs);
    bool ok = false;
    // Text that is not a number leaves ok false; such a document, like one of a type other than 1,
    // is marked as needing no attention.
    const int type = TypeID.trimmed().toInt(&ok);
    QString need;   // empty: no attention needed
    if (ok && type == 1) {
        // The first state that is neither "test" nor "200" decides. "test,101" gives sendData,
        // "200,301" gives repeat, and "test,200" leaves need empty.
        for (const QString& state : CommaText::split(AStates)) {
            if (state == QLatin1String("101")) {
                need = QStringLiteral("sendData");
                break;
            }
            if (state == QLatin1String("test") || state == QLatin1String("200")) continue;
            // A send that may have filed the document: to be checked, never simply sent again.
            need = state == QLatin1String(kPossiblyFiledState) ? QString::fromLatin1(kPossiblyFiledState)
                                                               : QStringLiteral("repeat");
            break;
        }
    }
    if (need.isEmpty()) {
        writeStateEntry(H, ID, kOk);
        // Removes the reason an earlier save may have left, which would otherwise outlive the ok
        // mark.
        p.DeleteKey(ID, kStatus);
    } else {
        writeStateEntry(H, ID, kAttention);
        writeStateEntry(ID, kStatus, need);
    }
}

void TIniHistoryFiles::saveState(const QString& TypeID, const QString& ID, const QString& AStates,
                              const QString& ANrRefs)
{
    TFastMemIniFile& p = *paramFile;
    const QString H = dataFile->FileName();
    // An ID that names one of the file's own sections would write into it: its entries are left out.
    const QString clash = stateStructureClash(ID);
    try {
        // Written before the clash is acted on, so the history file is listed even when this
        // document's entries are left out.
        writeStateEntry(kFiles, H, kOk);
        if (!clash.isEmpty())
            reportStateLeftOut(QStringLiteral("Stan dokumentu \"%1\"").arg(ID.toHtmlEscaped()), clash);
        else
            writeDocumentState(TypeID, ID, AStates, ANrRefs);
    } catch (...) {
        // The entries made before the exception still go to the file. The history itself was
        // already stored by saveHistory.
        p.UpdateFile();
        throw;
    }
    p.UpdateFile();
}

// Tests the three short texts by the INI's own rules and AData by its UTF-8 length plus the 3
// bytes Compress puts in front. A text of 134217725 bytes still passes, as it comes to exactly
// 134217728, the limit.
void TIniHistoryFiles::checkSavable(const QString& TypeID, const QString& ID, const QString& AData,
                                    const QString& AStates, const QString& ANrRefs) const
{
    dataFile->CheckWrite(ID, kType, TypeID);
    dataFile->CheckWrite(ID, kStates, AStates);
    dataFile->CheckWrite(ID, kIdRefs, ANrRefs);
    // Loading inflates at most kMaxInflatedBytes: a larger history would make every row of the document
    // unreadable.
    if (3 + static_cast<qint64>(AData.toUtf8().size()) > kMaxInflatedBytes)
        throw AppError(QStringLiteral("Historia dokumentu \"%1\" jest zbyt duża do zapisania (ponad %2 MB): nie można by jej "
                                      "później odczytać. Historii nie zmieniono.")
                           .arg(ID)
                           .arg(kMaxInflatedBytes / (1024 * 1024)));
}

void TIniHistoryFiles::SaveDataProc(const QString& TypeID, const QString& ID, const QString& AData,
                                 const QString& AStates, const QString& ANrRefs)
{
    if (!dataFile) return;
    // Has to come first: saveHistory writes key by key, and a refusal halfway would leave new and
    // old values side by side in the section.
    checkSavable(TypeID, ID, AData, AStates, ANrRefs);
    saveHistory(TypeID, ID, AData, AStates, ANrRefs);
    // Without a file name there is no section of the state file to list the document in.
    if (paramFile && !dataFile->FileName().isEmpty()) saveState(TypeID, ID, AStates, ANrRefs);
}

void TIniHistoryFiles::ExclusiveAccess(const QString& ID, const std::function<void()>& Body)
{
    if (!dataFile || dataFile->FileName().isEmpty()) {
        Body();
        return;
    }
    TFastMemIniFile& f = *dataFile;
    // Cleared so that the number passed on with the error comes from this attempt to lock and not
    // from an earlier failure.
    f.errNum = 0;
    if (!f.Lock()) throw AppError(f.writeRefusal(), f.errNum);
    try {
        // Refreshing only after the lock is held matters: contents read earlier could be outdated
        // by another process's save. It stands inside the try so that a failure here also releases
        // the lock.
        f.Refresh();
        // The caller's table holds what an earlier failed save of this document left waiting.
        f.DiscardSection(ID);
        Body();
    } catch (...) {
        // The window keeps the rows; left in the journal they would be written later over what other
        // windows save meanwhile.
        f.DiscardSection(ID);
        f.Unlock();
        throw;
    }
    // The lock is released by hand on both ways out, so a new return inside the locked part would
    // need its own Unlock.
    f.Unlock();
}

QString TIniHistoryFiles::LoadDataProc(const QString& ID)
{
    QString AData;
    if (!dataFile) return AData;
    // Another window or program may have saved since: a document's history is read from the file as it
    // is now (a file that cannot be read in time gives what was read before).
    dataFile->Refresh();
    // A section without the flag is read as plain text, although saveHistory takes a missing flag
    // as true; it writes the flag at every save, so its own sections carry one.
    if (dataFile->ReadBool(ID, kZip, false)) {
        // An empty stream is not passed to Decompress and gives "", the same as a document with no
        // history.
        const QByteArray bytes = dataFile->ReadBinaryStream(ID, kData);
        if (!bytes.isEmpty())
            AData = Decompress(bytes, QStringLiteral("\"%1\" w pliku \"%2\"").arg(ID, dataFile->FileName()));
    } else {
        AData = dataFile->ReadString(ID, kData, QString());
    }
    return AData;
}
