#pragma once
// The comma-text form of a string list: items joined by ",", an item that is empty or holds a blank,
// a control character, a comma or a double quote enclosed in double quotes with inner quotes doubled.
#include <QString>
#include <QStringList>

namespace CommaText {
enum class Blanks {
    Separate,   // blanks and control characters outside quotes end an item, as the string list does
    Keep,       // only commas separate: an item may hold blanks unquoted, and only one with a comma or a
                // double quote is quoted (a list of one empty item is still "\"\"")
};

QString join(const QStringList& items, Blanks blanks = Blanks::Separate);
// Splits at commas (and with Blanks::Separate at blanks and control characters) outside quotes.
QStringList split(const QString& text, Blanks blanks = Blanks::Separate);
}
