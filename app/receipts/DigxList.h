#pragma once
// The names of the form definitions the program can use: "*.digx" files of a folder and of its "DigX"
// subfolder, and compiled-in resources named "..._DIGX"; sorted, letter case ignored, each once.
#include <QString>
#include <QStringList>

namespace DigxList {
QStringList Names(const QString& programDir, const QStringList& resourceNames);
}
