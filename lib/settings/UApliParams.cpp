/*
 * Keeps a program's settings in memory and moves them between there and the registry or an INI
 * file. Loading fills the lists from a store that CreateRegUsers opens. Reads and changes of
 * parameters and section values then touch memory only, while AddHistory, DeleteKey and
 * DeleteSection also change the stored copy at once. Save writes back through the same store
 * interface and, with ToIniFile set, runs a second pass for the INI file. The process-wide
 * instance is owned by the free list and saved once, either when Qt shuts down or when it is
 * freed, whichever comes first.
 */
#include "lib/settings/UApliParams.h"

#include "lib/foundation/UVYRUtils2.h"
#include "lib/ini/UVYRINIFiles2.h"
#include "platform/Error.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString kParams = QStringLiteral("Params");
const QString kSections = QStringLiteral("Sections");

// The executable's file name without its extensions.
QString executableBaseName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

// The INI files' base name: the product name, or the executable's name when none is set.
QString iniBaseName(const QString& productName) { return productName.isEmpty() ? executableBaseName() : productName; }

// loadFrom takes exactly "1" as true, so any other text reads back as false.
QString boolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// An unset value, or one whose conversion to text throws AppError, is stored as empty text, so one
// bad value does not stop a whole save.
QString valueText(const Variant& v)
{
    if (v.isEmpty() || v.isNull()) return {};
    try {
        return v.toString();
    } catch (const AppError&) {
        return {};
    }
}

// History values "1".."101" in their order (the registry's names come back sorted as text).
void sortNumbered(QStringList& names)
{
    // Sorted as text, "10" would come before "2"; compared as numbers the order is 1, 2, 10. Names
    // that are not numbers go after the numbered ones and keep their order among themselves, since
    // the sort is stable.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        bool okA = false, okB = false;
        const qint64 na = a.toLongLong(&okA), nb = b.toLongLong(&okB);
        if (okA && okB) return na < nb;
        return okA && !okB;
    });
}

class RegistryStore : public TSettingsStore {
public:
    explicit RegistryStore(QString root) : FRoot(std::move(root)) {}
    QStringList ValueNames(const QString& section) override
    {
        QStringList names = FRegistry.valueNames(key(section));
        sortNumbered(names);
        return names;
    }
    QString ReadString(const QString& section, const QString& name, const QString& def) override
    {
        // The default stands in only when there is no stored value; a stored empty text is
        // returned as it is.
        return FRegistry.readString(key(section), name).value_or(def);
    }
    void WriteString(const QString& section, const QString& name, const QString& value) override
    {
        FRegistry.writeString(key(section), name, value);
    }
    void EraseSection(const QString& section) override
    {
        // The key is made again after its deletion, so the section remains, but empty.
        FRegistry.deleteKey(key(section));
        FRegistry.createKey(key(section));
    }
    void DeleteKey(const QString& section, const QString& name) override { FRegistry.deleteValue(key(section), name); }
    bool IsRegistry() const override { return true; }

private:
    // With the root "Software\VYRTAL\dravix", the section "Params" gives
    // "Software\VYRTAL\dravix\Params". Names taken from a TRSectionList bring their trailing "\"
    // along.
    QString key(const QString& section) const { return FRoot + QLatin1Char('\\') + section; }
    QString FRoot;
    Registry FRegistry{RegistryRoot::CurrentUser};
};

class IniStore : public TSettingsStore {
public:
    explicit IniStore(const QString& path) : FIni(path) {}
    QStringList ValueNames(const QString& section) override
    {
        QStringList names;
        FIni.ReadSection(section, names);
        return names;
    }
    QString ReadString(const QString& section, const QString& name, const QString& def) override
    {
        return FIni.ReadString(section, name, def);
    }
    void WriteString(const QString& section, const QString& name, const QString& value) override
    {
        FIni.WriteString(section, name, value);
    }
    void EraseSection(const QString& section) override { FIni.EraseSection(section); }
    void DeleteKey(const QString& section, const QString& name) override { FIni.DeleteKey(section, name); }
    void Close() override
    {
        // Changes reach the file only here, so whoever writes or deletes through this store must
        // call Close before letting it go. An unmodified file is not rewritten.
        if (FIni.Modified()) FIni.UpdateFile();
    }
    bool IsRegistry() const override { return false; }

private:
    TFastMemIniFile FIni;
};

} // namespace

// --- sections ------------------------------------------------------------------------------------

QString TSectionList::Normal(const QString& name)
{
    // "HTMLForm", "HTMLForm\" and "HTMLForm\\" all become "HTMLForm\"; an empty name becomes "\".
    QString n = name;
    while (n.endsWith(QLatin1Char('\\'))) n.chop(1);
    return n + QLatin1Char('\\');
}

// Each section is allocated on its own, so the reference stays valid while others are added, until
// this one is removed or the list is cleared. The spelling of the first call is kept when later
// ones differ only in case.
TRSectionList& TSectionList::Section(const QString& name)
{
    const QString n = Normal(name);
    auto it = FItems.find(n);
    if (it == FItems.end()) {
        auto section = std::make_unique<TRSectionList>();
        section->SectionName = n;
        it = FItems.emplace(n, std::move(section)).first;
    }
    return *it->second;
}

// Looks without making the section, so a mere query does not leave an empty one behind for the
// next save to list.
TRSectionList* TSectionList::Find(const QString& name)
{
    const auto it = FItems.find(Normal(name));
    return it == FItems.end() ? nullptr : it->second.get();
}

bool TSectionList::Remove(const QString& name) { return FItems.erase(Normal(name)) > 0; }

// The pointers still belong to the list and are valid only until Remove or Clear. The order is
// that of the names, without regard to case.
std::vector<TRSectionList*> TSectionList::All() const
{
    std::vector<TRSectionList*> out;
    for (const auto& [name, section] : FItems) out.push_back(section.get());
    return out;
}

// --- the store -----------------------------------------------------------------------------------

TApliParams::TApliParams() : UserIniFileDir(UVYRUtils2::GetUserAppDataDir()) {}

// By now any derived part is gone, so the virtual calls Save makes, such as CreateRegUsers, reach
// this class's own versions.
TApliParams::~TApliParams()
{
    if (!AutoSave) return;
    // Only a store that loaded whole is written back (see LoadFailed).
    if (!IsLoaded || FLoadFailed) return;
    try {
        Save(false);
    } catch (...) {
        // The end of the process: nowhere to report to.
    }
}

void TApliParams::SetKeyName(const QString& name)
{
    // RootName joins key and product name with nothing between them, so the "\" has to be part of
    // the key name.
    FKeyName = name;
    if (!FKeyName.endsWith(QLatin1Char('\\'))) FKeyName += QLatin1Char('\\');
}

QString TApliParams::GetUserIniFileName() const { return iniBaseName(FProductName) + QStringLiteral(".user.ini"); }

QString TApliParams::GetLocalIniFileName() const { return iniBaseName(FProductName) + QStringLiteral(".local.ini"); }

QString TApliParams::UserIniFilePath() const
{
    // The flag wins over UserIniFileDir, which counts only when the flag is off. With the product
    // name "dravix" and the flag on, the path ends in "VYRTAL/dravix.user.ini".
    const QString dir = IniFileInUserAppDataFolder ? UVYRUtils2::GetUserAppDataDir() + QStringLiteral("VYRTAL/")
                                                   : UVYRUtils2::NormalDir(UserIniFileDir);
    return dir + GetUserIniFileName();
}

std::unique_ptr<TSettingsStore> TApliParams::CreateRegUsers(bool /*toWrite*/, const QString& /*section*/,
                                                            bool toRegistry)
{
    // Asking for the INI file can still give the registry: here when no folder is configured,
    // below when it cannot be made. Callers that need to know must ask IsRegistry().
    if (toRegistry || (UserIniFileDir.isEmpty() && !IniFileInUserAppDataFolder))
        return std::make_unique<RegistryStore>(RootName());
    const QString path = UserIniFilePath();
    const QFileInfo info(path);
    // One missing level is made; when that fails the registry serves instead.
    if (!info.dir().exists() && !QDir().mkdir(info.absolutePath())) return std::make_unique<RegistryStore>(RootName());
    return std::make_unique<IniStore>(path);
}

QString TApliParams::ExecutablePath() const { return QCoreApplication::applicationFilePath(); }

QString TApliParams::ApplicationTitle() const { return UVYRUtils2::ApplicationTitle(); }

void TApliParams::loadFrom(TSettingsStore& store, bool readRegistryFlags)
{
    QStringList history;
    // The history is replaced as a whole, so on a second pass the INI file's list takes the place
    // of the registry's, even when it is empty. Sections instead add up over both passes.
    for (const QString& name : store.ValueNames(HistoryName)) history.append(store.ReadString(HistoryName, name, {}));
    History = history;

    // This reads every value of "Params", so the flags read separately below also land in VList;
    // saveTo depends on its write order because of that.
    for (const QString& name : store.ValueNames(kParams)) VList.Add(name, Variant(store.ReadString(kParams, name, {})));

    // The stored type is not applied: every section of this program is the current user's.
    for (const QString& name : store.ValueNames(kSections)) {
        TRSectionList& section = SectionList.Section(name);
        for (const QString& key : store.ValueNames(section.SectionName))
            section.ValueList.Add(key, Variant(store.ReadString(section.SectionName, key, {})));
    }

    // The flags say where the INI file is and whether it is used, so they are taken from the
    // registry pass and not from the file itself.
    if (!readRegistryFlags) return;
    FLastPath = store.ReadString(kParams, QStringLiteral("LastPath"), {});
    IniFileInUserAppDataFolder = store.ReadString(kParams, QStringLiteral("DefUserIniFile"), QStringLiteral("1")) == QLatin1String("1");
    IniFileInLocalAppDataFolder = store.ReadString(kParams, QStringLiteral("DefLocalIniFile"), QStringLiteral("1")) == QLatin1String("1");
    // A first run keeps the default folder, which the save then records.
    UserIniFileDir = store.ReadString(kParams, QStringLiteral("UserIniFileDir"), UserIniFileDir);
    LocalIniFileDir = store.ReadString(kParams, QStringLiteral("LocalIniFileDir"), {});
    ToIniFile = store.ReadString(kParams, QStringLiteral("ToIniFile"), {}) == QLatin1String("1");
}

void TApliParams::Load(bool fromFile)
{
    // Runs once; only Clear makes a further load possible after a successful one.
    if (IsLoaded) return;
    FLoadFailed = false;
    try {
        std::unique_ptr<TSettingsStore> store = CreateRegUsers(false, {}, !fromFile);
        const bool registry = store->IsRegistry();
        loadFrom(*store, registry && !fromFile);
        store.reset();
        // ToIniFile has just been set by the first pass, so this test must come after it. The INI
        // pass leaves the flags alone.
        if (registry && !fromFile && ToIniFile) {
            std::unique_ptr<TSettingsStore> ini = CreateRegUsers(false, {}, false);
            loadFrom(*ini, false);
        }
        // Set only after both passes, so an error in the INI pass also leaves the store unloaded
        // and keeps it from being saved automatically.
        IsLoaded = true;
    } catch (...) {
        // Loading never fails visibly; what was read stays, and the store counts as not loaded.
        FLoadFailed = true;
    }
}

void TApliParams::writeHistory(TSettingsStore& store)
{
    // Without the erase, a list that became shorter would leave its old higher numbers behind:
    // going from five entries to three would keep "4" and "5".
    store.EraseSection(HistoryName);
    // With 150 entries, the first 101, which are the newest, are written as "1" to "101"; the list
    // in memory is not cut.
    const int n = std::min<int>(static_cast<int>(History.size()), kMaxHistory);
    for (int i = 0; i < n; ++i) store.WriteString(HistoryName, QString::number(i + 1), History.at(i));
}

void TApliParams::saveTo(TSettingsStore& store)
{
    // Must come before the flags below: VList may hold their old values from the load, and the
    // later writes replace those with the current ones.
    for (int i = 0; i < VList.Count(); ++i) store.WriteString(kParams, VList.Names(i), valueText(VList.GetVariants(i)));
    writeHistory(store);
    // False only for the registry while ToIniFile is on; sections are then left to the INI pass.
    const bool sectionsHere = !(ToIniFile && store.IsRegistry());
    if (sectionsHere) {
        // Clears the list of names so that removed sections drop out. The sections' own values are
        // only overwritten, which is why DeleteKey removes a value from the store itself.
        store.EraseSection(kSections);
        for (TRSectionList* section : SectionList.All()) {
            if (section->SectionType != st_CurrentUser) continue;
            QString name = section->SectionName;
            // Relies on the stored form with exactly one trailing "\": "HTMLForm\" is listed as
            // "HTMLForm", and loading puts the "\" back.
            name.chop(1);
            store.WriteString(kSections, name, QStringLiteral("0"));
        }
    }
    store.WriteString(kParams, QStringLiteral("LastPath"), ExecutablePath());
    store.WriteString(kParams, QStringLiteral("AppName"), ApplicationTitle());
    store.WriteString(kParams, QStringLiteral("ToIniFile"), boolText(ToIniFile));
    store.WriteString(kParams, QStringLiteral("DefUserIniFile"), boolText(IniFileInUserAppDataFolder));
    store.WriteString(kParams, QStringLiteral("UserIniFileDir"), UserIniFileDir);
    store.WriteString(kParams, QStringLiteral("DefLocalIniFile"), boolText(IniFileInLocalAppDataFolder));
    store.WriteString(kParams, QStringLiteral("LocalIniFileDir"), LocalIniFileDir);
    if (sectionsHere) {
        for (TRSectionList* section : SectionList.All()) {
            if (section->SectionType != st_CurrentUser) continue;
            for (int i = 0; i < section->ValueList.Count(); ++i)
                store.WriteString(section->SectionName, section->ValueList.Names(i),
                                  valueText(section->ValueList.GetVariants(i)));
        }
    }
}

// Errors pass to the caller, and a failed load is not checked for here: the automatic saves test
// LoadFailed() first, and another caller should do so too.
void TApliParams::Save(bool toFile)
{
    std::unique_ptr<TSettingsStore> store = CreateRegUsers(true, {}, !toFile);
    const bool registry = store->IsRegistry();
    saveTo(*store);
    store->Close();
    store.reset();
    // Goes one level deep at most, as the inner call has toFile set.
    if (registry && !toFile && ToIniFile) Save(true);
}

void TApliParams::Clear()
{
    History.clear();
    SectionList.Clear();
    VList.Clear();
    DefaultList.Clear();
    VDefaultList.Clear();
    // Lets Load run again and also keeps the destructor from writing the emptied lists over the
    // stored settings.
    IsLoaded = false;
    FLoadFailed = false;
}

Variant TApliParams::GetParam(const QString& name)
{
    const Variant v = VList.GetVariantByName(name);
    // Status() tells about the list's latest lookup, so it must be read before anything else is
    // looked up in VList.
    if (VList.Status() == UVYRClasses2::svl_OK) return v;
    return DefaultList.GetVariantByName(name);
}

void TApliParams::SetParam(const QString& name, const Variant& value) { VList.SetVariantByName(name, value); }
Variant TApliParams::GetDefault(const QString& name) { return DefaultList.GetVariantByName(name); }
void TApliParams::SetDefault(const QString& name, const Variant& value) { DefaultList.SetVariantByName(name, value); }
Variant TApliParams::GetVDefault(const QString& key) { return VDefaultList.GetVariantByName(key); }
void TApliParams::SetVDefault(const QString& key, const Variant& value) { VDefaultList.SetVariantByName(key, value); }

Variant TApliParams::GetValues(const QString& section, const QString& key)
{
    if (TRSectionList* s = SectionList.Find(section)) {
        const Variant v = s->ValueList.GetVariantByName(key);
        if (s->ValueList.Status() == UVYRClasses2::svl_OK) return v;
    }
    // The fallback goes by key alone, so one default serves that key in all sections.
    return VDefaultList.GetVariantByName(key);
}

void TApliParams::SetValues(const QString& section, const QString& key, const Variant& value)
{
    // Checked before Section() is called, which would otherwise make the section for nothing.
    if (key.isEmpty()) return;
    SectionList.Section(section).ValueList.SetVariantByName(key, value);
}

TRegSectionType TApliParams::GetSectionType(const QString& section)
{
    TRSectionList* s = SectionList.Find(section);
    return s ? s->SectionType : st_CurrentUser;
}

void TApliParams::SetSectionType(const QString& section, TRegSectionType /*type*/)
{
    // Every section of this program is the current user's.
    SectionList.Section(section).SectionType = st_CurrentUser;
}

bool TApliParams::IsValue(const QString& section, const QString& key)
{
    TRSectionList* s = SectionList.Find(section);
    return s && s->ValueList.IndexOf(key) >= 0;
}

// Appends "name=value" lines to what the list already holds; an unknown section adds nothing.
void TApliParams::ReadSectionValues(const QString& section, QStringList& list)
{
    TRSectionList* s = SectionList.Find(section);
    if (!s) return;
    for (int i = 0; i < s->ValueList.Count(); ++i)
        list.append(s->ValueList.Names(i) + QLatin1Char('=') + valueText(s->ValueList.GetVariants(i)));
}

int TApliParams::AddHistory(const QString& entry)
{
    // Goes from the end so that a removal does not shift entries still to be checked. Adding "b"
    // to "a", "B", "c" gives "b", "a", "c", with the new spelling.
    for (qsizetype i = History.size() - 1; i >= 0; --i)
        if (History.at(i).compare(entry, Qt::CaseInsensitive) == 0) History.removeAt(i);
    History.prepend(entry);
    // Only the history is written at once, to one store: the INI file when ToIniFile is on, else
    // the registry.
    std::unique_ptr<TSettingsStore> store = CreateRegUsers(true, HistoryName, !ToIniFile);
    writeHistory(*store);
    store->Close();
    return 0;
}

void TApliParams::SetHistoryItem(int i, const QString& entry)
{
    // An index out of range is ignored. The change stays in memory until the history is next
    // written.
    if (i >= 0 && i < History.size()) History[i] = entry;
}

void TApliParams::DeleteKey(const QString& section, const QString& key)
{
    // Works only for sections known in memory; for others the stored values are left alone.
    TRSectionList* s = SectionList.Find(section);
    if (!s) return;
    if (ToIniFile) {
        auto ini = CreateRegUsers(true, s->SectionName, false);
        ini->DeleteKey(s->SectionName, key);
        ini->Close();
    }
    // Deleted from the registry as well as the INI file, since a load reads both and the value
    // would come back. No Close is needed, as the registry writes at once.
    CreateRegUsers(true, s->SectionName, true)->DeleteKey(s->SectionName, key);
    s->ValueList.Delete(key);
}

void TApliParams::DeleteSection(const QString& section)
{
    TRSectionList* s = SectionList.Find(section);
    if (!s) return;
    // A copy, because Remove below destroys the section that owns the name.
    const QString name = s->SectionName;
    if (ToIniFile) {
        auto ini = CreateRegUsers(true, name, false);
        ini->EraseSection(name);
        ini->Close();
    }
    // Deletes the key directly, since the registry store's EraseSection would make it again empty.
    Registry(RegistryRoot::CurrentUser).deleteKey(RootName() + QLatin1Char('\\') + name);
    SectionList.Remove(name);
}

namespace {
// Not the owner: the free list holds the object, and its deleter resets this pointer.
TApliParams* gApliParams = nullptr;

// The application object is going: the store is saved while Qt still works. A store freed earlier
// (the program releases its free list first) has saved itself already.
void saveBeforeQtGoes()
{
    if (!gApliParams || !gApliParams->AutoSave) return;
    // Switched off before saving, so the destructor does not save a second time, even when this
    // save fails.
    gApliParams->AutoSave = false;
    if (!gApliParams->IsLoaded || gApliParams->LoadFailed()) return;
    try {
        gApliParams->Save(false);
    } catch (...) {
    }
}
} // namespace

TApliParams& ApliParams()
{
    if (!gApliParams) {
        auto* made = new TApliParams();
        made->AutoSave = true;
        // Must precede Load, because the registry key is built from the product name.
        made->SetProductName(executableBaseName());
        gApliParams = made;
        UVYRUtils2::AddToFreeList(std::shared_ptr<void>(made, [](void* p) {
            // Reset before the deletion, so a later ApliParams() call makes a new store instead of
            // returning a freed one.
            if (gApliParams == p) gApliParams = nullptr;
            delete static_cast<TApliParams*>(p);
        }));
        // Without an application object there is no shutdown to hook into, and the save is left to
        // the destructor.
        if (QCoreApplication::instance()) qAddPostRoutine(saveBeforeQtGoes);
        made->Load(false);
    }
    return *gApliParams;
}
