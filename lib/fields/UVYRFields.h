#pragma once
// The program's field classes as plain value objects, for a table model and for a line edit: numeric
// fields that take a small formula instead of a number and keep it, round to a set number of decimals
// in one of three ways and check amounts (no negative amounts, whole złoty) with an error text and a
// severity; date and time fields that show a chosen text for an empty or placeholder date and give
// Polish messages for bad input. Amounts are held as Currency; roundings are exact decimal.
//
// Qt has no datasets: the formula and the error text are always kept in the field object (there are no
// companion fields to keep them in), and there is no process-wide default field class to install.
#include "lib/fields/FieldNumbers.h"
#include "platform/DelphiTime.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

enum TErrorRange { er_None, er_Info, er_Low, er_Mid, er_High };
enum TRoundType { rt_None, rt_Round, rt_RoundUp, rt_Trunc };
enum TFloatFieldErrType { ffet_none, ffet_formula, ffet_negative, ffet_currformat };

// Formats every field uses (the user's settings on the original system).
struct TFieldFormats {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QChar(0x00A0);
    int CurrencyDecimals = 2;
    QString ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    QString ShortTimeFormat = QStringLiteral("HH:mm");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    static TFieldFormats& instance();
};

class IVYRField {
public:
    virtual ~IVYRField() = default;
    virtual QString GetErrorText() const = 0;
    virtual QString GetFormula() const = 0;
    virtual TErrorRange GetErrorRange() const = 0;
};

// What every field has: a name, a null state and its texts.
class TVYRField {
public:
    explicit TVYRField(QString fieldName = {}) : FieldName(std::move(fieldName)) {}
    virtual ~TVYRField() = default;
    QString FieldName;
    virtual bool IsNull() const = 0;
    virtual void Clear() = 0;
    // Display text (display true) or the text to edit.
    virtual QString GetText(bool display) const = 0;
    QString DisplayText() const { return GetText(true); }
    // Entry of a text; raises AppError with a Polish message where the field refuses the text.
    virtual void SetAsString(const QString& text) = 0;
};

// A field holding one optional value of type T, with neither an error nor a formula.
template <class T>
class TVYRPlainField : public TVYRField, public IVYRField {
public:
    using TVYRField::TVYRField;
    bool IsNull() const override { return !FValue.has_value(); }
    void Clear() override { FValue.reset(); }
    QString GetErrorText() const override { return {}; }
    QString GetFormula() const override { return {}; }
    TErrorRange GetErrorRange() const override { return er_None; }

protected:
    std::optional<T> FValue;
};

class TVYRStringField : public TVYRPlainField<QString> {
public:
    using TVYRPlainField::TVYRPlainField;
    QString GetText(bool) const override { return FValue.value_or(QString()); }
    void SetAsString(const QString& text) override { FValue = text; }
    QString AsString() const { return FValue.value_or(QString()); }
};

class TVYRIntegerField : public TVYRPlainField<qint64> {
public:
    using TVYRPlainField::TVYRPlainField;
    QString GetText(bool) const override { return FValue ? QString::number(*FValue) : QString(); }
    // "\"x\" nie jest poprawną liczbą całkowitą." for a text that is no whole number.
    void SetAsString(const QString& text) override;
    qint64 AsInteger() const { return FValue.value_or(0); }
    void SetAsInteger(qint64 v) { FValue = v; }
};

class TVYRBooleanField : public TVYRPlainField<bool> {
public:
    using TVYRPlainField::TVYRPlainField;
    // "Tak" / "Nie".
    QString GetText(bool) const override;
    // "Tak", "T", "True", "1" / "Nie", "N", "False", "0", any case.
    void SetAsString(const QString& text) override;
    bool AsBoolean() const { return FValue.value_or(false); }
    void SetAsBoolean(bool v) { FValue = v; }
};

class TVYRFloatField : public TVYRField, public IVYRField {
public:
    using TOnCalcEvent = std::function<void(TVYRFloatField* sender, QString& formula, bool err)>;

    // A field marked as currency starts with the user's currency decimals, any other with -1.
    explicit TVYRFloatField(QString fieldName = {}, bool currency = false);

    static inline const QString kFormulaError = QStringLiteral("Błędnie wpisana liczba lub działanie.");
    static inline const QString kAmountFormulaError = QStringLiteral("Błędnie wpisana kwota lub działanie.");

    bool AutoCalc() const { return FAutoCalc; }
    // On: "(", ")", "*" and "/" become valid characters; off: the characters of creation come back.
    void SetAutoCalc(bool on);
    int Decimal() const { return FDecimal; }
    virtual void SetDecimal(int decimals) { FDecimal = decimals; }
    bool IntFields = true;   // no companion fields exist here; kept for callers that set it
    bool RoundDec = true;
    TRoundType RoundType = rt_None;
    TOnCalcEvent OnCalc;
    bool AlwaysVisibleIncorrectFormula = true;
    bool currency() const { return FCurrency; }

    QString AsFormula;
    QString ErrorText;
    TFloatFieldErrType err = ffet_none;
    TErrorRange FErrorRange = er_None;

    // The characters a line edit lets through.
    const QString& ValidChars() const { return FValidChars; }

    bool IsNull() const override { return !FValue.has_value(); }
    // Clears the value, the error and the formula.
    void Clear() override;
    QString GetText(bool display) const override;
    // Editing state for GetText: the formula is what is edited.
    bool Editing = false;
    void SetAsString(const QString& text) override;
    // Stores a value, rounding it; clears the formula.
    virtual void SetAsFloat(double value);
    void SetAsCurrency(Currency value);
    double GetAsFloat() const;
    Currency GetAsCurrency() const;
    // The stored value exactly.
    std::optional<ExactDecimal> Value() const { return FValue; }

    // The rounding of a value by Decimal and RoundType; nothing when the result leaves the range.
    std::optional<ExactDecimal> Rounded(ExactDecimal value) const;

    QString GetErrorText() const override { return ErrorText; }
    QString GetFormula() const override { return AsFormula; }
    TErrorRange GetErrorRange() const override { return FErrorRange; }

protected:
    virtual void DoOnCalc(bool hadError);
    // Rounds and stores; sets the formula error when the value leaves the range (and gives false).
    virtual bool storeValue(ExactDecimal value);
    void setError(TFloatFieldErrType type, TErrorRange range, const QString& text);
    void clearError() { setError(ffet_none, er_None, {}); }
    // Text of the value with the user's decimal separator and no grouping.
    QString plainText() const;

    std::optional<ExactDecimal> FValue;
    int FDecimal;
    bool FCurrency;

private:
    bool FAutoCalc = false;
    QString FValidChars;
    QString FCreationValidChars;
};

class TVYRCurrencyField : public TVYRFloatField {
public:
    explicit TVYRCurrencyField(QString fieldName = {});

    static inline const QString kNegativeError = QStringLiteral("Kwota nie powinna być ujemna.");
    static inline const QString kWholeZlotyError = QStringLiteral("Należy wpisać kwotę zaokrągloną do pełnych złotych.");

    bool AcceptNegative = true;
    bool CurrAutoDisplayFormat() const { return FCurrAutoDisplayFormat; }
    void SetCurrAutoDisplayFormat(bool on);
    bool CurrAutoEditFormat() const { return FCurrAutoEditFormat; }
    void SetCurrAutoEditFormat(bool on);
    bool AddCurrSymbol = false;
    int OldDecimal() const { return FOldDecimal; }

    // ",#0.00" and the like, " zł" appended with AddCurrSymbol; "" for a negative Decimal.
    virtual QString GetDisplayFormat() const;
    // "#0.00" and the like; "" for a negative Decimal.
    virtual QString GetEditFormat() const;
    // The formats in force (set by the automatic formats).
    QString DisplayFormat;
    QString EditFormat;

    void SetDecimal(int decimals) override;
    void SetAsFloat(double value) override;
    void SetAsString(const QString& text) override;
    QString GetText(bool display) const override;

protected:
    bool storeValue(ExactDecimal value) override;

private:
    void checkAmount();
    void wholeZlotyCheck(const QString& text);
    void applyFormats();

    bool FCurrAutoDisplayFormat = false;
    bool FCurrAutoEditFormat = false;
    int FOldDecimal = -1;
    bool FCheckingText = false;   // the whole-złoty check of an entered text is done already
};

// Formats an exact value by a display or edit format of the kinds the currency field makes
// ("#0", "#0.00", ",#0.00", ",#0.00 zł").
QString FormatAmount(const QString& format, ExactDecimal value);

class TVYRDateTimeField : public TVYRField {
public:
    using TVYRField::TVYRField;
    static inline const QString kDefaultNullDateText = QStringLiteral("<brak daty>");

    QString NullDateText = kDefaultNullDateText;
    QString NullDateValue() const { return FNullDateValue; }
    // Read as year, month, day: a number, any one character, a number, any one character, a number;
    // "Nieprawidłowa data" when it does not read or is no date. Kept as yyyy-MM-dd.
    void SetNullDateValue(const QString& text);
    // The date by that rule, or nothing.
    static std::optional<QDate> ReadRuleDate(const QString& text);

    bool IsNull() const override { return !FValue.has_value(); }
    void Clear() override { FValue.reset(); }
    QString GetText(bool display) const override;
    void SetAsString(const QString& text) override;
    // A display text: the null-date text stores its date when it reads as one, else empties the field.
    void SetDisplayText(const QString& text);
    std::optional<QDateTime> AsDateTime() const { return FValue; }
    void SetAsDateTime(const QDateTime& value) { FValue = value; }

protected:
    // Whether a value on the placeholder date shows the null text (a time field's values all carry the
    // day 1899-12-30, so there it would hide every time).
    virtual bool placeholderDateCounts() const { return true; }
    virtual QString platformText(const QDateTime& value) const;
    virtual std::optional<QDateTime> platformRead(const QString& text) const;
    virtual QString badInputMessage(const QString& text) const;
    std::optional<QDateTime> FValue;

private:
    QString FNullDateValue = QStringLiteral("1899-12-30");
};

class TVYRDateField : public TVYRDateTimeField {
public:
    using TVYRDateTimeField::TVYRDateTimeField;
    std::optional<QDate> AsDate() const { return FValue ? std::optional<QDate>(FValue->date()) : std::nullopt; }
    void SetAsDate(const QDate& d) { FValue = QDateTime(d, QTime(0, 0)); }

protected:
    QString platformText(const QDateTime& value) const override;
    std::optional<QDateTime> platformRead(const QString& text) const override;
    QString badInputMessage(const QString& text) const override;
};

class TVYRTimeField : public TVYRDateTimeField {
public:
    using TVYRDateTimeField::TVYRDateTimeField;

protected:
    bool placeholderDateCounts() const override { return false; }
    QString platformText(const QDateTime& value) const override;
    std::optional<QDateTime> platformRead(const QString& text) const override;
    QString badInputMessage(const QString& text) const override;
};
