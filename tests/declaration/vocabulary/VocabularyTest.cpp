// The formula functions as form scripts call them through the script engine: overloads, Ex forms,
// results and the error texts that fail a generation.
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/GeneratorSupport.h"
#include "declaration/officecodes/UrvenaLoad.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/vocabulary/FormulaFiles.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace gentest;

namespace {

// A model whose schema has two code lists: two countries, one name listed twice in adjacent lines; and
// a tree of sections. It remembers the trimming switch it was given.
class ListModel : public TXSDXMLGenModel {
public:
    // The two lists are written in opposite order. TKodKraju has name=code, TDzial has code=name,
    // and the formulas tell them apart by their second argument, 1 or 2. Any other name gives an
    // empty list, as for a list the schema lacks.
    QStringList GetList1(const QString& name, bool) const override
    {
        // The blanks around 01.1 are deliberate input: the formula must give "01.1" without them,
        // while the list shown to the user keeps them.
        if (name == QLatin1String("TDzial")) return {QStringLiteral("01=Rolnictwo"), QStringLiteral(" 01.1 =Uprawy")};
        if (name != QLatin1String("TKodKraju")) return {};
        // NIEMCY stands for both DE and DX, so the name alone cannot decide the code.
        return {QStringLiteral("POLSKA=PL"), QStringLiteral("NIEMCY=DE"), QStringLiteral("NIEMCY=DX")};
    }
    void SetUseTrim(bool on) override { UseTrimGiven = on; }
    // Empty until the switch is given, so a call with False differs from no call.
    std::optional<bool> UseTrimGiven;
};

// The element being evaluated, as SetMaxCount and SetUseRequired see it.
class RecordingElement : public TGenModelElement {
public:
    QString Title() const override { return QStringLiteral("P_1"); }
    // Stores the value without a check, so a test can read what the formula passed on.
    void SetMaxCount(int value) override { MaxCount = value; }
    bool UseRequired() const override { return Required; }
    void SetUseRequired(bool value) override { Required = value; }
    // Starts at a value that no row sets, so a 7 found here must come from the formula.
    int MaxCount = 1;
    bool Required = false;
};

// Builds a main form PCC-3 with two sub forms of the same symbol ORD-ZU, the second under the
// alias ORD-ZU2, and creates the model for them. The tests then send single formulas through
// eval(). All formulas of one test share this state, so fields, switches and remembered choices
// carry over from one to the next.
class Vocabulary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory is replaced after the engines are installed and before CreateXSDXML makes
        // the model. VocabularyTable::model() relies on this when it casts without a check.
        InstallGeneratorEngines();
        GeneratorEngines().MakeModel = [] { return std::make_unique<ListModel>(); };
        // Each entry is a field and its text: P4 is field 4, P9a is field 9a. P12 also has a VV
        // part, and that part is what Tekst(12) reads. Formulas in the tables depend on these
        // values, so a change here changes expected results there.
        main = form(QStringLiteral("PCC-3"),
                    {QStringLiteral("P4=14-03-2024"), QStringLiteral("P5=PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA"),
                     QStringLiteral("P6=Urząd na Księżycu"), QStringLiteral("P9=Żebrowski"), QStringLiteral("P9a=Łukasz"),
                     QStringLiteral("P12=ŁÓDZKIE,VV=łódzkie\u00a0woj."), QStringLiteral("P20=0100"), QStringLiteral("P26=28500"),
                     QStringLiteral("P27=570"), QStringLiteral("P30=0010"), QStringLiteral("P31=000"), QStringLiteral("P40=2020"),
                     QStringLiteral("P41=7"), QStringLiteral("P42=abcdef"), QStringLiteral("P50=23.5"),
                     QStringLiteral("P51=123456789012"), QStringLiteral("P53=0.500"), QStringLiteral("P54=0.000"),
                     QStringLiteral("P55=-3.25"), QStringLiteral("P56=Straße"), QStringLiteral("P57=stara"),
                     QStringLiteral("P58=0202")});
        main->SetShortCaption(QStringLiteral("PCC-3 (6)"));
        // The decimal comma is part of the test: Kwota must read 12,50 as 12.5.
        sub = form(QStringLiteral("ORD-ZU"), {QStringLiteral("P1=12,50"), QStringLiteral("P2=1")});
        sub2 = form(QStringLiteral("ORD-ZU"), {QStringLiteral("P1=3")});
        // Both sub forms share a symbol, so the second needs an alias to be reached by name.
        sub2->SetAliasSymbol(QStringLiteral("ORD-ZU2"));
        // The forms are passed as raw pointers; the fixture's unique_ptr members keep ownership.
        main->AddSubData(sub.get());
        main->AddSubData(sub2.get());
        // The definition is registered under the main form's symbol before the model is created.
        gen.AddDigX(QStringLiteral("PCC-3"), definition(QStringLiteral("x.xsd"), {}, {}));
        gen.SetMainFormulDataToXML(main.get());
        // A fatal failure in SetUp makes gtest skip the test body, so no formula runs without a
        // model.
        ASSERT_TRUE(gen.CreateXSDXML(false, true)) << gen.ListaBledowXML().join(u'\n').toStdString();
    }
    void TearDown() override
    {
        // Both settings are global to the process. The second call undoes the override that the
        // attachment test makes.
        GeneratorEngines() = {};
        FormulaFiles::ResetZIPDataSize();
    }

    // The expression's value as text, or the error lines it left; evaluated for an element when given.
    QString eval(const QString& expr, QString* errors = nullptr, TGenModelElement* element = nullptr)
    {
        // Cleared first, so the lines read afterwards belong to this expression alone.
        gen.ListaBledowXML().clear();
        bool use = false;
        // Null is the starting value, so a formula that sets no result gives an empty text.
        TGenValue v = TGenValue::Null();
        gen.XSDXMLGetValue(element, expr, 12, 0, use, v);
        // Assigned, not appended: a caller may use one string for several calls and sees the lines
        // of the latest.
        if (errors) *errors = gen.ListaBledowXML().join(u'\n');
        return GenValue::ToText(v);
    }

    // Members are destroyed in reverse order, so gen goes first, while the forms it points to
    // still exist. Keep it last.
    std::unique_ptr<TFormulData> main, sub, sub2;
    TDataXSDXML gen;
};

// Runs formulas that must succeed, each with its value and without an error line, and then looks
// at what they left in the fields.
TEST_F(Vocabulary, FunctionsGiveTheirResults)
{
    // Suma adds, 28500 + 570 = 29070, while SumaTx joins the same fields as text. Switch fields
    // count their digits from 0: in P20=0100 the 1 stands at place 1, so Tak with [1, 3] is True
    // and with [2, 3] False, and P30=0010 gives 2. FormatByteSize moves to the next unit only
    // above 1024, so 1048576 is still 1024 KB, and one byte over 1073741824 gives 1 GB.
    const struct { const char* expr; const char* result; } cases[] = {
        {"Kwota(26)", "28500"},
        {"Kwota('26')", "28500"},                 // a field as text where the number form is registered
        {"Kwota('ORD-ZU', 1)", "12.5"},           // an alias and a field reach KwotaEx
        {"KwotaEx('ORD-ZU2', 1)", "3"},
        {"Rok(4)", "2024"},
        {"Miesiac(4)", "3"},
        {"Dzien(4)", "14"},
        {"Rok(40)", "2020"},                      // short values are numbers themselves
        {"Miesiac(41)", "7"},
        {"Rok(42)", ""},                          // not a date: Null
        {"Suma([26, 27])", "29070"},
        {"SumaEx('ORD-ZU', [1, 2])", "13.5"},
        {"SumaTx([26, 27])", "28500570"},
        {"Tak(20, [1, 3])", "True"},
        {"Tak(20, [2, 3])", "False"},
        {"DajNumerPrzelacznika(30)", "2"},
        {"DajNumerPrzelacznika(31)", "0"},
        {"Tekst('9a')", "Łukasz"},                // the text overload, tried before the number one
        {"Tekst(12)", "łódzkie woj."},            // no-break space made a blank
        {"TekstEx('PCC-3', 12)", "łódzkie\u00a0woj."},
        {"DajGlownyAlias", "PCC-3"},
        {"CzyJestFormularz('ORD-ZU2')", "True"},
        {"CzyJestFormularz('XYZ')", "False"},
        {"DajAliasFormularza('ORD-ZU', 2)", "ORD-ZU2"},
        {"DajAliasFormularza('ord-zu', 3)", ""},
        {"FormatByteSize(1024)", "1024 B"},
        {"FormatByteSize(1048576)", "1024 KB"},
        {"FormatByteSize(1073741824)", "1024 MB"},
        {"FormatByteSize(1073741825)", "1 GB"},
        {"FormatByteSize(1536)", "1,5 KB"},
        {"FormatByteSize(0)", " B"},
        {"CheckFileExt('skan.JPEG', 'image/jpg')", "True"},
        {"CheckFileExt('skan.JPEG', '.pdf')", "False"},
        {"CheckFileExt('mapa.tif', 'TIFF')", "True"},
        {"CheckFileExt('umowa.pdf', 'application/pdf')", "True"},
        {"CheckModuleVersion(27, 'Za stara wersja programu')", "True"},
        {"IsNumber('')", "True"},
        {"IsNumber(' 12 ')", "True"},
        {"IsNumber('1.5')", "False"},
        {"ExtractFileName('/dokumenty/2024/faktura.pdf')", "faktura.pdf"},
        {"FileExists('wzgledna/sciezka.txt')", "False"},
        {"EdytujMemo('Uwagi', 'bez zmian')", "bez zmian"},
        {"GetAttachmentsSize(0)", "0"},
        {"CheckAttachmentsSize(0)", "True"},
        {"NextForm", "False"},
        {"DajKodUs(5)", "1010"},
        {"UtworzPole('ORD-ZU', 77)", "True"},
        {"UtworzPole('ORD-ZU2', '7a')", "True"},
    };
    // An empty directory stands in for the office directory, so the result does not depend on what
    // the machine has installed. The previous record is kept and put back at the end.
    QTemporaryDir none;
    auto old = UrvenaLoad::ReplaceGlobalRec(std::make_unique<UrvenaLoad::TGlobalRec>(QStringList{none.path()}));
    auto prompter = std::make_shared<ScriptedPrompter>();
    // The optional lets the guard be dropped at a chosen point, before the old record is put back,
    // instead of at the end of the scope.
    std::optional<testsupport::ScopedPrompter> installed(std::in_place, prompter);
    for (const auto& c : cases) {
        QString errors;
        EXPECT_EQ(eval(QString::fromUtf8(c.expr), &errors), QString::fromUtf8(c.result)) << c.expr << "\n" << errors.toStdString();
        EXPECT_TRUE(errors.isEmpty()) << c.expr << "\n" << errors.toStdString();
    }
    // DajKodUs(5) therefore found its office without a notice, even with the empty directory.
    EXPECT_TRUE(prompter->asked().empty());
    installed.reset();
    UrvenaLoad::ReplaceGlobalRec(std::move(old));
    // The kind Rok, Miesiac and Dzien read a field as stays on the field; UtworzPole made the fields.
    EXPECT_EQ(main->GetField(QStringLiteral("4"), false)->DataType(), dt_Date);
    EXPECT_EQ(main->GetField(QStringLiteral("40"), false)->DataType(), dt_Number);
    // The two UtworzPole rows must reach different forms, though both forms have the symbol
    // ORD-ZU.
    EXPECT_NE(sub->GetField(QStringLiteral("77"), false), nullptr);
    EXPECT_NE(sub2->GetField(QStringLiteral("7a"), false), nullptr);
    // The True case needs a real file, and its path is known only at run time, so it stands
    // outside the table.
    const QString existing = QDir(testsupport::scratchRoot()).filePath(QStringLiteral("istnieje.txt"));
    testsupport::writeFile(existing, "x");
    EXPECT_EQ(eval(QStringLiteral("FileExists('%1')").arg(existing)), QStringLiteral("True"));
}

// The rest of the vocabulary, one formula a row, run by the script engine in this order (rows may
// leave state that later rows read). Handlers are set by a row's own preparation only.
struct VocabularyCase {
    // May hold several statements. The row then assigns Result itself in the last one.
    const char* formula;
    const char* result;
    // When left empty, the row must leave no error line at all.
    const char* error = "";                                   // a text the error lines must hold
    // Writing "class" here declares VocabularyTable in the surrounding namespace, before its
    // definition below. An empty function means there is nothing to prepare, and the loop tests
    // for that before calling.
    std::function<void(class VocabularyTable&)> before = {};  // handlers and state for the row
    std::function<void(class VocabularyTable&)> after = {};   // what the row must have done
    // Without it the formula is evaluated with a null element.
    bool forElement = false;                                  // evaluated for an element of the model
};

// Adds to the fixture what the rows' lambdas need. They reach the members through a T&, where
// protected access would not be allowed, so the using lines make them public.
class VocabularyTable : public Vocabulary {
public:
    using Vocabulary::gen;
    using Vocabulary::main;
    using Vocabulary::sub;
    // One element serves all rows. The rows without an element check that its earlier values, 7
    // and True, are still there.
    RecordingElement element;
    // Emptied before each row, so a row sees its own calls alone.
    QStringList calls;   // handler calls, "name|argument|argument..."
    // An index from 0 into the list shown; -1 chooses nothing. It is not reset between rows.
    int pick = -1;       // the list handler's answer
    // Carries the replaced alias from a row's preparation to its clean-up.
    QString savedAlias;

    // The cast holds because SetUp's factory makes nothing but ListModel objects.
    ListModel& model() { return static_cast<ListModel&>(*gen.XSDXML()); }
    void listHandler()
    {
        // Records the call and answers with pick. The handler reads pick when it is called, so a
        // row may set it after installing the handler.
        gen.OnListboxSelectItem = [this](QObject*, const QString& caption, const QString& find, const QStringList& list,
                                         quint8 kind, QString&, int) {
            calls << QStringLiteral("lista|%1|%2|%3|%4").arg(caption, find, list.join(u';')).arg(kind);
            return pick;
        };
    }
};

// Runs the rows in order on one generator. A row that changes a switch or an alias has to undo it,
// unless a later row is meant to see the change.
TEST_F(VocabularyTable, EveryFormulaThroughTheScriptEngine)
{
    using T = VocabularyTable;
    // P53=0.500 is noon of the zero date, 1899-12-30, so its year, month and day are 1899, 12 and
    // 30. P54 is zero and P55 negative, and both give Null. The difference of two dates is a
    // number: Data(4) - Data(4) + 1 gives 1.
    const VocabularyCase cases[] = {
        // Field readers.
        {"Procent(50)", "23.5"},
        {"Procent('ORD-ZU2', 1)", "3"},
        {"Numer(51)", "123456789012"},
        {"NumerEx('ORD-ZU2', 1)", "3"},
        {"Data(4)", "2024-03-14"},
        {"Data(4) - Data(4) + 1", "1"},
        // A serial between 0 and 1 is a moment of the zero date; the zero date and before give Null.
        {"Rok(53)", "1899"},
        {"Miesiac(53)", "12"},
        {"Dzien(53)", "30"},
        {"Rok(54)", ""},
        {"Dzien(55)", ""},
        // Upper-casing switches: full Unicode upper case, NoUpperCase above both.
        {"SetUpperCaseAll(True); Result := Tekst('9a') + ' ' + Tekst(56)", "ŁUKASZ STRASSE"},
        {"NoUpperCase(True); Result := Tekst('9a')", "Łukasz", "", {}, [](T& t) {
             // The row before left upper-casing on, which is what shows that NoUpperCase wins over
             // it. Both flags go back here because the next row expects "Straße" unchanged.
             t.gen.FUpperCaseAll = false;
             t.gen.FNoUpperCase = false;
         }},
        {"Tekst(56)", "Straße"},
        // Assigning to Tekst stores into the field; an alias with it reaches TekstEx.
        {"Tekst(57) := 'nowa wartość'; Result := Tekst(57)", "nowa wartość", "", {}, [](T& t) {
             // Reads the field itself, so the check does not rest on Tekst reading back its own
             // store.
             EXPECT_EQ(t.main->GetField(QStringLiteral("57"), false)->AsString(), QStringLiteral("nowa wartość"));
         }},
        {"Tekst('ORD-ZU', 2) := 'z aliasem'; Result := TekstEx('ORD-ZU', 2)", "z aliasem", "", {}, [](T& t) {
             // The alias must lead the store to the first sub form, not to the main form.
             EXPECT_EQ(t.sub->GetField(QStringLiteral("2"), false)->AsString(), QStringLiteral("z aliasem"));
         }},
        // Switches and messages that set no value.
        {"UseTrim(True)", "", "", {}, [](T& t) { EXPECT_EQ(t.model().UseTrimGiven, std::optional<bool>(true)); }},
        {"UseTrim(False)", "", "", {}, [](T& t) { EXPECT_EQ(t.model().UseTrimGiven, std::optional<bool>(false)); }},
        {"AddErr('Brak wymaganego załącznika')", "", "Brak wymaganego załącznika"},
        {"ExtProc('Przelicz', [1, 'dwa', 3.5])", ""},
        {"AddResAlias('KodyNaczelnikow', 'KodyNaczelnikowUrzedowSkarbowych_v4-0E')", "",
         "", [](T& t) { t.savedAlias = t.gen.FindResAlias(QStringLiteral("KodyNaczelnikow")); },
         [](T& t) {
             // The new alias is checked first, then the old one is put back for the rows that
             // follow.
             EXPECT_EQ(t.gen.FindResAlias(QStringLiteral("KodyNaczelnikow")), QStringLiteral("KodyNaczelnikowUrzedowSkarbowych_v4-0E"));
             t.gen.AddResAlias(QStringLiteral("KodyNaczelnikow"), t.savedAlias);
         }},
        // Export values: assigning Null removes the key.
        {"Eksport('KWOTAPOP') := 5; Eksport('KWOTAPOP') := Null; Result := Import('KWOTAPOP')", "", "", {},
         [](T& t) { EXPECT_FALSE(t.gen.ExportValues().IsKey(QStringLiteral("KWOTAPOP"))); }},
        // The element being evaluated; without one both give False.
        {"SetMaxCount(7)", "True", "", {}, [](T& t) { EXPECT_EQ(t.element.MaxCount, 7); }, true},
        {"SetUseRequired(True)", "True", "", {}, [](T& t) { EXPECT_TRUE(t.element.Required); }, true},
        {"SetMaxCount(9)", "False", "", [](T& t) { t.gen.FCurrentXSDClass = nullptr; },
         [](T& t) { EXPECT_EQ(t.element.MaxCount, 7); }},
        {"SetUseRequired(False)", "False", "", [](T& t) { t.gen.FCurrentXSDClass = nullptr; },
         [](T& t) { EXPECT_TRUE(t.element.Required); }},
        // Numbers: Null is none.
        {"IsNumber(Null)", "False"},
        {"IsNumber('007')", "True"},
        // Questions to the user through the handlers, with their arguments in order.
        {"SelectFileDlg('skanu umowy', '/dokumenty/stary.pdf', 'Pliki PDF (*.pdf)|*.pdf', 2)", "/dokumenty/skan.pdf", "",
         [](T& t) {
             // The loop clears the list handler alone, so this one stays set until the next row
             // empties it to test the case without a handler.
             t.gen.OnSelectFile = [&t](QObject*, const QString& caption, const QString& file, const QString& filter, int index) {
                 t.calls << QStringList{QStringLiteral("plik"), caption, file, filter, QString::number(index)}.join(u'|');
                 return QStringLiteral("/dokumenty/skan.pdf");
             };
         },
         [](T& t) {
             // One entry compares the order and the content of all four arguments.
             EXPECT_EQ(t.calls, QStringList{QStringLiteral("plik|skanu umowy|/dokumenty/stary.pdf|Pliki PDF (*.pdf)|*.pdf|2")});
         }},
        {"SelectFileDlg('skanu', '', '', -1)", "", "", [](T& t) { t.gen.OnSelectFile = {}; }},
        {"EdytujMemo('Uwagi', 'pierwsza wersja')", "poprawiona wersja", "",
         [](T& t) {
             // The text comes by reference: the handler gets the old version in it and leaves the
             // new one there.
             t.gen.OnEditMemo = [&t](QObject*, const QString& caption, QString& lines) {
                 t.calls << caption + u'|' + lines;
                 lines = QStringLiteral("poprawiona wersja");
                 return false;   // what the handler left is the result all the same
             };
         },
         [](T& t) { EXPECT_EQ(t.calls, QStringList{QStringLiteral("Uwagi|pierwsza wersja")}); }},
        // Heads of office: a name nothing resolves leaves its line; a bare code gives the head of office
        // from the carried list.
        {"DajKodNaczelnikaUs(6)", "", "W formularzu PCC-3 (6) nie można odczytać naczelnika urzędu skarbowego."},
        {"DajKodNaczelnikaUs(58)", "0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"},
        {"DajKodNaczelnikaUsEx('PCC-3', 58)", "0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"},
        // A tree code list: a description gives its line's code; what it lacks is chosen from the tree.
        {"SzukajKod('TDzial', 2, ' Uprawy ', 'dział')", "01.1"},
        {"SzukajKod('TDzial', 2, 'Leśnictwo', 'dział')", "01.1", "",
         [](T& t) {
             t.listHandler();
             // Index 1 is the second line, 01.1, which becomes the result.
             t.pick = 1;
         },
         [](T& t) {
             // For the tree the search text arrives empty, although the formula was given
             // "Leśnictwo". The list is passed as "code - name" with the blanks of the source
             // lines kept.
             EXPECT_EQ(t.calls, QStringList{QStringLiteral("lista|Wybór dział||01 - Rolnictwo; 01.1  - Uprawy|2")});
         }},
        // Choices keyed by place: a code chosen in one place is taken as typed only there.
        {"SzukajKodAbsolute('TKodKraju', 1, 'Atlantyda', 'kraj', 'A', 1)", "DE", "",
         [](T& t) {
             t.listHandler();
             // Index 1 is NIEMCY - DE, so DE becomes the code chosen for place A. The next two
             // rows build on this choice.
             t.pick = 1;
         },
         [](T& t) { EXPECT_EQ(t.calls.size(), 1); }},
        {"SzukajKodAbsolute('TKodKraju', 1, 'de', 'kraj', 'A', 1)", "DE", "", [](T& t) { t.listHandler(); },
         [](T& t) { EXPECT_TRUE(t.calls.isEmpty()); }},
        {"SzukajKodAbsolute('TKodKraju', 1, 'de', 'kraj', 'B', 1)", "", "nie można odczytać kodu typu TKodKraju dla de.",
         [](T& t) {
             t.listHandler();
             // The row that chose DE left pick at 1, so it must be set back. In place B the code
             // is not known, the user is asked once, and choosing nothing gives the error.
             t.pick = -1;
         },
         [](T& t) { EXPECT_EQ(t.calls.size(), 1); }},
    };
    // As in the test above, an empty directory keeps installed office data out of the results.
    QTemporaryDir none;
    auto old = UrvenaLoad::ReplaceGlobalRec(std::make_unique<UrvenaLoad::TGlobalRec>(QStringList{none.path()}));
    auto prompter = std::make_shared<ScriptedPrompter>();
    std::optional<testsupport::ScopedPrompter> installed(std::in_place, prompter);
    for (const VocabularyCase& c : cases) {
        SCOPED_TRACE(c.formula);
        calls.clear();
        // A list handler left by one row would otherwise answer for the next.
        gen.OnListboxSelectItem = {};
        if (c.before) c.before(*this);
        QString errors;
        // The strings are compared as std::string so that a failure prints readable text.
        EXPECT_EQ(eval(QString::fromUtf8(c.formula), &errors, c.forElement ? &element : nullptr).toStdString(), c.result);
        // The first character tells whether an error is expected; an empty text starts with its
        // zero end mark.
        if (*c.error) EXPECT_TRUE(errors.contains(QString::fromUtf8(c.error))) << errors.toStdString();
        else EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        // Runs after the value and errors are checked, so clean-up in it cannot affect them.
        if (c.after) c.after(*this);
    }
    // The missing directory library was reported once, by itself.
    for (const auto& asked : prompter->asked()) EXPECT_EQ(asked.caption, QStringLiteral("UWAGA!")) << asked.text.toStdString();
    // At most one notice is allowed for the whole table, however many rows look up an office.
    EXPECT_LE(prompter->asked().size(), 1u);
    installed.reset();
    UrvenaLoad::ReplaceGlobalRec(std::move(old));
}

// Covers formulas that must fail, by the text they leave, and then the same functions when no form
// is current.
TEST_F(Vocabulary, FailuresEndTheScriptWithTheirTexts)
{
    // The texts are matched as they stand: SumaEx names itself Suma(), while SumaTxEx gives its
    // own name. Version 27 passes in the results table and 28 fails here, so the two rows mark the
    // limit between them.
    const struct { const char* expr; const char* error; } cases[] = {
        {"Kwota('XYZ', 1)", "Nieznany alias formularza: XYZ"},
        {"Tekst(99)", "W formularzu PCC-3 nienane pole 99 ."},
        {"Suma([26, 99])", "W formularzu PCC-3 w funkcji Suma() nieznane pole 99 ."},
        {"SumaEx('ORD-ZU', [7])", "W formularzu ORD-ZU w funkcji Suma() nieznane pole 7 ."},
        {"SumaTx([99])", "W formularzu PCC-3 w funkcji SumaTx() nieznane pole 99 ."},
        {"SumaTxEx('ORD-ZU', [7])", "W formularzu ORD-ZU w funkcji SumaTxEx() nieznane pole 7 ."},
        {"Tak(99, [1])", "W formularzu PCC-3 w poleceniu TAK nieznane pole 99 ."},
        {"CheckModuleVersion(28, 'Za stara wersja programu')", "Za stara wersja programu"},
        {"UstawFormularz('XYZ')", "Nieznany alias formularza: XYZ"},   // leaves no current form: last
    };
    for (const auto& c : cases) {
        QString errors;
        eval(QString::fromUtf8(c.expr), &errors);
        // A part of the text is enough, since the engine may put its own words around it. The
        // value of a failed formula is not checked.
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.error))) << c.expr << "\n" << errors.toStdString();
    }
    // Without a current form the plain functions give their empty values and raise nothing.
    QString errors;
    // UstawFormularz('XYZ') in the last row left no current form. Tekst(99), an error in the table
    // above, now gives an empty text.
    EXPECT_EQ(eval(QStringLiteral("Kwota(26)"), &errors), QStringLiteral("0"));
    EXPECT_EQ(eval(QStringLiteral("Tekst(99)"), &errors), QString());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

TEST_F(Vocabulary, AnOfficeNothingResolvesLeavesTheFormulasLine)
{
    // The empty directory makes sure that the name in P6 cannot be found there.
    QTemporaryDir none;
    auto old = UrvenaLoad::ReplaceGlobalRec(std::make_unique<UrvenaLoad::TGlobalRec>(QStringList{none.path()}));
    auto prompter = std::make_shared<ScriptedPrompter>();
    std::optional<testsupport::ScopedPrompter> installed(std::in_place, prompter);
    QString errors;
    EXPECT_EQ(eval(QStringLiteral("DajKodUs(6)"), &errors), QString());
    // The message uses the form's short caption, "PCC-3 (6)", not its symbol.
    EXPECT_TRUE(errors.contains(QStringLiteral("W formularzu PCC-3 (6) nie można odczytać urzędu skarbowego."))) << errors.toStdString();
    // Not a silent generation: the missing library was shown once.
    const auto asked = prompter->asked();
    // An ASSERT, because the next line reads the first entry.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
    installed.reset();
    UrvenaLoad::ReplaceGlobalRec(std::move(old));
}

TEST_F(Vocabulary, ExportValuesAndNextForm)
{
    // The key is written, read and looked up in three spellings, so letter case must not matter.
    EXPECT_EQ(eval(QStringLiteral("Eksport('Kwotapop') := 1234.5; Result := Import('KWOTAPOP')")), QStringLiteral("1234.5"));
    EXPECT_TRUE(gen.ExportValues().IsKey(QStringLiteral("kwotapop")));
    // An unknown key gives an empty value.
    EXPECT_EQ(eval(QStringLiteral("Import('BRAK')")), QString());

    // One answer for each NextForm below. The handler takes the next one on every call, so a
    // further call needs a further answer here.
    std::vector<TGetNextFormResult> answers{gnfr_AddFirst, gnfr_AddNext, gnfr_Skip};
    size_t call = 0;
    gen.OnGetNextForm = [&](TDataXSDXML*, TFormulData*& mainForm) {
        // The handler gets the form pointer by reference; on entry it must be the main form.
        EXPECT_EQ(mainForm, main.get());
        return answers[call++];
    };
    // Both "add" answers give True; Skip gives False.
    EXPECT_EQ(eval(QStringLiteral("NextForm")), QStringLiteral("True"));
    EXPECT_EQ(eval(QStringLiteral("NextForm")), QStringLiteral("True"));
    // Checked after the AddNext answer: the generator is then marked to reset its current form.
    EXPECT_TRUE(gen.FResetCurrentFormulData);
    EXPECT_EQ(eval(QStringLiteral("NextForm")), QStringLiteral("False"));
}

// The program, declgen and the test programs export the engine's size function from their executables.
TEST(ProgramExports, ExecutablesExportTheSizeFunction)
{
    // The link /proc/self/exe leads to the running test program, so it is checked along with the
    // two others.
    for (const QString& program : {QStringLiteral(DRAVIX_PROGRAM_DIR "/dravix"), QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"),
                                   QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))}) {
        QProcess nm;
        // The -D option lists the dynamic symbols, which a look-up by name at run time can find.
        // An ordinary symbol would not be enough.
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), program});
        ASSERT_TRUE(nm.waitForFinished(30000));
        const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
        // T marks a global symbol in the code section. The blanks before and the line end after
        // make the whole name match, not a part of a longer one.
        EXPECT_TRUE(symbols.contains(QStringLiteral(" T ZIPDataSize\n"))) << program.toStdString() << "\n" << symbols.toStdString();
    }
}

// Follows one attachment list as it grows: two readable files, then one that does not exist, then
// no size function.
TEST_F(Vocabulary, AttachmentsAreSizedByTheProgramsOwnExport)
{
    // The test program exports the size function, as the program does; the look-up finds it by name.
    ASSERT_EQ(FormulaFiles::FindZIPDataSize(), &ZIPDataSize);
    const QString dir = testsupport::scratchRoot();
    const QString a = QDir(dir).filePath(QStringLiteral("zalacznik-a.txt")), b = QDir(dir).filePath(QStringLiteral("zalacznik-b.txt"));
    testsupport::writeFile(a, QByteArray(4000, 'a'));
    testsupport::writeFile(b, "krótki");
    EXPECT_EQ(eval(QStringLiteral("AddAttachment('%1', 'opis')").arg(a)), QStringLiteral("True"));
    // The same path is refused the second time, so file a counts once in the size.
    EXPECT_EQ(eval(QStringLiteral("AddAttachment('%1', 'opis')").arg(a)), QStringLiteral("False"));
    EXPECT_EQ(eval(QStringLiteral("AddAttachment('%1', 'inny')").arg(b)), QStringLiteral("True"));
    // The expected size comes from the program's own function, so the test does not depend on an
    // exact compressed length.
    const qint64 size = ZIPDataSizeOf({a, b});
    EXPECT_EQ(eval(QStringLiteral("GetAttachmentsSize(0)")), QString::number(size));
    // The limit itself is still allowed and one byte less is not. A limit of 0 means no limit.
    EXPECT_EQ(eval(QStringLiteral("CheckAttachmentsSize(%1)").arg(size)), QStringLiteral("True"));
    EXPECT_EQ(eval(QStringLiteral("CheckAttachmentsSize(%1)").arg(size - 1)), QStringLiteral("False"));
    EXPECT_EQ(eval(QStringLiteral("CheckAttachmentsSize(0)")), QStringLiteral("True"));

    // A file that cannot be read fails the check, naming the file; so does a missing size function.
    const QString gone = QDir(dir).filePath(QStringLiteral("usuniety.pdf"));
    // The result of adding the missing file is not checked. The failure is expected when the size
    // is asked for.
    eval(QStringLiteral("AddAttachment('%1', 'x')").arg(gone));
    QString errors;
    // Even without a limit the files are read, so the missing one is noticed.
    eval(QStringLiteral("CheckAttachmentsSize(0)"), &errors);
    EXPECT_TRUE(errors.contains(QStringLiteral("Nie można odczytać pliku załącznika: ") + gone)) << errors.toStdString();
    eval(QStringLiteral("GetAttachmentsSize(0)"), &errors);
    EXPECT_TRUE(errors.contains(gone)) << errors.toStdString();
    // Null stands for a program that lacks the function. TearDown resets the override for the
    // tests that follow.
    FormulaFiles::OverrideZIPDataSize(nullptr);
    eval(QStringLiteral("CheckAttachmentsSize(0)"), &errors);
    EXPECT_TRUE(errors.contains(QStringLiteral("brak funkcji ZIPDataSize"))) << errors.toStdString();
}

TEST_F(Vocabulary, CodeListsMatchNamesAndCodesAndAskWhenAmbiguous)
{
    QStringList boxes, searches;
    // The answers in the order the questions must come: DX for Niemcy, PL for Atlantyda in place
    // A, DE for it in place B.
    std::vector<int> picks{2, 0, 1};
    size_t pick = 0;
    gen.OnMessageBox = [&](QObject*, const QString& text, const QString&, int) {
        boxes << text;
        return mb::IDOK;
    };
    gen.OnListboxSelectItem = [&](QObject*, const QString& caption, const QString& find, const QStringList& list, quint8,
                                  QString&, int) {
        // The caption is built from the formula's last word, and each line is shown as "name -
        // code".
        EXPECT_EQ(caption, QStringLiteral("Wybór kraj"));
        EXPECT_EQ(list, (QStringList{QStringLiteral("POLSKA - PL"), QStringLiteral("NIEMCY - DE"), QStringLiteral("NIEMCY - DX")}));
        searches << find;
        return picks[pick++];
    };
    // "Polska" matches POLSKA without regard to case, and "DE" matches as a code. Neither asks the
    // user; Niemcy, with two codes, does.
    EXPECT_EQ(eval(QStringLiteral("SzukajKod('TKodKraju', 1, 'Polska', 'kraj')")), QStringLiteral("PL"));
    EXPECT_EQ(eval(QStringLiteral("SzukajKod('TKodKraju', 1, 'DE', 'kraj')")), QStringLiteral("DE"));
    EXPECT_EQ(eval(QStringLiteral("SzukajKod('TKodKraju', 1, 'Niemcy', 'kraj')")), QStringLiteral("DX"));
    // The ambiguity is told once, before the list is shown, and the list is given the typed name
    // to search for.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Program nie może jednoznacznie określić kodu dla wpisanej nazwy (\"Niemcy\") ")});
    EXPECT_EQ(searches, QStringList{QStringLiteral("Niemcy")});
    EXPECT_EQ(eval(QStringLiteral("SzukajKodEx('TKodKraju', 1, 'ORD-ZU', 'Niemcy', 'kraj')")), QStringLiteral("DX"));   // remembered
    // The same text in two places keeps two answers.
    EXPECT_EQ(eval(QStringLiteral("SzukajKodAbsolute('TKodKraju', 1, 'Atlantyda', 'kraj', 'A', 1)")), QStringLiteral("PL"));
    EXPECT_EQ(eval(QStringLiteral("SzukajKodAbsolute('TKodKraju', 1, 'Atlantyda', 'kraj', 'B', 1)")), QStringLiteral("DE"));
    // Place A still has its own answer, though B chose otherwise in between.
    EXPECT_EQ(eval(QStringLiteral("SzukajKodAbsolute('TKodKraju', 1, 'Atlantyda', 'kraj', 'A', 1)")), QStringLiteral("PL"));
    // Eight look-ups used three answers, so the others were matched or remembered.
    EXPECT_EQ(pick, 3u);

    // Without a handler nobody can choose. The answers for places A and B do not serve the plain
    // form, which ends with an error line.
    gen.OnListboxSelectItem = {};
    QString errors;
    EXPECT_EQ(eval(QStringLiteral("SzukajKod('TKodKraju', 1, 'Atlantyda', 'kraj')"), &errors), QString());
    EXPECT_TRUE(errors.contains(QStringLiteral("W formularzu PCC-3 (6) nie można odczytać kodu typu TKodKraju dla Atlantyda.")))
        << errors.toStdString();
}

// Separates two cases: a list with no lines leads to a message, a choice from a real list to a
// report.
TEST_F(Vocabulary, ACodeListTheSchemaLacksIsSaidAndAChoiceIsReported)
{
    QStringList boxes, reports;
    gen.OnMessageBox = [&](QObject*, const QString& text, const QString& caption, int) {
        EXPECT_EQ(caption, QStringLiteral("Tworzenie danych do wysłania..."));
        boxes << text;
        return mb::IDOK;
    };
    gen.OnAddRaport = [&](QObject*, const QString& text) { reports << text; };
    gen.OnListboxSelectItem = [&](QObject*, const QString&, const QString&, const QStringList&, quint8, QString&, int) {
        return 1;
    };
    // GetList1 gives nothing for TNieMa. The list handler would answer 1, but the result is empty
    // and no choice is reported.
    EXPECT_EQ(eval(QStringLiteral("SzukajKod('TNieMa', 1, 'Atlantyda', 'kraj')")), QString());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Program nie może rozpoznać wpisanej nazwy (\"TNieMa\") dla: \"kraj\" ")});
    EXPECT_TRUE(reports.isEmpty());
    // Atlantyda is no name in the list, so the handler's index 1 decides, and the report names the
    // code taken.
    EXPECT_EQ(eval(QStringLiteral("SzukajKod('TKodKraju', 1, 'Atlantyda', 'kraj')")), QStringLiteral("DE"));
    EXPECT_EQ(reports, QStringList{QStringLiteral("Dokonano wyboru \"DE\" dla kraj.")});
}

} // namespace
