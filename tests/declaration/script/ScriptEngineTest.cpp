// The engine wrapper: two units, recompiling only on change, include files, host functions with
// overloads and argument conversion, callbacks for undeclared names, descriptions.
#include "ScriptTestSupport.h"
#include "support/TestSupport.h"

#include "platform/Prompter.h"

#include <QDir>
#include <gtest/gtest.h>

using scripttest::run;
using scripttest::show;

namespace {

// Nastepny adds one to the unit variable N and returns it, so its value counts the calls made
// since this library was last compiled. A result of 1 means a fresh unit, a higher one a unit that
// was kept.
const QString kCounterLib = QStringLiteral("var N: Integer;\nfunction Nastepny: Integer;\nbegin\n  N := N + 1;\n  Result := N;\nend;");

// One engine serves the whole test, because the proof lies in the count going on: the calls return
// 1, 2, 3 and 4 across changes of Main, then 1 again once the library text differs.
TEST(ScriptEngine, RecompilesOnlyTheUnitWhoseTextChanged)
{
    TVYRPasInterpreter engine;
    // The library's global counter survives as long as "LibUnit" is not compiled again.
    EXPECT_EQ(run(engine, QStringLiteral("function Main: Integer; begin Result := Nastepny; end;"), kCounterLib).value, QStringLiteral("Integer:1"));
    // A run compiles what is pending, so the mark is clear afterwards.
    EXPECT_FALSE(engine.Modified());
    EXPECT_EQ(run(engine, QStringLiteral("function Main: Integer; begin Result := Nastepny; end;"), kCounterLib).value, QStringLiteral("Integer:2"));
    // Main's text is new but the library's is not: this is the third call of Nastepny, and 3 * 10
    // gives 30. A recompiled library would give 10.
    EXPECT_EQ(run(engine, QStringLiteral("function Main: Integer; begin Result := Nastepny * 10; end;"), kCounterLib).value, QStringLiteral("Integer:30"));
    // Editing the lines in place and marking them changed recompiles "MainUnit" only.
    engine.Pas[0] = QStringLiteral("function Main: Integer; begin Result := Nastepny * 100; end;");
    engine.SetModified(true);
    EXPECT_TRUE(engine.Modified());
    // The mark set by hand concerns Main alone; if it reached the library, N would be lost and the
    // next run would give 100 instead of 4 * 100.
    EXPECT_FALSE(engine.ModifiedLib());
    EXPECT_EQ(show(engine.Run(QStringLiteral("Main"))), QStringLiteral("Integer:400"));
    // A changed library starts afresh.
    EXPECT_EQ(run(engine, QStringLiteral("function Main: Integer; begin Result := Nastepny; end;"), kCounterLib + QStringLiteral("\n")).value,
              QStringLiteral("Integer:1"));
    EXPECT_TRUE(engine.Errors.isEmpty());
}

// The flags answer whether a text differs from what was compiled. They can be forced by
// SetModified, and they also notice lines added straight to the public list.
TEST(ScriptEngine, ModifiedFlagsFollowTheText)
{
    TVYRPasInterpreter engine;
    EXPECT_FALSE(engine.Modified());
    engine.SetPas({QStringLiteral("function Main: Integer; begin Result := 1; end;")});
    EXPECT_TRUE(engine.Modified());
    // Compiling without running is enough to clear the flag.
    engine.Compile();
    EXPECT_FALSE(engine.Modified());
    engine.SetPas({QStringLiteral("function Main: Integer; begin Result := 1; end;")});   // same text
    EXPECT_FALSE(engine.Modified());
    engine.SetModified(true);
    EXPECT_TRUE(engine.Modified());
    // The forced mark is taken back first, so that the true answers below can come only from the
    // added library line.
    engine.SetModified(false);
    engine.PasLIB << QStringLiteral("// nowa linia");
    EXPECT_TRUE(engine.ModifiedLib());
    // A changed library counts as a change of the whole engine, though Main's own text is as it
    // was.
    EXPECT_TRUE(engine.Modified());
}

// The script itself compiles; what is missing is the function asked for by the last argument. That
// gives an error line and an Empty value, not an exception for the caller to catch.
TEST(ScriptEngine, RunOfAnUndeclaredFunctionAddsOneLine)
{
    TVYRPasInterpreter engine;
    const auto out = run(engine, QStringLiteral("function Main: Integer; begin Result := 1; end;"), QString(), QStringLiteral("Brak"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: nie znaleziono funkcji Brak ")});
    EXPECT_EQ(out.value, QStringLiteral("Empty"));
}

// The units depend on each other in one direction: Main is compiled against the library. The test
// goes from a working Main, through a library that fails to compile, to a mended one on the same
// engine.
TEST(ScriptEngine, ABrokenLibraryLeavesMainUncompiledUntilItIsMended)
{
    TVYRPasInterpreter engine;
    auto out = run(engine, QStringLiteral("function Main: Integer; begin Result := 7; end;"));
    EXPECT_EQ(out.value, QStringLiteral("Integer:7"));
    out = run(engine, QStringLiteral("function Main: Integer; begin Result := Dwa; end;"),
              QStringLiteral("function Dwa: Integer;\nbegin\n  Result := 2 +;\nend;"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd kompilacji: Wiersz 3: oczekiwano wyrażenia, a jest \";\" ")});
    EXPECT_EQ(out.value, QStringLiteral("Empty"));   // the earlier Main does not answer
    // Both texts stay marked as changed after the failure, so the next run still has them to
    // compile.
    EXPECT_TRUE(engine.Modified());
    EXPECT_TRUE(engine.ModifiedLib());
    // Main's text is the same as in the failed run and only the library differs, which is enough
    // for both to be compiled and for Dwa to answer 2.
    out = run(engine, QStringLiteral("function Main: Integer; begin Result := Dwa; end;"),
              QStringLiteral("function Dwa: Integer;\nbegin\n  Result := 2;\nend;"));
    EXPECT_TRUE(out.errors.isEmpty());
    EXPECT_EQ(out.value, QStringLiteral("Integer:2"));
}

// Calls from Main into the library convert arguments to the declared types: the text '40' becomes
// 40, and 40 + 2 gives 42. What cannot be converted stops the run.
TEST(ScriptEngine, LibraryCallsAreCheckedAndConverted)
{
    TVYRPasInterpreter engine;
    const QString lib = QStringLiteral("function Dodaj(a, b: Integer): Integer;\nbegin\n  Result := a + b;\nend;");
    auto out = run(engine, QStringLiteral("function Main: Integer; begin Result := Dodaj('40', 2); end;"), lib);
    EXPECT_EQ(out.value, QStringLiteral("Integer:42"));
    out = run(engine, QStringLiteral("function Main: Integer; begin Result := Dodaj(1, 2, 3); end;"), lib);
    // A wrong number of arguments gives one line for the call, followed by the line that tells of
    // the broken-off run.
    EXPECT_EQ(out.errors, (QStringList{QStringLiteral("W Dodaj nieprawidłowa ilość atrybutów"),
                                       QStringLiteral("Wystąpił błąd: Operacja przerwana ")}));
    out = run(engine, QStringLiteral("function Main: Integer; begin Result := Dodaj('x', 'y'); end;"), lib);
    // The arguments are checked to the end before the run is stopped, so two bad ones give two
    // lines, numbered from 1, ahead of the closing line.
    EXPECT_EQ(out.errors, (QStringList{QStringLiteral("W Dodaj nieprawidłowy typ argumentu nr.1."),
                                       QStringLiteral("W Dodaj nieprawidłowy typ argumentu nr.2."),
                                       QStringLiteral("Wystąpił błąd: Operacja przerwana ")}));
}

// Main has a single line here, so the 3 in the message can only be counted in the library's text,
// where the division stands.
TEST(ScriptEngine, LibraryErrorsNameTheirLine)
{
    const auto out = run(QStringLiteral("function Main: Integer; begin Result := Dziel(1); end;"),
                         QStringLiteral("function Dziel(x: Integer): Integer;\nbegin\n  Result := x div 0;\nend;"));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd: Wiersz 3: Dzielenie przez zero ")});
}

// Start leaves 0.23 in a library variable during the first run. The second Main replaces the first
// without recompiling the library, so Podatek(100) still finds the rate and gives 23.
TEST(ScriptEngine, StartProcedureSetsLibraryState)
{
    TVYRPasInterpreter engine;
    engine.SetPasLIB(QStringLiteral("var Stawka: Currency;\nprocedure Start;\nbegin\n  Stawka := 0.23;\nend;\n"
                                    "function Podatek(k: Currency): Currency;\nbegin\n  Result := k * Stawka;\nend;").split(QLatin1Char('\n')));
    // This Main is run for the effect of Start; it sets no Result and its value is not looked at.
    engine.SetPas({QStringLiteral("function Main: Integer; begin Start; end;")});
    engine.Run(QStringLiteral("Main"));
    engine.SetPas({QStringLiteral("function Main: Currency; begin Result := Podatek(100); end;")});
    EXPECT_EQ(show(engine.Run(QStringLiteral("Main"))), QStringLiteral("Currency:23"));
    EXPECT_TRUE(engine.Errors.isEmpty()) << engine.Errors.join(QLatin1Char('\n')).toStdString();
}

// ---- host functions ----

QStringList gCalls;

// The handlers note their name in gCalls, which lets a test tell which overload ran and that a
// rejected candidate's handler was not called.
void FInt(Variant& v, TVYRPasInterpreterArgs& a) { gCalls << QStringLiteral("int"); v = Variant(a.Values[0].toInt() * 2); }
void FText(Variant& v, TVYRPasInterpreterArgs& a) { gCalls << QStringLiteral("text"); v = Variant(a.Values[0].toString() + a.Values[1].toString()); }
// Gives back the arguments as type and value, in order, so a test sees what conversion made of
// them before the handler was called.
void FShow(Variant& v, TVYRPasInterpreterArgs& a)
{
    QStringList parts;
    for (int i = 0; i < a.Count; ++i) parts << show(a.Values[i]);
    v = Variant(parts.join(QLatin1Char(' ')));
}
Variant gStored;
QString gStoredArgs;
// Keeps the assigned value and the first argument of the assignment. A later assignment overwrites
// both, so a test sees the last one.
void SetPole(const Variant& v, TVYRPasInterpreterArgs& a) { gStored = v; gStoredArgs = show(a.Values[0]); }

// Gives the tests an engine with a fixed set of host functions: overloaded, array-taking,
// write-only and without handlers. The handlers are plain functions and leave their traces in
// globals rather than in the fixture.
class HostFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals outlive a test, whereas the engine is new for each one; without this the
        // expected call list would hold calls of earlier tests.
        gCalls.clear();
        gStored = Variant();
        RegisterTextFunctions(&engine);
        // The order of these two matters: the pair of strings is registered second and is
        // therefore tried before the single integer.
        engine.RegisterGlobalFunction(QStringLiteral("Podwoj"), Variant::Integer, {Variant::Integer}, FInt);
        engine.RegisterGlobalFunction(QStringLiteral("Podwoj"), Variant::String, {Variant::String, Variant::String}, FText);
        // The flag combined with an element type stands for an array of that type, here an array
        // of Word.
        engine.RegisterGlobalFunction(QStringLiteral("Pokaz"), Variant::String, {Variant::ArrayFlag | Variant::Word}, FShow);
        engine.RegisterGlobalFunction(QStringLiteral("Argumenty"), Variant::String, {Variant::Integer, Variant::String, Variant::Double}, FShow);
        // No get handler but a set handler: reading Pole gives a default, while assigning to it
        // reaches SetPole.
        engine.RegisterGlobalFunction(QStringLiteral("Pole"), Variant::String, {Variant::Integer}, nullptr, SetPole);
        engine.RegisterGlobalFunction(QStringLiteral("Flaga"), Variant::Boolean, {}, nullptr);
        engine.RegisterGlobalFunction(QStringLiteral("Liczba"), Variant::CurrencyT, {}, nullptr);
    }
    // Main is declared as Variant so that the value keeps the type the expression gave it; a
    // declared Integer or String would hide what the tests compare.
    scripttest::Outcome main(const QString& expr)
    {
        return run(engine, QStringLiteral("function Main: Variant; begin Result := %1; end;").arg(expr));
    }
    TVYRPasInterpreter engine;
};

// A candidate that does not fit is passed over silently as long as another one fits. Podwoj(21)
// has one argument too few for the string pair, so the integer overload answers with 42.
TEST_F(HostFunctions, TheLaterOverloadIsTriedFirst)
{
    EXPECT_EQ(main(QStringLiteral("Podwoj('a', 'b')")).value, QStringLiteral("String:ab"));
    EXPECT_EQ(main(QStringLiteral("Podwoj(21)")).value, QStringLiteral("Integer:42"));
    EXPECT_EQ(main(QStringLiteral("Podwoj('21')")).value, QStringLiteral("Integer:42"));   // text that reads as an integer
    EXPECT_EQ(gCalls, (QStringList{QStringLiteral("text"), QStringLiteral("int"), QStringLiteral("int")}));
    // With several candidates and none fitting, the message speaks of the arguments in general,
    // not of their numbers, and the name then counts as unknown in the script.
    const auto out = main(QStringLiteral("Podwoj('x')"));
    EXPECT_EQ(out.errors, (QStringList{QStringLiteral("W Podwoj nieprawidłowe argumenty."),
                                       QStringLiteral("Wystąpił błąd: Wiersz 1: nieznany identyfikator \"Podwoj\" ")}));
}

// With one candidate the problems can be named exactly. In the first call 'x' is no Integer and
// 'y' no Double, while 2 converts to String, so numbers 1 and 3 are reported and 2 is not.
TEST_F(HostFunctions, ASingleCandidateListsItsOwnProblems)
{
    auto out = main(QStringLiteral("Argumenty('x', 2, 'y')"));
    EXPECT_EQ(out.errors.mid(0, 2), (QStringList{QStringLiteral("W Argumenty nieprawidłowy typ argumentu nr.1."),
                                                 QStringLiteral("W Argumenty nieprawidłowy typ argumentu nr.3.")}));
    out = main(QStringLiteral("Argumenty(1)"));
    EXPECT_EQ(out.errors.value(0), QStringLiteral("W Argumenty nieprawidłowa ilość atrybutów"));
    // The same three parameters with values that convert: '7' becomes an Integer, 2 a String, and
    // '1,5', with its decimal comma, a Double.
    out = main(QStringLiteral("Argumenty('7', 2, '1,5')"));
    EXPECT_EQ(out.value, QStringLiteral("String:Integer:7 String:2 Double:1,5"));
}

// The elements 1, '2' and 3.0 have three different types and arrive as Word, as the parameter
// asks.
TEST_F(HostFunctions, ArraysConvertElementByElement)
{
    EXPECT_EQ(main(QStringLiteral("Pokaz([1, '2', 3.0])")).value, QStringLiteral("String:Array Word:Word:1,Word:2,Word:3"));
    // An array of variants with an element that does not convert is passed on as it is.
    EXPECT_EQ(main(QStringLiteral("Pokaz([1, 'x'])")).value, QStringLiteral("String:Array Variant:Integer:1,String:x"));
    // A single number is not taken as an array of one element. Reading with value(0) gives an
    // empty text if no error came, so the comparison fails instead of the access.
    EXPECT_EQ(main(QStringLiteral("Pokaz(5)")).errors.value(0), QStringLiteral("W Pokaz nieprawidłowy typ argumentu nr.1."));
}

// The parameters are Integer, String and Double, yet Null is neither converted nor refused: the
// handler receives it as Null.
TEST_F(HostFunctions, NullPassesToAnyParameter)
{
    EXPECT_EQ(main(QStringLiteral("Argumenty(Null, Null, Null)")).value, QStringLiteral("String:Null Null Null"));
}

// The default follows the declared result type: False for Boolean and a text with nothing in it
// for String. For Currency the zero comes as a Byte, so its type is not the declared one.
TEST_F(HostFunctions, FunctionsWithoutHandlersGiveDefaults)
{
    EXPECT_EQ(main(QStringLiteral("Flaga")).value, QStringLiteral("Boolean:False"));
    EXPECT_EQ(main(QStringLiteral("Liczba")).value, QStringLiteral("Byte:0"));
    EXPECT_EQ(main(QStringLiteral("Pole(1)")).value, QStringLiteral("String:"));
}

// Both spellings, with parentheses and with brackets, are accepted as assignments with an
// argument. The stored values are those of the second one; the first is covered by the check that
// no error came.
TEST_F(HostFunctions, AssignmentsReachTheSetHandler)
{
    const auto out = run(engine, QStringLiteral("function Main: Integer; begin Pole('12') := 'abc'; Pole[3] := 4; end;"));
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(show(gStored), QStringLiteral("Integer:4"));
    EXPECT_EQ(gStoredArgs, QStringLiteral("Integer:3"));
}

TEST_F(HostFunctions, UndeclaredNamesReachTheHostEvents)
{
    QStringList seen;
    // The host takes a name by setting done; when it leaves done alone, the engine goes on looking
    // elsewhere. The name and the number of arguments are noted for the check of the order below.
    engine.OnGetValue = [&seen](TVYRPasInterpreter* sender, const QString& id, Variant& v, TVYRPasInterpreterArgs& a, bool& done) {
        EXPECT_NE(sender, nullptr);
        seen << QStringLiteral("%1/%2").arg(id).arg(a.Count);
        if (id == QLatin1String("Wiele")) {
            int sum = 0;
            for (int i = 0; i < a.Count; ++i) sum += a.Values[i].toInt();
            v = Variant(sum);
            done = true;
        } else if (id == QLatin1String("Podwoj")) {   // the host is asked before the register
            v = Variant(QStringLiteral("host"));
            done = true;
        }
    };
    Variant assigned;
    engine.OnSetValue = [&](TVYRPasInterpreter*, const QString& id, const Variant& v, TVYRPasInterpreterArgs& a, bool& done) {
        seen << QStringLiteral("set %1/%2").arg(id).arg(a.Count);
        assigned = v;
        done = true;
    };
    QStringList args;
    // 33 is the highest number of arguments the compiler accepts, so this call stands right at the
    // limit.
    for (int i = 1; i <= 33; ++i) args << QString::number(i);
    auto out = main(QStringLiteral("Wiele(%1) + Wiele").arg(args.join(QLatin1Char(','))));
    // The numbers 1 to 33 add up to 33 * 34 / 2 = 561. The second Wiele has no arguments and adds
    // 0, which shows that a bare name reaches the event too, with a count of 0.
    EXPECT_EQ(out.value, QStringLiteral("Integer:561"));
    // Podwoj is also registered and would give Integer:2 for this argument; the answer of the
    // event wins.
    EXPECT_EQ(main(QStringLiteral("Podwoj(1)")).value, QStringLiteral("String:host"));
    out = run(engine, QStringLiteral("function Main: Integer; begin Nowa := 5; end;"));
    EXPECT_EQ(show(assigned), QStringLiteral("Integer:5"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Wiele/33"), QStringLiteral("Wiele/0"), QStringLiteral("Podwoj/1"),
                                 QStringLiteral("set Nowa/0")}));
    // The register comes first for assignments; a name it does not know is reported, then the host takes it.
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Nieznany symbol Nowa.")});

    // One argument more is refused while compiling, so the script does not start and the event is
    // not asked.
    args << QStringLiteral("34");
    out = main(QStringLiteral("Wiele(%1)").arg(args.join(QLatin1Char(','))));
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("Wystąpił błąd kompilacji: Wiersz 1: zbyt wiele argumentów (najwyżej 33) ")});
}

// An AppError thrown inside the event does not leave Run. Its message goes into the error list
// behind the usual prefix and without a line number.
TEST_F(HostFunctions, HostErrorsEndTheRunWithTheirOwnMessage)
{
    engine.OnGetValue = [](TVYRPasInterpreter*, const QString& id, Variant&, TVYRPasInterpreterArgs&, bool&) {
        if (id == QLatin1String("Alias")) throw AppError(QStringLiteral("Nieznany alias formularza: X"));
    };
    EXPECT_EQ(main(QStringLiteral("Alias")).errors, QStringList{QStringLiteral("Wystąpił błąd: Nieznany alias formularza: X ")});
}

// Offers methods under text names, which the engine binds to script functions through MainObject.
// The set handler keeps a pointer to this object, so the object must stay in place for as long as
// scripts may assign to Tekst.
class Generator : public TVYRPublishedObject {
public:
    Generator()
    {
        PublishGet(QStringLiteral("GetKWOTA"), [](Variant& v, TVYRPasInterpreterArgs& a) { v = Variant(a.Values[0].toCurrency()); });
        PublishSet(QStringLiteral("SetTEKST"), [this](const Variant& v, TVYRPasInterpreterArgs&) { Stored = v.toString(); });
    }
    QString Stored;
};

TEST(ScriptEngine, PublishedMethodsAreBoundByName)
{
    TVYRPasInterpreter engine;
    Generator generator;
    // This has to come before the RegisterFunctionNames calls, since they look up the method names
    // at once and throw when one is not found.
    engine.MainObject = &generator;
    // The comma-separated list gives two script names to one method, so Kwota(12) + KwotaEx(1)
    // runs GetKWOTA twice and gives 13.
    engine.RegisterFunctionNames(QStringLiteral("Kwota,KwotaEx"), Variant::CurrencyT, {Variant::Integer}, QStringLiteral("GetKWOTA"), QString());
    engine.RegisterFunctionNames(QStringLiteral("Tekst"), Variant::String, {Variant::Integer}, QString(), QStringLiteral("SetTEKST"));
    // Method names are found regardless of letter case.
    EXPECT_TRUE(static_cast<bool>(engine.FindFunctions(QStringLiteral("getkwota"))));
    EXPECT_FALSE(static_cast<bool>(engine.FindFunctions(QStringLiteral("GetBrak"))));
    const auto out = run(engine, QStringLiteral("function Main: Variant; begin Tekst(1) := 'x'; Result := Kwota(12) + KwotaEx(1); end;"));
    EXPECT_EQ(out.value, QStringLiteral("Currency:13"));
    EXPECT_EQ(generator.Stored, QStringLiteral("x"));
    try {
        engine.RegisterFunctionNames(QStringLiteral("Brak"), Variant::String, {}, QStringLiteral("GetBrak"), QString());
        // Reached only if no exception came; without it a silent registration would pass the test.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("RegisterFunctionNames: Nie odnaleziono metody GetBrak."));
    }
}

// Four calls give five entries, because the last one lists two names. The entries end up as Alfa,
// three times Tekst, then TekstEx: ordered by name, and the newest first within a name.
TEST(ScriptEngine, RegisterKeepsOverloadsTogetherNewestFirst)
{
    TVYRExternalFunctionRegister reg;
    reg.AddGlobal(QStringLiteral("Tekst"), Variant::String, {Variant::Integer}, nullptr, nullptr);
    reg.AddGlobal(QStringLiteral("Alfa"), Variant::String, {}, nullptr, nullptr);
    reg.AddGlobal(QStringLiteral("Tekst"), Variant::String, {Variant::String}, nullptr, nullptr);
    reg.AddGlobal(QStringLiteral("\"Tekst\", TekstEx"), Variant::String, {Variant::String, Variant::Integer}, nullptr, nullptr);
    ASSERT_EQ(reg.Count(), 5);
    TRExternalFunction* f = reg.ItemByFunctionName(QStringLiteral("TEKST"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ArgsTypes.size(), 2u);
    // NextItem walks the overloads of one name, here from {String, Integer} through {String} to
    // {Integer}, and ends with null.
    f = reg.NextItem(f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ArgsTypes, std::vector<quint16>{Variant::String});
    EXPECT_TRUE(f->IsOverloaded);
    f = reg.NextItem(f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ArgsTypes, std::vector<quint16>{Variant::Integer});
    EXPECT_EQ(reg.NextItem(f), nullptr);   // TekstEx is another name
    // Alfa was registered second and still stands at index 0, so an index says nothing about the
    // order of registration.
    EXPECT_EQ(reg.ReadItems(0)->FunctionName, QStringLiteral("Alfa"));
    EXPECT_EQ(reg.ReadItems(4)->FunctionName, QStringLiteral("TekstEx"));
}

// Outside quotes a space separates items just as a comma does, so "d e" gives two, and a comma at
// the end leaves an empty last item. In the other direction an item with a space or a quote is
// quoted, and the quote inside it is doubled.
TEST(ScriptEngine, CommaTextBothWays)
{
    EXPECT_EQ(TVYRPasInterpreter::SplitCommaText(QStringLiteral(" a, \"b c\",d e,")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d"), QStringLiteral("e"), QString()}));
    EXPECT_EQ(TVYRPasInterpreter::CommaText({QStringLiteral("a"), QStringLiteral("b: C"), QStringLiteral("x\"y")}),
              QStringLiteral("a,\"b: C\",\"x\"\"y\""));
}

// The result counts names, not overloads: four registrations give 3. A line holds the name and a
// comma text of its declarations, whose parameter lists are quoted comma texts again, hence the
// doubled quotes.
TEST(ScriptEngine, DescribesRegisteredFunctions)
{
    TVYRPasInterpreter engine;
    engine.RegisterGlobalFunction(QStringLiteral("Suma"), Variant::CurrencyT, {Variant::ArrayFlag | Variant::Word}, nullptr);
    // A result type of Null marks a procedure, which is described without a result.
    engine.RegisterGlobalFunction(QStringLiteral("Start"), Variant::Null, {}, nullptr);
    engine.RegisterGlobalFunction(QStringLiteral("Tekst"), Variant::String, {Variant::Integer}, nullptr);
    engine.RegisterGlobalFunction(QStringLiteral("Tekst"), Variant::String, {Variant::String}, nullptr);
    QStringList list;
    EXPECT_EQ(engine.LibFunctionsInfo(list), 3);
    EXPECT_EQ(list, (QStringList{
        QStringLiteral("Start=\"procedure Start ();\""),
        QStringLiteral("Suma=\"function Suma (\"\"a: Array Word\"\"): Currency;\""),
        QStringLiteral("Tekst=\"function Tekst (\"\"a: String\"\"): String; overload;\",\"function Tekst (\"\"a: Integer\"\"): String; overload;\""),
    }));
}

// The text to describe is passed in and compiled apart from the engine's own script. That is why
// Main is run before and after: it must still give 5, even after a text that failed.
TEST(ScriptEngine, DescribesTheFunctionsOfAScript)
{
    TVYRPasInterpreter engine;
    engine.SetPas({QStringLiteral("function Main: Integer; begin Result := 5; end;")});
    EXPECT_EQ(show(engine.Run(QStringLiteral("Main"))), QStringLiteral("Integer:5"));
    QStringList list;
    QString err;
    // Unlike registered functions, these are described with the parameter names written in the
    // script.
    EXPECT_EQ(engine.PasFunctionsInfo(QStringLiteral("function Kwota(Pole: Integer; Nazwa: String): Currency; begin end;\nprocedure Start; begin end;"), list, err), 2);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(list, (QStringList{QStringLiteral("Kwota=\"function Kwota (\"\"Pole: Integer\"\",\"\"Nazwa: String\"\"): Currency;\""),
                                 QStringLiteral("Start=\"procedure Start ();\"")}));
    // A text that does not compile gives 0 and a message in err, with the line counted in the
    // passed text.
    EXPECT_EQ(engine.PasFunctionsInfo(QStringLiteral("function X: Integer; begin Result := ; end;"), list, err), 0);
    EXPECT_EQ(err, QStringLiteral("Wystąpił błąd kompilacji: Wiersz 1: oczekiwano wyrażenia, a jest \";\" "));
    EXPECT_EQ(engine.PasFunctionsInfo(QStringLiteral("   "), list, err), 0);
    // The engine's own unit is untouched.
    EXPECT_EQ(show(engine.Run(QStringLiteral("Main"))), QStringLiteral("Integer:5"));
}

// ---- include files ----

class Includes : public ::testing::Test {
protected:
    // No IncludeDir is set in these tests, so include names are looked up from the current
    // directory. That directory belongs to the whole process, hence the saved path.
    void SetUp() override
    {
        saved = QDir::currentPath();
        dir = testsupport::scratchRoot() + QStringLiteral("/includes");
        QDir().mkpath(dir + QStringLiteral("/Sub"));
        QDir::setCurrent(dir);
        // The blank line in the middle and the indentation after it are there on purpose: the
        // first is dropped on inclusion, the second is kept.
        testsupport::writeFile(dir + QStringLiteral("/Wspolne.inc"), "function Piec: Integer;\n\n  begin Result := 5; end;\n");
        testsupport::writeFile(dir + QStringLiteral("/Sub/Puste.inc"), "\n   \n");
    }
    // Runs after a failed assertion too, so later tests do not start in the scratch directory.
    void TearDown() override { QDir::setCurrent(saved); }
    QString saved, dir;
};

// The directives differ from the file names on disk in letter case, also in the directory part,
// and one uses a small i; they are found all the same.
TEST_F(Includes, DirectivesAreReplacedByTheFileLines)
{
    TVYRPasInterpreter engine;
    const auto out = run(engine, QStringLiteral("function Main: Integer; begin Result := Piec * 2; end;"),
                         QStringLiteral("{$I wspolne.inc}\n{$i sub/puste.inc}\nfunction Szesc: Integer; begin Result := 6; end;"));
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(out.value, QStringLiteral("Integer:10"));
    // The engine's own list now holds the lines of the file in place of the directive. Puste.inc
    // has nothing but blank lines and leaves no trace.
    EXPECT_EQ(engine.PasLIB, (QStringList{QStringLiteral("function Piec: Integer;"), QStringLiteral("  begin Result := 5; end;"),
                                          QStringLiteral("function Szesc: Integer; begin Result := 6; end;")}));
}

// The file's text is a Pascal comment, so it compiles whatever the decoding gives; the proof is
// the line left in PasLIB.
TEST_F(Includes, FilesAreReadAsUtf8WhenTheirBytesAreValidUtf8ElseAsWindows1250)
{
    // The byte strings are split before the letter d because d is a hex digit and would otherwise
    // be read as part of the escape. The third case holds a real U+FFFD, so finding that character
    // after decoding cannot serve as a sign of invalid UTF-8.
    const struct {
        const char* what;
        QByteArray bytes;
        const char16_t* line;
    } cases[] = {
        {"mark and UTF-8", "\xEF\xBB\xBF{ \xC5\x81\xC3\xB3" "d\xC5\xBA }", u"{ Łódź }"},
        {"UTF-8", "{ \xC5\x81\xC3\xB3" "d\xC5\xBA }", u"{ Łódź }"},
        {"UTF-8 holding U+FFFD", "{ \xC5\x81\xC3\xB3" "d\xC5\xBA \xEF\xBF\xBD }", u"{ Łódź \uFFFD }"},
        {"Windows-1250", "{ \xA3\xF3" "d\x9F }", u"{ Łódź }"},
    };
    for (const auto& c : cases) {
        testsupport::writeFile(dir + QStringLiteral("/Tekst.inc"), c.bytes);
        // A new engine for each case, so no text or error of the previous one can answer.
        TVYRPasInterpreter engine;
        const auto out = run(engine, QStringLiteral("function Main: Integer; begin Result := 1; end;"),
                             QStringLiteral("{$I tekst.inc}"));
        EXPECT_TRUE(out.errors.isEmpty()) << c.what;
        EXPECT_EQ(engine.PasLIB, QStringList{QString::fromUtf16(c.line)}) << c.what;
    }
}

// A directive without a file name is reported, but the rest of the text is still compiled and Main
// gives 1.
TEST_F(Includes, MalformedAndMissingFilesAreReported)
{
    TVYRPasInterpreter engine;
    auto out = run(engine, QStringLiteral("{$I}\nfunction Main: Integer; begin Result := 1; end;"));
    EXPECT_EQ(out.errors.value(0), QStringLiteral("Wystąpił błąd interpretacji instrukcji: {$I}"));
    EXPECT_EQ(out.value, QStringLiteral("Integer:1"));
    // Spaces around the directive and after the file name do not matter; the message gives the
    // name trimmed and in capitals.
    out = run(engine, QStringLiteral("  {$I brak.inc }  \nfunction Main: Integer; begin Result := 2; end;"));
    EXPECT_EQ(out.errors.value(0), QStringLiteral("Nie odnalazłem pliku: BRAK.INC"));
}

// ---- the interpreter's own operations ----

TEST(ScriptProgram, FunctionInformationAndCallsWithArguments)
{
    // The program is used here without the wrapper, so the text must be a full unit with its
    // heading and final end.
    pas::Program p;
    p.compile(QStringLiteral("unit U;\nfunction Dodaj(a: Integer; var b: Currency; c: array of Word): String;\nbegin\n"
                             "  b := b + a;\n  Result := b;\nend;\nprocedure P; begin end;\nend."));
    EXPECT_EQ(p.unitName(), QStringLiteral("U"));
    const pas::FunctionInfo* f = p.findFunction(QStringLiteral("DODAJ"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Params.size(), 3u);
    EXPECT_EQ(f->Params[1].Type, Variant::CurrencyT);
    EXPECT_TRUE(f->Params[1].ByRef);
    EXPECT_EQ(f->Params[2].Type, Variant::ArrayFlag | Variant::Word);
    EXPECT_EQ(f->Params[2].TypeName, QStringLiteral("array of Word"));
    EXPECT_EQ(f->ResultTypeName, QStringLiteral("String"));
    EXPECT_FALSE(p.findFunction(QStringLiteral("P"))->IsFunction);
    EXPECT_EQ(p.findFunction(QStringLiteral("Q")), nullptr);

    pas::Args args;
    // The caller states how many of the values are arguments; this must match the three
    // parameters.
    args.Count = 3;
    args.Values[0] = Variant(QStringLiteral("2"));
    args.Values[1] = Variant(1.5);
    args.Values[2] = Variant::array({});
    // The text '2' is converted to Integer, so b becomes 1.5 + 2 = 3.5, returned as text with a
    // decimal comma.
    EXPECT_EQ(show(p.call(QStringLiteral("Dodaj"), args)), QStringLiteral("String:3,5"));
    // A var parameter is written back into the caller's Args, in the declared type: the Double
    // passed in comes back as Currency.
    EXPECT_EQ(show(args.Values[1]), QStringLiteral("Currency:3,5"));
}

// Returning true from getValue means the name was answered. The count of 1 at the end shows that
// compiling did not ask the host and that the call after switching off did not either.
TEST(ScriptProgram, HostCallsCanBeSwitchedOff)
{
    pas::Program p;
    int asked = 0;
    pas::Host host;
    host.getValue = [&asked](const QString&, pas::Args&, Variant& v) { ++asked; v = Variant(1); return true; };
    p.setHost(host);
    p.compile(QStringLiteral("unit U; function F: Integer; begin Result := Zewn; end; end."));
    EXPECT_EQ(show(p.call(QStringLiteral("F"))), QStringLiteral("Integer:1"));
    p.setHostCallsEnabled(false);
    EXPECT_THROW(p.call(QStringLiteral("F")), pas::RuntimeError);
    EXPECT_EQ(asked, 1);
}

// The host supplies the source of a used unit and returns false for a name it does not know, which
// makes compilation fail at the line of the uses clause. Baza + Dwa gives 40 + 2 = 42.
TEST(ScriptProgram, UsedUnitsComeFromTheHost)
{
    pas::Program p;
    pas::Host host;
    QStringList asked;
    host.unitSource = [&asked](const QString& name, QString& source) {
        asked << name;
        if (name.compare(QLatin1String("Pomoc"), Qt::CaseInsensitive) != 0) return false;
        source = QStringLiteral("unit Pomoc;\nconst Baza = 40;\nfunction Dwa: Integer; begin Result := 2; end;\nend.");
        return true;
    };
    p.setHost(host);
    p.compile(QStringLiteral("unit U;\nuses Pomoc;\nfunction F: Integer; begin Result := Baza + Dwa; end;\nend."));
    EXPECT_EQ(show(p.call(QStringLiteral("F"))), QStringLiteral("Integer:42"));
    EXPECT_EQ(p.findFunction(QStringLiteral("Dwa")), nullptr);   // not a function of the unit itself
    try {
        p.compile(QStringLiteral("unit U;\n\nuses Brak;\nend."));
        FAIL() << "compiled";
    } catch (const pas::CompileError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Wiersz 3: nie odnaleziono modułu Brak"));
    }
    // The failed compilation also ended the earlier good one: the program does not fall back to
    // the previous unit.
    EXPECT_FALSE(p.isCompiled());
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Pomoc"), QStringLiteral("Brak")}));

    // The wrapper passes the question to its owner.
    TVYRPasInterpreter engine;
    // The wrapper's event reports success through done instead of a return value.
    engine.OnGetUnitSource = [](const QString& name, QString& source, bool& done) {
        if (name == QLatin1String("Stale")) {
            source = QStringLiteral("unit Stale; const X = 'ok'; end.");
            done = true;
        }
    };
    EXPECT_EQ(run(engine, QStringLiteral("uses Stale;\nfunction Main: String; begin Result := X; end;")).value, QStringLiteral("String:ok"));
}

} // namespace
