#pragma once
// Small classes of the VYR library: a sorted, case-insensitive name-to-value list with the status of
// its last lookup (the settings store keeps its values in it), and the store behind the named
// in-memory files (the HTML frame shows generated pages as such files).
//
// The declaration engine has an unrelated list of the same name; this one lives in its own namespace.
#include "platform/Variant.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class QIODevice;

namespace UVYRClasses2 {

enum TVLStatus { svl_OK, svl_NoKey };

// The holder of one value.
struct TRVariantList {
    Variant v;
};

class TVariantList {
public:
    TVariantList() = default;
    TVariantList(const TVariantList&) = delete;
    TVariantList& operator=(const TVariantList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The stored name at a position (in sorted order).
    const QString& Names(int index) const { return FItems.at(static_cast<size_t>(index)).name; }
    int IndexOf(const QString& name) const;

    void Clear();
    // A name already present (in any letter case) keeps its stored spelling and gets the value.
    int Add(const QString& name, const Variant& value);
    bool IsKey(const QString& name);
    // Unassigned or Null; does not look at the list.
    static bool IsNull(const Variant& value) { return value.isEmpty() || value.isNull(); }
    Variant GetVariantByName(const QString& name);
    void SetVariantByName(const QString& name, const Variant& value);
    Variant GetVariants(int index);
    void SetVariants(int index, const Variant& value);
    // Removes a name (the settings store deletes keys); false when absent.
    bool Delete(const QString& name);

    TVLStatus Status() const { return FStatus; }
    void SetStatus(TVLStatus status) { FStatus = status; }

    // A value that is never assigned.
    const Variant VNull;

private:
    struct Entry {
        QString name;
        std::unique_ptr<TRVariantList> holder;
    };
    // Position of name, or where it would be inserted (found tells which).
    size_t lowerBound(const QString& name, bool& found) const;

    std::vector<Entry> FItems;
    TVLStatus FStatus = svl_OK;
};

// One stored in-memory file.
struct TRMemFileBuffer {
    int use = 0;
    QString FileName;
    std::unique_ptr<QBuffer> Stream;   // none when the file was added without content
};

class TMemFileBuffer {
public:
    TMemFileBuffer() = default;
    TMemFileBuffer(const TMemFileBuffer&) = delete;
    TMemFileBuffer& operator=(const TMemFileBuffer&) = delete;

    // -1 for an empty name. A stored name only gets its use count raised and keeps its first content;
    // a new one gets a copy of the stream from its current position to its end, or of the whole stream
    // when nothing is left after that position (no stream: no content).
    int Add(const QString& fileName, QIODevice* stream);
    int Add(const QString& fileName, const QByteArray& content);
    // Lowers the use count; at 0 the copy is freed. An unknown name does nothing.
    void DeleteFile(const QString& fileName);
    // The stored copy (owned by the store), or nullptr.
    QBuffer* FileByName(const QString& fileName) const;
    int UseCount(const QString& fileName) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    int indexOf(const QString& fileName) const;
    int insert(const QString& fileName, std::unique_ptr<QBuffer> stream);
    std::vector<std::unique_ptr<TRMemFileBuffer>> FItems;   // sorted by name, case ignored
};

// Bytes of a stream from its current position to the end, or the whole stream when nothing is left
// after that position.
QByteArray CopyRestOrWhole(QIODevice& stream);

} // namespace UVYRClasses2
