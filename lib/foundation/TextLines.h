#pragma once
// Text split into lines and joined again the way list-of-lines objects do it: CR LF, LF and CR each end
// a line, a break at the very end adds no empty line, and joining puts CR LF after every line.
#include <QString>
#include <QStringList>

namespace TextLines {
QStringList split(const QString& text);
QString join(const QStringList& lines);
}
