/*
 * Does decimal arithmetic on strings of digit characters, so no precision is lost to a machine
 * type. Text, scaled integers and doubles become values through make, which strips zeros from both
 * ends; equality and ordering rely on that single form for each number. Arithmetic pads or aligns
 * the digit strings, runs the magnitude helpers and hands the raw result back to make with its
 * exponent. Rounding, whether of a value or of a quotient, is decided by roundsUp and carried out
 * by incremented. The conversions to Currency and double build on rounded, toScaled and toString.
 */
#include "platform/ExactDecimal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Written exponents beyond this never read, whatever the syntax allows: every exponent stays an int.
constexpr long long kExponentLimit = 1LL << 30;

// Only ASCII digits count: QChar::isDigit would also accept digits of other scripts, which parse
// could not narrow to a char.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// --- magnitudes: digit strings, most significant first, without leading zeros ("" is zero) ------------

std::string stripLeadingZeros(std::string s)
{
    const size_t first = s.find_first_not_of('0');
    // A string of nothing but zeros becomes empty, the form of zero that the other helpers expect.
    s.erase(0, first == std::string::npos ? s.size() : first);
    return s;
}

// A longer string is the larger number only because neither has leading zeros; with equal lengths
// the character order is the numeric order.
int compareMagnitudes(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string addMagnitudes(const std::string& a, const std::string& b)
{
    // One place more than the longer operand holds the last carry, as in 99 + 1; it is stripped
    // again when unused.
    std::string r(std::max(a.size(), b.size()) + 1, '0');
    int carry = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        int s = carry;
        if (k < a.size()) s += a[a.size() - 1 - k] - '0';
        if (k < b.size()) s += b[b.size() - 1 - k] - '0';
        r[r.size() - 1 - k] = static_cast<char>('0' + s % 10);
        carry = s / 10;
    }
    return stripLeadingZeros(std::move(r));
}

// a - b for a >= b.
std::string subMagnitudes(const std::string& a, const std::string& b)
{
    std::string r = a;
    int borrow = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        // Works from the units up; b counts as zero beyond its own length. For 100 - 1 the units
        // give -1, written as 9 with a borrow, then 9 again, then 0, and the result is stripped to
        // "99". With a < b the last borrow would be lost.
        int d = (a[a.size() - 1 - k] - '0') - borrow - (k < b.size() ? b[b.size() - 1 - k] - '0' : 0);
        borrow = d < 0;
        r[r.size() - 1 - k] = static_cast<char>('0' + d + (borrow ? 10 : 0));
    }
    return stripLeadingZeros(std::move(r));
}

// Schoolbook multiplication: the products are first summed by place without carrying, then one
// pass from the right settles the carries. For 12 * 34 the places hold 0, 3, 10, 8, which become
// 0408 and then "408".
std::string mulMagnitudes(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return {};
    std::vector<unsigned> acc(a.size() + b.size(), 0);
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;) acc[i + j + 1] += static_cast<unsigned>((a[i] - '0') * (b[j] - '0'));
    std::string r(acc.size(), '0');
    unsigned carry = 0;
    for (size_t k = acc.size(); k-- > 0;) {
        const unsigned s = acc[k] + carry;
        r[k] = static_cast<char>('0' + s % 10);
        carry = s / 10;
    }
    return stripLeadingZeros(std::move(r));
}

// Long division of magnitudes; the divisor is not zero.
void divMagnitudes(const std::string& n, const std::string& d, std::string& quotient, std::string& remainder)
{
    quotient.clear();
    remainder.clear();
    for (char digit : n) {
        // Stripping keeps the remainder comparable by length, and turns a zero remainder followed
        // by a 0 digit back into the empty string.
        remainder = stripLeadingZeros(remainder + digit);
        char q = '0';
        // The remainder was below d before the digit was appended, so at most nine subtractions
        // follow and q stays a digit.
        while (compareMagnitudes(remainder, d) >= 0) {
            remainder = subMagnitudes(remainder, d);
            ++q;
        }
        quotient += q;
    }
    quotient = stripLeadingZeros(std::move(quotient));
}

// Adds one in the last place: "129" becomes "130". When every digit was 9, or there was none, a
// leading 1 is inserted: "99" gives "100" and "" gives "1".
std::string incremented(std::string digits)
{
    size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) digits.insert(digits.begin(), '1');
    else ++digits[k - 1];
    return digits;
}

// Whether dropping a non-zero remainder rounds the magnitude up. `half` compares the remainder with
// half of the unit (-1 below, 0 exactly, 1 above); `lastKept` is the last kept digit ('0' when none).
bool roundsUp(ExactDecimal::Rounding mode, int half, char lastKept)
{
    // The sign plays no part, so the modes act alike on both sides of zero. At an exact half,
    // HalfEven goes up only from an odd digit: 2.5 gives 2 and 3.5 gives 4.
    switch (mode) {
    case ExactDecimal::Rounding::HalfEven: return half > 0 || (half == 0 && (lastKept - '0') % 2 == 1);
    case ExactDecimal::Rounding::HalfAwayFromZero: return half >= 0;
    case ExactDecimal::Rounding::TowardZero: return false;
    case ExactDecimal::Rounding::AwayFromZero: return true;
    }
    return false;
}

} // namespace

// Brings digits * 10^exponent to the stored form: "01200" with exponent -2 becomes "12" with
// exponent 0. Digits that are empty or all zeros give plain zero, whatever the sign and exponent
// passed in.
ExactDecimal ExactDecimal::make(bool negative, std::string digits, long long exponent)
{
    ExactDecimal d;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return d;
    const size_t last = digits.find_last_not_of('0');
    // Each trailing zero about to be cut raises the exponent by one, which keeps the value
    // unchanged.
    exponent += static_cast<long long>(digits.size() - 1 - last);
    // The tail goes first, because `last` is a position in the uncut string.
    digits.erase(last + 1);
    digits.erase(0, first);
    d.FDigits = std::move(digits);
    d.FExponent = static_cast<int>(exponent);
    d.FNegative = negative;
    return d;
}

std::optional<ExactDecimal> ExactDecimal::parse(QStringView text) { return parse(text, Syntax()); }

// Gathers the significant digits and counts the places after the separator, then lets the exponent
// carry the scale. "1 234,50" collects "12345" with two fraction places and one pending zero, so
// the exponent is 1 - 2 = -1 and the value 1234.5.
std::optional<ExactDecimal> ExactDecimal::parse(QStringView text, const Syntax& syntax)
{
    text = text.trimmed();
    if (syntax.blanksAnywhere) {
        const auto blank = [](QChar c) { return c.isSpace(); };
        if (std::any_of(text.begin(), text.end(), blank)) {
            QString compact;
            compact.reserve(text.size());
            for (QChar c : text)
                if (!blank(c)) compact += c;
            Syntax strict = syntax;
            // The compacted text has no blanks left, so the call below goes one level deep and no
            // further.
            strict.blanksAnywhere = false;
            return parse(compact, strict);
        }
    }
    qsizetype i = 0;
    const qsizetype end = text.size();
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    std::string digits;
    long long fraction = 0, pendingZeros = 0;
    bool anyDigit = false, point = false;
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (point) ++fraction;
            if (c == u'0') {
                if (!digits.empty()) ++pendingZeros;   // kept only when a non-zero digit follows
            } else {
                // Zeros between non-zero digits are significant after all: in "1002" both are
                // written before the 2.
                digits.append(static_cast<size_t>(pendingZeros), '0');
                pendingZeros = 0;
                digits += static_cast<char>(c.unicode());
            }
        } else if (!point && (c == u'.' || (c == u',' && syntax.commaSeparator))) {
            point = true;
        } else {
            // A second separator also ends the digits here, and is then refused below because it
            // is not an exponent mark.
            break;
        }
    }
    // Refuses empty text, a lone sign and a lone separator; ".5" and "5." both pass.
    if (!anyDigit) return std::nullopt;
    long long exponent = 0;
    if (i < end) {
        if (text[i] != u'e' && text[i] != u'E') return std::nullopt;
        ++i;
        bool negativeExponent = false;
        if (i < end && (text[i] == u'-' || text[i] == u'+')) negativeExponent = text[i++] == u'-';
        if (i == end) return std::nullopt;
        for (; i < end; ++i) {
            if (!isDigit(text[i])) return std::nullopt;
            // Capping at every step keeps a very long exponent from overflowing, while the loop
            // still checks that the remaining characters are digits.
            exponent = std::min(exponent * 10 + (text[i].unicode() - u'0'), kExponentLimit);
        }
        if (negativeExponent) exponent = -exponent;
        if (exponent < syntax.minExponent || exponent > syntax.maxExponent) return std::nullopt;
    }
    // Zeros left pending at the end were never added to the digits, so they count as powers of
    // ten: "1200" is "12" with exponent 2.
    const long long total = exponent + pendingZeros - fraction;
    if (total < -kExponentLimit || total > kExponentLimit) return std::nullopt;
    return make(negative, std::move(digits), total);
}

ExactDecimal ExactDecimal::fromScaled(__int128 units, int decimals)
{
    const bool negative = units < 0;
    // Negating after the cast to unsigned is defined for the lowest __int128 too, whose magnitude
    // has no signed counterpart.
    unsigned __int128 abs = negative ? -static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
    // The largest magnitude, 2^127, has 39 digits. They are written backwards from the end,
    // without a terminator.
    char buffer[40];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    // 64-bit steps while the value allows: amounts run through here for every validated value.
    while (abs > std::numeric_limits<std::uint64_t>::max()) {
        *--p = static_cast<char>('0' + static_cast<int>(abs % 10));
        abs /= 10;
    }
    for (std::uint64_t small = static_cast<std::uint64_t>(abs); small != 0; small /= 10)
        *--p = static_cast<char>('0' + small % 10);
    // Zero units leave the text empty, which make turns into zero. 12345 units with 4 decimals
    // give 1.2345.
    return make(negative, std::string(p, end), -static_cast<long long>(decimals));
}

ExactDecimal ExactDecimal::fromDouble(double v)
{
    if (!std::isfinite(v)) return {};
    // glibc prints a double's exact binary value; 1100 decimals hold the smallest subnormal's 1074.
    std::vector<char> buffer(1500);
    // The largest double has 309 whole digits; with a sign, the separator, 1100 decimals and the
    // terminator it still fits into 1500.
    std::snprintf(buffer.data(), buffer.size(), "%.1100f", v);
    // The dereference relies on printf's output for a finite number always being readable: the
    // default syntax takes "," as well, which some locales make printf write.
    return *parse(QString::fromLatin1(buffer.data()));
}

int ExactDecimal::totalDigits() const
{
    if (isZero()) return 1;
    // 120000 is stored as "12" with exponent 4, giving 2 + 4 = 6. A negative exponent adds
    // nothing, so 0.05 has 1.
    return static_cast<int>(FDigits.size()) + std::max(FExponent, 0);
}

ExactDecimal ExactDecimal::negated() const
{
    ExactDecimal d = *this;
    // Zero keeps its plus sign; a negative zero would not compare equal to zero.
    d.FNegative = !FNegative && !isZero();
    return d;
}

ExactDecimal ExactDecimal::rounded(int decimals, Rounding mode) const
{
    if (isZero() || FExponent >= -decimals) return *this;   // no digit below the last kept place
    // How many leading digits stand at or above the last kept place (may be 0 or fewer).
    const long long keep = static_cast<long long>(FDigits.size()) + FExponent + decimals;
    // 12.345 to 2 decimals has keep = 5 - 3 + 2 = 4, so "1234" is kept and "5" dropped. With keep
    // at 0 or below, nothing is kept and the result is either zero or one unit of the last place.
    std::string kept = keep > 0 ? FDigits.substr(0, static_cast<size_t>(keep)) : std::string();
    int half = -1;   // a dropped part that starts with an implied zero is below half
    if (keep >= 0) {
        // The early return guarantees that at least one digit is dropped, so this index is within
        // the string.
        const char first = FDigits[static_cast<size_t>(keep)];
        // A first dropped digit of 5 is exactly half only when nothing follows it; any further
        // digit makes it more, since stored digits never end in zero.
        half = first > '5' ? 1 : (first < '5' ? -1 : (static_cast<size_t>(keep) + 1 < FDigits.size() ? 1 : 0));
    }
    if (roundsUp(mode, half, kept.empty() ? '0' : kept.back())) kept = incremented(std::move(kept));
    return make(FNegative, std::move(kept), -static_cast<long long>(decimals));
}

std::optional<__int128> ExactDecimal::toScaled(int decimals) const
{
    // This also turns away a negative `decimals`, so `zeros` below is never negative.
    if (fractionDigits() > decimals) return std::nullopt;
    const long long zeros = static_cast<long long>(FExponent) + decimals;
    // No __int128 has more than 39 digits; checking first also bounds the padding loop for huge
    // exponents.
    if (static_cast<long long>(FDigits.size()) + zeros > 39) return std::nullopt;
    constexpr unsigned __int128 kMax = static_cast<unsigned __int128>(std::numeric_limits<__int128>::max());
    unsigned __int128 v = 0;
    const auto push = [&](int digit) {
        // Tests before multiplying that v * 10 + digit stays within kMax.
        if (v > (kMax - digit) / 10) return false;
        v = v * 10 + digit;
        return true;
    };
    for (char c : FDigits)
        if (!push(c - '0')) return std::nullopt;
    for (long long k = 0; k < zeros; ++k)
        if (!push(0)) return std::nullopt;
    return FNegative ? -static_cast<__int128>(v) : static_cast<__int128>(v);
}

std::optional<Currency> ExactDecimal::toCurrency() const
{
    // After rounding there are at most four decimals, so toScaled can fail here only because of
    // size.
    const auto units = rounded(4, Rounding::HalfEven).toScaled(4);
    // The range is checked in 128 bits, before the cast could cut the value down to 64.
    if (!units || *units > std::numeric_limits<std::int64_t>::max() || *units < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return Currency{static_cast<std::int64_t>(*units)};
}

std::optional<double> ExactDecimal::toDouble() const
{
    bool ok = false;
    const double v = toString().toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QString ExactDecimal::toString(QChar separator) const
{
    if (isZero()) return QStringLiteral("0");
    const qsizetype n = static_cast<qsizetype>(FDigits.size());
    const qsizetype whole = n + FExponent;   // digits before the point
    // Must match exactly what the branches below write, since the buffer is neither grown nor cut.
    // For 0.001, n is 1 and whole is -2, so 2 + 2 + 1 = 5 characters.
    const qsizetype length = FNegative + (whole > 0 ? std::max(whole, n) + (whole < n ? 1 : 0) : 2 - whole + n);
    QString out(length, Qt::Uninitialized);   // one allocation: this runs for every amount written
    QChar* p = out.data();
    if (FNegative) *p++ = u'-';
    const auto digitsFrom = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) *p++ = QLatin1Char(FDigits[static_cast<size_t>(k)]);
    };
    if (whole <= 0) {
        *p++ = u'0';
        *p++ = separator;
        for (qsizetype k = 0; k < -whole; ++k) *p++ = u'0';
        digitsFrom(0, n);
    } else if (whole >= n) {
        digitsFrom(0, n);
        for (qsizetype k = n; k < whole; ++k) *p++ = u'0';
    } else {
        digitsFrom(0, whole);
        *p++ = separator;
        digitsFrom(whole, n);
    }
    return out;
}

QString ExactDecimal::toFixed(int decimals, QChar separator) const
{
    const qsizetype n = static_cast<qsizetype>(FDigits.size());
    const qsizetype whole = n + FExponent;
    // The digit at place p (0 the units, 1 the tens, -1 the tenths).
    const auto digitAt = [&](qsizetype place) {
        // Places outside the stored digits read as 0, which supplies the padding on both sides.
        // For 12.3 whole is 2, so place -1 is index 2, the "3", and place -2 lies past the end:
        // two decimals give "12.30".
        const qsizetype k = whole - 1 - place;
        return k >= 0 && k < n ? QLatin1Char(FDigits[static_cast<size_t>(k)]) : QLatin1Char('0');
    };
    QString out;
    if (FNegative) out += u'-';
    // At least the units place is written, so values below one start with "0".
    for (qsizetype place = std::max<qsizetype>(whole, 1) - 1; place >= 0; --place) out += digitAt(place);
    if (decimals > 0) {
        out += separator;
        for (int k = 1; k <= decimals; ++k) out += digitAt(-k);
    }
    return out;
}

ExactDecimal ExactDecimal::add(const ExactDecimal& a, const ExactDecimal& b)
{
    if (a.isZero()) return b;
    if (b.isZero()) return a;
    // Both operands are brought to the smaller exponent by appending zeros: 1.5 + 0.25 becomes 150
    // + 25 with exponent -2. The padding grows with the distance between the exponents.
    const int exponent = std::min(a.FExponent, b.FExponent);
    const std::string x = a.FDigits + std::string(static_cast<size_t>(a.FExponent - exponent), '0');
    const std::string y = b.FDigits + std::string(static_cast<size_t>(b.FExponent - exponent), '0');
    if (a.FNegative == b.FNegative) return make(a.FNegative, addMagnitudes(x, y), exponent);
    // With opposite signs the smaller magnitude is subtracted from the larger, as subMagnitudes
    // requires, and the larger one gives the sign.
    const int c = compareMagnitudes(x, y);
    if (c == 0) return {};
    return c > 0 ? make(a.FNegative, subMagnitudes(x, y), exponent) : make(b.FNegative, subMagnitudes(y, x), exponent);
}

ExactDecimal ExactDecimal::mul(const ExactDecimal& a, const ExactDecimal& b)
{
    return make(a.FNegative != b.FNegative, mulMagnitudes(a.FDigits, b.FDigits),
                static_cast<long long>(a.FExponent) + b.FExponent);
}

std::optional<ExactDecimal> ExactDecimal::div(const ExactDecimal& a, const ExactDecimal& b, int decimals, Rounding mode)
{
    if (b.isZero()) return std::nullopt;
    if (a.isZero()) return ExactDecimal();
    // |a / b| * 10^decimals = (A / B) * 10^shift with A and B the digit strings.
    const long long shift = static_cast<long long>(a.FExponent) - b.FExponent + decimals;
    // Scaling first makes the integer quotient end at the wanted place: 1 / 3 to 2 decimals
    // divides 100 by 3. A negative shift lengthens the divisor instead: 1234 / 5 to -2 decimals
    // divides 1234 by 500, giving 2 hundreds.
    const std::string n = a.FDigits + std::string(static_cast<size_t>(std::max(shift, 0LL)), '0');
    const std::string d = b.FDigits + std::string(static_cast<size_t>(std::max(-shift, 0LL)), '0');
    std::string quotient, remainder;
    divMagnitudes(n, d, quotient, remainder);
    if (!remainder.empty()) {
        // Doubling the remainder compares it with half the divisor without a fraction: for 100 / 3
        // the remainder 1 gives 2 against 3, below half.
        const int half = compareMagnitudes(addMagnitudes(remainder, remainder), d);
        if (roundsUp(mode, half, quotient.empty() ? '0' : quotient.back())) quotient = incremented(std::move(quotient));
    }
    return make(a.FNegative != b.FNegative, std::move(quotient), -static_cast<long long>(decimals));
}

std::strong_ordering operator<=>(const ExactDecimal& a, const ExactDecimal& b)
{
    if (a.FNegative != b.FNegative) return a.FNegative ? std::strong_ordering::less : std::strong_ordering::greater;
    int magnitude;
    if (a.isZero() || b.isZero()) {
        magnitude = a.isZero() ? (b.isZero() ? 0 : -1) : 1;
    } else {
        // The number of digits before the point, negative when zeros follow it, ranks the
        // magnitudes without padding: 120 has 3 and 99.5 has 2.
        const long long la = static_cast<long long>(a.FDigits.size()) + a.FExponent;
        const long long lb = static_cast<long long>(b.FDigits.size()) + b.FExponent;
        if (la != lb) {
            magnitude = la < lb ? -1 : 1;
        } else {
            const int c = a.FDigits.compare(b.FDigits);   // a shorter string is its own prefix padded with zeros
            magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
    }
    // Both signs are equal here, so for two negatives the larger magnitude is the smaller number.
    if (a.FNegative) magnitude = -magnitude;
    return magnitude < 0 ? std::strong_ordering::less : (magnitude > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}
