#pragma once
// "HTA01" archives: the five bytes "HTA01", the entries' contents back to back, a directory of
// "name=offset,size" lines (CR LF after each, names in Windows-1250) and the directory's length as six
// decimal digits. An archive may also come wrapped as the first block of a block container.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

class tHTAFile {
public:
    // Loads an archive from the stream (nothing happens for no stream).
    void LoadFromStream(QIODevice* Stream);
    void LoadFromFile(const QString& FileName);
    // Writes the named entry to stream; nothing happens without a stream, a name or a directory.
    void CopyToStream(QIODevice* stream, const QString& AFileName) const;
    // Adds the stream's content as an entry of the archive in memory, unless the name is taken.
    void AddFromStream(QIODevice* stream, const QString& AFileName);
    void Clear();
    // True when the directory holds an entry of that name (compared without regard to case).
    bool HasEntry(const QString& name) const { return indexOfName(name) >= 0; }

    const QString& FileName() const { return FFileName; }
    void setFileName(const QString& name) { FFileName = name; }

    QString FFileName;
    QStringList HTAList;     // "name=offset,size" lines
    QByteArray HTAStream;    // the whole archive

private:
    // Index of the directory line whose name equals name without regard to case, or -1.
    qsizetype indexOfName(const QString& name) const;
    void parse();
};
