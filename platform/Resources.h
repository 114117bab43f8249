#pragma once
// Raw-data resources compiled into the program (Qt resources under ":/raw/"), found by name without
// regard to letter case. Unpacking of packed resources is the foundation library's job.
// A different root (":/other/") reads another set of resources compiled in under that prefix.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Resources {
inline const QString kProgramRoot = QStringLiteral(":/raw/");
std::optional<QByteArray> find(const QString& name, const QString& root = kProgramRoot);
bool exists(const QString& name, const QString& root = kProgramRoot);
QStringList names(const QString& root = kProgramRoot);
}
