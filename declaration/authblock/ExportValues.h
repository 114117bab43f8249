#pragma once
// Export values: named values that form scripts hand to the host (formula Eksport), kept by the
// generator in a sorted, case-insensitive list, and their typed view TExportValuesRec, from which the
// authorisation block is built. The foundation library has a list class of the same name: this one
// lives in the namespace UDataXSDXML.
#include "declaration/generator/GeneratorEngines.h"

#include <QString>
#include <vector>

class TDataXSDXML;

namespace UDataXSDXML {

enum TVLStatus { svl_OK, svl_NoKey };

struct TRVariantList {
    TGenValue v;
};

class TVariantList {
public:
    // A Null V removes the key and gives -1; an existing key gets V; otherwise a new line. Gives the
    // line's position.
    int Add(const QString& Name, const TGenValue& V);
    // The value of the key (Status svl_OK), or an unassigned value (Status svl_NoKey).
    TGenValue GetVariantByName(const QString& Name);
    // Replaces the value of an existing key (Null included) or adds through Add.
    void SetVariantByName(const QString& Name, const TGenValue& V);
    TGenValue GetVariants(int Index);
    void SetVariants(int Index, const TGenValue& V);
    bool IsKey(const QString& Key);
    static bool IsNull(const TGenValue& V) { return V.isNull() || V.isUnassigned(); }
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    QString Names(int Index) const { return FItems.at(static_cast<size_t>(Index)).first; }
    int IndexOf(const QString& Name) const;

    TVLStatus Status = svl_NoKey;
    const TGenValue VNull = TGenValue::Null();

private:
    // Sorted by name without regard to case.
    std::vector<std::pair<QString, TRVariantList>> FItems;
};

} // namespace UDataXSDXML

// The taxpayer's data for the authorisation block. Bound to a generator, every property reads the
// export value of its key and writes both the field and the export value; unbound, only the fields.
class TExportValuesRec {
public:
    explicit TExportValuesRec(TDataXSDXML* dataXSDXML = nullptr) : DataXSDXML(dataXSDXML) {}

    QString OPISDlaUzytkownika();
    void SetOPISDlaUzytkownika(const QString& v);
    Currency KwotaPOP();
    void SetKwotaPOP(Currency v);
    QString NIP();
    void SetNIP(const QString& v);
    QString PESEL();
    void SetPESEL(const QString& v);
    QString IMIE();
    void SetIMIE(const QString& v);
    QString NAZWISKO();
    void SetNAZWISKO(const QString& v);
    // A date-time serial; 0 (the zero date) when there is none.
    double DATAUR();
    void SetDATAUR(double serial);

    TDataXSDXML* DataXSDXML;

private:
    QString text(const char* key, QString& field);
    void setText(const char* key, QString& field, const QString& v);

    QString FOPISDlaUzytkownika;
    Currency FKwotaPOP;
    QString FNIP, FPESEL, FIMIE, FNAZWISKO;
    double FDATAUR = 0;
};

namespace ExportValueText {
// An amount from a value: currency, a number, or a text with "." or "," as decimal separator.
std::optional<Currency> ToCurrency(const TGenValue& v);
// A date serial from a value: a date, or a text "yyyy-MM-dd", "dd-MM-yyyy" or "dd.MM.yyyy".
std::optional<double> ToDate(const TGenValue& v);
} // namespace ExportValueText
