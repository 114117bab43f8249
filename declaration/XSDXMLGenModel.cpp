/*
 * Adapts the TVYRXSDXML engine to the generator's model interface. The constructor ties the
 * engine's value, condition and error callbacks to the model's own handlers, wrapping nodes as
 * Element and converting values both ways. A definition has to be loaded first; BuildXML then
 * reads the schema if the definition brought no model, and has the engine produce the XML, which
 * drives those callbacks. They also watch the caller's stop flag, the one way to end a running
 * build early.
 */
#include "declaration/XSDXMLGenModel.h"

#include "declaration/FormDefinition.h"
#include "declaration/ObjectModel.h"
#include "declaration/UDataXSDXML.h"
#include "platform/Error.h"

#include <QBuffer>

// Forwards each call to the engine's node and keeps no state of its own. It does not own FNode, so
// it is usable only while that node exists.
class TXSDXMLGenModel::Element : public TGenModelElement {
public:
    explicit Element(TXSDClass* node) : FNode(node) {}
    QString Title() const override { return FNode->Title(); }
    void SetMaxCount(int value) override { FNode->SetMaxCount(value); }
    bool UseRequired() const override { return FNode->UseRequired(); }
    void SetUseRequired(bool value) override { FNode->SetUseRequired(value); }

private:
    TXSDClass* FNode;
};

namespace {
// Thrown out of the walk's callbacks once the generation is stopped: every node still to come fails
// at its first question, so the walk runs out at once.
struct StopRequested : AppError {
    StopRequested() : AppError(QStringLiteral("Przerwano tworzenie danych XML.")) {}
};
} // namespace

TXSDXMLGenModel::TXSDXMLGenModel() : FEngine(std::make_unique<TVYRXSDXML>())
{
    FEngine->OnGetValue = [this](TXSDClass* s, const QString& d, std::uint16_t t, int i, bool& u, OleVariant& v) {
        if (FStop && FStop->load()) throw StopRequested();
        if (!OnGetValue) return;
        // The handler works on a converted copy, so v changes only through the write-back after
        // the call. With no handler set, v stays untouched.
        TGenValue value = FromOle(v);
        OnGetValue(element(s), d, t, i, u, value);
        v = ToOle(value);
    };
    FEngine->OnGetCondition = [this](TXSDClass* s, const QString& c, int i, bool& u) {
        if (FStop && FStop->load()) throw StopRequested();
        if (OnGetCondition) OnGetCondition(element(s), c, i, u);
    };
    FEngine->OnErrors = [this](TXSDClass* s, const QString& n, TXSDClass*, int i, const QStringList& e) {
        // Returns where the other two callbacks throw: errors reported after a stop are just
        // dropped.
        if (FStop && FStop->load()) return;
        if (OnErrors) OnErrors(element(s), n, i, e);
    };
}

TXSDXMLGenModel::~TXSDXMLGenModel() = default;

TXSDXMLGenModel::Element* TXSDXMLGenModel::element(TXSDClass* node)
{
    if (!node) return nullptr;
    // One wrapper per node, made at the first request and kept, so handlers see the same pointer
    // each time a node comes up.
    auto& slot = FElements[node];
    if (!slot) slot = std::make_unique<Element>(node);
    return slot.get();
}

// One reader shared by all models, handed out by reference so that it can be assigned. It must be
// set before a BuildXML that needs a schema, which otherwise raises an error.
TXSDXMLGenModel::TSchemaReader& TXSDXMLGenModel::SchemaReader()
{
    static TSchemaReader reader;
    return reader;
}

void TXSDXMLGenModel::LoadDigXFromStream(const QByteArray& bytes, const QString& name)
{
    // QBuffer wants a pointer to a non-const array, hence the copy, which must live as long as the
    // buffer.
    QByteArray copy = bytes;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    ::LoadDigXFromStream(*FEngine, stream, name);
    // Model nodes read from the definition answer through the engine's handlers.
}

QString TXSDXMLGenModel::BuildXML(const std::atomic<bool>& stop)
{
    FStop = &stop;
    // A document element or a non-zero VersionDigx is enough to skip the schema and go straight to
    // ReturnXML.
    if (!FEngine->DocumentElement() && FEngine->VersionDigx == 0) {
        const QString location = FEngine->XSDFileName.trimmed();
        if (location.isEmpty()) throw AppError(QStringLiteral("Definicja nie wskazuje schematu deklaracji."));
        // A missing handler and a handler that finds nothing end in the same error.
        std::optional<QByteArray> main = OnGetXSDStream ? OnGetXSDStream(location) : std::nullopt;
        if (!main) {
            // The schema is at the location only: downloading it is not possible in this version.
            throw AppError(QStringLiteral("Nie odnaleziono schematu deklaracji: \"%1\".").arg(location));
        }
        if (!SchemaReader())
            throw AppError(QStringLiteral("Ta wersja programu nie odczytuje schematów deklaracji (\"%1\").").arg(location));
        SchemaReader()(*FEngine, *main, location, OnGetXSDStream ? OnGetXSDStream
                                                                 : std::function<std::optional<QByteArray>(const QString&)>());
    }
    const QString xml = FEngine->ReturnXML();
    FStop = nullptr;
    return xml;
}

// Kind decides which field counts: Int for 6, 11, 21 and the default case, Float for 4, 5 and 7,
// Text for 256 and 258. Kinds 0 and 1 carry no data.
OleVariant TXSDXMLGenModel::ToOle(const TGenValue& v)
{
    switch (v.Kind) {
    case 0: return OleVariant();
    case 1: return OleVariant::Null();
    case 4: case 5: return OleVariant::Float(v.Float, v.Kind);
    case 6: return OleVariant::Money(Currency{v.Int});
    case 7: return OleVariant::Date(v.Float);
    case 11: return OleVariant::Bool(v.Int != 0);
    case 21: return OleVariant::UInt(static_cast<std::uint64_t>(v.Int));
    case 256: case 258: return OleVariant::Text(v.Text, v.Kind);
    default: return OleVariant::Int(v.Int, v.Kind);
    }
}

TGenValue TXSDXMLGenModel::FromOle(const OleVariant& v)
{
    TGenValue g;
    g.Kind = v.kind();
    // Currency is taken as its raw inner value, which case 6 of ToOle puts back as it is, so an
    // amount survives the round trip without rounding.
    if (v.isInteger() || v.kind() == varBoolean || v.kind() == varCurrency) g.Int = v.kind() == varCurrency ? v.asCurrency().value : v.asInt64();
    if (v.isFloat() || v.kind() == varDate) g.Float = v.asDouble();
    if (v.isText()) g.Text = v.asText();
    return g;
}

// Has to run before the generator asks for a model; each MakeModel call then gives a new model
// with its own engine.
void InstallXSDXMLGenModel()
{
    GeneratorEngines().MakeModel = [] { return std::make_unique<TXSDXMLGenModel>(); };
}
