#pragma once
// The program's own settings: named parameters, a history of recently used entries (newest first, at
// most 101 kept) and named sections of values, stored in the current user's registry under
// KeyName + ProductName ("Software\VYRTAL\dravix") and optionally mirrored in a per-user INI file.
// One process-wide store, ApliParams(), is loaded on first use and saved when it is freed at program
// end. UI thread only.
#include "lib/variants/UVYRClasses2.h"
#include "platform/Variant.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>

enum TRegSectionType { st_CurrentUser, st_LocalMachine };

struct TRSectionList {
    TRegSectionType SectionType = st_CurrentUser;
    QString SectionName;
    UVYRClasses2::TVariantList ValueList;
};

// Sections by name (kept with a trailing "\"), compared without regard to case.
class TSectionList {
public:
    // The section, made when missing.
    TRSectionList& Section(const QString& name);
    TRSectionList* Find(const QString& name);
    bool Remove(const QString& name);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    std::vector<TRSectionList*> All() const;
    // The stored form of a section name: with exactly one trailing "\".
    static QString Normal(const QString& name);

private:
    struct Less {
        bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
    };
    std::map<QString, std::unique_ptr<TRSectionList>, Less> FItems;
};

// One store opened for one load, save or change: the registry key or the user INI file.
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    // Value names of a section in their stored order.
    virtual QStringList ValueNames(const QString& section) = 0;
    virtual QString ReadString(const QString& section, const QString& name, const QString& def) = 0;
    virtual void WriteString(const QString& section, const QString& name, const QString& value) = 0;
    virtual void EraseSection(const QString& section) = 0;
    virtual void DeleteKey(const QString& section, const QString& name) = 0;
    // Writes what is pending (the INI file); the registry writes at once.
    virtual void Close() {}
    virtual bool IsRegistry() const = 0;
};

class TApliParams {
public:
    TApliParams();
    virtual ~TApliParams();
    TApliParams(const TApliParams&) = delete;
    TApliParams& operator=(const TApliParams&) = delete;

    UVYRClasses2::TVariantList VList;
    UVYRClasses2::TVariantList DefaultList;
    UVYRClasses2::TVariantList VDefaultList;
    TSectionList SectionList;
    QStringList History;   // newest first
    bool IsLoaded = false;

    QString ProductName() const { return FProductName; }
    void SetProductName(const QString& name) { FProductName = name; }
    QString KeyName() const { return FKeyName; }
    void SetKeyName(const QString& name);
    QString RootName() const { return FKeyName + FProductName; }
    bool AutoSave = false;
    QString LastPath() const { return FLastPath; }
    QString HistoryName = QStringLiteral("History");
    bool ToIniFile = false;
    bool IniFileInLocalAppDataFolder = true;
    bool IniFileInUserAppDataFolder = true;
    QString UserIniFileDir;
    QString LocalIniFileDir;
    // Set when a load ended in an error: the store is partly filled and the save at the end writes
    // nothing, so that stored history and sections are not replaced by what was half read.
    bool LoadFailed() const { return FLoadFailed; }

    void Load(bool fromFile = false);
    void Save(bool toFile = false);
    void Clear();

    Variant GetParam(const QString& name);
    void SetParam(const QString& name, const Variant& value);
    Variant GetDefault(const QString& name);
    void SetDefault(const QString& name, const Variant& value);
    Variant GetValues(const QString& section, const QString& key);
    void SetValues(const QString& section, const QString& key, const Variant& value);
    Variant GetVDefault(const QString& key);
    void SetVDefault(const QString& key, const Variant& value);
    TRegSectionType GetSectionType(const QString& section);
    void SetSectionType(const QString& section, TRegSectionType type);
    bool IsValue(const QString& section, const QString& key);
    void ReadSectionValues(const QString& section, QStringList& list);
    int AddHistory(const QString& entry);
    int HistoryCount() const { return static_cast<int>(History.size()); }
    QString GetHistoryItem(int i) const { return History.value(i); }
    void SetHistoryItem(int i, const QString& entry);
    void DeleteKey(const QString& section, const QString& key);
    void DeleteSection(const QString& section);

    // The user store: the registry key, or the user INI file (the registry when its folder cannot be made).
    virtual std::unique_ptr<TSettingsStore> CreateRegUsers(bool toWrite, const QString& section, bool toRegistry);
    QString GetUserIniFileName() const;
    QString GetLocalIniFileName() const;
    // Full path of the user INI file.
    QString UserIniFilePath() const;

    static constexpr int kMaxHistory = 101;

protected:
    // The executable's full path and the application's title, written into "Params".
    virtual QString ExecutablePath() const;
    virtual QString ApplicationTitle() const;

private:
    void loadFrom(TSettingsStore& store, bool readRegistryFlags);
    void saveTo(TSettingsStore& store);
    void writeHistory(TSettingsStore& store);

    QString FProductName;
    QString FKeyName = QStringLiteral("Software\\VYRTAL\\");
    QString FLastPath;
    bool FLoadFailed = false;
};

// The process-wide store: made on the first call with AutoSave, KeyName "Software\VYRTAL\" and the
// executable's name as product name, loaded from the registry, and saved when freed at program end.
TApliParams& ApliParams();
