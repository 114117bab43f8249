/*
 * Lets the generator run form scripts through the interpreter by translating values in both
 * directions. ToGen and FromGen convert between the interpreter's Variant and TGenValue, arrays
 * element by element, and calls to host functions and script results pass through them. The
 * install functions at the end put a factory into the shared GeneratorEngines, which has to happen
 * before a generation is prepared.
 */
#include "declaration/generator/PasGenScriptEngine.h"

#include "declaration/generator/XSDXMLGenModel.h"
#include "declaration/script/UVYRPasInterpreterFunctions.h"
#include "platform/Folders.h"

namespace {

// The arguments are converted copies, so a host function cannot change the script's variables
// through them.
std::vector<TGenValue> argsOf(const TVYRPasInterpreterArgs& a)
{
    std::vector<TGenValue> out;
    out.reserve(static_cast<size_t>(a.Count));
    for (int i = 0; i < a.Count; ++i) out.push_back(TPasGenScriptEngine::ToGen(a.Values[i]));
    return out;
}

} // namespace

// Includes are looked up in the program folder until SetIncludeDir names another one.
TPasGenScriptEngine::TPasGenScriptEngine()
{
    FEngine.IncludeDir = Folders::programDir();
    RegisterTextFunctions(&FEngine);
}

QString TPasGenScriptEngine::PasLIB() const { return FEngine.PasLIB.join(QStringLiteral("\r\n")); }
void TPasGenScriptEngine::SetPasLIB(const QString& text)
{
    // An empty initial script arrives as a lone ";", which declares nothing in a unit.
    FEngine.SetPasLIB(text.trimmed() == QLatin1String(";") ? QStringList() : TVYRPasInterpreter::LinesOf(text));
}
QString TPasGenScriptEngine::Pas() const { return FEngine.Pas.join(QStringLiteral("\r\n")); }

void TPasGenScriptEngine::SetPas(const QString& text) { FEngine.SetPasText(text); }

TGenValue TPasGenScriptEngine::Run(const QString& functionName) { return ToGen(FEngine.Run(functionName)); }

// A missing Get or Set is passed on as an empty function. The lambdas hold their own copies of the
// callbacks, so the caller's TGenScriptFunction may go away after the call.
void TPasGenScriptEngine::RegisterFunction(const TGenScriptFunction& f)
{
    TExternalGetFunction get;
    TExternalSetFunction set;
    if (f.Get)
        get = [g = f.Get](Variant& value, TVYRPasInterpreterArgs& a) {
            // The handler sees the value as it stood before the call, and whatever it leaves in v
            // becomes the result.
            TGenValue v = ToGen(value);
            g(v, argsOf(a));
            value = FromGen(v);
        };
    if (f.Set)
        set = [s = f.Set](const Variant& value, TVYRPasInterpreterArgs& a) { s(ToGen(value), argsOf(a)); };
    std::vector<quint16> types(f.ArgTypes.begin(), f.ArgTypes.end());
    FEngine.RegisterFunction(f.Names, f.ResultType, types, std::move(get), std::move(set));
}

// Kinds without a case of their own are read as integers and keep their kind tag.
TGenValue TPasGenScriptEngine::ToGen(const Variant& v)
{
    const quint16 t = v.type();
    if (v.isArray()) {
        std::vector<TGenValue> items;
        items.reserve(v.arrayData().items.size());
        for (const Variant& item : v.arrayData().items) items.push_back(ToGen(item));
        // The mask takes the array flag off the kind; TGenValue::Array adds it again to the
        // element kind.
        return TGenValue::Array(std::move(items), t & 0xFFF);
    }
    switch (t) {
    case Variant::Empty: return TGenValue::Unassigned();
    case Variant::Null: return TGenValue::Null();
    case Variant::Single: case Variant::Double: return TGenValue::Double(v.rawDouble(), t);
    case Variant::CurrencyT: return TGenValue::Money(Currency{v.rawInt()});
    case Variant::Date: return TGenValue::Date(v.rawDouble());
    case Variant::Boolean: return TGenValue::Bool(v.rawInt() != 0);
    case Variant::String: case Variant::UString: { TGenValue g = TGenValue::String(v.rawString()); g.Kind = t; return g; }
    default: return TGenValue::Integer(v.rawInt(), t);
    }
}

// The reverse of ToGen. A kind that is neither listed nor an integer type gives an empty Variant.
Variant TPasGenScriptEngine::FromGen(const TGenValue& v)
{
    if (v.isArray()) {
        std::vector<Variant> items;
        items.reserve(v.Items.size());
        for (const TGenValue& item : v.Items) items.push_back(FromGen(item));
        return Variant::array(std::move(items), v.Kind & 0xFFF);
    }
    switch (v.Kind) {
    case varEmpty: return Variant();
    case varNull: return Variant::null();
    // The kind is restored explicitly so that a Single does not turn into a Double on the way
    // back.
    case varSingle: case varDouble: return Variant(v.Float).asType(v.Kind);
    case varCurrency: return Variant(Currency{v.Int});
    case varDate: return Variant::date(v.Float);
    case varBoolean: return Variant(v.Int != 0);
    case varString: case varUString: return Variant(v.Text).asType(v.Kind);
    default:
        if (Variant::isIntegerType(v.Kind)) return Variant::integer(v.Int, v.Kind);
        return Variant();
    }
}

void InstallPasGenScriptEngine()
{
    // Each call makes a fresh engine, so no script text or errors carry over between preparations.
    GeneratorEngines().MakeScriptEngine = [] { return std::make_unique<TPasGenScriptEngine>(); };
}

void InstallGeneratorEngines()
{
    InstallXSDXMLGenModel();
    InstallPasGenScriptEngine();
}
