// Reads a unit into the tree of PasAst.h and binds every name once the whole unit is known.
#include "declaration/script/PasAst.h"
#include "declaration/script/PasLexer.h"
#include "declaration/script/PasStack.h"

#include <QSet>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace pas::detail {

namespace {

// Counted by Nest in parseStatement, parseExpr and parseFactor. One pair of parentheses passes
// through both of the latter and costs two, so roughly a hundred pairs fit.
constexpr int kMaxNesting = 200;       // nested statements and parenthesised expressions
// Needed beside the nesting limit because some trees grow in a loop rather than by recursion: each
// further pair of brackets in a[1][2][3] puts one more IndexExpr on top.
constexpr int kMaxExprDepth = 600;     // height of an expression tree
constexpr int kMaxUnitDepth = 16;      // units using units
constexpr qint64 kMaxArrayLength = 1'000'000;

// Words allowed after a function's heading. They are read and dropped, except "forward", which
// parseFunction acts on. Keys are lower case.
const QSet<QString>& directives()
{
    static const QSet<QString> names = {
        QStringLiteral("overload"), QStringLiteral("forward"), QStringLiteral("inline"), QStringLiteral("register"),
        QStringLiteral("stdcall"), QStringLiteral("cdecl"), QStringLiteral("pascal"), QStringLiteral("safecall"),
        QStringLiteral("export"), QStringLiteral("far"), QStringLiteral("near"), QStringLiteral("static"),
    };
    return names;
}

// The names of the function being read. cells maps a lower-case name to its slot in fn's slotInit
// and slotTypes; consts holds values that are put into the tree as literals. Outside a function
// the parser's scope pointer is null.
struct Scope {
    Function* fn = nullptr;
    QHash<QString, int> cells;
    QHash<QString, Variant> consts;
};

// A recursive descent parser, one for each unit. Locals and constants of a function are resolved
// while reading; other names become NameRefs, and what can be checked only once they are bound is
// put on the three lists of pointers below. bind works through those lists at the closing "end.".
class Parser {
public:
    Parser(Program::Impl& prog, std::vector<Token> tokens, Unit* unit)
        : P(prog), toks(std::move(tokens)), unit(unit) {}

    void parseUnit();

private:
    Program::Impl& P;
    std::vector<Token> toks;
    size_t pos = 0;
    Unit* unit;
    Scope* scope = nullptr;
    int nesting = 0;
    // Loops around the current statement; "break" and "continue" are refused at 0. Functions
    // cannot nest, so it need not be saved for each function.
    int loopDepth = 0;
    // While set, names must be constants and are replaced by their values, so the tree can be
    // evaluated without a running function.
    bool constMode = false;
    // The pointers in these lists lead into tree nodes on the heap. A node may change owner while
    // the tree is built, but it must not be destroyed before bind has run.
    std::vector<std::pair<NameExpr*, int>> callsToCheck;   // node, line
    std::vector<Target*> targetsToCheck;
    std::vector<Target*> forVars;

    // ---- tokens ----
    const Token& cur() const { return toks[pos]; }
    T type() const { return toks[pos].type; }
    // Looking past the end gives the last token, which is Eof.
    T peek(size_t k = 1) const { return toks[std::min(pos + k, toks.size() - 1)].type; }
    int line() const { return toks[pos].line; }
    // Stays on Eof, so cur() is valid at any time.
    void next() { if (pos + 1 < toks.size()) ++pos; }
    bool accept(T t) { if (type() == t) { next(); return true; } return false; }
    // Without atLine the error names the current token's line. Callers that have already read past
    // the cause pass the line they kept.
    [[noreturn]] void fail(const QString& message, int atLine = -1) const
    {
        throw CompileError(message, atLine < 0 ? line() : atLine);
    }
    [[noreturn]] void expected(const QString& what) const
    {
        fail(QStringLiteral("oczekiwano %1, a jest %2").arg(what, describe(cur())));
    }
    void expect(T t) { if (!accept(t)) expected(describe(t)); }
    QString ident()
    {
        if (type() != T::Ident) expected(QStringLiteral("identyfikatora"));
        QString s = cur().text;
        next();
        return s;
    }
    // Script names ignore case; every map of names is keyed by this form.
    static QString keyOf(const QString& s) { return s.toLower(); }

    // Counts one level of recursion for as long as it lives. The stack is tested as well as the
    // count, because a used unit is read by a new Parser whose count starts again at 0 on top of
    // the same stack.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser)
        {
            if (++p.nesting > kMaxNesting || stackNearlyFull()) p.fail(QStringLiteral("zbyt głębokie zagnieżdżenie"));
        }
        ~Nest() { --p.nesting; }
    };

    // ---- declarations ----
    void parseUses();
    VarType parseType();
    void declareGlobal(const QString& name, int atLine, const VarType& type, const Variant* init);
    int declareLocal(const QString& name, int atLine, const VarType& type);
    void parseVarSection(bool global);
    void parseConstSection(bool global);
    Variant parseConstValue();
    void parseFunction();
    void checkFree(const QString& key, int atLine, bool global);

    // ---- statements ----
    StmtP parseStatement();
    std::vector<StmtP> parseStatementList(std::initializer_list<T> terminators);
    StmtP parseDesignatorStatement();
    void parseTargetName(Target& t, bool allowArgs);
    std::vector<ExprP> parseArgs(T close);
    std::vector<SetElement> parseSetElements(T close, bool labels);

    // ---- expressions ----
    ExprP parseExpr();
    ExprP parseLevel(int level);
    bool levelOperator(int level, ChainExpr::Link& l) const;
    ExprP parseFactor();
    ExprP parseNameFactor();
    // Each use of a name gets its own NameRef with its own line. The unit owns them through
    // pointers, so the address handed out stays valid while the list grows.
    NameRef* newRef(const QString& name, int atLine)
    {
        auto r = std::make_unique<NameRef>();
        r->name = name;
        r->key = keyOf(name);
        r->line = atLine;
        unit->names.push_back(std::move(r));
        return unit->names.back().get();
    }
    bool constLookup(const QString& key, Variant& out) const;

    // ---- binding ----
    void bind();
    void bindRef(NameRef& r);
};

// ---------------------------------------------------------------------------------------------

void Parser::parseUnit()
{
    if (type() == T::KwProgram) fail(QStringLiteral("oczekiwano modułu (unit)"));
    expect(T::KwUnit);
    unit->name = ident();
    unit->key = keyOf(unit->name);
    expect(T::Semicolon);
    // Sections may come in any order and repeat. "interface" and "implementation" are simply
    // passed over, so both parts of a unit are equally visible to its users.
    for (;;) {
        switch (type()) {
        case T::KwInterface: case T::KwImplementation: next(); break;
        case T::KwUses: parseUses(); break;
        case T::KwVar: parseVarSection(true); break;
        case T::KwConst: parseConstSection(true); break;
        case T::KwFunction: case T::KwProcedure: parseFunction(); break;
        case T::KwType: fail(QStringLiteral("deklaracje typów nie są obsługiwane"));
        case T::KwEnd:
            next();
            expect(T::Dot);
            // Binding waits until here so that a body may use functions and variables declared
            // further down. Text after "end." is not parsed.
            bind();
            return;
        default: expected(QStringLiteral("deklaracji albo \"end.\""));
        }
    }
}

void Parser::parseUses()
{
    next();
    for (;;) {
        const int at = line();
        const QString name = ident();
        const QString key = keyOf(name);
        Unit* found = nullptr;
        // A unit already read is shared, so two units that use the same third one get the same
        // globals.
        for (auto& u : P.units)
            if (u->key == key) found = u.get();
        // A unit still being read is one that led here through its own "uses": A uses B and B uses
        // A ends in this error.
        if (found && found->reading)
            fail(QStringLiteral("cykliczne odwołanie do modułu %1").arg(name), at);
        if (!found) {
            QString source;
            // Without host calls or a unitSource handler, a unit that is not loaded yet counts as
            // not found.
            if (!P.hostCalls || !P.host.unitSource || !P.host.unitSource(name, source))
                fail(QStringLiteral("nie odnaleziono modułu %1").arg(name), at);
            if (P.unitDepth >= kMaxUnitDepth) fail(QStringLiteral("zbyt głębokie zagnieżdżenie modułów"), at);
            ++P.unitDepth;
            try {
                found = pas::detail::parseUnit(P, source, 1);
            } catch (const CompileError& e) {
                --P.unitDepth;
                // The error is reported at this unit's "uses" line, with the inner message after
                // the module's name. Deeper levels each add their own prefix.
                fail(QStringLiteral("w module %1: %2").arg(name, e.message()), at);
            }
            --P.unitDepth;
            // Units are found by the name they declare. Under a different name this one would be
            // missed by the search above and read again at the next use.
            if (found->key != key)
                fail(QStringLiteral("moduł %1 nosi nazwę %2").arg(name, found->name), at);
        }
        // The order is kept because it decides between equal names: bindRef and constLookup search
        // from the last unit to the first.
        unit->uses.push_back(found);
        if (!accept(T::Comma)) break;
    }
    expect(T::Semicolon);
}

VarType Parser::parseType()
{
    VarType t;
    // Remembered so that the type's name can be put together from its tokens at the end.
    const int start = static_cast<int>(pos);
    if (accept(T::KwArray)) {
        bool isStatic = false;
        if (accept(T::LBracket)) {
            // A bound is a constant expression, so a named constant serves as well as a number.
            const Variant lo = parseConstValue();
            expect(T::DotDot);
            const Variant hi = parseConstValue();
            if (type() == T::Comma) fail(QStringLiteral("tablice wielowymiarowe nie są obsługiwane"));
            expect(T::RBracket);
            qint64 l, h;
            try { l = lo.toInt64(); h = hi.toInt64(); } catch (const VariantError& e) { fail(e.message()); }
            // array[1..10] passes with 10 elements, array[5..4] is refused. A static array
            // therefore has high >= low, which is how it is told from an open one.
            if (h < l || h - l + 1 > kMaxArrayLength || l < INT32_MIN || h > INT32_MAX)
                fail(QStringLiteral("niepoprawne granice tablicy"));
            t.low = static_cast<int>(l);
            t.high = static_cast<int>(h);
            isStatic = true;
        }
        expect(T::KwOf);
        quint16 elem = Variant::Any;
        if (accept(T::KwConst)) {
            // "array of const" takes elements of any type.
            elem = Variant::Any;
        } else {
            const VarType e = parseType();
            if (e.code & Variant::ArrayFlag) fail(QStringLiteral("tablice tablic nie są obsługiwane"));
            elem = e.code;
        }
        t.code = quint16(Variant::ArrayFlag | elem);
        // An open array is marked by high below low: 0 and -1.
        if (!isStatic) t.high = t.low - 1;
    } else {
        const QString name = ident();
        // The length in string[20] is read and dropped; the type is that of a plain string.
        if (name.compare(QLatin1String("string"), Qt::CaseInsensitive) == 0 && accept(T::LBracket)) {
            parseConstValue();
            expect(T::RBracket);
        }
        t.code = typeCodeOf(name);
    }
    QStringList words;
    for (int k = start; k < static_cast<int>(pos); ++k) {
        const Token& tk = toks[k];
        words << (tk.type == T::Ident ? tk.text : tk.type == T::Number ? tk.number.toString()
                                                               : describe(tk.type).remove(QLatin1Char('"')));
    }
    // Closes the gaps that joining leaves: "array [ 1 .. 10 ] of Integer" becomes "array [1..10]
    // of Integer".
    t.name = words.join(QLatin1Char(' ')).replace(QStringLiteral(" .. "), QStringLiteral(".."))
                 .replace(QStringLiteral("[ "), QStringLiteral("[")).replace(QStringLiteral(" ]"), QStringLiteral("]"));
    return t;
}

void Parser::checkFree(const QString& key, int atLine, bool global)
{
    // A function that is only announced by "forward" does not count as a repeat here. Locals are
    // compared only with names of the same function, so they may hide those of the unit.
    if (global) {
        if (unit->globalByKey.contains(key) || unit->consts.contains(key) ||
            (unit->functionByKey.contains(key) && !unit->functionByKey.value(key)->forward))
            fail(QStringLiteral("powtórzony identyfikator %1").arg(key), atLine);
    } else if (scope->cells.contains(key) || scope->consts.contains(key)) {
        fail(QStringLiteral("powtórzony identyfikator %1").arg(key), atLine);
    }
}

void Parser::declareGlobal(const QString& name, int atLine, const VarType& type, const Variant* init)
{
    const QString key = keyOf(name);
    checkFree(key, atLine, true);
    // The index is taken before the value is added below; globals and globalTypes must grow
    // together for it to fit both.
    unit->globalByKey.insert(key, static_cast<int>(unit->globals.size()));
    Variant v = type.zero();
    if (init) {
        try {
            // Null and variables without a fixed type keep the value as given. Anything else is
            // converted now, so a value that does not fit is reported at the declaration.
            v = (type.code == Variant::Any || init->isNull()) ? *init : init->asType(type.code);
        } catch (const VariantError& e) {
            fail(e.message(), atLine);
        }
    }
    unit->globals.push_back(v);
    unit->globalTypes.push_back(type);
}

int Parser::declareLocal(const QString& name, int atLine, const VarType& type)
{
    const QString key = keyOf(name);
    checkFree(key, atLine, false);
    // The next free slot. Slot 0 is the result and parameters are declared before locals, so f(a,
    // b) with a local c gets a = 1, b = 2, c = 3.
    const int slot = static_cast<int>(scope->fn->slotInit.size());
    scope->cells.insert(key, slot);
    scope->fn->slotInit.push_back(type.zero());
    scope->fn->slotTypes.push_back(type);
    return slot;
}

void Parser::parseVarSection(bool global)
{
    next();
    // Any token that is not an identifier ends the section, and the caller decides whether it may
    // stand there.
    while (type() == T::Ident) {
        // The names are collected first because their common type comes after them.
        std::vector<std::pair<QString, int>> names;
        do {
            const int at = line();
            names.emplace_back(ident(), at);
        } while (accept(T::Comma));
        expect(T::Colon);
        const VarType t = parseType();
        std::optional<Variant> init;
        if (accept(T::Eq)) {
            // "a, b: Integer = 5" is refused; "a: Integer = 5" is accepted.
            if (names.size() != 1) fail(QStringLiteral("tylko jedna zmienna może mieć wartość początkową"));
            init = parseConstValue();
        }
        for (auto& [n, at] : names) {
            if (global) {
                declareGlobal(n, at, t, init ? &*init : nullptr);
            } else {
                const int slot = declareLocal(n, at, t);
                if (init) {
                    try {
                        // The same conversion as in declareGlobal, written over the zero value
                        // that declareLocal has just put into the slot.
                        scope->fn->slotInit[slot] = (t.code == Variant::Any || init->isNull()) ? *init : init->asType(t.code);
                    } catch (const VariantError& e) {
                        fail(e.message(), at);
                    }
                }
            }
        }
        expect(T::Semicolon);
    }
}

void Parser::parseConstSection(bool global)
{
    next();
    while (type() == T::Ident) {
        const int at = line();
        const QString name = ident();
        if (accept(T::Colon)) {   // a typed constant is a variable with a first value
            const VarType t = parseType();
            expect(T::Eq);
            const Variant v = parseConstValue();
            if (global) {
                declareGlobal(name, at, t, &v);
            } else {
                const int slot = declareLocal(name, at, t);
                try {
                    scope->fn->slotInit[slot] = (t.code == Variant::Any || v.isNull()) ? v : v.asType(t.code);
                } catch (const VariantError& e) {
                    fail(e.message(), at);
                }
            }
        } else {
            expect(T::Eq);
            // Evaluated at once, so only constants already read can be used: after A = 2, the
            // declaration B = A * 3 stores 6.
            const Variant v = parseConstValue();
            const QString key = keyOf(name);
            checkFree(key, at, global);
            (global ? unit->consts : scope->consts).insert(key, v);
        }
        expect(T::Semicolon);
    }
}

Variant Parser::parseConstValue()
{
    // Reads an ordinary expression in constant mode and evaluates it on the spot. Errors of the
    // evaluation become compile errors at the line where the constant starts.
    const int at = line();
    const bool saved = constMode;
    constMode = true;
    ExprP e = parseExpr();
    constMode = saved;
    // A frame without cells or function is enough, because in constant mode parseNameFactor leaves
    // neither LocalVar nor NameExpr in the tree.
    Frame f{&P, unit, nullptr, nullptr};
    try {
        return e->eval(f);
    } catch (const ScriptError& err) {
        fail(err.bareMessage(), at);
    } catch (const AppError& err) {
        fail(err.message(), at);
    }
}

bool Parser::constLookup(const QString& key, Variant& out) const
{
    // The nearest declaration wins: the function's constants, the unit's, those of the used units
    // from the last, then the built-in words. Those words are not keywords, so a script's own
    // constant can hide them.
    if (scope && scope->consts.contains(key)) { out = scope->consts.value(key); return true; }
    if (unit->consts.contains(key)) { out = unit->consts.value(key); return true; }
    for (auto it = unit->uses.rbegin(); it != unit->uses.rend(); ++it)
        if ((*it)->consts.contains(key)) { out = (*it)->consts.value(key); return true; }
    if (key == QLatin1String("true")) { out = Variant(true); return true; }
    if (key == QLatin1String("false")) { out = Variant(false); return true; }
    if (key == QLatin1String("null")) { out = Variant::null(); return true; }
    if (key == QLatin1String("unassigned")) { out = Variant(); return true; }
    return false;
}

void Parser::parseFunction()
{
    const bool isFunction = type() == T::KwFunction;
    next();
    const int at = line();
    const QString name = ident();
    const QString key = keyOf(name);
    if (unit->globalByKey.contains(key) || unit->consts.contains(key))
        fail(QStringLiteral("powtórzony identyfikator %1").arg(name), at);
    Function* fn = nullptr;
    Function* earlier = unit->functionByKey.value(key, nullptr);
    // A second declaration is accepted only as the body of an earlier "forward".
    if (earlier && !earlier->forward) fail(QStringLiteral("powtórzona deklaracja %1").arg(name), at);
    auto owned = std::make_unique<Function>();
    // Stays valid when owned is moved into the unit's list, since the Function itself does not
    // move.
    fn = owned.get();
    fn->name = name;
    fn->key = key;
    fn->line = at;
    fn->isFunction = isFunction;
    fn->unit = unit;
    // Slot 0 is kept for procedures too, so parameters start at slot 1 in both cases.
    fn->slotInit.push_back(Variant());   // Result
    fn->slotTypes.push_back(VarType());

    Scope sc;
    sc.fn = fn;
    Scope* outer = scope;
    scope = &sc;
    // Puts the outer scope back on every way out, exceptions included, because sc ends with this
    // call.
    struct Restore { Parser& p; Scope* s; ~Restore() { p.scope = s; } } restore{*this, outer};

    // Only a function has the name "Result"; a parameter or local of that name is then refused as
    // a repeat. In a procedure the name is free.
    if (isFunction) sc.cells.insert(QStringLiteral("result"), 0);
    if (accept(T::LParen)) {
        if (type() != T::RParen) {
            for (;;) {
                bool byRef = false;
                if (accept(T::KwVar)) byRef = true;
                else if (accept(T::KwConst)) {}
                else if (type() == T::Ident && peek() == T::Ident &&
                         (cur().text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0 ||
                          cur().text.compare(QLatin1String("constref"), Qt::CaseInsensitive) == 0)) {
                    // "out" and "constref" are not keywords. They count as modifiers only when
                    // another name follows, so "out: Integer" declares a parameter called out.
                    // "out" passes by reference like "var", "constref" like "const".
                    byRef = cur().text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0;
                    next();
                }
                std::vector<std::pair<QString, int>> names;
                do {
                    const int pl = line();
                    names.emplace_back(ident(), pl);
                } while (accept(T::Comma));
                // Without a type the parameter accepts any value.
                VarType t;
                if (accept(T::Colon)) t = parseType();
                if (accept(T::Eq)) fail(QStringLiteral("domyślne wartości parametrów nie są obsługiwane"));
                for (auto& [pn, pl] : names) {
                    // Slots are handed out in the order of the parameters, so params[k] lives in
                    // slot k + 1.
                    declareLocal(pn, pl, t);
                    fn->params.push_back(Param{pn, t, byRef});
                }
                if (!accept(T::Semicolon)) break;
            }
        }
        expect(T::RParen);
    }
    if (isFunction) {
        if (accept(T::Colon)) fn->result = parseType();
        // Has to be done before the body is read, because parseTargetName copies the slot's type
        // into each assignment.
        fn->slotTypes[0] = fn->result;
    }
    if (fn->params.size() > static_cast<size_t>(kMaxArgs)) fail(QStringLiteral("zbyt wiele parametrów"), at);
    expect(T::Semicolon);
    bool forward = false;
    // Each directive has its own semicolon, as in "overload; forward;".
    while (type() == T::Ident && directives().contains(keyOf(cur().text))) {
        if (keyOf(cur().text) == QLatin1String("forward")) forward = true;
        next();
        expect(T::Semicolon);
    }
    if (forward) {
        if (earlier) fail(QStringLiteral("powtórzona deklaracja %1").arg(name), at);
        fn->forward = true;
        // Entered without a body; bind reports it if the body never comes.
        unit->functionByKey.insert(key, fn);
        unit->functions.push_back(std::move(owned));
        return;
    }
    // Only the number of parameters and the kind are compared. Names and types may differ, and
    // those given with the body replace the announced ones.
    if (earlier && (earlier->params.size() != fn->params.size() || earlier->isFunction != fn->isFunction))
        fail(QStringLiteral("deklaracja %1 różni się od zapowiedzi").arg(name), at);
    for (;;) {
        if (type() == T::KwVar) parseVarSection(false);
        else if (type() == T::KwConst) parseConstSection(false);
        else if (type() == T::KwFunction || type() == T::KwProcedure)
            fail(QStringLiteral("zagnieżdżone funkcje nie są obsługiwane"));
        else break;
    }
    const int bodyLine = line();
    expect(T::KwBegin);
    auto body = std::make_unique<Compound>();
    body->line = bodyLine;
    body->body = parseStatementList({T::KwEnd});
    expect(T::KwEnd);
    expect(T::Semicolon);
    fn->body = std::move(body);
    if (earlier) {
        // The forward declaration takes the body, so calls bound to it see the full function.
        *earlier = std::move(*fn);
        earlier->forward = false;
        return;
    }
    // Entered only after the body is read. A recursive call still finds it, because names are
    // bound at the end of the unit.
    unit->functionByKey.insert(key, fn);
    unit->functions.push_back(std::move(owned));
}

// ---- statements ------------------------------------------------------------------------------

std::vector<StmtP> Parser::parseStatementList(std::initializer_list<T> terminators)
{
    std::vector<StmtP> list;
    // The terminator is checked but not consumed; the caller expects it.
    auto isTerminator = [&] { for (T t : terminators) if (type() == t) return true; return false; };
    // At a terminator parseStatement gives an EmptyStmt, so "begin end" and a semicolon before
    // "end" need no special case.
    list.push_back(parseStatement());
    while (accept(T::Semicolon)) list.push_back(parseStatement());
    if (!isTerminator()) expected(QStringLiteral("\";\""));
    // drop the empty statements
    std::vector<StmtP> out;
    for (auto& s : list)
        if (!dynamic_cast<EmptyStmt*>(s.get())) out.push_back(std::move(s));
    return out;
}

StmtP Parser::parseStatement()
{
    // Compound statements call this method again for their parts, so the limit is checked at each
    // level.
    Nest nest(*this);
    const int at = line();
    switch (type()) {
    case T::KwBegin: {
        next();
        auto s = std::make_unique<Compound>();
        s->line = at;
        s->body = parseStatementList({T::KwEnd});
        expect(T::KwEnd);
        return s;
    }
    case T::KwIf: {
        next();
        auto s = std::make_unique<IfStmt>();
        s->line = at;
        s->cond = parseExpr();
        expect(T::KwThen);
        s->then = parseStatement();
        // The innermost "if" takes the "else", because it is still being read when the word
        // appears: in "if a then if b then x else y" the y belongs to b.
        if (accept(T::KwElse)) s->otherwise = parseStatement();
        return s;
    }
    case T::KwWhile: {
        next();
        auto s = std::make_unique<WhileStmt>();
        s->line = at;
        s->cond = parseExpr();
        expect(T::KwDo);
        // Raised for the body only; a failed parse is abandoned, so no guard lowers it again on an
        // exception.
        ++loopDepth;
        s->body = parseStatement();
        --loopDepth;
        return s;
    }
    case T::KwRepeat: {
        next();
        auto s = std::make_unique<RepeatStmt>();
        s->line = at;
        ++loopDepth;
        s->body = parseStatementList({T::KwUntil});
        --loopDepth;
        expect(T::KwUntil);
        s->cond = parseExpr();
        return s;
    }
    case T::KwFor: {
        next();
        auto s = std::make_unique<ForStmt>();
        s->line = at;
        parseTargetName(s->var, false);
        if (!s->var.indexes.empty()) fail(QStringLiteral("zmienną pętli musi być zmienna prosta"), at);
        // Whether a name that is not local is a declared variable is known only in bind. The
        // pointer leads into the statement on the heap and stays valid after s is returned.
        if (s->var.ref) forVars.push_back(&s->var);
        expect(T::Assign);
        s->from = parseExpr();
        if (accept(T::KwDownto)) s->down = true;
        else expect(T::KwTo);
        s->to = parseExpr();
        expect(T::KwDo);
        ++loopDepth;
        s->body = parseStatement();
        --loopDepth;
        return s;
    }
    case T::KwCase: {
        next();
        auto s = std::make_unique<CaseStmt>();
        s->line = at;
        s->selector = parseExpr();
        expect(T::KwOf);
        while (type() != T::KwElse && type() != T::KwEnd) {
            CaseBranch b;
            // "1, 3..5:" gives two elements, the value 1 and the range 3 to 5. At least one label
            // is required.
            b.labels = parseSetElements(T::Colon, true);
            expect(T::Colon);
            b.body = parseStatement();
            s->branches.push_back(std::move(b));
            // The semicolon is optional before "else" and "end"; without it no further branch can
            // follow.
            if (!accept(T::Semicolon)) break;
        }
        if (accept(T::KwElse)) {
            s->hasElse = true;
            s->otherwise = parseStatementList({T::KwEnd});
        }
        expect(T::KwEnd);
        return s;
    }
    case T::Ident: {
        const QString key = keyOf(cur().text);
        // "exit", "break" and "continue" are ordinary identifiers. Followed by ":=" or "[", or
        // declared as a local, they are read as a variable instead.
        const bool plain = peek() != T::Assign && peek() != T::LBracket;
        if (plain && key == QLatin1String("exit") && !(scope && scope->cells.contains(key))) {
            next();
            auto s = std::make_unique<ExitStmt>();
            s->line = at;
            if (accept(T::LParen)) {
                if (type() != T::RParen) {
                    // Only a function has a result to leave with; "Exit" and "Exit()" are accepted
                    // anywhere.
                    if (!scope || !scope->fn->isFunction) fail(QStringLiteral("Exit z wartością poza funkcją"), at);
                    s->value = parseExpr();
                }
                expect(T::RParen);
            }
            return s;
        }
        // With a parenthesis after it the word is read as a call, not as a jump.
        if (plain && peek() != T::LParen && (key == QLatin1String("break") || key == QLatin1String("continue")) &&
            !(scope && scope->cells.contains(key))) {
            if (loopDepth == 0) fail(QStringLiteral("%1 poza pętlą").arg(cur().text), at);
            next();
            auto s = std::make_unique<JumpStmt>();
            s->line = at;
            s->kind = key == QLatin1String("break") ? Flow::Break : Flow::Continue;
            return s;
        }
        return parseDesignatorStatement();
    }
    // An empty statement. The token is not consumed, because the surrounding construct waits for
    // it.
    case T::Semicolon: case T::KwEnd: case T::KwUntil: case T::KwElse: {
        auto s = std::make_unique<EmptyStmt>();
        s->line = at;
        return s;
    }
    case T::KwTry: case T::KwWith: case T::KwGoto:
        fail(QStringLiteral("instrukcja %1 nie jest obsługiwana").arg(describe(cur())));
    default:
        expected(QStringLiteral("instrukcji"));
    }
}

void Parser::parseTargetName(Target& t, bool allowArgs)
{
    const int at = line();
    const QString name = ident();
    const QString key = keyOf(name);
    int slot = -1;
    if (scope) {
        slot = scope->cells.value(key, -1);
        // Inside function F, "F := 5" stores the result in slot 0. In an expression F is still a
        // call, because parseNameFactor has no such rule. A local of that name goes first.
        if (slot < 0 && scope->fn->isFunction && key == scope->fn->key) slot = 0;   // Name := value
        // Constants of the function are refused here; those of units are refused in bind, once the
        // name is known.
        if (scope->consts.contains(key)) fail(QStringLiteral("nie można przypisać wartości do stałej %1").arg(name), at);
    }
    if (slot >= 0) {
        t.slot = slot;
        t.localType = scope->fn->slotTypes[slot];
    } else {
        t.ref = newRef(name, at);
        // Arguments are for names of the host. Whether this is one is not known yet, so bind
        // refuses them for a global.
        if (allowArgs && type() == T::LParen) {
            next();
            t.args = parseArgs(T::RParen);
        }
    }
    while (type() == T::LBracket) {
        next();
        auto idx = parseArgs(T::RBracket);
        // a[1][2] and a[1, 2] both end as the list 1, 2.
        for (auto& e : idx) t.indexes.push_back(std::move(e));
    }
}

StmtP Parser::parseDesignatorStatement()
{
    const int at = line();
    const size_t start = pos;
    // Only the token after the whole designator tells an assignment from a call. It is read as a
    // target first, and pos and this count allow going back to read it as a call.
    const size_t checks = callsToCheck.size();
    // An assignment when ":=" follows the designator; otherwise a call.
    Target t;
    parseTargetName(t, true);
    if (type() == T::Assign) {
        next();
        auto s = std::make_unique<AssignStmt>();
        s->line = at;
        s->target = std::move(t);
        // The address is taken after the move, so that it is the target inside the statement and
        // not the local t.
        if (s->target.ref) targetsToCheck.push_back(&s->target);
        s->value = parseExpr();
        return s;
    }
    if (type() == T::Dot) fail(QStringLiteral("odwołania do pól i metod (\".\") nie są obsługiwane"));
    // Read it again as an expression; the nodes read so far go with t.
    callsToCheck.resize(checks);
    // The calls noted in the first reading had to be taken off the list, since their nodes are
    // destroyed with t and bind would follow dead pointers. The NameRefs of that reading belong to
    // the unit and are merely bound as well.
    pos = start;
    auto s = std::make_unique<CallStmt>();
    s->line = at;
    s->call = parseNameFactor();
    if (type() == T::Assign || type() == T::Dot) expected(QStringLiteral("\";\""));
    // A local variable alone does nothing as a statement, so the missing ":=" is reported.
    if (dynamic_cast<LocalVar*>(s->call.get())) fail(QStringLiteral("oczekiwano \":=\""), at);
    return s;
}

std::vector<ExprP> Parser::parseArgs(T close)
{
    std::vector<ExprP> args;
    // The opening bracket has been consumed by the caller. An empty list is accepted, and the
    // closing bracket is consumed here.
    if (accept(close)) return args;
    for (;;) {
        args.push_back(parseExpr());
        if (args.size() > static_cast<size_t>(kMaxArgs)) fail(QStringLiteral("zbyt wiele argumentów (najwyżej %1)").arg(kMaxArgs));
        if (!accept(T::Comma)) break;
    }
    expect(close);
    return args;
}

std::vector<SetElement> Parser::parseSetElements(T close, bool labels)
{
    std::vector<SetElement> out;
    // "[]" is an empty set, but a case branch needs a label, so there parseExpr reports the
    // missing one. Unlike parseArgs, this leaves the closing token to the caller.
    if (!labels && type() == close) return out;
    for (;;) {
        SetElement e;
        e.low = parseExpr();
        if (accept(T::DotDot)) e.high = parseExpr();
        out.push_back(std::move(e));
        if (!accept(T::Comma)) break;
    }
    return out;
}

// ---- expressions -----------------------------------------------------------------------------

// The operator of a precedence level that the current token stands for; false when it is none.
// Level 0: relational operators and "in"; 1: adding operators and "or", "xor"; 2: multiplying
// operators and "and", "div", "mod", "shl", "shr".
bool Parser::levelOperator(int level, ChainExpr::Link& l) const
{
    using V = Variant;
    switch (level) {
    case 0:
        // Set even when no operator matches; parseLevel then throws the link away. The other
        // levels rely on the default kind, Arith, and set a kind only for "or" and "and".
        l.kind = ChainExpr::Compare;
        switch (type()) {
        case T::Eq: l.cmp = V::Cmp::Eq; return true;
        case T::Ne: l.cmp = V::Cmp::Ne; return true;
        case T::Lt: l.cmp = V::Cmp::Lt; return true;
        case T::Le: l.cmp = V::Cmp::Le; return true;
        case T::Gt: l.cmp = V::Cmp::Gt; return true;
        case T::Ge: l.cmp = V::Cmp::Ge; return true;
        case T::KwIn: l.kind = ChainExpr::In; return true;
        default: return false;
        }
    case 1:
        switch (type()) {
        case T::Plus: l.op = V::Op::Add; return true;
        case T::Minus: l.op = V::Op::Sub; return true;
        case T::KwXor: l.op = V::Op::Xor; return true;
        case T::KwOr: l.kind = ChainExpr::Or; return true;
        default: return false;
        }
    default:
        // "and" binds tighter than the comparisons, so "a = 1 and b = 2" is read as a = (1 and b)
        // = 2; conditions joined by "and" need parentheses.
        switch (type()) {
        case T::Star: l.op = V::Op::Mul; return true;
        case T::Slash: l.op = V::Op::Div; return true;
        case T::KwDiv: l.op = V::Op::IntDiv; return true;
        case T::KwMod: l.op = V::Op::Mod; return true;
        case T::KwShl: l.op = V::Op::Shl; return true;
        case T::KwShr: l.op = V::Op::Shr; return true;
        case T::KwAnd: l.kind = ChainExpr::And; return true;
        default: return false;
        }
    }
}

ExprP Parser::parseLevel(int level)
{
    const int at = line();
    // Operands come from the next tighter level, and level 2 takes factors. In 1 + 2 * 3 - 4 the
    // chain of level 1 holds 1, then plus the chain 2 * 3, then minus 4.
    ExprP first = level == 2 ? parseFactor() : parseLevel(level + 1);
    std::unique_ptr<ChainExpr> chain;
    for (;;) {
        ChainExpr::Link l;
        if (!levelOperator(level, l)) break;
        next();
        l.operand = level == 2 ? parseFactor() : parseLevel(level + 1);
        // The chain is made only at the first operator, so a lone operand passes up through the
        // levels without extra nodes.
        if (!chain) {
            chain = std::make_unique<ChainExpr>();
            chain->line = at;
            chain->depth = first->depth + 1;
            chain->first = std::move(first);
        }
        // Depth grows with the deepest operand, not with the number of links: a sum of a thousand
        // numbers has depth 2. The number of links has its own limit below.
        chain->depth = std::max(chain->depth, l.operand->depth + 1);
        if (chain->depth > kMaxExprDepth || chain->links.size() >= 100000)
            fail(QStringLiteral("zbyt złożone wyrażenie"), at);
        chain->links.push_back(std::move(l));
    }
    if (chain) return chain;
    return first;
}

ExprP Parser::parseExpr()
{
    Nest nest(*this);
    return parseLevel(0);
}

ExprP Parser::parseFactor()
{
    // Counted here as well as in parseExpr, because a run such as "not not not a" recurses through
    // this method alone.
    Nest nest(*this);
    const int at = line();
    switch (type()) {
    case T::Number: case T::String: {
        auto n = std::make_unique<Literal>();
        n->line = at;
        n->value = type() == T::Number ? cur().number : Variant(cur().text);
        next();
        return n;
    }
    case T::KwNil: {
        next();
        auto n = std::make_unique<Literal>();
        n->line = at;
        n->value = Variant::null();
        return n;
    }
    case T::LParen: {
        next();
        // Parentheses leave no node of their own; the inner tree already holds the grouping.
        ExprP e = parseExpr();
        expect(T::RParen);
        return e;
    }
    case T::KwNot: case T::Minus: case T::Plus: {
        const T t = type();
        next();
        auto n = std::make_unique<UnaryExpr>();
        n->line = at;
        n->op = t == T::KwNot ? UnaryExpr::Not : t == T::Minus ? UnaryExpr::Neg : UnaryExpr::Plus;
        // The sign or "not" takes just the next factor: -a * b is (-a) * b, and "not a = b" is
        // (not a) = b.
        n->operand = parseFactor();
        n->depth = n->operand->depth + 1;
        if (n->depth > kMaxExprDepth) fail(QStringLiteral("zbyt złożone wyrażenie"), at);
        return n;
    }
    case T::LBracket: {
        next();
        auto n = std::make_unique<SetLiteral>();
        n->line = at;
        n->elements = parseSetElements(T::RBracket, false);
        expect(T::RBracket);
        for (auto& e : n->elements) {
            // A set is one level higher than its deepest element, counting both ends of a range.
            n->depth = std::max(n->depth, e.low->depth + 1);
            if (e.high) n->depth = std::max(n->depth, e.high->depth + 1);
        }
        if (n->depth > kMaxExprDepth) fail(QStringLiteral("zbyt złożone wyrażenie"), at);
        return n;
    }
    case T::Ident: return parseNameFactor();
    default: expected(QStringLiteral("wyrażenia"));
    }
}

ExprP Parser::parseNameFactor()
{
    const int at = line();
    const QString name = ident();
    const QString key = keyOf(name);
    ExprP base;
    // Returns before the loop for brackets below, so a constant expression cannot index a name.
    if (constMode) {
        Variant v;
        if (!constLookup(key, v)) fail(QStringLiteral("oczekiwano wyrażenia stałego zamiast %1").arg(name), at);
        auto n = std::make_unique<Literal>();
        n->line = at;
        n->value = v;
        return n;
    }
    // Locals can be resolved at once because a function's declarations all stand before its body.
    const int slot = scope ? scope->cells.value(key, -1) : -1;
    if (slot >= 0) {
        if (type() == T::LParen) fail(QStringLiteral("%1 nie jest funkcją").arg(name), at);
        auto n = std::make_unique<LocalVar>();
        n->line = at;
        n->slot = slot;
        base = std::move(n);
    } else if (scope && scope->consts.contains(key)) {
        auto n = std::make_unique<Literal>();
        n->line = at;
        n->value = scope->consts.value(key);
        base = std::move(n);
    } else {
        auto n = std::make_unique<NameExpr>();
        n->line = at;
        // Could be a global, a constant, a function or a name of the host; bind decides.
        n->ref = newRef(name, at);
        if (accept(T::LParen)) {
            // Tells "F()" from "F", since args is empty for both. bind uses it to refuse
            // parentheses after a variable or constant.
            n->parens = true;
            n->args = parseArgs(T::RParen);
        }
        for (auto& a : n->args) n->depth = std::max(n->depth, a->depth + 1);
        // The node stays at this address when it moves into base or under an IndexExpr.
        callsToCheck.emplace_back(n.get(), at);
        base = std::move(n);
    }
    while (type() == T::LBracket) {
        const int il = line();
        next();
        auto n = std::make_unique<IndexExpr>();
        n->line = il;
        // Each pair of brackets wraps what was read so far: a[1][2] is an index of an index, while
        // a[1, 2] is one node with two indexes.
        n->base = std::move(base);
        n->indexes = parseArgs(T::RBracket);
        if (n->indexes.empty()) fail(QStringLiteral("oczekiwano indeksu"), il);
        n->depth = n->base->depth + 1;
        for (auto& a : n->indexes) n->depth = std::max(n->depth, a->depth + 1);
        base = std::move(n);
    }
    // Covers nested arguments and long runs of brackets alike, since both raise the depth of the
    // finished node.
    if (base->depth > kMaxExprDepth) fail(QStringLiteral("zbyt złożone wyrażenie"), at);
    return base;
}

// ---- binding ---------------------------------------------------------------------------------

void Parser::bindRef(NameRef& r)
{
    // Looks the name up in one unit and fills r only when it is found there. The units used by
    // that unit are not searched, so "uses" does not pass names on.
    auto fromUnit = [&r](Unit* u) {
        if (auto g = u->globalByKey.constFind(r.key); g != u->globalByKey.constEnd()) {
            r.kind = NameRef::Global;
            r.unit = u;
            r.index = g.value();
            r.type = u->globalTypes[g.value()];
            return true;
        }
        if (auto c = u->consts.constFind(r.key); c != u->consts.constEnd()) {
            r.kind = NameRef::Const;
            r.constValue = c.value();
            return true;
        }
        if (auto fn = u->functionByKey.constFind(r.key); fn != u->functionByKey.constEnd()) {
            r.kind = NameRef::Func;
            // Also holds for a function announced by "forward", because its body was moved into
            // this same object.
            r.func = fn.value();
            return true;
        }
        return false;
    };
    // The unit's own names come before those of the units it uses, and among these the one listed
    // last wins.
    if (fromUnit(unit)) return;
    for (auto it = unit->uses.rbegin(); it != unit->uses.rend(); ++it)
        if (fromUnit(*it)) return;
    Variant v;
    // All these units have been searched and no function scope is open, so what this can still
    // find is true, false, null and unassigned.
    if (constLookup(r.key, v)) {
        r.kind = NameRef::Const;
        r.constValue = v;
        return;
    }
    // An unknown name is no compile error: it is taken for one of the host's, and binding stays
    // null when the host is not asked.
    r.kind = NameRef::External;
    if (P.hostCalls && P.host.bind) r.binding = P.host.bind(r.name);
}

void Parser::bind()
{
    // An announced function without a body is refused at its own line before anything is bound to
    // it.
    for (auto& fn : unit->functions)
        if (fn->forward) fail(QStringLiteral("brak treści zapowiedzianej funkcji %1").arg(fn->name), fn->line);
    // Has to finish before the checks below, which depend on the kind of each name.
    for (auto& r : unit->names) bindRef(*r);
    for (auto& [n, at] : callsToCheck) {
        const NameRef& r = *n->ref;
        if (r.kind == NameRef::Func) {
            // The number must match exactly, as parameters cannot have default values. Calls to
            // names of the host are not counted here.
            if (n->args.size() != r.func->params.size())
                fail(QStringLiteral("niewłaściwa liczba argumentów w wywołaniu %1").arg(r.name), at);
        } else if (n->parens && (r.kind == NameRef::Global || r.kind == NameRef::Const)) {
            fail(QStringLiteral("%1 nie jest funkcją").arg(r.name), at);
        }
    }
    for (Target* t : targetsToCheck) {
        const NameRef& r = *t->ref;
        // Setting a function's result by its own name does not come here, because parseTargetName
        // gave it slot 0 and no NameRef.
        if (r.kind == NameRef::Const || r.kind == NameRef::Func)
            fail(QStringLiteral("nie można przypisać wartości do %1").arg(r.name), r.line);
        if (r.kind == NameRef::Global && !t->args.empty()) fail(QStringLiteral("%1 nie jest funkcją").arg(r.name), r.line);
        if (r.kind == NameRef::External && !t->indexes.empty()) {
            // Name[i] := v of a host name is the same as Name(i) := v.
            for (auto& e : t->indexes) t->args.push_back(std::move(e));
            // The moved elements are null now and must not remain as indexes. After this,
            // Name(1)[2] := v has the arguments 1 and 2.
            t->indexes.clear();
            if (t->args.size() > static_cast<size_t>(kMaxArgs)) fail(QStringLiteral("zbyt wiele argumentów"), r.line);
        }
    }
    // Only loop variables that are not local are on this list. A global of this unit or of a used
    // one is accepted.
    for (Target* t : forVars)
        if (t->ref->kind != NameRef::Global)
            fail(QStringLiteral("zmienną pętli musi być zadeklarowana zmienna"), t->ref->line);
}

} // namespace

Unit* parseUnit(Program::Impl& prog, const QString& source, int firstLine)
{
    auto unit = std::make_unique<Unit>();
    Unit* u = unit.get();
    // Added before it is read, which puts the main unit first and lets parseUses see it as still
    // being read. The pointer u stays valid when used units are added behind it.
    prog.units.push_back(std::move(unit));
    Parser parser(prog, tokenize(source, firstLine), u);
    parser.parseUnit();
    // Copied only now, when all globals have been declared and given their first values.
    u->globalsInit = u->globals;
    // From here on other units may use it without being taken for a cycle.
    u->reading = false;
    return u;
}

} // namespace pas::detail
