#pragma once
// The comma-text form of a string list: items joined by ",", an item that is empty or holds a blank,
// a control character, a comma or a double quote enclosed in double quotes with inner quotes doubled.
#include <QString>
#include <QStringList>

namespace CommaText {
QString join(const QStringList& items);
// Splits at commas and at blanks and control characters outside quotes, as the string list does.
QStringList split(const QString& text);
}
