#pragma once
// The script engine of the form definitions: two compilation units ("LibUnit" with the definition's
// library of functions, "MainUnit" with the code to run), recompiled only when their text changed,
// include files, a register of host functions with typed arguments and overloads, and the error lines
// of compiling and running.
#include "declaration/script/PasProgram.h"
#include "platform/Variant.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TVYRPasInterpreter;

// The arguments of one call of a host function or library function.
using TVYRPasInterpreterArgs = pas::Args;

using TExternalGetFunction = std::function<void(Variant& Value, TVYRPasInterpreterArgs& Args)>;
using TExternalSetFunction = std::function<void(const Variant& Value, TVYRPasInterpreterArgs& Args)>;
using TGlobalExternalGetFunction = void (*)(Variant& Value, TVYRPasInterpreterArgs& Args);
using TGlobalExternalSetFunction = void (*)(const Variant& Value, TVYRPasInterpreterArgs& Args);

using TVYRPasInterpreterGetValueEvent = std::function<void(TVYRPasInterpreter* Sender, const QString& Identifier,
                                                           Variant& Value, TVYRPasInterpreterArgs& Args, bool& Done)>;
using TVYRPasInterpreterSetValueEvent = std::function<void(TVYRPasInterpreter* Sender, const QString& Identifier,
                                                           const Variant& Value, TVYRPasInterpreterArgs& Args, bool& Done)>;
using TVYRPasInterpreterUnitSourceEvent = std::function<void(const QString& UnitName, QString& Source, bool& Done)>;

// An object whose methods scripts may reach by name (the generator publishes its formula functions).
struct TPublishedMethod {
    TExternalGetFunction Get;
    TExternalSetFunction Set;
};

class TVYRPublishedObject {
public:
    virtual ~TVYRPublishedObject() = default;
    // The method published under Name (without regard to letter case), or nullptr.
    const TPublishedMethod* MethodAddress(const QString& Name) const;

protected:
    void PublishGet(const QString& Name, TExternalGetFunction Method);
    void PublishSet(const QString& Name, TExternalSetFunction Method);

private:
    QHash<QString, TPublishedMethod> FMethods;
};

// One host function, one overload.
class TRExternalFunction {
public:
    QString FunctionName;
    QString FunctionNameOrg;
    quint16 ResultType = Variant::Null;
    std::vector<quint16> ArgsTypes;
    TExternalGetFunction GetFunction;
    TExternalSetFunction SetFunction;
    TGlobalExternalGetFunction GetGlobalFunction = nullptr;
    TGlobalExternalSetFunction SetGlobalFunction = nullptr;
    bool IsOverloaded = false;

    void MakeNewFunctionName() { FunctionName = FunctionNameOrg; }
};

class TVYRExternalFunctionRegister {
public:
    void Add(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
             TExternalGetFunction GetFunction, TExternalSetFunction SetFunction);
    void AddGlobal(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
                   TGlobalExternalGetFunction GetFunction, TGlobalExternalSetFunction SetFunction);
    int Count() const { return static_cast<int>(FList.size()); }
    TRExternalFunction* ReadItems(int i) const { return FList.at(static_cast<size_t>(i)).get(); }
    // The first function of that name (without regard to case), in the register's order.
    TRExternalFunction* ItemByFunctionName(const QString& FName) const;
    // The next / previous function when it has the same FunctionName, written identically.
    TRExternalFunction* NextItem(const TRExternalFunction* Item) const;
    TRExternalFunction* PrevItem(const TRExternalFunction* Item) const;
    void Refresh();

private:
    TRExternalFunction* Enter(const QString& Name, quint16 ResultType, const std::vector<quint16>& ArgTypes);
    int IndexOf(const TRExternalFunction* Item) const;
    size_t LowerBound(const QString& Name) const;

    std::vector<std::unique_ptr<TRExternalFunction>> FList;   // by FunctionName; owns
    std::vector<TRExternalFunction*> FListOrg;                 // by FunctionNameOrg; functions of Add only
};

class TVYRPasInterpreter {
public:
    explicit TVYRPasInterpreter(void* Owner = nullptr);
    virtual ~TVYRPasInterpreter();

    QStringList Pas;      // body of "MainUnit"; edited in place by the owner, who then sets Modified
    QStringList PasLIB;   // body of "LibUnit"
    QStringList Errors;   // only the owner empties it
    TVYRPublishedObject* MainObject = nullptr;
    // The folder relative include files are read from; empty: the current folder.
    QString IncludeDir;

    TVYRPasInterpreterGetValueEvent OnGetValue;
    TVYRPasInterpreterSetValueEvent OnSetValue;
    TVYRPasInterpreterUnitSourceEvent OnGetUnitSource;

    TVYRExternalFunctionRegister& ExternalFunctionRegister() { return FRegister; }

    bool Modified() const;
    void SetModified(bool Value);
    bool ModifiedLib() const;
    void SetModifiedLib(bool Value);
    void SetPas(const QStringList& Lines);
    void SetPasLIB(const QStringList& Lines);

    // The run ends with an error when the flag is set; owned by the caller.
    void SetStopFlag(const std::atomic<bool>* Stop);
    void SetStepLimit(quint64 Steps);

    void AddErr(const QString& ErrString) { Errors.append(ErrString); }
    void Compile();
    virtual Variant Run(const QString& AFunctionName);

    void RegisterFunction(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
                          TExternalGetFunction GetFunction, TExternalSetFunction SetFunction = {});
    void RegisterFunctionNames(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
                               const QString& GetMethodName, const QString& SetMethodName);
    void RegisterGlobalFunction(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
                                TGlobalExternalGetFunction GetFunction, TGlobalExternalSetFunction SetFunction = nullptr);
    TExternalGetFunction FindFunctions(const QString& AFunctionName) const;

    int LibFunctionsInfo(QStringList& List) const;
    int PasFunctionsInfo(const QString& Script, QStringList& List, QString& ErrTx);

    TRExternalFunction* ValidateFunction(const QString& Name, TVYRPasInterpreterArgs& Args);
    bool ValidateLibFunction(const QString& Name, pas::Args& Args);

    // Converts an argument in place to a parameter type; false when it does not convert.
    static bool ConvertArgument(Variant& Value, quint16 Type);
    // The platform's comma text, both ways.
    static QStringList SplitCommaText(const QString& Text);
    static QString CommaText(const QStringList& Items);

private:
    bool GetValue(const QString& Name, pas::Args& Args, Variant& Value);
    bool SetValue(const QString& Name, pas::Args& Args, const Variant& Value);
    bool UnitSource(const QString& UnitName, QString& Source);
    void ExpandIncludes(QStringList& Lines);
    bool CompileUnit(pas::Program& Program, const QString& UnitName, QStringList& Lines);
    static QString TextOf(const QStringList& Lines);
    static bool SameText(const QStringList& Lines, const QString& Old);
    static bool SameLines(const QStringList& Lines, const std::optional<QStringList>& Old);
    static QString UnitText(const QString& UnitName, const QStringList& Lines);

    pas::Program FMainProgram;
    pas::Program FLibProgram;
    std::shared_ptr<pas::ExecutionLimits> FLimits;
    TVYRExternalFunctionRegister FRegister;
    QString FPasOld;
    QString FPasLibOld;
    std::optional<QStringList> FPasOldLines;      // the lines compiled last, when not marked changed
    std::optional<QStringList> FPasLibOldLines;
    bool FLibFailed = false;    // the last compilation of "LibUnit" failed
    bool FMainFailed = false;   // the last compilation of "MainUnit" failed or was skipped
};
