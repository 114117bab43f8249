/*
 * Turns typed text into field values and back into text for display or editing. A numeric entry is
 * read first, then storeValue rounds and stores it, the currency override checks the stored
 * amount, and DoOnCalc shows the kept formula to the handler. Bad integers, Booleans, dates and
 * plain numbers throw AppError, while a formula that does not read stores zero and sets an error
 * on the field. Date entries go through platformRead and platformText, which the date and time
 * classes override. Separators, currency decimals and date formats come from one shared
 * TFieldFormats object.
 */
#include "lib/fields/UVYRFields.h"

#include "platform/Error.h"

#include <QRegularExpression>

TFieldFormats& TFieldFormats::instance()
{
    // Fields look the formats up when they make or read a text, so a change shows at once; a
    // currency field's Decimal, though, is copied from CurrencyDecimals at creation.
    static TFieldFormats formats;
    return formats;
}

namespace {
const QString kFormulaChars = QStringLiteral("()*/");

// Below this a currency field's amount counts as negative: a rounding residue does not.
const ExactDecimal kNegativeLimit = ExactDecimal::fromScaled(-1, 6);
} // namespace

// --- integer and Boolean ---------------------------------------------------------------------------

void TVYRIntegerField::SetAsString(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    bool ok = false;
    // A number beyond 64 bits fails here too, and the throw leaves the earlier value in place.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) throw AppError(QStringLiteral("\"%1\" nie jest poprawną liczbą całkowitą.").arg(text));
    FValue = v;
}

QString TVYRBooleanField::GetText(bool) const
{
    if (!FValue) return {};
    return *FValue ? QStringLiteral("Tak") : QStringLiteral("Nie");
}

void TVYRBooleanField::SetAsString(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty()) Clear();
    else if (t == QLatin1String("TAK") || t == QLatin1String("T") || t == QLatin1String("TRUE") || t == QLatin1String("1")) FValue = true;
    else if (t == QLatin1String("NIE") || t == QLatin1String("N") || t == QLatin1String("FALSE") || t == QLatin1String("0")) FValue = false;
    else throw AppError(QStringLiteral("\"%1\" nie jest poprawną wartością logiczną.").arg(text));
}

// --- float ---------------------------------------------------------------------------------------

TVYRFloatField::TVYRFloatField(QString fieldName, bool currency)
    : TVYRField(std::move(fieldName)), FDecimal(currency ? TFieldFormats::instance().CurrencyDecimals : -1),
      FCurrency(currency)
{
    FCreationValidChars = QStringLiteral("+-0123456789,.Ee");
    FValidChars = FCreationValidChars + kFormulaChars;
}

void TVYRFloatField::SetAutoCalc(bool on)
{
    FAutoCalc = on;
    if (on) {
        // Only missing characters are added, so turning this on twice does not repeat them.
        for (QChar c : kFormulaChars)
            if (!FValidChars.contains(c)) FValidChars += c;
    } else {
        FValidChars = FCreationValidChars;
    }
}

void TVYRFloatField::setError(TFloatFieldErrType type, TErrorRange range, const QString& text)
{
    err = type;
    FErrorRange = range;
    ErrorText = text;
}

void TVYRFloatField::Clear()
{
    FValue.reset();
    clearError();
    AsFormula.clear();
}

std::optional<ExactDecimal> TVYRFloatField::Rounded(ExactDecimal value) const
{
    using Rounding = ExactDecimal::Rounding;
    const int d = FDecimal;
    ExactDecimal r = value;
    // Outside this range Decimal is ignored and only the four-decimal limit below applies. The -1
    // of a field not marked as currency lies inside it.
    if (d <= 12 && d >= -20) {
        if (RoundType == rt_Trunc) {
            // Truncation skips the first rounding: with two decimals 2.999999 becomes 2.99.
            r = value.rounded(d, Rounding::TowardZero);
        } else {
            // To four more decimals first, so that a binary 234.4999999 reads as 234.5; rt_RoundUp then
            // goes away from zero on any fraction left.
            const ExactDecimal near = value.rounded(d + 4, Rounding::HalfEven);
            // With rt_RoundUp and two decimals, 1.230001 gives 1.24, but 1.2300001 is first taken
            // to 1.230000 and gives 1.23. rt_None would take the rt_RoundUp path, so storeValue
            // tests for it before calling.
            r = near.rounded(d, RoundType == rt_Round ? Rounding::HalfAwayFromZero : Rounding::AwayFromZero);
        }
    }
    // Held with four decimals.
    const auto held = r.toCurrency();
    if (!held) return std::nullopt;
    return ExactDecimal::fromCurrency(*held);
}

bool TVYRFloatField::storeValue(ExactDecimal value)
{
    // Without rounding the value keeps up to twelve decimals instead of four.
    if (RoundDec && RoundType != rt_None) {
        const auto r = Rounded(value);
        if (!r) {
            // The failed field holds zero, not null, so IsNull alone does not show the failure;
            // the error does.
            FValue = ExactDecimal();
            setError(ffet_formula, er_High, FCurrency ? kAmountFormulaError : kFormulaError);
            return false;
        }
        // Success leaves err untouched. SetAsString clears it before it gets here.
        FValue = *r;
        return true;
    }
    FValue = value;
    return true;
}

void TVYRFloatField::SetAsFloat(double value)
{
    // NaN, infinity and values out of range give nothing and end as zero with a formula error.
    const auto exactValue = FieldNumbers::fromDouble(value);
    AsFormula.clear();
    if (!exactValue) {
        FValue = ExactDecimal();
        setError(ffet_formula, er_High, FCurrency ? kAmountFormulaError : kFormulaError);
        return;
    }
    storeValue(*exactValue);
}

void TVYRFloatField::SetAsCurrency(Currency value)
{
    AsFormula.clear();
    // storeValue is virtual, so a currency field also runs its amount checks from here.
    storeValue(ExactDecimal::fromCurrency(value));
}

double TVYRFloatField::GetAsFloat() const { return FValue ? FValue->toDouble().value_or(0.0) : 0.0; }

Currency TVYRFloatField::GetAsCurrency() const
{
    if (!FValue) return Currency{};
    // A null field and a value that does not convert both read as zero; IsNull tells the first
    // case apart.
    return FValue->toCurrency().value_or(Currency{});
}

QString TVYRFloatField::plainText() const
{
    return FValue ? FValue->toString(TFieldFormats::instance().DecimalSeparator) : QString();
}

QString TVYRFloatField::GetText(bool display) const
{
    if (!AsFormula.isEmpty()) {
        if (!display && Editing && FAutoCalc) return AsFormula;
        // The wrong formula is shown in place of the zero stored for it.
        if (display && err == ffet_formula && AlwaysVisibleIncorrectFormula) return AsFormula;
    }
    return plainText();
}

void TVYRFloatField::DoOnCalc(bool hadError)
{
    // The handler gets a copy it may change. A changed formula replaces the kept text but is not
    // evaluated again, so the value stays as it was.
    QString formula = AsFormula;
    if (OnCalc) OnCalc(this, formula, hadError);
    // Set after the handler has run, so a text it put in ErrorText survives, and an emptied one
    // falls back to the general message.
    if (hadError) setError(ffet_formula, er_High, ErrorText.isEmpty() ? kFormulaError : ErrorText);
    if (formula != AsFormula) AsFormula = formula;
}

void TVYRFloatField::SetAsString(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    if (!FAutoCalc) {
        clearError();
        const auto v = FieldNumbers::parse(text);
        if (!v) throw AppError(QStringLiteral("\"%1\" nie jest poprawną liczbą.").arg(text));
        AsFormula.clear();
        storeValue(*v);
        return;
    }
    const auto v = EvaluateFormula(text);
    if (v) {
        clearError();
        storeValue(*v);
    } else {
        FValue = ExactDecimal();
        setError(ffet_formula, er_High, FCurrency ? kAmountFormulaError : kFormulaError);
    }
    // Kept for a plain number and for a text that did not read as well, so editing resumes from
    // what was typed. It must follow the evaluation, not replace it.
    AsFormula = text;
    // err is tested rather than v, because a formula that reads can still fail in storeValue when
    // rounding leaves the range.
    DoOnCalc(err == ffet_formula);
}

// --- currency ------------------------------------------------------------------------------------

TVYRCurrencyField::TVYRCurrencyField(QString fieldName) : TVYRFloatField(std::move(fieldName), true) {}

QString TVYRCurrencyField::GetDisplayFormat() const
{
    QString f;
    // Two decimals give ",#0.00". A negative Decimal leaves the format empty, without a currency
    // symbol, and GetText then uses its own default.
    if (FDecimal == 0) f = QStringLiteral(",#0");
    else if (FDecimal > 0) f = QStringLiteral(",#0.") + QString(FDecimal, QLatin1Char('0'));
    if (AddCurrSymbol && !f.isEmpty()) f += QStringLiteral(" zł");
    return f;
}

QString TVYRCurrencyField::GetEditFormat() const
{
    if (FDecimal == 0) return QStringLiteral("#0");
    if (FDecimal > 0) return QStringLiteral("#0.") + QString(FDecimal, QLatin1Char('0'));
    return {};
}

void TVYRCurrencyField::applyFormats()
{
    if (!FCurrency) return;
    // AddCurrSymbol is a plain member, so a change to it reaches DisplayFormat only when the
    // formats are applied again. Turning the automatic format off keeps the last one.
    if (FCurrAutoDisplayFormat) DisplayFormat = GetDisplayFormat();
    if (FCurrAutoEditFormat) EditFormat = GetEditFormat();
}

void TVYRCurrencyField::SetCurrAutoDisplayFormat(bool on)
{
    FCurrAutoDisplayFormat = on;
    applyFormats();
}

void TVYRCurrencyField::SetCurrAutoEditFormat(bool on)
{
    FCurrAutoEditFormat = on;
    applyFormats();
}

void TVYRCurrencyField::SetDecimal(int decimals)
{
    // The stored value is not rounded again; the new count works on the next value stored.
    FDecimal = decimals;
    applyFormats();
}

void TVYRCurrencyField::wholeZlotyCheck(const QString& text)
{
    const bool noSeparator = !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('.'));
    // Passes a field that was never a whole-złoty one, or a text without a separator. FOldDecimal
    // is -1 until the first failure and 0 from then on, which marks the field as whole-złoty while
    // Decimal is temporarily 2.
    if ((FDecimal != 0 && FOldDecimal != 0) || noSeparator) {
        if (FOldDecimal != -1 && FOldDecimal != FDecimal) {
            SetDecimal(FOldDecimal);
            if (err == ffet_currformat) clearError();
        }
        return;
    }
    // On a field with Decimal 0, "12,50" switches to two decimals and sets a mild error, so the
    // grosze stay visible. A later "12" takes the branch above, which brings Decimal back to 0 and
    // clears the error.
    FOldDecimal = 0;
    if (FDecimal != 2) SetDecimal(2);
    setError(ffet_currformat, er_Low, kWholeZlotyError);
}

void TVYRCurrencyField::checkAmount()
{
    if (!AcceptNegative) {
        // The comparison is strict: a value equal to the limit still passes.
        const bool negative = FValue && *FValue < kNegativeLimit;
        // There is one error slot, so this replaces a whole-złoty error. The next line clears
        // nothing but its own kind, which lets a whole-złoty error stand beside a valid amount.
        if (negative) setError(ffet_negative, er_Mid, kNegativeError);
        else if (err == ffet_negative) clearError();
        return;
    }
    if (FCurrAutoDisplayFormat && FCurrAutoEditFormat && !FCheckingText) wholeZlotyCheck(plainText());
}

bool TVYRCurrencyField::storeValue(ExactDecimal value)
{
    // Only a value that could not be stored skips the checks: a formula error left by an earlier
    // entry must not hide a negative amount.
    if (!TVYRFloatField::storeValue(value)) return false;
    checkAmount();
    return true;
}

// The amount checks still run, since the base method calls the overridden storeValue.
void TVYRCurrencyField::SetAsFloat(double value) { TVYRFloatField::SetAsFloat(value); }

void TVYRCurrencyField::SetAsString(const QString& text)
{
    // Without formulas the base method does the work, and checkAmount then judges the whole-złoty
    // rule by the value's own text.
    if (text.trimmed().isEmpty() || !AutoCalc()) {
        TVYRFloatField::SetAsString(text);
        return;
    }
    const auto v = EvaluateFormula(text);
    if (v) {
        clearError();
        // The whole-złoty check looks at what was typed, not at the value's text, whether or not
        // negative amounts are accepted.
        if (FCurrAutoDisplayFormat && FCurrAutoEditFormat) wholeZlotyCheck(text);
        // Keeps checkAmount from repeating the check on the stored value. A typed "12,00" fails
        // it, but the value's text may read "12" and would undo both the error and the change of
        // Decimal. The check on the typed text comes before storing, so that the rounding uses the
        // Decimal it chose.
        FCheckingText = true;
        storeValue(*v);
        FCheckingText = false;
    } else {
        // Nothing goes through storeValue here, so Decimal and the formats stay as they were.
        FValue = ExactDecimal();
        setError(ffet_formula, er_High, kAmountFormulaError);
    }
    AsFormula = text;
    // A negative amount or a whole-złoty error counts as no formula error, so the handler gets
    // false for them.
    DoOnCalc(err == ffet_formula);
}

QString TVYRCurrencyField::GetText(bool display) const
{
    if (!AsFormula.isEmpty() &&
        ((!display && Editing && AutoCalc()) || (display && err == ffet_formula && AlwaysVisibleIncorrectFormula)))
        return AsFormula;
    if (!FValue) return {};
    const QString& format = display ? DisplayFormat : EditFormat;
    if (!format.isEmpty()) return FormatAmount(format, *FValue);
    // With the default settings 1234.5 shows as "1 234,50 zł", the blank being a no-break space.
    if (display) {
        const int decimals = TFieldFormats::instance().CurrencyDecimals;
        return FormatAmount(QStringLiteral(",#0.") + QString(decimals, QLatin1Char('0')) + QStringLiteral(" zł"), *FValue);
    }
    return plainText();
}

QString FormatAmount(const QString& format, ExactDecimal value)
{
    // The groups are the grouping comma, the zeros that count the decimals, and the suffix. A
    // format of another shape is ignored and the value is written plainly.
    static const QRegularExpression re(QStringLiteral("^(,?)#0(?:\\.(0*))?(.*)$"));
    const QRegularExpressionMatch m = re.match(format);
    const TFieldFormats& formats = TFieldFormats::instance();
    if (!m.hasMatch()) return value.toString(formats.DecimalSeparator);
    const int decimals = std::min<int>(static_cast<int>(m.captured(2).size()), FieldNumbers::kDecimals);
    QString out = value.rounded(decimals, ExactDecimal::Rounding::HalfAwayFromZero).toFixed(decimals, formats.DecimalSeparator);
    if (!m.captured(1).isEmpty()) {
        const qsizetype start = out.startsWith(QLatin1Char('-')) ? 1 : 0;
        const qsizetype point = decimals > 0 ? out.lastIndexOf(formats.DecimalSeparator) : out.size();
        // Works from right to left, so that an insertion does not move the places still to come.
        // For "-1234567,00" the point is at 8 and separators go in at 5 and 2, giving "-1 234
        // 567,00". Stopping at start avoids a separator right after the sign or at the front.
        for (qsizetype at = point - 3; at > start; at -= 3) out.insert(at, formats.ThousandSeparator);
    }
    return out + m.captured(3);
}

// --- dates and times -----------------------------------------------------------------------------

std::optional<QDate> TVYRDateTimeField::ReadRuleDate(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\D(\\d+)\\D(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool okY = false, okM = false, okD = false;
    const int y = m.captured(1).toInt(&okY), mo = m.captured(2).toInt(&okM), d = m.captured(3).toInt(&okD);
    // A run of digits too long for an int fails here; a date such as 2024-02-30 fails below.
    if (!okY || !okM || !okD) return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

void TVYRDateTimeField::SetNullDateValue(const QString& text)
{
    const auto date = ReadRuleDate(text);
    if (!date) throw AppError(QStringLiteral("Nieprawidłowa data"));
    // One fixed form lets GetText compare texts: "2024/1/5" is kept as "2024-01-05".
    FNullDateValue = date->toString(QStringLiteral("yyyy-MM-dd"));
}

QString TVYRDateTimeField::GetText(bool display) const
{
    if (display) {
        if (!FValue) return NullDateText;
        // The time of day plays no part in the comparison. With an empty NullDateText the
        // placeholder shows as an ordinary date, and the text to edit shows the real date in
        // either case.
        if (!NullDateText.isEmpty() && placeholderDateCounts() &&
            FValue->date().toString(QStringLiteral("yyyy-MM-dd")) == FNullDateValue)
            return NullDateText;
    }
    return FValue ? platformText(*FValue) : QString();
}

void TVYRDateTimeField::SetAsString(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    const auto v = platformRead(text.trimmed());
    if (!v) throw AppError(badInputMessage(text));
    FValue = *v;
}

void TVYRDateTimeField::SetDisplayText(const QString& text)
{
    if (!NullDateText.isEmpty() && text == NullDateText) {
        // The default "<brak daty>" does not read as a date and empties the field; a null text of
        // "1899-12-30" would store that day at midnight.
        const auto date = ReadRuleDate(text);
        if (date) FValue = QDateTime(*date, QTime(0, 0));
        else Clear();
        return;
    }
    SetAsString(text);
}

QString TVYRDateTimeField::platformText(const QDateTime& value) const
{
    const TFieldFormats& f = TFieldFormats::instance();
    // Midnight is left out of the text, and platformRead takes a date without a time as midnight,
    // so the value survives editing.
    if (value.time() == QTime(0, 0)) return value.date().toString(f.ShortDateFormat);
    return value.toString(f.ShortDateFormat + QLatin1Char(' ') + f.LongTimeFormat);
}

namespace {
std::optional<QDate> readDate(const QString& text)
{
    // The first format that fits wins, so the user's own format decides a text that could be read
    // in several ways.
    for (const QString& format : {TFieldFormats::instance().ShortDateFormat, QStringLiteral("yyyy-MM-dd"),
                                  QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("dd-MM-yyyy")}) {
        const QDate d = QDate::fromString(text, format);
        if (d.isValid()) return d;
    }
    return std::nullopt;
}
std::optional<QTime> readTime(const QString& text)
{
    // "9:05" needs the last format here when the user's formats want two-digit hours; its seconds
    // become zero.
    for (const QString& format : {TFieldFormats::instance().LongTimeFormat, TFieldFormats::instance().ShortTimeFormat,
                                  QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime t = QTime::fromString(text, format);
        if (t.isValid()) return t;
    }
    return std::nullopt;
}
} // namespace

std::optional<QDateTime> TVYRDateTimeField::platformRead(const QString& text) const
{
    // The first blank ends the date part, so a date format must not contain one.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const auto date = readDate(blank < 0 ? text : text.left(blank));
    if (!date) return std::nullopt;
    if (blank < 0) return QDateTime(*date, QTime(0, 0));
    const auto time = readTime(text.mid(blank + 1).trimmed());
    // A bad time refuses the whole text instead of falling back to midnight.
    if (!time) return std::nullopt;
    return QDateTime(*date, *time);
}

QString TVYRDateTimeField::badInputMessage(const QString& text) const
{
    return QStringLiteral("\"%1\" nie jest poprawną datą i czasem.").arg(text);
}

QString TVYRDateField::platformText(const QDateTime& value) const
{
    // A time stored through SetAsDateTime stays in the value but does not show.
    return value.date().toString(TFieldFormats::instance().ShortDateFormat);
}

std::optional<QDateTime> TVYRDateField::platformRead(const QString& text) const
{
    const auto date = readDate(text);
    if (!date) return std::nullopt;
    return QDateTime(*date, QTime(0, 0));
}

QString TVYRDateField::badInputMessage(const QString&) const
{
    // The message names the format to use, not the text typed.
    return QStringLiteral("Błąd daty ! Wpisz datę w formacie: %1.").arg(TFieldFormats::instance().ShortDateFormat);
}

QString TVYRTimeField::platformText(const QDateTime& value) const
{
    return value.time().toString(TFieldFormats::instance().LongTimeFormat);
}

std::optional<QDateTime> TVYRTimeField::platformRead(const QString& text) const
{
    const auto time = readTime(text);
    if (!time) return std::nullopt;
    // Day zero of Delphi's TDateTime carries the time; platformText leaves the day out.
    return QDateTime(QDate(1899, 12, 30), *time);
}

QString TVYRTimeField::badInputMessage(const QString&) const
{
    // The message names the short format, although readTime accepts seconds too.
    return QStringLiteral("Wpisany tekst nie jest prawidłowym czasem. Wpisz czas w formacie: %1.")
        .arg(TFieldFormats::instance().ShortTimeFormat);
}
