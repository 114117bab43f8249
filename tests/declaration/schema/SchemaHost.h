/*
 * Builds valid input for the schema engine and checks its output with a second validator. Once the
 * engine has read its model, prepare() walks it, puts an expression for each reported path into
 * the ValueMap behind XSDUnit() and marks one branch per choice. While generating, the engine
 * hands those expressions to the handler set by attach(), which answers from the node's facets;
 * error lines and message boxes collect in Host. LocalSchemaValidator then judges the XML with
 * libxml2. The maps and the validator's folder list are shared state, so users clear or replace
 * them between schemas.
 */
#pragma once
// A test host for whole schemas: a value entry for every element and attribute path of the model, the
// first alternative of every choice, and for each element a value that its type accepts.
#include "declaration/xsd/UVYRXSDXML3.h"
#include "declaration/schema/XsdFolderResolver.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <ostream>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the global
// namespace, where the Qt types live.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace schematest {

inline QString fixtureDir(const QString& rel) { return testsupport::fixture(QStringLiteral("schemas/") + rel); }

// Values that satisfy the patterns of the ministry's types.
inline QString sampleForPattern(const QString& p)
{
    // Keys are compared as plain text, not as expressions: a pattern written differently finds
    // nothing, and the empty result tells validValue to try its next rule.
    static const QHash<QString, QString> samples = {
        {QStringLiteral("((\\d{4})-(\\d{2})-(\\d{2}))"), QStringLiteral("2024-01-15")},
        {QStringLiteral("(.)+@(.)+"), QStringLiteral("biuro@example.pl")},
        {QStringLiteral("[1-9]((\\d[1-9])|([1-9]\\d))\\d{7}"), QStringLiteral("5260250274")},
        {QStringLiteral("\\d{11}"), QStringLiteral("44051401359")},
        {QStringLiteral("\\d{9}"), QStringLiteral("123456785")},
        {QStringLiteral("\\d{14}"), QStringLiteral("12345678512347")},
        {QStringLiteral("[A-Z]{2}\\d{11}"), QStringLiteral("PL12345678901")},
        {QStringLiteral("\\d{10}"), QStringLiteral("1234567890")},
        {QStringLiteral("P[A-KM-Z]"), QStringLiteral("PT")},
        {QStringLiteral("[A-OQ-Z][A-Z]"), QStringLiteral("DE")},
        {QStringLiteral("\\d{2}-\\d{3}"), QStringLiteral("00-950")},
    };
    return samples.value(p);
}

inline OleVariant asKind(const QString& text, std::uint16_t kind)
{
    // Kind 0 asks for no particular type and becomes varUString; the two string kinds keep their
    // own tag.
    if (kind == 0 || kind == varString || kind == varUString)
        return OleVariant::Text(text, kind == 0 ? varUString : kind);
    return VarAsType(OleVariant::Text(text), kind);
}

inline bool hasElementContent(const TXSDClass* n, int depth = 0)
{
    // Unnamed children are only containers, so the search looks through them for a named one; the
    // depth limit ends the walk if containers nest endlessly.
    for (int i = 0; i < n->ChildCount() && depth < 50; ++i) {
        const TXSDClass* c = n->GetChild(i);
        if (!c->FTitle.isEmpty() || hasElementContent(c, depth + 1))
            return true;
    }
    return false;
}

// A value of the node's type that its facets accept (null for an element that holds elements).
inline OleVariant validValue(const TXSDClass* n, std::uint16_t kind)
{
    if (hasElementContent(n))
        return OleVariant::Null();
    // The order matters: a fixed value leaves no choice, an enumeration entry is accepted by
    // definition, and only then do patterns and the base type decide.
    if (!n->FFixed.isNull() && !n->FFixed.isEmpty())
        return asKind(n->FFixed.toString(), kind);
    if (!n->FEnumerations.empty())
        return asKind(n->FEnumerations.front()->FValue.toString(), kind);
    // Dates skip the table although it has a date pattern, because they must be returned as a date
    // variant and not as text.
    if (n->FRestriction)
        for (const QString& p : n->FRestriction->FPattern)
            if (!sampleForPattern(p).isEmpty() && (n->FBaseType != txsdDate && n->FBaseType != txsdDateTime))
                return asKind(sampleForPattern(p), kind);
    // With fallback 12, an inclusive minimum of 100 gives 100 and one of 5 gives 12; an exclusive
    // minimum of 0 gives 1 whatever the fallback.
    auto lowest = [&](const QString& fallback) {
        if (!n->FMinExclusive.isEmpty() && !n->FMinExclusive.isNull())
            return QString::number(n->FMinExclusive.toString().toLongLong() + 1);
        if (!n->FMinInclusive.isEmpty() && !n->FMinInclusive.isNull() && n->FMinInclusive.toString().toLongLong() > fallback.toLongLong())
            return n->FMinInclusive.toString();
        return fallback;
    };
    switch (n->FBaseType) {
    case txsdBoolean: return OleVariant::Bool(true);
    case txsdDecimal: case txsdFloat: case txsdDouble: {
        const QString whole = lowest(QStringLiteral("12"));
        // Any upper bound drops the fraction: 12.5 is given only without a maximum and when
        // fraction digits are not 0.
        const bool fits = n->FMaxExclusive.isEmpty() && n->FMaxInclusive.isEmpty();
        return asKind(n->FFractionDigits == 0 || !fits ? whole : whole + QStringLiteral(".5"), kind);
    }
    case txsdDate: case txsdDateTime: return OleVariant::Date(DelphiTime::fromDate(QDate(2024, 1, 15)));
    case txsdGYear: return OleVariant::Int(2024);
    case txsdGMonth: return OleVariant::Int(3);
    default: break;
    }
    if (IsXSDIntegerType(n->FBaseType))
        return asKind(lowest(QStringLiteral("1")), kind);
    QString text = QStringLiteral("Łąka Żółta");
    // The sample has ten characters: a minimum of 12 replaces it with twelve letters A, a maximum
    // of 4 cuts it to its first word.
    if (n->FMinLength > text.size())
        text = QString(n->FMinLength, QLatin1Char('A'));
    if (n->FMaxLength > 0 && n->FMaxLength < text.size())
        text = text.left(n->FMaxLength);
    return asKind(text, kind);
}

// The handlers capture this, so a Host must stay at its address while the engine can call back.
// Both lists keep growing over several runs.
struct Host {
    QStringList errors;
    QStringList boxes;

    void attach(TVYRXSDXML& e)
    {
        e.OnGetValue = [](TXSDClass* sender, const QString& expr, std::uint16_t kind, int, bool& use, OleVariant& v) {
            use = true;
            if (expr.startsWith(QLatin1String("A|"))) {
                const QString name = expr.mid(2);
                for (const auto& a : sender->FAttributeList)
                    if (a.first == name) {
                        // Namespace attributes get their URI from the schema. Another attribute
                        // with a fixed value leaves v untouched, and one without gets "A".
                        if (name.startsWith(QLatin1String("xmlns")))
                            v = a.second->FFixed;
                        else if (a.second->FFixed.isEmpty())
                            v = OleVariant::Text(QStringLiteral("A"));
                    }
                return;
            }
            v = validValue(sender, kind);
        };
        e.OnErrors = [this](TXSDClass*, const QString&, TXSDClass*, int, const QStringList& l) { errors.append(l); };
        e.OnMessageBox = [this](QObject*, const QString& text, const QString&, TMessageBoxType, TMessageBoxButtons) {
            boxes.append(text);
            return mbr_OK;
        };
    }

    // Value entries for every path, the first alternative of every choice.
    static void prepare(TVYRXSDXML& e)
    {
        XSDUnit().ValueMap.Clear();
        XSDUnit().ConditionMap.Clear();
        e.DocumentElement()->CollectPaths(QString(), QString(), [](const QString& path, TXSDClass*, TXSDAttribute* a) {
            XSDUnit().ValueMap.Add(path, a ? QStringLiteral("A|") + a->FName : QStringLiteral("E"));
        });
        // A node reached by two routes is visited once, which also ends the walk on a cyclic
        // model.
        QSet<TXSDClass*> seen;
        std::function<void(TXSDClass*)> choose = [&](TXSDClass* n) {
            if (seen.contains(n))
                return;
            seen.insert(n);
            if (n->FIsChoicePackage && n->ChildCount() > 0)
                n->GetChild(0)->FChoiceUse = true;
            for (int i = 0; i < n->ChildCount(); ++i)
                choose(n->GetChild(i));
        };
        choose(e.DocumentElement());
    }
};

// libxml2 schema validation of a document against a schema whose imports are found by file name in the
// given folders; nothing is fetched from the network. Returns the validator's messages (empty: valid).
class LocalSchemaValidator {
public:
    // The folders are static because libxml2 passes no user data to an entity loader; a newer
    // validator therefore replaces the folders of an older one.
    explicit LocalSchemaValidator(QStringList folders) { s_folders = std::move(folders); }

    QStringList validate(const QString& schemaPath, const QByteArray& xml)
    {
        QStringList messages;
        // The entity loader is global to libxml2, so both ways out of this method put the previous
        // one back.
        xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(&LocalSchemaValidator::loader);
        xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(schemaPath.toUtf8().constData());
        xmlSchemaSetParserStructuredErrors(pctxt, &LocalSchemaValidator::collect, &messages);
        xmlSchemaPtr schema = xmlSchemaParse(pctxt);
        xmlSchemaFreeParserCtxt(pctxt);
        if (!schema) {
            xmlSetExternalEntityLoader(previous);
            messages.prepend(QStringLiteral("schema does not parse"));
            return messages;
        }
        xmlDocPtr doc = xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc) {
            messages.append(QStringLiteral("document does not parse"));
        } else {
            xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema);
            xmlSchemaSetValidStructuredErrors(vctxt, &LocalSchemaValidator::collect, &messages);
            // A failure without a message still adds a line, since callers read an empty list as
            // valid.
            if (xmlSchemaValidateDoc(vctxt, doc) != 0 && messages.isEmpty())
                messages.append(QStringLiteral("invalid"));
            // The validation context refers to the document and the schema, so it is freed before
            // them.
            xmlSchemaFreeValidCtxt(vctxt);
            xmlFreeDoc(doc);
        }
        xmlSchemaFree(schema);
        xmlSetExternalEntityLoader(previous);
        return messages;
    }

private:
    static inline QStringList s_folders;
    static void collect(void* ctx, xmlErrorPtr e)
    {
        if (e->level < XML_ERR_ERROR)
            return;
        static_cast<QStringList*>(ctx)->append(QString::fromUtf8(e->message).trimmed());
    }
    static xmlParserInputPtr loader(const char* url, const char*, xmlParserCtxtPtr ctxt)
    {
        // The folders come first; a path that exists on disk is the fallback, which lets the main
        // schema load from outside them.
        QString path = FindSchemaInFolders(QString::fromUtf8(url), s_folders);
        if (path.isEmpty() && url && QFileInfo::exists(QString::fromUtf8(url)))
            path = QString::fromUtf8(url);
        if (path.isEmpty())
            return nullptr;   // never the network
        return xmlNewInputFromFile(ctxt, path.toUtf8().constData());
    }
};

} // namespace schematest
