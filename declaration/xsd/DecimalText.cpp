/*
 * Decimal arithmetic on digit strings. parse, fromCurrency and fromDouble build values in a
 * canonical form: no leading zeros in the whole part, no trailing zeros in the fraction, no
 * negative zero. compare, isZero and totalDigits rely on that form, so code that fills the public
 * fields directly must keep it. Both roundings share one path: cut splits the digits, incremented
 * may add one to the kept part, and assemble puts the point back and normalises through parse.
 */
#include "declaration/xsd/DecimalText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Adds one to a string of decimal digits; may grow it by one digit.
QString incremented(QString digits)
{
    // The carry runs from the right: "129" becomes "130", "99" becomes "100". Empty text becomes
    // "1", which lets 0.7 round to 1.
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
            --i;
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
    }
    return QLatin1Char('1') + digits;
}

} // namespace

// Clearing the sign of zero matters because compare looks at signs first and would otherwise put
// "-0" below "0".
void DecimalText::normalise()
{
    int lead = 0;
    while (lead < intDigits.size() && intDigits[lead] == QLatin1Char('0'))
        ++lead;
    intDigits.remove(0, lead);
    int end = static_cast<int>(fracDigits.size());
    while (end > 0 && fracDigits[end - 1] == QLatin1Char('0'))
        --end;
    fracDigits.truncate(end);
    if (isZero())
        negative = false;
}

std::optional<DecimalText> DecimalText::parse(const QString& text)
{
    DecimalText d;
    int i = 0;
    QString s;
    s.reserve(text.size());
    // Blanks are dropped wherever they stand, so grouped digits such as "1 234" read as one
    // number.
    for (QChar c : text)
        if (!c.isSpace() && c != QChar(0xA0))
            s.append(c);
    if (s.isEmpty())
        return std::nullopt;
    if (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')) {
        d.negative = s[0] == QLatin1Char('-');
        ++i;
    }
    // At least one digit is required: "5." and ".5" pass, "." and "-" do not.
    bool any = false, point = false;
    for (; i < s.size(); ++i) {
        QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (point ? d.fracDigits : d.intDigits).append(c);
            any = true;
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !point) {
            point = true;
        } else {
            // A second separator also stops here and is then refused because it is not an
            // exponent: "1.234,5" gives nullopt.
            break;
        }
    }
    if (!any)
        return std::nullopt;
    if (i < s.size()) {
        if (s[i] != QLatin1Char('e') && s[i] != QLatin1Char('E'))
            return std::nullopt;
        bool ok = false;
        int exp = s.mid(i + 1).toInt(&ok);
        // The limit also bounds how many zeros the shift below can add.
        if (!ok || exp > 400 || exp < -400)
            return std::nullopt;
        // A positive exponent moves digits from the fraction to the whole part and fills with
        // zeros: "1.5E3" moves "5" and adds "00", giving 1500.
        if (exp > 0) {
            QString move = d.fracDigits.left(exp);
            d.fracDigits.remove(0, move.size());
            d.intDigits += move + QString(exp - move.size(), QLatin1Char('0'));
        } else if (exp < 0) {
            // The other way round, "12E-3" moves "12" behind one zero, giving 0.012.
            int n = -exp;
            QString move = d.intDigits.right(std::min<int>(n, d.intDigits.size()));
            d.intDigits.chop(move.size());
            d.fracDigits = QString(n - move.size(), QLatin1Char('0')) + move + d.fracDigits;
        }
    }
    d.normalise();
    return d;
}

DecimalText DecimalText::fromCurrency(Currency c)
{
    DecimalText d;
    d.negative = c.value < 0;
    // Negating as unsigned keeps the smallest 64-bit amount from overflowing.
    const std::uint64_t abs = d.negative ? 0 - static_cast<std::uint64_t>(c.value) : static_cast<std::uint64_t>(c.value);
    const std::uint64_t whole = abs / Currency::kScale;
    std::uint64_t frac = abs % Currency::kScale;
    if (whole != 0) d.intDigits = QString::number(whole);
    int places = 4;
    // Drops trailing zeros while counting the places left: 500 becomes 5 with 2 places, padded to
    // "05". A zero fraction runs down to 0 places and stays empty, so normalise is not needed.
    for (; places > 0 && frac % 10 == 0; --places) frac /= 10;
    if (places > 0) d.fracDigits = QString::number(frac).rightJustified(places, QLatin1Char('0'));
    return d;
}

// Infinity and NaN give zero, not an error.
DecimalText DecimalText::fromDouble(double v)
{
    if (!std::isfinite(v))
        return DecimalText{};
    // The smallest double needs 1074 decimals, so 1100 hold any fraction. A very large value can
    // exceed the buffer, and snprintf then cuts the tail; only zeros are lost, as a double that
    // large has no fraction.
    std::vector<char> buf(1200);
    std::snprintf(buf.data(), buf.size(), "%.1100f", v);
    return *parse(QString::fromLatin1(buf.data()));
}

QString DecimalText::toString(QChar sep) const
{
    QString r;
    r.reserve(2 + intDigits.size() + 1 + fracDigits.size());   // one allocation: this runs for every amount
    if (negative)
        r += QLatin1Char('-');
    if (intDigits.isEmpty())
        r += QLatin1Char('0');
    else
        r += intDigits;
    if (!fracDigits.isEmpty()) {
        r += sep;
        r += fracDigits;
    }
    return r;
}

// Surplus decimals are cut: 12.345 with 2 gives "12.34". The sign stays even if only zeros remain,
// so -0.001 would read "-0.00" without prior rounding.
QString DecimalText::toFixed(int decimals, QChar sep) const
{
    QString r;
    if (negative)
        r += QLatin1Char('-');
    r += intDigits.isEmpty() ? QStringLiteral("0") : intDigits;
    if (decimals > 0)
        r += sep + (fracDigits + QString(std::max<qsizetype>(0, decimals - fracDigits.size()), QLatin1Char('0'))).left(decimals);
    return r;
}

int DecimalText::totalDigits() const
{
    if (isZero())
        return 1;
    if (!intDigits.isEmpty())
        return static_cast<int>(intDigits.size() + fracDigits.size());
    // Below 1, zeros right after the point do not count: 0.0012 has 2 digits, while 1.002 has 4.
    int lead = 0;
    while (lead < fracDigits.size() && fracDigits[lead] == QLatin1Char('0'))
        ++lead;
    return static_cast<int>(fracDigits.size()) - lead;
}

namespace {

// Cuts a magnitude to `keep` decimals (negative: to tens, hundreds, ...), handing back the dropped digits.
void cut(const DecimalText& d, int keep, QString& kept, QString& dropped, int& pointPos)
{
    QString all = d.intDigits + d.fracDigits;
    pointPos = static_cast<int>(d.intDigits.size());
    // kp is the number of digits kept: 12.345 with keep 1 gives "123" and "45", point after 2.
    int kp = pointPos + keep;
    if (kp < 0) {
        // Leading zeros make the first dropped digit the one just below the rounding unit. For
        // 12.345 to thousands it is the hundreds digit 0, not the 1.
        all = QString(-kp, QLatin1Char('0')) + all;
        pointPos += -kp;
        kp = 0;
    }
    kept = all.left(kp);
    dropped = all.mid(kp);
}

DecimalText assemble(bool negative, QString kept, int pointPos, bool grew)
{
    // A carry that adds a digit moves the point: 99.96 to one decimal keeps "999", grows to
    // "1000", and the point goes from 2 to 3, giving 100.
    if (grew)
        ++pointPos;
    DecimalText r;
    r.negative = negative;
    if (kept.size() >= pointPos) {
        r.intDigits = kept.left(pointPos);
        r.fracDigits = kept.mid(pointPos);
    } else {
        // Rounding to tens or above leaves fewer digits than the whole part needs: "12" with the
        // point at 4 becomes 1200.
        r.intDigits = kept + QString(pointPos - kept.size(), QLatin1Char('0'));
    }
    // normalise through parse of the parts
    auto n = DecimalText::parse((negative ? QStringLiteral("-") : QString()) + (r.intDigits.isEmpty() ? QStringLiteral("0") : r.intDigits)
                                + (r.fracDigits.isEmpty() ? QString() : QLatin1Char('.') + r.fracDigits));
    return *n;
}

} // namespace

DecimalText DecimalText::roundHalfAwayFromZero(int decimals) const
{
    QString kept, dropped;
    int pointPos = 0;
    cut(*this, decimals, kept, dropped, pointPos);
    if (dropped.isEmpty())
        return *this;
    // The first dropped digit alone decides, as 5 or more means at least half. The sign is kept
    // apart, so -2.5 becomes -3.
    bool up = dropped[0] >= QLatin1Char('5');
    QString k2 = up ? incremented(kept) : kept;
    return assemble(negative, k2, pointPos, k2.size() > kept.size());
}

DecimalText DecimalText::roundUp(int exponent) const
{
    QString kept, dropped;
    int pointPos = 0;
    // The exponent counts the opposite way to decimals: -2 keeps two decimals, so 1.231 becomes
    // 1.24.
    cut(*this, -exponent, kept, dropped, pointPos);
    if (dropped.isEmpty())
        return *this;
    bool below = true;
    // Nine leading zeros mean the rest is below 1e-9 of the unit: at exponent 0, 12.0000000004
    // stays 12 but 12.001 becomes 13.
    for (int i = 0; i < std::min<int>(9, dropped.size()); ++i)
        if (dropped[i] != QLatin1Char('0'))
            below = false;
    QString k2 = below ? kept : incremented(kept);
    return assemble(negative, k2, pointPos, k2.size() > kept.size());
}

// A value too large for a double, such as 1E400, gives nullopt.
std::optional<double> DecimalText::toDouble() const
{
    bool ok = false;
    double v = toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

int DecimalText::compare(const DecimalText& a, const DecimalText& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    int sign = a.negative ? -1 : 1;
    // Without leading zeros, the longer whole part is the larger number, and equal lengths compare
    // as text. sign turns the answer round for negatives, so -2 ranks above -10.
    if (a.intDigits.size() != b.intDigits.size())
        return a.intDigits.size() < b.intDigits.size() ? -sign : sign;
    int c = a.intDigits.compare(b.intDigits);
    if (c != 0)
        return c < 0 ? -sign : sign;
    qsizetype n = std::max(a.fracDigits.size(), b.fracDigits.size());
    // Padding to equal length lines up the places: 0.5 against 0.25 compares "50" with "25".
    QString fa = a.fracDigits.leftJustified(n, QLatin1Char('0'));
    QString fb = b.fracDigits.leftJustified(n, QLatin1Char('0'));
    c = fa.compare(fb);
    if (c != 0)
        return c < 0 ? -sign : sign;
    return 0;
}
