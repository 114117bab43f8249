#pragma once
// A scripted stand-in for the script engine and a small schema model for the generator's tests.
#include "declaration/generator/GeneratorEngines.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/generator/XSDXMLGenModel.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/xsd/XsdModelBuilder.h"

#include <QDir>
#include <QFile>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>
#include <QTemporaryDir>
#include <functional>
#include <map>

namespace gentest {

// Records what the generator asks of a script engine and answers with a function of the main text.
// Registered host functions can be called by the answer (call()).
class ScriptStub : public TGenScriptEngine {
public:
    static ScriptStub*& last()
    {
        static ScriptStub* s = nullptr;
        return s;
    }
    ScriptStub() { last() = this; }
    ~ScriptStub() override
    {
        if (last() == this) last() = nullptr;
    }

    QString PasLIB() const override { return FLib; }
    void SetPasLIB(const QString& text) override { FLib = text; }
    QString Pas() const override { return FPas; }
    void SetPas(const QString& text) override { FPas = text; }
    TGenValue Run(const QString& functionName) override
    {
        Runs << functionName + u'|' + FPas;
        if (FStop && FStop->load()) {
            FErrors << QStringLiteral("Wystąpił błąd: przerwano ");
            return TGenValue::Unassigned();
        }
        return Answer ? Answer(*this, functionName, FPas) : TGenValue::Unassigned();
    }
    QStringList& Errors() override { return FErrors; }
    void RegisterFunction(const TGenScriptFunction& f) override { FFunctions.push_back(f); }
    void SetStopFlag(const std::atomic<bool>* stop) override { FStop = stop; }

    // Calls the latest registered overload of the name with that many arguments.
    TGenValue call(const QString& name, const std::vector<TGenValue>& args)
    {
        for (auto it = FFunctions.rbegin(); it != FFunctions.rend(); ++it) {
            if (it->ArgTypes.size() != args.size()) continue;
            for (const QString& n : it->Names.split(u','))
                if (n.compare(name, Qt::CaseInsensitive) == 0) {
                    TGenValue v = TGenValue::Unassigned();
                    it->Get(v, args);
                    return v;
                }
        }
        throw std::runtime_error("no function " + name.toStdString());
    }
    bool hasFunction(const QString& name) const
    {
        for (const auto& f : FFunctions)
            for (const QString& n : f.Names.split(u','))
                if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    std::function<TGenValue(ScriptStub&, const QString& function, const QString& pas)> Answer;
    QStringList Runs;

private:
    QString FLib, FPas;
    QStringList FErrors;
    std::vector<TGenScriptFunction> FFunctions;
    const std::atomic<bool>* FStop = nullptr;
};

// A definition of generation 0 with the given schema location, initial script and maps.
inline QByteArray definition(const QString& location, const QString& script,
                             const std::vector<std::pair<QString, QString>>& values,
                             const std::vector<std::pair<QString, QString>>& conditions = {}, int versionDigx = 0)
{
    const auto esc = [](QString s) {
        return s.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
    };
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DIGX><Info><Version>1</Version><VersionDigx>%1</VersionDigx></Info>")
                    .arg(versionDigx);
    x += QStringLiteral("<Skrypty><SHTTPSciezka>%1</SHTTPSciezka></Skrypty>").arg(esc(location));
    x += QStringLiteral("<SkryptPoczatkowy>%1</SkryptPoczatkowy><Wartosci>").arg(esc(script));
    for (const auto& [p, e] : values) x += QStringLiteral("<%1>%2</%1>").arg(p, esc(e));
    x += QStringLiteral("</Wartosci><Warunki>");
    for (const auto& [p, e] : conditions) x += QStringLiteral("<%1>%2</%1>").arg(p, esc(e));
    x += QStringLiteral("</Warunki></DIGX>\n");
    // Generation 0 keeps the script's bytes as Windows-1250; the tests use ASCII scripts only.
    return x.toUtf8();
}

// A filled form from input-file lines ("P1=...").
inline std::unique_ptr<TFormulData> form(const QString& symbol, const QStringList& fields)
{
    auto f = std::make_unique<TFormulData>();
    f->SetProjectSymbol(symbol);
    f->SetAliasSymbol(symbol);
    for (const QString& line : fields) {
        const qsizetype eq = line.indexOf(u'=');
        auto field = std::make_unique<TFormulField>(line.left(eq).mid(1));
        field->DecodeInputValue(line.mid(eq + 1));
        f->AddField(std::move(field));
    }
    return f;
}

// Validates a document against a parsed schema, collecting the validator's messages.
inline bool validateWithSchema(xmlSchemaPtr schema, const QByteArray& xml, QStringList& errors)
{
    xmlDocPtr d = xmlReadMemory(xml.constData(), int(xml.size()), "decl.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!d) {
        errors << QStringLiteral("not well-formed");
        return false;
    }
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(v, [](void* list, xmlError* e) {
        static_cast<QStringList*>(list)->append(QString::fromUtf8(e->message).trimmed());
    }, &errors);
    const int rc = xmlSchemaValidateDoc(v, d);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(d);
    return rc == 0;
}

// Validates a declaration against the PCC-3 schema as the program ships it: every schema file comes
// from the generator's schema sources (here: the compiled-in resources only).
inline bool validateAgainstShippedPCC3(const QByteArray& xml, QStringList& errors)
{
    static TDataXSDXML* source = nullptr;
    static QTemporaryDir* cache = nullptr;
    QTemporaryDir none, files;
    TDataXSDXML g;
    g.SetApplicationDir(none.path());
    source = &g;
    cache = &files;
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader([](const char* url, const char*, xmlParserCtxtPtr ctxt) -> xmlParserInputPtr {
        const std::optional<QByteArray> bytes = source->XMLLoadStream(QString::fromUtf8(url));
        if (!bytes) return nullptr;
        QFile f(cache->filePath(QString::fromUtf8(url).section(u'/', -1)));
        if (!f.open(QIODevice::WriteOnly)) return nullptr;
        f.write(*bytes);
        f.close();
        return xmlNewInputFromFile(ctxt, QFile::encodeName(f.fileName()).constData());
    });
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt("http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    xmlSchemaPtr schema = xmlSchemaParse(pctxt);
    xmlSetExternalEntityLoader(previous);
    errors.clear();
    if (!schema) {
        errors << QStringLiteral("schema not readable");
        xmlSchemaFreeParserCtxt(pctxt);
        return false;
    }
    const bool valid = validateWithSchema(schema, xml, errors);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pctxt);
    return valid;
}

} // namespace gentest
