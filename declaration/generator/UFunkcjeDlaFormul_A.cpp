// The formula functions that the generator lends to the definitions' scripts. Each entry is added to
// the script engine's register in the order below; a later overload of a name is tried first, so a
// plain name called with a form alias reaches its Ex entry.
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/vocabulary/FormulaFiles.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

namespace {

// Fills a script engine's register with entries whose lambdas work on the generator. A call picks
// a form, the current one or one named by alias, asks it for a field by symbol and turns what it
// holds into a script value. The generator carries the state that the calls share: the current
// form, the text switches and the exported values. NextForm and UstawFormularz therefore change
// what later calls without an alias read. An unknown alias or field usually ends the call with an
// AppError, while a code that cannot be found adds a line to the interpreter's errors.
constexpr std::uint16_t tInt = varInteger, tDouble = varDouble, tCurrency = varCurrency, tDate = varDate,
                        tBool = varBoolean, tVariant = varVariant, tByte = varByte, tInt64 = varInt64,
                        tString = varString;
// An array argument is declared as its element type with the varArray flag set; the functions
// below read its elements from Items.
constexpr std::uint16_t tArrayOfByte = varArray | varByte, tArrayOfWord = varArray | varWord,
                        tArrayOfVariant = varArray | varVariant;

using Args = std::vector<TGenValue>;

// The main form's alias and project symbol win over any sub-form. The answer is null when there is
// no main form or nothing matches, so callers must check it or go through requireForm.
TFormulData* formByAlias(TDataXSDXML& g, const QString& alias)
{
    TFormulData* main = g.MainFormulDataToXML();
    if (main) {
        if (alias.compare(main->AliasSymbol(), Qt::CaseInsensitive) == 0 ||
            alias.compare(main->ProjectSymbol(), Qt::CaseInsensitive) == 0)
            return main;
        if (TFormulData* sub = main->SubDataByAlias(alias)) return sub;
        // Runs only when SubDataByAlias finds nothing; the first alias that matches without regard
        // to case wins.
        for (int i = 0; i < main->SubDataCount(); ++i)
            if (main->SubDataAlias(i).compare(alias, Qt::CaseInsensitive) == 0) return main->SubData(i);
    }
    return nullptr;
}

// Never returns null, so callers use the result without a check.
TFormulData* requireForm(TDataXSDXML& g, const QString& alias)
{
    if (TFormulData* f = formByAlias(g, alias)) return f;
    throw AppError(QStringLiteral("Nieznany alias formularza: %1").arg(alias));
}

// Fields are looked up by text, so a numeric argument goes through ToText; trimming makes " 15 "
// and "15" the same symbol.
QString symbolOf(const TGenValue& arg)
{
    return GenValue::ToText(arg).trimmed();
}

// The form must not be null. GetField gets false here, where UtworzPole passes true, and a missing
// field becomes an error that names the form and the trimmed symbol.
TFormulField* requireField(TFormulData* form, const TGenValue& symbolArg)
{
    const QString symbol = symbolOf(symbolArg);
    if (TFormulField* f = form->GetField(symbol, false)) return f;
    throw AppError(QStringLiteral("W formularzu %1 nienane pole %2 .").arg(form->ProjectSymbol(), symbol));
}

// The source is chosen first: AsString when FIsOrgValueGetTekst is set, otherwise ValueVisible.
// Upper case then applies if the form or the whole generator asks for it, but FNoUpperCase
// overrules both.
QString readText(TDataXSDXML& g, TFormulData* form, TFormulField* field, bool plain)
{
    QString t = g.FIsOrgValueGetTekst ? field->AsString() : field->ValueVisible();
    if ((form->UpperCaseDoc() || g.FUpperCaseAll) && !g.FNoUpperCase) t = t.toUpper();
    // Only the Tekst entry without an alias asks for this; the alias forms keep no-break spaces in
    // the text.
    if (plain) t.replace(QChar(0x00A0), u' ');
    return t;
}

// Rok, Miesiac, Dzien: a short value is a number itself; a longer one is read as a date.
TGenValue datePart(TFormulField* field, int part)
{
    const QString stored = field->AsString().trimmed();
    // Four characters or fewer are taken as the number itself, whichever part was asked for:
    // "2024" is read with AsNumber and gives 2024. An empty value takes this path too.
    if (stored.size() < 5) {
        // The type has to be set before the read, and it stays on the field afterwards.
        field->SetDataType(dt_Number);
        return TGenValue::Integer(field->AsNumber(), tInt);
    }
    // A hyphen marks a written date such as 2024-03-15; without one the text is taken as a serial
    // number such as 45366, which is the same day.
    field->SetDataType(stored.contains(u'-') ? dt_Date : dt_Float);
    double serial = 0;
    // Text that cannot be read as a date gives the script Null instead of stopping it.
    try {
        serial = field->AsDate();
    } catch (const std::exception&) {
        return TGenValue::Null();
    }
    // Any moment after the zero date has a day, the zero date's own included (a serial below 1).
    const QDate d = DelphiTime::toDate(serial);
    // A serial of 0.25 passes and gives 30 for Dzien, as the zero date is 30 December 1899;
    // exactly 0 or a negative serial gives Null.
    if (serial <= 0 || !d.isValid()) return TGenValue::Null();
    return TGenValue::Integer(part == 0 ? d.year() : part == 1 ? d.month() : d.day(), tInt);
}

// The position (from 0) of the first "1" of the stored value; 0 when none.
TGenValue switchNumber(TFormulField* field)
{
    // A field that has a separate bits field is read through that one, since the switch positions
    // are kept there.
    TFormulField* bits = field->BitsField() ? field->BitsField() : field;
    const qsizetype at = bits->AsString().indexOf(u'1');
    // A stored "0010" gives 2, while "1000" and "0000" both give 0.
    return TGenValue::Integer(at < 0 ? 0 : at, tInt);
}

// Builds entries in three steps: field wraps a reader for pair, pair turns one computation into
// two entries, and add hands each to the engine. It lives only during registration, so no
// registered lambda may capture it.
struct Registrar {
    TDataXSDXML& g;
    TGenScriptEngine& engine;

    // Either side may be left empty: without set an entry takes no assignment, and Eksport passes
    // an empty get because it is only assigned to. The vector and the functions are taken by value
    // so that they can be moved into the entry.
    void add(const QString& names, std::uint16_t result, std::vector<std::uint16_t> args,
             std::function<void(TGenValue&, const Args&)> get,
             std::function<void(const TGenValue&, const Args&)> set = {})
    {
        engine.RegisterFunction(TGenScriptFunction{names, result, std::move(args), std::move(get), std::move(set)});
    }

    // A function on the current form (nothing without one) and its pair on the form of an alias, which
    // takes the alias first and the same arguments after it.
    void pair(const QString& name, std::uint16_t result, std::vector<std::uint16_t> args,
              const std::function<TGenValue(TFormulData*, const Args&, bool ex)>& compute)
    {
        // The functions outlive this registrar: they hold the generator itself.
        TDataXSDXML* gen = &g;
        // Without a current form the script gets the zero value of the declared type, which is why
        // result is captured; the alias entry below throws for an unknown form instead.
        add(name, result, args, [gen, result, compute](TGenValue& v, const Args& a) {
            TFormulData* form = gen->CurrentFormulDataXML();
            v = form ? compute(form, a, false) : GenValue::Zero(result);
        });
        // The alias goes in front, so {tInt} becomes {tString, tInt}.
        std::vector<std::uint16_t> exArgs{tString};
        exArgs.insert(exArgs.end(), args.begin(), args.end());
        // One entry answers to both names, given as a comma-separated list such as
        // "Kwota,KwotaEx".
        add(name + u',' + name + QStringLiteral("Ex"), result, exArgs, [gen, compute](TGenValue& v, const Args& a) {
            // The alias is cut off before the computation, so a[0] is the same argument in both
            // entries and compute needs no second version.
            v = compute(requireForm(*gen, a[0].Text), Args(a.begin() + 1, a.end()), true);
        });
    }

    // A field reader: the plain entry and its pair.
    void field(const QString& name, std::uint16_t result, const std::function<TGenValue(TFormulField*)>& read)
    {
        // The form is not null here, because pair calls the computation only once it has one.
        pair(name, result, {tInt}, [read](TFormulData* form, const Args& a, bool) { return read(requireField(form, a[0])); });
    }
};

// Suma and SumaTx over a list of field numbers.
TGenValue sumOf(TFormulData* form, const TGenValue& fields, const QString& words, bool asText)
{
    // The total is added up on the integer inside Currency, so no floating-point rounding creeps
    // in however long the list is.
    Currency total;
    QString joined;
    for (const TGenValue& item : fields.Items) {
        const QString symbol = symbolOf(item);
        TFormulField* f = form->GetField(symbol, false);
        // An unknown field stops the whole sum rather than counting as zero; words tells the user
        // which function was called.
        if (!f) throw AppError(QStringLiteral("W formularzu %1 w %2 nieznane pole %3 .").arg(form->ProjectSymbol(), words, symbol));
        // Texts are joined in list order with no separator, so fields holding "1", "0" and "1"
        // give "101".
        if (asText) joined += f->AsString();
        else total.value += f->AsCurrency().value;
    }
    return asText ? TGenValue::String(joined) : TGenValue::Money(total);
}

// Answers true as soon as one of the listed positions is set, and false for an empty list.
TGenValue takOf(TFormulData* form, const TGenValue& fieldArg, const TGenValue& positions)
{
    const QString symbol = symbolOf(fieldArg);
    TFormulField* f = form->GetField(symbol, false);
    if (!f) throw AppError(QStringLiteral("W formularzu %1 w poleceniu TAK nieznane pole %2 .").arg(form->ProjectSymbol(), symbol));
    // A field that is already of type dt_Bits is read directly; otherwise its bits field is used
    // when it has one.
    if (f->BitsField() && f->DataType() != dt_Bits) f = f->BitsField();
    const TBits bits = f->AsBits();
    for (const TGenValue& p : positions.Items) {
        const std::int64_t n = GenValue::Convert(p, tInt64).Int;
        // The range is checked before test is called, and a position outside it counts as not set:
        // with 8 bits, both -1 and 8 are skipped.
        if (n >= 0 && n < static_cast<std::int64_t>(bits.size()) && bits.test(static_cast<size_t>(n)))
            return TGenValue::Bool(true);
    }
    return TGenValue::Bool(false);
}

} // namespace

// The entries keep a reference to g, so the generator must live as long as the engine can call
// them. The Registrar and the helper lambdas are locals; the entries hold their own copies of the
// helpers.
void RejestracjaFunkcji(TDataXSDXML& g, TGenScriptEngine& engine)
{
    Registrar r{g, engine};
    r.add(QStringLiteral("CheckModuleVersion"), tBool, {tInt, tString}, [](TGenValue& v, const Args& a) {
        // A script that asks for 27 or lower goes on; 28 ends it with the message the script
        // itself supplied.
        if (a[0].Int > 27) throw AppError(a[1].Text);
        v = TGenValue::Bool(true);
    });
    // Works on the element being generated at the moment and answers false when there is none.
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
        // The answer is read back from the element, not copied from the argument.
        v = TGenValue::Bool(g.FCurrentXSDClass->UseRequired());
    });

    // Tax-office codes: an empty answer adds the script error line that fails the generation.
    const auto scriptError = [&g](const QString& line) {
        // Without an interpreter the line is dropped. The function does not throw here, so the
        // script still receives the empty code and runs on.
        if (g.PasInterpreter()) g.PasInterpreter()->Errors() << line;
    };
    r.pair(QStringLiteral("DajKodUs"), tString, {tInt}, [&g, scriptError](TFormulData* form, const Args& a, bool) {
        const QString code = g.CzytajKodUS(form, symbolOf(a[0]), false, g.FKogoMainFormulXML);
        if (code.isEmpty())
            scriptError(QStringLiteral("W formularzu %1 nie można odczytać urzędu skarbowego.").arg(form->ShortCaption()));
        return TGenValue::String(code);
    });
    r.pair(QStringLiteral("DajKodNaczelnikaUs"), tString, {tInt}, [&g, scriptError](TFormulData* form, const Args& a, bool) {
        const QString code = g.CzytajKodNaczelnikaUS(form, symbolOf(a[0]), g.FKogoMainFormulXML);
        if (code.isEmpty())
            scriptError(QStringLiteral("W formularzu %1 nie można odczytać naczelnika urzędu skarbowego.").arg(form->ShortCaption()));
        return TGenValue::String(code);
    });
    // The form may be null, as SzukajKod also runs without a current form; the caption is then
    // left empty in the message. The code is returned whether or not it was found.
    const auto listCode = [&g, scriptError](TFormulData* form, const QString& code, const QString& list, const QString& text) {
        if (code.isEmpty())
            scriptError(QStringLiteral("W formularzu %1 nie można odczytać kodu typu %2 dla %3.")
                            .arg(form ? form->ShortCaption() : QString(), list, text));
        return TGenValue::String(code);
    };
    r.add(QStringLiteral("SzukajKod"), tString, {tString, tByte, tString, tString}, [&g, listCode](TGenValue& v, const Args& a) {
        const QString code = g.CzytajKodZListy(a[0].Text, static_cast<quint8>(a[1].Int), a[2].Text, a[3].Text);
        v = listCode(g.CurrentFormulDataXML(), code, a[0].Text, a[2].Text);
    });
    // CzytajKodZListy takes no form argument, so the form named by the alias is made current for
    // the length of the call. The alias is the third argument here, not the first as in the
    // entries made by pair.
    r.add(QStringLiteral("SzukajKodEx"), tString, {tString, tByte, tString, tString, tString}, [&g, listCode](TGenValue& v, const Args& a) {
        TFormulData* previous = g.CurrentFormulDataXML();
        // The current form is compared first, so it is kept when its alias matches, without a
        // search from the main form.
        TFormulData* form = previous && a[2].Text.compare(previous->AliasSymbol(), Qt::CaseInsensitive) == 0
                                ? previous
                                : requireForm(g, a[2].Text);
        // The lookup is already done, so an unknown alias throws while the current form is still
        // the old one.
        g.SetCurrentFormulDataXML(form);
        // The destructor puts the previous form back, null included, even when the search throws;
        // otherwise later calls without an alias would read the wrong form.
        struct Restore {
            TDataXSDXML& g;
            TFormulData* form;
            ~Restore() { g.SetCurrentFormulDataXML(form); }
        } restore{g, previous};
        const QString code = g.CzytajKodZListy(a[0].Text, static_cast<quint8>(a[1].Int), a[3].Text, a[4].Text);
        v = listCode(form, code, a[0].Text, a[3].Text);
    });
    r.add(QStringLiteral("SzukajKodAbsolute"), tString, {tString, tByte, tString, tString, tString, tInt},
          [&g, listCode](TGenValue& v, const Args& a) {
              const QString code = g.CzytajKodZListyAbsolute(a[0].Text, static_cast<quint8>(a[1].Int), a[2].Text, a[3].Text,
                                                            a[4].Text, static_cast<int>(a[5].Int));
              // The current form serves only for the caption in the error line.
              v = listCode(g.CurrentFormulDataXML(), code, a[0].Text, a[2].Text);
          });

    // Field readers.
    r.field(QStringLiteral("Kwota"), tCurrency, [](TFormulField* f) { return TGenValue::Money(f->AsCurrency()); });
    // An exception from AsDate leaves this function, whereas datePart turns it into Null.
    r.field(QStringLiteral("Data"), tDate, [](TFormulField* f) { return TGenValue::Date(f->AsDate()); });
    r.field(QStringLiteral("Rok"), tInt, [](TFormulField* f) { return datePart(f, 0); });
    r.field(QStringLiteral("Miesiac"), tInt, [](TFormulField* f) { return datePart(f, 1); });
    r.field(QStringLiteral("Dzien"), tInt, [](TFormulField* f) { return datePart(f, 2); });
    r.field(QStringLiteral("Procent"), tDouble, [](TFormulField* f) { return TGenValue::Double(f->AsFloat()); });

    // Tekst: by number, by text; the Ex forms take an alias first. Assigning stores into the field.
    const auto tekstGet = [&g](TGenValue& v, const Args& a) {
        // Without a current form the text is empty, but with one an unknown field is an error.
        TFormulData* form = g.CurrentFormulDataXML();
        v = TGenValue::String(form ? readText(g, form, requireField(form, a[0]), true) : QString());
    };
    // An assignment without a current form is ignored; an unknown field still throws.
    const auto tekstSet = [&g](const TGenValue& value, const Args& a) {
        if (TFormulData* form = g.CurrentFormulDataXML()) requireField(form, a[0])->SetAsString(GenValue::ToText(value));
    };
    // Passes false for plain, so the text keeps its no-break spaces, unlike the getter without an
    // alias.
    const auto tekstExGet = [&g](TGenValue& v, const Args& a) {
        TFormulData* form = requireForm(g, a[0].Text);
        v = TGenValue::String(readText(g, form, requireField(form, a[1]), false));
    };
    const auto tekstExSet = [&g](const TGenValue& value, const Args& a) {
        requireField(requireForm(g, a[0].Text), a[1])->SetAsString(GenValue::ToText(value));
    };
    // These use add directly because pair has no place for a setter. Number and text overloads
    // share the same lambdas, since symbolOf accepts both.
    r.add(QStringLiteral("Tekst"), tString, {tInt}, tekstGet, tekstSet);
    r.add(QStringLiteral("Tekst"), tString, {tString}, tekstGet, tekstSet);
    r.add(QStringLiteral("Tekst,TekstEx"), tString, {tString, tInt}, tekstExGet, tekstExSet);
    r.add(QStringLiteral("Tekst,TekstEx"), tString, {tString, tString}, tekstExGet, tekstExSet);

    // Sums, switches and numbers.
    r.pair(QStringLiteral("SumaTx"), tString, {tArrayOfWord}, [](TFormulData* form, const Args& a, bool ex) {
        // The ex flag matters only here, where it puts the name the script called into the error
        // message.
        return sumOf(form, a[0], ex ? QStringLiteral("funkcji SumaTxEx()") : QStringLiteral("funkcji SumaTx()"), true);
    });
    r.pair(QStringLiteral("Suma"), tCurrency, {tArrayOfWord}, [](TFormulData* form, const Args& a, bool) {
        return sumOf(form, a[0], QStringLiteral("funkcji Suma()"), false);
    });
    // Tak(15, [0, 2]) is true when position 0 or position 2 of field 15 is set.
    r.pair(QStringLiteral("Tak"), tBool, {tInt, tArrayOfByte},
           [](TFormulData* form, const Args& a, bool) { return takOf(form, a[0], a[1]); });
    r.field(QStringLiteral("Numer"), tInt, [](TFormulField* f) { return TGenValue::Integer(f->AsNumber(), tInt64); });
    r.field(QStringLiteral("DajNumerPrzelacznika"), tInt, [](TFormulField* f) { return switchNumber(f); });

    // Result control, forms and position.
    r.add(QStringLiteral("PustyWynik"), tBool, {}, [&g](TGenValue& v, const Args&) {
        // This and UkryjWynik only raise a flag on the generator; none of the functions here
        // lowers it again.
        g.FNULLResult = true;
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("UkryjWynik"), tBool, {}, [&g](TGenValue& v, const Args&) {
        g.FHideResult = true;
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("DajGlownyAlias"), tString, {}, [&g](TGenValue& v, const Args&) {
        v = TGenValue::String(g.MainFormulDataToXML() ? g.MainFormulDataToXML()->AliasSymbol() : QString());
    });
    // Uses the same lookup as requireForm but without the throw, so a script can test an alias
    // before it calls an Ex function with it.
    r.add(QStringLiteral("CzyJestFormularz"), tBool, {tString}, [&g](TGenValue& v, const Args& a) {
        v = TGenValue::Bool(formByAlias(g, a[0].Text) != nullptr);
    });
    r.add(QStringLiteral("NextForm"), tBool, {}, [&g](TGenValue& v, const Args&) {
        const TGetNextFormResult answer = g.GetNextForm();
        const bool taken = answer == gnfr_AddFirst || answer == gnfr_AddNext;
        // The main form is asked for after GetNextForm has answered, so whichever form is the main
        // one by then becomes current. Any other answer leaves the current form alone and gives
        // false.
        if (taken) g.SetCurrentFormulDataXML(g.MainFormulDataToXML());
        // The next form stays current after the condition, so the element's value is read from it.
        if (answer == gnfr_AddNext) g.FResetCurrentFormulData = true;
        v = TGenValue::Bool(taken);
    });
    r.add(QStringLiteral("DajAliasFormularza"), tString, {tString, tInt}, [&g](TGenValue& v, const Args& a) {
        // Set first, so that every early way out answers with an empty text.
        v = TGenValue::String(QString());
        TFormulData* main = g.MainFormulDataToXML();
        if (!main) return;
        // The number counts matching sub-forms from 1. With project symbols A, B, A and a request
        // for the second A, index 0 lowers n to 1, index 1 is passed over and index 2 lowers it to
        // 0, so the alias at index 2 is returned. Zero or a negative number finds nothing.
        std::int64_t n = a[1].Int;
        for (int i = 0; i < main->SubDataCount(); ++i) {
            TFormulData* sub = main->SubData(i);
            if (!sub || sub->ProjectSymbol().compare(a[0].Text, Qt::CaseInsensitive) != 0) continue;
            if (--n == 0) {
                v = TGenValue::String(main->SubDataAlias(i));
                return;
            }
        }
    });
    r.add(QStringLiteral("UstawFormularz"), tBool, {tString}, [&g](TGenValue& v, const Args& a) {
        TFormulData* form = formByAlias(g, a[0].Text);
        // The form is set before the check, so an unknown alias leaves no current form, and
        // functions without an alias then give zero or empty values.
        g.SetCurrentFormulDataXML(form);
        if (!form) throw AppError(QStringLiteral("Nieznany alias formularza: %1").arg(a[0].Text));
        v = TGenValue::Bool(true);
    });
    r.add(QStringLiteral("Index"), tInt, {}, [&g](TGenValue& v, const Args&) { v = TGenValue::Integer(g.FCurrentIndex, tInt); });
    r.add(QStringLiteral("EdytujMemo"), tString, {tString, tString}, [&g](TGenValue& v, const Args& a) {
        // The arguments are constant, so the dialog works on a copy, which is returned as it
        // stands after the call.
        QString lines = a[1].Text;
        g.EditMemo(a[0].Text, lines);
        v = TGenValue::String(lines);
    });
    // A notice from a script reaches the user through the generator's host, on the UI thread.
    r.add(QStringLiteral("Komunikat"), tString, {tString}, [&g](TGenValue& v, const Args& a) {
        // Without a handler on the generator the shared Prompter shows the notice; either way the
        // script gets its own text back.
        if (g.OnMessageBox) g.AppMessageBox(a[0].Text, QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION, mb::IDOK);
        else Prompter::instance().messageBox(a[0].Text, QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION);
        v = TGenValue::String(a[0].Text);
    });
    // A null field becomes false here, not an error as in requireField.
    const auto utworz = [](TFormulData* form, const TGenValue& symbol) {
        return TGenValue::Bool(form->GetField(symbolOf(symbol), true) != nullptr);
    };
    // No current form gives false, whereas the alias version throws when the form is unknown.
    const auto utworzHere = [&g, utworz](TGenValue& v, const Args& a) {
        v = g.CurrentFormulDataXML() ? utworz(g.CurrentFormulDataXML(), a[0]) : TGenValue::Bool(false);
    };
    const auto utworzEx = [&g, utworz](TGenValue& v, const Args& a) { v = utworz(requireForm(g, a[0].Text), a[1]); };
    r.add(QStringLiteral("UtworzPole"), tBool, {tInt}, utworzHere);
    r.add(QStringLiteral("UtworzPole"), tBool, {tString}, utworzHere);
    r.add(QStringLiteral("UtworzPole,UtworzPoleEx"), tBool, {tString, tInt}, utworzEx);
    r.add(QStringLiteral("UtworzPole,UtworzPoleEx"), tBool, {tString, tString}, utworzEx);

    // Export values, switches, messages and aliases.
    r.add(QStringLiteral("Import"), tVariant, {tString}, [&g](TGenValue& v, const Args& a) {
        const TGenValue value = g.ExportValues().GetVariantByName(a[0].Text);
        // Status belongs to the lookup just made, so it must be read after it. On any other status
        // the result stays as the engine passed it in.
        if (g.ExportValues().Status == UDataXSDXML::svl_OK) v = value;
    });
    // Assignment only: the value is stored under the given name in the same list that Import
    // reads.
    r.add(QStringLiteral("Eksport"), tVariant, {tString}, {}, [&g](const TGenValue& value, const Args& a) {
        g.ExportValues().Add(a[0].Text, value);
    });
    r.add(QStringLiteral("ExtProc"), tVariant, {tString, tArrayOfVariant}, [](TGenValue&, const Args&) {});
    r.add(QStringLiteral("UseTrim"), tBool, {tBool}, [&g](TGenValue&, const Args& a) {
        // Without a loaded model the switch has nothing to act on and is ignored.
        if (g.XSDXML()) g.XSDXML()->SetUseTrim(a[0].Int != 0);
    });
    r.add(QStringLiteral("AddErr"), tBool, {tString}, [&g](TGenValue&, const Args& a) { g.AddError(a[0].Text); });
    r.add(QStringLiteral("AddInfo"), tBool, {tString}, [&g](TGenValue&, const Args& a) { g.AddInfo(a[0].Text); });
    // readText looks at this flag and at FNoUpperCase on each read, so a change affects later
    // texts, not those already returned.
    r.add(QStringLiteral("SetUpperCaseAll"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.FUpperCaseAll = a[0].Int != 0; });
    r.add(QStringLiteral("NoUpperCase"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.FNoUpperCase = a[0].Int != 0; });
    r.add(QStringLiteral("OrgValue"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.SetIsOrgValue(a[0].Int != 0); });
    r.add(QStringLiteral("OrgValueGetTekst"), tBool, {tBool}, [&g](TGenValue&, const Args& a) { g.FIsOrgValueGetTekst = a[0].Int != 0; });
    r.add(QStringLiteral("AddResAlias"), tBool, {tString, tString}, [&g](TGenValue&, const Args& a) {
        g.AddResAlias(a[0].Text, a[1].Text);
    });

    // Attachments and files.
    r.add(QStringLiteral("AddAttachment"), tBool, {tString, tString}, [&g](TGenValue& v, const Args& a) {
        const QString line = a[0].Text + u'=' + a[1].Text;
        TGenModel* model = g.XSDXML();
        // The whole line is compared, case included, so the same first part with another file is a
        // new attachment. A true result also means that the model exists, which the next line
        // relies on.
        const bool added = model && !model->AttachmentList().contains(line);
        if (added) model->AddAttachment(line);
        v = TGenValue::Bool(added);
    });
    r.add(QStringLiteral("CheckAttachmentsSize"), tBool, {tInt}, [&g](TGenValue& v, const Args& a) {
        // Without a model the check still runs, on an empty list.
        const QStringList files = g.XSDXML() ? FormulaFiles::AttachedFiles(g.XSDXML()->AttachmentList()) : QStringList();
        v = TGenValue::Bool(FormulaFiles::CheckAttachmentsSize(files, a[0].Int));
    });
    r.add(QStringLiteral("GetAttachmentsSize"), tInt, {tInt}, [&g](TGenValue& v, const Args&) {
        const QStringList files = g.XSDXML() ? FormulaFiles::AttachedFiles(g.XSDXML()->AttachmentList()) : QStringList();
        v = TGenValue::Integer(FormulaFiles::GetAttachmentsSize(files), tInt);
    });
    r.add(QStringLiteral("FormatByteSize"), tString, {tInt64}, [](TGenValue& v, const Args& a) {
        // Null counts as zero bytes; anything else is converted to a 64-bit number first.
        v = TGenValue::String(FormulaFiles::FormatByteSize(a[0].isNull() ? 0 : GenValue::Convert(a[0], tInt64).Int));
    });
    r.add(QStringLiteral("FileExists"), tBool, {tString}, [](TGenValue& v, const Args& a) {
        // Null answers false without touching the disk.
        v = TGenValue::Bool(!a[0].isNull() && FormulaFiles::FileExists(a[0].Text));
    });
    r.add(QStringLiteral("ExtractFileName"), tString, {tString}, [](TGenValue& v, const Args& a) {
        v = TGenValue::String(a[0].isNull() ? QString() : FormulaFiles::ExtractFileName(a[0].Text));
    });
    r.add(QStringLiteral("CheckFileExt"), tBool, {tString, tString}, [](TGenValue& v, const Args& a) {
        v = TGenValue::Bool(FormulaFiles::CheckFileExt(a[0].Text, a[1].Text));
    });
    r.add(QStringLiteral("MakeFileFilter"), tString, {tString}, [&g](TGenValue& v, const Args& a) {
        v = TGenValue::String(g.XSDXML() ? g.XSDXML()->MakeFileFilter(a[0].Text) : QString());
    });
    r.add(QStringLiteral("GetFilterIndex"), tInt, {tString, tString}, [&g](TGenValue& v, const Args& a) {
        // Without a model the answer is -1.
        v = TGenValue::Integer(g.XSDXML() ? g.XSDXML()->GetFilterIndex(a[0].Text, a[1].Text) : -1, tInt);
    });
    r.add(QStringLiteral("SelectFileDlg"), tString, {tString, tString, tString, tInt}, [&g](TGenValue& v, const Args& a) {
        v = TGenValue::String(g.SelectFile(a[0].Text, a[1].Text, a[2].Text, static_cast<int>(a[3].Int)));
    });
    r.add(QStringLiteral("IsNumber"), tBool, {tVariant}, [](TGenValue& v, const Args& a) {
        // Null is settled before the conversion to text, because a blank text would answer true
        // below.
        if (a[0].isNull()) {
            v = TGenValue::Bool(false);
            return;
        }
        const QString t = GenValue::ToText(a[0]).trimmed();
        bool digits = true;
        // Only the digits 0 to 9 count: "12" is a number, "-5" and "1,5" are not. A blank text has
        // no character to fail on and stays true.
        for (const QChar c : t) digits = digits && c >= u'0' && c <= u'9';
        v = TGenValue::Bool(digits);
    });
}
