// Values and conditions: field references, literals, numbers, scripts and their conversions.
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/GeneratorSupport.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using namespace gentest;

namespace {

// Checks how TDataXSDXML turns the expression of a schema element into a value and a "use this
// element" flag, and how it decides conditions. Expressions go in through XSDXMLGetValue or
// XSDXMLGetCondition on a small element that supplies a title. Those the generator cannot settle
// itself reach a script stub, which records the Pascal text and returns what the test put in
// `answer`. The generator, its two forms and the stub are shared through the fixture, so a test
// sets `answer` before it evaluates a script. The last test skips expressions and calls the
// functions offered to scripts straight on the stub.
class TitledElement : public TGenModelElement {
public:
    explicit TitledElement(QString t) : FTitle(std::move(t)) {}
    QString Title() const override { return FTitle; }
    void SetMaxCount(int v) override { MaxCount = v; }
    bool UseRequired() const override { return Required; }
    void SetUseRequired(bool v) override { Required = v; }
    int MaxCount = 0;
    bool Required = false;

private:
    QString FTitle;
};

// GoogleTest builds a new fixture object for each test, so recorded scripts, the error list and
// the current form do not carry over from one test to the next.
class EvaluationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GeneratorEngines().MakeModel = [] { return std::make_unique<TXSDXMLGenModel>(); };
        // The factory captures this fixture and must be in place before the generator asks for an
        // engine. The generator receives ownership of the stub.
        GeneratorEngines().MakeScriptEngine = [this] {
            auto s = std::make_unique<ScriptStub>();
            // The text is recorded before the answer is worked out, so a script that raises is
            // still listed. `answer` is looked up at call time, which lets a test replace it after
            // the engine exists.
            s->Answer = [this](ScriptStub& st, const QString& f, const QString& pas) {
                pasRun << pas;
                return answer ? answer(st, f, pas) : TGenValue::Unassigned();
            };
            return s;
        };
        // P26 and P12 hold a stored value and a different visible text after VV, so a test can
        // tell which was read. P12's visible text has a no-break space to be turned into a blank,
        // and P40 is present but empty.
        main = form(QStringLiteral("PCC-3"), {QStringLiteral("P1=0202"), QStringLiteral("P4=14-03-2024"),
                                              QStringLiteral("P12=ŁÓDZKIE,VV=łódzkie\u00a0woj."),
                                              QStringLiteral("P26=28500,VV=28 500 zł"), QStringLiteral("P30=70000"),
                                              QStringLiteral("P40=")});
        sub = form(QStringLiteral("ORD-ZU"), {QStringLiteral("P13=Treść")});
        // The sub-form is passed as a plain pointer while the fixture keeps the owning one.
        // Attached to the main form, it can be found by its alias ORD-ZU.
        main->AddSubData(sub.get());
        gen.AddDigX(QStringLiteral("PCC-3"), definition(QStringLiteral("x.xsd"), {}, {}));
        gen.SetMainFormulDataToXML(main.get());
        ASSERT_TRUE(gen.CreateXSDXML(false, true));
        // Taken last, because the stub exists only once the generator has called the factory
        // above.
        stub = ScriptStub::last();
    }
    // The factories are global and one of them points at this fixture. Left in place, it would be
    // a dangling pointer for whatever test runs next.
    void TearDown() override { GeneratorEngines() = {}; }

    // Evaluates one expression on a throwaway element. `use` is written only after the call
    // returns, so when the evaluation throws the caller's variable keeps its old value.
    TGenValue value(const QString& expr, std::uint16_t type, bool* use = nullptr, const QString& title = QStringLiteral("X"))
    {
        TitledElement e(title);
        bool u = false;
        TGenValue v = TGenValue::Null();
        gen.XSDXMLGetValue(&e, expr, type, 0, u, v);
        if (use) *use = u;
        return v;
    }

    TDataXSDXML gen;
    std::unique_ptr<TFormulData> main, sub;
    // Not owned: it stays valid only as long as the generator keeps its engine.
    ScriptStub* stub = nullptr;
    // Script texts in the order they were run; an empty list proves that no expression needed the
    // engine.
    QStringList pasRun;
    // When left empty, a script yields an unassigned value, which is enough for tests that look
    // only at the script text.
    std::function<TGenValue(ScriptStub&, const QString&, const QString&)> answer;
};

TEST_F(EvaluationTest, FieldReferencesLiteralsAndNumbers)
{
    struct Case {
        bool orgValue;
        QString expr;
        // Matters only when the expression is empty; an empty title is replaced by X in the loop.
        QString title;
        std::uint16_t type;
        TGenValue expected;
        bool use;
    } cases[] = {
        // Text keeps its digits as written.
        {true, QStringLiteral("P1"), {}, 256, TGenValue::String(QStringLiteral("0202")), true},
        {true, QStringLiteral("p1"), {}, 256, TGenValue::String(QStringLiteral("0202")), true},
        {true, QStringLiteral("P4"), {}, 7, TGenValue::Date(DelphiTime::fromDate(QDate(2024, 3, 14))), true},
        {true, QStringLiteral("P26"), {}, 6, TGenValue::Money(Currency::fromUnits(28500)), true},
        {true, QStringLiteral("P26"), {}, 20, TGenValue::Integer(28500, 20), true},
        {true, QStringLiteral("P40"), {}, 6, TGenValue::Money(Currency{0}), false},
        {true, QStringLiteral("P40"), {}, 7, TGenValue::Null(), false},
        {true, QStringLiteral("P40"), {}, 256, TGenValue::String(QString()), false},
        // Without stored values a numeric element gets the visible text; no-break spaces become blanks.
        {false, QStringLiteral("P26"), {}, 6, TGenValue::String(QStringLiteral("28 500 zł")), true},
        {false, QStringLiteral("P12"), {}, 256, TGenValue::String(QStringLiteral("łódzkie woj.")), true},
        // Empty expressions read the field named by the element's title.
        {true, {}, QStringLiteral("P_S1"), 256, TGenValue::String(QStringLiteral("0202")), true},
        {true, {}, QStringLiteral("P_C1"), 256, TGenValue::String(QStringLiteral("0202")), true},
        {true, {}, QStringLiteral("P_1"), 256, TGenValue::String(QStringLiteral("0202")), true},
        {true, {}, QStringLiteral("Kwota"), 256, TGenValue::Null(), true},
        {true, QStringLiteral("-"), {}, 6, TGenValue::String(QString()), true},
        {true, QStringLiteral("\"PCC-3\""), {}, 20, TGenValue::String(QStringLiteral("PCC-3")), true},
        {true, QStringLiteral("\"bez końca"), {}, 256, TGenValue::String(QStringLiteral("bez końca")), true},
        {true, QStringLiteral(" 12 "), {}, 256, TGenValue::Integer(12, 20), true},
        {true, QStringLiteral("12.5"), {}, 5, TGenValue::Double(12.5), true},
    };
    for (const Case& c : cases) {
        gen.SetIsOrgValue(c.orgValue);
        bool use = !c.use;
        const TGenValue v = value(c.expr, c.type, &use, c.title.isEmpty() ? QStringLiteral("X") : c.title);
        EXPECT_EQ(v, c.expected) << c.expr.toStdString() << " " << c.title.toStdString() << " got " << v.Kind << " "
                                 << GenValue::ToText(v).toStdString();
        EXPECT_EQ(use, c.use) << c.expr.toStdString();
    }
    // Field references, quoted text, the lone dash and plain numbers were all settled without a
    // script.
    EXPECT_TRUE(pasRun.isEmpty());
}

TEST_F(EvaluationTest, BadFieldReferencesRaise)
{
    gen.SetIsOrgValue(true);
    try {
        // Everything after the leading P is taken as one field name, so this is no sum of two
        // fields: the lookup is for "7+P8", as the message shows.
        value(QStringLiteral("P7+P8"), 256);
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("W formularzu PCC-3 brak pola:7+P8"));
    }
    // A number too big for the element's type is refused, not cut.
    EXPECT_THROW(value(QStringLiteral("P30"), 2), AppError);
    // The same stored 70000 that type 2 refuses is accepted for type 3, so the refusal comes from
    // the range of the type and not from the text.
    EXPECT_EQ(value(QStringLiteral("P30"), 3), TGenValue::Integer(70000, 3));
    EXPECT_THROW(value(QStringLiteral("P12"), 6), AppError);
}

TEST_F(EvaluationTest, ScriptsAreWrappedIntoMain)
{
    // The type code picks the return type in the header. An expression that does not mention
    // result gets "Result:=" in front, one that does in any letter case is only put between begin
    // and end, and one starting with var gets the header alone. "12.5.1" is no number, so it
    // becomes a script too.
    struct Case {
        QString expr;
        std::uint16_t type;
        QString pas;
    } cases[] = {
        {QStringLiteral("Tekst(1)"), 256, QStringLiteral("function Main:String;\r\nbegin\r\nResult:=Tekst(1)\r\nend;")},
        {QStringLiteral("if Jest(1) then result := 5"), 3,
         QStringLiteral("function Main:Integer;\r\nbegin\r\nif Jest(1) then result := 5\r\nend;")},
        {QStringLiteral("RESULT:=1"), 20, QStringLiteral("function Main:Int64;\r\nbegin\r\nRESULT:=1\r\nend;")},
        {QStringLiteral("var x: Integer;\nbegin Result := x; end;"), 5,
         QStringLiteral("function Main:Double;\r\nvar x: Integer;\nbegin Result := x; end;")},
        {QStringLiteral("12.5.1"), 6, QStringLiteral("function Main:Currency;\r\nbegin\r\nResult:=12.5.1\r\nend;")},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that comparing the whole list also proves the expression was
        // run exactly once.
        pasRun.clear();
        value(c.expr, c.type);
        EXPECT_EQ(pasRun, QStringList{c.pas});
    }
}

TEST_F(EvaluationTest, ScriptResultsByExpectedType)
{
    // A zero integer leaves the element unused while a false boolean still counts as a value. An
    // unassigned result becomes the empty value of the expected type, unused. Money is held in
    // ten-thousandths, so 12345000 is written as 1234.5, without padding zeros. True becomes -1 as
    // an integer, and 2.5 becomes 2, so the half is not rounded up.
    struct Case {
        TGenValue result;
        std::uint16_t type;
        TGenValue expected;
        bool use;
    } cases[] = {
        {TGenValue::Integer(0, 3), 3, TGenValue::Integer(0, 3), false},
        {TGenValue::Integer(7, 3), 3, TGenValue::Integer(7, 3), true},
        {TGenValue::Bool(false), 11, TGenValue::Bool(false), true},
        {TGenValue::Unassigned(), 256, TGenValue::String(QString()), false},
        {TGenValue::Unassigned(), 6, TGenValue::Money(Currency{0}), false},
        {TGenValue::Double(1234.5), 256, TGenValue::String(QStringLiteral("1234.5")), true},
        {TGenValue::Double(1234.56), 256, TGenValue::String(QStringLiteral("1234.56")), true},
        {TGenValue::Double(1e20), 256, TGenValue::String(QStringLiteral("100000000000000000000")), true},
        {TGenValue::Money(Currency{12345000}), 256, TGenValue::String(QStringLiteral("1234.5")), true},
        {TGenValue::Date(DelphiTime::fromDate(QDate(2024, 3, 14))), 256, TGenValue::String(QStringLiteral("2024-03-14")), true},
        {TGenValue::String(QStringLiteral("12")), 3, TGenValue::Integer(12, 3), true},
        {TGenValue::Integer(2, 20), 256, TGenValue::String(QStringLiteral("2")), true},
        {TGenValue::Bool(true), 3, TGenValue::Integer(-1, 3), true},
        {TGenValue::Double(2.5), 20, TGenValue::Integer(2, 20), true},
    };
    for (const Case& c : cases) {
        // Holds the loop's case by reference, so it must be replaced before any evaluation after
        // the loop, as happens below.
        answer = [&](ScriptStub&, const QString&, const QString&) { return c.result; };
        bool use = !c.use;
        EXPECT_EQ(value(QStringLiteral("Wynik"), c.type, &use), c.expected) << c.type;
        EXPECT_EQ(use, c.use) << c.type;
    }
    // PustyWynik and UkryjWynik.
    answer = [](ScriptStub& s, const QString&, const QString&) {
        s.call(QStringLiteral("PustyWynik"), {});
        return TGenValue::String(QStringLiteral("x"));
    };
    bool use = false;
    EXPECT_TRUE(value(QStringLiteral("Wynik"), 256, &use).isNull());
    EXPECT_TRUE(use);
    // UkryjWynik also drops the returned "x", and marks the element unused as well.
    answer = [](ScriptStub& s, const QString&, const QString&) {
        s.call(QStringLiteral("UkryjWynik"), {});
        return TGenValue::String(QStringLiteral("x"));
    };
    EXPECT_TRUE(value(QStringLiteral("Wynik"), 256, &use).isNull());
    EXPECT_FALSE(use);
    // A result that does not convert leaves the element unused and raises to the walk.
    answer = [](ScriptStub&, const QString&, const QString&) { return TGenValue::String(QStringLiteral("abc")); };
    // Called directly, because the helper would not hand back the flag after an exception. The
    // flag starts true, so finding it false shows that the failing call cleared it.
    TitledElement e(QStringLiteral("X"));
    TGenValue v = TGenValue::Null();
    use = true;
    EXPECT_THROW(gen.XSDXMLGetValue(&e, QStringLiteral("Wynik"), 3, 0, use, v), AppError);
    EXPECT_FALSE(use);
}

TEST_F(EvaluationTest, SameScriptErrorIsReportedOnce)
{
    answer = [](ScriptStub& s, const QString&, const QString&) {
        s.Errors() << QStringLiteral("Wystąpił błąd: Nieznany symbol Zle. ");
        return TGenValue::Unassigned();
    };
    for (int i = 0; i < 3; ++i) value(QStringLiteral("Zle"), 256);
    // Counts the heading that opens an error block: three identical failures leave one block.
    EXPECT_EQ(gen.ListaBledowXML().count(QStringLiteral("[Błędy interpretera skryptu w GetValue]")), 1);
    // The generator empties the engine's error list after a run; otherwise old errors would be
    // blamed on the next expression.
    EXPECT_TRUE(stub->Errors().isEmpty());
}

TEST_F(EvaluationTest, Conditions)
{
    TitledElement e(QStringLiteral("X"));
    const auto condition = [&](const QString& expr) {
        bool use = false;
        gen.XSDXMLGetCondition(&e, expr, 2, use);
        return use;
    };
    EXPECT_TRUE(condition(QString()));
    // The leading 1 settles the condition, and the words after it are never run. The leading blank
    // in " 0" does not matter either.
    EXPECT_TRUE(condition(QStringLiteral("1 and cokolwiek")));
    EXPECT_FALSE(condition(QStringLiteral(" 0")));
    EXPECT_TRUE(pasRun.isEmpty());

    // A script reads the main form, and the current form comes back afterwards.
    gen.SetCurrentFormulDataXML(sub.get());
    answer = [&](ScriptStub& s, const QString&, const QString&) {
        EXPECT_EQ(gen.CurrentFormulDataXML(), main.get());
        return s.call(QStringLiteral("CzyJestFormularz"), {TGenValue::String(QStringLiteral("ORD-ZU"))});
    };
    EXPECT_TRUE(condition(QStringLiteral("CzyJestFormularz('ORD-ZU')")));
    EXPECT_EQ(pasRun.last(), QStringLiteral("function Main:boolean;\r\nbegin\r\nResult:=CzyJestFormularz('ORD-ZU')\r\nend;"));
    EXPECT_EQ(gen.CurrentFormulDataXML(), sub.get());
    EXPECT_EQ(gen.FCurrentXSDClass, nullptr);

    // UstawFormularz inside a condition does not outlast it; errors give the condition block.
    answer = [&](ScriptStub& s, const QString&, const QString&) {
        s.call(QStringLiteral("UstawFormularz"), {TGenValue::String(QStringLiteral("ORD-ZU"))});
        s.Errors() << QStringLiteral("Wystąpił błąd: x ");
        return TGenValue::Bool(false);
    };
    gen.SetCurrentFormulDataXML(main.get());
    EXPECT_FALSE(condition(QStringLiteral("UstawFormularz('ORD-ZU') and zle")));
    EXPECT_EQ(gen.CurrentFormulDataXML(), main.get());
    // The block quotes the condition in upper case, although the script text itself keeps its
    // letters. Comparing the whole list also shows that the earlier conditions reported nothing.
    const QStringList block{QStringLiteral("[Błędy interpretera skryptu w GetCondition]"), QStringLiteral("Wystąpił błąd: x "),
                            QStringLiteral("Ciało funkcji:"), QStringLiteral("USTAWFORMULARZ('ORD-ZU') AND ZLE"),
                            QStringLiteral("[Koniec - błędy interpretera skryptu]")};
    EXPECT_EQ(gen.ListaBledowXML(), block);
}

TEST_F(EvaluationTest, FormulaFunctionsReadTheForms)
{
    // With this off, Tekst returns the visible text, "28 500 zł" for field 26. Kwota still gets
    // the amount 28500 from the same field.
    gen.FIsOrgValueGetTekst = false;
    EXPECT_EQ(stub->call(QStringLiteral("Tekst"), {TGenValue::Integer(26, 3)}).Text, QStringLiteral("28 500 zł"));
    // The field number may be given as text as well as an integer.
    EXPECT_EQ(stub->call(QStringLiteral("Tekst"), {TGenValue::String(QStringLiteral("12"))}).Text, QStringLiteral("łódzkie woj."));
    EXPECT_EQ(stub->call(QStringLiteral("TekstEx"), {TGenValue::String(QStringLiteral("ORD-ZU")), TGenValue::Integer(13, 3)}).Text,
              QStringLiteral("Treść"));
    EXPECT_EQ(stub->call(QStringLiteral("Kwota"), {TGenValue::Integer(26, 3)}), TGenValue::Money(Currency::fromUnits(28500)));
    EXPECT_EQ(stub->call(QStringLiteral("DajGlownyAlias"), {}).Text, QStringLiteral("PCC-3"));
    // Asking whether a form exists just answers false for an unknown alias, whereas TekstEx raises
    // for the same one below.
    EXPECT_FALSE(stub->call(QStringLiteral("CzyJestFormularz"), {TGenValue::String(QStringLiteral("PIT-8"))}).Int);
    try {
        stub->call(QStringLiteral("Tekst"), {TGenValue::Integer(99, 3)});
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("W formularzu PCC-3 nienane pole 99 ."));
    }
    EXPECT_THROW(stub->call(QStringLiteral("TekstEx"), {TGenValue::String(QStringLiteral("PIT-8")), TGenValue::Integer(1, 3)}), AppError);
    EXPECT_TRUE(stub->call(QStringLiteral("UtworzPole"), {TGenValue::String(QStringLiteral("77"))}).Int);
    // The field was created in the main form, the current one here, and not merely reported as
    // created.
    EXPECT_NE(main->GetField(QStringLiteral("77"), false), nullptr);
    stub->call(QStringLiteral("OrgValue"), {TGenValue::Bool(true)});
    EXPECT_TRUE(gen.IsOrgValue());
    // A failed version check stops the script by raising, not by returning false.
    EXPECT_THROW(stub->call(QStringLiteral("CheckModuleVersion"), {TGenValue::Integer(28, 3), TGenValue::String(QStringLiteral("Za nowa"))}),
                 AppError);
}

} // namespace
