// Evaluation of the compiled tree, and the Program facade.
#include "declaration/script/PasAst.h"
#include "declaration/script/PasStack.h"

#include <pthread.h>

#include <algorithm>
#include <limits>

namespace pas {

// A line of 0 or less gives the message without the "Wiersz" prefix, which suits errors that
// belong to no line. The message is filled in last, so a "%1" inside it stays as it stands.
ScriptError::ScriptError(const QString& message, int line)
    : AppError(line > 0 ? QStringLiteral("Wiersz %1: %2").arg(line).arg(message) : message), FLine(line), FBare(message)
{
}

quint16 typeCodeOf(const QString& typeName)
{
    // Matching is done on the trimmed lower-case text. For an array the element type is what
    // follows the last " of ": "array of Word" leaves "word", whose code joined with ArrayFlag
    // gives 0x2012. An array without " of " is a plain variant, and an unknown element type makes
    // an array of variants.
    const QString t = typeName.trimmed().toLower();
    if (t.startsWith(QLatin1String("array"))) {
        const qsizetype of = t.lastIndexOf(QLatin1String(" of "));
        if (of < 0) return Variant::Any;
        const quint16 elem = typeCodeOf(t.mid(of + 4));
        return (elem & Variant::ArrayFlag) ? quint16(Variant::Any) : quint16(Variant::ArrayFlag | elem);
    }
    // Built once, on the first call. The keys must be written in lower case, because the name
    // looked up has been lowered.
    static const QHash<QString, quint16> table = {
        {QStringLiteral("integer"), Variant::Integer}, {QStringLiteral("longint"), Variant::Integer},
        {QStringLiteral("smallint"), Variant::SmallInt}, {QStringLiteral("shortint"), Variant::ShortInt},
        {QStringLiteral("byte"), Variant::Byte}, {QStringLiteral("word"), Variant::Word},
        {QStringLiteral("cardinal"), Variant::LongWord}, {QStringLiteral("longword"), Variant::LongWord},
        {QStringLiteral("int64"), Variant::Int64}, {QStringLiteral("uint64"), Variant::UInt64},
        {QStringLiteral("single"), Variant::Single}, {QStringLiteral("double"), Variant::Double},
        {QStringLiteral("real"), Variant::Double}, {QStringLiteral("extended"), Variant::Double},
        {QStringLiteral("currency"), Variant::CurrencyT},
        {QStringLiteral("tdatetime"), Variant::Date}, {QStringLiteral("tdate"), Variant::Date},
        {QStringLiteral("ttime"), Variant::Date}, {QStringLiteral("date"), Variant::Date},
        {QStringLiteral("boolean"), Variant::Boolean}, {QStringLiteral("bool"), Variant::Boolean},
        {QStringLiteral("wordbool"), Variant::Boolean}, {QStringLiteral("longbool"), Variant::Boolean},
        {QStringLiteral("string"), Variant::String}, {QStringLiteral("ansistring"), Variant::String},
        {QStringLiteral("widestring"), Variant::String}, {QStringLiteral("unicodestring"), Variant::String},
        {QStringLiteral("shortstring"), Variant::String}, {QStringLiteral("char"), Variant::String},
        {QStringLiteral("widechar"), Variant::String}, {QStringLiteral("ansichar"), Variant::String},
        {QStringLiteral("variant"), Variant::Any}, {QStringLiteral("olevariant"), Variant::Any},
    };
    return table.value(t, Variant::Any);
}

namespace detail {

bool stackNearlyFull()
{
    // The low end of the stack is asked for once per thread and then remembered, since this test
    // runs at each script function call. The stack grows downwards here, so the distance from the
    // current frame to the low end is the room left.
    thread_local const char* low = nullptr;
    thread_local std::size_t margin = 0;
    if (!low) {
        pthread_attr_t attr;
        void* addr = nullptr;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        if (!addr || size == 0) {
            // When the stack's bounds cannot be learned, a zero margin makes the answer false from
            // then on. The non-null marker keeps the thread from asking again.
            low = reinterpret_cast<const char*>(1);
            margin = 0;
        } else {
            low = static_cast<const char*>(addr);
            // The reserve is 256 KB, or half the stack when that is less: an 8 MB stack keeps 256
            // KB and a 128 KB stack keeps 64 KB. It has to hold whatever runs between two tests,
            // including the raising of the error.
            margin = std::min<std::size_t>(size / 2, 256 * 1024);
        }
    }
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return static_cast<std::size_t>(here - low) < margin;
}

// This never returns. Functions such as indexOf and callHost end with a call of it in place of a
// return statement.
void runtimeError(int line, const QString& message) { throw RuntimeError(message, line); }

namespace {

void checkLimits(const ExecutionLimits& l, int line)
{
    // Relaxed order is enough, because the flag is the sole thing read and no other data is handed
    // over with it.
    if (l.stop && l.stop->load(std::memory_order_relaxed))
        runtimeError(line, QStringLiteral("wykonywanie skryptu zostało przerwane"));
    if (l.steps > l.maxSteps)
        runtimeError(line, QStringLiteral("przekroczono limit %1 kroków wykonania skryptu").arg(l.maxSteps));
}

inline void tick(Frame& f, int line)
{
    // The limits are looked at on each 1024th step only, to keep statements cheap, so a run can
    // pass maxSteps by up to 1023 steps. With maxSteps at 1000 the error comes at step 1024.
    ExecutionLimits& l = *f.prog->limits;
    if ((++l.steps & 1023) == 0) checkLimits(l, line);
}

Variant convertTo(const Variant& v, const VarType& t)
{
    // Converts a value for storing in a variable, parameter or result of type t. A variant target
    // and a null value pass unchanged. A failed conversion raises VariantError without a line;
    // Stmt::run or callFunction adds the line.
    if (t.code == Variant::Any || v.isNull()) return v;
    if ((t.code & Variant::ArrayFlag) && t.high >= t.low && v.isArray()) {
        // a static array keeps its bounds
        Variant a = v.asType(t.code);
        // For array [1..3] this is 3, so only a three-item array is accepted, and its items are
        // then numbered from 1 whatever lower bound the source had.
        const qint64 n = static_cast<qint64>(t.high) - t.low + 1;
        if (static_cast<qint64>(a.arrayData().items.size()) != n)
            throw VariantError(QStringLiteral("niezgodna długość tablicy"));
        a.arrayDataForWrite().lowBound = t.low;
        return a;
    }
    return v.asType(t.code);
}

// Counted in UTF-16 units, so the largest text takes 128 MB. ChainExpr checks it after each
// addition, which stops a loop that keeps doubling a string.
constexpr qsizetype kMaxTextLength = 64 * 1024 * 1024;

void checkText(const Variant& v, int line)
{
    if (v.isString() && v.rawString().size() > kMaxTextLength) runtimeError(line, QStringLiteral("zbyt długi napis"));
}

qint64 indexOf(const Variant& container, const Variant& index, int line)
{
    // Turns the script's index into a position counted from 0. In an array whose lower bound is 1,
    // index 3 gives 2; strings count from 1, so index 1 gives 0. Errors quote the index as the
    // script gave it. Callers use the result without testing it again.
    const qint64 i = index.toInt64();
    if (container.isArray()) {
        const VariantArray& a = container.arrayData();
        const qint64 rel = i - a.lowBound;
        if (rel < 0 || rel >= static_cast<qint64>(a.items.size()))
            runtimeError(line, QStringLiteral("indeks %1 poza zakresem tablicy").arg(i));
        return rel;
    }
    if (container.isString()) {
        if (i < 1 || i > container.rawString().size())
            runtimeError(line, QStringLiteral("indeks %1 poza zakresem napisu").arg(i));
        return i - 1;
    }
    runtimeError(line, QStringLiteral("wartość typu %1 nie jest tablicą").arg(Variant::typeName(container.type())));
}

void storeIndexed(Variant& container, const std::vector<Variant>& idx, size_t k, const Variant& v, int line)
{
    // Writes v at idx[k] and the indexes after it, going one level deeper for each index. The
    // index is checked before this level is opened for writing. A string can only be the last
    // level, though it may itself be an item of an array.
    const qint64 rel = indexOf(container, idx[k], line);
    if (container.isArray()) {
        VariantArray& a = container.arrayDataForWrite();
        Variant& slot = a.items[static_cast<size_t>(rel)];
        if (k + 1 < idx.size()) {
            storeIndexed(slot, idx, k + 1, v, line);
        } else {
            // An item takes the array's element type, not the type of the value assigned. Nulls
            // and arrays of variants store the value as it is.
            slot = (a.elementType == Variant::Any || v.isNull()) ? v : v.asType(a.elementType);
        }
        return;
    }
    if (k + 1 < idx.size()) runtimeError(line, QStringLiteral("zbyt wiele indeksów"));
    // A string item is replaced by exactly one character: with s = 'abc', s[2] := 'x' gives 'axc',
    // while an empty or longer text is an error.
    const QString c = v.toString();
    if (c.size() != 1) runtimeError(line, QStringLiteral("oczekiwano jednego znaku"));
    QString s = container.rawString();
    s[rel] = c[0];
    container = Variant(std::move(s));
}

// The argument records of the host calls in progress on this thread, one per nesting level, kept for
// the next call: a record holds 67 texts and values, too many to build afresh for every call.
class ArgsLease {
public:
    ArgsLease()
    {
        // The pool holds pointers to the records, so it can grow for a deeper call while outer
        // leases keep using theirs. Leases must end in reverse order and on the thread that made
        // them, which holds as long as they are local variables.
        thread_local std::vector<std::unique_ptr<Args>> pool;
        thread_local size_t depth = 0;
        FDepth = &depth;
        if (pool.size() <= depth) pool.push_back(std::make_unique<Args>());
        FArgs = pool[depth++].get();
    }
    ~ArgsLease()
    {
        // Back to what a fresh record holds, so the next call sees nothing of this one. Only the slots
        // this call used (or a host widened it to) can hold anything.
        Args& a = *FArgs;
        // The larger of the two counts is taken, so a host that lowered Count still has its
        // original slots cleared. The clamp keeps a Count set outside 0..33 from reaching past the
        // arrays.
        const int used = std::clamp(std::max(FUsed, a.Count), 0, kMaxArgs);
        a.Count = 0;
        a.Identifier = QString();
        for (int i = 0; i < used; ++i) {
            if (!a.Names[i].isNull()) a.Names[i] = QString();
            if (a.Values[i].type() != Variant::Empty) a.Values[i] = Variant();
            a.Types[i] = 0;
        }
        --*FDepth;
    }
    // Takes count argument slots for this call.
    Args& use(int count)
    {
        // The count must not exceed kMaxArgs, since the callers fill the fixed arrays up to it. It
        // is kept in FUsed as well, because a host may change Count during the call.
        FUsed = count;
        FArgs->Count = count;
        return *FArgs;
    }
    ArgsLease(const ArgsLease&) = delete;
    ArgsLease& operator=(const ArgsLease&) = delete;

private:
    Args* FArgs;
    size_t* FDepth;
    int FUsed = 0;
};

Variant callHost(Frame& f, const NameRef& ref, const std::vector<ExprP>& args, int line)
{
    // Asks the host for the value of an undeclared name. The lease is taken before the arguments
    // are evaluated, so a host call inside an argument gets the next record and leaves this one
    // alone. Whatever the host changes in the arguments is not carried back to the script's
    // variables.
    Program::Impl& p = *f.prog;
    ArgsLease lease;
    Args& a = lease.use(static_cast<int>(args.size()));
    a.Identifier = ref.name;
    for (size_t i = 0; i < args.size(); ++i) {
        a.Values[i] = args[i]->eval(f);
        a.Types[i] = a.Values[i].type();
    }
    // A bound name is answered by its binding alone: when that gives false, getValue is not tried
    // and the name is reported as unknown.
    if (p.hostCalls && ref.binding) {
        Variant v;
        if (ref.binding->get(a, v)) return v;
    } else if (p.hostCalls && p.host.getValue) {
        Variant v;
        if (p.host.getValue(ref.name, a, v)) return v;
    }
    runtimeError(line, QStringLiteral("nieznany identyfikator \"%1\"").arg(ref.name));
}

void storeVariable(Frame& f, const ExprP& e, const Variant& v)
{
    // Carries the final value of a "var" parameter back to the variable given for it, converted to
    // that variable's own type. Only a local or a unit variable can take it; for any other
    // expression nothing is stored.
    if (auto* l = dynamic_cast<const LocalVar*>(e.get())) {
        f.cells[l->slot] = convertTo(v, f.fn->slotTypes[l->slot]);
    } else if (auto* n = dynamic_cast<const NameExpr*>(e.get()); n && n->ref->kind == NameRef::Global) {
        n->ref->unit->globals[n->ref->index] = convertTo(v, n->ref->type);
    }
}

} // namespace

Variant VarType::zero() const
{
    // The starting value of a variable of this type. An array [1..3] of integers starts as three
    // zeros with lower bound 1; an array without bounds (high below low) starts with no items.
    // Masking with 0xFFF takes the array flag off, so 0x2003 leaves element type 3.
    if (code & Variant::ArrayFlag) {
        const quint16 elem = code & 0xFFF;
        VarType e;
        e.code = elem;
        const qint64 n = high >= low ? static_cast<qint64>(high) - low + 1 : 0;
        return Variant::array(std::vector<Variant>(static_cast<size_t>(n), e.zero()), elem, low);
    }
    switch (code) {
    case Variant::Any: return Variant();
    case Variant::Boolean: return Variant(false);
    case Variant::String: case Variant::UString: return Variant(QString(QLatin1String("")));
    case Variant::Single: case Variant::Double: return Variant(0.0).asType(code);
    case Variant::CurrencyT: return Variant(Currency{0});
    case Variant::Date: return Variant::date(0);
    default: return Variant::isIntegerType(code) ? Variant::integer(0, code) : Variant();
    }
}

Flow Stmt::run(Frame& f) const
{
    // Statements are run through here and not by exec directly: this counts the step and gives
    // errors of Variant operations the statement's line. A RuntimeError already raised inside
    // passes unchanged, so the innermost statement's line is the one reported. The host's errors
    // pass as well.
    tick(f, line);
    try {
        return exec(f);
    } catch (const VariantError& e) {
        runtimeError(line, e.message());
    } catch (const std::bad_alloc&) {
        runtimeError(line, QStringLiteral("brak pamięci"));
    }
}

Variant callFunction(Program::Impl& prog, const Function& fn, std::vector<Variant>& args, int line)
{
    // Runs one script function in cells of its own: cell 0 is the result, cells 1 and up are the
    // parameters, and the locals follow. The cells are copied from slotInit, so nothing is left
    // over from an earlier call. Exit needs no handling after the body, because the result is
    // already in cell 0.
    ExecutionLimits& l = *prog.limits;
    // Two guards are needed: maxDepth counts calls, but deeply nested statements can use up the
    // stack at a much smaller depth.
    if (l.depth >= l.maxDepth || stackNearlyFull())
        runtimeError(line, QStringLiteral("przekroczono dopuszczalną głębokość wywołań (%1)").arg(fn.name));
    if (args.size() != fn.params.size())
        runtimeError(line, QStringLiteral("niewłaściwa liczba argumentów funkcji %1").arg(fn.name));
    std::vector<Variant> cells(fn.slotInit);
    try {
        for (size_t i = 0; i < args.size(); ++i) cells[i + 1] = convertTo(args[i], fn.params[i].type);
    } catch (const VariantError& e) {
        runtimeError(line, e.message());
    }
    Frame fr{&prog, fn.unit, cells.data(), &fn};
    ++l.depth;
    // The depth is lowered when an error is thrown too. Otherwise it would stay above 0 after a
    // failed run, and the step count, reset only at depth 0, would never start afresh.
    struct Leave { int& d; ~Leave() { --d; } } leave{l.depth};
    fn.body->run(fr);
    // Reached only when the body ended without an error, so a failed call leaves the caller's
    // arguments as they were.
    for (size_t i = 0; i < args.size(); ++i)
        if (fn.params[i].byRef) args[i] = cells[i + 1];
    return cells[0];
}

// ---- expressions ----

Variant NameExpr::eval(Frame& f) const
{
    switch (ref->kind) {
    case NameRef::Global: return ref->unit->globals[ref->index];
    case NameRef::Const: return ref->constValue;
    case NameRef::Func: {
        // Arguments are evaluated from left to right. callFunction puts the final "var" values
        // into this list, and storeVariable then passes them on to the caller's variables. A
        // variable given for two "var" parameters ends with the value of the later one.
        std::vector<Variant> values;
        values.reserve(args.size());
        for (auto& a : args) values.push_back(a->eval(f));
        // Also checks that the number of arguments matches the parameters, which the loop below
        // relies on when it indexes params.
        Variant r = callFunction(*f.prog, *ref->func, values, line);
        for (size_t i = 0; i < args.size(); ++i)
            if (ref->func->params[i].byRef) storeVariable(f, args[i], values[i]);
        return r;
    }
    case NameRef::External: return callHost(f, *ref, args, line);
    default: runtimeError(line, QStringLiteral("nieznany identyfikator \"%1\"").arg(ref->name));
    }
}

Variant IndexExpr::eval(Frame& f) const
{
    // Each index narrows the value by one level, so a[2][1] first takes item 2 and then indexes
    // that. Indexing a string gives a text of one character.
    Variant v = base->eval(f);
    for (auto& e : indexes) {
        const Variant i = e->eval(f);
        const qint64 rel = indexOf(v, i, line);
        if (v.isArray()) {
            // The item is copied out first, because it lives inside v and assigning to v directly
            // could destroy it while it is being read.
            Variant item = v.arrayData().items[static_cast<size_t>(rel)];
            v = std::move(item);
        } else {
            v = Variant(QString(v.rawString()[rel]));
        }
    }
    return v;
}

Variant UnaryExpr::eval(Frame& f) const
{
    const Variant v = operand->eval(f);
    switch (op) {
    case Neg: return Variant::negate(v);
    case Not: return Variant::logicalNot(v);
    default:
        // For an operator other than Neg and Not, a text becomes a number and other values stay as
        // they are.
        if (v.isString()) return Variant(v.toDouble());
        return v;
    }
}

namespace {
constexpr qint64 kMaxSetLength = 1'000'000;

bool isChar(const Variant& v) { return v.isString() && v.rawString().size() == 1; }

// Values of a range a..b: integers, or single characters.
void expandRange(const Variant& a, const Variant& b, std::vector<Variant>& out, int line)
{
    if (isChar(a) && isChar(b)) {
        // The counter is an int because a 16-bit one would wrap after U+FFFF and never pass the
        // upper end.
        for (int c = a.rawString()[0].unicode(); c <= b.rawString()[0].unicode(); ++c)
            out.push_back(Variant(QString(QChar(static_cast<char16_t>(c)))));
        return;
    }
    // A reversed range adds nothing. The size is tested before filling: on an empty list
    // 1..1000000 has a difference of 999999 and passes, while 0..1000000 is refused.
    const qint64 lo = a.toInt64(), hi = b.toInt64();
    if (hi >= lo && (hi - lo >= kMaxSetLength || static_cast<qint64>(out.size()) + (hi - lo) >= kMaxSetLength))
        runtimeError(line, QStringLiteral("zbyt duży zbiór"));
    for (qint64 i = lo; i <= hi; ++i) out.push_back(Variant::integer(i, (i >= INT32_MIN && i <= INT32_MAX) ? Variant::Integer : Variant::Int64));
}

bool inElements(Frame& f, const Variant& v, const std::vector<SetElement>& elements)
{
    // Elements are evaluated one at a time until one matches, so calls in later elements are not
    // made. A range is settled by two comparisons without being expanded, so it may be wider than
    // kMaxSetLength.
    for (const SetElement& e : elements) {
        const Variant lo = e.low->eval(f);
        if (!e.high) {
            if (Variant::compare(Variant::Cmp::Eq, v, lo)) return true;
            continue;
        }
        const Variant hi = e.high->eval(f);
        if (Variant::compare(Variant::Cmp::Ge, v, lo) && Variant::compare(Variant::Cmp::Le, v, hi)) return true;
    }
    return false;
}
} // namespace

Variant SetLiteral::eval(Frame& f) const
{
    // Builds the set as an array, with ranges written out: [1, 3..5] becomes 1, 3, 4, 5.
    // Duplicates are kept.
    std::vector<Variant> items;
    items.reserve(elements.size());
    for (const SetElement& e : elements) {
        Variant lo = e.low->eval(f);
        if (!e.high) {
            items.push_back(std::move(lo));
            if (static_cast<qint64>(items.size()) > kMaxSetLength) runtimeError(line, QStringLiteral("zbyt duży zbiór"));
            continue;
        }
        expandRange(lo, e.high->eval(f), items, line);
    }
    return Variant::array(std::move(items));
}

Variant ChainExpr::eval(Frame& f) const
{
    // Applies the links from left to right to one running value: 10 - 3 - 2 goes from 10 to 7 to
    // 5. A break in the switch ends only the current link, and the next one still runs.
    Variant acc = first->eval(f);
    for (const Link& l : links) {
        switch (l.kind) {
        case Arith: {
            const Variant r = l.operand->eval(f);
            acc = Variant::binary(l.op, acc, r);
            if (l.op == Variant::Op::Add) checkText(acc, line);
            break;
        }
        case And:
            // The right side is skipped only when the running value is a Boolean that already
            // decides the result, so calls in it are not made. With any other type both sides are
            // evaluated and combined by Variant::binary.
            if (acc.isBool() && !acc.toBool()) break;   // stays False
            acc = Variant::binary(Variant::Op::And, acc, l.operand->eval(f));
            break;
        case Or:
            if (acc.isBool() && acc.toBool()) break;   // stays True
            acc = Variant::binary(Variant::Op::Or, acc, l.operand->eval(f));
            break;
        case Compare: {
            const Variant r = l.operand->eval(f);
            acc = Variant(Variant::compare(l.cmp, acc, r));
            break;
        }
        case In: {
            // A set written in place is tested element by element, without building the array that
            // SetLiteral::eval would make.
            if (auto* s = dynamic_cast<const SetLiteral*>(l.operand.get())) {
                acc = Variant(inElements(f, acc, s->elements));
                break;
            }
            const Variant s = l.operand->eval(f);
            if (!s.isArray()) runtimeError(line, QStringLiteral("po \"in\" oczekiwano zbioru"));
            bool found = false;
            for (const Variant& item : s.arrayData().items)
                if (Variant::compare(Variant::Cmp::Eq, acc, item)) { found = true; break; }
            acc = Variant(found);
            break;
        }
        }
    }
    return acc;
}

// ---- statements ----

Flow Compound::exec(Frame& f) const
{
    for (const StmtP& s : body) {
        const Flow fl = s->run(f);
        // Break, Continue and Exit all cut the block short and are handed up until a loop or the
        // function call deals with them.
        if (fl != Flow::Normal) return fl;
    }
    return Flow::Normal;
}

Variant Target::load(Frame& f) const
{
    // Gives the whole variable, without applying the indexes. For a name that is neither a local
    // nor a unit variable the result is empty and the host is not asked.
    if (slot >= 0) return f.cells[slot];
    if (ref->kind == NameRef::Global) return ref->unit->globals[ref->index];
    return Variant();
}

bool Target::store(Frame& f, const Variant& v, int line) const
{
    std::vector<Variant> idx;
    idx.reserve(indexes.size());
    // The indexes are evaluated before the variable is located, since they may run script
    // functions that change it.
    for (auto& e : indexes) idx.push_back(e->eval(f));
    Variant* place = nullptr;
    const VarType* type = nullptr;
    if (slot >= 0) {
        place = &f.cells[slot];
        type = &localType;
    } else if (ref->kind == NameRef::Global) {
        place = &ref->unit->globals[ref->index];
        type = &ref->type;
    }
    if (place) {
        if (idx.empty()) *place = convertTo(v, *type);
        else storeIndexed(*place, idx, 0, v, line);
        return true;
    }
    Program::Impl& p = *f.prog;
    ArgsLease lease;
    Args& a = lease.use(static_cast<int>(args.size()));
    a.Identifier = ref->name;
    for (size_t i = 0; i < args.size(); ++i) {
        a.Values[i] = args[i]->eval(f);
        a.Types[i] = a.Values[i].type();
    }
    // There is no way to return false from here: the host takes the value or the error is raised.
    if (p.hostCalls && p.host.setValue && p.host.setValue(ref->name, a, v)) return true;
    runtimeError(line, QStringLiteral("nie można przypisać wartości do \"%1\"").arg(ref->name));
}

Flow AssignStmt::exec(Frame& f) const
{
    // The value is evaluated before the indexes of the target, which matters when both call
    // functions with effects.
    const Variant v = value->eval(f);
    target.store(f, v, line);
    return Flow::Normal;
}

Flow CallStmt::exec(Frame& f) const
{
    call->eval(f);
    return Flow::Normal;
}

Flow IfStmt::exec(Frame& f) const
{
    if (cond->eval(f).toBool()) return then->run(f);
    if (otherwise) return otherwise->run(f);
    return Flow::Normal;
}

Flow WhileStmt::exec(Frame& f) const
{
    // Continue and a normal end both lead back to the condition. The body's own run counts a step
    // each turn, so the step limit and the stop flag reach an endless loop.
    while (cond->eval(f).toBool()) {
        const Flow fl = body->run(f);
        if (fl == Flow::Break) break;
        if (fl == Flow::Exit) return fl;
    }
    return Flow::Normal;
}

Flow RepeatStmt::exec(Frame& f) const
{
    for (;;) {
        // The turn is counted here because the body may hold no statements, and then nothing else
        // in the loop would count.
        tick(f, line);
        for (const StmtP& s : body) {
            const Flow fl = s->run(f);
            if (fl == Flow::Break) return Flow::Normal;
            if (fl == Flow::Exit) return fl;
            // Continue leaves only the inner loop, so the "until" condition is still tested.
            if (fl == Flow::Continue) break;
        }
        if (cond->eval(f).toBool()) return Flow::Normal;
    }
}

Flow ForStmt::exec(Frame& f) const
{
    // Both bounds are evaluated once. The count is kept in i, so a script that assigns to the loop
    // variable does not change the number of turns. When the range is empty the variable is not
    // touched.
    const qint64 a = from->eval(f).toInt64();
    const qint64 b = to->eval(f).toInt64();
    if (down ? a < b : a > b) return Flow::Normal;
    for (qint64 i = a;; down ? --i : ++i) {
        var.store(f, Variant::integer(i, (i >= INT32_MIN && i <= INT32_MAX) ? Variant::Integer : Variant::Int64), line);
        const Flow fl = body->run(f);
        if (fl == Flow::Break) break;
        if (fl == Flow::Exit) return fl;
        // Tested before stepping, so a bound at the end of the 64-bit range does not overflow.
        // After "for i := 1 to 3" the variable stays at 3 unless the body changed it.
        if (i == b) break;
    }
    return Flow::Normal;
}

Flow CaseStmt::exec(Frame& f) const
{
    // The selector is evaluated once and the first branch that matches wins; its flow goes
    // straight to the caller, so a Break inside it ends the loop around the case.
    const Variant v = selector->eval(f);
    for (const CaseBranch& b : branches)
        if (inElements(f, v, b.labels)) return b.body->run(f);
    for (const StmtP& s : otherwise) {
        const Flow fl = s->run(f);
        if (fl != Flow::Normal) return fl;
    }
    return Flow::Normal;
}

Flow ExitStmt::exec(Frame& f) const
{
    // A value given to exit becomes the result, converted to the function's type. Without one,
    // whatever Result holds so far is returned.
    if (value) f.cells[0] = convertTo(value->eval(f), f.fn->slotTypes[0]);
    return Flow::Exit;
}

} // namespace detail

// ---- Program ---------------------------------------------------------------------------------

using namespace detail;

Program::Program() : d(std::make_unique<Impl>()) {}
Program::~Program() = default;

// To be set before compile, because bind is asked while the names are being compiled.
void Program::setHost(Host host) { d->host = std::move(host); }
// Must not be null: tick and the calls use the limits without a test.
void Program::setLimits(std::shared_ptr<ExecutionLimits> limits) { d->limits = std::move(limits); }
const std::shared_ptr<ExecutionLimits>& Program::limits() const { return d->limits; }
void Program::setHostCallsEnabled(bool on) { d->hostCalls = on; }
bool Program::hostCallsEnabled() const { return d->hostCalls; }

void Program::clear()
{
    d->units.clear();
    d->infos.clear();
    d->infoByKey.clear();
    d->unitDepth = 0;
    // The remembered function points into the units just dropped, so it has to go with them.
    d->lastCallName.clear();
    d->lastCallFn = nullptr;
}

bool Program::isCompiled() const { return d->main() != nullptr; }
int Program::unitCount() const { return static_cast<int>(d->units.size()); }

void Program::resetGlobals()
{
    for (auto& u : d->units) u->globals = u->globalsInit;
}
QString Program::unitName() const { return d->main() ? d->main()->name : QString(); }

void Program::compile(const QString& source, int firstLine)
{
    clear();
    try {
        parseUnit(*d, source, firstLine);
    } catch (...) {
        // Whatever was raised, a half-read unit is not left behind for later calls to find.
        clear();
        throw;
    }
    for (auto& fn : d->main()->functions) {
        FunctionInfo info;
        info.Name = fn->name;
        info.IsFunction = fn->isFunction;
        info.ResultType = fn->isFunction ? fn->result.code : quint16(Variant::Empty);
        info.ResultTypeName = fn->isFunction ? fn->result.name : QString();
        for (const Param& p : fn->params) info.Params.push_back(ParamInfo{p.name, p.type.name, p.type.code, p.byRef});
        // The number of infos before the insertion is the position the new one will take.
        d->infoByKey.insert(fn->key, static_cast<int>(d->infos.size()));
        d->infos.push_back(std::move(info));
    }
}

const FunctionInfo* Program::findFunction(const QString& name) const
{
    const int i = d->infoByKey.value(name.toLower(), -1);
    return i < 0 ? nullptr : &d->infos[static_cast<size_t>(i)];
}

std::vector<FunctionInfo> Program::functions() const { return d->infos; }

Program::FunctionRef Program::resolve(const QString& name) const
{
    Unit* u = d->main();
    const Function* fn = u ? u->functionByKey.value(name.toLower(), nullptr) : nullptr;
    const FunctionInfo* info = findFunction(name);
    return fn && info ? FunctionRef{fn, info} : FunctionRef{};
}

namespace {

const Function& functionNamed(Program::Impl& p, const QString& name)
{
    // Calls that repeat the same spelling skip the lookup by lower-case key. The pointer is good
    // until clear, which resets it.
    if (p.lastCallFn && name == p.lastCallName) return *p.lastCallFn;
    Unit* u = p.main();
    const Function* fn = u ? u->functionByKey.value(name.toLower(), nullptr) : nullptr;
    if (!fn) throw RuntimeError(QStringLiteral("nie znaleziono funkcji %1").arg(name), 0);
    p.lastCallName = name;
    p.lastCallFn = fn;
    return *fn;
}

Variant callWithArgs(Program::Impl& p, const Function& fn, Args& args)
{
    if (args.Count < 0 || args.Count > kMaxArgs) throw RuntimeError(QStringLiteral("niewłaściwa liczba argumentów"), 0);
    ExecutionLimits& l = *p.limits;
    // Only an outermost call starts a new step count. A library function called from a running
    // script, with the same limits, goes on counting against that run.
    if (l.depth == 0) l.steps = 0;
    // The call works on copies. Afterwards "var" parameters bring back their final values, while
    // the other arguments return as they were given, and the type codes are set again to match.
    std::vector<Variant> values(args.Values.begin(), args.Values.begin() + args.Count);
    Variant r = callFunction(p, fn, values, fn.line);
    for (int i = 0; i < args.Count; ++i) {
        args.Values[i] = values[static_cast<size_t>(i)];
        args.Types[i] = args.Values[i].type();
    }
    return r;
}

} // namespace

Variant Program::call(const QString& name)
{
    const Function& fn = functionNamed(*d, name);
    ExecutionLimits& l = *d->limits;
    if (l.depth == 0) l.steps = 0;
    std::vector<Variant> none;
    return callFunction(*d, fn, none, fn.line);
}

Variant Program::call(const QString& name, Args& args) { return callWithArgs(*d, functionNamed(*d, name), args); }

Variant Program::call(const FunctionRef& fn, Args& args)
{
    if (!fn) throw RuntimeError(QStringLiteral("nie znaleziono funkcji"), 0);
    return callWithArgs(*d, *static_cast<const Function*>(fn.fn), args);
}

} // namespace pas
