#pragma once
// The script engine of the form definitions: two compilation units ("LibUnit" with the definition's
// library of functions, "MainUnit" with the code to run), recompiled only when their text changed,
// include files, a register of host functions with typed arguments and overloads, and the error lines
// of compiling and running.
#include "declaration/script/PasProgram.h"
#include "platform/Variant.h"

#include <QHash>
#include <QSet>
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
    // Goes up with every change of the register (names bound to its functions are bound again).
    quint64 Version() const { return FVersion; }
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
    quint64 FVersion = 0;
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
    // Sets "MainUnit" to the lines of Text (CR LF, LF or CR between them) and marks it changed, as the
    // generator does before every value and condition. A text compiled before against the same
    // "LibUnit" is not compiled again: its compiled unit comes back with its variables at their starting
    // values, which is all that compiling it anew would give.
    void SetPasText(const QString& Text);
    // The lines of a text as SetPasText takes them: a line break at the very end adds no empty line.
    static QStringList LinesOf(const QString& Text);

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
    bool ValidateLibArguments(const pas::FunctionInfo& Fn, pas::Args& Args);

    // Converts an argument in place to a parameter type; false when it does not convert.
    static bool ConvertArgument(Variant& Value, quint16 Type);
    // The platform's comma text, both ways.
    static QStringList SplitCommaText(const QString& Text);
    static QString CommaText(const QStringList& Items);

private:
    class Binding;
    struct CachedMain {
        QStringList Lines;
        std::shared_ptr<pas::Program> Program;
    };

    // Gives a program the wrapper's handlers and limits.
    void Connect(pas::Program& Program);
    std::shared_ptr<pas::Program> NewProgram();
    std::shared_ptr<pas::HostBinding> BindName(const QString& Name);
    TRExternalFunction* ValidateCandidates(const std::vector<TRExternalFunction*>& Candidates,
                                           TVYRPasInterpreterArgs& Args);
    static void CallGet(const TRExternalFunction& f, Variant& Value, TVYRPasInterpreterArgs& Args);
    bool GetValue(const QString& Name, pas::Args& Args, Variant& Value);
    bool SetValue(const QString& Name, pas::Args& Args, const Variant& Value);
    bool UnitSource(const QString& UnitName, QString& Source);
    void ExpandIncludes(QStringList& Lines);
    bool CompileUnit(pas::Program& Program, const QString& UnitName, QStringList& Lines);
    static QString TextOf(const QStringList& Lines);
    static bool HasIncludeDirective(const QStringList& Lines);
    // Lines hold the text of Old (none: marked changed).
    static bool Unchanged(const QStringList& Lines, const std::optional<QStringList>& Old);
    static QString UnitText(const QString& UnitName, const QStringList& Lines);

    std::shared_ptr<pas::ExecutionLimits> FLimits;
    std::shared_ptr<pas::Program> FMainProgram;
    pas::Program FLibProgram;
    TVYRExternalFunctionRegister FRegister;
    // The lines compiled last; none when marked changed. A text edited in place stops sharing its data
    // with these, so an untouched text is known at once.
    std::optional<QStringList> FPasOldLines{QStringList()};
    std::optional<QStringList> FPasLibOldLines{QStringList()};
    quint64 FLibVersion = 0;    // counts the compilations of "LibUnit"; bindings to it carry the count
    bool FLibFailed = false;    // the last compilation of "LibUnit" failed
    bool FMainFailed = false;   // the last compilation of "MainUnit" failed or was skipped
    // Texts given to SetPasText, compiled against the present "LibUnit".
    QHash<QString, CachedMain> FMainCache;
    QSet<size_t> FSeenOnce;      // hashes of texts compiled once and not kept
    QString FPendingText;        // the text of SetPasText waiting for its compilation
    QStringList FPendingLines;
    bool FPending = false;
    bool FResetMain = false;     // the unit came from the cache: its variables start afresh at the run
};
