/*
 * Runs a main script together with a library script and a register of native functions, compiling
 * each text only when it has changed. Run starts with Compile, which builds "LibUnit" before
 * "MainUnit", because the names in the main unit are bound to what the library and the register
 * hold at that moment. Names the scripts do not declare come back through the callbacks set in
 * Connect, where arguments are checked and converted before a function is called. Both programs
 * share one set of limits. Failures of a script end up as texts in the error list, and Run then
 * gives an empty Variant.
 */
#include "declaration/script/UVYRPasInterpreter.h"

#include "lib/foundation/FolderNames.h"
#include "platform/TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// The one order by which the register is sorted and searched. Sorting by any other rule would make
// the binary searches miss entries.
int compareNames(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }

QStringList readNonBlankLines(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened looks the same to the caller as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Include files are written by hand in either coding.
    QString text = TextEncoding::toUnicode(f.readAll(), {TextEncoding::Utf8When::Valid});
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) out << line;
    return out;
}

Variant defaultOf(quint16 type)
{
    // The value of a registered function that has no getter. Types other than Boolean and String
    // give a zero of type Byte, not of their own type.
    if (type == Variant::Boolean) return Variant(false);
    if (type == Variant::String) return Variant(QString(QLatin1String("")));
    return Variant::integer(0, Variant::Byte);
}

} // namespace

// ---- published methods ------------------------------------------------------------------------

const TPublishedMethod* TVYRPublishedObject::MethodAddress(const QString& Name) const
{
    // The pointer leads into the table, so it is good only until the next PublishGet or
    // PublishSet.
    auto it = FMethods.constFind(Name.toLower());
    return it == FMethods.constEnd() ? nullptr : &it.value();
}

void TVYRPublishedObject::PublishGet(const QString& Name, TExternalGetFunction Method)
{
    // The getter and the setter of a name share one entry, so publishing one keeps the other.
    FMethods[Name.toLower()].Get = std::move(Method);
}

void TVYRPublishedObject::PublishSet(const QString& Name, TExternalSetFunction Method)
{
    FMethods[Name.toLower()].Set = std::move(Method);
}

// ---- register ---------------------------------------------------------------------------------

size_t TVYRExternalFunctionRegister::LowerBound(const QString& Name) const
{
    // Gives the position of the first function whose name is not smaller, which is both where a
    // name starts and where it would be inserted. For a name after all others it is the size of
    // the list, so callers must test it before indexing.
    auto it = std::lower_bound(FList.begin(), FList.end(), Name,
                               [](const std::unique_ptr<TRExternalFunction>& f, const QString& n) {
                                   return compareNames(f->FunctionName, n) < 0;
                               });
    return static_cast<size_t>(it - FList.begin());
}

TRExternalFunction* TVYRExternalFunctionRegister::Enter(const QString& Name, quint16 ResultType,
                                                        const std::vector<quint16>& ArgTypes)
{
    // The list owns the function and the raw pointer is lent. Because the list holds pointers, an
    // entry keeps its address when others are inserted, and FListOrg and the bindings can refer to
    // it.
    auto f = std::make_unique<TRExternalFunction>();
    f->FunctionName = Name;
    f->FunctionNameOrg = Name;
    f->ResultType = ResultType;
    f->ArgsTypes = ArgTypes;
    TRExternalFunction* raw = f.get();
    // Before the functions already present under that name, so the newest overload is tried first.
    FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(LowerBound(Name)), std::move(f));
    return raw;
}

void TVYRExternalFunctionRegister::Add(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
                                       TExternalGetFunction GetFunction, TExternalSetFunction SetFunction)
{
    // A changed version makes bindings compiled earlier look their name up afresh, so they notice
    // new overloads.
    ++FVersion;
    // Names may list several names at once: "Foo,Bar" enters two functions with the same types and
    // the same getter and setter.
    for (const QString& name : TVYRPasInterpreter::SplitCommaText(Names)) {
        TRExternalFunction* f = Enter(name, ResultType, ArgTypes);
        f->GetFunction = GetFunction;
        f->SetFunction = SetFunction;
        // FListOrg is a second list, sorted by FunctionNameOrg, which does not own its entries.
        // The loop below only sets flags, so the position found here still holds for the
        // insertion.
        auto pos = std::lower_bound(FListOrg.begin(), FListOrg.end(), name, [](TRExternalFunction* g, const QString& n) {
            return compareNames(g->FunctionNameOrg, n) < 0;
        });
        for (auto it = pos; it != FListOrg.end() && compareNames((*it)->FunctionNameOrg, name) == 0; ++it) {
            (*it)->IsOverloaded = true;
            f->IsOverloaded = true;
        }
        FListOrg.insert(pos, f);
    }
}

void TVYRExternalFunctionRegister::AddGlobal(const QString& Names, quint16 ResultType,
                                             const std::vector<quint16>& ArgTypes,
                                             TGlobalExternalGetFunction GetFunction,
                                             TGlobalExternalSetFunction SetFunction)
{
    ++FVersion;
    for (const QString& name : TVYRPasInterpreter::SplitCommaText(Names)) {
        TRExternalFunction* f = Enter(name, ResultType, ArgTypes);
        f->GetGlobalFunction = GetFunction;
        f->SetGlobalFunction = SetFunction;
        // Overloads are found by going through the whole list, leaving out the new entry itself.
        for (auto& g : FList)
            if (g.get() != f && compareNames(g->FunctionName, name) == 0) {
                g->IsOverloaded = true;
                f->IsOverloaded = true;
            }
    }
}

TRExternalFunction* TVYRExternalFunctionRegister::ItemByFunctionName(const QString& FName) const
{
    // Of several functions with the same name this gives the first one in the list, which is where
    // trying the overloads starts.
    const size_t i = LowerBound(FName);
    if (i < FList.size() && compareNames(FList[i]->FunctionName, FName) == 0) return FList[i].get();
    return nullptr;
}

int TVYRExternalFunctionRegister::IndexOf(const TRExternalFunction* Item) const
{
    if (!Item) return -1;
    // Jumps to the first entry with the name and walks along the equal names until the very same
    // object is met. Comparing names alone could return another overload.
    for (size_t i = LowerBound(Item->FunctionName); i < FList.size(); ++i) {
        if (FList[i].get() == Item) return static_cast<int>(i);
        if (compareNames(FList[i]->FunctionName, Item->FunctionName) != 0) break;
    }
    return -1;
}

TRExternalFunction* TVYRExternalFunctionRegister::NextItem(const TRExternalFunction* Item) const
{
    const int i = IndexOf(Item);
    if (i < 0 || i + 1 >= Count()) return nullptr;
    TRExternalFunction* n = FList[static_cast<size_t>(i + 1)].get();
    return n->FunctionName == Item->FunctionName ? n : nullptr;
}

TRExternalFunction* TVYRExternalFunctionRegister::PrevItem(const TRExternalFunction* Item) const
{
    const int i = IndexOf(Item);
    if (i <= 0) return nullptr;
    TRExternalFunction* p = FList[static_cast<size_t>(i - 1)].get();
    return p->FunctionName == Item->FunctionName ? p : nullptr;
}

void TVYRExternalFunctionRegister::Refresh()
{
    // Puts the list back in order when names in it have been changed, as the binary searches need.
    // The sort is stable, so overloads are still tried in the same order.
    ++FVersion;
    std::stable_sort(FList.begin(), FList.end(), [](const auto& a, const auto& b) {
        return compareNames(a->FunctionName, b->FunctionName) < 0;
    });
}

// ---- the wrapper ------------------------------------------------------------------------------

// The answer for one undeclared name, worked out when the unit was compiled: the "LibUnit" function of
// that name, or the register's functions of that name in the order they are tried. It stands while
// "LibUnit" and the register stay as they were; otherwise the name is looked up afresh.
class TVYRPasInterpreter::Binding : public pas::HostBinding {
public:
    // Notes the versions of the library and the register at this moment; get compares them to
    // learn whether the stored function or candidates still hold. The owner is kept by reference
    // and must outlive the binding.
    Binding(TVYRPasInterpreter& owner, QString name, pas::Program::FunctionRef lib,
            std::vector<TRExternalFunction*> candidates)
        : FOwner(owner), FName(std::move(name)), FLib(lib), FCandidates(std::move(candidates)),
          FLibVersion(owner.FLibVersion), FRegisterVersion(owner.FRegister.Version())
    {
    }

    bool get(pas::Args& args, Variant& value) override
    {
        TVYRPasInterpreter& o = FOwner;
        // GetValue asks OnGetValue before the register, so a binding to register functions must
        // take the full path while that callback is set. A library function comes before the
        // callback and does not need this.
        if (FLibVersion != o.FLibVersion || FRegisterVersion != o.FRegister.Version() || (!FLib && o.OnGetValue))
            return o.GetValue(FName, args, value);
        if (FLib) {
            // The messages about the arguments are listed by then, and the exception ends the
            // script at this call.
            if (!o.ValidateLibArguments(*FLib.info, args)) throw pas::AbortError();
            value = o.FLibProgram.call(FLib, args);
            return true;
        }
        // The arguments are this call's own, so they are converted in place.
        TRExternalFunction* f = o.ValidateCandidates(FCandidates, args);
        // The script's run then reports the name as an unknown identifier, after the reasons have
        // been listed.
        if (!f) return false;
        CallGet(*f, value, args);
        return true;
    }

private:
    TVYRPasInterpreter& FOwner;
    QString FName;
    pas::Program::FunctionRef FLib;   // the "LibUnit" function of the name, when it is one
    std::vector<TRExternalFunction*> FCandidates;
    quint64 FLibVersion;
    quint64 FRegisterVersion;
};

TVYRPasInterpreter::TVYRPasInterpreter(void*) : FLimits(std::make_shared<pas::ExecutionLimits>())
{
    FMainProgram = NewProgram();
    Connect(FLibProgram);
}

void TVYRPasInterpreter::Connect(pas::Program& Program)
{
    pas::Host host;
    // The callbacks hold a pointer to this interpreter, so a connected program must not be run
    // once the interpreter is gone.
    host.getValue = [this](const QString& n, pas::Args& a, Variant& v) { return GetValue(n, a, v); };
    host.setValue = [this](const QString& n, pas::Args& a, const Variant& v) { return SetValue(n, a, v); };
    host.unitSource = [this](const QString& u, QString& s) { return UnitSource(u, s); };
    host.bind = [this](const QString& n) { return BindName(n); };
    Program.setHost(std::move(host));
    // Sharing one object makes steps and depth count across both programs: a library function
    // called from the main script uses up the main script's budget.
    Program.setLimits(FLimits);
}

std::shared_ptr<pas::Program> TVYRPasInterpreter::NewProgram()
{
    auto p = std::make_shared<pas::Program>();
    Connect(*p);
    return p;
}

std::shared_ptr<pas::HostBinding> TVYRPasInterpreter::BindName(const QString& Name)
{
    // The library is asked first, so its function hides a registered one of the same name, as it
    // does in GetValue.
    if (FLibProgram.isCompiled())
        if (const pas::Program::FunctionRef lib = FLibProgram.resolve(Name))
            return std::make_shared<Binding>(*this, Name, lib, std::vector<TRExternalFunction*>{});
    std::vector<TRExternalFunction*> candidates;
    for (TRExternalFunction* f = FRegister.ItemByFunctionName(Name); f; f = FRegister.NextItem(f)) candidates.push_back(f);
    // An unknown name is reported by the lookup at the run, as it always was.
    if (candidates.empty()) return nullptr;
    return std::make_shared<Binding>(*this, Name, pas::Program::FunctionRef{}, std::move(candidates));
}

TVYRPasInterpreter::~TVYRPasInterpreter() = default;

QString TVYRPasInterpreter::TextOf(const QStringList& Lines)
{
    QString s;
    // Each line gets a line end, the last one too: the lines a and b make "a\r\nb\r\n".
    // Comparisons of scripts rest on this form.
    for (const QString& l : Lines) {
        s += l;
        s += QLatin1String("\r\n");
    }
    return s;
}

QString TVYRPasInterpreter::UnitText(const QString& UnitName, const QStringList& Lines)
{
    return QStringLiteral("unit ") + UnitName + QStringLiteral(";\r\n") + TextOf(Lines) + QStringLiteral("end.");
}

bool TVYRPasInterpreter::Unchanged(const QStringList& Lines, const std::optional<QStringList>& Old)
{
    // Without stored lines the script counts as changed. The tests then go from cheap to dear:
    // shared data, line by line, and last the joined text.
    if (!Old) return false;
    // A list still sharing its data with the compiled one was not touched (any edit would have copied it).
    if (Lines.constData() == Old->constData() && Lines.size() == Old->size()) return true;
    if (Lines.size() == Old->size()) {
        bool same = true;
        for (qsizetype i = 0; i < Lines.size() && same; ++i) same = Lines[i] == (*Old)[i];
        if (same) return true;
    }
    // Lines cut differently may still make the same text.
    return TextOf(Lines) == TextOf(*Old);
}

bool TVYRPasInterpreter::ModifiedLib() const { return !Unchanged(PasLIB, FPasLibOldLines); }

// A changed library counts as well, since the main unit is bound to the library's functions and
// must be compiled again with it.
bool TVYRPasInterpreter::Modified() const { return !Unchanged(Pas, FPasOldLines) || ModifiedLib(); }

void TVYRPasInterpreter::SetModified(bool Value)
{
    // Dropping the stored lines forces the next compilation. Storing the present ones declares
    // them compiled, so false is to be passed only when the compiled program matches Pas.
    if (Value) FPasOldLines.reset();
    else FPasOldLines = Pas;
}

void TVYRPasInterpreter::SetModifiedLib(bool Value)
{
    if (Value) FPasLibOldLines.reset();
    else FPasLibOldLines = PasLIB;
}

void TVYRPasInterpreter::SetPas(const QStringList& Lines)
{
    // Compared as joined text, so the same script cut into lines differently does not cause a new
    // compilation.
    const bool differs = TextOf(Lines) != TextOf(Pas);
    Pas = Lines;
    if (differs) SetModified(true);
}

void TVYRPasInterpreter::SetPasLIB(const QStringList& Lines)
{
    const bool differs = TextOf(Lines) != TextOf(PasLIB);
    PasLIB = Lines;
    if (differs) SetModifiedLib(true);
}

QStringList TVYRPasInterpreter::LinesOf(const QString& Text)
{
    if (Text.isEmpty()) return {};
    QString t = Text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One closing line end does not make an extra empty line: "a\r\nb\r\n" gives a and b. A second
    // one would, because only one is cut off.
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    return t.split(QLatin1Char('\n'));
}

void TVYRPasInterpreter::SetPasText(const QString& Text)
{
    // An empty text is not kept as pending, so it never enters the cache.
    if (Text.isEmpty()) {
        Pas.clear();
        SetModified(true);
        FPending = false;
        return;
    }
    const auto cached = FMainCache.constFind(Text);
    // A kept program is bound to the library as it was compiled, so it may be used only while the
    // library is unchanged.
    if (cached != FMainCache.constEnd() && !ModifiedLib()) {
        Pas = cached->Lines;
        // Both lists share their data with the kept one, so Modified is answered by its quickest
        // test and Compile leaves the program alone.
        FPasOldLines = cached->Lines;
        FMainProgram = cached->Program;
        FMainFailed = false;
        // The kept program may hold values from an earlier run. Run gives the variables their
        // starting values first, as a fresh compilation would.
        FResetMain = true;
        FPending = false;
        return;
    }
    Pas = LinesOf(Text);
    SetModified(true);
    FPendingText = Text;
    // Compile compares Pas with these lines to see whether it is still the list made from this
    // text.
    FPendingLines = Pas;
    FPending = true;
}

// Only the pointer is kept, so the flag must live as long as scripts may run.
void TVYRPasInterpreter::SetStopFlag(const std::atomic<bool>* Stop) { FLimits->stop = Stop; }
void TVYRPasInterpreter::SetStepLimit(quint64 Steps) { FLimits->maxSteps = Steps; }

bool TVYRPasInterpreter::HasIncludeDirective(const QStringList& Lines)
{
    // Upper-casing leaves "{$" as it is, so only lines holding it can hold "{$I" once upper-cased.
    for (const QString& l : Lines)
        if (l.contains(QLatin1String("{$")) && l.toUpper().contains(QLatin1String("{$I"))) return true;
    return false;
}

void TVYRPasInterpreter::ExpandIncludes(QStringList& Lines)
{
    // Replaces include directives with the non-blank lines of the files they name. The caller's
    // own list is changed, so after a compilation Pas or PasLIB holds the included lines in place
    // of the directive. At the first error the rest is left unexpanded.
    if (!HasIncludeDirective(Lines)) return;
    // The number of turns is fixed beforehand, so a file that includes itself cannot keep the loop
    // going.
    const qsizetype visits = Lines.size();
    for (qsizetype i = 0, v = 0; v < visits && i < Lines.size(); ++i, ++v) {
        if (!Lines[i].contains(QLatin1String("{$")) || !Lines[i].toUpper().contains(QLatin1String("{$I"))) continue;
        const QString t = Lines[i].trimmed().toUpper();
        const qsizetype open = t.indexOf(QLatin1String("{$I"));
        const qsizetype close = t.indexOf(QLatin1Char('}'));
        // Counting the "{" as character 1, the name runs from character 5 to the one before "}".
        if (close < 0 || close <= open + 4) {
            AddErr(QStringLiteral("Wystąpił błąd interpretacji instrukcji: %1").arg(t));
            return;
        }
        const QString fileName = t.mid(open + 4, close - open - 4).trimmed();
        const QString path = folder_names::findFileIgnoringCase(fileName, IncludeDir);
        if (path.isEmpty()) {
            AddErr(QStringLiteral("Nie odnalazłem pliku: %1").arg(fileName));
            return;
        }
        const QStringList inserted = readNonBlankLines(path);
        Lines.removeAt(i);
        for (qsizetype k = 0; k < inserted.size(); ++k) Lines.insert(i + k, inserted[k]);
    }
}

bool TVYRPasInterpreter::CompileUnit(pas::Program& Program, const QString& UnitName, QStringList& Lines)
{
    ExpandIncludes(Lines);
    // Cleared before compiling, so after a failure no function of the former text can be called.
    Program.clear();
    try {
        Program.compile(UnitText(UnitName, Lines), 0);
        return true;
    } catch (const pas::CompileError& e) {
        AddErr(QStringLiteral("Wystąpił błąd kompilacji: %1 ").arg(e.message()));
        return false;
    }
}

void TVYRPasInterpreter::Compile()
{
    if (!Modified()) return;
    // The library goes first, because the main unit takes its functions while it is being
    // compiled.
    if (ModifiedLib()) {
        // Units compiled against the old library are bound to it.
        ++FLibVersion;
        // The kept main programs are bound to the old library's functions, which are about to be
        // destroyed.
        FMainCache.clear();
        FSeenOnce.clear();
        FLibFailed = !CompileUnit(FLibProgram, QStringLiteral("LibUnit"), PasLIB);
        // The library stays marked as changed, so the next Compile tries it again. The main unit
        // is not compiled without it.
        if (FLibFailed) {
            FMainFailed = true;
            return;
        }
        SetModifiedLib(false);
    }
    // The text of SetPasText, untouched since, without include files (read afresh at every compilation).
    const bool cacheable = FPending && Pas.constData() == FPendingLines.constData() && Pas.size() == FPendingLines.size()
                           && !HasIncludeDirective(Pas);
    FPending = false;
    FResetMain = false;
    // A new program each time, because the former one may be kept in the cache and must stay as it
    // was.
    auto program = NewProgram();
    FMainFailed = !CompileUnit(*program, QStringLiteral("MainUnit"), Pas);
    FMainProgram = program;
    if (FMainFailed) return;
    SetModified(false);
    // A unit naming other units asks for their sources at every compilation. A text is kept from its
    // second compilation on: one met only once would only fill the memory.
    if (cacheable && program->unitCount() == 1) {
        // Only the hash of the text is remembered. The first compilation adds it and returns; the
        // second finds and removes it, and goes on to keep the program. Two texts with equal
        // hashes can at worst be kept one compilation early.
        const size_t seen = qHash(FPendingText);
        if (!FSeenOnce.remove(seen)) {
            if (FSeenOnce.size() >= 100000) FSeenOnce.clear();
            FSeenOnce.insert(seen);
            return;
        }
        // A full cache is emptied whole. The current program lives on, since FMainProgram shares
        // it.
        if (FMainCache.size() >= 10000) FMainCache.clear();
        FMainCache.insert(FPendingText, CachedMain{Pas, program});
    }
}

Variant TVYRPasInterpreter::Run(const QString& AFunctionName)
{
    Compile();
    // A unit that did not compile is not run: its error is already listed, and an older compiled
    // "MainUnit" must not answer for the new text.
    if (FLibFailed || FMainFailed) return Variant();
    // Needed only after a program was taken from the cache. Otherwise unit variables keep their
    // values from one Run to the next while the script is unchanged.
    if (FResetMain) {
        FMainProgram->resetGlobals();
        FResetMain = false;
    }
    try {
        return FMainProgram->call(AFunctionName);
    } catch (const AppError& e) {
        AddErr(QStringLiteral("Wystąpił błąd: %1 ").arg(e.message()));
    } catch (const std::bad_alloc&) {
        AddErr(QStringLiteral("Wystąpił błąd: brak pamięci "));
    } catch (const std::exception& e) {
        AddErr(QStringLiteral("Wystąpił błąd: %1 ").arg(QString::fromLocal8Bit(e.what())));
    }
    return Variant();
}

// ---- names the scripts do not declare ---------------------------------------------------------

bool TVYRPasInterpreter::GetValue(const QString& Name, pas::Args& Args, Variant& Value)
{
    // The order is the library, then OnGetValue, then the register. A library function hides the
    // others even when its arguments do not fit: the run is then ended and nothing else is tried.
    if (FLibProgram.isCompiled() && FLibProgram.findFunction(Name)) {
        if (!ValidateLibFunction(Name, Args)) throw pas::AbortError();
        Value = FLibProgram.call(Name, Args);
        return true;
    }
    // A copy, so that neither the callback nor the conversions change the caller's arguments. The
    // library call above works on the caller's own.
    TVYRPasInterpreterArgs args = Args;
    if (OnGetValue) {
        bool done = false;
        OnGetValue(this, Name, Value, args, done);
        if (done) return true;
    }
    if (TRExternalFunction* f = ValidateFunction(Name, args)) {
        CallGet(*f, Value, args);
        return true;
    }
    return false;
}

void TVYRPasInterpreter::CallGet(const TRExternalFunction& f, Variant& Value, TVYRPasInterpreterArgs& Args)
{
    // A getter given for this registration comes before a global one. A function with neither
    // still answers, with the default for its result type.
    if (f.GetFunction) f.GetFunction(Value, Args);
    else if (f.GetGlobalFunction) f.GetGlobalFunction(Value, Args);
    else Value = defaultOf(f.ResultType);
}

bool TVYRPasInterpreter::SetValue(const QString& Name, pas::Args& Args, const Variant& Value)
{
    // The register is tried before OnSetValue, the reverse of reading. A function found without a
    // setter does not end the search: the callback is still asked. Library functions take no part
    // in assignments.
    TVYRPasInterpreterArgs args = Args;
    if (TRExternalFunction* f = ValidateFunction(Name, args)) {
        if (f->SetFunction) { f->SetFunction(Value, args); return true; }
        if (f->SetGlobalFunction) { f->SetGlobalFunction(Value, args); return true; }
    }
    if (OnSetValue) {
        bool done = false;
        OnSetValue(this, Name, Value, args, done);
        if (done) return true;
    }
    return false;
}

bool TVYRPasInterpreter::UnitSource(const QString& UnitName, QString& Source)
{
    if (!OnGetUnitSource) return false;
    // The callback must set done for its source to be used; text left in Source without it does
    // not count.
    bool done = false;
    OnGetUnitSource(UnitName, Source, done);
    return done;
}

bool TVYRPasInterpreter::ConvertArgument(Variant& Value, quint16 Type)
{
    // Converts one argument to the declared type and tells whether it fits. Nulls and variant
    // parameters need no conversion. On failure Value keeps what it held, because it is assigned
    // only once the conversion has succeeded.
    if (Value.isNull() || Type == Variant::Any) return true;
    if (Type & Variant::ArrayFlag) {
        if (!Value.isArray()) return false;
        // An array of variants is let through even when an item cannot be converted, so the called
        // function must be ready for unconverted items. An array with another element type is
        // refused.
        const bool ofVariants = (Value.type() & 0xFFF) == Variant::Any;
        try {
            Value = Value.asType(Type);
            return true;
        } catch (const VariantError&) {
            return ofVariants;   // passed on unconverted
        }
    }
    try {
        Value = Value.asType(Type);
        return true;
    } catch (const VariantError&) {
        return false;
    }
}

TRExternalFunction* TVYRPasInterpreter::ValidateFunction(const QString& Name, TVYRPasInterpreterArgs& Args)
{
    TRExternalFunction* first = FRegister.ItemByFunctionName(Name);
    if (!first) {
        // The message is left out when the main script has a function of this name.
        if (!FMainProgram->findFunction(Name)) AddErr(QStringLiteral("Nieznany symbol %1.").arg(Name));
        return nullptr;
    }
    std::vector<TRExternalFunction*> candidates;
    for (TRExternalFunction* f = first; f; f = FRegister.NextItem(f)) candidates.push_back(f);
    return ValidateCandidates(candidates, Args);
}

TRExternalFunction* TVYRPasInterpreter::ValidateCandidates(const std::vector<TRExternalFunction*>& Candidates,
                                                           TVYRPasInterpreterArgs& Args)
{
    // Returns the first candidate whose argument count and types fit, so their order decides
    // between overloads. The list must not be empty.
    TRExternalFunction* first = Candidates.front();
    QStringList firstErrors;
    int candidates = 0;
    for (TRExternalFunction* f : Candidates) {
        ++candidates;
        QStringList errors;
        if (Args.Count != static_cast<int>(f->ArgsTypes.size())) {
            errors << QStringLiteral("W %1 nieprawidłowa ilość atrybutów").arg(f->FunctionName);
        } else {
            for (int i = 0; i < Args.Count; ++i) {
                if (!ConvertArgument(Args.Values[i], f->ArgsTypes[static_cast<size_t>(i)]))
                    errors << QStringLiteral("W %1 nieprawidłowy typ argumentu nr.%2.").arg(f->FunctionName).arg(i + 1);
                Args.Types[i] = Args.Values[i].type();
            }
        }
        // Detailed messages are listed only when there is a single candidate. With several
        // overloads one general message stands for them all.
        if (candidates == 1) firstErrors = errors;
        if (errors.isEmpty()) return f;
    }
    if (candidates == 1) Errors << firstErrors;
    else AddErr(QStringLiteral("W %1 nieprawidłowe argumenty.").arg(first->FunctionName));
    return nullptr;
}

bool TVYRPasInterpreter::ValidateLibFunction(const QString& Name, pas::Args& Args)
{
    const pas::FunctionInfo* fn = FLibProgram.isCompiled() ? FLibProgram.findFunction(Name) : nullptr;
    return fn && ValidateLibArguments(*fn, Args);
}

bool TVYRPasInterpreter::ValidateLibArguments(const pas::FunctionInfo& Fn, pas::Args& Args)
{
    // Goes through all the arguments before answering, so one call lists each bad argument and not
    // just the first.
    QStringList errors;
    if (Args.Count != static_cast<int>(Fn.Params.size())) {
        errors << QStringLiteral("W %1 nieprawidłowa ilość atrybutów").arg(Fn.Name);
    } else {
        for (int i = 0; i < Args.Count; ++i) {
            if (!ConvertArgument(Args.Values[i], Fn.Params[static_cast<size_t>(i)].Type))
                errors << QStringLiteral("W %1 nieprawidłowy typ argumentu nr.%2.").arg(Fn.Name).arg(i + 1);
            Args.Types[i] = Args.Values[i].type();
        }
    }
    Errors << errors;
    return errors.isEmpty();
}

// ---- registration -----------------------------------------------------------------------------

void TVYRPasInterpreter::RegisterFunction(const QString& Names, quint16 ResultType, const std::vector<quint16>& ArgTypes,
                                          TExternalGetFunction GetFunction, TExternalSetFunction SetFunction)
{
    FRegister.Add(Names, ResultType, ArgTypes, std::move(GetFunction), std::move(SetFunction));
}

void TVYRPasInterpreter::RegisterFunctionNames(const QString& Names, quint16 ResultType,
                                               const std::vector<quint16>& ArgTypes, const QString& GetMethodName,
                                               const QString& SetMethodName)
{
    TExternalGetFunction get;
    TExternalSetFunction set;
    // Looks both methods up in MainObject before the register is touched, so an unknown method
    // name raises an error and registers nothing. Without a MainObject the names are registered
    // with no getter or setter, and reading them gives the default from CallGet.
    if (MainObject) {
        if (!GetMethodName.isEmpty()) {
            const TPublishedMethod* m = MainObject->MethodAddress(GetMethodName);
            if (!m || !m->Get) throw AppError(QStringLiteral("RegisterFunctionNames: Nie odnaleziono metody %1.").arg(GetMethodName));
            get = m->Get;
        }
        if (!SetMethodName.isEmpty()) {
            const TPublishedMethod* m = MainObject->MethodAddress(SetMethodName);
            if (!m || !m->Set) throw AppError(QStringLiteral("RegisterFunctionNames: Nie odnaleziono metody %1.").arg(SetMethodName));
            set = m->Set;
        }
    }
    FRegister.Add(Names, ResultType, ArgTypes, std::move(get), std::move(set));
}

void TVYRPasInterpreter::RegisterGlobalFunction(const QString& Names, quint16 ResultType,
                                                const std::vector<quint16>& ArgTypes,
                                                TGlobalExternalGetFunction GetFunction,
                                                TGlobalExternalSetFunction SetFunction)
{
    FRegister.AddGlobal(Names, ResultType, ArgTypes, GetFunction, SetFunction);
}

TExternalGetFunction TVYRPasInterpreter::FindFunctions(const QString& AFunctionName) const
{
    if (!MainObject) return {};
    const TPublishedMethod* m = MainObject->MethodAddress(AFunctionName);
    return m ? m->Get : TExternalGetFunction{};
}

// ---- descriptions -----------------------------------------------------------------------------

QStringList TVYRPasInterpreter::SplitCommaText(const QString& Text)
{
    // Splits at commas and also at blanks outside quotes: the text a, "b c" d gives the three
    // items a, b c and d. Characters 1 to 32 count as blanks.
    QStringList out;
    const qsizetype n = Text.size();
    qsizetype p = 0;
    auto blank = [&](qsizetype k) { return k < n && Text[k].unicode() >= 1 && Text[k].unicode() <= 32; };
    while (blank(p)) ++p;
    while (p < n) {
        QString item;
        if (Text[p] == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (Text[p] == QLatin1Char('"')) {
                    // A doubled quote inside a quoted item stands for one quote. An item whose
                    // closing quote is absent runs to the end of the text.
                    if (p + 1 < n && Text[p + 1] == QLatin1Char('"')) { item += QLatin1Char('"'); p += 2; continue; }
                    ++p;
                    break;
                }
                item += Text[p++];
            }
        } else {
            const qsizetype b = p;
            while (p < n && Text[p].unicode() > 32 && Text[p] != QLatin1Char(',')) ++p;
            item = Text.mid(b, p - b);
        }
        out << item;
        while (blank(p)) ++p;
        if (p < n && Text[p] == QLatin1Char(',')) {
            // A comma at the very end is followed by one empty item: "a," gives a and an empty
            // text.
            if (p + 1 == n) out << QString();
            do ++p; while (blank(p));
        }
    }
    return out;
}

QString TVYRPasInterpreter::CommaText(const QStringList& Items)
{
    QStringList parts;
    for (const QString& item : Items) {
        // An item is quoted when SplitCommaText would otherwise cut it, lose it or take its quotes
        // for marks. The items a b and c make "a b",c.
        bool quote = item.isEmpty();
        for (QChar c : item)
            if (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char(',')) { quote = true; break; }
        if (quote) {
            QString q = item;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            parts << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            parts << item;
        }
    }
    return parts.join(QLatin1Char(','));
}

namespace {

QString declaration(const QString& name, const QStringList& params, const QString& resultName)
{
    // A result type that is absent or named "Null" marks a procedure. The parameters are joined as
    // comma text, and each holds a blank after its colon, so they appear in quotes: procedure Foo
    // ("a: Word","b: Word");
    if (resultName == QLatin1String("Null") || resultName.isEmpty())
        return QStringLiteral("procedure %1 (%2);").arg(name, TVYRPasInterpreter::CommaText(params));
    return QStringLiteral("function %1 (%2): %3;").arg(name, TVYRPasInterpreter::CommaText(params), resultName);
}

// One line per name: name=comma text of its declarations, " overload;" added where a name has several.
int describe(const std::vector<std::pair<QString, QString>>& decls, QStringList& list)
{
    list.clear();
    // Joins neighbours only: i marks the start of a run of equal names and j the first entry after
    // it. Declarations of one name must therefore stand side by side, which the sorted register
    // provides. The spelling of the first one becomes the key.
    for (size_t i = 0; i < decls.size();) {
        size_t j = i;
        QStringList group;
        while (j < decls.size() && compareNames(decls[j].first, decls[i].first) == 0) group << decls[j++].second;
        if (group.size() > 1)
            for (QString& d : group)
                if (!d.endsWith(QLatin1String(" overload;"))) d += QLatin1String(" overload;");
        list << decls[i].first + QLatin1Char('=') + TVYRPasInterpreter::CommaText(group);
        i = j;
    }
    return static_cast<int>(list.size());
}

} // namespace

int TVYRPasInterpreter::LibFunctionsInfo(QStringList& List) const
{
    std::vector<std::pair<QString, QString>> decls;
    for (int i = 0; i < FRegister.Count(); ++i) {
        const TRExternalFunction* f = FRegister.ReadItems(i);
        QStringList params;
        for (size_t k = 0; k < f->ArgsTypes.size(); ++k) {
            // The register knows types but no parameter names, so they are made up: a to z for the
            // first 26, then a26, a27 and so on.
            const QString letter = k < 26 ? QString(QChar(char16_t(u'a' + k))) : QStringLiteral("a%1").arg(k);
            params << letter + QStringLiteral(": ") + Variant::typeName(f->ArgsTypes[k]);
        }
        decls.emplace_back(f->FunctionName, declaration(f->FunctionName, params, Variant::typeName(f->ResultType)));
    }
    return describe(decls, List);
}

int TVYRPasInterpreter::PasFunctionsInfo(const QString& Script, QStringList& List, QString& ErrTx)
{
    // A blank script returns at once and leaves both List and ErrTx as the caller passed them.
    if (Script.trimmed().isEmpty()) return 0;
    List.clear();
    ErrTx.clear();
    // A scratch program of its own, so the compiled "MainUnit" is not replaced behind Modified's back.
    pas::Program scratch;
    scratch.setHostCallsEnabled(false);
    int count = 0;
    try {
        scratch.compile(QStringLiteral("unit MainUnit;\r\n") + Script + QStringLiteral("\r\nend."), 0);
        std::vector<std::pair<QString, QString>> decls;
        for (const pas::FunctionInfo& f : scratch.functions()) {
            QStringList params;
            for (const pas::ParamInfo& p : f.Params)
                params << p.Name + QStringLiteral(": ") + (p.TypeName.isEmpty() ? QStringLiteral("Variant") : p.TypeName);
            // A function without a written result type is shown with "Variant", and a procedure
            // passes an empty result name, which declaration reads as having none.
            decls.emplace_back(f.Name, declaration(f.Name, params, f.IsFunction ? (f.ResultTypeName.isEmpty() ? QStringLiteral("Variant") : f.ResultTypeName) : QString()));
        }
        count = describe(decls, List);
    } catch (const pas::CompileError& e) {
        ErrTx = QStringLiteral("Wystąpił błąd kompilacji: %1 ").arg(e.message());
        // After an error the caller gets an empty list, a count of 0 and the message in ErrTx.
        List.clear();
        count = 0;
    }
    PasLIB.clear();
    SetModified(false);
    return count;
}
