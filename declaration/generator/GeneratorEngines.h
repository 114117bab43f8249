#pragma once
// What the declaration generator needs of the two engines of one generation: the schema model (which
// reads the form definition, builds the declaration by walking the schema and validates it) and the
// script engine (which runs the definition's scripts). The generator binds its handlers to them and
// never reaches further in; the engine component and the script interpreter are adapted to these
// interfaces, and the generator's tests drive it with small stand-ins.
#include "platform/DelphiTime.h"
#include "platform/VarKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A value passed between the generator and the engines, tagged with its kind (TVarKind: unassigned, null,
// integers, floats, currency, date, Boolean, text; varArray added to the element kind for an array, as a
// script's "[1, 2]" arrives).
struct TGenValue {
    std::uint16_t Kind = varNull;
    std::int64_t Int = 0;   // integers, Booleans (0 or 1), currency in ten-thousandths
    double Float = 0;       // floats and date serials
    QString Text;
    std::vector<TGenValue> Items;   // the elements of an array

    static TGenValue Null() { return {}; }
    static TGenValue Unassigned() { TGenValue v; v.Kind = varEmpty; return v; }
    static TGenValue Integer(std::int64_t i, std::uint16_t kind = varInt64) { TGenValue v; v.Kind = kind; v.Int = i; return v; }
    static TGenValue Double(double d, std::uint16_t kind = varDouble) { TGenValue v; v.Kind = kind; v.Float = d; return v; }
    static TGenValue Money(Currency c) { TGenValue v; v.Kind = varCurrency; v.Int = c.value; return v; }
    static TGenValue Date(double serial) { TGenValue v; v.Kind = varDate; v.Float = serial; return v; }
    static TGenValue Bool(bool b) { TGenValue v; v.Kind = varBoolean; v.Int = b ? 1 : 0; return v; }
    static TGenValue String(const QString& s) { TGenValue v; v.Kind = varString; v.Text = s; return v; }
    static TGenValue Array(std::vector<TGenValue> items, std::uint16_t elementKind = varVariant)
    {
        TGenValue v;
        v.Kind = static_cast<std::uint16_t>(varArray | elementKind);
        v.Items = std::move(items);
        return v;
    }

    bool isNull() const { return Kind == varNull; }
    bool isUnassigned() const { return Kind == varEmpty; }
    bool isText() const { return Kind == varString || Kind == varUString; }
    bool isArray() const { return (Kind & varArray) != 0; }
    bool operator==(const TGenValue& o) const
    {
        return Kind == o.Kind && Int == o.Int && Float == o.Float && Text == o.Text && Items == o.Items;
    }
};

// The model element being generated (the walk's Sender).
class TGenModelElement {
public:
    virtual ~TGenModelElement() = default;
    virtual QString Title() const = 0;
    virtual void SetMaxCount(int value) = 0;
    virtual bool UseRequired() const = 0;
    virtual void SetUseRequired(bool value) = 0;
};

// The schema model of one generation.
class TGenModel {
public:
    virtual ~TGenModel() = default;

    // Reads a form definition into the model and into the value and condition maps of the walk.
    // Raises AppError on a malformed definition.
    virtual void LoadDigXFromStream(const QByteArray& bytes, const QString& name) = 0;
    virtual std::uint8_t VersionDigx() const = 0;
    virtual QString HTTPXSDFileName() const = 0;
    virtual QString InitialScript() const = 0;
    virtual void SetUnboundedValue(int value) = 0;
    virtual void SetXSDFileName(const QString& value) = 0;
    virtual void SetActive(bool value) = 0;
    // Builds and validates the declaration (reading the schema first when the definition carries no
    // model) and gives its text as UTF-8. The walk ends early when stop is set. Raises on a failure of the
    // build.
    virtual QByteArray BuildXML(const std::atomic<bool>& stop) = 0;
    // The document last produced, UTF-8.
    virtual QByteArray LogicalXMLBytes() const = 0;
    virtual QStringList AttachmentList() const = 0;
    virtual void AddAttachment(const QString& line) = 0;
    // The enumeration of a schema type as "documentation=value" lines (the value on both sides when it
    // has no documentation), sorted or in schema order; none when the model has no such type.
    virtual QStringList GetList1(const QString&, bool) const { return {}; }
    // The open-file filter of a type's enumeration and a value's index in it (-1: none).
    virtual QString MakeFileFilter(const QString&) const { return {}; }
    virtual int GetFilterIndex(const QString&, const QString&) const { return -1; }
    virtual void SetUseTrim(bool) {}

    // Bound by the generator.
    std::function<void(TGenModelElement* Sender, const QString& Expression, std::uint16_t ExpectedType,
                       int Index, bool& Use, TGenValue& Value)>
        OnGetValue;
    std::function<void(TGenModelElement* Sender, const QString& Expression, int Index, bool& Use)> OnGetCondition;
    std::function<void(TGenModelElement* Sender, const QString& Title, int Index, const QStringList& Errors)> OnErrors;
    // A schema file the model needs: its bytes, or nothing (the model then fetches the location itself).
    std::function<std::optional<QByteArray>(const QString& URL)> OnGetXSDStream;
    // A message of the model for the user (flags and result as in platform/Prompter.h).
    std::function<int(const QString& Text, const QString& Caption, int Flags)> OnMessageBox;
};

// A host function lent to scripts: computes Value from the call's arguments (Get) or takes an
// assigned Value (Set).
struct TGenScriptFunction {
    QString Names;                         // one name, or a comma list of names
    std::uint16_t ResultType = 12;
    std::vector<std::uint16_t> ArgTypes;
    std::function<void(TGenValue& Value, const std::vector<TGenValue>& Args)> Get;
    std::function<void(const TGenValue& Value, const std::vector<TGenValue>& Args)> Set;
};

// The script engine of one generation: a library unit ("PasLIB") and a main unit ("Pas").
class TGenScriptEngine {
public:
    virtual ~TGenScriptEngine() = default;
    virtual QString PasLIB() const = 0;
    virtual void SetPasLIB(const QString& text) = 0;
    virtual QString Pas() const = 0;
    // Sets the main unit's text and marks it changed, so that it is compiled anew.
    virtual void SetPas(const QString& text) = 0;
    // Compiles what changed and runs the main unit's function without arguments. Errors of compiling
    // and running go to Errors and leave the result unassigned; nothing raises.
    virtual TGenValue Run(const QString& functionName) = 0;
    virtual QStringList& Errors() = 0;
    virtual void RegisterFunction(const TGenScriptFunction& function) = 0;
    // A run in progress ends with an error when stop is set.
    virtual void SetStopFlag(const std::atomic<bool>* stop) = 0;
    // The folder relative include files of the scripts are read from.
    virtual void SetIncludeDir(const QString&) {}
};

// The engines the generator makes for each preparation; a program without one of them cannot
// generate (the preparation fails with a message).
struct TGenEngines {
    std::function<std::unique_ptr<TGenModel>()> MakeModel;
    std::function<std::unique_ptr<TGenScriptEngine>()> MakeScriptEngine;
};
TGenEngines& GeneratorEngines();
