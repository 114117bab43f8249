#pragma once
// Raw-data resources compiled into the program (Qt resources under ":/raw/"), found by name without
// regard to letter case. Unpacking of packed resources is the foundation library's job.
#include <QByteArray>
#include <QStringList>
#include <optional>

namespace Resources {
std::optional<QByteArray> find(const QString& name);
bool exists(const QString& name);
QStringList names();
}
