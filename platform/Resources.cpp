/*
 * Reads files under a root prefix; find and exists both go through storedName, so they agree on
 * which names match.
 */
#include "platform/Resources.h"

#include <QDir>
#include <QFile>

namespace {
QString storedName(const QString& name, const QString& root)
{
    if (name.isEmpty() || name.contains(u'/')) return {};
    // The exact spelling wins, else the first entry equal but for case: "LOGO.PNG" finds
    // "logo.png". Root is joined as it stands, so it must end in a slash.
    if (QFile::exists(root + name)) return name;
    for (const QString& n : QDir(root).entryList(QDir::Files))
        if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
    return {};
}
} // namespace

namespace Resources {

std::optional<QByteArray> find(const QString& name, const QString& root)
{
    const QString stored = storedName(name, root);
    if (stored.isEmpty()) return std::nullopt;
    QFile f(root + stored);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

bool exists(const QString& name, const QString& root) { return !storedName(name, root).isEmpty(); }

QStringList names(const QString& root) { return QDir(root).entryList(QDir::Files); }

} // namespace Resources
