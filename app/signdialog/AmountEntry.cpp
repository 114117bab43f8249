/*
 * Tidies and checks what the user types as an amount or a date, keeping no state and touching no
 * widget. An amount passes through Normalize while it is being typed and through Parse when it is
 * posted, and both must get the same decimal separator. For dates, the format is first widened to
 * a four-digit year; its separator then serves both the placeholder text and the test that tells
 * an untouched placeholder from a typed date.
 */
#include "app/signdialog/AmountEntry.h"

#include <QLocale>

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F); }

QString withoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isBlank(c)) out += c;
    return out;
}

} // namespace

namespace AmountEntry {

QString Normalize(const QString& text, QChar decimalSeparator)
{
    QString s = withoutBlanks(text);
    int digits = 0;
    bool placed = false;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
            continue;
        }
        if (c != QLatin1Char(',') && c != QLatin1Char('.')) break;
        // Earlier marks are overwritten with blanks, not removed, so the length and the index i
        // stay valid; the closing withoutBlanks drops them.
        if (placed) {
            s[i] = QLatin1Char(' ');
            continue;
        }
        if (digits > 2) break;
        s[i] = decimalSeparator;
        placed = true;
    }
    return withoutBlanks(s);
}

std::optional<Currency> Parse(const QString& text, QChar decimalSeparator)
{
    if (text.isEmpty()) return std::nullopt;
    int decimals = -1;   // -1: no separator yet
    bool digit = false;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = true;
            // After the separator the count runs 0, 1, 2; the third decimal of "1,234" makes it 3
            // and the text is refused.
            if (decimals >= 0 && ++decimals > 2) return std::nullopt;
        } else if (c == decimalSeparator && decimals < 0) {
            decimals = 0;
        } else {
            return std::nullopt;   // signs, letters, a second separator
        }
    }
    // A lone separator gets this far and is refused here, while "5," and ",5" pass because they
    // hold a digit.
    if (!digit) return std::nullopt;
    return Currency::parse(text, decimalSeparator);
}

QString InvalidAmountMessage(const QString& text)
{
    return QStringLiteral("Tekst: \"") + text + QStringLiteral("\" nie jest prawidłową kwotą.");
}

} // namespace AmountEntry

namespace DateEntry {

QString ShortDateFormat()
{
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    // The test comes first because replacing "yy" inside "yyyy" would double the year to eight
    // letters; "dd.MM.yy" becomes "dd.MM.yyyy".
    if (!f.contains(QStringLiteral("yyyy"))) f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return f;
}

QChar DateSeparator(const QString& format)
{
    for (QChar c : format)
        if (!c.isLetter()) return c;
    return QLatin1Char('-');
}

QString Placeholder(const QString& format, QChar separator)
{
    QString s = format;
    if (qsizetype i = s.indexOf(QStringLiteral("YYYY"), 0, Qt::CaseInsensitive); i >= 0)
        s.replace(i, 4, QStringLiteral("RR"));
    if (qsizetype i = s.indexOf(QStringLiteral("RR"), 0, Qt::CaseInsensitive); i >= 0)
        s.replace(i, 2, QStringLiteral("RRRR"));
    s.replace(QLatin1Char('m'), QLatin1Char('M'));
    s.replace(QLatin1Char('d'), QLatin1Char('D'));
    for (QChar& c : s)
        if (c != QLatin1Char('D') && c != QLatin1Char('M') && c != QLatin1Char('R')) c = separator;
    return s;
}

bool IsPlaceholderOnly(const QString& text, QChar separator)
{
    // An empty text passes the loop as well, so it also counts as no date typed.
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('D') && c != QLatin1Char('M') && c != QLatin1Char('R') &&
            c != separator)
            return false;
    return true;
}

QDate Parse(const QString& text, const QString& format)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, format);
    if (!d.isValid()) {
        // Day and month may be typed with one digit, as the system's date reading allows.
        QString loose = format;
        // "dd-MM-yyyy" becomes "d-M-yyyy", which takes "5-3-1980".
        loose.replace(QStringLiteral("dd"), QStringLiteral("d")).replace(QStringLiteral("MM"), QStringLiteral("M"));
        d = QDate::fromString(t, loose);
    }
    return d;
}

QString InvalidDateMessage(const QString& text)
{
    return QStringLiteral("Tekst: \"") + text + QStringLiteral("\" nie jest prawidłową datą.");
}

} // namespace DateEntry
