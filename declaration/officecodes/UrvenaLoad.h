#pragma once
// Binding of the tax-office directory library "Urvena.D32" at run time. The library is looked for on
// the first lookup, at most once per process: in the folder of the module that holds this code (the
// executable's folder in the program and the tools, libdravix.so's folder in the library), then in
// the executable's folder; never in the current folder. A library that cannot be found or loaded is
// reported once and every lookup then answers empty. The library's lists are released through its
// own functions before it is unloaded.
#include "taxoffices/Urvena.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

class DynLib;

namespace UrvenaLoad {

// One selection-table record as the program reads it.
struct TTabWyboruRec {
    QString w;   // value
    QString o;   // caption
};

class TGlobalRec {
public:
    // Folders tried in order (each at most once); the default is DefaultFolders().
    explicit TGlobalRec(QStringList folders);
    TGlobalRec();
    ~TGlobalRec();
    TGlobalRec(const TGlobalRec&) = delete;
    TGlobalRec& operator=(const TGlobalRec&) = delete;

    // Loads the library when no attempt was made yet; true when it is loaded. A failure is shown
    // (caption "UWAGA!", on the UI thread) unless Silent, and handed out in ErrorText, on the attempt
    // that failed only.
    bool LoadLib(bool Silent, QString& ErrorText);
    bool LoadLib();
    bool Loaded() const;
    bool Tried() const;

    // The unit functions: the library's answers, or empty ones when the library or the export is
    // missing. ErrorText is set only by the call that tried to load the library and failed.
    QStringList ListaUS(bool Silent, QString& ErrorText);
    QStringList ListaKodowUS(bool Silent, QString& ErrorText);
    std::vector<TTabWyboruRec> TabWyboru_USNazwaWS(bool Silent, QString& ErrorText);
    std::vector<TTabWyboruRec> TabWyboru_USNaczelnikWS(bool Silent, QString& ErrorText);
    int ileRek_USNazwaWS(bool Silent, QString& ErrorText);
    int ileRek_USNaczelnikWS(bool Silent, QString& ErrorText);
    QString DajKodUSWgNazwyUSWS(const QString& nazwa, bool Silent, QString& ErrorText);
    QString DajKodUSWgNazwyNaczelnikaUSWS(const QString& nazwa, bool Silent, QString& ErrorText);

private:
    using TListFn = void (*)(IStringList**);
    using TTableFn = PTabWyboruWS (*)();
    using TCountFn = int32_t (*)();
    using TLookupFn = void (*)(char16_t**, const char16_t*);
    struct Exports;

    // Loads the library when needed (under the lock) and binds the export the first time.
    template <typename Fn> Fn bind(Fn& slot, std::initializer_list<const char*> names, bool Silent, QString& ErrorText);
    bool loadLocked(QString& report);
    void showFailure(const QString& report, bool Silent, QString& ErrorText);
    QStringList readList(IStringList* list) const;
    std::vector<TTabWyboruRec> table(TTableFn& tableSlot, const char* tableName, TCountFn& countSlot,
                                     const char* countName, bool Silent, QString& ErrorText);
    std::vector<TTabWyboruRec> readTable(PTabWyboruWS table, int count) const;
    QString lookup(TLookupFn fn, const QString& arg) const;

    mutable std::recursive_mutex FLock;
    QStringList FFolders;
    std::unique_ptr<DynLib> UrvenaLib;
    bool vByloLadowanie = false;
    std::unique_ptr<Exports> FExports;
    IStringList* vListaUS_ = nullptr;
    IStringList* vListaKodowUS_ = nullptr;
    IStringList* vListaKodowNaczelnikowUS_ = nullptr;
    QStringList FListaKodowUS;   // the kept code list, read once
};

// The module folder of this code, then the executable's folder (one entry when they are the same).
QStringList DefaultFolders();
// The process-wide binding, made on first use.
TGlobalRec& GlobalRec();
// Puts another binding in place of the process-wide one (tests); the old one is freed. Returns it
// so that a guard can put the original back.
std::unique_ptr<TGlobalRec> ReplaceGlobalRec(std::unique_ptr<TGlobalRec> rec);

// The unit functions on the process-wide binding, in both forms.
QStringList ListaUS(bool Silent, QString& ErrorText);
QStringList ListaUS();
QStringList ListaKodowUS(bool Silent, QString& ErrorText);
QStringList ListaKodowUS();
std::vector<TTabWyboruRec> TabWyboru_USNazwaWS(bool Silent, QString& ErrorText);
std::vector<TTabWyboruRec> TabWyboru_USNazwaWS();
std::vector<TTabWyboruRec> TabWyboru_USNaczelnikWS(bool Silent, QString& ErrorText);
std::vector<TTabWyboruRec> TabWyboru_USNaczelnikWS();
int ileRek_USNazwaWS(bool Silent, QString& ErrorText);
int ileRek_USNazwaWS();
int ileRek_USNaczelnikWS(bool Silent, QString& ErrorText);
int ileRek_USNaczelnikWS();
QString DajKodUSWgNazwyUSWS(const QString& nazwa, bool Silent, QString& ErrorText);
QString DajKodUSWgNazwyUSWS(const QString& nazwa);
QString DajKodUSWgNazwyNaczelnikaUSWS(const QString& nazwa, bool Silent, QString& ErrorText);
QString DajKodUSWgNazwyNaczelnikaUSWS(const QString& nazwa);

} // namespace UrvenaLoad
