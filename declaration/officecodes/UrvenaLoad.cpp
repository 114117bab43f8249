/*
 * Answers tax-office lookups by calling functions bound at run time from a dynamic library. A
 * lookup first goes through bind, which under FLock makes the one load attempt if none was made
 * yet and resolves the export into its slot in Exports. The raw answer is then copied into Qt
 * strings by readList, readTable or lookup, so callers hold no memory of the library. A failed
 * load is remembered in vByloLadowanie: later calls get a null function and answer empty without a
 * new report. The free functions at the end forward to one process-wide TGlobalRec, which has a
 * lock of its own.
 */
#include "declaration/officecodes/UrvenaLoad.h"

#include "platform/DynLib.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/UiThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace UrvenaLoad {

namespace {

const QString kLibraryFile = QStringLiteral("Urvena.D32");

// An address inside this module, for dladdr.
void moduleAnchor() {}

// The full file name of the module holding this code (the executable's is given as started).
QString moduleFile()
{
    const QString file = DynLib::moduleFileOf(reinterpret_cast<const void*>(&moduleAnchor));
    if (QDir::isAbsolutePath(file)) return file;
    // A relative name would be resolved against the current folder, which may have changed since
    // the start; the kernel's link names the running executable absolutely.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString fromWide(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace

// The library's functions this binding uses: the eight lookups and the list interface.
struct TGlobalRec::Exports {
    // The lookup slots stay null until bind finds the export, so one that is missing is searched
    // for again on the next call.
    TListFn listaUS = nullptr;
    TListFn listaKodowUS = nullptr;
    TTableFn tabNazwa = nullptr;
    TTableFn tabNaczelnik = nullptr;
    TCountFn ileNazwa = nullptr;
    TCountFn ileNaczelnik = nullptr;
    TLookupFn kodWgNazwy = nullptr;
    TLookupFn kodWgNaczelnika = nullptr;
    // The list object's methods and the release of texts.
    int32_t (*release)(IStringList*) = nullptr;
    // Filled by loadLocked together with release, not through bind. A missing export leaves null
    // here, so the users test the pointer before the call.
    int32_t (*count)(IStringList*) = nullptr;
    void (*strings)(char16_t**, IStringList*, int32_t) = nullptr;
    void (*freeWS)(char16_t*) = nullptr;
};

QStringList DefaultFolders()
{
    QStringList folders{QFileInfo(moduleFile()).absolutePath()};
    const QString program = Folders::programDir();
    // Compared in cleaned form, so "/opt/app/" and "/opt/app" count as one folder.
    if (QDir::cleanPath(folders.first()) != QDir::cleanPath(program)) folders << program;
    return folders;
}

TGlobalRec::TGlobalRec(QStringList folders) : FFolders(std::move(folders)), UrvenaLib(std::make_unique<DynLib>()),
                                               FExports(std::make_unique<Exports>()) {}

TGlobalRec::TGlobalRec() : TGlobalRec(DefaultFolders()) {}

// Defined here because DynLib and Exports are incomplete types in the header, and the unique_ptr
// members need them complete to delete them.
TGlobalRec::~TGlobalRec()
{
    // The lists belong to the library: released through it, before it goes.
    if (FExports->release)
        for (IStringList* list : {vListaUS_, vListaKodowUS_, vListaKodowNaczelnikowUS_})
            if (list) FExports->release(list);
    // Last, since the function pointers in FExports lead into the library's code and are dead once
    // it is unloaded.
    UrvenaLib->unload();
}

bool TGlobalRec::Loaded() const
{
    std::lock_guard lock(FLock);
    return UrvenaLib->isLoaded();
}

bool TGlobalRec::Tried() const
{
    std::lock_guard lock(FLock);
    return vByloLadowanie;
}

// The caller holds FLock. Three outcomes: true with an empty report when the library is loaded,
// false with an empty report when an earlier attempt failed, false with a text when this attempt
// failed.
bool TGlobalRec::loadLocked(QString& report)
{
    report.clear();
    if (UrvenaLib->isLoaded() || vByloLadowanie) return UrvenaLib->isLoaded();
    // Set before the attempt, so that a failure is final for this object and is reported once.
    vByloLadowanie = true;
    const QString module = moduleFile();
    QStringList parts;
    QStringList tried;
    for (const QString& folder : FFolders) {
        const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(kLibraryFile));
        // Folders spelled differently can clean to the same path; that path is tried and reported
        // once.
        if (tried.contains(path)) continue;
        tried << path;
        // The first folder that yields a loadable library wins; a file that exists but does not
        // load lets the search go on.
        if (UrvenaLib->load(path)) break;
        const QString part = module + QStringLiteral(": ") +
                             (QFileInfo::exists(path) ? QStringLiteral("Błąd ładowania biblioteki urzędów skarbowych: ")
                                                      : QStringLiteral("Brak biblioteki urzędów skarbowych: ")) +
                             path;
        if (!parts.contains(part)) parts << part;
    }
    if (UrvenaLib->isLoaded()) {
        const DynLib& lib = *UrvenaLib;
        FExports->release = lib.function<int32_t (*)(IStringList*)>("IStringList_Release");
        FExports->count = lib.function<int32_t (*)(IStringList*)>("IStringList_Count");
        FExports->strings = lib.function<void (*)(char16_t**, IStringList*, int32_t)>("IStringList_GetStrings");
        FExports->freeWS = lib.function<void (*)(char16_t*)>("UrvenaFreeWS");
        return true;
    }
    // The closing full stop keeps the text non-empty even when FFolders is empty; showFailure
    // takes an empty report to mean that nothing failed in this call.
    report = parts.join(QStringLiteral(",\r\n")) + u'.';
    return false;
}

// On an empty report ErrorText is left as it is, so callers clear it beforehand.
void TGlobalRec::showFailure(const QString& report, bool Silent, QString& ErrorText)
{
    if (report.isEmpty()) return;
    ErrorText = report;
    if (Silent) return;
    // Shown on the UI thread whichever thread asked first.
    UiThread::call([&] { Prompter::instance().messageBox(report, QStringLiteral("UWAGA!"), mb::OK | mb::ICONERROR); });
}

bool TGlobalRec::LoadLib(bool Silent, QString& ErrorText)
{
    ErrorText.clear();
    QString report;
    bool loaded = false;
    {
        std::lock_guard lock(FLock);
        loaded = loadLocked(report);
    }
    showFailure(report, Silent, ErrorText);   // outside the lock: the UI thread may look up meanwhile
    return loaded;
}

// The text can be dropped here because the failure is shown in a message box.
bool TGlobalRec::LoadLib()
{
    QString dropped;
    return LoadLib(false, dropped);
}

// Returns the function kept in the slot; on first need it loads the library and tries the names in
// order until one is exported. Null means no library or none of the names, and callers turn that
// into an empty answer.
template <typename Fn>
Fn TGlobalRec::bind(Fn& slot, std::initializer_list<const char*> names, bool Silent, QString& ErrorText)
{
    ErrorText.clear();
    QString report;
    Fn fn = nullptr;
    {
        std::lock_guard lock(FLock);
        if (slot) return slot;
        if (loadLocked(report))
            for (const char* name : names)
                if ((slot = UrvenaLib->function<Fn>(name))) break;
        // Copied while the lock is held, so the return value does not depend on what another
        // thread does to the slot afterwards.
        fn = slot;
    }
    showFailure(report, Silent, ErrorText);
    return fn;
}

QStringList TGlobalRec::readList(IStringList* list) const
{
    QStringList lines;
    if (!list || !FExports->count || !FExports->strings) return lines;
    const int32_t n = FExports->count(list);
    // One pointer is handed in for every line and freed once after the loop; the text is copied
    // before the next call can change it.
    char16_t* text = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        FExports->strings(&text, list, i);
        lines << fromWide(text);
    }
    if (text && FExports->freeWS) FExports->freeWS(text);
    return lines;
}

// Copies the records out of the library's array. Count must not exceed the array's length, which
// cannot be checked here; a null text becomes an empty string.
std::vector<TTabWyboruRec> TGlobalRec::readTable(PTabWyboruWS table, int count) const
{
    std::vector<TTabWyboruRec> out;
    if (!table || count <= 0) return out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back({fromWide(table[i].w), fromWide(table[i].o)});
    return out;
}

QString TGlobalRec::lookup(TLookupFn fn, const QString& arg) const
{
    if (!fn) return {};
    char16_t* result = nullptr;
    // utf16() is zero-terminated and stays valid during the call because arg is not changed
    // meanwhile.
    fn(&result, reinterpret_cast<const char16_t*>(arg.utf16()));
    const QString out = fromWide(result);
    if (result && FExports->freeWS) FExports->freeWS(result);
    return out;
}

QStringList TGlobalRec::ListaUS(bool Silent, QString& ErrorText)
{
    const TListFn fn = bind(FExports->listaUS, {"listaUS"}, Silent, ErrorText);
    if (!fn) return {};
    // bind has already let go of the lock. It is taken again because each call passes in and
    // rewrites the shared vListaUS_.
    std::lock_guard lock(FLock);
    fn(&vListaUS_);   // the library hands out the same list each time and releases the old reference
    return readList(vListaUS_);
}

QStringList TGlobalRec::ListaKodowUS(bool Silent, QString& ErrorText)
{
    // The export is accepted under two spellings; the first one found stays in the slot.
    const TListFn fn = bind(FExports->listaKodowUS, {"listaKodowUS", "ListaKodowUS"}, Silent, ErrorText);
    if (!fn) return {};
    std::lock_guard lock(FLock);
    // The list pointer doubles as the sign that the codes were read: while the library leaves it
    // null, the next call asks again.
    if (!vListaKodowUS_) {
        fn(&vListaKodowUS_);
        FListaKodowUS = readList(vListaKodowUS_);
    }
    return FListaKodowUS;
}

std::vector<TTabWyboruRec> TGlobalRec::table(TTableFn& tableSlot, const char* tableName, TCountFn& countSlot,
                                             const char* countName, bool Silent, QString& ErrorText)
{
    const TTableFn table = bind(tableSlot, {tableName}, Silent, ErrorText);
    QString ignored;
    // Bound silently because the first bind has already made the load attempt and reported its
    // failure; ignored therefore stays empty.
    const TCountFn count = bind(countSlot, {countName}, true, ignored);
    if (!table || !count) return {};
    return readTable(table(), count());
}

std::vector<TTabWyboruRec> TGlobalRec::TabWyboru_USNazwaWS(bool Silent, QString& ErrorText)
{
    return table(FExports->tabNazwa, "TabWyboru_USNazwaWS", FExports->ileNazwa, "ileRek_USNazwaWS", Silent, ErrorText);
}

std::vector<TTabWyboruRec> TGlobalRec::TabWyboru_USNaczelnikWS(bool Silent, QString& ErrorText)
{
    return table(FExports->tabNaczelnik, "TabWyboru_USNaczelnikWS", FExports->ileNaczelnik, "ileRek_USNaczelnikWS",
                 Silent, ErrorText);
}

int TGlobalRec::ileRek_USNazwaWS(bool Silent, QString& ErrorText)
{
    const TCountFn fn = bind(FExports->ileNazwa, {"ileRek_USNazwaWS"}, Silent, ErrorText);
    // A missing function also gives 0, so the number alone does not tell an empty table from a
    // missing library.
    return fn ? fn() : 0;
}

int TGlobalRec::ileRek_USNaczelnikWS(bool Silent, QString& ErrorText)
{
    const TCountFn fn = bind(FExports->ileNaczelnik, {"ileRek_USNaczelnikWS"}, Silent, ErrorText);
    return fn ? fn() : 0;
}

QString TGlobalRec::DajKodUSWgNazwyUSWS(const QString& nazwa, bool Silent, QString& ErrorText)
{
    // A null function is passed on as it is: lookup answers it with an empty string.
    return lookup(bind(FExports->kodWgNazwy, {"DajKodUSWgNazwyUSWS"}, Silent, ErrorText), nazwa);
}

QString TGlobalRec::DajKodUSWgNazwyNaczelnikaUSWS(const QString& nazwa, bool Silent, QString& ErrorText)
{
    return lookup(bind(FExports->kodWgNaczelnika, {"DajKodUSWgNazwyNaczelnikaUSWS"}, Silent, ErrorText), nazwa);
}

// ---- the process-wide binding -----------------------------------------------------------------------

namespace {
std::mutex gGlobalLock;
// Callers hold gGlobalLock while they use the returned reference.
std::unique_ptr<TGlobalRec>& globalSlot()
{
    static std::unique_ptr<TGlobalRec> rec;   // freed at program end: lists released, library unloaded
    return rec;
}
} // namespace

// The reference is used after gGlobalLock is released, so the binding must not be replaced and
// freed while a lookup on it is running.
TGlobalRec& GlobalRec()
{
    std::lock_guard lock(gGlobalLock);
    auto& rec = globalSlot();
    if (!rec) rec = std::make_unique<TGlobalRec>();
    return *rec;
}

// After a null is put in, the next GlobalRec call makes a new default binding, which may try to
// load the library again.
std::unique_ptr<TGlobalRec> ReplaceGlobalRec(std::unique_ptr<TGlobalRec> rec)
{
    std::lock_guard lock(gGlobalLock);
    std::swap(globalSlot(), rec);
    return rec;
}

// Defines both forms of a lookup without arguments: the long one passes Silent and ErrorText
// through, the short one shows a load failure and drops its text.
#define URVENA_UNIT_FUNCTION(Result, Name)                                                                   \
    Result Name(bool Silent, QString& ErrorText) { return GlobalRec().Name(Silent, ErrorText); }            \
    Result Name()                                                                                            \
    {                                                                                                        \
        QString dropped;                                                                                     \
        return GlobalRec().Name(false, dropped);                                                             \
    }
URVENA_UNIT_FUNCTION(QStringList, ListaUS)
URVENA_UNIT_FUNCTION(QStringList, ListaKodowUS)
URVENA_UNIT_FUNCTION(std::vector<TTabWyboruRec>, TabWyboru_USNazwaWS)
URVENA_UNIT_FUNCTION(std::vector<TTabWyboruRec>, TabWyboru_USNaczelnikWS)
URVENA_UNIT_FUNCTION(int, ileRek_USNazwaWS)
URVENA_UNIT_FUNCTION(int, ileRek_USNaczelnikWS)
#undef URVENA_UNIT_FUNCTION

QString DajKodUSWgNazwyUSWS(const QString& nazwa, bool Silent, QString& ErrorText)
{
    return GlobalRec().DajKodUSWgNazwyUSWS(nazwa, Silent, ErrorText);
}
QString DajKodUSWgNazwyUSWS(const QString& nazwa)
{
    QString dropped;
    return GlobalRec().DajKodUSWgNazwyUSWS(nazwa, false, dropped);
}
QString DajKodUSWgNazwyNaczelnikaUSWS(const QString& nazwa, bool Silent, QString& ErrorText)
{
    return GlobalRec().DajKodUSWgNazwyNaczelnikaUSWS(nazwa, Silent, ErrorText);
}
QString DajKodUSWgNazwyNaczelnikaUSWS(const QString& nazwa)
{
    QString dropped;
    return GlobalRec().DajKodUSWgNazwyNaczelnikaUSWS(nazwa, false, dropped);
}

} // namespace UrvenaLoad
