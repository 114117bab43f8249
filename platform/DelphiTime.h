#pragma once
// Date-time serials as the forms' programs count them: days from 1899-12-30, the fraction being the time
// of day (for days before the epoch the fraction still counts forward from midnight); the two-digit-year
// window; and Currency, a 64-bit count of ten-thousandths, so money never passes through binary rounding.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace DelphiTime {

constexpr int kDefaultTwoDigitYearWindow = 95;

double fromDateTime(const QDateTime& dt);
double fromDate(const QDate& d);
// An invalid QDateTime (and an invalid QDate) for a serial outside the years 1 to 9999, NaN or infinite.
QDateTime toDateTime(double serial);
QDate toDate(double serial);

// The year ending in yy that lies within the hundred years starting `window` years before currentYear.
int expandTwoDigitYear(int yy, int currentYear, int window = kDefaultTwoDigitYearWindow);

} // namespace DelphiTime

struct Currency {
    std::int64_t value = 0;   // ten-thousandths

    static constexpr std::int64_t kScale = 10000;
    static Currency fromUnits(std::int64_t units) { return Currency{units * kScale}; }
    // Rounds to four decimals, halves to even (as the FPU does when a double becomes a Currency).
    static std::optional<Currency> fromDouble(double v);
    // Exact parse of a decimal text ("-1234.5", "1 234,56" with the given separator); no exponent;
    // more than four decimals round half away from zero; nullopt on a bad text or overflow.
    static std::optional<Currency> parse(const QString& text, QChar decimalSeparator = QLatin1Char('.'));
    // Plain decimal text with up to four decimals, trailing zeros dropped ("12.5", "-3", "0.0001").
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;
    // Fixed number of decimals (0..4), rounded half away from zero.
    QString toFixed(int decimals, QChar decimalSeparator = QLatin1Char('.')) const;
    double toDouble() const { return static_cast<double>(value) / kScale; }

    friend bool operator==(Currency a, Currency b) { return a.value == b.value; }
    friend auto operator<=>(Currency a, Currency b) { return a.value <=> b.value; }
};
