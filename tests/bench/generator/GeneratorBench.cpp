// Generating a declaration with a repeated table: a synthetic schema whose table row (three columns:
// a running number computed by a script, a text field and an amount field) repeats N times.
#include "declaration/generator/PasGenScriptEngine.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/generator/XSDXMLGenModel.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/xsd/XsdModelBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The paths under Wartosci must name the same elements as the model built below: Deklaracja,
// Tabela, Wiersz and its three columns. P1 and P2 take form fields 1 and 2, which the benchmark
// fills before generating.
QByteArray definition()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DIGX><Info><Version>1</Version><VersionDigx>0</VersionDigx></Info>"
        "<Skrypty><SHTTPSciezka>tabela.xsd</SHTTPSciezka></Skrypty>"
        "<SkryptPoczatkowy>procedure Start; begin OrgValue(True); end;</SkryptPoczatkowy><Wartosci>"
        "<Deklaracja.Tabela.Wiersz.tns:Lp>Index + 1</Deklaracja.Tabela.Wiersz.tns:Lp>"
        "<Deklaracja.Tabela.Wiersz.tns:Nazwa>P1</Deklaracja.Tabela.Wiersz.tns:Nazwa>"
        "<Deklaracja.Tabela.Wiersz.tns:Kwota>P2</Deklaracja.Tabela.Wiersz.tns:Kwota>"
        "</Wartosci><Warunki/></DIGX>\n");
}

void BM_GenerateRepeatedRows(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    InstallGeneratorEngines();
    // The model is built in code, so the reader ignores the schema bytes and a stub file is
    // enough. The hook lives outside this function and stays set until it is cleared at the end;
    // rows is captured by value.
    TXSDXMLGenModel::SchemaReader() = [rows](TVYRXSDXML& e, const QByteArray&, const QString&,
                                             const std::function<std::optional<QByteArray>(const QString&)>&) {
        xsdtest::ModelBuilder b(e);
        TXSDClass* root = b.root(QStringLiteral("Deklaracja"));
        TXSDClass* table = b.element(b.sequence(root), QStringLiteral("Tabela"));
        TXSDClass* row = b.element(b.sequence(table), QStringLiteral("Wiersz"), txsd1type, 1, rows);
        TXSDClass* cols = b.sequence(row);
        b.element(cols, QStringLiteral("Lp"), txsdInt);
        b.element(cols, QStringLiteral("Nazwa"), txsdString);
        TXSDClass* amount = b.element(cols, QStringLiteral("Kwota"), txsdDecimal);
        amount->FFractionDigits = 2;
    };
    QTemporaryDir dir;
    QFile schema(QDir(dir.path()).filePath(QStringLiteral("tabela.xsd")));
    schema.open(QIODevice::WriteOnly);
    schema.write("<schema/>");
    // Closing flushes the buffered text, so the file is complete on disk before the generator
    // runs.
    schema.close();

    TFormulData form;
    form.SetProjectSymbol(QStringLiteral("TABELA"));
    form.GetField(QStringLiteral("1"), true)->SetAsString(QStringLiteral("Pozycja tabeli"));
    form.GetField(QStringLiteral("2"), true)->SetAsString(QStringLiteral("1234.56"));
    TDataXSDXML generator;
    generator.SetApplicationDir(dir.path());
    generator.AddDigX(QStringLiteral("TABELA"), definition());
    // The generator is given the form's address, so the form is declared first and destroyed after
    // it.
    generator.SetMainFormulDataToXML(&form);
    qint64 bytes = 0;
    for (auto _ : state) {
        QString xml, forUser, attachments;
        bool userBreak = false;
        // Emptied each round so that a failure reports only its own messages.
        generator.ListaBledowXML().clear();
        if (!generator.GenerateXML(false, true, xml, forUser, attachments, userBreak)) {
            state.SkipWithError(generator.ListaBledowXML().join(u'\n').toStdString().c_str());
            // Leaves only the loop, not the function: the schema reader still has to be reset
            // below.
            break;
        }
        // Counts the UTF-16 units of the QString, not encoded bytes, hence the counter name
        // xml_chars.
        bytes = xml.size();
        benchmark::DoNotOptimize(xml);
    }
    state.counters["rows"] = rows;
    state.counters["xml_chars"] = static_cast<double>(bytes);
    // The row count is multiplied by the iterations and divided by the time: 1000 rows at 50 ms a
    // round give 20000 rows per second.
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    TXSDXMLGenModel::SchemaReader() = {};
}

BENCHMARK(BM_GenerateRepeatedRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
