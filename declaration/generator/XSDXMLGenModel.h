#pragma once
// The generator's schema model over the engine component TVYRXSDXML: the definition's value and
// condition maps go to the walk, the walk's callbacks come back to the generator, and the build runs
// the walk from the document element. A definition without a model of its own has its schema read by
// the engine, every schema file coming from the generator's sources.
#include "declaration/generator/GeneratorEngines.h"
#include "declaration/xsd/UVYRXSDXML3.h"

#include <QByteArray>
#include <functional>
#include <map>
#include <memory>

class TXSDXMLGenModel : public TGenModel {
public:
    TXSDXMLGenModel();
    ~TXSDXMLGenModel() override;

    void LoadDigXFromStream(const QByteArray& bytes, const QString& name) override;
    std::uint8_t VersionDigx() const override { return FEngine->VersionDigx; }
    QString HTTPXSDFileName() const override { return FEngine->HTTPXSDFileName; }
    QString InitialScript() const override { return FEngine->InitialScript; }
    void SetUnboundedValue(int value) override { FEngine->UnboundedValue = value; }
    void SetXSDFileName(const QString& value) override { FEngine->XSDFileName = value; }
    void SetActive(bool value) override { FEngine->SetActive(value); }
    QByteArray BuildXML(const std::atomic<bool>& stop) override;
    QByteArray LogicalXMLBytes() const override { return FEngine->LogicalXMLBytes; }
    QStringList AttachmentList() const override { return FEngine->AttachmentList(); }
    void AddAttachment(const QString& line) override { FEngine->AttachmentList().append(line); }
    QStringList GetList1(const QString& name, bool sorted) const override;
    QString MakeFileFilter(const QString& type) const override { return FEngine->MakeFileFilter(type); }
    int GetFilterIndex(const QString& type, const QString& value) const override { return FEngine->GetFilterIndex(type, value); }
    void SetUseTrim(bool value) override { FEngine->UseTrim = value; }

    TVYRXSDXML& Engine() { return *FEngine; }

    // When set, builds the model of a schema into the engine instead of the engine's own reader (from
    // the main file and a way to fetch the files it includes and imports); tests and benchmarks build
    // small models by hand this way. Raises AppError when the schema cannot be read.
    using TSchemaReader = std::function<void(TVYRXSDXML& engine, const QByteArray& mainFile, const QString& location,
                                             const std::function<std::optional<QByteArray>(const QString&)>& fetch)>;
    static TSchemaReader& SchemaReader();

    // Converts between the engine's values and the generator's.
    static OleVariant ToOle(const TGenValue& v);
    static TGenValue FromOle(const OleVariant& v);

private:
    QByteArray validatedDocument();
    class Element;
    Element* element(TXSDClass* node);

    std::unique_ptr<TVYRXSDXML> FEngine;
    std::map<TXSDClass*, std::unique_ptr<Element>> FElements;
    const std::atomic<bool>* FStop = nullptr;
};

// Installs TXSDXMLGenModel as the generator's model (the script engine is installed by its own unit).
void InstallXSDXMLGenModel();
