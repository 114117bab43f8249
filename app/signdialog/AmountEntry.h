#pragma once
// Text rules of the signature-data dialog's two entries: the amount as the user types it and the birth
// date in the system's short date format.
#include "platform/DelphiTime.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <optional>

namespace AmountEntry {

// What the user typed, tidied: blanks and no-break blanks go; scanning from the end, the first "," or
// "." followed by at most two digits becomes the decimal separator and every earlier one is dropped
// (a thousands mark); one followed by more than two digits stops the scan and stays as typed; any other
// character stops the scan. "1 234,5" -> "1234,5", "1.234,56" -> "1234,56", "1,234" stays.
QString Normalize(const QString& text, QChar decimalSeparator);

// The amount of a tidied text: digits with at most one decimal separator and at most two decimals, not
// negative (the declaration's schema takes nothing below 0). nullopt otherwise, and for "".
std::optional<Currency> Parse(const QString& text, QChar decimalSeparator);

// "Tekst: "TEXT" nie jest prawidłową kwotą."
QString InvalidAmountMessage(const QString& text);

} // namespace AmountEntry

namespace DateEntry {

// The system's short date format with a four-digit year.
QString ShortDateFormat();
// The separator of a date format: its first character that is not a letter ("-" for dd-MM-yyyy).
QChar DateSeparator(const QString& format);
// The placeholder shown in an empty date entry: the first "YYYY" (any case) becomes "RR", then the first
// "RR" (any case) "RRRR", "m" becomes "M", "d" "D", and anything else but D, M and R the separator.
// "dd-MM-yyyy" -> "DD-MM-RRRR".
QString Placeholder(const QString& format, QChar separator);
// True when the text holds nothing but blanks, the placeholder's letters and the separator (the user
// typed no date).
bool IsPlaceholderOnly(const QString& text, QChar separator);
// The date of a text in that format; a null date when it is none.
QDate Parse(const QString& text, const QString& format);
// "Tekst: "TEXT" nie jest prawidłową datą."
QString InvalidDateMessage(const QString& text);

} // namespace DateEntry
