#pragma once
// The set of filled forms handed to the program in its input file: TZestawFormularzy (the set),
// TFormulData (one filled form) and TFormulField (one field value with its typed readings).
// The set owns its forms, a form owns its fields; sub-form and main-form links are borrowed.
#include "platform/DelphiTime.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <bitset>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum TDataType { dt_Text, dt_Currency, dt_Percent, dt_Number, dt_Date, dt_Float, dt_Bits, dt_Boolean, dt_Unknown };

// Small integers 0 to 255, one bit each.
using TBits = std::bitset<256>;

// Method of taxation (used by the main window).
enum TSposobOpodatkowania {
    so_brakDanych,
    so_podatnika,
    so_wspolneMalzonkow,
    so_wspolnaMalzonkowWdow,
    so_OsobySamotnej
};

class TFormulField {
public:
    explicit TFormulField(const QString& symbol = {});

    const QString& Symbol() const { return FSymbol; }
    void SetSymbol(const QString& symbol);
    TDataType DataType() const { return FDataType; }
    void SetDataType(TDataType type);

    // The stored value: an invalid QVariant means no value. Besides text, the typed setters store
    // Currency, QDateTime (AsDate), double (AsFloat) and qint64 (AsNumber) values.
    const QVariant& Value() const { return FValue; }
    void SetValue(const QVariant& value);
    bool HasValue() const { return FValue.isValid(); }

    // The value as text; no value gives "". Stored numbers use "." as decimal separator, dates read
    // "dd-MM-yyyy" (with " hh:mm:ss" when there is a time of day).
    QString AsString() const;
    void SetAsString(const QString& text) { SetValue(QVariant(text)); }
    QString ValueSys() const { return AsString(); }
    void SetValueSys(const QString& text) { SetValue(QVariant(text)); }

    // The visible text when one was stored, else AsString.
    QString ValueVisible() const;
    void SetValueVisible(const QString& text);
    bool existValueVisible() const { return FExistValueVisible; }

    // True when the value is not empty text; storing true stores "1", false stores "".
    bool AsBoolean() const { return !AsString().isEmpty(); }
    void SetAsBoolean(bool value) { SetAsString(value ? QStringLiteral("1") : QString()); }

    // n is in the set when the character at 0-based index n is "1" (n from 1 to 255).
    TBits AsBits() const;
    // The typed readings raise AppError "W polu <symbol> kwota/data/liczba/numer \"<value>\" ma
    // nieprawidłowy format" on a text they cannot read; the field stays as it is.
    Currency AsCurrency() const;
    void SetAsCurrency(Currency value);
    // A date-time serial (days since 30 December 1899).
    double AsDate() const;
    void SetAsDate(double serial);
    double AsFloat() const;
    void SetAsFloat(double value);
    qint64 AsNumber() const;
    void SetAsNumber(qint64 value);

    // Always none and empty: nothing in the program sets them.
    TFormulField* BitsField() const { return nullptr; }
    QString LinkSymbols() const { return {}; }

    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }

    // Fills the field from an input-file value text ("VV=" visible text, quoting, data type guess).
    void DecodeInputValue(const QString& raw);

    // Changes with every change of the symbol, type, value or visible text, and no two fields share one:
    // a reading taken at one revision holds while the revision stays.
    std::uint64_t Revision() const { return FRevision; }

private:
    [[noreturn]] void badFormat(const char* what) const;
    void changed();
    // Stores a decoded value (none when null) and the visible text after the "=" of its item.
    void setDecoded(const QString* value, QStringView visibleItem);

    QString FSymbol;
    TDataType FDataType = dt_Text;
    QVariant FValue;
    QString FValueVisible;
    bool FExistValueVisible = false;
    bool FModified = false;
    std::uint64_t FRevision = 0;
};

class TFormulData {
public:
    TFormulData();
    ~TFormulData();
    TFormulData(const TFormulData&) = delete;
    TFormulData& operator=(const TFormulData&) = delete;

    const QString& AliasSymbol() const { return FAliasSymbol; }
    void SetAliasSymbol(const QString& v);
    const QString& ProjectSymbol() const { return FProjectSymbol; }
    void SetProjectSymbol(const QString& v);
    const QString& ShortCaption() const { return FShortCaption; }
    void SetShortCaption(const QString& v);
    const QString& UserShortCaption() const { return FUserShortCaption; }
    void SetUserShortCaption(const QString& v);
    bool UpperCaseDoc() const { return FUpperCaseDoc; }
    void SetUpperCaseDoc(bool v);

    const QString& ID() const { return FID; }
    void SetID(const QString& v) { FID = v; }
    const QString& MDID() const { return FMDID; }
    void SetMDID(const QString& v) { FMDID = v; }
    const QString& TypeID() const { return FTypeID; }
    void SetTypeID(const QString& v) { FTypeID = v; }
    // The stored name, or ProjectSymbol when it is empty.
    QString DigXName() const { return FDigXName.isEmpty() ? FProjectSymbol : FDigXName; }
    void SetDigXName(const QString& v) { FDigXName = v; }
    // Empty while BezPakietowZbiorczych is set.
    QString DigXNameZ() const { return FBezPakietowZbiorczych ? QString() : FDigXNameZ; }
    void SetDigXNameZ(const QString& v) { FDigXNameZ = v; }
    QString PackID() const { return FBezPakietowZbiorczych ? QString() : FPackID; }
    void SetPackID(const QString& v) { FPackID = v; }
    bool BezPakietowZbiorczych() const { return FBezPakietowZbiorczych; }
    void SetBezPakietowZbiorczych(bool v) { FBezPakietowZbiorczych = v; }
    bool Korekta() const { return FKorekta; }
    void SetKorekta(bool v) { FKorekta = v; }
    bool Printed() const { return FPrinted; }
    void SetPrinted(bool v) { FPrinted = v; }

    // The form's own flag or any field's. Writing false clears the form's and every field's flag.
    bool Modified() const;
    void SetModified(bool modified);

    // Fields in file order. They are held by value: a field's address holds until a field is added to
    // its form (callers use the pointer at once and keep none).
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TFormulField* Field(int index) const;
    // The first field of that symbol (any letter case); created (no value, dt_Text) when missing and
    // create is set, which marks the form modified.
    TFormulField* GetField(const QString& symbol, bool create);
    TFormulField* GetField_(const QString& symbol) { return GetField(symbol, true); }
    // The field's value, or "" when there is no such field.
    QVariant GetFieldValue(const QString& symbol) const;
    void SetFieldValue(const QString& symbol, const QVariant& value);
    // Appends a field as it is (the reader's way in).
    TFormulField* AddField(std::unique_ptr<TFormulField> field);
    TFormulField* AddField(TFormulField&& field);
    // Room for that many fields in all, so that reading a form allocates once.
    void ReserveFields(int count) { FFields.reserve(static_cast<size_t>(count)); }

    // Linked forms, each listed under the alias it had when added. When a linked form is destroyed it
    // leaves the lists.
    int SubDataCount() const { return static_cast<int>(FSubData.size()); }
    TFormulData* SubData(int index) const;
    const QString& SubDataAlias(int index) const;
    void SetSubData(int index, TFormulData* form);
    TFormulData* SubDataByAlias(const QString& alias) const;
    TFormulData* SubDataByID(const QString& id) const;
    int AddSubData(TFormulData* form);
    int MainDataCount() const { return static_cast<int>(FMainData.size()); }
    TFormulData* MainData(int index) const;
    void SetMainData(int index, TFormulData* form);
    TFormulData* MainDatabyAlias(const QString& alias) const;
    int AddMainData(TFormulData* form);

private:
    using Links = std::vector<std::pair<QString, TFormulData*>>;
    int addLink(Links& list, TFormulData* form);
    void setLink(Links& list, int index, TFormulData* form);
    void watch(TFormulData* form);
    void unwatch(TFormulData* form);
    void forget(TFormulData* gone);
    void setMarked(QString& field, const QString& value);

    QString FAliasSymbol, FProjectSymbol, FShortCaption, FUserShortCaption;
    QString FID, FMDID, FTypeID, FDigXName, FDigXNameZ, FPackID;
    bool FUpperCaseDoc = false, FBezPakietowZbiorczych = false, FKorekta = false, FPrinted = false;
    bool FModified = false;
    std::vector<TFormulField> FFields;
    Links FSubData, FMainData;
    std::vector<TFormulData*> FWatchers;   // forms that list this one or are listed by it
};

class TZestawFormularzy {
public:
    TZestawFormularzy() = default;
    ~TZestawFormularzy();
    TZestawFormularzy(const TZestawFormularzy&) = delete;
    TZestawFormularzy& operator=(const TZestawFormularzy&) = delete;

    // Reads the lines of an input file and appends its forms (main forms first, then sub-forms, each
    // in file order); the set is not emptied first.
    void LoadFromStrings(const QStringList& lines);
    // Appends a form and links it with the forms already in the set whose ID equals its MDID.
    int AddFormulData(std::unique_ptr<TFormulData> form);

    int Count() const { return static_cast<int>(FItems.size()); }
    TFormulData* Items(int index) const;
    void Clear();

    bool Modified() const;
    void SetModified(bool modified);

private:
    std::vector<std::unique_ptr<TFormulData>> FItems;
    // The forms by the ID they had when added, in the order added (an ID is set before a form joins).
    QHash<QString, std::vector<TFormulData*>> FByID;
    bool FModified = false;
};

// The INI view of an input file: sections in file order with their entries in file order. Lines are
// trimmed; empty lines, ";" comments, lines before the first section and lines without "=" are skipped;
// section names and keys compare without regard to case (a repeated section continues the first).
struct TInputIniSection {
    QString Name;
    std::vector<std::pair<QString, QString>> Entries;
    // The first entry of that key (any case); "" when missing.
    QString Value(const QString& key) const;
};
std::vector<TInputIniSection> ParseInputIni(const QStringList& lines);

// Reads an input file into lines: a byte-order mark selects UTF-8 or UTF-16 (either byte order),
// without one the text is Windows-1250; lines end in CR LF, LF or CR. Raises AppError with a Polish
// message naming the file when it cannot be read or its text cannot be decoded.
QStringList ReadInputFileLines(const QString& fileName);
// The same for bytes already read.
QStringList DecodeInputText(const QByteArray& bytes, const QString& fileName = {});
