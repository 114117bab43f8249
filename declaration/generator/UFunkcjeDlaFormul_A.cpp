// The formula functions that the generator lends to the definitions' scripts. Each entry is added to
// the script engine's register in the order below (a later overload of a name is tried first); more
// entries are added here as the vocabulary grows.
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

namespace {

constexpr std::uint16_t tInt = varInteger, tDouble = varDouble, tCurrency = varCurrency, tDate = varDate, tBool = varBoolean,
                        tVariant = varVariant, tString = varString;

using Args = std::vector<TGenValue>;

TFormulData* formByAlias(TDataXSDXML& g, const QString& alias)
{
    TFormulData* main = g.MainFormulDataToXML();
    if (main) {
        if (alias.compare(main->AliasSymbol(), Qt::CaseInsensitive) == 0 ||
            alias.compare(main->ProjectSymbol(), Qt::CaseInsensitive) == 0)
            return main;
        if (TFormulData* sub = main->SubDataByAlias(alias)) return sub;
        for (int i = 0; i < main->SubDataCount(); ++i)
            if (main->SubDataAlias(i).compare(alias, Qt::CaseInsensitive) == 0) return main->SubData(i);
    }
    return nullptr;
}

TFormulData* requireForm(TDataXSDXML& g, const QString& alias)
{
    if (TFormulData* f = formByAlias(g, alias)) return f;
    throw AppError(QStringLiteral("Nieznany alias formularza: %1").arg(alias));
}

TFormulField* requireField(TFormulData* form, const TGenValue& symbolArg)
{
    const QString symbol = GenValue::ToText(symbolArg).trimmed();
    if (TFormulField* f = form->GetField(symbol, false)) return f;
    throw AppError(QStringLiteral("W formularzu %1 nienane pole %2 .").arg(form->ProjectSymbol(), symbol));
}

QString readText(TDataXSDXML& g, TFormulData* form, TFormulField* field, bool plain)
{
    QString t = g.FIsOrgValueGetTekst ? field->AsString() : field->ValueVisible();
    if ((form->UpperCaseDoc() || g.FUpperCaseAll) && !g.FNoUpperCase) t = t.toUpper();
    if (plain) t.replace(QChar(0x00A0), u' ');
    return t;
}

struct Registrar {
    TDataXSDXML& g;
    TGenScriptEngine& engine;

    void add(const QString& names, std::uint16_t result, std::vector<std::uint16_t> args,
             std::function<void(TGenValue&, const Args&)> get,
             std::function<void(const TGenValue&, const Args&)> set = {})
    {
        engine.RegisterFunction(TGenScriptFunction{names, result, std::move(args), std::move(get), std::move(set)});
    }

    // A field reader on the current form and, under Ex (and as an overload of the plain name), on the
    // form of an alias.
    void field(const QString& name, std::uint16_t result,
               const std::function<TGenValue(TFormulData*, TFormulField*)>& read)
    {
        // The functions outlive this registrar: they hold the generator itself.
        TDataXSDXML* gen = &g;
        add(name, result, {tInt}, [gen, result, read](TGenValue& v, const Args& a) {
            TFormulData* form = gen->CurrentFormulDataXML();
            v = form ? read(form, requireField(form, a[0])) : GenValue::Zero(result);
        });
        add(name + u',' + name + QStringLiteral("Ex"), result, {tString, tInt}, [gen, read](TGenValue& v, const Args& a) {
            TFormulData* form = requireForm(*gen, a[0].Text);
            v = read(form, requireField(form, a[1]));
        });
    }
};

} // namespace

void RejestracjaFunkcji(TDataXSDXML& g, TGenScriptEngine& engine)
{
    Registrar r{g, engine};
    r.add(QStringLiteral("CheckModuleVersion"), tBool, {tInt, tString}, [](TGenValue& v, const Args& a) {
        if (a[0].Int > 27) throw AppError(a[1].Text);
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("SetMaxCount"), tBool, {tInt}, [&g](TGenValue& v, const Args& a) {
        v = TGenValue::Bool(g.FCurrentXSDClass != nullptr);
        if (g.FCurrentXSDClass) g.FCurrentXSDClass->SetMaxCount(static_cast<int>(a[0].Int));
    });
    r.add(QStringLiteral("SetUseRequired"), tBool, {tBool}, [&g](TGenValue& v, const Args& a) {
        if (!g.FCurrentXSDClass) {
            v = TGenValue::Bool(false);
            return;
        }
        g.FCurrentXSDClass->SetUseRequired(a[0].Int != 0);
        v = TGenValue::Bool(g.FCurrentXSDClass->UseRequired());
    });

    r.field(QStringLiteral("Kwota"), tCurrency, [](TFormulData*, TFormulField* f) { return TGenValue::Money(f->AsCurrency()); });
    r.field(QStringLiteral("Data"), tDate, [](TFormulData*, TFormulField* f) { return TGenValue::Date(f->AsDate()); });
    r.field(QStringLiteral("Procent"), tDouble, [](TFormulData*, TFormulField* f) { return TGenValue::Double(f->AsFloat()); });

    // Tekst: by number, by text; the Ex forms take an alias first. Assigning stores into the field.
    const auto tekstGet = [&g](bool plain) {
        return [&g, plain](TGenValue& v, const Args& a) {
            TFormulData* form = g.CurrentFormulDataXML();
            if (!form) {
                v = TGenValue::String(QString());
                return;
            }
            v = TGenValue::String(readText(g, form, requireField(form, a[0]), plain));
        };
    };
    const auto tekstSet = [&g](const TGenValue& value, const Args& a) {
        if (TFormulData* form = g.CurrentFormulDataXML()) requireField(form, a[0])->SetAsString(GenValue::ToText(value));
    };
    const auto tekstExGet = [&g](TGenValue& v, const Args& a) {
        TFormulData* form = requireForm(g, a[0].Text);
        v = TGenValue::String(readText(g, form, requireField(form, a[1]), false));
    };
    const auto tekstExSet = [&g](const TGenValue& value, const Args& a) {
        requireField(requireForm(g, a[0].Text), a[1])->SetAsString(GenValue::ToText(value));
    };
    r.add(QStringLiteral("Tekst"), tString, {tInt}, tekstGet(true), tekstSet);
    r.add(QStringLiteral("Tekst"), tString, {tString}, tekstGet(true), tekstSet);
    r.add(QStringLiteral("Tekst,TekstEx"), tString, {tString, tInt}, tekstExGet, tekstExSet);
    r.add(QStringLiteral("Tekst,TekstEx"), tString, {tString, tString}, tekstExGet, tekstExSet);

    r.field(QStringLiteral("Numer"), tInt, [](TFormulData*, TFormulField* f) { return TGenValue::Integer(f->AsNumber(), 20); });

    // Forms and position.
    r.add(QStringLiteral("DajGlownyAlias"), tString, {}, [&g](TGenValue& v, const Args&) {
        v = TGenValue::String(g.MainFormulDataToXML() ? g.MainFormulDataToXML()->AliasSymbol() : QString());
    });
    r.add(QStringLiteral("CzyJestFormularz"), tBool, {tString}, [&g](TGenValue& v, const Args& a) {
        v = TGenValue::Bool(formByAlias(g, a[0].Text) != nullptr);
    });
    r.add(QStringLiteral("UstawFormularz"), tBool, {tString}, [&g](TGenValue& v, const Args& a) {
        TFormulData* form = formByAlias(g, a[0].Text);
        g.SetCurrentFormulDataXML(form);
        if (!form) throw AppError(QStringLiteral("Nieznany alias formularza: %1").arg(a[0].Text));
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("Index"), tInt, {}, [&g](TGenValue& v, const Args&) { v = TGenValue::Integer(g.FCurrentIndex, tInt); });
    const auto utworz = [](TFormulData* form, const TGenValue& symbol) {
        return TGenValue::Bool(form->GetField(GenValue::ToText(symbol).trimmed(), true) != nullptr);
    };
    r.add(QStringLiteral("UtworzPole"), tBool, {tInt}, [&g, utworz](TGenValue& v, const Args& a) {
        v = g.CurrentFormulDataXML() ? utworz(g.CurrentFormulDataXML(), a[0]) : TGenValue::Bool(false);
    });
    r.add(QStringLiteral("UtworzPole"), tBool, {tString}, [&g, utworz](TGenValue& v, const Args& a) {
        v = g.CurrentFormulDataXML() ? utworz(g.CurrentFormulDataXML(), a[0]) : TGenValue::Bool(false);
    });
    r.add(QStringLiteral("UtworzPole,UtworzPoleEx"), tBool, {tString, tString}, [&g, utworz](TGenValue& v, const Args& a) {
        v = utworz(requireForm(g, a[0].Text), a[1]);
    });

    // Result control and switches.
    r.add(QStringLiteral("PustyWynik"), tBool, {}, [&g](TGenValue& v, const Args&) {
        g.FNULLResult = true;
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("UkryjWynik"), tBool, {}, [&g](TGenValue& v, const Args&) {
        g.FHideResult = true;
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("OrgValue"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.SetIsOrgValue(a[0].Int != 0); });
    r.add(QStringLiteral("OrgValueGetTekst"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.FIsOrgValueGetTekst = a[0].Int != 0; });
    r.add(QStringLiteral("SetUpperCaseAll"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.FUpperCaseAll = a[0].Int != 0; });
    r.add(QStringLiteral("NoUpperCase"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.FNoUpperCase = a[0].Int != 0; });

    // Export values and messages.
    r.add(QStringLiteral("Import"), tVariant, {tString}, [&g](TGenValue& v, const Args& a) {
        const auto it = g.FExportValues.find(a[0].Text.toUpper());
        if (it != g.FExportValues.end()) v = it->second;
    });
    r.add(QStringLiteral("Eksport"), tVariant, {tString}, {}, [&g](const TGenValue& value, const Args& a) {
        if (value.isNull()) g.FExportValues.erase(a[0].Text.toUpper());
        else g.FExportValues[a[0].Text.toUpper()] = value;
    });
    r.add(QStringLiteral("AddErr"), tBool, {tString}, [&g](TGenValue&, const Args& a) { g.AddError(a[0].Text); });
    r.add(QStringLiteral("AddInfo"), tBool, {tString}, [&g](TGenValue&, const Args& a) { g.AddInfo(a[0].Text); });
    r.add(QStringLiteral("AddResAlias"), tBool, {tString, tString}, [&g](TGenValue&, const Args& a) {
        g.AddResAlias(a[0].Text, a[1].Text);
    });
    r.add(QStringLiteral("EdytujMemo"), tString, {tString, tString}, [&g](TGenValue& v, const Args& a) {
        QString lines = a[1].Text;
        g.EditMemo(a[0].Text, lines);
        v = TGenValue::String(lines);
    });
    // A notice from a script reaches the user through the generator's host, on the UI thread.
    r.add(QStringLiteral("Komunikat"), tString, {tString}, [&g](TGenValue& v, const Args& a) {
        if (g.OnMessageBox) g.AppMessageBox(a[0].Text, QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION, mb::IDOK);
        else Prompter::instance().messageBox(a[0].Text, QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION);
        v = TGenValue::String(a[0].Text);
    });
    r.add(QStringLiteral("IsNumber"), tBool, {tVariant}, [](TGenValue& v, const Args& a) {
        if (a[0].isNull()) {
            v = TGenValue::Bool(false);
            return;
        }
        const QString t = GenValue::ToText(a[0]).trimmed();
        bool digits = true;
        for (const QChar c : t) digits = digits && c >= u'0' && c <= u'9';
        v = TGenValue::Bool(digits);
    });
}
