#pragma once
// The declaration XML engine: the XML Schema built-in types and value conversion, the model of a
// declaration's schema, the generation walk that turns the model into the declaration's XML through the
// host's value and condition callbacks, value validation, and the engine component that holds one model.
#include "declaration/xsd/OleVariant.h"
#include "declaration/xsd/UVYRDialogTypes.h"
#include "platform/ExactDecimal.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libxml/tree.h>

class QIODevice;

class TVYRXSDXML;
class TXSDClass;
class TXSDElement;
class TXSDAttribute;
class TXSDRestriction;
class TXSDEnumeration;
class TXSDUnique;

// ---------------------------------------------------------------------------------------------------------
// Built-in types

enum TXSDType {
    txsdString, txsdBoolean, txsdDecimal, txsdFloat, txsdDouble, txsdDuration, txsdDateTime, txsdTime,
    txsdDate, txsdGYearMonth, txsdGYear, txsdGMonthDay, txsdGDay, txsdGMonth, txsdHexBinary,
    txsdBase64Binary, txsdAnyUri, txsdQName, txsdNOTATION, txsdNormalizedString, txsdToken, txsdLanguage,
    txsdIDREFS, txsdENTITIES, txsdNMTOKEN, txsdNMTOKENS, txsdName, txsdNCName, txsdID, txsdIDREF,
    txsdENTITY, txsdInteger, txsdNonPositiveInteger, txsdNegativeInteger, txsdLong, txsdInt, txsdShort,
    txsdByte, txsdNonNegativeInteger, txsdUnsignedLong, txsdUnsignedInt, txsdUnsignedShort,
    txsdUnsignedByte, txsdPositiveInteger, txsdanySimpleType, txsdanyType,
    txsd1type   // not resolved
};
constexpr int kXSDTypeNameCount = 46;

TXSDType GetXSDType(const QString& typeName);
QString GetXSDTypeName(TXSDType type);
std::uint16_t ReturnVarType(const TXSDClass* node);
std::uint16_t ReturnVarType2(TXSDType type);
std::int64_t GetXSDMaxInt(TXSDType type);
std::int64_t GetXSDMinInt(TXSDType type);
bool IsXSDIntegerType(TXSDType type);   // integer .. positiveInteger except the type helpers above
bool IsXSDTextType(TXSDType type);      // string, token, ... anyType and the unresolved type

// ---------------------------------------------------------------------------------------------------------
// Format settings of values written into XML. The INI engine has a record of the same name with other
// members: each lives in the namespace of its unit, so that a program linking both keeps them apart.

namespace UVYRXSDXML3 {
struct TFormatSettings {
    QChar DateSeparator;
    QString ShortDateFormat;
    QChar TimeSeparator;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QChar DecimalSeparator;
    QChar ThousandSeparator;   // null: no grouping
};
} // namespace UVYRXSDXML3

// Set once when the unit starts: date "yyyy-MM-dd", time "hh:mm:ss", "." as decimal separator, no
// grouping; read only afterwards and independent of the user's locale.
extern const UVYRXSDXML3::TFormatSettings XMLFS;

// ---------------------------------------------------------------------------------------------------------
// Variant and text routines

// The value's text for XML; a double whose ordinary text has an exponent is written as a plain decimal
// (rounded to the node's fractionDigits, half away from zero, when it has them; zero then "0.0").
QString VarToStrInternal(const TXSDClass* node, const UVYRXSDXML3::TFormatSettings& fs, const OleVariant& value);
// Converts a value to a kind; for 4, 5 and 6 a "." or "," counts as decimal separator. Raises AppError
// when the value cannot be converted.
OleVariant VarAsType(const OleVariant& value, std::uint16_t kind);
// Converts a text to a kind: integers read as 32-bit (0 when not one), floats with "." (0 when not one),
// varString/varUString the text itself; any other kind raises "Brak definicji konwersji typu".
OleVariant VarAsType(const QString& text, std::uint16_t kind);
bool VarIsNull(const OleVariant& v);
bool VarIsNull(const QString& text);
bool VarIsNotEmpty(const OleVariant& v);
QByteArray IntToStrEx(std::int64_t v);
QByteArray BoolToStrEx(bool v);
QByteArray VarToStrEx(const OleVariant& v);
QString UTF8ToNormal(const QByteArray& utf8);
// Decoded, narrowed to Windows-1250 and with the XML entities decoded.
QByteArray UTF8ToAnsi(const QByteArray& utf8);

QString StringToToken(const QString& text, bool keepSpace);
QString UsunPrefixy(const QString& dottedPath);
QString GetKey(const QString& text);
QString Trim0(const QString& text);
QString ExtractFileNameNet(const QString& address);
QString formatXML(const QString& xml, bool expandEmpty, bool indent, bool format);

double RoundUpFloat(double value, int exponent);
Currency RoundUp(Currency value, int exponent);
// RoundUpFloat's rule on an exact decimal.
ExactDecimal RoundUpDecimal(const ExactDecimal& value, int exponent);

// Messages of the engine: to the handler when one is set, otherwise a message box captioned "UWAGA!".
void ShowMessage(QObject* Sender, const QString& Text, const TMessageBoxEvent& handler);
TMessageBoxResult MessageDlg(QObject* Sender, const QString& Text, TMessageBoxType type,
                             TMessageBoxButtons buttons, const TMessageBoxEvent& handler);

// ---------------------------------------------------------------------------------------------------------
// Events

using TGetValueEvent = std::function<void(TXSDClass* Sender, const QString& AValueDef, std::uint16_t ATypeVar,
                                          int AItemIndex, bool& AUse, OleVariant& AValue)>;
using TGetConditionEvent = std::function<void(TXSDClass* Sender, const QString& ACondition, int AItemIndex,
                                              bool& AUse)>;
using TErrorsEvent = std::function<void(TXSDClass* Sender, const QString& Name, TXSDClass* Element,
                                        int ItemIndex, const QStringList& Errors)>;
using TCreateObjectEvent = std::function<void(TVYRXSDXML* ASender, TXSDClass* AXSDClass,
                                              const QString& AClaasType)>;
// Asks the host for a schema file: a stream handed back (Stream set) is read and then freed by the
// component; nullptr means the host does not supply it.
using TGetStreamEvent = std::function<void(QObject* Sender, const QString& URL, std::unique_ptr<QIODevice>& Stream)>;

// ---------------------------------------------------------------------------------------------------------
// Model

enum TWhiteSpaces { ws_preserve, ws_replace, ws_collapse };

// Base of every model object: it belongs to one engine, which frees it when the engine is destroyed.
class TMainObj {
public:
    explicit TMainObj(TVYRXSDXML* owner);
    virtual ~TMainObj();
    TMainObj(const TMainObj&) = delete;
    TMainObj& operator=(const TMainObj&) = delete;

    TVYRXSDXML* Owner() const { return FOwner; }
    virtual QString GetItemName() const { return QString(); }

protected:
    TVYRXSDXML* FOwner;
};

class TXSDRestriction : public TMainObj {
public:
    explicit TXSDRestriction(TVYRXSDXML* owner) : TMainObj(owner) {}
    QString GetItemName() const override { return QStringLiteral("Restriction"); }
    int FReferenceCounter = 1;
    QStringList FPattern;
    TWhiteSpaces FWhiteSpaces = ws_preserve;
};

class TXSDEnumeration : public TMainObj {
public:
    explicit TXSDEnumeration(TVYRXSDXML* owner) : TMainObj(owner) {}
    QString GetItemName() const override { return QStringLiteral("Enumeration"); }
    OleVariant FValue;
    QString FDocumentation;
};

class TXSDUnique : public TMainObj {
public:
    explicit TXSDUnique(TVYRXSDXML* owner) : TMainObj(owner) {}
    ~TXSDUnique() override;
    QString GetItemName() const override { return QStringLiteral("Unique"); }
    QString FName;
    QString FParentFulTitle;
    QString FSelector;
    QStringList FFields;
};

class TXSDAttribute : public TMainObj {
public:
    explicit TXSDAttribute(TVYRXSDXML* owner) : TMainObj(owner) {}
    QString GetItemName() const override { return QStringLiteral("Attribute"); }
    int FReferenceCounter = 1;
    OleVariant FDefault;   // unassigned
    OleVariant FFixed;     // unassigned; text when the schema fixes the value
    QString FName;
    bool FUse = false;     // use="required"
    QString FBaseType;
    TXSDType FType = txsdString;
    QString FMemberTypes;
};

// The constraints declared on one node (copies owned by the engine like every model object).
using TXSDUniqueListInternal = std::vector<std::pair<QString, TXSDUnique*>>;

class TXSDClass : public TMainObj {
public:
    explicit TXSDClass(TVYRXSDXML* owner);
    ~TXSDClass() override;
    QString GetItemName() const override { return QStringLiteral("XSDClass"); }

    // Names
    QString Name() const;
    QString NodeName() const { return FTitle.isEmpty() ? Name() : FTitle; }
    QString FullTitle() const;
    QString Ref2() const { return FRef.isEmpty() ? FRef2 : FRef; }
    const QString& Title() const { return FTitle; }
    TXSDClass* Parent() const { return FParentElement; }

    // Lists
    int ChildCount() const { return static_cast<int>(FChildList.size()); }
    TXSDClass* GetChild(int index) const { return FChildList[index].second; }
    bool AddAtribute(TXSDAttribute* attribute, int position = -1);
    // A titled child is not added when a child of that title is there already; packages always are.
    bool AddChild(TXSDClass* child, int position = -1);
    void AddEnumerateElement(TXSDEnumeration* value, int position = -1);
    int AttributeCount() const { return static_cast<int>(FAttributeList.size()); }
    TXSDAttribute* GetAttribute(int index) const { return FAttributeList[index].second; }
    int EnumerationCount() const { return static_cast<int>(FEnumerations.size()); }
    TXSDEnumeration* GetEnumeration(int index) const { return FEnumerations[index]; }

    // Property writes
    void SetOnGetValue(const TGetValueEvent& handler);
    void SetOnGetCondition(const TGetConditionEvent& handler);
    void SetOnCreateObject(const TCreateObjectEvent& handler);
    void SetVersion(std::uint8_t version);
    void SetMaxCount(int value);
    void SetUseRequired(bool value) { FUseRequired = value; }
    void SetTitle(const QString& title) { FTitle = title; }
    int MaxCount() const { return FMaxCount; }
    bool UseRequired() const { return FUseRequired; }
    std::uint8_t Version() const { return FVersion; }
    bool IsComplexElement() const { return FIsComplexElement; }

    // The value and condition maps of the unit, looked up by the node's path.
    static bool GetValueByNodeName(const QString& path, QString& expression);
    static bool GetConditionByNodeName(const QString& path, QString& condition);

    // Generates the node into ParentNode for each of its occurrences; -1 means ParentNode is the node's own
    // element (the root). Returns the last node created or used, nullptr when nothing was emitted.
    xmlNodePtr ReturnXML(xmlNodePtr ParentNode, int NrWywolania, const QString& Prefix);

    // Every element and attribute path of the subtree as the walk forms them, in walk order (every
    // alternative of a choice), with the node (and the attribute for attribute paths).
    using TPathVisitor = std::function<void(const QString& path, TXSDClass* node, TXSDAttribute* attribute)>;
    void CollectPaths(const QString& parentPath, const QString& Prefix, const TPathVisitor& visit);

    // Hands the pending error lines to OnErrors and moves them to the reported lines.
    void GoErrors(const QString& name, TXSDClass* element, int index);

    // Fields (names as the serialised model knows them)
    TXSDClass* FParentElement = nullptr;
    std::vector<std::pair<QString, TXSDAttribute*>> FAttributeList;   // sorted by name, case ignored
    std::vector<std::pair<QString, TXSDClass*>> FChildList;           // schema order
    OleVariant FDefault = OleVariant::Null();
    std::vector<TXSDEnumeration*> FEnumerations;
    OleVariant FFixed = OleVariant::Null();
    bool FIsChoicePackage = false;
    bool FChoiceUse = false;
    bool FIsComplexElement = false;
    bool FIsSequencePackage = false;
    bool FIsSimpleContent = false;
    bool FIsComplexContent = false;
    bool FIsSimpleType = false;
    bool FIsExtension = false;
    bool FIsGroupElement = false;
    bool FMixed = false;
    int FMaxOccurs = -1;
    int FMinOccurs = -1;
    OleVariant FMinInclusive, FMaxInclusive, FMinExclusive, FMaxExclusive;   // unassigned when absent
    int FMinLength = -1;
    int FMaxLength = -1;
    int FLength = -1;
    int FTotalDigits = -1;
    int FFractionDigits = -1;
    int FObjectIndex = -1;
    QString FName1;
    QString FTitle;
    TXSDRestriction* FRestriction = nullptr;
    std::unique_ptr<TXSDUniqueListInternal> FUniqueList;
    QString FDocumentation;
    QString FComment;
    QString FType;
    QString OldFType;
    QString FMemberTypes;
    QString FXSDType;
    QString FRef;
    QString FRef2;
    TXSDType FBaseType = txsd1type;
    QString FPrzestrzenNazw;
    int FReferenceCounter = 1;
    TErrorsEvent FOnErrors;
    TGetValueEvent FOnGetValue;
    TGetConditionEvent FOnGetCondition;
    TCreateObjectEvent FOnCreateObject;
    std::uint8_t FVersion = 0;
    int FMaxCount = 0;
    bool FUseRequired = false;

protected:
    // Copies the content of another node (TXSDElement's copy constructor).
    void CopyFrom(const TXSDClass& source);

private:
    struct Pass;
    // What the walk works out for the node from the prefix and path its parent gives it: the same for
    // every occurrence of a repeated parent, so it is worked out once per walk.
    struct WalkPlan {
        quint64 Walk = 0;
        quint64 ValueMapVersion = 0;
        quint64 ConditionMapVersion = 0;
        QString GivenPrefix;
        QString ParentPath;
        QString Prefix;          // the node's own
        QString Path;            // the current path inside the node
        QString ChildPrefix;
        QByteArray QualifiedName;   // prefix and title, UTF-8
        bool HasValue = false;
        QString Expression;
        bool HasCondition = false;
        QString Condition;
        std::vector<std::pair<bool, QString>> AttributeExpressions;   // in the order of FAttributeList
    };
    std::shared_ptr<const WalkPlan> PlanFor(const QString& given, const QString& parentPath);
    QString OwnPrefix(const QString& given) const;
    QString ChildrenPrefix(const QString& own) const;
    QString NameTitlePath(const TXSDClass* node, const QString& prefix) const;
    void ChooseAlternative(const QString& prefix, int g);
    bool PackageUse(const QString& prefix, int g);
    void WriteAttributes(xmlNodePtr node, int g, const WalkPlan& plan);
    std::shared_ptr<const WalkPlan> FWalkPlan;
    void CheckUnique(xmlNodePtr node, const QString& prefix, int pass);
    bool AskCondition(TXSDClass* sender, const QString& path, int g, bool& use);

};

// The document element: remembers its last path and the attribute text of its last start tag, which the
// uniqueness check of a subtree needs.
class TXSDElement : public TXSDClass {
public:
    explicit TXSDElement(TVYRXSDXML* owner) : TXSDClass(owner) {}
    TXSDElement(TVYRXSDXML* owner, TXSDClass* source);
    QString GetItemName() const override { return QStringLiteral("XSDElement"); }
    void SetxmlAtr(const QString& xml);

    QString FGetValueName;
    QString FxmlAtr;
};

// ---------------------------------------------------------------------------------------------------------
// Unit-wide state of the walk: one generation at a time per process.

// Lines path "=" expression; a path is found without regard to case, the first line winning.
class TXSDPathMap {
public:
    void Clear();
    void Add(const QString& path, const QString& expression);
    void AddLine(const QString& line);   // "path=expression"
    bool Find(const QString& path, QString& expression) const;
    const QStringList& Lines() const { return FLines; }
    // Goes up with every change, so answers kept from the map know when they are stale.
    quint64 Version() const { return FVersion; }

private:
    QStringList FLines;
    QHash<QString, QString> FIndex;   // folded path -> expression of the first line
    quint64 FVersion = 0;
};

struct TXSDUnitState {
    TXSDPathMap ValueMap;
    TXSDPathMap ConditionMap;
    QString CurrentPath;
    QStringList PathStack;
    QStringList PendingErrors;
    QStringList ReportedErrors;
    QSet<QString> ReportedIndex;
    quint64 WalkNumber = 0;   // counts the walks, so that what a node works out is kept for one walk

    void ClearReported();
};
TXSDUnitState& XSDUnit();

// The process-wide list of every xs:unique constraint of every engine.
class TXSDUniqueList {
public:
    void Add(const QString& name, TXSDUnique* unique) { FItems.emplace_back(name, unique); }
    // Frees, last to first, the entries of the given engine (every entry when owner is nullptr).
    void ClearObjects(TVYRXSDXML* owner);
    int Count() const { return static_cast<int>(FItems.size()); }
    int IndexOf(const QString& name) const;
    TXSDUnique* Get(int index) const { return FItems[index].second; }
    const QString& NameAt(int index) const { return FItems[index].first; }
    void Forget(TXSDUnique* unique);

private:
    std::vector<std::pair<QString, TXSDUnique*>> FItems;
};
TXSDUniqueList& XSDUniqueList();

// ---------------------------------------------------------------------------------------------------------
// Validation

// A node's XML as UTF-8 (no declaration).
QByteArray XmlOfNode(xmlNodePtr node);

// Validates V against the node's facets and gives the element's XML text (unescaped: the document
// escapes it once when it is written). Problems go to the node's OnErrors as error lines.
void ValidateElementValue(TXSDClass* node, OleVariant& V, QString& text, const QString& prefix, int pass);
// 1 when the whole text matches the XML Schema regular expression, 0 when not, -1 when the pattern is
// empty or does not compile.
int CheckRegExp(const QByteArray& pattern, const QByteArray& text);

// ---------------------------------------------------------------------------------------------------------
// Namespace declarations of the schema files read

class TAtrybutySchemyList {
public:
    void Add(const QString& line, int object = 0) { FLines.append(line); FObjects.append(object); }
    void Clear() { FLines.clear(); FObjects.clear(); }
    int Count() const { return static_cast<int>(FLines.size()); }
    const QString& Line(int i) const { return FLines[i]; }
    int Object(int i) const { return FObjects[i]; }
    void SetObject(int i, int v) { FObjects[i] = v; }
    QString Name(int i) const { return GetKey(FLines[i]); }
    QString Value(int i) const;
    void ClearDuplicates();
    // "prefix=URI prefix2=URI2" of every line that declares a prefix.
    QString GetnsList() const;

private:
    QStringList FLines;
    QList<int> FObjects;
};

// ---------------------------------------------------------------------------------------------------------
// Lists of the schema reader

// Named nodes under their full names: sorted without regard to case, duplicates kept in the order added.
class TListOfXSDClass {
public:
    void Add(const QString& name, TXSDClass* node);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const QString& Name(int i) const { return FItems[i].first; }
    TXSDClass* Object(int i) const { return FItems[i].second; }
    // The first entry named S (case ignored), or -1; with AType, the first whose XSDType equals AType.
    int IndexOf(const QString& S) const;
    int IndexOf(const QString& S, const QString& AType) const;
    TXSDClass* Find(const QString& S) const;
    // Enters the entries named `from` (case ignored) for which `which` holds under the name `to`.
    void Rename(const QString& from, const QString& to, const std::function<bool(const TXSDClass*)>& which);

private:
    std::vector<std::pair<QString, TXSDClass*>> FItems;
};

// Sorted lines name=value, case ignored, an identical line added once.
class TSortedLines {
public:
    void Add(const QString& line);
    void Clear() { FLines.clear(); }
    const QStringList& Lines() const { return FLines; }
    // The value of the first line (in sorted order) with that name; nullopt when there is none.
    std::optional<QString> Value(const QString& name) const;

private:
    QStringList FLines;
};

// ---------------------------------------------------------------------------------------------------------
// The engine component

enum TClearUniqeObject { cuoNoClear, cuoOwns, cuoAll };

class TVYRXSDXML : public QObject {
public:
    explicit TVYRXSDXML(QObject* owner = nullptr);
    ~TVYRXSDXML() override;

    // Published properties
    bool Active() const { return FActive; }
    void SetActive(bool value);
    std::uint8_t Version = 0;
    std::uint8_t VersionDigx = 0;
    QString XSDFileName;
    int UnboundedValue = 300;
    QString HTTPXSDFileName;
    QString InitialScript;
    QByteArray LogicalXMLBytes;   // the last document produced, UTF-8
    QString LogicalXMLBody() const { return QString::fromUtf8(LogicalXMLBytes); }
    bool TestXML = false;
    bool UseTrim = true;
    TErrorsEvent OnErrors;
    TGetValueEvent OnGetValue;
    TGetConditionEvent OnGetCondition;
    TMessageBoxEvent OnMessageBox;
    TGetStreamEvent OnGetXSDStream;

    // Public read-only properties
    TXSDElement* DocumentElement() const { return FDocumentElement; }
    QStringList& AttachmentList() { return FAttachmentList; }
    int ObjectNameVersion() const { return FObjectNameVersion; }
    bool IsProject() const { return false; }

    // Builds the model when needed and, with CreateXML, produces the document. Reading the schema
    // raises AppError naming the file and the reason; the component is then left without a model.
    QString ValidateXSD(bool CreateXML, TClearUniqeObject ClearUniqeObject, const QString& aTKodKrajuClass = QString(),
                        const QString& aTKodKrajuUEClass = QString());
    // Produces the document from the model (an XML declaration alone without a document element).
    QString ReturnXML();
    // The same as UTF-8 bytes, as libxml2 writes them.
    QByteArray ReturnXMLBytes();
    bool LoadXSD(const QString& AXSDFileName);
    // The parsed schema file: one handed over by KeepParsed, else from OnGetXSDStream, else from disk.
    // Raises AppError naming the file.
    xmlDocPtr DoLoad(const QString& AFileName);
    // A schema file already parsed by ParseSchemaFile (a download checked before it was kept): the
    // reader takes it for that file name instead of parsing the same bytes again. Takes ownership.
    void KeepParsed(const QString& AFileName, xmlDocPtr doc);
    // The schema file's bytes parsed as the reader takes them (no network, no DTD entities); raises
    // AppError with the Polish reason naming the file.
    static xmlDocPtr ParseSchemaFile(const QString& AFileName, const QByteArray& data);
    // The namespace prefix under which an included or imported file is read.
    QString DajPrzestrzenNazw(const QString& fileName) const;

    // Questions of the form formulas about the schema's enumerations.
    QString GetList1(const QString& typeName, bool SortedList) const;
    QString MakeFileFilter(const QString& XsdDataType) const;
    int GetFilterIndex(const QString& XsdDataType, const QString& AFiledValue) const;
    TListOfXSDClass CreateClassList() const { return FListOfXSDClass; }
    const TListOfXSDClass& ListOfXSDClass() const { return FListOfXSDClass; }
    bool AttachmentExists() const { return !FAttachmentList.isEmpty(); }
    void AddRealInternalFileName(const QString& name) { FRealInternalFiles.append(name); }
    int RealInternalFileCount() const { return static_cast<int>(FRealInternalFiles.size()); }
    QString GetRealInternalFileName(int i) const { return FRealInternalFiles.value(i); }
    void SetRealInternalFileName(int i, const QString& name) { if (i >= 0 && i < FRealInternalFiles.size()) FRealInternalFiles[i] = name; }
    static QString UpdateXmlNodeName(const QString& text, bool flag);
    void CreateObjectProc(TVYRXSDXML*, TXSDClass*, const QString&) {}

    // Forwarding handlers the model nodes call.
    void GetValueProc(TXSDClass* Sender, const QString& AValueDef, std::uint16_t ATypeVar, int AItemIndex,
                      bool& AUse, OleVariant& AValue);
    void GetConditionProc(TXSDClass* Sender, const QString& ACondition, int AItemIndex, bool& AUse);
    void OnErrorsProc(TXSDClass* Sender, const QString& Name, TXSDClass* Element, int ItemIndex,
                      const QStringList& Errors);
    // Binds a node to the forwarding handlers.
    void BindHandlers(TXSDClass* node);

    // Sets the document element (the engine owns it like every model object).
    void SetDocumentElement(TXSDElement* element) { FDocumentElement = element; }

    // Internal state
    TAtrybutySchemyList FAtrybutySchemy;
    QString FTargetSpaceName;
    int FObjectNameVersion = -1;
    TListOfXSDClass FListOfXSDClass;
    QStringList FListOfFiles;
    TSortedLines FSciezkiPlikow;
    TSortedLines FAdditionalNameSpace;
    QStringList FRealInternalFiles;
    QString FXsdName = QStringLiteral("xsd");
    QString FXsd0Name;

    // Registry of every model object of this engine.
    void Register(TMainObj* obj) { FAllElements.push_back(obj); }
    void Unregister(TMainObj* obj);
    int ObjectCount() const { return static_cast<int>(FAllElements.size()); }

private:
    bool FActive = false;
    TXSDElement* FDocumentElement = nullptr;
    QStringList FAttachmentList;
    std::vector<TMainObj*> FAllElements;
    bool FDestroying = false;
    std::vector<std::pair<QString, std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>>> FParsedFiles;
};
