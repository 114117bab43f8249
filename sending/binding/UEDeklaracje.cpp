/*
 * Locates an engine at run time, keeps its entries as function pointers and calls them on behalf
 * of the window that owns the component. StartLib is the gate: the other methods call it first and
 * then test the pointers they need, and once a wizard entry is bound it returns at once. A send
 * runs StartLib, versionOk, RemoveXML, queue, the wizard and readOffline in that order, with the
 * current folder moved to the engine's and put back on return. Strings handed over by the engine
 * are copied before the methods return, except in ExtractDaneAutoryzujace, which passes the raw
 * pointers through.
 */
#include "sending/binding/UEDeklaracje.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <cerrno>
#include <memory>
#include <mutex>

#include "lib/foundation/UVYRUtils2.h"
#include "lib/variants/VersionInfo.h"
#include "lib/webwindow/UCorvo2LIBWebBrowserForm.h"
#include "platform/Error.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"

const QString TEDeklaracje::TobrinName = QStringLiteral("Tobrin.dll");
const QString TEDeklaracje::WendraName = QStringLiteral("Wendra.dll");
const QString TEDeklaracje::TobrinKey = QStringLiteral("\\Software\\VYRTAL\\Tobrin");
const QString TEDeklaracje::RequiredVersion = QStringLiteral("1.2.0.0");

namespace {

// Guards gVersionReader, which is shared by all instances and may be replaced while another thread
// checks a version.
std::mutex gReaderMutex;
TEDeklaracje::TVersionReader gVersionReader;

// Keeps the process's current folder and puts it back.
class CurrentFolderGuard {
public:
    CurrentFolderGuard() : FSaved(QDir::currentPath()) {}
    ~CurrentFolderGuard() { QDir::setCurrent(FSaved); }
    // May be called more than once: the destructor goes back to the folder found at construction,
    // not to the one entered before. An empty name leaves the current folder alone, which
    // engineFolder relies on.
    void enter(const QString& folder)
    {
        if (!folder.isEmpty()) QDir::setCurrent(folder);
    }

private:
    QString FSaved;
};

// Keeps the hourglass while the engine is bound.
class WaitGuard {
public:
    WaitGuard() { UVYRUtils2::StartWait(); }
    ~WaitGuard() { UVYRUtils2::StopWait(); }
};

// Copies the text, so the result does not depend on how long the engine keeps its buffer; a null
// pointer gives a null string.
QString fromEngine(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

} // namespace

void TEDeklaracje::SetVersionReader(TVersionReader reader)
{
    std::lock_guard lock(gReaderMutex);
    gVersionReader = std::move(reader);
}

TEDeklaracje::TEDeklaracje(QObject* owner) : QObject(owner) {}

TEDeklaracje::~TEDeklaracje() = default;   // DynLib frees a loaded library, never the program

QString TEDeklaracje::GetDLLPath(const QString& fileName) const
{
    // The user's setting wins over the machine's, and the program's own folder is the last resort.
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        const QString folder = Registry(root).readString(TobrinKey, QStringLiteral("Path")).value_or(QString());
        // Only a full path: a relative one would be taken in the current folder.
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) continue;
        const QString file = UVYRUtils2::NormalDir(folder) + fileName;
        // A setting that points to a folder without the file does not end the search; the next
        // root is tried.
        if (QFileInfo(file).isFile()) return file;
    }
    const QString file = UVYRUtils2::GetApplicationDir() + fileName;
    return QFileInfo(file).isFile() ? file : QString();
}

// Tells only that an engine seems to be there: nothing is bound and the members stay unchanged, so
// StartLib can still fail after a true answer, for instance when the file does not load.
bool TEDeklaracje::Exists()
{
    if (!GetDLLPath(TobrinName).isEmpty()) return true;
    DynLib self;
    if (self.loadProgram() && (self.symbol("_ShowWizardNew") || self.symbol("ShowWizardNew"))) return true;
    return QFileInfo(UVYRUtils2::GetApplicationDir() + WendraName).isFile();
}

// Looks for the outside library alone. If an engine is already bound, StartLib returns true
// without searching, whichever engine that is.
bool TEDeklaracje::NewWizard() { return StartLib(true); }

bool TEDeklaracje::loadLibrary(const QString& file)
{
    // Cleared so that a number left by an earlier call is not reported as the cause of this
    // failure; it is read straight after the load, before other calls can change it.
    errno = 0;
    if (lib.load(file)) return true;
    const int number = errno;
    const QString why = lib.lastError();
    // A missing file or a missing library it needs: the engine counts as absent, silently.
    if (!QFileInfo(file).isFile() || why.contains(QStringLiteral("No such file or directory"))) return false;
    UVYRUtils2::AppMessageBox(QStringLiteral("Wystąpił błąd nr %1 w otwarciu biblioteki: \"%2\" o treści: \"%3\"")
                                  .arg(number)
                                  .arg(file, why),
                              QStringLiteral("UWAGA!"), mb::OK | mb::ICONERROR);
    return false;
}

// Binds from whatever lib holds at that moment, so lib must be set first. With prefix "_" the
// wizard is looked up as "_ShowWizardNew", with "" as "ShowWizardNew". Entries an engine lacks
// stay null, and callers choose another entry or give up.
void TEDeklaracje::bindEntries(const char* prefix)
{
    auto bind = [this, prefix](const char* name) { return lib.symbol((QByteArray(prefix) + name).constData()); };
    ShowWizardProcNew = reinterpret_cast<TShowWizardNew>(bind("ShowWizardNew"));
    AddXML = reinterpret_cast<TAddXML>(bind("AddXML"));
    AddXMLEx = reinterpret_cast<TAddXMLEx>(bind("AddXMLEx"));
    AddXML3 = reinterpret_cast<TAddXML3>(bind("AddXML3"));
    AddXMLEx3 = reinterpret_cast<TAddXMLEx3>(bind("AddXMLEx3"));
    GetStatusNew = reinterpret_cast<TGetStatus>(bind("GetStatus"));
    RemoveXML = reinterpret_cast<TRemoveXML>(bind("RemoveXML"));
    SetEngineMode = reinterpret_cast<TSetEngineMode>(bind("SetEngineMode"));
    FExtractDaneAutoryzujace = reinterpret_cast<TExtractDaneAutoryzujace>(bind("ExtractDaneAutoryzujace"));
}

// Search order: Tobrin, the program's underscore exports, Wendra, the program's plain exports.
// Each step runs only while nothing is loaded, so a library that loads ends the search even if it
// lacks the wizard entry. With onlyTobrin just the first step is done.
bool TEDeklaracje::StartLib(bool onlyTobrin)
{
    if (ShowWizardProcNew) return true;
    CurrentFolderGuard folder;
    // Starts from an empty handle, so that isLoaded below speaks of this attempt only.
    lib.unload();
    FTobrinFile = GetDLLPath(TobrinName);
    if (!FTobrinFile.isEmpty()) {
        // Entered before loading, so that relative paths used while the library loads are resolved
        // beside it.
        folder.enter(QFileInfo(FTobrinFile).absolutePath());
        // An empty FTobrinFile tells engineFolder and versionOk that another engine, or none, is
        // in use.
        if (!loadLibrary(FTobrinFile)) FTobrinFile.clear();
    }
    if (!onlyTobrin) {
        if (!lib.isLoaded()) {
            DynLib self;
            if (self.loadProgram() && self.symbol("_ShowWizardNew")) {
                // The handle is moved first because bindEntries reads lib, not self.
                lib = std::move(self);
                bindEntries("_");
            }
        }
        if (!lib.isLoaded()) {
            const QString wendra = UVYRUtils2::GetApplicationDir() + WendraName;
            if (QFileInfo(wendra).isFile()) {
                folder.enter(UVYRUtils2::GetApplicationDir());
                loadLibrary(wendra);
            }
        }
    }
    // Serves Tobrin and Wendra. The program's underscore entries are bound already, and binding
    // again without the prefix would replace them.
    if (lib.isLoaded() && !ShowWizardProcNew) bindEntries("");
    if (!lib.isLoaded() && !onlyTobrin) {
        // The names without underscore in the program itself (this program exports none of them).
        DynLib self;
        if (self.loadProgram() && self.symbol("ShowWizardNew")) {
            lib = std::move(self);
            bindEntries("");
        }
    }
    // A library without the wizard entry is of no use and is released; a later call then searches
    // afresh.
    if (!ShowWizardProcNew && lib.isLoaded() && !lib.isProgram()) lib.unload();
    return ShowWizardProcNew != nullptr;
}

// An empty result makes the folder guard stay where it is. The list form of WizardExecute passes
// false, so with Wendra it keeps the caller's current folder.
QString TEDeklaracje::engineFolder(bool withWendra)
{
    if (!FTobrinFile.isEmpty()) return QFileInfo(FTobrinFile).absolutePath();
    if (lib.isProgram()) return UVYRUtils2::GetApplicationDir();
    if (withWendra && lib.isLoaded()) return QFileInfo(lib.path()).absolutePath();
    return {};
}

bool TEDeklaracje::versionOk(const QString& tobrinFile)
{
    // Only the outside library has a required version; the other engines pass unchecked.
    if (tobrinFile.isEmpty()) return true;
    TVersionReader reader;
    {
        // The reader is copied under the lock and called after it is released, so a reader that
        // itself calls SetVersionReader does not deadlock.
        std::lock_guard lock(gReaderMutex);
        reader = gVersionReader;
    }
    QString version;
    if (reader) {
        version = reader(tobrinFile);
    } else if (const auto info = VerInfo(tobrinFile); info && info->Valid()) {
        version = info->ProductVersion();
    }
    const int cmp = UVYRUtils2::CompareVersion(QStringLiteral("V_") + version, QStringLiteral("V_") + RequiredVersion);
    if (!version.isEmpty() && cmp >= 0) return true;
    UVYRUtils2::AppMessageBox(QStringLiteral("Wymagana wersja Tobrin to 1.2.0.0, a zainstalowana to ") + version,
                              QStringLiteral("UWAGA!"), mb::OK | mb::ICONERROR);
    return false;
}

QByteArray TEDeklaracje::queue(const QByteArray& xml, const QString& attachments, const QString& title)
{
    // Keeps the UTF-8 bytes alive during the call, since titleArg points into them. An empty title
    // is passed as null.
    const QByteArray t = title.toUtf8();
    const char* titleArg = title.isEmpty() ? nullptr : t.constData();
    const char* id = nullptr;
    int32_t ok = 0;
    if (attachments.isEmpty()) {
        // The Ex entry is preferred because it takes the test flag (-1 for on, 0 for off); the
        // plain one has no parameter for it.
        if (AddXMLEx) ok = AddXMLEx(xml.constData(), titleArg, &id, Ftest ? -1 : 0);
        else if (AddXML) ok = AddXML(xml.constData(), titleArg, &id);
    } else {
        // A local copy gives the engine a zero-terminated UTF-16 list that lives until the call
        // returns.
        const std::u16string list = attachments.toStdU16String();
        if (AddXMLEx3) ok = AddXMLEx3(xml.constData(), list.c_str(), titleArg, &id, Ftest ? -1 : 0);
        else if (AddXML3) ok = AddXML3(xml.constData(), list.c_str(), titleArg, &id);
    }
    // Success needs both a non-zero result and an identifier. If no suitable entry is bound, ok
    // stays 0 and the result is empty.
    return ok != 0 && id ? QByteArray(id) : QByteArray();
}

void TEDeklaracje::readOffline(const QByteArray& id, QString& refId, QString& statusTxt, QString& error)
{
    // Only a document that was queued is read back.
    if (id.isEmpty() || !GetStatusNew) return;
    const char* ref = nullptr;
    const char* txt = nullptr;
    const char* upo = nullptr;
    const char* err = nullptr;
    int32_t status = 0;
    // The 0 before the last argument is the online flag, so no online query is requested. The
    // call's result is not used: whatever texts were filled in are copied, and the rest become
    // empty. The receipt is fetched only because the entry has a parameter for it.
    GetStatusNew(id.constData(), &ref, &status, &txt, &upo, Ftest ? -1 : 0, 0, &err);
    refId = fromEngine(ref);
    statusTxt = fromEngine(txt);
    error = fromEngine(err);
}

bool TEDeklaracje::WizardExecute(const QByteArray& xml, const QStringList& xmlVisible, QString& refIdOut,
                                 QString& statusTxtOut, bool BezPodpisuKwalifikowanego, QString& odpowiedz,
                                 const QString& title)
{
    return WizardExecute(xml, xmlVisible, QString(), refIdOut, statusTxtOut, BezPodpisuKwalifikowanego, odpowiedz, title);
}

bool TEDeklaracje::WizardExecute(const QByteArray& xml, const QStringList&, const QString& AttachmentFileNames,
                                 QString& refIdOut, QString& statusTxtOut, bool, QString& odpowiedz,
                                 const QString& title)
{
    // Cleared before any early return, so the caller never sees texts of an earlier send.
    refIdOut.clear();
    statusTxtOut.clear();
    odpowiedz.clear();
    if (!FWinControl || !Exists()) return false;
    CurrentFolderGuard folder;
    {
        // The inner scope ends the hourglass before versionOk can show its message and before the
        // wizard opens.
        WaitGuard wait;
        StartLib(false);
    }
    if (!versionOk(FTobrinFile)) return false;
    folder.enter(engineFolder(true));
    if (!ShowWizardProcNew) return false;
    bool result = false;
    // Must come before queue, so that it cannot touch the document about to be added.
    if (RemoveXML) RemoveXML(nullptr);
    const QByteArray id = queue(xml, AttachmentFileNames, title);
    // The wizard opens only for a queued document. Its flag word is 4, or 5 when NoWaitForStatus
    // is set.
    if (!id.isEmpty())
        result = ShowWizardProcNew(nullptr, static_cast<uintptr_t>(FWinControl->winId()), Ftest ? -1 : 0,
                                   static_cast<uint16_t>(4 | (NoWaitForStatus ? 1 : 0)), nullptr) != 0;
    // Read even when the wizard reports failure, because the error text is wanted then most of
    // all.
    readOffline(id, refIdOut, statusTxtOut, odpowiedz);
    // Makes the next short GetStatus ask offline, once; that call sets the flag back to true.
    StatusOnLine = false;
    return result;
}

QList<bool> TEDeklaracje::WizardExecute(const QList<QByteArray>& xmls, const QList<QByteArray>& xmlVisible,
                                        const QStringList& attachments, QStringList& refIds, QStringList& statusTxts,
                                        bool, QStringList& errors, const QStringList& titles)
{
    const qsizetype n = xmls.size();
    QList<bool> results(n, false);
    // The lists are matched by index, so unequal lengths are refused. In this case the output
    // lists keep their old content.
    if (xmlVisible.size() != n || attachments.size() != n || titles.size() != n || !FWinControl || !Exists())
        return results;
    refIds = QStringList(n);
    statusTxts = QStringList(n);
    errors = QStringList(n);
    CurrentFolderGuard folder;
    {
        WaitGuard wait;
        StartLib(false);
    }
    // Unlike the single-document form, which returns false, a missing engine is reported here by
    // an exception.
    if (!ShowWizardProcNew)
        throw AppError(QStringLiteral("Nie odnaleziono programu Tobrin (Tobrin.DLL) ani modułu łączności z systemem e-Deklaracje (Wendra.dll)."));
    if (!versionOk(FTobrinFile)) return results;
    folder.enter(engineFolder(false));
    if (RemoveXML) RemoveXML(nullptr);
    QList<QByteArray> ids(n);
    for (qsizetype i = 0; i < n; ++i) {
        // An empty document is skipped but keeps its place, with result false and empty texts, so
        // indexes still match the caller's lists.
        if (xmls[i].isEmpty()) continue;
        ids[i] = queue(xmls[i], attachments[i], titles[i]);
        results[i] = !ids[i].isEmpty();
        if (!results[i]) return results;
    }
    const bool ok = ShowWizardProcNew(nullptr, static_cast<uintptr_t>(FWinControl->winId()), Ftest ? -1 : 0,
                                      static_cast<uint16_t>(4 | (NoWaitForStatus ? 1 : 0)), nullptr) != 0;
    // The wizard gives one answer for the whole batch: failure turns every result to false, while
    // success leaves the queuing results. With an empty second document of three, success gives
    // true, false, true.
    if (!ok) results.fill(false);
    for (qsizetype i = 0; i < n; ++i)
        if (!xmls[i].isEmpty()) readOffline(ids[i], refIds[i], statusTxts[i], errors[i]);
    StatusOnLine = false;
    return results;
}

bool TEDeklaracje::GetStatus(const QString& key, int& StatusNum, QString& StatusOpis, QString& HttpResult, QString& AUPO)
{
    QString keyOut;
    const bool r = GetStatus(key, keyOut, StatusNum, StatusOpis, HttpResult, AUPO, StatusOnLine);
    StatusOnLine = true;
    return r;
}

bool TEDeklaracje::GetStatus(const QString& key, QString& keyOut, int& StatusNum, QString& StatusOpis,
                             QString& HttpResult, QString& AUPO, bool OnLine)
{
    keyOut.clear();
    StatusNum = 0;
    StatusOpis.clear();
    HttpResult.clear();
    AUPO.clear();
    CurrentFolderGuard folder;
    StartLib(false);
    folder.enter(engineFolder(true));
    if (!ShowWizardProcNew || !GetStatusNew) return false;
    const QByteArray k = key.toUtf8();
    const char* ref = nullptr;
    const char* txt = nullptr;
    const char* upo = nullptr;
    const char* err = nullptr;
    int32_t status = 0;
    const bool ok = GetStatusNew(k.constData(), &ref, &status, &txt, &upo, Ftest ? -1 : 0, OnLine ? -1 : 0, &err) != 0 &&
                    ref != nullptr;
    // The number is passed on even when the query fails; the status text and receipt are filled
    // only on success.
    StatusNum = status;
    if (ok) {
        keyOut = fromEngine(ref);
        StatusOpis = fromEngine(txt);
        AUPO = fromEngine(upo);
    } else {
        // The caller gets its own key back and can ask again with it.
        keyOut = key;
    }
    HttpResult = fromEngine(err);
    return ok;
}

int32_t TEDeklaracje::ExtractDaneAutoryzujace(const char* FullXML, const char** XML, const char** DaneAutoryzajace)
{
    StartLib(false);
    // Without the entry the result is 0 and the output pointers are left untouched.
    if (!FExtractDaneAutoryzujace) return 0;
    return FExtractDaneAutoryzujace(FullXML, XML, DaneAutoryzajace);
}

QString TEDeklaracje::AdresUPO()
{
    const QString set = Registry().readString(QStringLiteral("\\Software\\VYRTAL\\Pomoc"), QStringLiteral("AdresUPO")).value_or(QString());
    return set.isEmpty() ? QStringLiteral("https://www.podatki.gov.pl/e-deklaracje/") : set;
}

bool TEDeklaracje::OpenUPO()
{
    const auto form = std::make_unique<TCorvo2LIBWebProwserForm>(FWinControl.data());
    form->setWindowTitle(QStringLiteral("strona e-Deklaracji z Urzędowym Poświadczeniem Odbioru"));
    form->setURLStart(AdresUPO());
    // A guarded pointer: it turns null by itself when the form is destroyed on return. exec blocks
    // until the window closes, so the form outlives its use.
    FUPOForm = form.get();
    form->exec();
    return false;
}
