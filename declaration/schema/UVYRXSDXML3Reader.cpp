// The schema reader: reads a declaration's XML Schema files (the main one and every included or imported
// one) into model nodes and resolves named types and references into one tree under the document element.
#include "declaration/xsd/UVYRXSDXML3.h"
#include "lib/foundation/XmlHandles.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include <libxml/parser.h>

// ---------------------------------------------------------------------------------------------------------
// Lists

void TListOfXSDClass::Add(const QString& name, TXSDClass* node)
{
    // upper_bound puts a new entry behind those of the same name, so equal names keep the order in
    // which they were added and Find returns the oldest. Names are ordered without regard to
    // letter case, and the searches below rely on that order.
    auto it = std::upper_bound(FItems.begin(), FItems.end(), name, [](const QString& n, const auto& e) {
        return n.compare(e.first, Qt::CaseInsensitive) < 0;
    });
    FItems.insert(it, {name, node});
}

// lower_bound gives the first entry of a run of equal names; -1 when there is none.
int TListOfXSDClass::IndexOf(const QString& S) const
{
    auto it = std::lower_bound(FItems.begin(), FItems.end(), S, [](const auto& e, const QString& n) {
        return e.first.compare(n, Qt::CaseInsensitive) < 0;
    });
    if (it != FItems.end() && it->first.compare(S, Qt::CaseInsensitive) == 0)
        return static_cast<int>(it - FItems.begin());
    return -1;
}

// An element and a type may share a name, so the type decides between them. Equal names stand next
// to each other, and the scan ends with their run. With ("Adres", type "") and ("adres", type
// "TAdres"), asking for "ADRES" and "tadres" gives the second entry.
int TListOfXSDClass::IndexOf(const QString& S, const QString& AType) const
{
    int i = IndexOf(S);
    if (i < 0)
        return -1;
    for (; i < Count() && FItems[i].first.compare(S, Qt::CaseInsensitive) == 0; ++i)
        if (FItems[i].second && FItems[i].second->FXSDType.compare(AType, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TListOfXSDClass::Rename(const QString& from, const QString& to, const std::function<bool(const TXSDClass*)>& which)
{
    // The entries are taken out first and added again afterwards: the list is sorted by name, so a
    // name changed in place would break the binary search, and adding during the loop would
    // invalidate its iterator.
    std::vector<TXSDClass*> moved;
    for (auto it = FItems.begin(); it != FItems.end();) {
        if (it->first.compare(from, Qt::CaseInsensitive) == 0 && which(it->second)) {
            moved.push_back(it->second);
            it = FItems.erase(it);
        } else {
            ++it;
        }
    }
    for (TXSDClass* node : moved)
        Add(to, node);
}

TXSDClass* TListOfXSDClass::Find(const QString& S) const
{
    int i = IndexOf(S);
    return i < 0 ? nullptr : FItems[i].second;
}

void TSortedLines::Add(const QString& line)
{
    auto it = std::lower_bound(FLines.begin(), FLines.end(), line, [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    // A line identical to the first of its case-insensitive equals is dropped; one that differs
    // from it in letter case goes in before it.
    if (it != FLines.end() && *it == line)
        return;
    FLines.insert(it, line);
}

// The name ends at the first "=", so the value may hold more of them: "a.xsd=dir/a.xsd?v=1" gives
// "dir/a.xsd?v=1" for "A.XSD". The first matching line answers; nullopt means there is no line,
// while an empty value is a result.
std::optional<QString> TSortedLines::Value(const QString& name) const
{
    for (const QString& l : FLines) {
        qsizetype p = l.indexOf(QLatin1Char('='));
        if (p >= 0 && l.left(p).compare(name, Qt::CaseInsensitive) == 0)
            return l.mid(p + 1);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Reader

namespace {

// A failure of the read: the reason; the file is added where it is caught.
struct ReadFailure {
    QString reason;
};

QString str(const xmlChar* s)
{
    return xmlh::text(s);
}

// nullopt for a missing attribute, an empty string for one that is present but empty; callers rely
// on the difference to leave fields untouched.
std::optional<QString> attr(xmlNodePtr n, const char* name)
{
    const xmlh::CharPtr v(xmlGetNoNsProp(n, BAD_CAST name));
    if (!v)
        return std::nullopt;
    return str(v.get());
}

QString attrOr(xmlNodePtr n, const char* name)
{
    return attr(n, name).value_or(QString());
}

// The name as written in the file, prefix included: "xs:element". An element in the default
// namespace has no prefix and gives "element" alone, so comparisons with the result go by spelling
// and not by namespace address.
QString qname(xmlNodePtr n)
{
    QString local = str(n->name);
    if (n->ns && n->ns->prefix)
        return str(n->ns->prefix) + QLatin1Char(':') + local;
    return local;
}

QString textOf(xmlNodePtr n)
{
    return xmlh::contentText(n);
}

// Accepts null, so that calls can be nested without a test in between.
xmlNodePtr firstElement(xmlNodePtr n)
{
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// "xmlns:tns" gives "tns"; the default declaration "xmlns" gives an empty prefix.
QString prefixOfLine(const QString& name)
{
    return name.startsWith(QLatin1String("xmlns:")) ? name.mid(6) : QString();
}

} // namespace

// Holds the state of one read. Read loads the main file and then works through E.FListOfFiles,
// which grows while files name further files; readNode turns their elements into nodes and enters
// the named ones in E.FListOfXSDClass. Types are checked and merged only after the last file,
// because a name may be defined in a file read later than its use. The finished tree is left in
// the engine E.
class TXSDSchemaReader {
public:
    explicit TXSDSchemaReader(TVYRXSDXML& engine) : E(engine) {}

    void Read();

private:
    TVYRXSDXML& E;
    // Keeps the documents alive until the read is over: the root element of the main document is
    // still used in build, after the other files were read.
    std::vector<xmlh::DocPtr> FDocs;
    // Empty when the main schema is an address or is not found on disk; fileRules then looks for
    // no local copies.
    QString FMainFolder;
    // The address the file being read came from ("" for a file read from disk): its relative
    // locations are resolved against it.
    QString FBaseAddress;
    // The file being read, as it is named in messages.
    QString FCurrentFile;
    // Files of FListOfFiles reached through an include or a redefine (case folded), with the prefix of
    // the file that named them first: a file without a target namespace of its own takes it.
    QHash<QString, QString> FIncluderPrefix;
    // Full names of the definitions a redefine replaces; the original definitions are entered under a
    // name of their own (originalName), which the redefining definition derives from.
    QSet<QString> FRedefined;
    // The definitions read directly inside a redefine, with the name of the original each replaces.
    QHash<TXSDClass*, QString> FRedefining;
    // The includer's prefix while a file without a target namespace of its own is read, else "".
    QString FChameleonPrefix;
    // Every type name a file uses, checked once all files are read.
    struct TypeUse {
        QString name;
        QString file;
        bool builtInAllowed;   // its prefix names the XML Schema namespace, or no namespace
    };
    std::vector<TypeUse> FTypeUses;

    // Blanks around the number are allowed; an empty or non-numeric text ends the whole read, with
    // the attribute named in the message.
    int toInt(const QString& text, const char* what)
    {
        bool ok = false;
        int v = text.trimmed().toInt(&ok);
        if (!ok)
            throw ReadFailure{QStringLiteral("wartość \"%1\" atrybutu \"%2\" nie jest liczbą całkowitą")
                                  .arg(text, QLatin1String(what))};
        return v;
    }
    // Compares with the prefix the current file uses for XML Schema, which readFile takes from its
    // root. In a file with root "xs:schema" "xs:element" matches and "xsd:element" does not.
    bool is(xmlNodePtr n, const char* local) const
    {
        return qname(n) == E.FXsdName + QLatin1Char(':') + QLatin1String(local);
    }

    // The node has no parent and no list entry yet; childOf and enterInClassList add those once
    // its type is known.
    TXSDClass* newNode(const QString& name1, const QString& X)
    {
        auto* c = new TXSDClass(&E);
        c->FName1 = name1;
        c->FPrzestrzenNazw = X;
        E.BindHandlers(c);
        return c;
    }
    // P is null for definitions directly under the schema element, which stay without a parent.
    void childOf(TXSDClass* c, TXSDClass* P)
    {
        c->FParentElement = P;
        if (P)
            P->AddChild(c);
        c->SetVersion(E.Version);
    }
    // Gives the node its title and enters it as "prefix:name", or the bare name when X is empty.
    // FXSDType must be set before the call, because an entry is refused when one with the same
    // name and type exists: the first definition read stays. Unnamed nodes are reachable through
    // their parent only.
    void enterInClassList(TXSDClass* c, xmlNodePtr n, const QString& X)
    {
        QString name = attrOr(n, "name");
        if (name.isEmpty())
            return;
        c->FTitle = name;
        QString full = X.isEmpty() ? name : X + QLatin1Char(':') + name;
        if (c->FName1 != QLatin1String("element") && n->parent) {
            if (is(n->parent, "redefine")) {
                // The redefining definition takes the name; an original read already steps aside.
                FRedefined.insert(full.toCaseFolded());
                FRedefining.insert(c, originalName(full));
                E.FListOfXSDClass.Rename(full, originalName(full), [](const TXSDClass* o) {
                    return o->FName1 != QLatin1String("element");
                });
            } else if (is(n->parent, "schema") && FRedefined.contains(full.toCaseFolded())) {
                // The original is read after the redefinition, so it steps aside now: "tns:TAdres"
                // is entered as "tns:TAdres|przed-redefinicja". When it was read earlier, the
                // Rename above does the same.
                full = originalName(full);
            }
        }
        if (E.FListOfXSDClass.IndexOf(full, c->FXSDType) < 0)
            E.FListOfXSDClass.Add(full, c);
    }
    // "|" cannot occur in an XML name, so the made-up name never meets a real one.
    static QString originalName(const QString& full) { return full + QStringLiteral("|przed-redefinicja"); }

    // A type or reference name as this file means it: in a file included without a target namespace of
    // its own, a name without a prefix (and no default namespace) names a definition of the includer.
    QString qualified(xmlNodePtr n, const QString& name) const
    {
        if (FChameleonPrefix.isEmpty() || name.isEmpty() || name.contains(QLatin1Char(':'))
            || xmlSearchNs(n->doc, n, nullptr))
            return name;
        // With the includer's prefix "tns", "TKwota" becomes "tns:TKwota", while "etd:TKwota" was
        // returned unchanged above.
        return FChameleonPrefix + QLatin1Char(':') + name;
    }
    // The type named by the attribute, qualified as the file means it and noted for the check that
    // every type used is defined somewhere.
    std::optional<QString> typeAttr(xmlNodePtr n, const char* name)
    {
        std::optional<QString> v = attr(n, name);
        if (!v)
            return v;
        noteTypeUse(n, *v);
        return qualified(n, *v);
    }
    void noteTypeUse(xmlNodePtr n, const QString& raw)
    {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            return;
        // A name without a prefix, or with one that is not declared, may mean a built-in type. A
        // prefix bound to another namespace rules that out: "tns:string" must be defined in the
        // files, "xs:string" need not be.
        bool builtInAllowed = true;
        if (const qsizetype colon = name.indexOf(QLatin1Char(':')); colon > 0) {
            const QByteArray prefix = name.left(colon).toUtf8();
            const xmlNsPtr ns = xmlSearchNs(n->doc, n, BAD_CAST prefix.constData());
            builtInAllowed = !ns || str(ns->href) == QLatin1String(kXmlSchemaNamespace);
        }
        FTypeUses.push_back({qualified(n, name), FCurrentFile, builtInAllowed});
    }
    static constexpr const char* kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
    // The base a restriction or extension names for the node: a redefining definition that names
    // itself derives from the original it replaces.
    QString baseFor(TXSDClass* target, const QString& base) const
    {
        // While "TAdres" is redefined with base "tns:TAdres", this returns
        // "tns:TAdres|przed-redefinicja". Without the change the type would find itself as its
        // base, and resolve, which skips a node that is its own type, would take nothing from the
        // original.
        const auto it = FRedefining.constFind(target);
        if (it != FRedefining.constEnd() && UsunPrefixy(base).compare(target->FTitle, Qt::CaseInsensitive) == 0)
            return *it;
        return base;
    }
    void occurrences(TXSDClass* c, xmlNodePtr n)
    {
        // A missing attribute leaves the field alone, so that resolve can later fill one still at
        // -1 from the type.
        auto occurs = [&](const char* name, int& field) {
            if (auto v = attr(n, name))
                field = v->trimmed() == QLatin1String("unbounded") ? E.UnboundedValue : toInt(*v, name);
        };
        occurs("minOccurs", c->FMinOccurs);
        occurs("maxOccurs", c->FMaxOccurs);
        // Bounds stay text at this point, whereas lengths are converted at once and end the read
        // when they are not whole numbers.
        if (auto v = attr(n, "minInclusive")) c->FMinInclusive = OleVariant::Text(*v);
        if (auto v = attr(n, "maxInclusive")) c->FMaxInclusive = OleVariant::Text(*v);
        if (auto v = attr(n, "minExclusive")) c->FMinExclusive = OleVariant::Text(*v);
        if (auto v = attr(n, "maxExclusive")) c->FMaxExclusive = OleVariant::Text(*v);
        if (auto v = attr(n, "minLength")) c->FMinLength = toInt(*v, "minLength");
        if (auto v = attr(n, "maxLength")) c->FMaxLength = toInt(*v, "maxLength");
        if (auto v = attr(n, "Length")) c->FLength = toInt(*v, "Length");
    }

    // complexType, named simpleType and group: type, reference, occurrences, name, parent
    TXSDClass* typedNode(const QString& name1, xmlNodePtr n, TXSDClass* P, const QString& X, bool keepOldType)
    {
        TXSDClass* c = newNode(name1, X);
        if (auto v = typeAttr(n, "type")) {
            // Both start out equal. resolve later rewrites FType while it merges the type in;
            // FXSDType keeps the declared name for lookups by name and type.
            c->FType = *v;
            c->FXSDType = *v;
            if (keepOldType)
                c->OldFType = *v;
        }
        if (auto v = attr(n, "ref"))
            c->FRef = qualified(n, *v);
        occurrences(c, n);
        // Comes after the type was stored, since the class list tells equal names apart by it.
        enterInClassList(c, n, X);
        childOf(c, P);
        return c;
    }

    // Finds the node that attributes and extensions belong to: the nearest element with a title,
    // from P upwards. Inside an unnamed complexType of element "Adres" that is "Adres". With no
    // element above, as in a named type "TAdres" at the top of the schema, it is P's titled parent
    // or else P itself. Null when nothing on the way has a title.
    static TXSDClass* nearestElement(TXSDClass* P)
    {
        TXSDClass* cur = P;
        while (cur) {
            TXSDClass* e = cur;
            while (e && e->FName1 != QLatin1String("element"))
                e = e->FParentElement;
            if (!e) {
                TXSDClass* parent = cur == P && P ? P->FParentElement : nullptr;
                if (parent && !parent->FTitle.trimmed().isEmpty())
                    return parent;
                break;
            }
            if (!e->FTitle.trimmed().isEmpty())
                return e;
            // An element without a title, such as an unresolved reference, is passed over and the
            // search goes on above it.
            cur = e->FParentElement;
        }
        return P && !P->FTitle.trimmed().isEmpty() ? P : nullptr;
    }

    void readFile(xmlDocPtr doc, const QString& X0, bool main);
    void readNode(xmlNodePtr n, TXSDClass* P, QString X, bool M, TXSDAttribute* A);
    void schemaRules(xmlNodePtr n, TXSDClass* P, QString& X, bool M);
    void fileRules(xmlNodePtr n, const QString& X);
    bool isMainFile(const QString& entry) const;
    QString includedFilePrefix(xmlDocPtr doc, const QString& includerPrefix) const;
    QString prefixOfFile(const QString& file, xmlDocPtr doc);
    void checkTypeUses() const;
    void restrictionRules(xmlNodePtr n, TXSDClass* P, TXSDAttribute* A);
    void facets(xmlNodePtr restriction, TXSDClass* node);

    void resolveBaseType(TXSDClass* node);
    void resolve(TXSDClass* node, int depth, bool copy, bool clear);
    void build(xmlNodePtr rootNode);
};

void TXSDSchemaReader::readFile(xmlDocPtr doc, const QString& X0, bool main)
{
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root)
        return;
    const QString name = qname(root);
    // "xs:schema" gives the prefix "xs". A root without a prefix leaves the value of the file read
    // before.
    qsizetype p = name.indexOf(QLatin1String(":schema"));
    if (p >= 0) {
        E.FXsdName = name.left(p).trimmed();
        // Kept apart because later files overwrite FXsdName, and Read goes back to the main
        // document after them.
        if (main)
            E.FXsd0Name = E.FXsdName;
    }
    readNode(root, nullptr, X0, main, nullptr);
}

// Creates the node for n, if it has one, and reads the children below it. P is the node that new
// ones are attached to, A the attribute whose inline type is being read, or null, and M is true
// only for the root of the main file. X is passed by value: schemaRules sets it for this subtree
// without changing the caller's.
void TXSDSchemaReader::readNode(xmlNodePtr n, TXSDClass* P, QString X, bool M, TXSDAttribute* A)
{
    if (n->type != XML_ELEMENT_NODE)
        return;
    TXSDClass* created = nullptr;
    TXSDAttribute* childAttribute = nullptr;

    if (is(n, "schema")) {
        schemaRules(n, P, X, M);
    } else if (is(n, "include") || is(n, "import") || is(n, "redefine")) {
        fileRules(n, X);
    } else if (is(n, "interface")) {
    } else if (is(n, "element")) {
        TXSDClass* c = created = newNode(QStringLiteral("element"), X);
        if (auto v = attr(n, "fixed"))
            c->FFixed = OleVariant::Text(*v);
        if (auto v = typeAttr(n, "type")) {
            c->FType = *v;
            c->FXSDType = *v;
        }
        if (auto v = attr(n, "ref")) {
            *v = qualified(n, *v);
            c->FRef = *v;
            qsizetype colon = v->indexOf(QLatin1Char(':'));
            // A reference into another namespace moves the node there: in a file with X "tns",
            // ref="etd:Naglowek" gives the namespace prefix "etd".
            if (!X.isEmpty() && colon > 0 && v->left(colon) != X)
                c->FPrzestrzenNazw = v->left(colon);
        }
        enterInClassList(c, n, X);
        occurrences(c, n);
        childOf(c, P);
    } else if (is(n, "complexType")) {
        created = typedNode(QStringLiteral("complex"), n, P, X, true);
        created->FIsComplexElement = true;
    } else if (is(n, "choice") || is(n, "sequence")) {
        // Both kinds get the name "sequence"; the flag set on the next line is what tells a choice
        // from a sequence.
        TXSDClass* c = created = newNode(QStringLiteral("sequence"), X);
        (is(n, "choice") ? c->FIsChoicePackage : c->FIsSequencePackage) = true;
        occurrences(c, n);
        childOf(c, P);
    } else if (is(n, "documentation")) {
        if (P) {
            // The way up leads from documentation over annotation to the annotated element.
            xmlNodePtr annotated = n->parent ? n->parent->parent : nullptr;
            QString name = annotated && annotated->type == XML_ELEMENT_NODE ? attrOr(annotated, "name") : QString();
            QString text = textOf(n);
            // The text is taken only when the annotated element bears the name of P. An attribute
            // creates no node, so its documentation arrives with the enclosing node as P and is
            // left out unless the names agree.
            if (!name.isEmpty() && (name == P->FTitle || name == P->FName1) && !text.isEmpty()) {
                // "]]>" would end a CDATA section early; the replacement closes the section
                // between the brackets and opens a new one.
                text.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
                text.remove(QLatin1Char('\t'));
                text.remove(QLatin1Char('\n'));
                text.remove(QLatin1Char('\r'));
                // Several documentation elements of one definition are joined with a blank.
                P->FDocumentation = P->FDocumentation.isEmpty() ? text : P->FDocumentation + QLatin1Char(' ') + text;
            }
        }
    } else if (is(n, "annotation")) {
    } else if (is(n, "simpleContent")) {
        if (P)
            P->FIsSimpleContent = true;
    } else if (is(n, "unique")) {
        auto* u = new TXSDUnique(&E);
        u->FName = attrOr(n, "name");
        for (xmlNodePtr c = n->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE)
                continue;
            if (is(c, "selector"))
                u->FSelector = attrOr(c, "xpath");
            else if (is(c, "field"))
                u->FFields.append(attrOr(c, "xpath"));
        }
        XSDUniqueList().Add(u->FName, u);
        if (P) {
            u->FParentFulTitle = P->FullTitle();
            // The node's own list gets a second object instead of the one entered in
            // XSDUniqueList, so the two lists share nothing.
            auto* copy = new TXSDUnique(&E);
            copy->FName = u->FName;
            copy->FParentFulTitle = u->FParentFulTitle;
            copy->FSelector = u->FSelector;
            copy->FFields = u->FFields;
            if (!P->FUniqueList)
                P->FUniqueList = std::make_unique<TXSDUniqueListInternal>();
            P->FUniqueList->emplace_back(copy->FName, copy);
        }
    } else if (is(n, "restriction")) {
        restrictionRules(n, P, A);
    } else if (is(n, "attribute")) {
        auto* a = new TXSDAttribute(&E);
        a->FName = attrOr(n, "name");
        if (auto v = attr(n, "default"))
            a->FDefault = OleVariant::Text(*v);
        if (auto v = attr(n, "fixed"))
            a->FFixed = OleVariant::Text(*v);
        // Any other value, and a missing attribute, count as not required.
        a->FUse = attrOr(n, "use") == QLatin1String("required");
        if (auto v = typeAttr(n, "type")) {
            a->FBaseType = *v;
            a->FType = GetXSDType(*v);
        }
        // The nodes between an attribute and its element are mostly unnamed, so it is attached to
        // the nearest titled one, and to P when there is none.
        TXSDClass* owner = nearestElement(P);
        if (!owner)
            owner = P;
        if (owner)
            owner->AddAtribute(a);
        // Lets a simpleType and a restriction inside the attribute write their base and values to
        // it instead of to P.
        childAttribute = a;
    } else if (is(n, "simpleType")) {
        QString name = attrOr(n, "name");
        // An unnamed type gets no node: its restriction applies directly to the attribute being
        // read or, without one, to P. A named type becomes a node and drops the attribute context.
        if (name.isEmpty()) {
            childAttribute = A;
        } else {
            created = typedNode(QString(), n, P, X, true);
            created->FIsSimpleType = true;
        }
    } else if (is(n, "extension")) {
        if (auto base = typeAttr(n, "base")) {
            // The base becomes the type of the element, or of the named type when no element
            // encloses the extension. FIsExtension later makes resolve put the base's children in
            // front of the node's own.
            if (TXSDClass* e = nearestElement(P)) {
                e->FType = baseFor(e, *base);
                e->FXSDType = e->FType;
                e->FIsExtension = true;
            }
        }
    } else if (is(n, "union")) {
        if (auto v = attr(n, "memberTypes")) {
            // Split at any run of white space and joined with single blanks, each name qualified
            // on the way: "date  TBrak" in a chameleon file included under "tns" becomes "tns:date
            // tns:TBrak".
            QStringList members = v->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            for (QString& m : members) {
                noteTypeUse(n, m);
                m = qualified(n, m);
            }
            if (P)
                P->FMemberTypes = members.join(QLatin1Char(' '));
        }
    } else if (is(n, "complexContent")) {
        if (P)
            P->FIsComplexContent = true;
    } else if (is(n, "group")) {
        created = typedNode(QStringLiteral("group"), n, P, X, false);
        created->FIsGroupElement = true;
    }
    // attributeGroup and every other construct: nothing is created; the children are read in this context

    // restriction keeps the current attribute for its children
    if (is(n, "restriction"))
        childAttribute = A;
    // Elements that create no node, such as annotation or extension, hand P on, so their children
    // are attached to the nearest node above.
    TXSDClass* parentForChildren = created ? created : P;
    for (xmlNodePtr c = n->children; c; c = c->next)
        readNode(c, parentForChildren, X, false, childAttribute);
}

void TXSDSchemaReader::schemaRules(xmlNodePtr n, TXSDClass* P, QString& X, bool M)
{
    // The declarations of every file read gather in one list of "xmlns:prefix=address" lines;
    // later files look up their prefixes there too.
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
        QString name = ns->prefix ? QStringLiteral("xmlns:") + str(ns->prefix) : QStringLiteral("xmlns");
        E.FAtrybutySchemy.Add(name + QLatin1Char('=') + str(ns->href));
    }
    const QString target = attrOr(n, "targetNamespace");
    // The first declaration of the address answers. nullopt means it is not declared, an empty
    // prefix that it is the default namespace; the callers treat the two differently.
    auto prefixFor = [&](const QString& uri) -> std::optional<QString> {
        for (int i = 0; i < E.FAtrybutySchemy.Count(); ++i)
            if (E.FAtrybutySchemy.Value(i) == uri)
                return prefixOfLine(E.FAtrybutySchemy.Name(i));
        return std::nullopt;
    };
    // In versions 1 and 2 a file that came without a prefix takes that of its target namespace,
    // which also becomes the engine's. With X filled here the next block is skipped.
    if ((E.Version == 1 || E.Version == 2) && !P && X.isEmpty() && !target.isEmpty()) {
        if (auto p = prefixFor(target)) {
            X = *p;
            E.FTargetSpaceName = *p;
        }
    }
    if (X.isEmpty() && !target.isEmpty()) {
        if (auto p = prefixFor(target)) {
            if (M) {
                if (E.FTargetSpaceName.isEmpty()) {
                    E.FTargetSpaceName = *p;
                    X = *p;
                    // A prefixed target namespace in the main schema switches the engine to
                    // version 1. Nodes made from here on carry that version, and DajPrzestrzenNazw
                    // falls back to the target prefix.
                    if (!p->isEmpty())
                        E.Version = 1;
                }
            } else {
                // A further file uses the prefix for its own definitions and leaves the engine's
                // target alone.
                X = *p;
            }
        }
    }
}

namespace {

bool isAddress(const QString& location) { return location.contains(QLatin1String("://")); }

// A location without a scheme ("Typy.xsd", "../Kody/Kody.xsd", "/x/Typy.xsd"). "/xsd/NAME" is left out:
// the shipped copies name their neighbours so, by name.
bool isRelativeLocation(const QString& location)
{
    // The scheme is tested besides "://" because a location such as "urn:x" has a scheme without
    // the slashes and must not be resolved as a path.
    return !isAddress(location) && !location.startsWith(QLatin1String("/xsd/"), Qt::CaseInsensitive)
           && QUrl(location, QUrl::TolerantMode).scheme().isEmpty();
}

// The location resolved against the address of the schema naming it (RFC 3986); one that names
// another server ("//host/x.xsd") is refused.
QString resolvedOnSameHost(const QString& base, const QString& location)
{
    const QUrl from(base, QUrl::TolerantMode);
    // From a base with the path "/a/b/Main.xsd", "../Kody.xsd" leads to "/a/Kody.xsd".
    const QUrl to = from.resolved(QUrl(location, QUrl::TolerantMode));
    // Scheme, host and port must all stay the same. QUrl gives -1 for a port that is not written,
    // so a default port written out on one side only counts as different.
    if (!to.isValid() || to.host().compare(from.host(), Qt::CaseInsensitive) != 0 || to.port() != from.port()
        || to.scheme().compare(from.scheme(), Qt::CaseInsensitive) != 0)
        throw ReadFailure{QStringLiteral("położenie schematu \"%1\" prowadzi poza serwer %2").arg(location, from.host())};
    return to.toString();
}

} // namespace

// Handles include, import and redefine alike: notes where the file is and which namespace was
// given for it, both for DajPrzestrzenNazw, and queues it for reading. An import without a
// location names no file and adds nothing.
void TXSDSchemaReader::fileRules(xmlNodePtr n, const QString& X)
{
    const QString L = attrOr(n, "schemaLocation");
    if (L.isEmpty())
        return;
    const QString N = ExtractFileNameNet(L);
    E.FSciezkiPlikow.Add(N + QLatin1Char('=') + L);
    if (auto ns = attr(n, "namespace"))
        E.FAdditionalNameSpace.Add(*ns + QLatin1Char('=') + L);
    QString entry;
    if (!FBaseAddress.isEmpty() && isRelativeLocation(L)) {
        // A schema published at an address names its neighbours relative to that address, as a
        // browser would resolve them; the file keeps the namespace prefix it would get from disk.
        entry = resolvedOnSameHost(FBaseAddress, L);
        // Entered under the full address as well, because DajPrzestrzenNazw is asked with the list
        // entry, which here is the address and not the bare file name.
        E.FSciezkiPlikow.Add(entry + QLatin1Char('=') + L);
    } else {
        // a file of that name beside the main schema is read from there
        const bool local = !FMainFolder.isEmpty() && !N.isEmpty() && N != QLatin1String("..")
                           && QFileInfo::exists(QDir(FMainFolder).filePath(N));
        // The bare name when the file lies beside the main schema, else the location as written,
        // which DoLoad offers to OnGetXSDStream.
        entry = local ? N : L;
    }
    // A file is read once, however often and from wherever it is named (the main file too).
    if (isMainFile(entry))
        return;
    for (const QString& f : std::as_const(E.FListOfFiles))
        if (f.compare(entry, Qt::CaseInsensitive) == 0)
            return;
    // Read walks this list by index, so a file appended here is still read in the same loop.
    E.FListOfFiles.append(entry);
    // An import brings a namespace of its own and inherits no prefix. For an included file the
    // first includer counts, since later mentions have returned above.
    if (!is(n, "import"))
        FIncluderPrefix.insert(entry.toCaseFolded(), X);
}

bool TXSDSchemaReader::isMainFile(const QString& entry) const
{
    const QString main = E.XSDFileName.trimmed();
    // An address can equal only another address. Path segments are normalised first, so
    // "/a/../Main.xsd" and "/Main.xsd" on one server are the same file.
    if (isAddress(main) || isAddress(entry))
        return isAddress(main) && isAddress(entry)
               && QUrl(main, QUrl::TolerantMode).adjusted(QUrl::NormalizePathSegments)
                          .toString()
                          .compare(QUrl(entry, QUrl::TolerantMode).adjusted(QUrl::NormalizePathSegments).toString(),
                                   Qt::CaseInsensitive)
                      == 0;
    // a further file on disk is read by its name beside the main file
    QString name = entry;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Comparing the last segment is enough, because DoLoad looks beside the main schema for that
    // segment only: "..\Kody\MAIN.xsd" is the main file "/x/Main.xsd".
    return ExtractFileNameNet(name).compare(QFileInfo(main).fileName(), Qt::CaseInsensitive) == 0;
}

// The prefix of an included or redefined file: that of its own target namespace, or for a file without
// one (a chameleon) its includer's; "" when neither gives one.
QString TXSDSchemaReader::includedFilePrefix(xmlDocPtr doc, const QString& includerPrefix) const
{
    xmlNodePtr root = xmlDocGetRootElement(doc);
    const QString target = root ? attrOr(root, "targetNamespace") : QString();
    if (target.isEmpty())
        return includerPrefix;
    // Prefixes declared by the files read so far come first, so that a namespace keeps one prefix
    // across files. The file's own declarations are not in that list yet and are tried afterwards.
    for (int i = 0; i < E.FAtrybutySchemy.Count(); ++i)
        if (E.FAtrybutySchemy.Value(i) == target && !prefixOfLine(E.FAtrybutySchemy.Name(i)).isEmpty())
            return prefixOfLine(E.FAtrybutySchemy.Name(i));
    for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
        if (ns->prefix && str(ns->href) == target)
            return str(ns->prefix);
    return QString();
}

// Works out the prefix for the definitions of a further file and, as a side effect, sets
// FChameleonPrefix for the names used in it. It has to run before the file's nodes are read.
QString TXSDSchemaReader::prefixOfFile(const QString& file, xmlDocPtr doc)
{
    // Cleared first, so that the prefix of the preceding file does not reach this one.
    FChameleonPrefix.clear();
    const auto includer = FIncluderPrefix.constFind(file.toCaseFolded());
    if (includer != FIncluderPrefix.constEnd()) {
        xmlNodePtr root = xmlDocGetRootElement(doc);
        const QString prefix = includedFilePrefix(doc, *includer);
        if (!prefix.isEmpty()) {
            // Set only when the root has no targetNamespace attribute; otherwise its names without
            // a prefix are left as written.
            if (root && !xmlHasProp(root, BAD_CAST "targetNamespace"))
                FChameleonPrefix = prefix;
            return prefix;
        }
    }
    // Imported files, and included ones for which no prefix was found, are placed by their
    // location.
    return E.DajPrzestrzenNazw(file);
}

void TXSDSchemaReader::checkTypeUses() const
{
    for (const TypeUse& use : FTypeUses) {
        // Tried with and without the prefix, because a file read with an empty X enters its
        // definitions under bare names.
        if (E.FListOfXSDClass.Find(use.name) || E.FListOfXSDClass.Find(UsunPrefixy(use.name)))
            continue;
        const QString local = UsunPrefixy(use.name);
        // GetXSDType answering txsdanyType is taken as an unknown name, so the real "anyType" has
        // to be recognised by its spelling.
        if (use.builtInAllowed && (GetXSDType(local) != txsdanyType || local.compare(QLatin1String("anyType"), Qt::CaseInsensitive) == 0))
            continue;
        throw AppError(QStringLiteral("Schemat \"%1\" używa typu \"%2\", którego nie ma wśród typów zdefiniowanych w "
                                      "plikach schematu ani wśród typów wbudowanych XML Schema.")
                           .arg(use.file, use.name));
    }
}

// Moves the facets of a restriction to the node. Single values overwrite what the node has, while
// patterns and enumerations are added to it.
void TXSDSchemaReader::facets(xmlNodePtr restriction, TXSDClass* node)
{
    if (!node->FRestriction)
        node->FRestriction = new TXSDRestriction(&E);
    for (xmlNodePtr f = restriction->children; f; f = f->next) {
        if (f->type != XML_ELEMENT_NODE)
            continue;
        // A facet without a value gives an empty text here, which toInt refuses for the numeric
        // ones.
        const QString value = attrOr(f, "value");
        if (is(f, "minInclusive")) node->FMinInclusive = OleVariant::Text(value);
        else if (is(f, "maxInclusive")) node->FMaxInclusive = OleVariant::Text(value);
        else if (is(f, "minExclusive")) node->FMinExclusive = OleVariant::Text(value);
        else if (is(f, "maxExclusive")) node->FMaxExclusive = OleVariant::Text(value);
        else if (is(f, "minLength")) node->FMinLength = toInt(value, "minLength");
        else if (is(f, "maxLength")) node->FMaxLength = toInt(value, "maxLength");
        else if (is(f, "length")) node->FLength = toInt(value, "length");
        else if (is(f, "totalDigits")) node->FTotalDigits = toInt(value, "totalDigits");
        else if (is(f, "fractionDigits")) node->FFractionDigits = toInt(value, "fractionDigits");
        else if (is(f, "whiteSpace")) {
            // An unknown word leaves the setting as it was.
            if (value == QLatin1String("preserve")) node->FRestriction->FWhiteSpaces = ws_preserve;
            else if (value == QLatin1String("replace")) node->FRestriction->FWhiteSpaces = ws_replace;
            else if (value == QLatin1String("collapse")) node->FRestriction->FWhiteSpaces = ws_collapse;
        } else if (is(f, "pattern")) {
            node->FRestriction->FPattern.append(value);
        } else if (is(f, "enumeration")) {
            auto* e = new TXSDEnumeration(&E);
            e->FValue = OleVariant::Text(value);
            // The text is looked for in the first child of the enumeration's first child, that is
            // documentation inside annotation. Without an annotation first is null and so is
            // grand.
            xmlNodePtr first = firstElement(f);
            xmlNodePtr grand = firstElement(first);
            if (grand && is(grand, "documentation"))
                e->FDocumentation = textOf(grand);
            node->AddEnumerateElement(e);
        }
    }
}

// Applies a restriction to one of two targets: the attribute A when the restriction lies inside
// it, else the node P and, where P is no element, also the nearest element above it.
void TXSDSchemaReader::restrictionRules(xmlNodePtr n, TXSDClass* P, TXSDAttribute* A)
{
    if (A) {
        // Climbs from the restriction to make sure that it is enclosed by the attribute named in
        // A; otherwise the restriction is treated as the node's.
        for (xmlNodePtr up = n->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent) {
            if (is(up, "attribute") && attrOr(up, "name") == A->FName) {
                if (auto base = typeAttr(n, "base")) {
                    A->FBaseType = *base;
                    A->FType = GetXSDType(*base);
                }
                for (xmlNodePtr f = n->children; f; f = f->next) {
                    if (f->type != XML_ELEMENT_NODE || !is(f, "enumeration"))
                        continue;
                    auto v = attr(f, "value");
                    if (!v)
                        continue;
                    // An attribute's enumerated values go into its empty fields in turn: with
                    // neither attribute set, "A", "B", "C" give FFixed "A" and FDefault "B", and
                    // "C" is not kept. A value given by fixed or default is not overwritten.
                    if (A->FFixed.isEmpty() || A->FFixed.isNull() || A->FFixed.toString().isEmpty())
                        A->FFixed = OleVariant::Text(*v);
                    else if (A->FDefault.isEmpty() || A->FDefault.isNull() || A->FDefault.toString().isEmpty())
                        A->FDefault = OleVariant::Text(*v);
                }
                // Returns so that the attribute's restriction does not reach the type and facets
                // of P.
                return;
            }
        }
    }
    // Read before the test for P, so that the base is noted for checkTypeUses even when there is
    // no node to restrict.
    const std::optional<QString> base = typeAttr(n, "base");
    if (!P)
        return;
    auto apply = [&](TXSDClass* target) {
        facets(n, target);
        if (base) {
            target->FType = baseFor(target, *base);
            target->FXSDType = target->FType;
            // A base type already set is kept; txsd1type is the value that may be replaced.
            if (target->FBaseType == txsd1type)
                target->FBaseType = GetXSDType(target->FType);
        }
    };
    apply(P);
    // In element "Kwota" with an unnamed complexType P is the inner "complex" node, so the facets
    // are applied to it and then to "Kwota". For a simpleType directly inside the element P is the
    // element, and once is enough.
    if (P->FName1 != QLatin1String("element")) {
        TXSDClass* e = P->FParentElement;
        while (e && e->FName1 != QLatin1String("element"))
            e = e->FParentElement;
        if (e)
            apply(e);
    }
}

// Follows the chain of types and references from the node to its last definition and takes the
// built-in type named there. For an element of type "tns:TData" that restricts "xs:date", the
// first step finds TData and stores "xs:date"; no definition follows, and the result is the type
// for "date". It reads the FType of other nodes, so it must run while those are still unmerged.
void TXSDSchemaReader::resolveBaseType(TXSDClass* node)
{
    QString last;
    TXSDClass* cur = node;
    // Starts with the node itself, so a chain that leads back to it stops as well.
    QSet<TXSDClass*> seen{node};
    for (;;) {
        TXSDClass* c = nullptr;
        if (!cur->FType.isEmpty()) {
            // The full name goes first. The bare name is tried only without an "xsd:" or "xs:"
            // prefix, so that "xs:date" does not find a type "date" defined in the files.
            c = E.FListOfXSDClass.Find(cur->FType);
            if (!c && !cur->FType.startsWith(QLatin1String("xsd:")) && !cur->FType.startsWith(QLatin1String("xs:")))
                c = E.FListOfXSDClass.Find(UsunPrefixy(cur->FType));
        } else if (!cur->FRef.isEmpty()) {
            c = E.FListOfXSDClass.Find(cur->FRef);
        }
        if (!c || c == cur || seen.contains(c))   // a chain through several types that loops ends here
            break;
        seen.insert(c);
        last = c->FType;
        cur = c;
    }
    // Without a colon indexOf gives -1, the cut starts at 0 and the whole name stays.
    const QString name = last.mid(last.indexOf(QLatin1Char(':')) + 1);
    if (!name.isEmpty()) {
        node->FBaseType = GetXSDType(name);
    } else if (node->FBaseType == txsd1type
               && (node->FType.startsWith(E.FXsdName + QLatin1Char(':')) || node->FType.startsWith(QLatin1String("xsd:"))
                   || node->FType.startsWith(QLatin1String("xs:")))) {
        // an element typed directly with a built-in type
        node->FBaseType = GetXSDType(node->FType);
    }
}

// Merges the definition named by the node's type or reference into the node, then does the same
// for its children. With copy false the node takes the properties but no attributes, children or
// enumerations, which stops recursive types. With clear the type name moves to OldFType, where
// checks further down the tree find it.
void TXSDSchemaReader::resolve(TXSDClass* node, int depth, bool copy, bool clear)
{
    // A last guard against structures that nest without end, in addition to the test of ancestors
    // below.
    if (depth > 2 * E.UnboundedValue)
        throw ReadFailure{QStringLiteral("Rekurencyjna struktura obiektów domkumentu nie pozwala na prawidłowe "
                                         "oprogramowanie w wersji VYR :(")};
    // Must come first, since it starts from FType, which is cleared a few lines further on.
    resolveBaseType(node);
    TXSDClass* T = nullptr;
    bool byRef = false;
    if (!node->FType.isEmpty()) {
        T = E.FListOfXSDClass.Find(node->FType);
        if (!T && !node->FType.startsWith(QLatin1String("xsd:")))
            T = E.FListOfXSDClass.Find(UsunPrefixy(node->FType));
        if (T && clear) {
            // Keeps the name under which the type was found; FType takes over T's own type below.
            node->OldFType = node->FType;
            node->FType.clear();
        }
    } else if (!node->FRef.isEmpty()) {
        T = E.FListOfXSDClass.Find(node->FRef);
        if (!T)
            T = E.FListOfXSDClass.Find(UsunPrefixy(node->FRef));
        byRef = T != nullptr;
    }
    // A definition that finds itself under its type name has nothing to take over.
    if (T && T != node) {
        if (copy) {
            // Attributes and children are not cloned: T and the node point to the same objects,
            // and the counter records the additional holder. A change made through one is visible
            // through the other.
            for (const auto& a : T->FAttributeList) {
                a.second->FReferenceCounter++;
                node->AddAtribute(a.second);
            }
            // A child the node already has under the same title wins over T's. Untitled children,
            // such as sequences, never count as present.
            auto taken = [&](TXSDClass* c) {
                if (c->FTitle.isEmpty())
                    return false;
                for (const auto& own : node->FChildList)
                    if (own.second->FTitle.compare(c->FTitle, Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            };
            // Collected first and inserted as a block, so that taken compares with the node's
            // earlier children only and T's order is kept.
            std::vector<std::pair<QString, TXSDClass*>> fromT;
            for (const auto& c : T->FChildList) {
                if (c.second == node || taken(c.second))
                    continue;
                c.second->FReferenceCounter++;
                fromT.push_back(c);
            }
            // An extension places the base's content before its own: base A, B and own C give A,
            // B, C. Otherwise T's children follow those the node has.
            if (node->FIsExtension)
                node->FChildList.insert(node->FChildList.begin(), fromT.begin(), fromT.end());
            else
                node->FChildList.insert(node->FChildList.end(), fromT.begin(), fromT.end());
            for (TXSDEnumeration* e : T->FEnumerations)
                node->AddEnumerateElement(e);
        }
        T->FReferenceCounter++;
        // From here the properties are merged. The default and the kind flags are taken from T as
        // they are, while a fixed value, limits and bounds of the node stay and T fills only the
        // unset ones.
        node->FDefault = T->FDefault;
        if (node->FFixed.isNull() || node->FFixed.isEmpty())
            node->FFixed = T->FFixed;
        node->FIsChoicePackage = T->FIsChoicePackage;
        node->FIsComplexElement = T->FIsComplexElement;
        node->FIsSequencePackage = T->FIsSequencePackage;
        node->FIsSimpleContent = T->FIsSimpleContent;
        node->FIsComplexContent = T->FIsComplexContent;
        node->FIsSimpleType = T->FIsSimpleType;
        node->FMixed = T->FMixed;
        // Once true it stays true, even when T is no extension itself.
        if (!node->FIsExtension)
            node->FIsExtension = T->FIsExtension;
        node->FType = T->FType;
        // -1 stands for a limit not set: own 5 against 10 stays 5, own -1 against 3 becomes 3.
        auto take = [](int& own, int theirs) { if (own == -1) own = theirs; };
        take(node->FMinOccurs, T->FMinOccurs);
        take(node->FMaxOccurs, T->FMaxOccurs);
        take(node->FMinLength, T->FMinLength);
        take(node->FMaxLength, T->FMaxLength);
        take(node->FLength, T->FLength);
        take(node->FTotalDigits, T->FTotalDigits);
        take(node->FFractionDigits, T->FFractionDigits);
        auto takeBound = [](OleVariant& own, const OleVariant& theirs) { if (own.isEmpty()) own = theirs; };
        takeBound(node->FMinInclusive, T->FMinInclusive);
        takeBound(node->FMaxInclusive, T->FMaxInclusive);
        takeBound(node->FMinExclusive, T->FMinExclusive);
        takeBound(node->FMaxExclusive, T->FMaxExclusive);
        if (node->FRestriction) {
            if (T->FRestriction && T->FRestriction != node->FRestriction) {
                // A restriction shared with a type resolved on its own already holds what that type
                // took from T: a pattern is not put in twice.
                QStringList taken;
                for (const QString& p : T->FRestriction->FPattern)
                    if (!node->FRestriction->FPattern.contains(p))
                        taken.append(p);
                // T's patterns come before the node's own. The list is built in taken beforehand,
                // so T's restriction is not altered.
                node->FRestriction->FPattern = taken + node->FRestriction->FPattern;
                T->FRestriction->FReferenceCounter++;
            }
        } else if (T->FRestriction) {
            // The object is shared with T and not copied, so its patterns and white-space rule are
            // common to both.
            node->FRestriction = T->FRestriction;
            T->FRestriction->FReferenceCounter++;
        }
        if (node->FDocumentation.isEmpty())
            node->FDocumentation = T->FDocumentation;
        // a group reference stays a package: a group's name is no element of the document
        if (byRef && !node->FIsGroupElement) {
            // A reference has no name of its own and takes that of the element it points to. FRef
            // is emptied so that a later visit does not follow it again; FRef2 still tells what it
            // was.
            node->FTitle = T->FTitle;
            node->FRef2 = node->FRef;
            node->FRef.clear();
        } else if (byRef) {
            node->FRef2 = node->FRef;
            node->FRef.clear();
        }
        E.BindHandlers(node);
    }
    for (std::size_t i = 0; i < node->FChildList.size(); ++i) {
        TXSDClass* c = node->FChildList[i].second;
        // A child shared with another node may have been resolved before, in which case its type
        // name has already moved to OldFType.
        const QString typeName = c->OldFType.isEmpty() ? c->FType : c->OldFType;
        bool copyChild = true;
        if (!typeName.isEmpty()) {
            // Looks for the child's type among the node and its ancestors. When "tns:TOsoba" holds
            // an element of type "tns:TOsoba", the full title of the outer node matches and the
            // child's content is not copied; copying it would repeat at every level.
            for (TXSDClass* up = node; up; up = up->FParentElement) {
                if (up->OldFType.compare(typeName, Qt::CaseInsensitive) == 0
                    || up->FullTitle().compare(typeName, Qt::CaseInsensitive) == 0) {
                    copyChild = false;
                    break;
                }
            }
        }
        resolve(c, depth + 1, copyChild, true);
        if (!copyChild) {
            TVYRXSDXML* engine = &E;
            // Instead of copied content a recursive child gets a handler that passes on to
            // CreateObjectProc. It holds a plain pointer to the engine, which must outlive the
            // node.
            c->SetOnCreateObject([engine](TVYRXSDXML* s, TXSDClass* x, const QString& t) { engine->CreateObjectProc(s, x, t); });
        }
    }
    if (!node->FTitle.isEmpty() && !node->FUniqueList) {
        // The uniqueness rules were read into the listed definition with this title and type. A
        // node that has none gets clones of them, so no rule object is shared between nodes.
        int i = E.FListOfXSDClass.IndexOf(node->FullTitle(), node->FXSDType);
        TXSDClass* cls = i < 0 ? nullptr : E.FListOfXSDClass.Object(i);
        if (cls && cls != node && cls->FUniqueList && !cls->FUniqueList->empty()) {
            node->FUniqueList = std::make_unique<TXSDUniqueListInternal>();
            for (const auto& [name, u] : *cls->FUniqueList) {
                auto* copyU = new TXSDUnique(&E);
                copyU->FName = u->FName;
                copyU->FParentFulTitle = u->FParentFulTitle;
                copyU->FSelector = u->FSelector;
                copyU->FFields = u->FFields;
                node->FUniqueList->emplace_back(name, copyU);
            }
        }
    }
}

namespace {

const char* const kNoRoot = "Nastąpił błąd odczytu pliku - nie znaleziono głównego elementu!";

} // namespace

void TXSDSchemaReader::build(xmlNodePtr rootNode)
{
    // A pass of its own before any merging, because resolve clears and replaces FType, which the
    // chains in resolveBaseType go through.
    for (int i = E.FListOfXSDClass.Count() - 1; i >= 0; --i)
        resolveBaseType(E.FListOfXSDClass.Object(i));
    for (int i = E.FListOfXSDClass.Count() - 1; i >= 0; --i)
        resolve(E.FListOfXSDClass.Object(i), 1, true, true);

    const QString rootName = attrOr(rootNode, "name");
    // Formed in the way enterInClassList does it, with the main file's prefix.
    const QString name = E.FTargetSpaceName.isEmpty() ? rootName : E.FTargetSpaceName + QLatin1Char(':') + rootName;
    int index = -1;
    // A type may bear the same name as the root element; where the element declares a type, that
    // type picks the right entry.
    if (auto type = attr(rootNode, "type"))
        index = E.FListOfXSDClass.IndexOf(name, *type);
    else
        index = E.FListOfXSDClass.IndexOf(name);
    if (index < 0) {
        const QString message = QStringLiteral("Nie znaleziono obiektu \"") + name + QStringLiteral("\" na liscie klas");
        MessageDlg(&E, message, mbb_Error, mbb_OK, E.OnMessageBox);
        throw ReadFailure{message};
    }
    TXSDClass* cls = E.FListOfXSDClass.Object(index);
    // The document element is a new node made from the listed definition, which itself stays in
    // the class list.
    auto* de = new TXSDElement(&E, cls);
    de->FVersion = E.Version;
    if (E.Version == 1 || E.Version == 2)
        de->FPrzestrzenNazw = cls->FPrzestrzenNazw;
    E.BindHandlers(de);
    // The namespace declarations become fixed text attributes of the document element, except
    // those named for XML Schema. The number kept with each line marks the ones already handed
    // over.
    for (int i = 0; i < E.FAtrybutySchemy.Count(); ++i) {
        const QString lineName = E.FAtrybutySchemy.Name(i);
        if (E.FAtrybutySchemy.Object(i) != 0 || lineName == QLatin1String("xmlns:xsd") || lineName == QLatin1String("xmlns:xs"))
            continue;
        auto* a = new TXSDAttribute(&E);
        a->FName = lineName;
        a->FBaseType = QStringLiteral("string");
        a->FType = txsdString;
        a->FFixed = OleVariant::Text(E.FAtrybutySchemy.Value(i));
        de->AddAtribute(a);
        E.FAtrybutySchemy.SetObject(i, 1);
    }
    // This node was made after the loops above, so it has to be resolved separately.
    resolve(de, 1, true, true);
    E.SetDocumentElement(de);
}

void TXSDSchemaReader::Read()
{
    const QString main = E.XSDFileName.trimmed();
    if (main.isEmpty())
        throw AppError(QStringLiteral("Nie podano pliku schematu deklaracji"));
    QFileInfo mainInfo(main);
    // An address has no folder and leaves FMainFolder empty.
    if (!main.contains(QLatin1String("://")) && mainInfo.exists())
        FMainFolder = mainInfo.absolutePath();

    // the file being read, named in every failure
    QString current = main;
    try {
        xmlDocPtr mainDoc = nullptr;
        try {
            mainDoc = E.DoLoad(main);
        } catch (const AppError&) {
            // Only a failure of the main file is also shown here. The AppError then passes the
            // outer handler, which catches ReadFailure alone, and already names the file.
            MessageDlg(&E, QStringLiteral("Wybrany plik jest nieprawidlowy"), mbb_Error, mbb_OK, E.OnMessageBox);
            throw;
        }
        // Stored at once, so that the document is freed when anything below throws.
        FDocs.emplace_back(mainDoc);
        FBaseAddress = isAddress(main) ? main : QString();
        FCurrentFile = main;
        readFile(mainDoc, QString(), true);
        // The size is read anew in every round, because fileRules appends to the list while a file
        // is being read. The name is copied into current for the same reason: growth may move the
        // list's items.
        for (int i = 0; i < E.FListOfFiles.size(); ++i) {
            current = E.FListOfFiles[i];
            xmlDocPtr doc = E.DoLoad(current);
            FDocs.emplace_back(doc);
            FBaseAddress = isAddress(current) ? current : QString();
            FCurrentFile = current;
            // prefixOfFile is evaluated before readFile starts and also sets the chameleon prefix
            // that this file's names need.
            readFile(doc, prefixOfFile(current, doc), false);
        }
        FChameleonPrefix.clear();
        // Failures after this point concern the model as a whole and are reported under the main
        // file.
        current = main;
        // Waits for the last file, since a type may be used before the file defining it was read.
        checkTypeUses();
        // Several files declare the same prefixes; repeated lines would become repeated attributes
        // of the document element.
        if (E.FAtrybutySchemy.Count() > 0)
            E.FAtrybutySchemy.ClearDuplicates();
        xmlNodePtr rootNode = nullptr;
        // The root is the first named top-level element of the main schema that is not
        // "PozycjeSzczegolowe". The comparison needs FXsd0Name, as FXsdName now belongs to the
        // file read last.
        for (xmlNodePtr c = xmlDocGetRootElement(mainDoc)->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE && qname(c) == E.FXsd0Name + QStringLiteral(":element")) {
                auto name = attr(c, "name");
                if (name && name->compare(QLatin1String("PozycjeSzczegolowe"), Qt::CaseInsensitive) != 0) {
                    rootNode = c;
                    break;
                }
            }
        }
        if (!rootNode) {
            MessageDlg(&E, QString::fromUtf8(kNoRoot), mbb_Error, mbb_OK, E.OnMessageBox);
            throw ReadFailure{QString::fromUtf8(kNoRoot)};
        }
        build(rootNode);
    } catch (const ReadFailure& f) {
        // Adds the file that was current when the failure arose; ReadFailure carries only the
        // reason.
        throw AppError(QStringLiteral("Błąd odczytu schematu \"%1\": %2").arg(current, f.reason));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Engine operations of the reader

void TVYRXSDXML::KeepParsed(const QString& AFileName, xmlDocPtr doc)
{
    // Takes ownership before anything else, so the document is freed even when storing it throws.
    // A document kept earlier under the same name is freed by the assignment.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> owned(doc, xmlFreeDoc);
    for (auto& [name, kept] : FParsedFiles)
        if (name == AFileName) {
            kept = std::move(owned);
            return;
        }
    FParsedFiles.emplace_back(AFileName, std::move(owned));
}

// Looks for the schema in three places: a document kept by KeepParsed, then the OnGetXSDStream
// handler, then the disk. The caller owns the returned document and must free it; a failure is
// thrown, so null is not returned.
xmlDocPtr TVYRXSDXML::DoLoad(const QString& AFileName)
{
    for (auto it = FParsedFiles.begin(); it != FParsedFiles.end(); ++it)
        if (it->first == AFileName && it->second) {
            // A kept document is given away once and its entry removed; the next call for that
            // name reads the data again.
            xmlDocPtr doc = it->second.release();
            FParsedFiles.erase(it);
            return doc;
        }
    QByteArray data;
    bool found = false;
    if (OnGetXSDStream) {
        std::unique_ptr<QIODevice> stream;
        OnGetXSDStream(this, AFileName, stream);
        if (stream) {
            if (!stream->isOpen())
                stream->open(QIODevice::ReadOnly);
            data = stream->readAll();
            // Set even when the stream was empty: such a file fails in the parser and is not
            // looked for on disk.
            found = true;
        }
    }
    // An address is not opened here; its content can come only from a kept document or the
    // handler.
    if (!found && !AFileName.contains(QLatin1String("://"))) {
        // The main schema is read where it was named. An include or import is looked up by its last path
        // segment beside the main schema, whatever the process's current folder is: a location that is
        // absolute or climbs out with "../" never reads a file of another folder.
        QString path = AFileName;
        if (AFileName != XSDFileName.trimmed()) {
            QString name = AFileName;
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            name = ExtractFileNameNet(name);
            // A location without a usable file name gives an empty path, which cannot be opened
            // and so ends in the "not found" error.
            path = name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")
                       ? QString()
                       : QFileInfo(XSDFileName.trimmed()).absoluteDir().filePath(name);
        }
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            data = f.readAll();
            found = true;
            // Records the files that were really read from disk, as opposed to those delivered by
            // the handler.
            FRealInternalFiles.append(AFileName);
        }
    }
    if (!found)
        throw AppError(QStringLiteral("Błąd odczytu schematu \"%1\": nie znaleziono pliku").arg(AFileName));
    return ParseSchemaFile(AFileName, data);
}

xmlDocPtr TVYRXSDXML::ParseSchemaFile(const QString& AFileName, const QByteArray& data)
{
    const xmlh::ParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw AppError(QStringLiteral("Błąd odczytu schematu \"%1\": brak pamięci").arg(AFileName));
    // The parser may not fetch anything over the network, and it prints no messages of its own:
    // the reason is read from the context below.
    xmlh::DocPtr doc(xmlCtxtReadMemory(ctxt.get(), data.constData(), static_cast<int>(data.size()), nullptr, nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // Without a recovery option malformed XML gives no document at all; a document without a root
    // is refused in the same way.
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        QString reason = QStringLiteral("plik nie jest poprawnym dokumentem XML");
        if (ctxt->lastError.message)
            reason += QStringLiteral(" (wiersz %1: %2)")
                          .arg(ctxt->lastError.line)
                          .arg(QString::fromUtf8(ctxt->lastError.message).trimmed());
        throw AppError(QStringLiteral("Błąd odczytu schematu \"%1\": %2").arg(AFileName, reason));
    }
    // Well-formed files are refused too when their DTD breaks the rule given here; an empty text
    // means there is no objection.
    const QString refused = xmlh::dtdProblem(doc.get(), xmlh::DtdRule::NoEntityDeclarations);
    if (!refused.isEmpty())
        throw AppError(QStringLiteral("Błąd odczytu schematu \"%1\": %2").arg(AFileName, refused));
    // Released only after the last check, so the guard frees the document on every throw above.
    return doc.release();
}

// Finds the namespace prefix for a file from where it lies: first by a namespace whose address
// equals the file's folder, then by the namespace an import gave for it, and at last, in versions
// 1 and 2, by the main schema's target prefix. An empty result means no prefix.
QString TVYRXSDXML::DajPrzestrzenNazw(const QString& fileName) const
{
    const QString F = FSciezkiPlikow.Value(fileName).value_or(fileName);
    QString D = F;
    D.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Keeps the slash at the end: "x/y/Typy.xsd" gives "x/y/". A bare file name gives an empty
    // folder, because lastIndexOf returns -1, and the comparison is skipped.
    D = D.left(D.lastIndexOf(QLatin1Char('/')) + 1);
    if (!D.isEmpty()) {
        for (int i = 0; i < FAtrybutySchemy.Count(); ++i)
            if (FAtrybutySchemy.Name(i).startsWith(QLatin1String("xmlns:"))
                && FAtrybutySchemy.Value(i).compare(D, Qt::CaseInsensitive) == 0)
                return prefixOfLine(FAtrybutySchemy.Name(i));
    }
    for (const QString& line : FAdditionalNameSpace.Lines()) {
        qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString ns = line.left(eq), location = line.mid(eq + 1);
        const QString locName = ExtractFileNameNet(location);
        // The list entry may be a bare name, a location or a full address, so both spellings of
        // the file are compared with the location and with its last segment.
        if (locName.compare(fileName, Qt::CaseInsensitive) == 0 || locName.compare(F, Qt::CaseInsensitive) == 0
            || location.compare(F, Qt::CaseInsensitive) == 0 || location.compare(fileName, Qt::CaseInsensitive) == 0) {
            for (int i = 0; i < FAtrybutySchemy.Count(); ++i) {
                if (FAtrybutySchemy.Value(i) == ns) {
                    QString p = prefixOfLine(FAtrybutySchemy.Name(i));
                    if (!p.isEmpty())
                        return p;
                    // A namespace declared first without a prefix gives none; the search goes on
                    // with the next import line.
                    break;
                }
            }
        }
    }
    if (Version == 1 || Version == 2)
        return FTargetSpaceName;
    return QString();
}

// Reads the schema into the model when VersionDigx is 0 and returns the XML if asked to. Another
// VersionDigx works on the model as it stands. An inactive component is reported as the returned
// text, while a failed read throws.
QString TVYRXSDXML::ValidateXSD(bool CreateXML, TClearUniqeObject ClearUniqeObject, const QString&, const QString&)
{
    FAttachmentList.clear();
    if (VersionDigx == 0 || ClearUniqeObject == cuoOwns || ClearUniqeObject == cuoAll) {
        if (ClearUniqeObject == cuoOwns)
            XSDUniqueList().ClearObjects(this);
        else if (ClearUniqeObject == cuoAll)
            XSDUniqueList().ClearObjects(nullptr);
    }
    if (!FActive)
        return QStringLiteral("Proszę aktywować komponent");
    if (VersionDigx == 0) {
        // a fresh read: nothing of an earlier one stays in the lists
        FDocumentElement = nullptr;
        FListOfXSDClass.Clear();
        FListOfFiles.clear();
        FSciezkiPlikow.Clear();
        FAdditionalNameSpace.Clear();
        FAtrybutySchemy.Clear();
        FTargetSpaceName.clear();
        // The prefix assumed until readFile has seen a root with a prefix of its own.
        FXsdName = QStringLiteral("xsd");
        FXsd0Name.clear();
        try {
            TXSDSchemaReader(*this).Read();
        } catch (...) {
            // no half-built model: nothing of this read can be generated
            FDocumentElement = nullptr;
            FListOfXSDClass.Clear();
            XSDUniqueList().ClearObjects(this);
            throw;
        }
    }
    // Without CreateXML an empty text is the normal answer.
    return CreateXML ? ReturnXML() : QString();
}

// Stores the name only; the file is opened by ValidateXSD, so true does not tell that it exists or
// can be read.
bool TVYRXSDXML::LoadXSD(const QString& AXSDFileName)
{
    XSDFileName = AXSDFileName;
    return true;
}

// Works in both directions: with flag "tns_cln_Adres" becomes "tns:Adres", without it "tns:Adres"
// becomes "tns_cln_Adres".
QString TVYRXSDXML::UpdateXmlNodeName(const QString& text, bool flag)
{
    QString s = text;
    if (flag)
        s.replace(QLatin1String("_cln_"), QLatin1String(":"));
    else
        s.replace(QLatin1String(":"), QLatin1String("_cln_"));
    return s;
}

// Gathers the enumerations of every definition with the given name as "caption=value" lines, each
// ended by a line break, the last one too. An unknown name gives an empty text.
QString TVYRXSDXML::GetList1(const QString& typeName, bool SortedList) const
{
    QStringList lines;
    try {
        for (int i = 0; i < FListOfXSDClass.Count(); ++i) {
            TXSDClass* n = FListOfXSDClass.Object(i);
            if (!n)
                continue;
            const QString full = n->FullTitle();
            // The name may come without its colon, so "tns:TKraj" is found as "tnsTKraj",
            // "tns:TKraj" or "TKraj".
            QString noColon = full;
            noColon.remove(QLatin1Char(':'));
            if (noColon.compare(typeName, Qt::CaseInsensitive) != 0 && full.compare(typeName, Qt::CaseInsensitive) != 0
                && n->FTitle.compare(typeName, Qt::CaseInsensitive) != 0)
                continue;
            for (TXSDEnumeration* e : n->FEnumerations) {
                const QString value = e->FValue.toString();
                QString line;
                // A documented value "PL" gives "Polska=PL", one without documentation "PL=PL"; an
                // entry with neither text is left out.
                if (!e->FDocumentation.isEmpty())
                    line = e->FDocumentation + QLatin1Char('=') + value;
                else if (!value.isEmpty())
                    line = value + QLatin1Char('=') + value;
                else
                    continue;
                if (SortedList) {
                    // Sorting is done by inserting at the right place. Lines that differ only in
                    // letter case are merged in this mode, while the unsorted list keeps
                    // repetitions.
                    auto it = std::lower_bound(lines.begin(), lines.end(), line, [](const QString& a, const QString& b) {
                        return a.compare(b, Qt::CaseInsensitive) < 0;
                    });
                    if (it != lines.end() && it->compare(line, Qt::CaseInsensitive) == 0)
                        continue;
                    lines.insert(it, line);
                } else {
                    lines.append(line);
                }
            }
        }
    } catch (const std::exception&) {
        // A form formula asks for the list while the walk runs and gets text back, with no error channel:
        // a value that cannot be read ends the scan and the lines gathered so far are the answer.
    }
    QString r;
    for (const QString& l : std::as_const(lines))
        r += l + QStringLiteral("\r\n");
    return r;
}

// Builds a file dialog filter from the enumerated formats of a type. "image/png" and "pdf" give
// "Wszystkie |*.png;*.pdf|image/png|*.png|pdf|*.pdf|Wszystkie pliki |*.*". An unknown type, or one
// without usable values, leaves the last pair alone.
QString TVYRXSDXML::MakeFileFilter(const QString& XsdDataType) const
{
    const QString all = QStringLiteral("Wszystkie pliki |*.*");
    if (XsdDataType.isEmpty())
        return all;
    QStringList filter, extensions;
    for (int i = 0; i < FListOfXSDClass.Count(); ++i) {
        TXSDClass* n = FListOfXSDClass.Object(i);
        if (!n || n->FTitle.compare(XsdDataType, Qt::CaseInsensitive) != 0)
            continue;
        for (TXSDEnumeration* e : n->FEnumerations) {
            const QString V = e->FValue.toString();
            QString ext;
            // The extension is what follows the slash, as in "image/png". A value without one is
            // taken whole when it has at most four characters; longer ones name no extension and
            // are skipped.
            qsizetype slash = V.indexOf(QLatin1Char('/'));
            if (slash >= 0)
                ext = V.mid(slash + 1);
            else if (V.size() <= 4)
                ext = V;
            if (ext.isEmpty())
                continue;
            const QString lower = ext.toLower();
            // Both usual spellings are offered, so the files are found whichever one their names
            // use.
            if (lower == QLatin1String("tiff") || lower == QLatin1String("tif")) {
                filter.append(V + QStringLiteral("|*.tif;*.tiff"));
                extensions.append(QStringLiteral("*.tif;*.tiff"));
            } else if (lower == QLatin1String("jpeg") || lower == QLatin1String("jpg")) {
                filter.append(V + QStringLiteral("|*.jpg;*.jpeg"));
                extensions.append(QStringLiteral("*.jpg;*.jpeg"));
            } else {
                filter.append(V + QStringLiteral("|*.") + ext);
                extensions.append(QStringLiteral("*.") + ext);
            }
        }
        // The first definition with the name decides; further ones are not looked at, and
        // GetFilterIndex stops there too.
        break;
    }
    QString f = filter.join(QLatin1Char('|'));
    // The combined entry goes in front, which moves the single formats one place back;
    // GetFilterIndex counts on that.
    if (!extensions.isEmpty())
        f = QStringLiteral("Wszystkie |") + extensions.join(QLatin1Char(';')) + QLatin1Char('|') + f;
    if (!f.isEmpty())
        f += QLatin1Char('|');
    return f + all;
}

// Gives the position of a format in the filter made by MakeFileFilter, or -1 for an unknown type
// or value and for empty arguments.
int TVYRXSDXML::GetFilterIndex(const QString& XsdDataType, const QString& AFiledValue) const
{
    if (XsdDataType.isEmpty() || AFiledValue.isEmpty())
        return -1;
    for (int i = 0; i < FListOfXSDClass.Count(); ++i) {
        TXSDClass* n = FListOfXSDClass.Object(i);
        if (!n || n->FTitle.compare(XsdDataType, Qt::CaseInsensitive) != 0)
            continue;
        for (int k = 0; k < static_cast<int>(n->FEnumerations.size()); ++k)
            if (n->FEnumerations[k]->FValue.toString().compare(AFiledValue, Qt::CaseInsensitive) == 0)
                return k + 2;
        return -1;
    }
    return -1;
}
