/*
 * Loads forms from an INI-like text and keeps them as a linked set. DecodeInputText turns bytes
 * into lines, LoadFromStrings cuts lines into sections, readForm makes a form of each FORM_
 * section, and AddFormulData stores it and links it to the forms whose ID is its MDID. The set
 * owns the forms; links between them are plain pointers, and a form that is destroyed uses the
 * watcher lists to remove itself from the others. Fields keep their value as a QVariant and
 * convert it on request, with an error that names the field when the text does not fit.
 */
#include "declaration/forms/ZestawFormularzy.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/TextEncoding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>
#include <limits>
#include <optional>

namespace {

// --- reading numbers and dates -----------------------------------------------------------------------

bool allDigits(QStringView s)
{
    // all_of is true for an empty range, so the empty text is refused separately. Only ASCII
    // digits pass, because readCurrency computes a digit's value from its character code.
    if (s.isEmpty()) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A decimal number with "." as separator and no thousands separator; halves round to even at the
// fourth decimal.
std::optional<Currency> readCurrency(const QString& input)
{
    const QString text = input.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) negative = text[i++] == QLatin1Char('-');
    const qsizetype dot = text.indexOf(QLatin1Char('.'), i);
    const QStringView whole = QStringView(text).mid(i, (dot < 0 ? text.size() : dot) - i);
    const QStringView frac = dot < 0 ? QStringView() : QStringView(text).mid(dot + 1);
    // One side of the dot may be missing, so "5." and ".5" are numbers, but a lone "." or "-" is
    // not.
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    // A second dot or a thousands separator ends up in one of the two parts and is refused here.
    if ((!whole.isEmpty() && !allDigits(whole)) || (!frac.isEmpty() && !allDigits(frac))) return std::nullopt;

    // The amount is counted in ten-thousandths. The 128-bit type leaves room for four more digits
    // after a whole part that has just passed the 64-bit limit check.
    __int128 units = 0;
    for (QChar c : whole) {
        units = units * 10 + (c.unicode() - '0');
        // Checked at every digit, so that a very long text cannot overflow even the wider type.
        if (units > std::numeric_limits<qint64>::max()) return std::nullopt;
    }
    // Missing decimals count as zeros: "12.5" goes from 12 to 125, 1250, 12500 and finally 125000.
    for (int k = 0; k < 4; ++k) units = units * 10 + (k < frac.size() ? frac[k].unicode() - '0' : 0);
    if (frac.size() > 4) {
        const int next = frac[4].unicode() - '0';
        const bool restZero = std::all_of(frac.begin() + 5, frac.end(), [](QChar c) { return c == QLatin1Char('0'); });
        // An exact half goes to the even neighbour: "1.00005" stays 10000, "1.00015" goes from
        // 10001 to 10002. With anything after the 5 it is more than a half, so "1.000051" becomes
        // 10001.
        if (next > 5 || (next == 5 && !restZero) || (next == 5 && restZero && (units % 2) != 0)) ++units;
    }
    // The check in the loop saw the whole part before it was multiplied by 10000 and rounded, so
    // the final number needs its own.
    if (units > std::numeric_limits<qint64>::max()) return std::nullopt;
    return Currency{static_cast<qint64>(negative ? -units : units)};
}

std::optional<double> readFloat(const QString& text)
{
    const QString t = text.trimmed();
    // A comma is refused outright and not taken for a decimal separator; AsCurrency is the getter
    // that accepts one.
    if (t.isEmpty() || t.contains(QLatin1Char(','))) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "dd-MM-yyyy": day, month and year separated by "-"; without a year the current one; a year of one
// or two digits by the two-digit-year window.
std::optional<QDate> readDate(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('-'));
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    // An empty part, as in "1--2020", fails in allDigits, and at most four digits keeps toInt
    // within range.
    for (const QString& p : parts)
        if (!allDigits(p) || p.size() > 4) return std::nullopt;
    const int currentYear = Clock::instance().now().date().year();
    int year = currentYear;
    if (parts.size() == 3) {
        year = parts[2].toInt();
        // The number of digits decides, not the value: "05" is expanded to a full year, "005" is
        // the year 5.
        if (parts[2].size() <= 2) year = DelphiTime::expandTwoDigitYear(year, currentYear);
    }
    const QDate d(year, parts[1].toInt(), parts[0].toInt());
    // The parts have been tested as numbers so far; a day that does not exist, such as 31-02, is
    // caught here.
    if (!d.isValid() || year < 1) return std::nullopt;
    return d;
}

QString dateText(const QDateTime& dt)
{
    // Midnight is taken as "no time given". The longer form with a time cannot be read by
    // readDate, but AsDate takes a stored QDateTime without going through text.
    if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("dd-MM-yyyy"));
    return dt.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"));
}

// --- the field value encoding ----------------------------------------------------------------------

// Step 1: items at commas; a quoted item runs to its closing quote ("" inside stands for one), text
// after the closing quote up to the next comma is an item of its own; a comma at the end gives a
// last, empty item.
QStringList splitItems(const QString& s)
{
    // For example, "a,b"c,d, with the quotes as shown gives four items: a,b then c, then d, then
    // an empty one.
    QStringList items;
    // An empty text has no items at all, not one empty item; DecodeInputValue turns that into a
    // field without a value.
    if (s.isEmpty()) return items;
    qsizetype pos = 0;
    const qsizetype n = s.size();
    for (;;) {
        if (pos < n && s[pos] == QLatin1Char('"')) {
            QString item;
            ++pos;
            // A quote that is not closed runs to the end of the text and raises no error.
            while (pos < n) {
                if (s[pos] == QLatin1Char('"')) {
                    if (pos + 1 < n && s[pos + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item += s[pos++];
            }
            items << item;
            if (pos < n && s[pos] != QLatin1Char(',')) {
                const qsizetype start = pos;
                while (pos < n && s[pos] != QLatin1Char(',')) ++pos;
                items << s.mid(start, pos - start);
            }
        } else {
            const qsizetype start = pos;
            while (pos < n && s[pos] != QLatin1Char(',')) ++pos;
            items << s.mid(start, pos - start);
        }
        if (pos >= n) break;
        ++pos;   // the comma
        if (pos == n) {
            items << QString();
            break;
        }
    }
    return items;
}

bool isVisibleItem(QStringView item)
{
    // The whole name before the first "=" must match, so "vv=x" is a visible text while "VVX=1"
    // and a text without "=" are not.
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    return eq >= 0 && item.first(eq).compare(QLatin1String("VV"), Qt::CaseInsensitive) == 0;
}

// The file writes a line break as U+0163 and a space as U+02D9. Text without them is shared as it is.
QString withStandInsReplaced(const QString& text)
{
    const bool any = std::any_of(text.begin(), text.end(), [](QChar c) { return c == QChar(0x0163) || c == QChar(0x02D9); });
    if (!any) return text;
    QString v = text;
    v.replace(QChar(0x0163), QStringLiteral("\r\n"));
    v.replace(QChar(0x02D9), QLatin1Char(' '));
    return v;
}

TDataType guessType(const QString& v)
{
    // The order of the tests matters because a bit text consists of digits too: "0101" is bits,
    // "100" is a number since it does not start with 0, and "0.5" is a number because of its dot.
    // Only the characters are looked at, so "1.2.3" also counts as dt_Float, and "-5" or "1,5" as
    // dt_Text.
    if (v.startsWith(QLatin1Char('0')) &&
        std::all_of(v.begin(), v.end(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('1'); }))
        return dt_Bits;
    if (!v.isEmpty() && std::all_of(v.begin(), v.end(), [](QChar c) {
            return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        }))
        return dt_Float;
    return dt_Text;
}

bool isFieldKey(QStringView key)
{
    // The digit after the P keeps header keys such as PackID from being taken for fields.
    return key.size() >= 2 && (key[0] == QLatin1Char('P') || key[0] == QLatin1Char('p')) &&
           key[1] >= QLatin1Char('0') && key[1] <= QLatin1Char('9');
}

bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A key equal for two texts exactly when sameText holds: each character folded on its own, as the
// comparison without regard to case folds them.
QString sameTextKey(QStringView s)
{
    // Needed because QHash compares its keys exactly and cannot ignore case by itself.
    QString key;
    key.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            // the two halves read before the index moves on (arguments have no order of evaluation)
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            key += QChar(QChar::highSurrogate(c));
            key += QChar(QChar::lowSurrogate(c));
        } else {
            key += QChar(static_cast<char16_t>(c));
        }
    }
    return key;
}

// Blanks and control characters (codes up to 32) go at both ends.
QStringView trimBlanks(QStringView s)
{
    // The second loop stops at the first one's position, so a text made only of blanks gives an
    // empty view and not a negative length.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.sliced(b, e - b);
}

// The INI view of an input file as views into its lines, which must outlive it; ParseInputIni's rules.
struct SectionView {
    QStringView Name;
    // Kept in file order with repeated keys, and readForm makes a field of each repeated field
    // key.
    std::vector<std::pair<QStringView, QStringView>> Entries;
    // The first entry of that key (any case); empty when missing.
    QStringView Value(QStringView key) const
    {
        for (const auto& [k, v] : Entries)
            if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

std::vector<SectionView> parseSections(const QStringList& lines)
{
    std::vector<SectionView> sections;
    // Section names without regard to case (as sameText compares them) -> position in sections.
    QHash<QString, size_t> byName;
    // Points into a vector that may move when it grows. Each header line sets it again after the
    // push_back, so it stays valid for the entries that follow.
    SectionView* current = nullptr;
    for (const QString& raw : lines) {
        const QStringView l = trimBlanks(raw);
        // A semicolon starts a comment only at the beginning of a line; later in the line it
        // belongs to the value.
        if (l.isEmpty() || l.startsWith(QLatin1Char(';'))) continue;
        if (l.size() >= 2 && l.startsWith(QLatin1Char('[')) && l.endsWith(QLatin1Char(']'))) {
            const QStringView name = trimBlanks(l.sliced(1, l.size() - 2));
            const QString key = sameTextKey(name);
            auto it = byName.constFind(key);
            // A header that turns up again, in any case, continues the earlier section: its
            // entries are appended there, and the name keeps its first spelling.
            if (it == byName.constEnd()) {
                it = byName.insert(key, sections.size());
                sections.push_back(SectionView{name, {}});
            }
            current = &sections[it.value()];
            continue;
        }
        // Entries before the first header belong to no section and are skipped.
        if (!current) continue;
        // The first "=" separates key and value, so "P1=VV=x" has the key P1 and the value "VV=x",
        // which DecodeInputValue relies on.
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        current->Entries.emplace_back(trimBlanks(l.first(eq)), trimBlanks(l.sliced(eq + 1)));
    }
    return sections;
}

} // namespace

// --- TFormulField --------------------------------------------------------------------------------------

TFormulField::TFormulField(const QString& symbol) : FSymbol(symbol) { changed(); }

void TFormulField::changed()
{
    // One counter serves all fields and is atomic, so no two changes get the same number, even in
    // different fields or threads. A reader can detect a change by comparing revisions.
    static std::atomic<std::uint64_t> last{0};
    FRevision = ++last;
}

void TFormulField::SetSymbol(const QString& symbol)
{
    // The comparison regards case, so "a" to "A" is a change although look-ups treat both as the
    // same symbol.
    if (symbol == FSymbol) return;
    FSymbol = symbol;
    FModified = true;
    changed();
}

void TFormulField::SetDataType(TDataType type)
{
    if (type == FDataType) return;
    FDataType = type;
    FModified = true;
    changed();
}

void TFormulField::SetValue(const QVariant& value)
{
    // The types are compared as well because QVariant finds numbers of different types equal by
    // value: 5 as qint64 and 5.0 as double would otherwise count as no change, yet the getters
    // handle them differently. Two invalid values are the same.
    const bool same = value.isValid() == FValue.isValid() &&
                      (!value.isValid() || (value.metaType() == FValue.metaType() && value == FValue));
    if (same) return;
    // The data type is not adapted to the new value; AsDate still decides by FDataType when the
    // value is not a QDateTime.
    FValue = value;
    FModified = true;
    changed();
}

QString TFormulField::AsString() const
{
    if (!FValue.isValid() || FValue.isNull()) return {};
    switch (FValue.typeId()) {
    case QMetaType::QString: return FValue.toString();
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 appears as 0.3. From 1e15 on
    // the text has an exponent, which readFloat can read back.
    case QMetaType::Double: return QString::number(FValue.toDouble(), 'g', 15);
    case QMetaType::LongLong: return QString::number(FValue.toLongLong());
    case QMetaType::QDateTime: return dateText(FValue.toDateTime());
    case QMetaType::QDate: return dateText(FValue.toDate().startOfDay());
    // False gives an empty text, the same as a field without a value.
    case QMetaType::Bool: return FValue.toBool() ? QStringLiteral("1") : QString();
    default: break;
    }
    // Currency is a registered type without a constant of its own, so it cannot be a case of the
    // switch.
    if (FValue.metaType() == QMetaType::fromType<Currency>())
        return FValue.value<Currency>().toString();
    return FValue.toString();
}

// A visible text hides the value until it is cleared: SetValue does not touch it, so the two can
// differ after an edit, while setDecoded resets both.
QString TFormulField::ValueVisible() const { return FExistValueVisible ? FValueVisible : AsString(); }

void TFormulField::SetValueVisible(const QString& text)
{
    // Without a visible text the stored one is empty, so an empty text changes nothing.
    if (text == FValueVisible) return;
    FValueVisible = text;
    // Holds for an empty text too when it replaces another one: ValueVisible then shows nothing
    // rather than falling back to the value.
    FExistValueVisible = true;
    FModified = true;
    changed();
}

void TFormulField::badFormat(const char* what) const
{
    // This does not return. The getters depend on that, since they use the optional's content
    // directly after the call.
    throw AppError(QStringLiteral("W polu %1 %2 \"%3\" ma nieprawidłowy format")
                       .arg(FSymbol, QString::fromUtf8(what), AsString()));
}

TBits TFormulField::AsBits() const
{
    TBits bits;
    const QString s = AsString();
    // Bit n is the character at index n. Index 0 is passed over, and characters from index 256 on
    // are ignored: "0101" sets bits 1 and 3.
    for (qsizetype n = 1; n < 256 && n < s.size(); ++n)
        if (s[n] == QLatin1Char('1')) bits.set(static_cast<size_t>(n));
    return bits;
}

Currency TFormulField::AsCurrency() const
{
    if (FValue.metaType() == QMetaType::fromType<Currency>()) return FValue.value<Currency>();
    QString s = AsString();
    // An empty text is an amount of zero here, whereas AsFloat treats it as a format error.
    if (s.isEmpty()) return Currency{};
    const qsizetype comma = s.indexOf(QLatin1Char(','));
    // Only the first comma becomes a dot: "12,50" is read as 12.50, and a second comma makes
    // readCurrency fail.
    if (comma >= 0) s[comma] = QLatin1Char('.');
    const auto v = readCurrency(s);
    if (!v) badFormat("kwota");
    return *v;
}

void TFormulField::SetAsCurrency(Currency value) { SetValue(QVariant::fromValue(value)); }

double TFormulField::AsDate() const
{
    if (FValue.typeId() == QMetaType::QDateTime) return DelphiTime::fromDateTime(FValue.toDateTime());
    QString s = AsString();
    // A text field must hold a written date; the short forms and serial numbers below are not
    // tried for it. The empty text gives 0.
    if (FDataType == dt_Text) {
        if (const auto d = readDate(s)) return DelphiTime::fromDate(*d);
        if (s.isEmpty()) return 0;
        badFormat("data");
    }
    if (s.contains(QLatin1Char('-')) || s.size() < 5) {
        // Incomplete dates are filled up to the first day: "2015" becomes 01-01-2015, and "7" is
        // taken as a month and becomes 01-7-2000. "13" is refused by readDate because there is no
        // such month.
        if (s.size() == 4) s = QStringLiteral("01-01-") + s;
        else if (s.size() <= 2) s = QStringLiteral("01-") + s + QStringLiteral("-2000");
        if (const auto d = readDate(s)) return DelphiTime::fromDate(*d);
        badFormat("data");
    }
    // Five or more characters without a dash are the serial number itself, so "42000" gives 42000.
    const auto serial = readFloat(s);
    if (!serial) badFormat("data");
    return *serial;
}

void TFormulField::SetAsDate(double serial) { SetValue(QVariant(DelphiTime::toDateTime(serial))); }

double TFormulField::AsFloat() const
{
    if (FValue.typeId() == QMetaType::Double) return FValue.toDouble();
    // A value that is not a double goes through its text, so whole numbers work while a date or an
    // empty text raises the error.
    const auto v = readFloat(AsString());
    if (!v) badFormat("liczba");
    return *v;
}

void TFormulField::SetAsFloat(double value) { SetValue(QVariant(value)); }

qint64 TFormulField::AsNumber() const
{
    // A field without a value gives 0, but one that holds an empty text is a format error.
    if (!FValue.isValid()) return 0;
    if (FValue.typeId() == QMetaType::LongLong) return FValue.toLongLong();
    const QString s = AsString().trimmed();
    bool ok = false;
    const qint64 v = s.toLongLong(&ok, 10);
    if (!ok || s.isEmpty()) badFormat("numer");
    return v;
}

void TFormulField::SetAsNumber(qint64 value) { SetValue(QVariant(value)); }

void TFormulField::DecodeInputValue(const QString& raw)
{
    // Most values are one plain item: the value itself or, as "VV=...", only the visible text.
    if (!raw.isEmpty() && raw[0] != QLatin1Char('"') && !raw.contains(QLatin1Char(','))) {
        // The null pointer says that there is no value, as opposed to an empty one.
        if (isVisibleItem(raw)) setDecoded(nullptr, raw);
        else setDecoded(&raw, {});
        return;
    }
    QStringList items = splitItems(raw);
    // A second item that is not "VV=" means that the commas belong to an unquoted value, so the
    // split is discarded. "a,b,VV=c" is cut at index 3 into "a,b" and "VV=c"; "a,b" with no
    // visible part stays whole.
    if (items.size() >= 2 && !items[1].startsWith(QLatin1String("VV="), Qt::CaseInsensitive)) {
        const qsizetype at = raw.indexOf(QLatin1String(",VV="), 0, Qt::CaseInsensitive);
        if (at < 0) items = QStringList{raw};
        else items = QStringList{raw.left(at), raw.mid(at + 1)};
    }
    qsizetype visible = -1;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (isVisibleItem(items[i])) {
            visible = i;
            break;
        }
    // If the visible text comes first there is no value in front of it, and an empty raw text has
    // no items at all; in both cases the value becomes invalid. A null view means that no visible
    // item was found.
    setDecoded(!items.isEmpty() && visible != 0 ? &items[0] : nullptr,
               visible >= 0 ? QStringView(items[visible]) : QStringView());
}

// Writes the members directly and not through the setters, so decoding does not mark the field as
// modified although its revision moves on.
void TFormulField::setDecoded(const QString* value, QStringView visibleItem)
{
    const QString text = value ? withStandInsReplaced(*value) : QString();
    FValue = value ? QVariant(text) : QVariant();
    FValueVisible.clear();
    FExistValueVisible = false;
    if (!visibleItem.isNull()) {
        const QStringView shown = visibleItem.sliced(visibleItem.indexOf(QLatin1Char('=')) + 1);
        // "VV=" with nothing after it counts as no visible text, and ValueVisible shows the value
        // instead.
        if (!shown.isEmpty()) {
            FValueVisible = shown.toString();
            FExistValueVisible = true;
        }
    }
    FDataType = guessType(text);   // the text AsString gives
    changed();
}

// --- TFormulData ------------------------------------------------------------------------------------------

TFormulData::TFormulData() = default;

TFormulData::~TFormulData()
{
    // Taken rather than copied: nothing reads this form's list from here on.
    const std::vector<TFormulData*> watchers = std::move(FWatchers);
    // watch registers both sides, so every form with a link to this one is in the list. Each drops
    // its links to this form and also stops watching it; otherwise its own destructor would later
    // call into freed memory.
    for (TFormulData* w : watchers) {
        w->forget(this);
        w->unwatch(this);
    }
}

void TFormulData::setMarked(QString& field, const QString& value)
{
    if (field == value) return;
    field = value;
    FModified = true;
}

void TFormulData::SetAliasSymbol(const QString& v) { setMarked(FAliasSymbol, v); }
void TFormulData::SetProjectSymbol(const QString& v) { setMarked(FProjectSymbol, v); }
void TFormulData::SetShortCaption(const QString& v) { setMarked(FShortCaption, v); }
void TFormulData::SetUserShortCaption(const QString& v) { setMarked(FUserShortCaption, v); }

void TFormulData::SetUpperCaseDoc(bool v)
{
    if (v == FUpperCaseDoc) return;
    FUpperCaseDoc = v;
    FModified = true;
}

bool TFormulData::Modified() const
{
    return FModified || std::any_of(FFields.begin(), FFields.end(), [](const auto& f) { return f.Modified(); });
}

void TFormulData::SetModified(bool modified)
{
    FModified = modified;
    // Clearing has to reach the fields because Modified asks them too. Setting marks just the
    // form.
    if (!modified)
        for (auto& f : FFields) f.SetModified(false);
}

TFormulField* TFormulData::Field(int index) const
{
    // An index out of range gives null. The cast hands out a changeable field even from a const
    // form.
    return index >= 0 && index < FieldCount() ? const_cast<TFormulField*>(&FFields[static_cast<size_t>(index)]) : nullptr;
}

TFormulField* TFormulData::GetField(const QString& symbol, bool create)
{
    // The first match wins, so when a symbol was loaded twice the later field is reachable by
    // index only.
    for (auto& f : FFields)
        if (sameText(f.Symbol(), symbol)) return &f;
    if (!create) return nullptr;
    FModified = true;
    return AddField(TFormulField(symbol));
}

QVariant TFormulData::GetFieldValue(const QString& symbol) const
{
    for (const auto& f : FFields)
        if (sameText(f.Symbol(), symbol)) return f.Value();
    // An unknown symbol gives a valid, empty text, while a field that exists without a value gives
    // an invalid QVariant.
    return QVariant(QString());
}

void TFormulData::SetFieldValue(const QString& symbol, const QVariant& value) { GetField(symbol, true)->SetValue(value); }

// The content is moved out and the passed object is freed, so callers must go on with the returned
// pointer and not with their old one.
TFormulField* TFormulData::AddField(std::unique_ptr<TFormulField> field) { return AddField(std::move(*field)); }

TFormulField* TFormulData::AddField(TFormulField&& field)
{
    FFields.push_back(std::move(field));
    return &FFields.back();
}

void TFormulData::watch(TFormulData* form)
{
    // Each side is entered once, however many links there are between the two forms.
    if (std::find(FWatchers.begin(), FWatchers.end(), form) == FWatchers.end()) FWatchers.push_back(form);
    if (std::find(form->FWatchers.begin(), form->FWatchers.end(), this) == form->FWatchers.end())
        form->FWatchers.push_back(this);
}

void TFormulData::unwatch(TFormulData* form)
{
    FWatchers.erase(std::remove(FWatchers.begin(), FWatchers.end(), form), FWatchers.end());
}

// The links behind a removed one move up, so an index returned by AddSubData or AddMainData no
// longer holds after a linked form is gone.
void TFormulData::forget(TFormulData* gone)
{
    auto drop = [gone](Links& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [gone](const auto& l) { return l.second == gone; }), list.end());
    };
    drop(FSubData);
    drop(FMainData);
}

int TFormulData::addLink(Links& list, TFormulData* form)
{
    if (!form) return -1;
    // The alias is copied at this moment, and a later SetAliasSymbol on the linked form does not
    // change the name it is found by. The link goes one way: the other form needs its own call.
    list.emplace_back(form->AliasSymbol(), form);
    watch(form);
    FModified = true;
    return static_cast<int>(list.size()) - 1;
}

void TFormulData::setLink(Links& list, int index, TFormulData* form)
{
    if (!form || index < 0 || index >= static_cast<int>(list.size())) return;
    // Only the pointer is exchanged; the entry is still found under the alias it was added with.
    list[static_cast<size_t>(index)].second = form;
    watch(form);
}

TFormulData* TFormulData::SubData(int index) const
{
    return index >= 0 && index < SubDataCount() ? FSubData[static_cast<size_t>(index)].second : nullptr;
}

const QString& TFormulData::SubDataAlias(int index) const
{
    static const QString none;
    return index >= 0 && index < SubDataCount() ? FSubData[static_cast<size_t>(index)].first : none;
}

void TFormulData::SetSubData(int index, TFormulData* form) { setLink(FSubData, index, form); }

TFormulData* TFormulData::SubDataByAlias(const QString& alias) const
{
    for (const auto& [a, f] : FSubData)
        if (sameText(a, alias)) return f;
    return nullptr;
}

TFormulData* TFormulData::SubDataByID(const QString& id) const
{
    // The pointer needs no test, since addLink and setLink refuse null and forget removes the
    // links of destroyed forms. IDs are compared with regard to case, unlike aliases.
    for (const auto& l : FSubData)
        if (l.second->ID() == id) return l.second;
    return nullptr;
}

int TFormulData::AddSubData(TFormulData* form) { return addLink(FSubData, form); }

TFormulData* TFormulData::MainData(int index) const
{
    return index >= 0 && index < MainDataCount() ? FMainData[static_cast<size_t>(index)].second : nullptr;
}

void TFormulData::SetMainData(int index, TFormulData* form) { setLink(FMainData, index, form); }

TFormulData* TFormulData::MainDatabyAlias(const QString& alias) const
{
    for (const auto& [a, f] : FMainData)
        if (sameText(a, alias)) return f;
    return nullptr;
}

int TFormulData::AddMainData(TFormulData* form) { return addLink(FMainData, form); }

// --- TZestawFormularzy -----------------------------------------------------------------------------------

TZestawFormularzy::~TZestawFormularzy() { Clear(); }

TFormulData* TZestawFormularzy::Items(int index) const
{
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

// The index holds plain pointers, so it is emptied before the forms they point to are freed.
void TZestawFormularzy::Clear()
{
    // Freed one by one so that each leaves the lists of the forms still alive.
    FByID.clear();
    while (!FItems.empty()) FItems.pop_back();
}

bool TZestawFormularzy::Modified() const
{
    return FModified || std::any_of(FItems.begin(), FItems.end(), [](const auto& f) { return f->Modified(); });
}

void TZestawFormularzy::SetModified(bool modified)
{
    FModified = modified;
    if (!modified)
        for (auto& f : FItems) f->SetModified(false);
}

int TZestawFormularzy::AddFormulData(std::unique_ptr<TFormulData> form)
{
    // Kept because the owning pointer is moved into FItems before the function ends.
    TFormulData* added = form.get();
    // Links are made just for main forms that are already in the set; a main form added later does
    // not look for its sub-forms.
    if (!added->MDID().isEmpty()) {
        // Every form of that ID, in the order added (the index holds them so).
        const auto it = FByID.constFind(added->MDID());
        if (it != FByID.constEnd())
            for (TFormulData* main : it.value())
                if (main->ID() == added->MDID()) {
                    // The ID was compared again because the index files a form under the ID it had
                    // when added, which SetID may have changed since. Both directions are linked,
                    // as one call covers one side.
                    main->AddSubData(added);
                    added->AddMainData(main);
                }
    }
    // Entered after the search, so a form whose MDID equals its own ID is not linked to itself.
    FByID[added->ID()].push_back(added);
    FItems.push_back(std::move(form));
    return Count() - 1;
}

namespace {

// Field symbols repeat from form to form: each is built once and shared by the fields that have it.
class SymbolTexts {
public:
    // The views point into lines that outlive this.
    QString text(QStringView symbol)
    {
        auto it = FTexts.constFind(symbol);
        if (it == FTexts.constEnd()) it = FTexts.insert(symbol, symbol.toString());
        return it.value();
    }

private:
    QHash<QStringView, QString> FTexts;
};

// A form as its section of the input file describes it.
std::unique_ptr<TFormulData> readForm(const SectionView& section, SymbolTexts& symbols)
{
    const auto text = [&section](QStringView key) { return section.Value(key).toString(); };
    auto form = std::make_unique<TFormulData>();
    // These setters mark the form as modified like any edit, whereas decoding the field values
    // below leaves the fields unmarked.
    form->SetProjectSymbol(text(u"symbol"));
    form->SetAliasSymbol(text(u"alias"));
    const QString name = text(u"name");
    // A section without a name shows its symbol in both captions.
    form->SetUserShortCaption(name.isEmpty() ? form->ProjectSymbol() : name);
    form->SetShortCaption(form->UserShortCaption());
    form->SetID(text(u"ID"));
    form->SetMDID(text(u"MDID"));
    form->SetTypeID(text(u"Type"));
    form->SetDigXName(text(u"DIGXName"));
    form->SetDigXNameZ(text(u"DIGXNameZ"));
    form->SetPackID(text(u"PackID"));
    bool ok = false;
    // A missing key, a text or a number other than 1 all give false.
    form->SetKorekta(section.Value(u"Korekta").toInt(&ok) == 1 && ok);
    form->ReserveFields(static_cast<int>(std::count_if(section.Entries.begin(), section.Entries.end(),
                                                       [](const auto& entry) { return isFieldKey(entry.first); })));
    // The leading P is dropped, so "P12=5" becomes the field "12" with the value 5. AddField does
    // not look for an existing symbol, which saves a search per field and keeps repeated keys as
    // separate fields.
    for (const auto& [key, value] : section.Entries)
        if (isFieldKey(key)) form->AddField(TFormulField(symbols.text(key.sliced(1))))->DecodeInputValue(value.toString());
    return form;
}

} // namespace

void TZestawFormularzy::LoadFromStrings(const QStringList& lines)
{
    // The two groups keep the file's order within themselves. A sub-form whose MDID names another
    // sub-form is therefore linked only if that one comes earlier in the file. The set is not
    // cleared first, so the forms add to what it already holds.
    std::vector<std::unique_ptr<TFormulData>> mainForms, subForms;
    {
        // Views into the lines, gone before the forms join the set.
        const std::vector<SectionView> sections = parseSections(lines);
        SymbolTexts symbols;
        for (const SectionView& section : sections) {
            // Other sections of the file are passed over; the prefix is matched in any case.
            if (!section.Name.startsWith(u"FORM_", Qt::CaseInsensitive)) continue;
            std::unique_ptr<TFormulData> form = readForm(section, symbols);
            (form->MDID().isEmpty() ? mainForms : subForms).push_back(std::move(form));
        }
    }
    // Main forms join first, so that every sub-form finds its main form.
    for (auto* forms : {&mainForms, &subForms})
        for (auto& form : *forms) AddFormulData(std::move(form));
}

// --- the input file --------------------------------------------------------------------------------------

QString TInputIniSection::Value(const QString& key) const
{
    for (const auto& [k, v] : Entries)
        if (sameText(k, key)) return v;
    return {};
}

std::vector<TInputIniSection> ParseInputIni(const QStringList& lines)
{
    std::vector<TInputIniSection> sections;
    // The views are copied into texts of their own, so the result does not depend on lines
    // afterwards.
    for (const SectionView& view : parseSections(lines)) {
        TInputIniSection& section = sections.emplace_back();
        section.Name = view.Name.toString();
        section.Entries.reserve(view.Entries.size());
        for (const auto& [key, value] : view.Entries) section.Entries.emplace_back(key.toString(), value.toString());
    }
    return sections;
}

namespace {
// Lines ending in CR LF, LF or CR; no last, empty line after a final line end. One pass: replacing the
// line ends first moves the rest of the text at every replacement, which grows with the square of the size.
QStringList splitLines(QStringView text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r') continue;
        lines.append(text.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The rest after the last line end is a line as well. "a" with one line end leaves an empty
    // rest that is removed, with two line ends one empty line remains, and an empty text gives no
    // lines.
    lines.append(text.sliced(start).toString());
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}
} // namespace

QStringList DecodeInputText(const QByteArray& bytes, const QString& fileName)
{
    // Decoding errors show the file's name without its folder.
    const QString shown = QFileInfo(fileName).fileName();
    auto undecodable = [&](const QString& coding) {
        return AppError(QStringLiteral("Plik danych \"%1\" nie zawiera poprawnego tekstu %2.").arg(shown, coding));
    };
    // The input file's rule: a byte-order mark selects UTF-8 or UTF-16, without one the text is
    // Windows-1250. Text not well formed in its coding is refused (a lone surrogate too: it would later
    // become "?" without a word).
    const TextEncoding::Decoded decoded = TextEncoding::decode(bytes, {TextEncoding::Utf8When::ByteOrderMark, true});
    switch (decoded.coding) {
    case TextEncoding::Coding::Windows1250:
        // Windows-1250 is also what a file without a byte-order mark falls into, whatever it
        // contains. A zero byte does not occur in text of that coding and points to binary data or
        // to UTF-16 without its mark.
        if (bytes.contains('\0'))
            throw AppError(QStringLiteral("Plik danych \"%1\" nie jest plikiem tekstowym.").arg(shown));
        break;
    case TextEncoding::Coding::Utf8:
        if (!decoded.wellFormed) throw undecodable(QStringLiteral("UTF-8"));
        break;
    case TextEncoding::Coding::Utf16LE:
    case TextEncoding::Coding::Utf16BE:
        if (!decoded.wellFormed) throw undecodable(QStringLiteral("UTF-16"));
        break;
    }
    return splitLines(decoded.text);
}

QStringList ReadInputFileLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można odczytać pliku danych \"%1\": %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it could get and does not report a failure itself. Without this test a
    // file that broke off halfway would pass for a complete one.
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Nie można odczytać pliku danych \"%1\": %2").arg(fileName, file.errorString()));
    return DecodeInputText(bytes, fileName);
}
