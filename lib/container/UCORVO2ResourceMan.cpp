/*
 * Looks a resource up by name, first in the given module or the program's own root and then in the
 * fallback module, and appends its bytes to the caller's stream. Data that begins with the packed
 * tag is inflated on the way, other data is copied as it is.
 */
#include "lib/container/UCORVO2ResourceMan.h"

#include "lib/foundation/ZlibData.h"

#include <QBuffer>

namespace {
const TResModule* gFallback = nullptr;
const QByteArray kPackedTag("ziP\x01", 4);

} // namespace

namespace UCORVO2ResourceMan {

void SetResFallbackModule(const TResModule* Module) { gFallback = Module; }

bool ResLoad(const QString& Name, QIODevice& Stream, const TResModule* Instance)
{
    const QString name = UResourceMan::ResName(Name);
    const QString& root = Instance ? Instance->Root : Resources::kProgramRoot;
    auto data = Resources::find(name, root);
    if (!data && gFallback) data = Resources::find(name, gFallback->Root);
    if (!data || data->isEmpty()) return false;
    if (!data->startsWith(kPackedTag)) return Stream.write(*data) == data->size();
    // Inflating into memory first means that a damaged stream writes nothing to the caller's
    // Stream.
    QByteArray unpacked;
    QBuffer buffer(&unpacked);
    buffer.open(QIODevice::WriteOnly);
    // Capped like every unpacking; bytes after the stream are left alone.
    ZlibData::InflateOptions options;
    options.trailing = ZlibData::Trailing::Ignore;
    if (!ZlibData::inflateTo(data->constData() + kPackedTag.size(), data->size() - kPackedTag.size(), buffer,
                             options)
             .ok())
        return false;
    if (unpacked.isEmpty()) return false;
    return Stream.write(unpacked) == unpacked.size();
}

} // namespace UCORVO2ResourceMan
