#pragma once
// The history file (one section per document with its sending history) and the state file (reference
// numbers and whether each document still needs attention, written for other programs), as the start-up
// form keeps them: both are opened once and written at every save of a document's history.
#include "lib/UVYRINIFiles2.h"

#include <QString>
#include <memory>

class THistoryFiles {
public:
    // Upper bound of an inflated history: a damaged or hostile file cannot exhaust memory.
    static constexpr qsizetype kMaxInflatedBytes = qsizetype(128) * 1024 * 1024;

    THistoryFiles() = default;
    // Opens the history file on HistoryFileName, then the state file on StateFileName (reading only;
    // a missing file is created by the first write).
    void Open(const QString& HistoryFileName, const QString& StateFileName);
    void Close();

    // Stores one document's history in the history file, then its state in the state file.
    void SaveDataProc(const QString& TypeID, const QString& ID, const QString& AData, const QString& AStates,
                      const QString& ANrRefs);
    // Fetches one document's history text (empty when there is none).
    void LoadDataProc(const QString& ID, QString& AData);

    std::unique_ptr<TFastMemIniFile> dataFile;    // the history file
    std::unique_ptr<TFastMemIniFile> paramFile;   // the state file

    // zlib stream (maximum level) of the byte-order mark and the UTF-8 text.
    static QByteArray Compress(const QString& text);
    // The inverse; bytes without the byte-order mark are Windows-1250 text. Raises AppError on data that
    // is not a zlib stream or inflates beyond kMaxInflatedBytes.
    static QString Decompress(const QByteArray& bytes, const QString& where);

private:
    void saveHistory(const QString& TypeID, const QString& ID, const QString& AData, const QString& AStates,
                     const QString& ANrRefs);
    void saveState(const QString& TypeID, const QString& ID, const QString& AStates, const QString& ANrRefs);
};
