// Compiles and runs arbitrary text as form scripts. The input is the "MainUnit" text, optionally
// preceded by a "LibUnit" text and a NUL byte. Every outcome must be a value or error lines: no crash,
// no hang, no leak, no undefined behaviour.
#include "declaration/script/UVYRPasInterpreter.h"
#include "declaration/script/UVYRPasInterpreterFunctions.h"
#include "platform/Prompter.h"

#include <cstddef>
#include <cstdint>

namespace {

// Answers prompts at once, so a script that opens a dialog can't block the run: OK for messages,
// no value for input, empty paths for files and folders.
class SilentPrompter : public Prompter {
public:
    int messageBox(const QString&, const QString&, int) override { return mb::IDOK; }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString openFile(const QString&, const std::vector<FileFilter>&, const QString&, int, const QString&) override
    {
        return {};
    }
    QString saveFile(const QString&, const std::vector<FileFilter>&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
};

// Two functions are registered as "Kwota" and differ in their parameters: one integer gives a
// currency, a string and an integer give their joined text.
void Kwota(Variant& v, TVYRPasInterpreterArgs& a) { v = Variant(a.Values[0].toCurrency()); }
void KwotaEx(Variant& v, TVYRPasInterpreterArgs& a) { v = Variant(QString(a.Values[0].toString() + a.Values[1].toString())); }
void Suma(Variant& v, TVYRPasInterpreterArgs& a)
{
    // Adds the items as whole numbers to the raw value of the currency; an empty array gives zero.
    Currency c{0};
    for (const Variant& x : a.Values[0].arrayData().items) c.value += x.toInt64();
    v = Variant(c);
}
// Shared by the setter and getter of "Tekst", which both ignore the index argument.
Variant gStored;
void SetTekst(const Variant& v, TVYRPasInterpreterArgs&) { gStored = v; }
void GetTekst(Variant& v, TVYRPasInterpreterArgs&) { v = gStored; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The initialiser of a static runs once per process, so later inputs reuse the installed
    // prompter.
    static bool once = [] {
        Prompter::install(std::make_shared<SilentPrompter>());
        return true;
    }();
    (void)once;
    // Longer inputs are skipped to keep a single run short.
    if (size > 20000) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Splits at the first NUL: "A", NUL, "B" gives library "A" and main text "B". Without a NUL
    // the library is empty and the whole input is the main text; further NULs stay in the main
    // text.
    const qsizetype nul = bytes.indexOf('\0');
    const QString lib = nul >= 0 ? QString::fromUtf8(bytes.left(nul)) : QString();
    const QString main = QString::fromUtf8(nul >= 0 ? bytes.mid(nul + 1) : bytes);

    TVYRPasInterpreter engine;
    // Bounds endless loops in a script, which would otherwise show up as hangs.
    engine.SetStepLimit(200000);
    RegisterTextFunctions(&engine);
    engine.RegisterGlobalFunction(QStringLiteral("Kwota"), Variant::CurrencyT, {Variant::Integer}, Kwota);
    engine.RegisterGlobalFunction(QStringLiteral("Kwota"), Variant::String, {Variant::String, Variant::Integer}, KwotaEx);
    engine.RegisterGlobalFunction(QStringLiteral("Suma"), Variant::CurrencyT, {Variant::ArrayFlag | Variant::Word}, Suma);
    engine.RegisterGlobalFunction(QStringLiteral("Tekst"), Variant::String, {Variant::Integer}, GetTekst, SetTekst);
    engine.OnGetValue = [](TVYRPasInterpreter*, const QString& id, Variant& v, TVYRPasInterpreterArgs& a, bool& done) {
        // "Pole" with one argument returns that argument; for other names done is left as it was.
        if (id.compare(QLatin1String("Pole"), Qt::CaseInsensitive) == 0 && a.Count == 1) {
            v = a.Values[0];
            done = true;
        }
    };
    engine.PasLIB = lib.split(QLatin1Char('\n'));
    engine.SetModifiedLib(true);
    engine.Pas = main.split(QLatin1Char('\n'));
    engine.SetModified(true);
    engine.Run(QStringLiteral("Main"));
    engine.Run(QStringLiteral("Start"));
    // A second run with the text unchanged reuses the compiled units.
    engine.Run(QStringLiteral("Main"));
    try {
        for (const QString& e : engine.Errors) (void)e.size();
    } catch (...) {
    }
    // Cleared so that one input can't influence the next, which would make a finding hard to
    // repeat.
    gStored = Variant();
    return 0;
}
