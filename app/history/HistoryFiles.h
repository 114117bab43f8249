#pragma once
// The history file (one section per document with its sending history) and the state file (reference
// numbers and whether each document still needs attention, written for other programs), as the start-up
// form keeps them: both are opened once and written at every save of a document's history.
#include "lib/ini/UVYRINIFiles2.h"

#include <QString>
#include <functional>
#include <memory>

// What the start-up form holds: the two files, opened once when the history file's name is known, answering
// the main window's OnSaveData and OnLoadData events.
class THistoryFiles {
public:
    virtual ~THistoryFiles() = default;
    // The history file's name as it was opened.
    virtual QString HistoryFileName() const = 0;
    // Stores one document's history in the history file and its state in the state file.
    virtual void SaveDataProc(const QString& TypeID, const QString& ID, const QString& AData,
                              const QString& AStates, const QString& ANrRefs) = 0;
    // The stored history of one document; "" when there is none.
    virtual QString LoadDataProc(const QString& ID) = 0;
    // Why the history file, which is there, could not be read when it was opened (its rows are then not
    // shown); empty when it was read or is still to be made.
    virtual QString HistoryReadFailure() const { return QString(); }
    // Runs Body with the history file held against other processes' saves: a history Body loads is what
    // the file holds, and Body's save of document ID cannot be overtaken by another window's. A save
    // that fails inside leaves nothing of document ID waiting to be written with a later save.
    virtual void ExclusiveAccess(const QString& ID, const std::function<void()>& Body)
    {
        (void)ID;
        Body();
    }
    // Why a send of the document with this ID must not begin, in Polish: its history and state could not
    // be recorded afterwards (the files cannot be written now, the ID cannot be stored in them, no room for
    // them); empty when they can.
    virtual QString WhySendCannotBeRecorded(const QString& /*ID*/) const { return QString(); }

    // Receives a line for the report log (HTML): a state file entry that was left out.
    std::function<void(const QString& line)> OnAddRaport;
};

// Opens the history file of that name and the state file (GetAppParamFileName).
std::unique_ptr<THistoryFiles> OpenHistoryFiles(const QString& historyFileName);

// The two files through the multi-process INI engine.
class TIniHistoryFiles : public THistoryFiles {
public:
    // Upper bound of an inflated history: a damaged or hostile file cannot exhaust memory.
    static constexpr qsizetype kMaxInflatedBytes = qsizetype(128) * 1024 * 1024;

    // Opens the history file, then the state file (reading only; a missing file is created by the first
    // write).
    TIniHistoryFiles(const QString& HistoryFileName, const QString& StateFileName);
    // Frees the history file, then the state file; nothing is written (every save already was).
    ~TIniHistoryFiles() override;

    QString HistoryFileName() const override;
    // The history file part, then the state file part (the latter only with a history file name). A history
    // that could not be written whole or read back raises AppError and changes neither file. The state file
    // never stops the history: an entry it cannot hold (a history file name with "=", or beginning with ";",
    // as a key) is left out and reported through OnAddRaport; the other entries are written.
    void SaveDataProc(const QString& TypeID, const QString& ID, const QString& AData, const QString& AStates,
                      const QString& ANrRefs) override;
    // Reads the history file again first when another process has changed it. Raises AppError on damaged
    // compressed data.
    QString LoadDataProc(const QString& ID) override;
    QString HistoryReadFailure() const override;

    // Why a document with this ID cannot have its history and state stored, in Polish; empty when it can.
    // The files' own structure takes some names: a section whose name begins with the journal's erase mark
    // "!DEL_" (any case), and in the state file the section "files" (any case), which lists the history
    // files, and the section of any history file listed there or of this one, which lists its documents.
    QString WhyIdNotStorable(const QString& ID) const;
    // Why a save could not write the history file or the state file now (TFastMemIniFile::WhyNotWritable),
    // the history file first; empty when both would be written.
    QString WhyNotWritable() const;
    // Raises AppError when the history file cannot be held within the engine's wait.
    void ExclusiveAccess(const QString& ID, const std::function<void()>& Body) override;
    QString WhySendCannotBeRecorded(const QString& ID) const override;

    std::unique_ptr<TFastMemIniFile> dataFile;    // the history file
    std::unique_ptr<TFastMemIniFile> paramFile;   // the state file

    // zlib stream (maximum level) of the byte-order mark and the UTF-8 text.
    static QByteArray Compress(const QString& text);
    // The inverse; bytes without the byte-order mark are Windows-1250 text. Raises AppError on data that
    // is not a zlib stream or inflates beyond kMaxInflatedBytes.
    static QString Decompress(const QByteArray& bytes, const QString& where);

private:
    // Raises AppError, before anything is written, for a history the history file could not take whole or
    // could not read back.
    void checkSavable(const QString& TypeID, const QString& ID, const QString& AData, const QString& AStates,
                      const QString& ANrRefs) const;
    void saveHistory(const QString& TypeID, const QString& ID, const QString& AData, const QString& AStates,
                     const QString& ANrRefs);
    void saveState(const QString& TypeID, const QString& ID, const QString& AStates, const QString& ANrRefs);
    // The document's own entries: its reference numbers, its line in the history file's section, and
    // whether it needs attention.
    void writeDocumentState(const QString& TypeID, const QString& ID, const QString& AStates, const QString& ANrRefs);
    // One entry of the state file, exactly as other programs read it, or, when the file cannot hold it, a
    // report line instead.
    void writeStateEntry(const QString& Section, const QString& Ident, const QString& Value);
    void reportStateLeftOut(const QString& whatHtml, const QString& why);
    // Why the state file cannot hold this document's entries: its ID names one of the file's own sections.
    QString stateStructureClash(const QString& ID) const;
};
