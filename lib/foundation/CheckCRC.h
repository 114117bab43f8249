#pragma once
// Birth date from a PESEL number.
#include <QDate>
#include <QString>

// The birth date coded in the first six digits (the month carries the century); a null date when the
// text (trimmed of outer spaces) is not 6 to 11 digits or gives no real date. The check digit is not
// tested.
QDate PeselToDate(const QString& pesel);
