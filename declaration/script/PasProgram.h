#pragma once
// The interpreter of the form scripts: a Pascal subset (units, functions and procedures with typed
// parameters and results, var and const sections, begin..end, :=, Result, if, case, for, while, repeat,
// exit, break, continue; Pascal operators and precedence; identifiers without regard to letter case)
// over Variant values. A Program holds one compiled unit (and the units it names in "uses"); every name
// the script does not declare goes to the host's callbacks, so the host lends the script its functions.
#include "platform/Error.h"
#include "platform/Variant.h"

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace pas {

constexpr int kMaxArgs = 33;

// The arguments of one call of a name the script does not declare (or of a call into the script).
struct Args {
    int Count = 0;
    QString Identifier;
    std::array<QString, kMaxArgs> Names;
    std::array<quint16, kMaxArgs> Types{};
    std::array<Variant, kMaxArgs> Values;
};

// An error of the script, its message already naming the line ("Wiersz 3: ...").
class ScriptError : public AppError {
public:
    ScriptError(const QString& message, int line);
    int line() const { return FLine; }
    const QString& bareMessage() const { return FBare; }

private:
    int FLine;
    QString FBare;
};

class CompileError : public ScriptError {
public:
    using ScriptError::ScriptError;
};

class RuntimeError : public ScriptError {
public:
    using ScriptError::ScriptError;
};

// Raised by a host to end the running script quietly.
class AbortError : public AppError {
public:
    AbortError() : AppError(QStringLiteral("Operacja przerwana")) {}
};

struct ParamInfo {
    QString Name;
    QString TypeName;   // as written in the script
    quint16 Type = Variant::Any;
    bool ByRef = false;
};

struct FunctionInfo {
    QString Name;
    std::vector<ParamInfo> Params;
    QString ResultTypeName;   // "" for a procedure
    quint16 ResultType = Variant::Empty;
    bool IsFunction = false;
};

// A host's answer for one undeclared name, worked out once when the unit is compiled.
class HostBinding {
public:
    virtual ~HostBinding() = default;
    // Computes the value of a read or call of the name; false when the name has no value.
    virtual bool get(Args& args, Variant& value) = 0;
};

// What the host answers for the script.
struct Host {
    // Reading or calling an undeclared name; true when the host supplied the value.
    std::function<bool(const QString& name, Args& args, Variant& value)> getValue;
    // Assigning to an undeclared name (with the arguments written after it); true when taken.
    std::function<bool(const QString& name, Args& args, const Variant& value)> setValue;
    // The source of a unit named in "uses"; true when supplied.
    std::function<bool(const QString& unitName, QString& source)> unitSource;
    // Asked once per undeclared name while a unit is compiled; the binding it gives (none: getValue is
    // asked at every read) answers the reads and calls of that name.
    std::function<std::shared_ptr<HostBinding>(const QString& name)> bind;
};

// Limits of one run, shared by programs that call into one another.
struct ExecutionLimits {
    const std::atomic<bool>* stop = nullptr;   // set by the owner to end the run
    quint64 maxSteps = 200'000'000;            // statements and loop turns per top-level call
    int maxDepth = 2000;                       // nested calls of script functions
    quint64 steps = 0;
    int depth = 0;
};

class Program {
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void setHost(Host host);
    void setLimits(std::shared_ptr<ExecutionLimits> limits);
    const std::shared_ptr<ExecutionLimits>& limits() const;
    // With host calls off every undeclared name is an error and the host is never asked.
    void setHostCallsEnabled(bool on);
    bool hostCallsEnabled() const;

    // Compiles a whole unit ("unit Name; ... end."). The first line of source is numbered firstLine.
    // On failure the program is left empty and CompileError is raised.
    void compile(const QString& source, int firstLine = 1);
    void clear();
    bool isCompiled() const;
    // The number of units compiled (the unit and those it names in "uses").
    int unitCount() const;
    // Gives every variable of the compiled units its starting value again, as compiling anew would.
    void resetGlobals();
    QString unitName() const;

    // A function or procedure of the compiled unit (not of the units it uses); nullptr when absent.
    const FunctionInfo* findFunction(const QString& name) const;
    std::vector<FunctionInfo> functions() const;

    // A function of the compiled unit, looked up once and called again without its name being looked up;
    // it stands until the program is compiled again or cleared. Empty when there is no such function.
    struct FunctionRef {
        const void* fn = nullptr;
        const FunctionInfo* info = nullptr;
        explicit operator bool() const { return fn != nullptr; }
    };
    FunctionRef resolve(const QString& name) const;

    // Calls a function of the unit. The arguments are converted to the parameters' types; "var"
    // parameters are written back into args. Raises RuntimeError, or the host's own errors unchanged.
    Variant call(const QString& name);
    Variant call(const QString& name, Args& args);
    Variant call(const FunctionRef& fn, Args& args);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The type code a type name stands for ("Integer" -> 3, "array of Word" -> 0x2012); unknown names are
// variants (12), which no assignment converts.
quint16 typeCodeOf(const QString& typeName);

} // namespace pas
