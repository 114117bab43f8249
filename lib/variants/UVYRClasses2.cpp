/*
 * Implements two stores that keep their entries in a vector sorted by name without regard to case
 * and find them by binary search. The value list records in a status field whether a lookup by
 * name succeeded. The in-memory file store counts uses of a name and frees the record when the
 * count reaches 0. In both, a position holds until the next insertion or removal, which shifts the
 * entries behind it.
 */
#include "lib/variants/UVYRClasses2.h"

#include <QIODevice>
#include <algorithm>

namespace UVYRClasses2 {

namespace {
// Searches and insertions in both stores must use this same order, since a binary search works
// only on a vector sorted by the order it compares with.
int compareNames(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }
} // namespace

// In a list of "a" and "c", the name "B" gives position 1 with found false, and "C" gives position
// 1 with found true.
size_t TVariantList::lowerBound(const QString& name, bool& found) const
{
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                                     [](const Entry& e, const QString& n) { return compareNames(e.name, n) < 0; });
    found = it != FItems.end() && compareNames(it->name, name) == 0;
    return static_cast<size_t>(it - FItems.begin());
}

int TVariantList::IndexOf(const QString& name) const
{
    bool found = false;
    const size_t at = lowerBound(name, found);
    return found ? static_cast<int>(at) : -1;
}

void TVariantList::Clear()
{
    FItems.clear();
    FStatus = svl_OK;
}

int TVariantList::Add(const QString& name, const Variant& value)
{
    bool found = false;
    const size_t at = lowerBound(name, found);
    if (found) {
        FItems[at].holder->v = value;
    } else {
        // The new entry goes in exactly where the search stopped, which keeps the vector sorted
        // without a separate sort.
        auto holder = std::make_unique<TRVariantList>();
        holder->v = value;
        FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(at), Entry{name, std::move(holder)});
    }
    FStatus = svl_OK;
    return static_cast<int>(at);
}

bool TVariantList::IsKey(const QString& name)
{
    const bool present = IndexOf(name) >= 0;
    FStatus = present ? svl_OK : svl_NoKey;
    return present;
}

Variant TVariantList::GetVariantByName(const QString& name)
{
    const int at = IndexOf(name);
    // The status tells a missing name from a stored value that happens to be empty, so read it
    // before the next call that changes it.
    if (at < 0) {
        FStatus = svl_NoKey;
        return VNull;
    }
    FStatus = svl_OK;
    return FItems[static_cast<size_t>(at)].holder->v;
}

void TVariantList::SetVariantByName(const QString& name, const Variant& value) { Add(name, value); }

Variant TVariantList::GetVariants(int index)
{
    FStatus = svl_OK;
    // An index out of range, a negative one included, makes at() throw std::out_of_range.
    return FItems.at(static_cast<size_t>(index)).holder->v;
}

void TVariantList::SetVariants(int index, const Variant& value)
{
    FItems.at(static_cast<size_t>(index)).holder->v = value;
    FStatus = svl_OK;
}

bool TVariantList::Delete(const QString& name)
{
    const int at = IndexOf(name);
    FStatus = at >= 0 ? svl_OK : svl_NoKey;
    if (at < 0) return false;
    FItems.erase(FItems.begin() + at);
    return true;
}

// --- in-memory files -----------------------------------------------------------------------------

QByteArray CopyRestOrWhole(QIODevice& stream)
{
    if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly)) return {};
    QByteArray rest = stream.readAll();
    // A stream of 10 bytes standing at 4 gives the last 6; standing at 10 it is rewound and gives
    // all 10. A sequential device cannot be rewound, so its result stays empty.
    if (rest.isEmpty() && !stream.isSequential() && stream.seek(0)) rest = stream.readAll();
    return rest;
}

int TMemFileBuffer::indexOf(const QString& fileName) const
{
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), fileName,
                                     [](const auto& r, const QString& n) { return compareNames(r->FileName, n) < 0; });
    if (it == FItems.end() || compareNames((*it)->FileName, fileName) != 0) return -1;
    return static_cast<int>(it - FItems.begin());
}

int TMemFileBuffer::insert(const QString& fileName, std::unique_ptr<QBuffer> stream)
{
    auto record = std::make_unique<TRMemFileBuffer>();
    // The count starts at 1 for the caller that adds the file. The name must not be stored yet;
    // Add checks this before it comes here.
    record->use = 1;
    record->FileName = fileName;
    record->Stream = std::move(stream);
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), fileName,
                                     [](const auto& r, const QString& n) { return compareNames(r->FileName, n) < 0; });
    // The insertion may move the items: the position is taken from its own result only.
    const auto placed = FItems.insert(it, std::move(record));
    return static_cast<int>(placed - FItems.begin());
}

namespace {
std::unique_ptr<QBuffer> bufferOf(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    // The data is set before opening, because QBuffer ignores setData while it is open.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}
} // namespace

int TMemFileBuffer::Add(const QString& fileName, QIODevice* stream)
{
    if (fileName.isEmpty()) return -1;
    const int at = indexOf(fileName);
    // For a stored name the stream is not even read. Each successful Add needs its own DeleteFile
    // before the record goes away.
    if (at >= 0) {
        ++FItems[static_cast<size_t>(at)]->use;
        return at;
    }
    return insert(fileName, stream ? bufferOf(CopyRestOrWhole(*stream)) : nullptr);
}

int TMemFileBuffer::Add(const QString& fileName, const QByteArray& content)
{
    // Going through a stream means that empty content still gives an empty buffer, not the missing
    // one that a null stream leaves.
    QBuffer source;
    source.setData(content);
    source.open(QIODevice::ReadOnly);
    return Add(fileName, &source);
}

void TMemFileBuffer::DeleteFile(const QString& fileName)
{
    const int at = indexOf(fileName);
    if (at < 0) return;
    TRMemFileBuffer& record = *FItems[static_cast<size_t>(at)];
    if (record.use > 0) --record.use;
    // After two Adds the first call lowers the count to 1 and the second erases the record. A
    // pointer got from FileByName is then no longer valid.
    if (record.use == 0) FItems.erase(FItems.begin() + at);
}

QBuffer* TMemFileBuffer::FileByName(const QString& fileName) const
{
    const int at = indexOf(fileName);
    // The result is also null for a file stored without content; UseCount tells that case from an
    // unknown name.
    return at < 0 ? nullptr : FItems[static_cast<size_t>(at)]->Stream.get();
}

int TMemFileBuffer::UseCount(const QString& fileName) const
{
    const int at = indexOf(fileName);
    return at < 0 ? 0 : FItems[static_cast<size_t>(at)]->use;
}

} // namespace UVYRClasses2
