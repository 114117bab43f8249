/*
 * Lets tests drive the schema engine without reading a schema. The builder allocates nodes on an
 * engine and hangs them below one another, starting from a root it installs as the document
 * element, and returns raw pointers so that a test can adjust facets afterwards. The nodes belong
 * to the engine, which frees them when it goes, so tests do not delete them. The scripted host
 * plugs its functions into the engine's events and keeps a log of calls and error lines for the
 * test to compare. Attach the host before running the walk.
 */
#pragma once
// Builds small models by hand, as the schema reader would, and a scripted host that answers the walk's
// value and condition callbacks.
#include "declaration/xsd/UVYRXSDXML3.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <ostream>
#include <utility>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace xsdtest {

// Every node in the namespace "tns" and with version 1, so that elements are written "tns:Name".
class ModelBuilder {
public:
    explicit ModelBuilder(TVYRXSDXML& engine, const QString& ns = QStringLiteral("tns")) : E(engine), NS(ns) {}

    TXSDElement* root(const QString& title)
    {
        auto* r = new TXSDElement(&E);
        init(r, QStringLiteral("element"));
        r->FTitle = title;
        E.SetDocumentElement(r);
        return r;
    }
    TXSDClass* element(TXSDClass* parent, const QString& title, TXSDType base = txsd1type, int minOccurs = -1,
                       int maxOccurs = -1)
    {
        auto* n = new TXSDClass(&E);
        init(n, QStringLiteral("element"));
        n->FTitle = title;
        n->FBaseType = base;
        n->FMinOccurs = minOccurs;
        n->FMaxOccurs = maxOccurs;
        parent->AddChild(n);
        return n;
    }
    TXSDClass* sequence(TXSDClass* parent, int minOccurs = -1, int maxOccurs = -1)
    {
        auto* n = new TXSDClass(&E);
        init(n, QStringLiteral("sequence"));
        n->FIsSequencePackage = true;
        n->FMinOccurs = minOccurs;
        n->FMaxOccurs = maxOccurs;
        // Choices take numbers from the same counter, because choice() goes through here: the
        // first package of a builder gets 1 and the second gets 2, whichever kind each one is.
        n->FObjectIndex = ++FIndex;
        parent->AddChild(n);
        return n;
    }
    TXSDClass* choice(TXSDClass* parent, int minOccurs = -1, int maxOccurs = -1)
    {
        // The node already hangs below its parent when the two flags are swapped; the swap leaves
        // exactly one of them set.
        TXSDClass* n = sequence(parent, minOccurs, maxOccurs);
        n->FIsSequencePackage = false;
        n->FIsChoicePackage = true;
        return n;
    }
    TXSDAttribute* attribute(TXSDClass* element, const QString& name, TXSDType type = txsdString,
                             bool required = false, const OleVariant& fixed = OleVariant())
    {
        auto* a = new TXSDAttribute(&E);
        a->FName = name;
        a->FType = type;
        a->FUse = required;
        a->FFixed = fixed;
        element->AddAtribute(a);
        return a;
    }
    TXSDRestriction* restriction(TXSDClass* node, const QStringList& patterns = {}, TWhiteSpaces ws = ws_preserve)
    {
        auto* r = new TXSDRestriction(&E);
        r->FPattern = patterns;
        r->FWhiteSpaces = ws;
        // This replaces the pointer to an earlier restriction, so pass all patterns of a node in a
        // single call.
        node->FRestriction = r;
        return r;
    }
    void enumeration(TXSDClass* node, const QStringList& values)
    {
        for (const QString& v : values) {
            auto* e = new TXSDEnumeration(&E);
            e->FValue = OleVariant::Text(v);
            node->AddEnumerateElement(e);
        }
    }
    TXSDUnique* unique(TXSDClass* node, const QString& name, const QString& selector, const QStringList& fields)
    {
        auto* u = new TXSDUnique(&E);
        u->FName = name;
        u->FSelector = selector;
        u->FFields = fields;
        // Read at the moment of the call, so give the node its title and its parent before adding
        // a unique to it.
        u->FParentFulTitle = node->FullTitle();
        // The same object goes into a list reached without any engine and into the node's own list
        // below; destroying the engine takes it out of the shared one.
        XSDUniqueList().Add(name, u);
        if (!node->FUniqueList)
            node->FUniqueList = std::make_unique<TXSDUniqueListInternal>();
        node->FUniqueList->emplace_back(name, u);
        return u;
    }

private:
    void init(TXSDClass* n, const QString& name1)
    {
        n->FName1 = name1;
        n->FPrzestrzenNazw = NS;
        n->FVersion = 1;
        E.BindHandlers(n);
    }
    TVYRXSDXML& E;
    QString NS;
    int FIndex = 0;
};

// Answers the walk: values per expression (optionally per occurrence), conditions per expression, and
// records every callback.
struct ScriptedHost {
    std::function<OleVariant(const QString& expr, int index, std::uint16_t kind)> value;
    std::function<bool(const QString& expr, int index)> condition;
    std::function<bool(const QString& expr, int index)> use;   // AUse of a value callback (default true)
    QStringList calls;        // "V expr index kind" / "C expr index"
    QStringList errorLines;   // every line handed to OnErrors
    QStringList errorNames;

    void attach(TVYRXSDXML& e)
    {
        // The handlers capture this, so the host must stay alive and must not move while the
        // engine can still call back.
        e.OnGetValue = [this](TXSDClass*, const QString& expr, std::uint16_t kind, int index, bool& aUse, OleVariant& v) {
            calls.append(QStringLiteral("V %1 %2 %3").arg(expr).arg(index).arg(kind));
            if (value)
                v = value(expr, index, kind);
            // Asked after the value, so an expression refused here has still been logged and
            // evaluated.
            aUse = use ? use(expr, index) : true;
        };
        e.OnGetCondition = [this](TXSDClass*, const QString& expr, int index, bool& aUse) {
            calls.append(QStringLiteral("C %1 %2").arg(expr).arg(index));
            aUse = condition ? condition(expr, index) : true;
        };
        e.OnErrors = [this](TXSDClass*, const QString& name, TXSDClass*, int, const QStringList& lines) {
            errorNames.append(name);
            errorLines.append(lines);
        };
    }
};

} // namespace xsdtest
