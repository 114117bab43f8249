#pragma once
// The compiled form of a unit: a tree of expressions and statements that evaluate themselves.
#include "declaration/script/PasProgram.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace pas::detail {

struct Unit;
struct Function;
struct Frame;

enum class Flow { Normal, Break, Continue, Exit };

struct Expr {
    int line = 0;
    int depth = 1;   // height of the tree below, kept small so evaluation cannot exhaust the stack
    virtual ~Expr() = default;
    virtual Variant eval(Frame& f) const = 0;
};
using ExprP = std::unique_ptr<Expr>;

struct Stmt {
    int line = 0;
    virtual ~Stmt() = default;
    virtual Flow exec(Frame& f) const = 0;
    // Counts the step, checks the limits and names the line in conversion errors.
    Flow run(Frame& f) const;
};
using StmtP = std::unique_ptr<Stmt>;

// A variable's storage and declared type.
struct VarType {
    quint16 code = Variant::Any;
    int low = 0, high = -1;   // bounds of a static array (high >= low)
    QString name;             // as written
    Variant zero() const;     // the value a fresh variable holds
};

// A name used in a body, bound once the whole unit is read.
struct NameRef {
    enum Kind { Unresolved, Local, Global, Const, Func, External };
    QString name;   // as written
    QString key;    // lower case
    int line = 0;
    Kind kind = Unresolved;
    int index = -1;
    VarType type;
    Unit* unit = nullptr;
    const Function* func = nullptr;
    Variant constValue;
    std::shared_ptr<HostBinding> binding;   // External: the host's answer, when it gave one
};

struct Param {
    QString name;
    VarType type;
    bool byRef = false;
};

struct Function {
    QString name;
    QString key;
    int line = 0;
    bool isFunction = false;
    bool forward = false;
    std::vector<Param> params;
    VarType result;
    std::vector<Variant> slotInit;   // [Result][params...][locals...]
    std::vector<VarType> slotTypes;
    StmtP body;
    Unit* unit = nullptr;
};

struct Unit {
    QString name;
    QString key;
    std::vector<std::unique_ptr<Function>> functions;
    QHash<QString, Function*> functionByKey;
    std::vector<Variant> globals;
    std::vector<Variant> globalsInit;   // the starting values, once the unit is read
    std::vector<VarType> globalTypes;
    QHash<QString, int> globalByKey;
    QHash<QString, Variant> consts;
    std::vector<Unit*> uses;
    std::vector<std::unique_ptr<NameRef>> names;   // every name of the unit, for binding
    bool reading = true;                           // still being read (a cycle of "uses")
};

struct Frame {
    Program::Impl* prog;
    Unit* unit;
    Variant* cells;
    const Function* fn;
};

// ---- expressions ----
struct Literal : Expr {
    Variant value;
    Variant eval(Frame&) const override { return value; }
};

struct LocalVar : Expr {
    int slot = 0;
    Variant eval(Frame& f) const override { return f.cells[slot]; }
};

// A name that is not a local: a global, a constant, a function of a unit, or the host's.
struct NameExpr : Expr {
    NameRef* ref = nullptr;
    std::vector<ExprP> args;
    bool parens = false;
    Variant eval(Frame& f) const override;
};

struct IndexExpr : Expr {
    ExprP base;
    std::vector<ExprP> indexes;
    Variant eval(Frame& f) const override;
};

struct UnaryExpr : Expr {
    enum Op { Neg, Not, Plus } op = Neg;
    ExprP operand;
    Variant eval(Frame& f) const override;
};

// A run of operators of one precedence level, evaluated from left to right without recursion, so a
// long sum does not make a deep tree. "and"/"or" skip their right side when a Boolean decides.
struct ChainExpr : Expr {
    enum Kind { Arith, And, Or, Compare, In };
    struct Link {
        Kind kind = Arith;
        Variant::Op op = Variant::Op::Add;
        Variant::Cmp cmp = Variant::Cmp::Eq;
        ExprP operand;
    };
    ExprP first;
    std::vector<Link> links;
    Variant eval(Frame& f) const override;
};

struct SetElement {
    ExprP low, high;   // high null for a single value
};

struct SetLiteral : Expr {
    std::vector<SetElement> elements;
    Variant eval(Frame& f) const override;   // an array of the values (ranges expanded)
};

// ---- statements ----
struct Compound : Stmt {
    std::vector<StmtP> body;
    Flow exec(Frame& f) const override;
};

struct EmptyStmt : Stmt {
    Flow exec(Frame&) const override { return Flow::Normal; }
};

// Where an assignment stores: a local slot, or a name bound later.
struct Target {
    int slot = -1;             // local
    VarType localType;
    NameRef* ref = nullptr;    // otherwise
    std::vector<ExprP> args;   // arguments given to a host name: Tekst(5) := ...
    std::vector<ExprP> indexes;   // element of an array or a character of a text
    bool store(Frame& f, const Variant& v, int line) const;
    Variant load(Frame& f) const;
};

struct AssignStmt : Stmt {
    Target target;
    ExprP value;
    Flow exec(Frame& f) const override;
};

struct CallStmt : Stmt {
    ExprP call;
    Flow exec(Frame& f) const override;
};

struct IfStmt : Stmt {
    ExprP cond;
    StmtP then, otherwise;
    Flow exec(Frame& f) const override;
};

struct WhileStmt : Stmt {
    ExprP cond;
    StmtP body;
    Flow exec(Frame& f) const override;
};

struct RepeatStmt : Stmt {
    std::vector<StmtP> body;
    ExprP cond;
    Flow exec(Frame& f) const override;
};

struct ForStmt : Stmt {
    Target var;
    ExprP from, to;
    bool down = false;
    StmtP body;
    Flow exec(Frame& f) const override;
};

struct CaseBranch {
    std::vector<SetElement> labels;
    StmtP body;
};

struct CaseStmt : Stmt {
    ExprP selector;
    std::vector<CaseBranch> branches;
    std::vector<StmtP> otherwise;
    bool hasElse = false;
    Flow exec(Frame& f) const override;
};

struct ExitStmt : Stmt {
    ExprP value;   // Exit(x)
    Flow exec(Frame& f) const override;
};

struct JumpStmt : Stmt {
    Flow kind = Flow::Break;
    Flow exec(Frame&) const override { return kind; }
};

// Runs a compiled function with its arguments already evaluated (converted here to the parameters'
// types); the values of "var" parameters are left in args.
Variant callFunction(Program::Impl& prog, const Function& fn, std::vector<Variant>& args, int line);

[[noreturn]] void runtimeError(int line, const QString& message);

// Reads a unit (and, through the host, the units it uses) into prog.
Unit* parseUnit(Program::Impl& prog, const QString& source, int firstLine);

} // namespace pas::detail

namespace pas {
struct Program::Impl {
    Host host;
    std::shared_ptr<ExecutionLimits> limits = std::make_shared<ExecutionLimits>();
    bool hostCalls = true;
    std::vector<std::unique_ptr<detail::Unit>> units;   // the main unit first
    std::vector<FunctionInfo> infos;                    // of the main unit, in order
    QHash<QString, int> infoByKey;
    int unitDepth = 0;
    // The function the last call by name found: a host calls the same few names over and over, and
    // comparing a name is cheaper than lower-casing it for the lookup.
    mutable QString lastCallName;
    mutable const detail::Function* lastCallFn = nullptr;
    detail::Unit* main() const { return units.empty() ? nullptr : units.front().get(); }
};
} // namespace pas
