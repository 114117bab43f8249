/*
 * Converts between Qt dates and day-count serials, and between Currency and decimal text. In a
 * serial the whole part picks the day and the size of the fraction gives the time, whatever the
 * sign. Currency is parsed and printed in integer arithmetic; only fromDouble rounds a binary
 * value. Both text outputs share one writer that fills a buffer from its end.
 */
#include "platform/DelphiTime.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kFirstDay = -693593;   // 0001-01-01
constexpr qint64 kLastDay = 2958465;    // 9999-12-31
} // namespace

namespace DelphiTime {

double fromDate(const QDate& d) { return static_cast<double>(kEpoch.daysTo(d)); }

double fromDateTime(const QDateTime& dt)
{
    const double days = fromDate(dt.date());
    const double frac = static_cast<double>(dt.time().msecsSinceStartOfDay()) / kMsPerDay;
    // Before the epoch the fraction is subtracted, so that its size is still the time of day:
    // 1899-12-29 06:00 is -1.25, not -0.75.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime toDateTime(double serial)
{
    // Serials outside the years 1 to 9999, and NaN or infinities, name no moment.
    if (!std::isfinite(serial) || serial <= kFirstDay - 1 || serial >= kLastDay + 1) return {};
    const double whole = std::trunc(serial);
    const double frac = std::fabs(serial - whole);
    // Rounding to whole milliseconds can give a full 86400000, which is no valid time of day;
    // 1.9999999999 therefore becomes day 2 at 00:00.
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {   // rounding reached the next midnight
        ms -= kMsPerDay;
        days += serial < 0 ? -1 : 1;
        if (days < kFirstDay || days > kLastDay) return {};
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

// The day is taken after the rounding to milliseconds, so 1.9999999999 gives 1900-01-01 and not
// the day before.
QDate toDate(double serial) { return toDateTime(serial).date(); }

int expandTwoDigitYear(int yy, int currentYear, int window)
{
    const int start = currentYear - window;
    // With 2026 and a window of 95 the range starts at 1931: 31 gives 1931, while 30 first gives
    // 1930 and then moves on to 2030.
    int year = (start / 100) * 100 + yy;
    if (year < start) year += 100;
    return year;
}

} // namespace DelphiTime

std::optional<Currency> Currency::fromDouble(double v)
{
    const double scaled = std::nearbyint(v * kScale);
    // The bound lies a little below 2^63, about 9.22e18, so the cast to 64 bits cannot overflow.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return std::nullopt;
    return Currency{static_cast<std::int64_t>(scaled)};
}

std::optional<Currency> Currency::parse(const QString& input, QChar decimalSeparator)
{
    QString text = input.trimmed();
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x00A0));
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    int i = 0;
    if (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    // The most negative amount has one unit more than the most positive.
    const __int128 limit = static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    __int128 units = 0;
    int decimals = 0;
    bool seenSeparator = false, seenDigit = false, roundUp = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == decimalSeparator && !seenSeparator) {
            seenSeparator = true;
            continue;
        }
        if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
        seenDigit = true;
        const int d = c.unicode() - '0';
        if (seenSeparator && decimals >= 4) {
            // The fifth decimal alone settles the rounding, and later ones only have to be digits:
            // 0.00005 becomes one unit, 0.000049 none.
            if (decimals == 4) roundUp = d >= 5;
            ++decimals;
            continue;
        }
        units = units * 10 + d;
        if (seenSeparator) ++decimals;
        // Checking after each digit keeps units small enough that the next step, and the scaling
        // by up to 10000 below, fit in 128 bits.
        if (units > limit) return std::nullopt;
    }
    // A lone sign or separator ends here, while "5." and ".5" are accepted.
    if (!seenDigit) return std::nullopt;
    // Missing decimals are filled with zeros: 234.56 arrives as 23456 with two decimals and
    // becomes 2345600.
    for (int k = std::min(decimals, 4); k < 4; ++k) units *= 10;
    if (roundUp) ++units;
    if (units > limit) return std::nullopt;
    return Currency{static_cast<std::int64_t>(negative ? -units : units)};
}

namespace {

// Writes the currency's text backwards ending at `end` and returns where it starts: the value rounded
// half away from zero to `decimals` (0..4) places; with trailing fraction zeros dropped when `trim` is
// set. 64-bit arithmetic throughout: the magnitude of any Currency (up to 2^63) fits an unsigned one.
char16_t* writeCurrency(std::int64_t value, int decimals, char16_t separator, bool trim, char16_t* end)
{
    static constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000};
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest value, whose magnitude 2^63 has no
    // signed counterpart.
    std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::uint64_t div = kPow10[4 - decimals];
    // For 1.2350 with two decimals div is 100, and (12350 + 50) / 100 gives 124, printed as 1.24.
    abs = (abs + div / 2) / div;   // half away from zero
    std::uint64_t whole = abs / kPow10[decimals], frac = abs % kPow10[decimals];
    if (trim)
        while (decimals > 0 && frac % 10 == 0) {
            frac /= 10;
            --decimals;
        }
    char16_t* p = end;
    for (int k = 0; k < decimals; ++k, frac /= 10) *--p = static_cast<char16_t>(u'0' + frac % 10);
    if (decimals > 0) *--p = separator;
    do *--p = static_cast<char16_t>(u'0' + whole % 10);
    while (whole /= 10);
    // The magnitude is already rounded here, so -0.004 with two decimals prints as 0.00 without a
    // sign.
    if (negative && abs != 0) *--p = u'-';
    return p;
}

QString currencyText(std::int64_t value, int decimals, QChar separator, bool trim)
{
    char16_t buffer[32];   // sign, 19 digits, separator, 4 decimals
    char16_t* const end = buffer + std::size(buffer);
    const char16_t* start = writeCurrency(value, decimals, separator.unicode(), trim, end);
    return QString(reinterpret_cast<const QChar*>(start), end - start);
}

} // namespace

QString Currency::toFixed(int decimals, QChar decimalSeparator) const
{
    // The clamp keeps the writer's index into its five powers of ten within bounds.
    return currencyText(value, std::clamp(decimals, 0, 4), decimalSeparator, false);
}

QString Currency::toString(QChar decimalSeparator) const { return currencyText(value, 4, decimalSeparator, true); }
