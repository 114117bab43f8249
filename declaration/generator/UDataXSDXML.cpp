/*
 * Builds an XML declaration from a form definition. GenerateXML leads to generate, which has
 * CreateXSDXML make a new model and script engine, bind the handlers and load the definition
 * through LoadDIGX; the model then builds the document in TCreateXML::Execute on a worker thread
 * while waitForWorker keeps the event loop running. Questions and reports to the user go through
 * onUiThread. FCreating guards against a second run, FStop carries the user's break to the worker,
 * and the error list under FListLock decides whether the result counts as a success.
 */
#include "declaration/generator/UDataXSDXML.h"

#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/GenValueConvert.h"
#include "lib/container/UResourceMan.h"
#include "lib/download/SchemaFetch.h"
#include "lib/download/SchemaSources.h"
#include "lib/foundation/FolderNames.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/UiThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <thread>

// One set of factories serves the whole program. They are empty until an install function fills
// them, and CreateXSDXML checks for that before it calls them.
TGenEngines& GeneratorEngines()
{
    static TGenEngines engines;
    return engines;
}

// ---- TDigXList ----------------------------------------------------------------------------------------

void TDigXList::AddDigX(const QString& DigXID, const QByteArray& Stream)
{
    FItems.emplace(DigXID.toCaseFolded(), Stream);  // an identifier already present keeps its first text
}

// Identifiers are folded just as AddDigX stores them, so letter case does not matter; null means
// nothing is stored.
const QByteArray* TDigXList::DIGXByID(const QString& DigXID) const
{
    const auto it = FItems.find(DigXID.toCaseFolded());
    return it == FItems.end() ? nullptr : &it->second;
}

// ---- helpers ------------------------------------------------------------------------------------------

namespace {

const QString kDigXExt = QStringLiteral(".DIGX");

// The last part of a location, "/" and "\" both read as separators.
QString lastPart(const QString& location)
{
    QString s = location;
    s.replace(u'\\', u'/');
    // Without a separator lastIndexOf gives -1 and the whole text is returned.
    return s.mid(s.lastIndexOf(u'/') + 1);
}

// No value means the file could not be opened; an empty file gives empty bytes, which count as
// found.
std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

} // namespace

// ---- TDataXSDXML ------------------------------------------------------------------------------------

TDataXSDXML::TDataXSDXML(QObject* owner) : QObject(owner) {}

TDataXSDXML::~TDataXSDXML()
{
    Terminate();
}

// A folder set explicitly wins; otherwise the program folder is worked out once and kept.
QString TDataXSDXML::GetApplicationDir() const
{
    if (!FApplicationDir.isEmpty()) return FApplicationDir;
    static const QString dir = Folders::programDir();
    return dir;
}

QString TDataXSDXML::LocalSchemaFile(const QString& reference, const QString& folder)
{
    return SchemaSources::FileInFolder(reference, folder);
}

// Aliases are "name=value" lines matched without regard to case. A name that has no alias comes
// back unchanged, so callers need no check of their own.
QString TDataXSDXML::FindResAlias(const QString& name) const
{
    for (const QString& line : FResAliases) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return name;
}

// An existing alias is replaced in place, which keeps a single line per name; FindResAlias would
// stop at the first one anyway.
void TDataXSDXML::AddResAlias(const QString& name, const QString& value)
{
    for (QString& line : FResAliases) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            line = name + u'=' + value;
            return;
        }
    }
    FResAliases << name + u'=' + value;
}

// The callers capture locals by reference and read the answer straight afterwards, so fn must have
// finished when this returns.
void TDataXSDXML::onUiThread(const std::function<void()>& fn)
{
    UiThread::call(fn);
}

void TDataXSDXML::AddRaport(const QString& tx)
{
    if (OnAddRaport) onUiThread([&] { OnAddRaport(this, tx); });
}

void TDataXSDXML::AddInfo(const QString& tx)
{
    {
        // The lock ends with this block, before the handler is called. Holding it while waiting
        // for the UI thread could deadlock with code there that needs the same lists.
        std::lock_guard lock(FListLock);
        FListaInfoXML << QString() << tx;
    }
    if (OnAddInfo) onUiThread([&] { OnAddInfo(this, tx); });
}

int TDataXSDXML::AppMessageBox(const QString& Text, const QString& Caption, int Flags, int Default)
{
    // Without a handler the text becomes an error line and Default is the answer. As generate
    // succeeds only with an empty error list, an unanswered message also makes the generation
    // fail.
    if (OnMessageBox) {
        int answer = Default;
        onUiThread([&] { answer = OnMessageBox(this, Text, Caption, Flags); });
        return answer;
    }
    std::lock_guard lock(FListLock);
    FListaBledowXML << Text;
    return Default;
}

// This and the dialogs below give a neutral answer when no handler is bound: empty text, false,
// gnfr_none or -1.
QString TDataXSDXML::InputBox(const QString& Caption, const QString& EditLabel, const QString& EditDefault)
{
    QString answer;
    if (OnInputBox) onUiThread([&] { answer = OnInputBox(this, Caption, EditLabel, EditDefault); });
    return answer;
}

bool TDataXSDXML::EditMemo(const QString& Caption, QString& Lines)
{
    bool answer = false;
    if (OnEditMemo) onUiThread([&] { answer = OnEditMemo(this, Caption, Lines); });
    return answer;
}

QString TDataXSDXML::SelectFile(const QString& Caption, const QString& FileName, const QString& Filter, int FilterIndex)
{
    QString answer;
    if (OnSelectFile) onUiThread([&] { answer = OnSelectFile(this, Caption, FileName, Filter, FilterIndex); });
    return answer;
}

TGetNextFormResult TDataXSDXML::GetNextForm()
{
    TGetNextFormResult answer = gnfr_none;
    if (OnGetNextForm) onUiThread([&] { answer = OnGetNextForm(this, FMainFormulDataToXML); });
    return answer;
}

int TDataXSDXML::ListboxSelectItem(const QString& Caption, const QString& FindText, const QStringList& Lista,
                                   quint8 ATypListy, QString& SelectedText, int DefaultIndex)
{
    int answer = -1;
    if (OnListboxSelectItem)
        onUiThread([&] { answer = OnListboxSelectItem(this, Caption, FindText, Lista, ATypListy, SelectedText, DefaultIndex); });
    return answer;
}

// Registers a definition under its bare file name, so "forms/A.DIGX" is stored as "A". Empty
// DigXData means that DigXId is a path to read from. False is returned when that file cannot be
// opened.
bool TDataXSDXML::AddDigX(const QString& DigXId, const QByteArray& DigXData)
{
    QString id = QFileInfo(DigXId).fileName();
    if (id.endsWith(kDigXExt, Qt::CaseInsensitive)) id.chop(kDigXExt.size());
    else id = QFileInfo(id).completeBaseName();
    // The first text stored under an identifier stays, and a repeated call succeeds without
    // reading the file.
    if (FListaDigX.DigXExists(id)) return true;
    if (!DigXData.isEmpty()) {
        FListaDigX.AddDigX(id, DigXData);
        return true;
    }
    const std::optional<QByteArray> bytes = readWholeFile(DigXId);
    if (!bytes) return false;
    FListaDigX.AddDigX(id, *bytes);
    return true;
}

// Sources are tried in a fixed order: definitions already stored, the OnLoadDIGX handler, the
// program folder and its DigX subfolder, then the built-in resources. The first hit is stored
// under id, so later loads skip the search.
void TDataXSDXML::LoadDIGX(const QString& nameIn, TGenModel& model)
{
    QString name = nameIn.trimmed();
    if (name.endsWith(kDigXExt, Qt::CaseInsensitive)) name.chop(kDigXExt.size());
    // A definition is found by its own name only: a folder in the name, written with "/" or with a
    // backslash, never leads out of the program's folders.
    const QString fileName = lastPart(name + kDigXExt);
    const QString id = fileName.left(fileName.size() - kDigXExt.size());

    QByteArray bytes;
    // Kept apart from bytes because an empty definition still counts as found and must end the
    // search.
    bool found = false;
    if (const QByteArray* cached = FListaDigX.DIGXByID(id)) {
        bytes = *cached;
        found = true;
    }
    if (!found && OnLoadDIGX) {
        QByteArray stream;
        bool supplied = false;
        // The handler receives the name with any folder part still in it, while the store uses the
        // bare id.
        onUiThread([&] { supplied = OnLoadDIGX(this, name, stream); });
        if (supplied) {
            bytes = stream;
            found = true;
            FListaDigX.AddDigX(id, bytes);
        }
    }
    // An empty name would leave just the extension to look for, so files and resources are skipped
    // and the error below follows.
    if (!found && !id.isEmpty()) {
        const QString program = GetApplicationDir();
        for (const QString& relative : {fileName, QStringLiteral("DigX/") + fileName}) {
            const QString path = folder_names::findFileIgnoringCase(relative, program);
            if (path.isEmpty()) continue;
            AddRaport(QStringLiteral("Czytanie pliku definicji: %1").arg(path));
            const std::optional<QByteArray> read = readWholeFile(path);
            // A file that exists but cannot be opened does not end the search; the next folder is
            // tried.
            if (!read) continue;
            AddRaport(QStringLiteral("Czytanie zakończone (wielkość pliku: %1B)").arg(read->size()));
            bytes = *read;
            found = true;
            FListaDigX.AddDigX(id, bytes);
            break;
        }
    }
    if (!found && !id.isEmpty()) {
        if (const std::optional<QByteArray> res = UResourceMan::ResFileBytes(fileName)) {
            AddRaport(QStringLiteral("Czytanie pliku definicji: res.%1").arg(fileName));
            AddRaport(QStringLiteral("Czytanie zakończone"));
            bytes = *res;
            found = true;
            FListaDigX.AddDigX(id, bytes);
        }
    }
    if (!found) {
        AddRaport(QStringLiteral("<b><font color=\"Red\">Błąd: Nie odnaleziono danych %1.DIGX.</font></b>").arg(name));
        // CreateXSDXML catches this and turns it into a failed preparation with the same text.
        throw AppError(QStringLiteral("Nie odnaleziono danych %1.DIGX.").arg(name));
    }
    model.LoadDigXFromStream(bytes, name);
}

// Looks for a schema with the handler first, then on disk or among those the program carries.
// Returning nothing is no error: the model then fetches the address itself. Unlike OnLoadDIGX, the
// handler is called directly on the thread that asks.
std::optional<QByteArray> TDataXSDXML::XMLLoadStream(const QString& URL)
{
    if (OnLoadXSD) {
        QByteArray stream;
        if (OnLoadXSD(this, URL, stream)) return stream;
    }
    const auto report = [this](const QString& shown, qsizetype size) {
        AddRaport(QStringLiteral("Czytanie pliku:\"%1\".").arg(shown));
        AddRaport(QStringLiteral("Odczytano plik (wielkość %1B).").arg(size));
    };
    if (std::optional<SchemaSources::Found> found =
            SchemaSources::OnDiskOrCarried(URL, SchemaSources::DiskFolders(GetApplicationDir()))) {
        report(found->shown, found->bytes.size());
        return std::move(found->bytes);
    }
    AddRaport(QStringLiteral("Trwa odczyt pliku:\"%1\".").arg(URL));
    return std::nullopt;
}

// Does nothing when an engine exists already, so CreateXSDXML drops the old one first to get a
// clean engine. The engine keeps a pointer to FStop, which is how Terminate reaches a running
// script.
void TDataXSDXML::CreatePasInterpreter()
{
    if (FPasInterpreter) return;
    if (!GeneratorEngines().MakeScriptEngine) return;
    FPasInterpreter = GeneratorEngines().MakeScriptEngine();
    FPasInterpreter->SetStopFlag(&FStop);
    FPasInterpreter->SetIncludeDir(GetApplicationDir());
    RejestracjaFunkcji(*this, *FPasInterpreter);
}

// Prepares one generation: resets what the last one left, makes the model and the engine, loads
// the definition and runs its initial script. False means that generate must not build; the reason
// is then in the error list.
bool TDataXSDXML::CreateXSDXML(bool collective, bool silent)
{
    // The heads' list of the older name (KodyNaczelnikowUS_v2-1E) is not carried: its successor in the
    // same value form is.
    FResAliases = {QStringLiteral("KodyUrzedowSkarbowych=KodyUrzedowSkarbowych_v3-0E"),
                   QStringLiteral("KodyNaczelnikow=KodyNaczelnikowUrzedowSkarbowych_v3-1E")};
    TFormulData* main = FMainFormulDataToXML;
    FKogoMainFormulXML = main && main->AliasSymbol().toUpper().contains(QLatin1String("_M"));
    FCurrentFormulDataXML = main;
    FExportValues.Clear();

    // Every preparation starts from a new model and a new script engine.
    FCurrentXSDClass = nullptr;
    FXSDXML.reset();
    FPasInterpreter.reset();
    // Prepared values, conditions and readings belong to one form's data and would give stale
    // answers in the next generation.
    FPreparedValues.clear();
    FPreparedConditions.clear();
    FFieldReadings.clear();
    const auto fail = [&](const QString& message) {
        if (silent) AddRaport(message);
        else AppMessageBox(message, QStringLiteral("UWAGA!"), mb::OK | mb::ICONERROR, mb::IDCANCEL);
        // The failed generation also says why in its error lines.
        std::lock_guard lock(FListLock);
        // AppMessageBox may have added the same text already when no handler is bound, so a
        // repeated last line is left out. The lock is taken after that call because AppMessageBox
        // takes it too.
        if (FListaBledowXML.isEmpty() || FListaBledowXML.last() != message) FListaBledowXML << message;
        return false;
    };
    if (!main) return fail(QStringLiteral("Nie wskazano formularza do utworzenia deklaracji XML."));
    // Calling an empty factory would throw std::bad_function_call, so a missing engine is reported
    // here with a readable message.
    if (!GeneratorEngines().MakeModel || !GeneratorEngines().MakeScriptEngine)
        return fail(QStringLiteral("Program nie zawiera modułu tworzenia deklaracji XML."));

    FXSDXML = GeneratorEngines().MakeModel();
    TGenModel& model = *FXSDXML;
    // The handlers are bound before the definition is loaded and capture this, so the model must
    // not outlive the object.
    model.OnErrors = [this](TGenModelElement* s, const QString& t, int i, const QStringList& e) { XSDXMLErrors(s, t, i, e); };
    model.OnGetValue = [this](TGenModelElement* s, const QString& e, std::uint16_t t, int i, bool& u, TGenValue& v) {
        XSDXMLGetValue(s, e, t, i, u, v);
    };
    model.OnGetCondition = [this](TGenModelElement* s, const QString& e, int i, bool& u) { XSDXMLGetCondition(s, e, i, u); };
    model.OnGetXSDStream = [this](const QString& url) { return XMLLoadStream(url); };
    model.OnMessageBox = [this](const QString& text, const QString& caption, int flags) {
        return AppMessageBox(text, caption, flags, mb::IDCANCEL);
    };
    model.SetUnboundedValue(300);
    CreatePasInterpreter();
    model.SetActive(false);

    // A collective declaration uses its own definition when the form names one and otherwise falls
    // back to the ordinary one.
    const QString name = collective && !main->DigXNameZ().isEmpty() ? main->DigXNameZ() : main->DigXName();
    try {
        LoadDIGX(name, model);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }

    TGenScriptEngine& engine = *FPasInterpreter;
    engine.SetPasLIB(QString());
    // Definitions up to version 27 are accepted; 28 ends the preparation here.
    if (model.VersionDigx() > 27) {
        std::lock_guard lock(FListLock);
        FListaBledowXML << QStringLiteral("<b>Do przetwarzania danych wymagana jest nowsza wersja programu!</b>");
        return false;
    }
    QString lib = model.InitialScript().trimmed();
    // An empty script becomes a lone ";", which TPasGenScriptEngine::SetPasLIB treats as no
    // library at all.
    if (!lib.endsWith(u';')) lib += u';';
    engine.SetPasLIB(lib);
    // A script that declares a procedure Start, in any letter case, is also run once as the main
    // unit. The main unit is emptied afterwards, and errors from Start are dropped, so they do not
    // fail the preparation.
    if (lib.toLower().contains(QLatin1String("procedure start"))) {
        engine.SetPas(lib);
        engine.Run(QStringLiteral("Start"));
        engine.SetPas(QString());
        engine.Errors().clear();
    }
    FLastMainFormulDataToXML = main;
    return true;
}

// Has an effect only while a build is running. The worker is asked to stop and is not waited for;
// generate then reports UserBreak.
void TDataXSDXML::Terminate()
{
    if (FCreating.load()) FStop.store(true);
}

// The worker thread reports its failures here, hence the lock.
void TDataXSDXML::AddError(const QString& line)
{
    std::lock_guard lock(FListLock);
    FListaBledowXML << line;
}

// Normally runs on the worker thread, where an exception leaving the thread function would end the
// program. Every exception therefore becomes an error line and a ReturnValue of -1.
void TCreateXML::Execute()
{
    try {
        if (!XSDXML) {
            ReturnValue = -1;
            return;
        }
        XSDXML->SetActive(true);
        XML = XSDXML->BuildXML(MainData->FStop);
        ReturnValue = 1;
    } catch (const std::exception& e) {
        ReturnValue = -1;
        MainData->AddError(QStringLiteral("Błąd tworzenia danych XML: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        ReturnValue = -1;
        MainData->AddError(QStringLiteral("Błąd tworzenia danych XML."));
    }
}

// Runs work on a second thread and returns when it is done. Meanwhile the local event loop keeps
// the window responsive and serves what the worker posts to this thread.
void TDataXSDXML::waitForWorker(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        // Not on the thread of an event loop: the build runs right here.
        work();
        return;
    }
    QEventLoop loop;
    QTimer pump;
    pump.setInterval(20);
    // OnProcessMessages is called about every 20 ms while the worker is busy.
    QObject::connect(&pump, &QTimer::timeout, &loop, [this] {
        if (OnProcessMessages) OnProcessMessages(this);
    });
    pump.start();
    std::thread worker([&] {
        work();
        // The quit is queued, not called directly: work may finish before loop.exec starts, and a
        // direct quit would then be lost and the wait would never end.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop can end a moment before the thread function returns, and destroying a thread that
    // was not joined would terminate the program.
    worker.join();
}

bool TDataXSDXML::GenerateXML(bool DopuscZbiorczy, bool Silent, QString& XML, QString& XMLForUser,
                              QString& AttachmentFileNames, bool& UserBreak, const TGenerateEvents& OnGenerateBegin,
                              const TGenerateEvents& OnGenerateEnd)
{
    QByteArray bytes, forUser;
    const bool result = generate(DopuscZbiorczy, Silent, bytes, &forUser, AttachmentFileNames, UserBreak,
                                 OnGenerateBegin, OnGenerateEnd);
    XML = QString::fromUtf8(bytes);
    // Mostly the very document: converted once.
    XMLForUser = forUser == bytes ? XML : QString::fromUtf8(forUser);
    return result;
}

bool TDataXSDXML::GenerateXML(bool DopuscZbiorczy, bool Silent, QByteArray& XML, QString& AttachmentFileNames,
                              bool& UserBreak, const TGenerateEvents& OnGenerateBegin, const TGenerateEvents& OnGenerateEnd)
{
    // The null tells generate to leave out the model's LogicalXMLBytes, which saves a second copy
    // of the document.
    return generate(DopuscZbiorczy, Silent, XML, nullptr, AttachmentFileNames, UserBreak, OnGenerateBegin, OnGenerateEnd);
}

bool TDataXSDXML::generate(bool DopuscZbiorczy, bool Silent, QByteArray& XML, QByteArray* XMLForUser,
                           QString& AttachmentFileNames, bool& UserBreak, const TGenerateEvents& OnGenerateBegin,
                           const TGenerateEvents& OnGenerateEnd)
{
    // The outputs are cleared before any early return, so a refused or failed call does not hand
    // back an older document.
    XML.clear();
    if (XMLForUser) XMLForUser->clear();
    AttachmentFileNames.clear();
    UserBreak = false;
    // The event loop in waitForWorker can deliver a click that asks for another generation during
    // the build; that call is refused here before it touches the shared model.
    if (FCreating.load()) return false;
    FSilentMode = Silent;
    // Clears a break left from an earlier run, which would otherwise stop this build at once.
    FStop = false;

    bool prepared = false;
    try {
        prepared = CreateXSDXML(DopuscZbiorczy, Silent);
    } catch (const std::exception& e) {
        std::lock_guard lock(FListLock);
        FListaBledowXML << QString::fromUtf8(e.what());
    }
    // The half-prepared model is freed. Neither OnGenerateBegin nor OnGenerateEnd is called in
    // this case.
    if (!prepared) {
        FCurrentXSDClass = nullptr;
        FXSDXML.reset();
        return false;
    }

    bool result = false;
    bool isLocal = true;
    bool begun = false;
    try {
        TGenModel& model = *FXSDXML;
        model.SetActive(true);
        // Version 0 gives a schema location that may be found on disk; for other versions isLocal
        // stays true and no schema file is set.
        if (model.VersionDigx() == 0) {
            isLocal = false;
            const QString location = model.HTTPXSDFileName();
            if (!location.isEmpty()) {
                const QString program = GetApplicationDir();
                QString path = LocalSchemaFile(location, program);
                QString found = location;   // the location that gave the file
                // When no local file matches, the location is tried as the body of a script
                // function whose result names the file. A plain address yields no usable result:
                // the engine returns unassigned, ToText gives empty text and path stays empty. The
                // errors of that attempt are cleared because failing is expected here.
                if (path.isEmpty() && FPasInterpreter) {
                    FPasInterpreter->SetPas(QStringLiteral("function Main:String; begin\r\n%1\r\nend;").arg(location));
                    const TGenValue r = FPasInterpreter->Run(QStringLiteral("Main"));
                    FPasInterpreter->Errors().clear();
                    FPasInterpreter->SetPas(QString());
                    // the result of any kind is taken as its text; one that has none finds no file
                    QString name;
                    try {
                        name = GenValue::ToText(r);
                    } catch (const std::exception&) {
                    }
                    if (!name.isEmpty()) path = LocalSchemaFile(name, program);
                    found = name;
                }
                isLocal = !path.isEmpty();
                // A schema found for an address is read by that address, so that what it imports is
                // found by the imports' own addresses too.
                model.SetXSDFileName(!isLocal ? location : SchemaFetch::IsAddress(found) ? found : path);
                if (!Silent)
                    AddRaport(QStringLiteral("Trwa tworzenie danych XML \"%1\".").arg(isLocal ? path : location));
            }
        }
        // From here on Terminate takes effect and further calls are refused.
        FCreating = true;
        // Set before OnGenerateBegin, so OnGenerateEnd follows even when the begin handler throws.
        begun = true;
        if (OnGenerateBegin) OnGenerateBegin(this, isLocal);
        FCreateXML = std::make_unique<TCreateXML>(this, FXSDXML.get());
        waitForWorker([this] { FCreateXML->Execute(); });
        FCreating = false;

        // Read after the worker has finished, so a break requested at any point of the build is
        // seen.
        UserBreak = FStop.load();
        // The model writes well-formed XML with every text escaped once: it is taken as it stands.
        XML = std::move(FCreateXML->XML);
        if (XMLForUser) *XMLForUser = model.LogicalXMLBytes();
        {
            std::lock_guard lock(FListLock);
            // Any line in the error list spoils the result, including one present before this
            // call, since generate does not empty the list itself. The XML is handed over even
            // when the result is false.
            result = FListaBledowXML.isEmpty() && FCreateXML->ReturnValue != -1 && !UserBreak;
        }
        const QStringList attachments = model.AttachmentList();
        if (!attachments.isEmpty()) AttachmentFileNames = attachments.join(u'\n');
    } catch (const std::exception& e) {
        // Execute keeps its own exceptions in, so what arrives here comes from the steps around
        // it, such as OnGenerateBegin or the schema lookup.
        FCreating = false;
        result = false;
        std::lock_guard lock(FListLock);
        FListaBledowXML << QStringLiteral("Błąd tworzenia danych XML: %1").arg(QString::fromUtf8(e.what()));
    }
    if (begun && OnGenerateEnd) {
        try {
            OnGenerateEnd(this, isLocal);
        } catch (const std::exception& e) {
            // A failing end handler turns a success into a failure, but the XML already handed
            // over stays.
            result = false;
            std::lock_guard lock(FListLock);
            FListaBledowXML << QString::fromUtf8(e.what());
        }
    }
    FCreating = false;
    FCurrentXSDClass = nullptr;   // the element belonged to the model freed here
    // TCreateXML was given a plain pointer to the model, so it goes first and the model after it.
    // The script engine is kept until the next preparation.
    FCreateXML.reset();
    FXSDXML.reset();
    return result;
}
