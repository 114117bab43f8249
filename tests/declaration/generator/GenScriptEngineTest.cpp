// The engine behind the generator's script-engine interface.
#include "declaration/generator/PasGenScriptEngine.h"

#include <gtest/gtest.h>

namespace {

TEST(GenScriptEngine, RunsScriptsWithTheGeneratorsFunctions)
{
    TPasGenScriptEngine engine;
    std::vector<TGenValue> seen;
    TGenValue stored;
    // One registration serves two script names, split at the comma, so Kwota('12') and KwotaEx(1)
    // both land in this lambda. It can read a[0].Int directly because the declared argument type
    // has already turned the text '12' into an integer.
    engine.RegisterFunction(TGenScriptFunction{QStringLiteral("Kwota,KwotaEx"), 6, {3},
                                               [&seen](TGenValue& v, const std::vector<TGenValue>& a) {
                                                   // Each call overwrites seen, so after the run it
                                                   // holds only the arguments of the last call,
                                                   // KwotaEx(1).
                                                   seen = a;
                                                   v = TGenValue::Money(Currency::fromUnits(a[0].Int));
                                               },
                                               {}});
    // Here the getter is empty and the setter is given, because the script assigns to Tekst(1) and
    // does not read it.
    engine.RegisterFunction(TGenScriptFunction{QStringLiteral("Tekst"), 256, {3}, {},
                                               [&stored](const TGenValue& v, const std::vector<TGenValue>&) { stored = v; }});
    engine.SetPasLIB(QStringLiteral("function Podwoj(x: Currency): Currency;\r\nbegin\r\n  Result := x * 2;\r\nend;"));
    engine.SetPas(QStringLiteral("function Main:Currency;\r\nbegin\r\nTekst(1) := 'a';\r\nResult:=Podwoj(Kwota('12')) + KwotaEx(1)\r\nend;"));
    const TGenValue r = engine.Run(QStringLiteral("Main"));
    EXPECT_TRUE(engine.Errors().isEmpty()) << engine.Errors().join(QLatin1Char('\n')).toStdString();
    // Kwota('12') gives 12, the library function doubles it to 24, and KwotaEx(1) adds 1.
    EXPECT_EQ(r, TGenValue::Money(Currency::fromUnits(25)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], TGenValue::Integer(1, 3));
    EXPECT_EQ(stored, TGenValue::String(QStringLiteral("a")));
    // The main text comes back with just its own four line breaks; the library's lines are not
    // mixed into it.
    EXPECT_EQ(engine.Pas().count(QStringLiteral("\r\n")), 4);

    // The sixteen text functions come with the engine.
    engine.SetPas(QStringLiteral("function Main:String;\nbegin\nResult:=LoadChar('0', '7', 3)\nend;"));
    EXPECT_EQ(engine.Run(QStringLiteral("Main")), TGenValue::String(QStringLiteral("007")));

    // Errors stay in the list and the result is unassigned.
    engine.SetPas(QStringLiteral("function Main:Integer;\nbegin\nResult:=1 div 0\nend;"));
    EXPECT_TRUE(engine.Run(QStringLiteral("Main")).isUnassigned());
    // The division stands on the third line of the main text, and the library set earlier does not
    // shift that number. value(0) yields an empty string for an empty list, so a missing error
    // fails the comparison instead of aborting.
    EXPECT_EQ(engine.Errors().value(0), QStringLiteral("Wystąpił błąd: Wiersz 3: Dzielenie przez zero "));
}

TEST(GenScriptEngine, ArraysReachTheGeneratorsFunctions)
{
    TPasGenScriptEngine engine;
    std::vector<TGenValue> seen;
    // The script puts a number and a text into one array; both must arrive as integers of element
    // type 18, which the array carries too. The result is the item count, 2.
    engine.RegisterFunction(TGenScriptFunction{QStringLiteral("Suma"), 6, {0x2000 | 18},
                                               [&seen](TGenValue& v, const std::vector<TGenValue>& a) {
                                                   seen = a;
                                                   v = TGenValue::Money(Currency::fromUnits(static_cast<qint64>(a[0].Items.size())));
                                               },
                                               {}});
    engine.SetPas(QStringLiteral("function Main:Currency;\nbegin\nResult:=Suma([12, '13'])\nend;"));
    EXPECT_EQ(engine.Run(QStringLiteral("Main")), TGenValue::Money(Currency::fromUnits(2)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], TGenValue::Array({TGenValue::Integer(12, 18), TGenValue::Integer(13, 18)}, 18));
}

TEST(GenScriptEngine, ValuesKeepTheirKind)
{
    // 1LL << 40 does not fit in 32 bits, so a conversion through a narrower integer would show.
    // The last array mixes item kinds, so each item has to keep its own.
    const TGenValue values[] = {TGenValue::Null(), TGenValue::Unassigned(), TGenValue::Integer(-5, 3),
                                TGenValue::Integer(1LL << 40, 20), TGenValue::Integer(200, 17), TGenValue::Double(2.5),
                                TGenValue::Money(Currency{12345}), TGenValue::Date(45000.5), TGenValue::Bool(true),
                                TGenValue::String(QStringLiteral("zażółć")),
                                TGenValue::Array({TGenValue::Integer(1, 3), TGenValue::String(QStringLiteral("x"))})};
    for (const TGenValue& v : values)
        EXPECT_EQ(TPasGenScriptEngine::ToGen(TPasGenScriptEngine::FromGen(v)), v) << v.Kind;
}

TEST(GenScriptEngine, InstallsItselfForTheGenerator)
{
    // The factory is shared by the whole process, so it is put back at the end. The check in
    // between is an EXPECT, which lets the test reach the restoring line even when it fails.
    const auto saved = GeneratorEngines().MakeScriptEngine;
    InstallPasGenScriptEngine();
    auto engine = GeneratorEngines().MakeScriptEngine();
    EXPECT_NE(dynamic_cast<TPasGenScriptEngine*>(engine.get()), nullptr);
    GeneratorEngines().MakeScriptEngine = saved;
}

} // namespace
