/*
 * Reads a PESEL's leading yymmdd digits as a date, taking the century offset off the month before
 * the calendar check.
 */
#include "lib/foundation/CheckCRC.h"

QDate PeselToDate(const QString& pesel)
{
    const QString p = pesel.trimmed();
    if (p.size() < 6 || p.size() > 11) return {};
    for (QChar c : p)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
    const int yy = p.mid(0, 2).toInt();
    int mm = p.mid(2, 2).toInt();
    const int dd = p.mid(4, 2).toInt();
    int year = 1900 + yy;
    // 022708 gives yy 2 and mm 27, so year 2002, month 7: 8 July 2002.
    if (mm >= 21 && mm <= 32) { year = 2000 + yy; mm -= 20; }
    else if (mm >= 41 && mm <= 52) { year = 2100 + yy; mm -= 40; }
    else if (mm >= 61 && mm <= 72) { year = 2200 + yy; mm -= 60; }
    else if (mm >= 81 && mm <= 92) { year = 1800 + yy; mm -= 80; }
    if (!QDate::isValid(year, mm, dd)) return {};
    return QDate(year, mm, dd);
}
