#include "platform/Resources.h"

#include <QDir>
#include <QFile>

namespace {
const QString kRoot = QStringLiteral(":/raw/");

QString storedName(const QString& name)
{
    if (name.isEmpty()) return {};
    if (QFile::exists(kRoot + name)) return name;
    for (const QString& n : QDir(kRoot).entryList(QDir::Files))
        if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
    return {};
}
} // namespace

namespace Resources {

std::optional<QByteArray> find(const QString& name)
{
    const QString stored = storedName(name);
    if (stored.isEmpty()) return std::nullopt;
    QFile f(kRoot + stored);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

bool exists(const QString& name) { return !storedName(name).isEmpty(); }

QStringList names() { return QDir(kRoot).entryList(QDir::Files); }

} // namespace Resources
