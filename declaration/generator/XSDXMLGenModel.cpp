/*
 * Puts the XML engine TVYRXSDXML behind the generator's model interface. The constructor ties the
 * engine's callbacks to the model's own handlers, wrapping schema nodes and converting values both
 * ways as they pass. A definition has to be loaded before BuildXML, which reads the version and
 * the schema's location from the engine, gets the schema if one is needed and returns the document
 * as bytes. The stop flag given to BuildXML is shared with the callbacks and the downloads, so one
 * signal ends them all.
 */
#include "declaration/generator/XSDXMLGenModel.h"

#include "declaration/digx/FormDefinition.h"
#include "declaration/digx/ObjectModel.h"
#include "declaration/generator/UDataXSDXML.h"
#include "lib/download/SchemaFetch.h"
#include "lib/download/StyleDownload.h"
#include "lib/foundation/XmlHandles.h"
#include "platform/Error.h"

#include <QBuffer>
#include <QFile>
#include "platform/Prompter.h"

// Lets the handlers work on a schema node without knowing the engine's class. The node is not
// owned and must outlive the wrapper.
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
        // FStop is null outside BuildXML, so the pointer is tested before the flag.
        if (FStop && FStop->load()) throw StopRequested();
        if (!OnGetValue) return;
        // The value travels both ways: the handler sees what the engine offers and may replace it.
        TGenValue value = FromOle(v);
        OnGetValue(element(s), d, t, i, u, value);
        v = ToOle(value);
    };
    FEngine->OnGetCondition = [this](TXSDClass* s, const QString& c, int i, bool& u) {
        if (FStop && FStop->load()) throw StopRequested();
        if (OnGetCondition) OnGetCondition(element(s), c, i, u);
    };
    FEngine->OnMessageBox = [this](QObject*, const QString& text, const QString& caption, TMessageBoxType type,
                                   TMessageBoxButtons buttons) {
        // With nobody to ask, the answer is Cancel, so no question counts as agreed to.
        if (!OnMessageBox) return mbr_Cancel;
        const int icon = type == mbb_Error ? mb::ICONERROR : mb::ICONINFORMATION;
        const int kind = buttons == mbb_YesNo ? mb::YESNO : buttons == mbb_YesNoCancel ? mb::YESNOCANCEL
                       : buttons == mbb_OKCancel ? mb::OKCANCEL : mb::OK;
        switch (OnMessageBox(text, caption, icon | kind)) {
        case mb::IDYES: return mbr_Yes;
        case mb::IDNO: return mbr_No;
        case mb::IDCANCEL: return mbr_Cancel;
        default: return mbr_OK;   // as the dialog units answer any other button
        }
    };
    FEngine->OnErrors = [this](TXSDClass* s, const QString& n, TXSDClass*, int i, const QStringList& e) {
        // After a stop each remaining node fails with StopRequested; those errors come from the
        // stop, not from the data, and are not reported.
        if (FStop && FStop->load()) return;
        if (OnErrors) OnErrors(element(s), n, i, e);
    };
}

// Defined here because FElements owns Element objects, and deleting them needs the full class,
// which only this source file has.
TXSDXMLGenModel::~TXSDXMLGenModel() = default;

// Each node gets one wrapper, made at first use and kept, so handlers see the same pointer
// whenever the same node comes up. A null node stays null.
TXSDXMLGenModel::Element* TXSDXMLGenModel::element(TXSDClass* node)
{
    if (!node) return nullptr;
    auto& slot = FElements[node];
    if (!slot) slot = std::make_unique<Element>(node);
    return slot.get();
}

TXSDXMLGenModel::TSchemaReader& TXSDXMLGenModel::SchemaReader()
{
    // One reader is shared by all models; returning a reference lets other code install it.
    static TSchemaReader reader;
    return reader;
}

void TXSDXMLGenModel::LoadDigXFromStream(const QByteArray& bytes, const QString& name)
{
    // QBuffer needs an array it may modify, and that array must outlive the stream, hence the
    // local copy.
    QByteArray copy = bytes;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    ::LoadDigXFromStream(*FEngine, stream, name);
    // Model nodes read from the definition answer through the engine's handlers.
}

QByteArray TXSDXMLGenModel::BuildXML(const std::atomic<bool>& stop)
{
    FStop = &stop;
    // Clears the pointer on every way out, exceptions included, so that a later callback cannot
    // read a flag that is gone.
    struct Clear {
        const std::atomic<bool>*& stop;
        ~Clear() { stop = nullptr; }
    } clear{FStop};
    // A definition with a non-zero version goes straight to validation, without looking for a
    // schema file.
    if (FEngine->VersionDigx != 0) return validatedDocument();

    const QString location = FEngine->XSDFileName.trimmed();
    if (location.isEmpty()) throw AppError(QStringLiteral("Definicja nie wskazuje schematu deklaracji."));
    // The schema files the generator does not have are fetched from their addresses; the downloads of
    // one generation count together against the limits.
    StyleDownload::DownloadRun downloads;
    const auto fetch = [this](const QString& url) -> std::optional<QByteArray> {
        // The host's own copy comes first and a download second. No value means neither was
        // possible, and the caller decides what to do then.
        if (std::optional<QByteArray> bytes = OnGetXSDStream ? OnGetXSDStream(url) : std::nullopt) return bytes;
        if (!SchemaFetch::IsAddress(url)) return std::nullopt;
        // A download is kept in the cache only once the reader takes it; the reader then reads the very
        // document parsed for that check.
        const auto readerTakes = [this, url](const QByteArray& bytes) {
            // An empty text accepts the download; the message of a parse error refuses it.
            try {
                FEngine->KeepParsed(url, TVYRXSDXML::ParseSchemaFile(url, bytes));
                return QString();
            } catch (const AppError& e) {
                return e.message();
            }
        };
        return SchemaFetch::Fetch(url, FStop, readerTakes);
    };
    std::optional<QByteArray> main = fetch(location);
    if (!main) {
        // Only the main schema may also be a local file; schemas it refers to come through fetch
        // alone.
        QFile local(location);
        if (!local.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Nie odnaleziono schematu deklaracji: \"%1\".").arg(location));
        main = local.readAll();
    }
    // An installed reader does the whole job, and ValidateXSD is not called on this path.
    if (SchemaReader()) {
        SchemaReader()(*FEngine, *main, location, fetch);
        return FEngine->ReturnXMLBytes();
    }
    // Captures copies because the handler stays on the engine after this method returns. The main
    // schema is answered from the bytes already read, so it is not fetched twice.
    FEngine->OnGetXSDStream = [this, location, main, fetch](QObject*, const QString& url, std::unique_ptr<QIODevice>& stream) {
        const std::optional<QByteArray> bytes = url == location ? main : fetch(url);
        if (!bytes) return;
        auto buffer = std::make_unique<QBuffer>();
        // The buffer keeps its own data, so the stream stays valid after bytes goes out of scope.
        buffer->setData(*bytes);
        stream = std::move(buffer);
    };
    return validatedDocument();
}

QByteArray TXSDXMLGenModel::validatedDocument()
{
    // ValidateXSD answers with a notice instead of a document when the engine is not active.
    const QString notice = FEngine->ValidateXSD(false, cuoAll);
    return notice.isEmpty() ? FEngine->ReturnXMLBytes() : notice.toUtf8();
}

OleVariant TXSDXMLGenModel::ToOle(const TGenValue& v)
{
    // Kind decides which member holds the value: Float for real numbers and dates, Text for
    // strings, and Int for the rest, currency and booleans included.
    switch (v.Kind) {
    case varEmpty: return OleVariant();
    case varNull: return OleVariant::Null();
    case varSingle: case varDouble: return OleVariant::Float(v.Float, v.Kind);
    case varCurrency: return OleVariant::Money(Currency{v.Int});
    case varDate: return OleVariant::Date(v.Float);
    case varBoolean: return OleVariant::Bool(v.Int != 0);
    case varUInt64: return OleVariant::UInt(static_cast<std::uint64_t>(v.Int));
    case varString: case varUString: return OleVariant::Text(v.Text, v.Kind);
    default: return OleVariant::Int(v.Int, v.Kind);
    }
}

TGenValue TXSDXMLGenModel::FromOle(const OleVariant& v)
{
    TGenValue g;
    g.Kind = v.kind();
    // Currency is carried as its inner integer, which ToOle puts back unchanged, so the round trip
    // loses nothing.
    if (v.isInteger() || v.kind() == varBoolean || v.kind() == varCurrency) g.Int = v.kind() == varCurrency ? v.asCurrency().value : v.asInt64();
    if (v.isFloat() || v.kind() == varDate) g.Float = v.asDouble();
    if (v.isText()) g.Text = v.asText();
    return g;
}

void InstallXSDXMLGenModel()
{
    // Each call of the factory makes a new model with an engine of its own.
    GeneratorEngines().MakeModel = [] { return std::make_unique<TXSDXMLGenModel>(); };
}

QStringList TXSDXMLGenModel::GetList1(const QString& name, bool sorted) const
{
    QString text = FEngine->GetList1(name, sorted);
    // A closing line end would add an empty last entry: "A\r\nB\r\n" has to give A and B.
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    // Splitting an empty text would give a list with one empty entry, so that case is answered
    // separately.
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}
