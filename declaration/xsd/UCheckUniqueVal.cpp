/*
 * Evaluates uniqueness constraints on a serialized document and describes the repeats it finds.
 * The bytes are parsed into a tree, and each constraint's selector picks elements whose field
 * values are joined into one key. A key already seen under the same constraint is a violation. The
 * messages of the violated constraints are gathered in one text, and the result is true when that
 * text is empty.
 */
#include "declaration/xsd/UCheckUniqueVal.h"
#include "declaration/xsd/QuotedValue.h"
#include "lib/foundation/XmlHandles.h"

#include <QSet>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

namespace {

using ObjPtr = xmlh::Ptr<xmlXPathObject>;

QString qualifiedName(xmlNodePtr n)
{
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + QLatin1Char(':') + name;
    return name;
}

// The text of a node's direct text children (an attribute's value).
QString ownText(xmlNodePtr n)
{
    QString r;
    for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            r += QString::fromUtf8(reinterpret_cast<const char*>(c->content));
    return r;
}

ObjPtr eval(xmlXPathContextPtr ctx, const QString& expr, xmlNodePtr context)
{
    // The expression is evaluated relative to this node; the same context serves the selector from
    // the root and then the fields from each selected element, so the node must be set every time.
    ctx->node = context;
    return ObjPtr(xmlXPathEvalExpression(BAD_CAST expr.toUtf8().constData(), ctx));
}

} // namespace

bool CheckUniqeElements(const TXSDUniqueListInternal& constraints, const QString& namespaces,
                        const QByteArray& document, bool documentElement, QString& errors)
{
    errors.clear();
    if (constraints.empty() || document.isEmpty())
        return true;
    xmlh::DocPtr doc(xmlReadMemory(document.constData(), static_cast<int>(document.size()),
                                                       nullptr, "UTF-8",
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A document that libxml2 cannot parse yields no violations; this function reports uniqueness,
    // not well-formedness.
    if (!doc)
        return true;
    // Entity declarations are refused before any query runs, and the reason goes to the caller as
    // the error text.
    if (const QString refused = xmlh::dtdProblem(doc.get(), xmlh::DtdRule::NoEntityDeclarations); !refused.isEmpty()) {
        errors = refused;
        return false;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (!root)
        return true;
    QString result;
    try {
        for (const auto& entry : constraints) {
            const TXSDUnique* u = entry.second;
            if (!u)
                continue;
            xmlh::Ptr<xmlXPathContext> ctx(xmlXPathNewContext(doc.get()));
            bool registered = true;
            for (const QString& pair : namespaces.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                qsizetype eq = pair.indexOf(QLatin1Char('='));
                // A pair without "=" or a failed registration drops the constraint, since its
                // queries could contain an unknown prefix.
                if (eq < 0) {
                    registered = false;
                    break;
                }
                QByteArray prefix = pair.left(eq).toUtf8(), uri = pair.mid(eq + 1).toUtf8();
                if (xmlXPathRegisterNs(ctx.get(), BAD_CAST prefix.constData(), BAD_CAST uri.constData()) != 0) {
                    registered = false;
                    break;
                }
            }
            if (!registered)
                continue;
            QString selector = u->FSelector.trimmed();
            // In a wrapped subtree the selector's path from the real root does not apply, so each
            // alternative is searched at any depth: "a:B|a:C" becomes "//a:B|//a:C".
            if (!documentElement && !selector.startsWith(QLatin1String(".//")) && !selector.startsWith(QLatin1String("//"))) {
                selector = QStringLiteral("//") + selector;
                selector.replace(QLatin1String("|"), QLatin1String("|//"));
            }
            ObjPtr selected = eval(ctx.get(), selector, root);
            if (!selected || selected->type != XPATH_NODESET || !selected->nodesetval || selected->nodesetval->nodeNr == 0)
                continue;
            QSet<QString> keys;
            QString own;
            const int fieldCount = static_cast<int>(u->FFields.size());
            for (int i = 0; i < selected->nodesetval->nodeNr; ++i) {
                xmlNodePtr element = selected->nodesetval->nodeTab[i];
                QString key;
                // Counts the non-empty field values; it must end up equal to the number of fields
                // for the element to take part.
                int contributions = 0;
                xmlNodePtr lastField = nullptr;
                bool failed = false;
                for (const QString& field : u->FFields) {
                    ObjPtr values = eval(ctx.get(), field, element);
                    if (!values) {
                        failed = true;
                        break;
                    }
                    if (values->type != XPATH_NODESET || !values->nodesetval)
                        continue;
                    for (int j = 0; j < values->nodesetval->nodeNr; ++j) {
                        xmlNodePtr v = values->nodesetval->nodeTab[j];
                        if (v->type != XML_ELEMENT_NODE && v->type != XML_ATTRIBUTE_NODE)
                            continue;
                        // Remembered even when its text is empty, because it is used just for the
                        // name in the message.
                        lastField = v;
                        QString t = ownText(v).trimmed();
                        if (t.isEmpty())
                            continue;
                        if (!key.isEmpty())
                            key += QStringLiteral("; ");
                        // Upper case here and case folding below make keys that differ only in
                        // letter case collide.
                        key += t.toUpper();
                        ++contributions;
                    }
                }
                // An element with a missing or empty field is left out of the comparison instead
                // of clashing with other incomplete ones. One with more values than fields is left
                // out as well.
                if (failed || contributions != fieldCount)
                    continue;
                // Two fields with the values "ab" and "7" give the key "[AB; 7]".
                key = QLatin1Char('[') + key + QLatin1Char(']');
                const QString folded = key.toCaseFolded();
                if (keys.contains(folded)) {
                    if (!own.isEmpty())
                        own += QStringLiteral("\r\n");
                    own += QStringLiteral("Elemet: ") + qualifiedName(element);
                    if (lastField && qualifiedName(lastField) != qualifiedName(element))
                        own += QStringLiteral("->") + qualifiedName(lastField);
                    own += QStringLiteral(" Wartość: ") + QuotedValue(key);
                    // One repeat is enough, so a constraint reports at most its first duplicate.
                    break;
                }
                keys.insert(folded);
            }
            if (!own.isEmpty()) {
                if (!result.isEmpty())
                    result += QStringLiteral("\r\n");
                // A finished entry looks like "UniqueName: U1 Elemet: Poz->Nr Wartość: [12]", and
                // entries are separated by line breaks.
                result += QStringLiteral("UniqueName: ") + u->FName + QLatin1Char(' ') + own;
            }
        }
    } catch (const std::exception& e) {
        // Violations found before the exception stay in the text, and the added message makes the
        // check fail.
        result += QLatin1Char(' ') + QString::fromUtf8(e.what());
    }
    errors = result;
    return errors.isEmpty();
}
