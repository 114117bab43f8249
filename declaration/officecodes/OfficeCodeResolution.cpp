// Resolving tax-office names into codes for the formulas DajKodUs and DajKodNaczelnikaUs, and codes of
// schema code lists for SzukajKod: the generator's caches, a code written into the name, the
// directory library, the code schemas carried in the program's archive, and finally the user.
#include "declaration/generator/UDataXSDXML.h"
#include "lib/download/CarriedSchemaArchive.h"

#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/officecodes/UWypelnijUPO.h"
#include "declaration/officecodes/UWypelnijUPO_Impl.h"
#include "declaration/officecodes/UrvenaLoad.h"
#include "lib/container/UHTAFiles.h"
#include "platform/Prompter.h"


namespace {

const QString kCaption = QStringLiteral("Tworzenie danych do wysłania ...");
const QString kListCaption = QStringLiteral("Tworzenie danych do wysłania...");

// The words are Polish genitive forms because the dialog texts put them straight after the office,
// as in "Urząd Skarbowy podatnika".
QString addressee(bool spouse)
{
    return spouse ? QStringLiteral("małżonka") : QStringLiteral("podatnika");
}

// The field's value as text with no-break spaces made blanks; "" when it cannot be read.
QString fieldName(TFormulData* form, const QString& symbol)
{
    try {
        TFormulField* field = form->GetField(symbol.trimmed(), false);
        if (!field) return {};
        QString name = field->AsString().trimmed();
        // Needed before the name goes further: ExtractKodUS splits words only at the plain blank
        // and TKodyUS::Key removes only that blank, so a code followed by a no-break space would
        // not be recognised.
        name.replace(QChar(0x00A0), u' ');
        return name;
    } catch (const std::exception&) {
        // A field that cannot be read counts as an empty one, so the callers can still ask the
        // user instead of failing.
        return {};
    }
}

// "0415 Toruń" gives "0415", while a name without a code comes back whole. Callers test only for
// four characters, which a four-letter name passes too, so the candidate must still be found in
// the directory or pass IskodUS.
QString candidateOf(const QString& name)
{
    const QString code = ExtractKodUS(name);
    return code.size() == 4 ? code : name;
}

// The directory's lines are "name=value" with the code after the sign; a line without "=" has an
// empty value and cannot match a four-character code.
bool listHasCode(const QStringList& lines, const QString& code)
{
    for (const QString& line : lines)
        if (ListLines::Value(line) == code) return true;
    return false;
}

} // namespace

// ---- archive look-ups -------------------------------------------------------------------------------

namespace {

struct CarriedSchema {
    QString entry;  // the archive's name of it
    QString text;
};

// The program's schema archive is compiled in and never changes while it runs, so its entries are
// decoded once per process (the first look-up of any thread) and shared read-only.
std::vector<CarriedSchema> unpackCarriedSchemas()
{
    std::vector<CarriedSchema> schemas;
    const tHTAFile* archive = CarriedSchemaArchive::Archive();
    // Without an archive the list stays empty, and carriedSchemas() keeps that empty list for the
    // rest of the run.
    if (!archive) return schemas;
    for (const QString& line : archive->HTAList) {
        const QString entry = line.section(u'=', 0, 0);
        // Only the part before "=" names the entry; one whose bytes cannot be fetched is left out
        // and the others are still decoded.
        if (const std::optional<QByteArray> bytes = CarriedSchemaArchive::Entry(entry))
            schemas.push_back({entry, UWypelnijUPO_Impl::DecodeSchemaBytes(*bytes)});
    }
    return schemas;
}

const std::vector<CarriedSchema>& carriedSchemas()
{
    // Initialisation of a local static is thread-safe: threads arriving during the first call wait
    // for it, and later calls only read. The vector must stay const for this sharing to need no
    // lock.
    static const std::vector<CarriedSchema> schemas = unpackCarriedSchemas();
    return schemas;
}

} // namespace

// Returns the decoded texts in archive order, which decides the result in the look-ups below
// because they stop at the first schema that answers.
std::vector<QString> TDataXSDXML::SchemaArchiveEntries(const QString& aliasName)
{
    std::vector<QString> texts;
    const QString alias = FindResAlias(aliasName);
    // An empty alias has to stop here, since contains() is true for an empty string and every
    // carried schema would be returned.
    if (alias.isEmpty()) return texts;
    for (const CarriedSchema& schema : carriedSchemas())
        if (schema.entry.contains(alias, Qt::CaseInsensitive)) texts.push_back(schema.text);
    return texts;
}

// Tries the carried office schemas one after another and takes the first non-empty code; "" means
// that none of them knows the name.
QString TDataXSDXML::DajKodUrzedu(const QString& name)
{
    for (const QString& schema : SchemaArchiveEntries(QStringLiteral("KodyUrzedowSkarbowych"))) {
        const QString code = UWypelnijUPO::DajKodUrzedu(name, schema);
        if (!code.isEmpty()) return code;
    }
    return {};
}

QString TDataXSDXML::DajNazweNaczelnikaUS(const QString& code)
{
    for (const QString& schema : SchemaArchiveEntries(QStringLiteral("KodyNaczelnikow"))) {
        const QString name = UWypelnijUPO::DajNazweNaczelnikaUS(code, schema);
        if (!name.isEmpty()) return name;
    }
    return {};
}

// Takes the first usable answer of the carried schemas. An empty code ends as "", because it is
// not a bare code either.
QString TDataXSDXML::DajPelnyKodNaczelnikaUS(const QString& code)
{
    for (const QString& schema : SchemaArchiveEntries(QStringLiteral("KodyNaczelnikow"))) {
        QString full = UWypelnijUPO::DajPelnyKodNaczelnikaUS(code, schema);
        // The text handed back unchanged (no entry of the list) counts only when it is a bare code: a
        // name with a code in it ("0415 Toruń") is not a head-of-office code.
        if (full == code && !IskodUS(full)) full.clear();
        if (!full.isEmpty()) return full;
    }
    return {};
}

// ---- choices from the directory --------------------------------------------------------------------

namespace {
// The caption the user chose from a selection table (record 0 is its title); "" when none.
QString chooseFromTable(TDataXSDXML& g, const QString& caption, const std::vector<UrvenaLoad::TTabWyboruRec>& table)
{
    QStringList captions;
    // Skipping the title shifts the numbering: index 0 of the captions is record 1 of the table.
    // An empty table simply gives no captions.
    for (size_t i = 1; i < table.size(); ++i) captions << table[i].o;
    QString chosen;
    const int index = g.ListboxSelectItem(caption, QString(), captions, 1, chosen, -1);
    // The text reported by the dialog goes first; the index is used only when that text is empty,
    // and its range is checked because a cancelled choice may leave it outside the list.
    if (chosen.isEmpty() && index >= 0 && index < captions.size()) chosen = captions[index];
    return chosen;
}
} // namespace

// Lets the user pick an office from the directory, then turns the picked caption into a code by a
// second directory look-up. The caption goes out through name, which is cleared first, so after a
// cancelled choice or without a list handler both name and the result are empty.
QString TDataXSDXML::WyborUS(QString& name)
{
    name.clear();
    if (!OnListboxSelectItem) return {};
    QString error;
    const auto table = UrvenaLoad::TabWyboru_USNazwaWS(FSilentMode, error);
    if (!error.isEmpty()) AddRaport(error);
    name = chooseFromTable(*this, QStringLiteral("Wybór Urzędu Skarbowego"), table);
    return name.isEmpty() ? QString() : UrvenaLoad::DajKodUSWgNazwyUSWS(name.trimmed(), true, error);
}

// Works as WyborUS does, but the office code found for the chosen head is then expanded through
// the carried schemas into the head-of-office code.
QString TDataXSDXML::WyborNaczelnikaUS(QString& name)
{
    name.clear();
    if (!OnListboxSelectItem) return {};
    QString error;
    const auto table = UrvenaLoad::TabWyboru_USNaczelnikWS(FSilentMode, error);
    if (!error.isEmpty()) AddRaport(error);
    name = chooseFromTable(*this, QStringLiteral("Wybór Naczelnika Urzędu Skarbowego"), table);
    return name.isEmpty() ? QString()
                          : DajPelnyKodNaczelnikaUS(UrvenaLoad::DajKodUSWgNazwyNaczelnikaUSWS(name.trimmed(), true, error));
}

// ---- office codes ----------------------------------------------------------------------------------

QString TDataXSDXML::CzytajKodUS(TFormulData* form, const QString& symbol, bool silent, bool spouse)
{
    if (!form) return {};
    QString name = fieldName(form, symbol);
    name.replace(QLatin1String("  "), QLatin1String(" "));
    TKodyUS& cache = KodyUS(spouse);
    // The directory calls are quiet in either case, but the dialogs further down depend on the
    // silent argument alone. CzytajKodNaczelnikaUS passes true for it, so that inner call opens
    // neither the list nor the input box.
    const bool quiet = silent || FSilentMode;

    if (!name.isEmpty() && cache.GetKod(name).isEmpty()) {
        const QString candidate = candidateOf(name);
        if (candidate.size() == 4) {
            QString error;
            // A code confirmed by the directory is returned without being cached, so the next call
            // for the same name checks it again.
            if (listHasCode(UrvenaLoad::ListaKodowUS(quiet, error), candidate)) return candidate;
            if (!error.isEmpty()) {
                AddRaport(error);
                // Without the directory a well-formed code is taken as written, with a warning.
                if (IskodUS(candidate)) {
                    AddRaport(QStringLiteral("Poprawność kodu: \"%1\" nie została sprawdzona!").arg(candidate));
                    return candidate;
                }
            }
        }
        // The attempts from here on rely on SetKod ignoring an empty code: a failed look-up leaves
        // the cache unchanged, and GetKod tells the next attempt whether it is still needed.
        cache.SetKod(name, DajKodUrzedu(name));
        if (cache.GetKod(name).isEmpty()) {
            QString error;
            cache.SetKod(name, UrvenaLoad::DajKodUSWgNazwyUSWS(name, quiet, error));
            if (!error.isEmpty()) AddRaport(error);
        }
        // Second try with the carried schemas using only the text before the first comma, in case
        // an address follows the office name; the code is still cached under the full name.
        if (cache.GetKod(name).isEmpty() && name.contains(u',')) cache.SetKod(name, DajKodUrzedu(name.left(name.indexOf(u','))));
        if (cache.GetKod(name).isEmpty()) {
            QString error;
            const QString lower = name.toLower();
            for (const QString& line : UrvenaLoad::ListaUS(true, error)) {
                const QStringList f = line.split(u'\t');
                // Name, postal code and town must each be given and found in the name; the code is field 7.
                if (f.size() <= 7 || f[7].isEmpty()) continue;
                bool matches = true;
                // The emptiness test matters because contains() accepts an empty string, so a line
                // with a blank field could otherwise match a wrong office. The comparison ignores
                // case, and the first matching line wins.
                for (int i : {0, 2, 3}) matches = matches && !f[i].isEmpty() && lower.contains(f[i].toLower());
                if (!matches) continue;
                cache.SetKod(name, f[7]);
                break;
            }
        }
    }

    // An empty field also gets here, since no pair is stored under an empty name, and it receives
    // its own message. Cancelling the message returns "" and skips the input box below.
    if (!silent && OnListboxSelectItem && cache.GetKod(name).isEmpty()) {
        const QString text =
            name.isEmpty()
                ? QStringLiteral("Nie wpisano nazwy Urzędu Skarbowego %1. Po naciśnięciu [OK] pojawi się lista Urzędów "
                                 "Skarbowych.\nProszę wybrać Urząd Skarbowy %2.")
                      .arg(form->ShortCaption(), addressee(spouse))
                : QStringList{QStringLiteral("Program nie potrafi rozpoznać Urzędu Skarbowego wg. wpisanej nazwy:"), QString(),
                              QStringLiteral("\"%1\".").arg(name), QString(),
                              QStringLiteral("Po naciśnięciu [OK] pojawi się lista Urzędów Skarbowych."),
                              QStringLiteral("Proszę wybrać właściwy Urząd Skarbowy.")}
                      .join(u'\n');
        if (AppMessageBox(text, kCaption, mb::OKCANCEL | mb::ICONINFORMATION, mb::IDOK) == mb::IDCANCEL) return {};
        QString chosenName;
        const QString code = WyborUS(chosenName);
        // SetKod drops a pair with an empty name, so for an empty field the code is stored under
        // the chosen caption, which the final GetKod then looks up.
        if (name.isEmpty()) name = chosenName;
        cache.SetKod(name, code);
    }
    if (!silent && OnInputBox && cache.GetKod(name).isEmpty())
        cache.SetKod(name, InputBox(QStringLiteral("Wprowadź kod Urzędu Skarbowego %1").arg(name),
                                    QStringLiteral("Kod Urzędu Skarbowego:"), QString()));
    return cache.GetKod(name);
}

// Tries the cache, the directory of heads, the text itself as a head's code and the office named
// in the field, in that order, and only then asks the user. Results go into the cache of heads,
// separate from the one CzytajKodUS fills.
QString TDataXSDXML::CzytajKodNaczelnikaUS(TFormulData* form, const QString& symbol, bool spouse)
{
    if (!form) return {};
    QString name = fieldName(form, symbol);
    TKodyUS& cache = KodyNaczelnikaUS(spouse);
    QString result;

    if (!name.isEmpty() && cache.GetKod(name).isEmpty()) {
        const QString candidate = candidateOf(name);
        if (candidate.size() == 4) {
            QString error;
            // A bare office code is kept only as a fallback: it is not cached, so a head-of-office
            // code found by a later step still takes precedence in current().
            if (listHasCode(UrvenaLoad::ListaKodowUS(FSilentMode, error), candidate)) result = candidate;
            if (!error.isEmpty()) AddRaport(error);
        }
        QString error;
        cache.SetKod(name, DajPelnyKodNaczelnikaUS(UrvenaLoad::DajKodUSWgNazwyNaczelnikaUSWS(name, FSilentMode, error)));
        if (!error.isEmpty()) AddRaport(error);
        if (cache.GetKod(name).isEmpty() && !DajNazweNaczelnikaUS(name).isEmpty())
            cache.SetKod(name, DajPelnyKodNaczelnikaUS(name));
    }
    // The office named in the field leads to its head; the office code itself stays in the office cache.
    if (!name.isEmpty() && cache.GetKod(name).isEmpty())
        cache.SetKod(name, DajPelnyKodNaczelnikaUS(CzytajKodUS(form, symbol, true, spouse)));
    // Reads name by reference at each call, so after a choice from the list it looks under the
    // newly chosen name. The cached code goes before the fallback in result.
    const auto current = [&] {
        const QString code = cache.GetKod(name);
        return code.isEmpty() ? result : code;
    };
    if (OnListboxSelectItem && current().isEmpty()) {
        const QString who = addressee(spouse);
        const QString text =
            name.isEmpty()
                ? QStringLiteral("Nie wpisano nazwy Naczelnika Urzędu Skarbowego %1. Po naciśnięciu [OK] pojawi się lista "
                                 "Naczelników Urzędów Skarbowych.\nProszę wybrać Naczelnika Urzędu Skarbowego %1.")
                      .arg(who)
                : QStringLiteral("Program nie potrafi rozpoznać Naczelnika Urzędu Skarbowego wg. wpisanej nazwy: \"%1\". Po "
                                 "naciśnięciu [OK] pojawi się lista Naczelników Urzędów Skarbowych.\nProszę wybrać "
                                 "właściwego Naczelnika Urzędu Skarbowego %2.")
                      .arg(name, who);
        if (AppMessageBox(text, kCaption, mb::OKCANCEL | mb::ICONINFORMATION, mb::IDOK) == mb::IDCANCEL) return current();
        QString chosenName;
        const QString code = WyborNaczelnikaUS(chosenName);
        if (name.isEmpty()) name = chosenName;
        cache.SetKod(name, code);
    }
    if (OnInputBox && current().isEmpty())
        cache.SetKod(name, InputBox(QStringLiteral("Wprowadź kod Urzędu Skarbowego %1").arg(name),
                                    QStringLiteral("Kod Urzędu Skarbowego:"), QString()));
    return current();
}

// ---- code lists -------------------------------------------------------------------------------------

bool TDataXSDXML::WczytajListeKodow(QStringList& list, const QString& name, quint8 kind)
{
    // Kind 1 reads the list sorted and kind 2 in the model's own order; for another kind, or
    // without a model, the list is left untouched.
    if ((kind != 1 && kind != 2) || !FXSDXML) return false;
    list = FXSDXML->GetList1(name, kind == 1);
    return true;
}

QString TDataXSDXML::WyborZListy(const QStringList* list, const QString& description, const QString& searchText, quint8 kind)
{
    if (!list || !OnListboxSelectItem) return {};
    // One entry is added for each source line, in the same order, so the index returned by the
    // dialog can be used on the source list. Filtering or sorting here would return the wrong
    // code.
    QStringList shown;
    for (const QString& line : *list) {
        const QString n = ListLines::Name(line), v = ListLines::Value(line);
        if (!n.isEmpty() && !v.isEmpty()) shown << n + QStringLiteral(" - ") + v;
        else if (!n.isEmpty()) shown << n;
        else shown << line;
    }
    QString chosen;
    const int index = ListboxSelectItem(QStringLiteral("Wybór %1").arg(description), searchText, shown, kind, chosen, -1);
    if (index < 0 || index >= list->size()) return {};
    // In a kind 2 list the name is the code, otherwise the value is: picking "A=B" gives "A" for
    // kind 2 and "B" for the rest.
    return kind == 2 ? ListLines::Name(list->at(index)).trimmed() : ListLines::Value(list->at(index));
}

// Resolves the text X in list L in stages: earlier choices of the user, the schema's list, then a
// dialog whose answer is remembered. D describes the list in messages and replaces an empty text.
QString TDataXSDXML::codeFromList(const QString& keySuffix, const QString& L, quint8 K, const QString& X, const QString& D)
{
    // These references stay valid while further lists are created, because the registry is a
    // std::map, whose insertions do not move existing elements.
    QStringList& list = FListaList.Lista(L);
    QStringList* tree = K == 2 ? &FListaList.Lista(L + QStringLiteral("Tree")) : nullptr;
    QStringList& choices = FListaListUzytkownika.Lista(L);
    QString S = X.trimmed();
    S.replace(QChar(0x00A0), u' ');

    // A code typed as such is taken when the user chose it before; choices keyed by a place
    // (text~context~number) count only in that place.
    for (const QString& line : choices) {
        const bool madeHere = keySuffix.isEmpty() || ListLines::Name(line).endsWith(keySuffix, Qt::CaseInsensitive);
        if (!S.isEmpty() && madeHere && ListLines::Value(line).compare(S, Qt::CaseInsensitive) == 0)
            return ListLines::Value(line);
    }
    // From here an empty text is handled under its description, so a choice made for an empty
    // field is found again by the same key.
    if (S.isEmpty()) S = D;
    const QString key = S + keySuffix;
    QString result = ListLines::ValueOf(choices, key);
    if (!result.isEmpty()) return result;
    if (S.isEmpty()) return {};

    // Kind 2 needs both the tree and the plain list, which the ambiguity test below uses. Lists
    // are read only while empty, so later calls reuse them.
    if (K == 2) {
        if (tree->isEmpty()) WczytajListeKodow(*tree, L, 2);
        if (list.isEmpty()) WczytajListeKodow(list, L, 1);
    } else if (list.isEmpty()) {
        WczytajListeKodow(list, L, K);
    }
    if (list.isEmpty() || (tree && tree->isEmpty())) {
        AppMessageBox(QStringLiteral("Program nie może rozpoznać wpisanej nazwy (\"%1\") dla: \"%2\" ").arg(L, D), kListCaption,
                      mb::OK | mb::ICONINFORMATION, mb::IDCANCEL);
        return {};
    }
    if (K == 2) {
        result = ListLines::ValueOf(*tree, S);
        for (qsizetype i = 0; result.isEmpty() && i < tree->size(); ++i) {
            // Here both sides of the line are trimmed, unlike in ValueOf, so names with blanks
            // around them match too. A text equal to a value gives that line's name.
            const QString n = ListLines::Name(tree->at(i)).trimmed(), v = ListLines::Value(tree->at(i)).trimmed();
            if (n.compare(S, Qt::CaseInsensitive) == 0) result = X;
            else if (v.compare(S, Qt::CaseInsensitive) == 0) result = n;
        }
    } else {
        result = ListLines::ValueOf(list, S);
        // The text may already be a code: with the line "Polska=PL", "Polska" gives "PL" through
        // ValueOf and "PL" is accepted here as itself.
        for (qsizetype i = 0; result.isEmpty() && i < list.size(); ++i)
            if (ListLines::Value(list[i]) == X) result = X;
    }
    QString search;
    if (K == 1 || K == 2) {
        // Looking at the neighbours is enough because the list is read sorted, which puts equal
        // names side by side. With "X=1" and "X=2" the found "1" is dropped, and the dialog opens
        // with "X" as search text.
        const int first = ListLines::IndexOfName(list, S);
        const auto sameName = [&](int i) {
            return i >= 0 && i < list.size() && ListLines::Name(list[i]).compare(S, Qt::CaseInsensitive) == 0;
        };
        if (first >= 0 && (sameName(first - 1) || sameName(first + 1))) {
            result.clear();
            AppMessageBox(QStringLiteral("Program nie może jednoznacznie określić kodu dla wpisanej nazwy (\"%1\") ").arg(S),
                          kListCaption, mb::OK | mb::ICONINFORMATION, mb::IDCANCEL);
            search = S;
        }
    }
    if (result.isEmpty()) {
        result = WyborZListy(K == 2 ? tree : &list, D, search, K);
        if (!result.isEmpty()) {
            // Stored under the key looked up at the start, so the same text is not asked about
            // again. A cancelled choice is not stored.
            choices << key + u'=' + result;
            AddRaport(QStringLiteral("Dokonano wyboru \"%1\" dla %2.").arg(result, D));
        }
    }
    return result;
}

// The empty suffix keys a choice by its text alone, so it holds wherever this list is used.
QString TDataXSDXML::CzytajKodZListy(const QString& list, quint8 kind, const QString& text, const QString& description)
{
    return codeFromList(QString(), list, kind, text, description);
}

// Binds a choice to one place: text "Polska", context "P" and number 2 give the key "Polska~P~2",
// so the same text elsewhere is resolved afresh.
QString TDataXSDXML::CzytajKodZListyAbsolute(const QString& list, quint8 kind, const QString& text,
                                             const QString& description, const QString& context, int number)
{
    return codeFromList(QStringLiteral("~%1~%2").arg(context).arg(number), list, kind, text, description);
}
