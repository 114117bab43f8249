/*
 * Turns file-like names into resource names and looks them up under the prefix of the chosen
 * module, or under the program's own when the pointer is null.
 */
#include "lib/container/UResourceMan.h"

namespace {
const QString& rootOf(const TResModule* Instance)
{
    return Instance ? Instance->Root : Resources::kProgramRoot;
}
} // namespace

namespace UResourceMan {

// Only the first dot changes, so "a.b.c" gives "a_b.c"; a name without a dot comes back as it was.
QString ResName(const QString& Name)
{
    QString n = Name;
    const qsizetype dot = n.indexOf(u'.');
    if (dot >= 0) n[dot] = u'_';
    return n;
}

QString ResList(const TResModule* Instance)
{
    QString text;
    for (const QString& n : Resources::names(rootOf(Instance))) text += n + QStringLiteral("\r\n");
    return text;
}

bool ResExists(const QString& Name, const TResModule* Instance)
{
    return Resources::exists(ResName(Name), rootOf(Instance));
}

bool ResLoad(const QString& Name, QIODevice& Stream, const TResModule* Instance)
{
    const auto data = Resources::find(ResName(Name), rootOf(Instance));
    // An empty resource counts as absent; a short write also gives false, though part may already
    // be in Stream.
    if (!data || data->isEmpty()) return false;
    return Stream.write(*data) == data->size();
}

std::optional<QByteArray> ResFileBytes(const QString& FileName, const TResModule* Instance)
{
    QString name = FileName;
    name.replace(u'.', u'_');
    const auto data = Resources::find(name, rootOf(Instance));
    if (!data || data->isEmpty()) return std::nullopt;
    return QByteArray(*data);
}

} // namespace UResourceMan
