// The settings store over the registry and its INI mirror, and form placement.
#include "lib/foundation/UVYRUtils2.h"
#include "lib/ini/UVYRINIFiles2.h"
#include "lib/settings/RxRename.h"
#include "lib/settings/UApliParams.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Ends with a backslash so that a product name can be appended directly to form its root key.
const QString kKey = QStringLiteral("Software\\VYRTAL\\");

// Each test works on a product of its own, so the shared registry file holds no leftovers of another.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taking the product from the running test's name gives each test its own root key and
        // mirror file. Both are deleted first, since a previous run of the same test may have left
        // them behind.
        product = QStringLiteral("test_") + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = kKey + product;
        reg.deleteKey(root);
        QFile::remove(UVYRUtils2::GetUserAppDataDir() + QStringLiteral("VYRTAL/") + product + QStringLiteral(".user.ini"));
    }
    // Gives back a store that is set up but not loaded, so a test can change AutoSave before Load.
    // With AutoSave on, the store writes itself out when destroyed, which is why many tests keep
    // it in an inner block and check the registry after it.
    std::unique_ptr<TApliParams> store()
    {
        auto s = std::make_unique<TApliParams>();
        s->SetProductName(product);
        s->AutoSave = true;
        return s;
    }
    QString value(const QString& section, const QString& name)
    {
        // The marker stands for a missing value and so keeps it apart from one stored as an empty
        // text, such as LocalIniFileDir on the first run.
        return reg.readString(root + QLatin1Char('\\') + section, name).value_or(QStringLiteral("<brak>"));
    }
    void storeHistory(int count)
    {
        // Stored names count from 1 while GetHistoryItem counts from 0, so the entry named "10" is
        // item 9.
        for (int i = 1; i <= count; ++i)
            reg.writeString(root + QStringLiteral("\\History"), QString::number(i), QStringLiteral("wpis %1").arg(i));
    }

    Registry reg;
    QString product;
    QString root;
};

} // namespace

TEST_F(SettingsFixture, FirstRunLoadsEmptyAndWritesTheMaintainedValuesAtExit)
{
    {
        auto s = store();
        s->Load();
        EXPECT_TRUE(s->IsLoaded);
        EXPECT_FALSE(s->LoadFailed());
        EXPECT_EQ(s->HistoryCount(), 0);
        EXPECT_EQ(s->VList.Count(), 0);
        EXPECT_EQ(s->RootName(), root);
    }
    struct Expected { const char* name; QString value; };
    // Nothing was stored beforehand, so these are the store's own defaults, written when the block
    // above ended.
    const Expected params[] = {
        {"LastPath", QCoreApplication::applicationFilePath()},
        {"ToIniFile", QStringLiteral("0")},
        {"DefUserIniFile", QStringLiteral("1")},
        {"UserIniFileDir", UVYRUtils2::GetUserAppDataDir()},
        {"DefLocalIniFile", QStringLiteral("1")},
        {"LocalIniFileDir", QString()},
    };
    for (const Expected& e : params) EXPECT_EQ(value(QStringLiteral("Params"), QLatin1String(e.name)), e.value) << e.name;
    EXPECT_TRUE(reg.valueExists(root + QStringLiteral("\\Params"), QStringLiteral("AppName")));
    // The two lists are empty, yet their keys must exist: saving creates the key even when it has
    // no value to put in it.
    EXPECT_TRUE(reg.keyExists(root + QStringLiteral("\\History")));
    EXPECT_TRUE(reg.valueNames(root + QStringLiteral("\\History")).isEmpty());
    EXPECT_TRUE(reg.keyExists(root + QStringLiteral("\\Sections")));
    EXPECT_TRUE(reg.valueNames(root + QStringLiteral("\\Sections")).isEmpty());
}

TEST_F(SettingsFixture, AHistoryOf150EntriesIsWrittenBackAs101InOrder)
{
    storeHistory(150);
    {
        auto s = store();
        s->Load();
        // Loading does not shorten the list; the cut happens on writing. After the block ends, the
        // names 1 to 101 are stored and 102 to 150 are gone.
        ASSERT_EQ(s->HistoryCount(), 150);
        EXPECT_EQ(s->GetHistoryItem(0), QStringLiteral("wpis 1"));
        // Sorted as text, "10" would come right after "1" and this entry would be item 1 instead
        // of item 9.
        EXPECT_EQ(s->GetHistoryItem(9), QStringLiteral("wpis 10"));   // stored order, not text order
        EXPECT_EQ(s->GetHistoryItem(149), QStringLiteral("wpis 150"));
    }
    const QStringList names = reg.valueNames(root + QStringLiteral("\\History"));
    EXPECT_EQ(names.size(), 101);
    struct Case { int index; QString entry; };
    for (const Case& c : {Case{1, QStringLiteral("wpis 1")}, Case{10, QStringLiteral("wpis 10")},
                          Case{101, QStringLiteral("wpis 101")}, Case{102, QStringLiteral("<brak>")}})
        EXPECT_EQ(value(QStringLiteral("History"), QString::number(c.index)), c.entry) << c.index;
}

TEST_F(SettingsFixture, AddHistoryMovesAnEntryToTheTopAndWritesAtOnce)
{
    storeHistory(3);
    auto s = store();
    // With saving at exit turned off, whatever the registry holds below was written by AddHistory
    // itself.
    s->AutoSave = false;
    s->Load();
    // The match ignores case: "WPIS 2" replaces "wpis 2", takes index 0 and keeps the new
    // spelling. The list stays at three entries and "wpis 1" moves down to second place.
    EXPECT_EQ(s->AddHistory(QStringLiteral("WPIS 2")), 0);
    EXPECT_EQ(s->History, (QStringList{QStringLiteral("WPIS 2"), QStringLiteral("wpis 1"), QStringLiteral("wpis 3")}));
    EXPECT_EQ(value(QStringLiteral("History"), QStringLiteral("1")), QStringLiteral("WPIS 2"));
    EXPECT_EQ(value(QStringLiteral("History"), QStringLiteral("3")), QStringLiteral("wpis 3"));
    s->AddHistory(QStringLiteral("nowy"));
    EXPECT_EQ(s->HistoryCount(), 4);
    // A text not yet in the list is put in front and pushes the others down by one, so "wpis 3"
    // moves from name 3 to name 4.
    EXPECT_EQ(value(QStringLiteral("History"), QStringLiteral("4")), QStringLiteral("wpis 3"));
}

TEST_F(SettingsFixture, SectionsOfAnyStoredTypeComeBackAsCurrentUserSections)
{
    // The type is stored as 1, but loading turns it into st_CurrentUser, and the save at the end
    // of the block writes it back as 0.
    reg.writeString(root + QStringLiteral("\\Sections"), QStringLiteral("Okno"), QStringLiteral("1"));
    reg.writeString(root + QStringLiteral("\\Okno"), QStringLiteral("Szerokosc"), QStringLiteral("640"));
    reg.writeString(root + QStringLiteral("\\Params"), QStringLiteral("Tryb"), QStringLiteral("test"));
    {
        auto s = store();
        s->Load();
        EXPECT_EQ(s->GetSectionType(QStringLiteral("okno")), st_CurrentUser);
        // Sections are found whatever the case and with or without the trailing backslash, and
        // names whatever the case. ReadSectionValues still gives the name in its stored spelling.
        EXPECT_EQ(s->GetValues(QStringLiteral("OKNO\\"), QStringLiteral("szerokosc")).toString(), QStringLiteral("640"));
        EXPECT_TRUE(s->IsValue(QStringLiteral("Okno"), QStringLiteral("Szerokosc")));
        EXPECT_EQ(s->GetParam(QStringLiteral("tryb")).toString(), QStringLiteral("test"));
        QStringList lines;
        s->ReadSectionValues(QStringLiteral("Okno"), lines);
        EXPECT_EQ(lines, QStringList{QStringLiteral("Szerokosc=640")});
    }
    EXPECT_EQ(value(QStringLiteral("Sections"), QStringLiteral("Okno")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("Okno"), QStringLiteral("Szerokosc")), QStringLiteral("640"));
    EXPECT_EQ(value(QStringLiteral("Params"), QStringLiteral("Tryb")), QStringLiteral("test"));
}

TEST_F(SettingsFixture, DefaultsAnswerForMissingNames)
{
    auto s = store();
    s->AutoSave = false;
    s->Load();
    // SetDefault answers for GetParam and SetVDefault for GetValues. The second goes by the
    // value's name alone, so "Kolor" is answered even for the section "Brak", which does not
    // exist. A value that has been set wins over its default.
    s->SetDefault(QStringLiteral("Jezyk"), Variant(QStringLiteral("pl")));
    s->SetVDefault(QStringLiteral("Kolor"), Variant(QStringLiteral("bialy")));
    EXPECT_EQ(s->GetParam(QStringLiteral("JEZYK")).toString(), QStringLiteral("pl"));
    s->SetParam(QStringLiteral("Jezyk"), Variant(QStringLiteral("en")));
    EXPECT_EQ(s->GetParam(QStringLiteral("jezyk")).toString(), QStringLiteral("en"));
    EXPECT_EQ(s->GetValues(QStringLiteral("Brak"), QStringLiteral("Kolor")).toString(), QStringLiteral("bialy"));
    EXPECT_TRUE(s->GetValues(QStringLiteral("Brak"), QStringLiteral("Inny")).isEmpty());
    s->SetValues(QStringLiteral("Sekcja"), QString(), Variant(1));   // an empty key is ignored
    // The call with an empty key must not even create the section, or the count would already be 1
    // here.
    EXPECT_EQ(s->SectionList.Count(), 0);
    s->SetValues(QStringLiteral("Sekcja"), QStringLiteral("k"), Variant(1));
    EXPECT_EQ(s->SectionList.Count(), 1);
    // The section name is kept with a trailing backslash, added when the caller leaves it out.
    EXPECT_EQ(s->SectionList.All().front()->SectionName, QStringLiteral("Sekcja\\"));
}

TEST_F(SettingsFixture, DeletingKeysAndSectionsReachesTheStores)
{
    reg.writeString(root + QStringLiteral("\\Sections"), QStringLiteral("Dane"), QStringLiteral("0"));
    reg.writeString(root + QStringLiteral("\\Dane"), QStringLiteral("a"), QStringLiteral("1"));
    reg.writeString(root + QStringLiteral("\\Dane"), QStringLiteral("b"), QStringLiteral("2"));
    auto s = store();
    // Turned off so that the missing values below can be put down to the delete calls and not to a
    // later save of the whole store.
    s->AutoSave = false;
    s->Load();
    // Removes the value from memory and from the registry in one call, ignoring case, and leaves
    // its neighbour "b" alone.
    s->DeleteKey(QStringLiteral("dane"), QStringLiteral("A"));
    EXPECT_FALSE(s->IsValue(QStringLiteral("Dane"), QStringLiteral("a")));
    EXPECT_EQ(value(QStringLiteral("Dane"), QStringLiteral("a")), QStringLiteral("<brak>"));
    EXPECT_EQ(value(QStringLiteral("Dane"), QStringLiteral("b")), QStringLiteral("2"));
    s->DeleteSection(QStringLiteral("Dane"));
    EXPECT_EQ(s->SectionList.Count(), 0);
    EXPECT_FALSE(reg.keyExists(root + QStringLiteral("\\Dane")));
}

TEST_F(SettingsFixture, WithToIniFileTheFilesHistoryWinsAndBothStoresAreWritten)
{
    storeHistory(2);
    // This switch is read from the registry and makes the store use the file as well. The
    // registry's two history entries then give way to the single one in the file.
    reg.writeString(root + QStringLiteral("\\Params"), QStringLiteral("ToIniFile"), QStringLiteral("1"));
    const QString iniPath = UVYRUtils2::GetUserAppDataDir() + QStringLiteral("VYRTAL/") + product + QStringLiteral(".user.ini");
    {
        TFastMemIniFile ini(iniPath);
        ini.WriteString(QStringLiteral("History"), QStringLiteral("1"), QStringLiteral("z pliku"));
        ini.WriteString(QStringLiteral("Sections"), QStringLiteral("Plik"), QStringLiteral("0"));
        // Written with the trailing backslash because the store looks up its sections in the file
        // under that form of the name, while "History" and "Sections" go without it.
        ini.WriteString(QStringLiteral("Plik\\"), QStringLiteral("x"), QStringLiteral("42"));
        // The object works in memory, so its lines must reach the disk before the store opens the
        // same file.
        ini.UpdateFile();
    }
    {
        auto s = store();
        s->Load();
        EXPECT_TRUE(s->ToIniFile);
        EXPECT_EQ(s->History, QStringList{QStringLiteral("z pliku")});
        EXPECT_EQ(s->GetValues(QStringLiteral("Plik"), QStringLiteral("x")).toString(), QStringLiteral("42"));
        s->AddHistory(QStringLiteral("nowy"));
    }
    EXPECT_EQ(value(QStringLiteral("History"), QStringLiteral("1")), QStringLiteral("nowy"));
    EXPECT_EQ(value(QStringLiteral("History"), QStringLiteral("2")), QStringLiteral("z pliku"));
    EXPECT_EQ(value(QStringLiteral("Params"), QStringLiteral("ToIniFile")), QStringLiteral("1"));
    // The registry does not get the sections when the file holds them.
    EXPECT_FALSE(reg.keyExists(root + QStringLiteral("\\Plik")));
    // A new object opened after the store is gone, so it reads what the save put on disk.
    TFastMemIniFile ini(iniPath);
    EXPECT_EQ(ini.ReadString(QStringLiteral("History"), QStringLiteral("1"), {}), QStringLiteral("nowy"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Plik\\"), QStringLiteral("x"), {}), QStringLiteral("42"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Params"), QStringLiteral("ToIniFile"), {}), QStringLiteral("1"));
}

namespace {
// A store that breaks while the sections are read, as a damaged or unreadable store would.
class BreakingStore : public TSettingsStore {
public:
    explicit BreakingStore(std::unique_ptr<TSettingsStore> inner) : FInner(std::move(inner)) {}
    QStringList ValueNames(const QString& section) override
    {
        // Asking for the names under "Sections" is the one call that fails; the rest goes through
        // to the wrapped store. The history can therefore still be read before the load breaks
        // off.
        if (section == QLatin1String("Sections")) throw AppError(QStringLiteral("Błąd odczytu"));
        return FInner->ValueNames(section);
    }
    QString ReadString(const QString& s, const QString& n, const QString& d) override { return FInner->ReadString(s, n, d); }
    void WriteString(const QString& s, const QString& n, const QString& v) override { FInner->WriteString(s, n, v); }
    void EraseSection(const QString& s) override { FInner->EraseSection(s); }
    void DeleteKey(const QString& s, const QString& n) override { FInner->DeleteKey(s, n); }
    bool IsRegistry() const override { return FInner->IsRegistry(); }

private:
    std::unique_ptr<TSettingsStore> FInner;
};

class BreakingParams : public TApliParams {
public:
    bool breakReads = true;
    std::unique_ptr<TSettingsStore> CreateRegUsers(bool toWrite, const QString& section, bool toRegistry) override
    {
        auto inner = TApliParams::CreateRegUsers(toWrite, section, toRegistry);
        // Stores made for writing are handed out unwrapped. If the test finds nothing written, it
        // is because the save was held back and not because the store could not write.
        if (toWrite || !breakReads) return inner;
        return std::make_unique<BreakingStore>(std::move(inner));
    }
};
} // namespace

TEST_F(SettingsFixture, AFailedLoadWritesNothingAtExit)
{
    storeHistory(5);
    reg.writeString(root + QStringLiteral("\\Sections"), QStringLiteral("Wazna"), QStringLiteral("0"));
    reg.writeString(root + QStringLiteral("\\Wazna"), QStringLiteral("k"), QStringLiteral("v"));
    {
        BreakingParams s;
        s.SetProductName(product);
        s.AutoSave = true;
        s.Load();
        EXPECT_FALSE(s.IsLoaded);
        EXPECT_TRUE(s.LoadFailed());
        EXPECT_EQ(s.HistoryCount(), 5);   // what was read before the failure stays
        // Changed after the failed load, with AutoSave on. It must not reach the registry, as
        // saving a half-read state would replace the sections that were not read.
        s.SetParam(QStringLiteral("Nowy"), Variant(1));
    }
    EXPECT_EQ(reg.valueNames(root + QStringLiteral("\\History")).size(), 5);
    EXPECT_EQ(value(QStringLiteral("Sections"), QStringLiteral("Wazna")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("Wazna"), QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(value(QStringLiteral("Params"), QStringLiteral("Nowy")), QStringLiteral("<brak>"));
    EXPECT_EQ(value(QStringLiteral("Params"), QStringLiteral("LastPath")), QStringLiteral("<brak>"));

    // A later successful load is saved as usual.
    {
        BreakingParams s;
        // Has to be set before Load, which asks CreateRegUsers for its reading stores.
        s.breakReads = false;
        s.SetProductName(product);
        s.AutoSave = true;
        s.Load();
        EXPECT_TRUE(s.IsLoaded);
    }
    EXPECT_EQ(value(QStringLiteral("Params"), QStringLiteral("LastPath")), QCoreApplication::applicationFilePath());
}

TEST_F(SettingsFixture, TheProcessWideStoreIsMadeOnceAndLoaded)
{
    // The test calls neither Load nor sets AutoSave, so both states come from ApliParams itself. A
    // second call must give the same object.
    TApliParams& s = ApliParams();
    EXPECT_EQ(&s, &ApliParams());
    EXPECT_TRUE(s.IsLoaded);
    EXPECT_TRUE(s.AutoSave);
    EXPECT_EQ(s.KeyName(), kKey);
    EXPECT_EQ(s.ProductName(), QStringLiteral("test_settings"));
}

TEST_F(SettingsFixture, FormPlacementRestoresTheSavedGeometry)
{
    for (bool useRegistry : {true, false}) {
        // IniFileName holds a registry key in the first pass and a file path in the second;
        // UseRegistry tells the placement which of the two it is.
        const QString storage = useRegistry ? root : testsupport::scratchRoot() + QStringLiteral("/placement.ini");
        auto placed = [&](QWidget& form) {
            auto* placement = new TFormPlacement(&form);
            placement->UseRegistry = useRegistry;
            placement->IniFileName = storage;
            placement->IniSection = QStringLiteral("HTMLForm\\");
            placement->Options = fpPosition;
        };
        {
            QWidget form;
            placed(form);
            form.show();
            // Set after show, because showing is when a saved place is restored and could override
            // a size given earlier.
            form.setGeometry(120, 140, 333, 222);
            form.hide();
        }
        if (useRegistry) EXPECT_TRUE(reg.valueExists(root + QStringLiteral("\\HTMLForm"), QStringLiteral("Geometry")));
        QWidget again;
        placed(again);
        // The first form is already destroyed, so the size can come back only through the storage.
        // The check covers the size and leaves the position out.
        again.show();
        EXPECT_EQ(again.size(), QSize(333, 222)) << useRegistry;
    }
}
