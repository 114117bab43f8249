#include "platform/DelphiTime.h"

#include <algorithm>
#include <cmath>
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
    return days >= 0 ? days + frac : days - frac;
}

QDateTime toDateTime(double serial)
{
    // Serials outside the years 1 to 9999, and NaN or infinities, name no moment.
    if (!std::isfinite(serial) || serial <= kFirstDay - 1 || serial >= kLastDay + 1) return {};
    const double whole = std::trunc(serial);
    const double frac = std::fabs(serial - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {   // rounding reached the next midnight
        ms -= kMsPerDay;
        days += serial < 0 ? -1 : 1;
        if (days < kFirstDay || days > kLastDay) return {};
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QDate toDate(double serial) { return toDateTime(serial).date(); }

int expandTwoDigitYear(int yy, int currentYear, int window)
{
    const int start = currentYear - window;
    int year = (start / 100) * 100 + yy;
    if (year < start) year += 100;
    return year;
}

} // namespace DelphiTime

std::optional<Currency> Currency::fromDouble(double v)
{
    const double scaled = std::nearbyint(v * kScale);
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
            if (decimals == 4) roundUp = d >= 5;
            ++decimals;
            continue;
        }
        units = units * 10 + d;
        if (seenSeparator) ++decimals;
        if (units > static_cast<__int128>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    }
    if (!seenDigit) return std::nullopt;
    for (int k = std::min(decimals, 4); k < 4; ++k) units *= 10;
    if (roundUp) ++units;
    if (units > static_cast<__int128>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return Currency{static_cast<std::int64_t>(negative ? -units : units)};
}

QString Currency::toFixed(int decimals, QChar decimalSeparator) const
{
    decimals = std::clamp(decimals, 0, 4);
    const bool negative = value < 0;
    unsigned __int128 abs = negative ? static_cast<unsigned __int128>(-static_cast<__int128>(value))
                                     : static_cast<unsigned __int128>(value);
    std::uint64_t div = 1;
    for (int k = decimals; k < 4; ++k) div *= 10;
    abs = (abs + div / 2) / div;   // half away from zero
    std::uint64_t scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    const auto whole = static_cast<std::uint64_t>(abs / scale);
    const auto frac = static_cast<std::uint64_t>(abs % scale);
    QString s = QString::number(whole);
    if (decimals > 0)
        s += decimalSeparator + QString::number(frac).rightJustified(decimals, QLatin1Char('0'));
    if (negative && abs != 0) s.prepend(QLatin1Char('-'));
    return s;
}

QString Currency::toString(QChar decimalSeparator) const
{
    QString s = toFixed(4, decimalSeparator);
    if (s.contains(decimalSeparator)) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(decimalSeparator)) s.chop(1);
    }
    return s;
}
