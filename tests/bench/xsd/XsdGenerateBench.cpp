// Generation and validation of a declaration with many repeated rows: the walk, value validation of every
// field and an xs:unique check over all rows.
#include "declaration/xsd/UVYRXSDXML3.h"

#include <benchmark/benchmark.h>

namespace {

// A schema tree built by hand, without reading an XSD file: Deklaracja holds a sequence of
// repeated Wiersz elements, and each of those holds Nr, Nazwa, Kwota and Data. The engine walks
// this tree and fetches the field values through OnGetValue, so the constructor has to supply the
// tree, the value map and the callback before ReturnXML() is called.
struct Model {
    TVYRXSDXML engine;
    TXSDClass* wiersz = nullptr;

    // Creates a node, binds it to the engine and hangs it under its parent. A node without a
    // parent is made as TXSDElement, which is what makes the static_cast of the root below valid.
    // Occurrence limits stay at -1 unless the caller gives them, as it does for Wiersz.
    TXSDClass* node(TXSDClass* parent, const QString& name1, const QString& title, TXSDType base, int min = -1, int max = -1)
    {
        TXSDClass* n = parent ? new TXSDClass(&engine) : new TXSDElement(&engine);
        n->FName1 = name1;
        n->FTitle = title;
        n->FBaseType = base;
        n->FMinOccurs = min;
        n->FMaxOccurs = max;
        n->FPrzestrzenNazw = QStringLiteral("tns");
        n->FVersion = 1;
        engine.BindHandlers(n);
        if (parent)
            parent->AddChild(n);
        return n;
    }

    explicit Model(int rows)
    {
        auto* root = static_cast<TXSDElement*>(node(nullptr, QStringLiteral("element"), QStringLiteral("Deklaracja"), txsd1type));
        engine.SetDocumentElement(root);
        // Declares the prefix that the nodes, the selector of the unique rule and the paths in
        // ValueMap use.
        engine.FAtrybutySchemy.Add(QStringLiteral("xmlns:tns=http://example.test/wzor/"));
        TXSDClass* seq = node(root, QStringLiteral("sequence"), QString(), txsd1type);
        seq->FIsSequencePackage = true;
        wiersz = node(seq, QStringLiteral("element"), QStringLiteral("Wiersz"), txsd1type, 0, engine.UnboundedValue);
        TXSDClass* s2 = node(wiersz, QStringLiteral("sequence"), QString(), txsd1type);
        s2->FIsSequencePackage = true;
        node(s2, QStringLiteral("element"), QStringLiteral("Nr"), txsdPositiveInteger);
        TXSDClass* nazwa = node(s2, QStringLiteral("element"), QStringLiteral("Nazwa"), txsdToken);
        nazwa->FMaxLength = 240;
        auto* r = new TXSDRestriction(&engine);
        // Letters of any alphabet, digits, spaces and hyphens. The generated names, such as
        // "Pozycja 12 łąka", must keep to this set or the run would measure error reporting as
        // well.
        r->FPattern = {QStringLiteral("[\\p{L}\\d \\-]+")};
        nazwa->FRestriction = r;
        TXSDClass* kwota = node(s2, QStringLiteral("element"), QStringLiteral("Kwota"), txsdDecimal);
        kwota->FFractionDigits = 2;
        kwota->FTotalDigits = 16;
        kwota->FMinInclusive = OleVariant::Text(QStringLiteral("0"));
        node(s2, QStringLiteral("element"), QStringLiteral("Data"), txsdDate);
        // Nr must differ between all Wiersz elements. The rule goes both into the list by name and
        // into the root's own list, as the same object.
        auto* u = new TXSDUnique(&engine);
        u->FName = QStringLiteral("UnikalnyNr");
        u->FSelector = QStringLiteral(".//tns:Wiersz");
        u->FFields = {QStringLiteral("tns:Nr")};
        XSDUniqueList().Add(u->FName, u);
        root->FUniqueList = std::make_unique<TXSDUniqueListInternal>();
        root->FUniqueList->emplace_back(u->FName, u);
        // The schema leaves the number of rows unbounded; this sets how many the run produces.
        wiersz->SetMaxCount(rows);

        TXSDUnitState& unit = XSDUnit();
        // This state lives outside the engine, so entries left by the model of an earlier run are
        // cleared first.
        unit.ValueMap.Clear();
        unit.ConditionMap.Clear();
        unit.ValueMap.Add(QStringLiteral("Deklaracja.Wiersz.tns:Nr"), QStringLiteral("nr"));
        unit.ValueMap.Add(QStringLiteral("Deklaracja.Wiersz.tns:Nazwa"), QStringLiteral("nazwa"));
        unit.ValueMap.Add(QStringLiteral("Deklaracja.Wiersz.tns:Kwota"), QStringLiteral("kwota"));
        unit.ValueMap.Add(QStringLiteral("Deklaracja.Wiersz.tns:Data"), QStringLiteral("data"));
        const double day = DelphiTime::fromDate(QDate(2024, 1, 1));
        // The text mapped to a path arrives as expr and its first letter selects the value. "nr"
        // and "nazwa" share that letter, so the length of 2 tells them apart. For i = 0 the row
        // gets Nr 1, "Pozycja 0 łąka" and 2024-01-01; Nr stays unique because it follows i, while
        // dates repeat after 365 rows. The start day is captured by value because the callback
        // outlives the constructor.
        engine.OnGetValue = [day](TXSDClass*, const QString& expr, std::uint16_t, int i, bool& use, OleVariant& v) {
            use = true;
            switch (expr.at(0).unicode()) {
            case 'n':
                v = expr.size() == 2 ? OleVariant::Int(i + 1, varInt64) : OleVariant::Text(QStringLiteral("Pozycja %1 łąka").arg(i), varString);
                break;
            case 'k': v = OleVariant::Money(Currency{1234500 + i * 100}); break;
            default: v = OleVariant::Date(day + i % 365); break;
            }
        };
        int errors = 0;
        engine.OnErrors = [&errors](TXSDClass*, const QString&, TXSDClass*, int, const QStringList& l) { errors += l.size(); };
    }
};

// The model is built before the loop, so the time covers ReturnXML() alone, which produces the
// whole document anew in each iteration.
void BM_GenerateAndValidate(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Model m(rows);
    qsizetype size = 0;
    for (auto _ : state) {
        QString xml = m.engine.ReturnXML();
        size = xml.size();
        benchmark::DoNotOptimize(xml);
    }
    state.SetComplexityN(rows);
    state.counters["rows"] = rows;
    state.counters["chars"] = static_cast<double>(size);
    // Rate and inversion together give seconds per row: 10000 rows in 50 ms yield 0.000005, shown
    // with a micro suffix.
    state.counters["per_row_us"] = benchmark::Counter(static_cast<double>(rows),
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// The three sizes, each ten times the one before, give the linear fit its points; a step that
// grows faster than the rows shows up as a poor fit.
BENCHMARK(BM_GenerateAndValidate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
