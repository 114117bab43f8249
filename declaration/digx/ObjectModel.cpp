/*
 * Writes the engine's schema model as a tree of elements named by short codes and builds the model
 * again from such a tree. Saving runs from SaveModelToXml into saveNode, which calls itself for
 * child nodes; loading runs from LoadModelFromXml into TModelLoader, whose Node method is the
 * counterpart of saveNode, so a code changed in one has to change in the other. Values that match
 * a fresh object are mostly left out, and a missing element leaves the field as its constructor
 * set it. Unique constraints also sit in a list shared by the engines, which is why saving filters
 * it by owner.
 */
#include "declaration/digx/ObjectModel.h"

#include "declaration/digx/ObjectModelXml.h"
#include "declaration/xsd/UVYRXSDXML3.h"
#include "declaration/schema/XsdFolderResolver.h"
#include "platform/CharacterReferences.h"
#include "platform/CommaText.h"
#include "platform/Error.h"

#include <QFileInfo>
#include <QIODevice>
#include <climits>

using namespace ModelXml;

namespace {

// Texts of unique constraints go through one more level of XML escaping, which the reader undoes.
QString escapeOnce(const QString& text) { return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;")); }

// Only XML's own entities and references ("&#x" in lower case) are written there.
QString unescapeOnce(const QString& text) { return DecodeCharacterReferences(text, {}); }

// Null and empty both count as no value: addIfSet then writes no element, and the loader leaves
// the field untouched.
bool isSet(const OleVariant& v) { return !v.isNull() && !v.isEmpty(); }

// An empty text and a missing element are the same in the saved form, because the loader's text()
// does not touch a field whose element is absent.
void addIfNotEmpty(xmlNodePtr e, const char* code, const QString& text)
{
    if (!text.isEmpty()) AddText(e, code, text);
}

// False is expressed by absence: TReader::Bool gives false for a missing element.
void addIfTrue(xmlNodePtr e, const char* code, bool value)
{
    if (value) AddTrue(e, code);
}

// A negative number means "not set" and is left out, while zero is a real value: 0 gives an
// element with the text "0", -1 gives none.
void addIfCount(xmlNodePtr e, const char* code, int value)
{
    if (value >= 0) AddInt(e, code, value);
}

// The value goes out as plain text and its variant type is not recorded, so a number set here
// comes back from the loader as a text variant.
void addIfSet(xmlNodePtr e, const char* code, const OleVariant& value)
{
    if (isSet(value)) AddText(e, code, value.toString());
}

// ---- writing ----

void saveUnique(const TXSDUnique& u, xmlNodePtr e)
{
    // With this extra level a name "a<b" is stored in the tree as "a&lt;b" and stands in the file
    // as "a&amp;lt;b". Parsing undoes one level and unescapeOnce the other.
    addIfNotEmpty(e, "p29", escapeOnce(u.FName));
    addIfNotEmpty(e, "p30", escapeOnce(u.FParentFulTitle));
    addIfNotEmpty(e, "p36", escapeOnce(u.FSelector));
    // The fields are joined first and escaped afterwards. The loader has to undo this in reverse
    // and unescape before it splits, or a quote put in by the join would still be "&quot;" when
    // the text is taken apart.
    if (!u.FFields.isEmpty()) AddText(e, "L6", escapeOnce(CommaText::join(u.FFields)));
}

void saveAttribute(const TXSDAttribute& a, xmlNodePtr e)
{
    // txsd1type is not written, so the round trip relies on a new TXSDAttribute starting with that
    // type.
    if (a.FType != txsd1type) AddInt(e, "p41", a.FType);
    // The base type's name is written so that it survives a reload.
    addIfNotEmpty(e, "p2", a.FBaseType);
    addIfNotEmpty(e, "p29", a.FName);
    addIfNotEmpty(e, "p55", a.FMemberTypes);
    addIfTrue(e, "p47", a.FUse);
    addIfSet(e, "p4", a.FDefault);
    addIfSet(e, "p8", a.FFixed);
}

void saveNode(const TXSDClass& n, xmlNodePtr e)
{
    // In a node p2 is the number of the type and p41 is a text, while saveAttribute uses p41 for
    // the number and p2 for the text. A code has its meaning only together with the kind of
    // element around it.
    if (n.FBaseType != txsd1type) AddInt(e, "p2", n.FBaseType);
    addIfNotEmpty(e, "p29", n.FName1);
    addIfNotEmpty(e, "p39", n.FTitle);
    addIfNotEmpty(e, "p31", n.FPrzestrzenNazw);
    addIfNotEmpty(e, "p6", n.FDocumentation);
    addIfNotEmpty(e, "p41", n.FType);
    addIfNotEmpty(e, "p52", n.FXSDType);
    addIfNotEmpty(e, "p55", n.FMemberTypes);
    addIfNotEmpty(e, "p33", n.FRef);
    addIfNotEmpty(e, "p32", n.FRef2);
    addIfTrue(e, "p12", n.FIsChoicePackage);
    addIfTrue(e, "p3", n.FChoiceUse);
    addIfTrue(e, "p13", n.FIsComplexElement);
    addIfTrue(e, "p15", n.FIsSequencePackage);
    addIfTrue(e, "p16", n.FIsSimpleContent);
    addIfTrue(e, "p57", n.FIsComplexContent);
    addIfTrue(e, "p17", n.FIsSimpleType);
    addIfTrue(e, "p14", n.FIsExtension);
    addIfTrue(e, "p28", n.FMixed);
    addIfTrue(e, "p58", n.FIsGroupElement);
    // Going through addIfCount keeps an explicit limit of 0 apart from no limit at all, for
    // example a minimum of 0 occurrences from one that was not given.
    addIfCount(e, "p23", n.FMaxOccurs);
    addIfCount(e, "p27", n.FMinOccurs);
    addIfCount(e, "p26", n.FMinLength);
    addIfCount(e, "p22", n.FMaxLength);
    addIfCount(e, "p18", n.FLength);
    addIfCount(e, "p40", n.FTotalDigits);
    addIfCount(e, "p9", n.FFractionDigits);
    addIfCount(e, "p60", n.FObjectIndex);
    addIfSet(e, "p4", n.FDefault);
    addIfSet(e, "p25", n.FMinInclusive);
    addIfSet(e, "p21", n.FMaxInclusive);
    addIfSet(e, "p24", n.FMinExclusive);
    addIfSet(e, "p20", n.FMaxExclusive);
    addIfSet(e, "p8", n.FFixed);
    // A restriction without patterns and with whitespace preserved reads back as none, so it is not
    // written.
    if (const TXSDRestriction* r = n.FRestriction; r && (r->FWhiteSpaces != ws_preserve || !r->FPattern.isEmpty())) {
        // The condition above ensures at least one child element here, which the loader needs: it
        // ignores a restriction element that has none.
        xmlNodePtr re = AddElement(e, "p35");
        if (r->FWhiteSpaces != ws_preserve) AddInt(re, "p51", r->FWhiteSpaces);
        // All patterns share one text. A pattern such as [0-9]{1,3} contains a comma itself, so
        // this relies on CommaText::split undoing exactly what join does.
        if (!r->FPattern.isEmpty()) AddText(re, "L11", CommaText::join(r->FPattern));
    }
    if (!n.FAttributeList.empty()) {
        // The count that AddList writes is compared on load for L3 and L5, whereas L4 and L14 are
        // read without that check.
        xmlNodePtr list = AddList(e, "L3", static_cast<qsizetype>(n.FAttributeList.size()));
        for (const auto& [key, attribute] : n.FAttributeList) saveAttribute(*attribute, AddItem(list, "itm", key));
    }
    if (!n.FEnumerations.empty()) {
        xmlNodePtr list = AddList(e, "L5", static_cast<qsizetype>(n.FEnumerations.size()));
        // The keys are just positions counted from 1. The loader does not read them and takes the
        // enumerations in document order.
        int position = 0;
        for (const TXSDEnumeration* en : n.FEnumerations) {
            xmlNodePtr item = AddItem(list, "c5", QString::number(++position));
            addIfNotEmpty(item, "p6", en->FDocumentation);
            addIfSet(item, "p48", en->FValue);
        }
    }
    if (!n.FChildList.empty()) {
        xmlNodePtr list = AddList(e, "L4", static_cast<qsizetype>(n.FChildList.size()));
        for (const auto& [key, child] : n.FChildList) saveNode(*child, AddItem(list, "c3", key));
    }
    // An empty list reads back as none, so only a list with constraints is written.
    if (n.FUniqueList && !n.FUniqueList->empty()) {
        xmlNodePtr list = AddList(e, "L14", static_cast<qsizetype>(n.FUniqueList->size()));
        for (const auto& [key, unique] : *n.FUniqueList) saveUnique(*unique, AddItem(list, "c7", key));
    }
}

// ---- reading ----

class TModelLoader {
public:
    // The engine and the document are held by reference, so both must outlive the loader.
    TModelLoader(TVYRXSDXML& engine, const TDigXDocument& doc) : FEngine(engine), R(doc) {}

    TXSDUnique* Unique(const xmlNode* e)
    {
        auto* u = new TXSDUnique(&FEngine);
        // A missing element gives an empty text, which is how saveUnique expresses one.
        u->FName = unescapeOnce(R.Text(e, "p29").value_or(QString()));
        u->FParentFulTitle = unescapeOnce(R.Text(e, "p30").value_or(QString()));
        u->FSelector = unescapeOnce(R.Text(e, "p36").value_or(QString()));
        if (const auto fields = R.Text(e, "L6")) u->FFields = CommaText::split(unescapeOnce(*fields));
        return u;
    }

    TXSDAttribute* Attribute(const xmlNode* e)
    {
        auto* a = new TXSDAttribute(&FEngine);
        if (const auto type = R.Int(e, "p41")) a->FType = XSDType(*type);
        if (const auto text = R.Text(e, "p2")) a->FBaseType = *text;
        if (const auto text = R.Text(e, "p29")) a->FName = *text;
        if (const auto text = R.Text(e, "p55")) a->FMemberTypes = *text;
        a->FUse = R.Bool(e, "p47");
        // An element that is present but empty still sets the default or fixed value of an
        // attribute to an empty text. Node differs: its variant() takes an empty element as no
        // value.
        if (const auto text = R.Text(e, "p4")) a->FDefault = OleVariant::Text(*text);
        if (const auto text = R.Text(e, "p8")) a->FFixed = OleVariant::Text(*text);
        return a;
    }

    // Builds a node with everything below it by calling itself for each child. documentElement
    // selects the class, and Load depends on that when it casts the result to TXSDElement.
    TXSDClass* Node(const xmlNode* e, bool documentElement)
    {
        TXSDClass* n = documentElement ? new TXSDElement(&FEngine) : new TXSDClass(&FEngine);
        // Every node takes over the engine's version, so Load has to read p50 before it builds the
        // first node.
        n->FVersion = FEngine.Version;
        FEngine.BindHandlers(n);
        if (const auto type = R.Int(e, "p2")) n->FBaseType = XSDType(*type);
        text(e, "p29", n->FName1);
        text(e, "p39", n->FTitle);
        text(e, "p31", n->FPrzestrzenNazw);
        text(e, "p6", n->FDocumentation);
        // p56 is accepted when a definition has it, though saveNode writes none.
        text(e, "p56", n->FComment);
        text(e, "p41", n->FType);
        text(e, "p52", n->FXSDType);
        text(e, "p55", n->FMemberTypes);
        text(e, "p33", n->FRef);
        text(e, "p32", n->FRef2);
        n->FIsChoicePackage = R.Bool(e, "p12");
        n->FChoiceUse = R.Bool(e, "p3");
        n->FIsComplexElement = R.Bool(e, "p13");
        n->FIsSequencePackage = R.Bool(e, "p15");
        n->FIsSimpleContent = R.Bool(e, "p16");
        n->FIsComplexContent = R.Bool(e, "p57");
        n->FIsSimpleType = R.Bool(e, "p17");
        n->FIsExtension = R.Bool(e, "p14");
        n->FMixed = R.Bool(e, "p28");
        n->FIsGroupElement = R.Bool(e, "p58");
        integer(e, "p23", n->FMaxOccurs);
        integer(e, "p27", n->FMinOccurs);
        integer(e, "p26", n->FMinLength);
        integer(e, "p22", n->FMaxLength);
        integer(e, "p18", n->FLength);
        integer(e, "p40", n->FTotalDigits);
        integer(e, "p9", n->FFractionDigits);
        integer(e, "p60", n->FObjectIndex);
        variant(e, "p4", n->FDefault);
        variant(e, "p25", n->FMinInclusive);
        variant(e, "p21", n->FMaxInclusive);
        variant(e, "p24", n->FMinExclusive);
        variant(e, "p20", n->FMaxExclusive);
        variant(e, "p8", n->FFixed);
        const xmlNode* restriction = R.Child(e, "p35");
        // c6 is accepted as a second code for the restriction. When both are present, p35, the one
        // that saveNode writes, wins.
        if (!restriction) restriction = R.Child(e, "c6");
        if (restriction && hasElementChildren(restriction)) {
            auto* r = new TXSDRestriction(&FEngine);
            if (const auto ws = R.Int(restriction, "p51")) {
                // The range is checked before the cast, so a number outside the enumeration stops
                // the load instead of becoming a value that no branch knows.
                if (*ws < ws_preserve || *ws > ws_collapse)
                    throw AppError(QStringLiteral("Nieznana reguła białych znaków: %1").arg(*ws));
                r->FWhiteSpaces = static_cast<TWhiteSpaces>(*ws);
            }
            if (const auto patterns = R.Text(restriction, "L11")) r->FPattern = CommaText::split(*patterns);
            n->FRestriction = r;
        }
        // Attributes and children go back under the keys they were saved with, in the saved order.
        for (const xmlNode* item : R.Items(R.Child(e, "L3"), QStringLiteral("AttributeList"), listPresent(e, "L3")))
            n->FAttributeList.emplace_back(R.Key(item), Attribute(item));
        for (const xmlNode* item : R.Items(R.Child(e, "L5"), QStringLiteral("Enumerations"), listPresent(e, "L5"))) {
            auto* en = new TXSDEnumeration(&FEngine);
            text(item, "p6", en->FDocumentation);
            if (const auto value = R.Text(item, "p48")) en->FValue = OleVariant::Text(*value);
            n->AddEnumerateElement(en);
        }
        for (const xmlNode* item : R.Items(R.Child(e, "L4"), QStringLiteral("ChildList"), false)) {
            TXSDClass* child = Node(item, false);
            // The parent link is set after the child's whole subtree has been built, so nothing
            // inside Node can rely on FParentElement.
            child->FParentElement = n;
            n->FChildList.emplace_back(R.Key(item), child);
        }
        const QList<xmlNodePtr> uniques = R.Items(R.Child(e, "L14"), QStringLiteral("UniqueListInternal"), false);
        // The node's own list is rebuilt only when its first key is already known to the shared
        // list. L10 must therefore be loaded before any node. The remaining keys are taken over
        // without a look-up, and when the first one is unknown the whole L14 list is skipped.
        if (!uniques.isEmpty() && !n->FUniqueList && XSDUniqueList().IndexOf(R.Key(uniques.first())) >= 0) {
            n->FUniqueList = std::make_unique<TXSDUniqueListInternal>();
            for (const xmlNode* item : uniques) n->FUniqueList->emplace_back(R.Key(item), Unique(item));
        }
        return n;
    }

    // The order of steps matters: the versions come first because Node copies one, then the shared
    // constraints because Node looks them up, then the classes and the document element, and
    // activation once everything is in place. An error on the way leaves the engine with what had
    // been read so far.
    void Load(const xmlNode* objectModel)
    {
        const xmlNode* c1 = R.Child(objectModel, "c1");
        if (!c1) throw AppError(QStringLiteral("Brak elementu \"c1\""));
        // A missing or unreadable attribute falls back to 0 for the two versions and to -1 for
        // p59. SaveModelToXml leaves out versions of 0 and a p59 of 0 or less.
        FEngine.Version = static_cast<std::uint8_t>(R.IntAttribute(c1, "p50", 0));
        FEngine.VersionDigx = static_cast<std::uint8_t>(R.IntAttribute(c1, "p49", 0));
        FEngine.FObjectNameVersion = R.IntAttribute(c1, "p59", -1);
        for (const xmlNode* item : R.Items(R.Child(c1, "L10"), QStringLiteral("ListaUnique"), listPresent(c1, "L10")))
            XSDUniqueList().Add(R.Key(item), Unique(item));
        text(c1, "p54", FEngine.FXsdName);
        text(c1, "p11", FEngine.InitialScript);
        text(c1, "p37", FEngine.FTargetSpaceName);
        text(c1, "p7", FEngine.XSDFileName);
        for (const xmlNode* item : R.Items(R.Child(c1, "L9"), QStringLiteral("ListOfXSDClass"), listPresent(c1, "L9")))
            FEngine.FListOfXSDClass.Add(R.Key(item), Node(item, false));
        for (const xmlNode* item : R.Items(R.Child(c1, "L2"), QStringLiteral("AtrybutySchemy"), listPresent(c1, "L2"))) {
            // INT_MIN marks "no usable clt", because 0 is a valid slot. Only then is the long name
            // ClassType tried, and 0 is the last resort.
            int slot = R.IntAttribute(item, "clt", INT_MIN);
            if (slot == INT_MIN) slot = R.IntAttribute(item, "ClassType", 0);
            FEngine.FAtrybutySchemy.Add(R.Key(item), slot);
        }
        if (const xmlNode* c4 = R.Child(c1, "c4")) {
            // The cast holds because Node creates a TXSDElement when its second argument is true.
            auto* root = static_cast<TXSDElement*>(Node(c4, true));
            FEngine.SetDocumentElement(root);
        }
        FEngine.SetActive(true);
    }

private:
    // Line breaks between tags are text nodes, so testing for the presence of children would not
    // be enough; an element is needed.
    static bool hasElementChildren(const xmlNode* e)
    {
        for (const xmlNode* c = e->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) return true;
        return false;
    }
    // Switches on the count check for lists that exist. A missing list is the saved form of an
    // empty one, and Items returns nothing for it.
    bool listPresent(const xmlNode* e, const char* code) const { return R.Child(e, code) != nullptr; }
    // A missing element keeps the field's value, while one that is present but empty overwrites it
    // with an empty text.
    void text(const xmlNode* e, const char* code, QString& field) const
    {
        if (const auto t = R.Text(e, code)) field = *t;
    }
    // A missing element keeps the constructor's value, but a text that is not a number raises
    // AppError in TReader::Int.
    void integer(const xmlNode* e, const char* code, int& field) const
    {
        if (const auto v = R.Int(e, code)) field = *v;
    }
    void variant(const xmlNode* e, const char* code, OleVariant& field) const
    {
        if (const auto t = R.NonEmptyText(e, code)) field = OleVariant::Text(*t);
    }
    // The number comes from the file, so it is checked before it becomes an enumerator. txsd1type
    // is the highest one accepted; a type placed after it in the enumeration would need this bound
    // moved.
    static TXSDType XSDType(int ordinal)
    {
        if (ordinal < 0 || ordinal > txsd1type)
            throw AppError(QStringLiteral("Nieznany typ wbudowany: %1").arg(ordinal));
        return static_cast<TXSDType>(ordinal);
    }

    TVYRXSDXML& FEngine;
    TReader R;
};

} // namespace

// Both preconditions are tested before anything is written. After that "c1" is attached to
// AParentNode at once and is not removed on failure, so a caller that gets false may hold a partly
// filled element.
bool SaveModelToXml(TVYRXSDXML& engine, xmlNodePtr AParentNode)
{
    if (!AParentNode || !engine.DocumentElement()) return false;
    try {
        xmlNodePtr c1 = AddElement(AParentNode, "c1");
        if (engine.Version != 0) SetAttribute(c1, "p50", QString::number(engine.Version));
        if (engine.VersionDigx != 0) SetAttribute(c1, "p49", QString::number(engine.VersionDigx));
        if (engine.ObjectNameVersion() > 0) SetAttribute(c1, "p59", QString::number(engine.ObjectNameVersion()));
        TXSDUniqueList& uniques = XSDUniqueList();
        // The shared list can hold constraints of other engines too. The positions of this
        // engine's own are collected first because AddList needs their number before the first
        // item is written.
        QList<int> own;
        for (int i = 0; i < uniques.Count(); ++i)
            if (uniques.Get(i)->Owner() == &engine) own << i;
        if (!own.isEmpty()) {
            xmlNodePtr list = AddList(c1, "L10", own.size());
            for (int i : own) saveUnique(*uniques.Get(i), AddItem(list, "c7", uniques.NameAt(i)));
        }
        // Load does not read p10; LoadDigXFromStream takes HTTPXSDFileName from the definition
        // itself.
        addIfNotEmpty(c1, "p10", engine.HTTPXSDFileName);
        // The name "xsd" is treated like an empty one, so after loading FXsdName is whatever the
        // engine started with.
        if (!engine.FXsdName.isEmpty() && engine.FXsdName != QLatin1String("xsd")) AddText(c1, "p54", engine.FXsdName);
        addIfNotEmpty(c1, "p11", engine.InitialScript);
        addIfNotEmpty(c1, "p37", engine.FTargetSpaceName);
        QString fileName = engine.XSDFileName;
        // Only the name is stored, without its folder, whichever separator the path uses. For
        // "C:\a/b.xsd" the separators stand at 2 and 4, so mid(5) gives "b.xsd". With no separator
        // both searches give -1, and mid(0) keeps the whole text.
        fileName = fileName.mid(std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\')) + 1);
        addIfNotEmpty(c1, "p7", fileName);
        const TListOfXSDClass& classes = engine.FListOfXSDClass;
        if (classes.Count() > 0) {
            xmlNodePtr list = AddList(c1, "L9", classes.Count());
            for (int i = 0; i < classes.Count(); ++i) saveNode(*classes.Object(i), AddItem(list, "c3", classes.Name(i)));
        }
        if (engine.FAtrybutySchemy.Count() > 0) {
            xmlNodePtr list = AddList(c1, "L2", engine.FAtrybutySchemy.Count());
            for (int i = 0; i < engine.FAtrybutySchemy.Count(); ++i) {
                xmlNodePtr item = AddItem(list, "itm", engine.FAtrybutySchemy.Line(i));
                // Slot 0 can be left out because Load falls back to it.
                if (engine.FAtrybutySchemy.Object(i) != 0)
                    SetAttribute(item, "clt", QString::number(engine.FAtrybutySchemy.Object(i)));
            }
        }
        saveNode(*engine.DocumentElement(), AddElement(c1, "c4"));
        return true;
    } catch (const AppError& e) {
        // The text goes through the engine's message handler and the caller just sees false.
        // Exceptions other than AppError pass through.
        MessageDlg(&engine, QStringLiteral("Błąd serjalizacji modelu dla: ") + engine.FXsdName + QStringLiteral(". ") + e.message(),
                   mbb_Error, mbb_OK, engine.OnMessageBox);
        return false;
    }
}

bool LoadModelFromXml(TVYRXSDXML& engine, const TDigXDocument& doc, const xmlNode* AParentNode)
{
    if (!AParentNode) return false;
    try {
        // Load adds to the shared list, so this engine's earlier constraints have to go first;
        // otherwise a second load would put the new ones beside the old.
        XSDUniqueList().ClearObjects(&engine);
        TModelLoader(engine, doc).Load(AParentNode);
        return true;
    } catch (const AppError& e) {
        // A model read from a named definition names it, as the definition's own errors do.
        const QString problem = doc.FileName().isEmpty() ? e.message() : doc.FileName() + QStringLiteral(": ") + e.message();
        throw AppError(QStringLiteral("Bląd przy odczycie modelu obiektów: %1").arg(problem));
    }
}

void LoadDigXFromStream(TVYRXSDXML& engine, QIODevice& Stream, const QString& fileName)
{
    TXSDUnitState& unit = XSDUnit();
    // The maps are emptied before the definition is read. If reading fails they stay empty, while
    // the engine's fields still have their former values.
    unit.ValueMap.Clear();
    unit.ConditionMap.Clear();
    const TDigXDefinition def = ReadDigXDefinition(Stream, fileName);
    // When an object model follows, Load sets both versions again from the attributes of "c1", to
    // 0 if they are missing there, and replaces the initial script if the model has one.
    engine.Version = def.Version;
    engine.VersionDigx = def.VersionDigx;
    engine.HTTPXSDFileName = def.HTTPXSDFileName;
    engine.InitialScript = def.InitialScript;
    for (const QString& line : def.Values) unit.ValueMap.AddLine(line);
    for (const QString& line : def.Conditions) unit.ConditionMap.AddLine(line);
    if (def.ObjectModel) LoadModelFromXml(engine, *def.Document, def.ObjectModel);
}

QByteArray EmbedObjectModel(const TDigXDefinition& def, const QString& schemaPath, const QStringList& folders,
                            QStringList* messages)
{
    if (def.VersionDigx != 0)
        throw AppError(QStringLiteral("Definicja ma już format %1; model obiektów dołącza się do definicji formatu 0")
                           .arg(def.VersionDigx));
    TVYRXSDXML engine;
    // Without a dialog every message is answered with OK. A failure reported by SaveModelToXml
    // arrives here too, so it ends up in messages.
    engine.OnMessageBox = [messages](QObject*, const QString& text, const QString&, TMessageBoxType, TMessageBoxButtons) {
        if (messages) messages->append(text);
        return mbr_OK;
    };
    engine.Version = def.Version;
    engine.HTTPXSDFileName = def.HTTPXSDFileName;
    engine.InitialScript = def.InitialScript;
    const QFileInfo schema(schemaPath);
    // The file name and the resolver must be in place before ValidateXSD runs, since reading the
    // schema depends on them.
    engine.XSDFileName = schema.absoluteFilePath();
    engine.OnGetXSDStream = XSDFolderResolver(QStringList{schema.absolutePath()} + folders);
    engine.SetActive(true);
    engine.ValidateXSD(false, cuoOwns);
    // Success is judged by the document element alone.
    if (!engine.DocumentElement())
        throw AppError(QStringLiteral("Schemat \"%1\" nie dał modelu deklaracji").arg(schemaPath));
    // Set before saving so that the version inside "c1" agrees with the format 1 asked of
    // WriteDigXDefinition.
    engine.VersionDigx = 1;
    const QByteArray bytes =
        WriteDigXDefinition(def, 1, [&](xmlNodePtr model) { return SaveModelToXml(engine, model); });

    // The result must read back before anyone relies on it.
    const TDigXDefinition written = ReadDigXDefinition(bytes);
    // A separate engine is used so that the model already in the first one cannot hide something
    // that was not written. Until the end of the function the shared constraint list serves both
    // engines, told apart by owner.
    TVYRXSDXML check;
    if (!written.ObjectModel || !LoadModelFromXml(check, *written.Document, written.ObjectModel) || !check.DocumentElement())
        throw AppError(QStringLiteral("Zapisany model obiektów nie daje się odczytać"));
    return bytes;
}
