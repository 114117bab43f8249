/*
 * Keeps named export values in a vector ordered by name without regard to case, and reads and
 * writes the taxpayer's data through it. A bound TExportValuesRec goes to the generator's list on
 * each access: getters fetch the value by key, convert it and refresh the field, setters write the
 * field and then the list. Unbound, the fields alone hold the data. The list's methods share
 * Status, so read it before the next call replaces it.
 */
#include "declaration/authblock/ExportValues.h"

#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/UDataXSDXML.h"

#include <cmath>

namespace UDataXSDXML {

int TVariantList::IndexOf(const QString& Name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].first.compare(Name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

int TVariantList::Add(const QString& Name, const TGenValue& V)
{
    const int at = IndexOf(Name);
    int result = -1;
    if (V.isNull()) {
        if (at >= 0) FItems.erase(FItems.begin() + at);
    } else if (at >= 0) {
        FItems[static_cast<size_t>(at)].second.v = V;
        result = at;
    } else {
        // The name is known to be absent here, so stopping at the first greater name keeps the
        // order: with IMIE and PESEL present, "nip" goes to position 1 and PESEL moves to 2.
        // Positions obtained earlier may therefore be stale.
        auto pos = FItems.begin();
        while (pos != FItems.end() && pos->first.compare(Name, Qt::CaseInsensitive) < 0) ++pos;
        // Taken before the insertion, which can invalidate the iterator.
        result = static_cast<int>(pos - FItems.begin());
        FItems.insert(pos, {Name, TRVariantList{V}});
    }
    // After a removal this tells whether any line is left, not whether the key was found.
    Status = FItems.empty() ? svl_NoKey : svl_OK;
    return result;
}

TGenValue TVariantList::GetVariantByName(const QString& Name)
{
    const int at = IndexOf(Name);
    if (at < 0) {
        Status = svl_NoKey;
        return TGenValue::Unassigned();
    }
    Status = svl_OK;
    return FItems[static_cast<size_t>(at)].second.v;
}

void TVariantList::SetVariantByName(const QString& Name, const TGenValue& V)
{
    const int at = IndexOf(Name);
    if (at >= 0) FItems[static_cast<size_t>(at)].second.v = V;
    else Add(Name, V);
    // Replaces the Status that Add derived from the list's size.
    Status = svl_OK;
}

TGenValue TVariantList::GetVariants(int Index)
{
    Status = svl_OK;
    // A bad index throws std::out_of_range; a negative one becomes a huge size_t and throws too.
    return FItems.at(static_cast<size_t>(Index)).second.v;
}

void TVariantList::SetVariants(int Index, const TGenValue& V)
{
    FItems.at(static_cast<size_t>(Index)).second.v = V;
    Status = svl_OK;
}

bool TVariantList::IsKey(const QString& Key)
{
    const bool found = IndexOf(Key) >= 0;
    Status = found ? svl_OK : svl_NoKey;
    return found;
}

void TVariantList::Clear()
{
    FItems.clear();
    Status = svl_NoKey;
}

} // namespace UDataXSDXML

namespace ExportValueText {

std::optional<Currency> ToCurrency(const TGenValue& v)
{
    switch (v.Kind) {
    // Kind 6 already carries the currency's own integer, so it is not scaled again; the whole
    // numbers below go through fromUnits.
    case 6: return Currency{v.Int};
    case 2: case 3: case 16: case 17: case 18: case 19: case 20: return Currency::fromUnits(v.Int);
    case 4: case 5: return Currency::fromDouble(v.Float);
    default: break;
    }
    if (!v.isText()) return std::nullopt;
    const QString t = v.Text.trimmed();
    // The comma counts as the decimal separator only when no point occurs: "12,50" is parsed with
    // ",", "1,234.50" with ".".
    return Currency::parse(t, t.contains(u',') && !t.contains(u'.') ? u',' : u'.');
}

std::optional<double> ToDate(const TGenValue& v)
{
    if (v.Kind == 7) return v.Float;
    if (!v.isText()) return std::nullopt;
    const QString t = v.Text.trimmed();
    // The first pattern that fits wins: "05-03-1980" fails the first and gives 5 March by the
    // second.
    for (const char* format : {"yyyy-MM-dd", "dd-MM-yyyy", "dd.MM.yyyy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(format));
        if (d.isValid()) return DelphiTime::fromDate(d);
    }
    return std::nullopt;
}

} // namespace ExportValueText

QString TExportValuesRec::text(const char* key, QString& field)
{
    if (DataXSDXML) {
        const TGenValue v = DataXSDXML->ExportValues().GetVariantByName(QString::fromLatin1(key));
        // A missing key overwrites the field too, so a text set before binding is lost on the
        // first read.
        field = GenValue::ToText(v);
    }
    return field;
}

void TExportValuesRec::setText(const char* key, QString& field, const QString& v)
{
    field = v;
    if (DataXSDXML) DataXSDXML->ExportValues().Add(QString::fromLatin1(key), TGenValue::String(v));
}

// The key differs from the property's name; getter and setter must use the same one.
QString TExportValuesRec::OPISDlaUzytkownika() { return text("OPISBEZPODPISU", FOPISDlaUzytkownika); }
void TExportValuesRec::SetOPISDlaUzytkownika(const QString& v) { setText("OPISBEZPODPISU", FOPISDlaUzytkownika, v); }
QString TExportValuesRec::NIP() { return text("NIP", FNIP); }
void TExportValuesRec::SetNIP(const QString& v) { setText("NIP", FNIP, v); }
QString TExportValuesRec::PESEL() { return text("PESEL", FPESEL); }
void TExportValuesRec::SetPESEL(const QString& v) { setText("PESEL", FPESEL, v); }
QString TExportValuesRec::IMIE() { return text("IMIE", FIMIE); }
void TExportValuesRec::SetIMIE(const QString& v) { setText("IMIE", FIMIE, v); }
QString TExportValuesRec::NAZWISKO() { return text("NAZWISKO", FNAZWISKO); }
void TExportValuesRec::SetNAZWISKO(const QString& v) { setText("NAZWISKO", FNAZWISKO, v); }

Currency TExportValuesRec::KwotaPOP()
{
    if (DataXSDXML) {
        const TGenValue v = DataXSDXML->ExportValues().GetVariantByName(QStringLiteral("KWOTAPOP"));
        // A value that gives no amount reads as zero, indistinguishable from a real zero.
        FKwotaPOP = ExportValueText::ToCurrency(v).value_or(Currency{});
    }
    return FKwotaPOP;
}

void TExportValuesRec::SetKwotaPOP(Currency v)
{
    FKwotaPOP = v;
    if (DataXSDXML) DataXSDXML->ExportValues().Add(QStringLiteral("KWOTAPOP"), TGenValue::Money(v));
}

double TExportValuesRec::DATAUR()
{
    if (DataXSDXML) {
        const TGenValue v = DataXSDXML->ExportValues().GetVariantByName(QStringLiteral("DATAUR"));
        FDATAUR = ExportValueText::ToDate(v).value_or(0.0);
    }
    return FDATAUR;
}

void TExportValuesRec::SetDATAUR(double serial)
{
    FDATAUR = serial;
    if (DataXSDXML) DataXSDXML->ExportValues().Add(QStringLiteral("DATAUR"), TGenValue::Date(serial));
}
