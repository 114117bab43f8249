#pragma once
// The declaration generator: turns one filled form into the XML of its declaration. Each generation
// makes a fresh schema model and script engine, loads the form's definition, runs its start script,
// finds the declaration's schema and builds the declaration on a worker thread while the UI thread
// keeps its event loop running. Values and conditions of the walk come from the form's fields and the
// definition's scripts. Every question to the user and every report line leaves through an event
// raised on the UI thread; a generation succeeds when no error line was collected.
#include "declaration/authblock/ExportValues.h"
#include "declaration/generator/GeneratorEngines.h"
#include "declaration/officecodes/UKodyUS.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TFormulData;
class TFormulField;
class TDataXSDXML;

// Loaded definitions, by identifier (the definition's name without folder and without ".DIGX"),
// compared without regard to letter case.
class TDigXList {
public:
    void AddDigX(const QString& DigXID, const QByteArray& Stream);
    // nullptr when absent.
    const QByteArray* DIGXByID(const QString& DigXID) const;
    bool DigXExists(const QString& DigXID) const { return DIGXByID(DigXID) != nullptr; }
    void Clear() { FItems.clear(); }

private:
    std::map<QString, QByteArray> FItems;  // folded identifier -> definition
};

enum TGetNextFormResult { gnfr_none, gnfr_AddFirst, gnfr_AddNext, gnfr_Skip };

using TAddRaportEvent = std::function<void(QObject* Sender, const QString& tx)>;
// Result: one of the mb::ID* results of platform/Prompter.h; Flags: mb:: buttons and icon.
using TGenMessageBoxEvent = std::function<int(QObject* Sender, const QString& Text, const QString& Caption, int Flags)>;
using TInputBoxEvent = std::function<QString(QObject* Sender, const QString& Caption, const QString& EditLabel,
                                             const QString& EditDefault)>;
using TEditMemoEvent = std::function<bool(QObject* Sender, const QString& Caption, QString& Lines)>;
using TListboxSelectItemEvent =
    std::function<int(QObject* Sender, const QString& Caption, const QString& FindText, const QStringList& Lista,
                      quint8 ATypListy, QString& SelectedText, int DefaultIndex)>;
using TSelectFileEvent = std::function<QString(QObject* Sender, const QString& ACaption, const QString& AFileName,
                                               const QString& AFilter, int AFilterIndex)>;
using TGetNextFormEvent = std::function<TGetNextFormResult(TDataXSDXML* DataXSDXML, TFormulData*& MainFormulDataToXML)>;
using TLoadDIGXEvent = std::function<bool(QObject* Sender, const QString& name, QByteArray& Stream)>;
using TLoadXSDEvent = std::function<bool(QObject* Sender, const QString& URL, QByteArray& Stream)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TGenerateEvents = std::function<void(QObject* Sender, bool isLocal)>;

// The worker of one generation: builds the declaration from the model on its own thread.
class TCreateXML {
public:
    TCreateXML(TDataXSDXML* mainData, TGenModel* model) : XSDXML(model), MainData(mainData) {}
    void Execute();

    TGenModel* XSDXML;         // borrowed
    TDataXSDXML* MainData;     // borrowed
    QByteArray XML;   // UTF-8
    // 0 while the build runs, 1 after success, -1 after a failure.
    std::atomic<int> ReturnValue{0};
};

class TDataXSDXML : public QObject {
    friend class TCreateXML;

public:
    explicit TDataXSDXML(QObject* owner = nullptr);
    ~TDataXSDXML() override;

    // Generates the declaration of MainFormulDataToXML. True when no error line was collected and the
    // build neither failed nor was stopped.
    bool GenerateXML(bool DopuscZbiorczy, bool Silent, QString& XML, QString& XMLForUser,
                     QString& AttachmentFileNames, bool& UserBreak, const TGenerateEvents& OnGenerateBegin = {},
                     const TGenerateEvents& OnGenerateEnd = {});
    // The same with the declaration as the UTF-8 bytes libxml2 wrote (no UTF-16 copy of a large document).
    bool GenerateXML(bool DopuscZbiorczy, bool Silent, QByteArray& XML, QString& AttachmentFileNames, bool& UserBreak,
                     const TGenerateEvents& OnGenerateBegin = {}, const TGenerateEvents& OnGenerateEnd = {});
    bool IsCreationXML() const { return FCreating.load(); }
    // Stops the generation under way: the walk and the script engine see the stop at their next step.
    void Terminate();
    // Puts a definition into the cache: the text DigXData, or the file DigXId when the text is empty.
    bool AddDigX(const QString& DigXId, const QByteArray& DigXData = {});

    TFormulData* MainFormulDataToXML() const { return FMainFormulDataToXML; }
    void SetMainFormulDataToXML(TFormulData* form) { FMainFormulDataToXML = form; }
    QStringList& ListaBledowXML() { return FListaBledowXML; }
    QStringList& ListaInfoXML() { return FListaInfoXML; }
    bool IsOrgValue() const { return FIsOrgValue; }
    void SetIsOrgValue(bool v) { FIsOrgValue = v; }
    bool TESTXML() const { return FTESTXML; }
    void SetTESTXML(bool v) { FTESTXML = v; }
    TGenScriptEngine* PasInterpreter() const { return FPasInterpreter.get(); }
    TGenModel* XSDXML() const { return FXSDXML.get(); }

    // The folder the program's own definitions and schemas are looked up in (the executable's folder
    // unless set).
    QString GetApplicationDir() const;
    void SetApplicationDir(const QString& dir) { FApplicationDir = dir; }

    // Schema-name aliases (filled at every preparation; the formula AddResAlias adds to them).
    QString FindResAlias(const QString& name) const;
    void AddResAlias(const QString& name, const QString& value);

    // Preparation, on the UI thread: fresh model and script engine, definition, start script.
    bool CreateXSDXML(bool collective, bool silent);
    // Finds a definition (cache, OnLoadDIGX, program folder, its "DigX" subfolder, raw-data resource)
    // and loads it into the model. Raises AppError when none is found.
    void LoadDIGX(const QString& name, TGenModel& model);
    // Finds a schema file for the model: OnLoadXSD, program folder, current folder, raw-data resource,
    // schema archive. An address is answered only by a file kept for that address (under its host and
    // path in a folder, or carried for it); a file name by the file of that name. Nothing when none has
    // it: the model then fetches an address itself.
    std::optional<QByteArray> XMLLoadStream(const QString& URL);
    // The schema file for a reference in a folder laid out as the program's: an address is the file
    // under its host and path, a file name (or the last part of a path) the file of that name; letter
    // case ignored. "" when there is none.
    static QString LocalSchemaFile(const QString& reference, const QString& folder);

    // Value and condition evaluation, called by the walk on the worker thread.
    void XSDXMLGetValue(TGenModelElement* Sender, const QString& Expression, std::uint16_t ExpectedType, int Index,
                        bool& Use, TGenValue& Value);
    void XSDXMLGetCondition(TGenModelElement* Sender, const QString& Expression, int Index, bool& Use);
    void XSDXMLErrors(TGenModelElement* Sender, const QString& Title, int Index, const QStringList& Errors);

    // The events; each is raised on the UI thread and answered back to the worker.
    TAddRaportEvent OnAddRaport, OnAddInfo, OnAddXMLError;
    TGenMessageBoxEvent OnMessageBox;
    TInputBoxEvent OnInputBox;
    TEditMemoEvent OnEditMemo;
    TListboxSelectItemEvent OnListboxSelectItem;
    TSelectFileEvent OnSelectFile;
    TGetNextFormEvent OnGetNextForm;
    TLoadDIGXEvent OnLoadDIGX;
    TLoadXSDEvent OnLoadXSD;
    TNotifyEvent OnProcessMessages;

    // Adds a line to the error list (from any thread).
    void AddError(const QString& line);

    // Raising the events (the UI thread answers; a worker waits for the answer).
    void AddRaport(const QString& tx);
    void AddInfo(const QString& tx);
    int AppMessageBox(const QString& Text, const QString& Caption, int Flags, int Default);
    QString InputBox(const QString& Caption, const QString& EditLabel, const QString& EditDefault);
    bool EditMemo(const QString& Caption, QString& Lines);
    QString SelectFile(const QString& Caption, const QString& FileName, const QString& Filter, int FilterIndex);
    TGetNextFormResult GetNextForm();
    // The list choice; gives the chosen index (-1: none) and the chosen text.
    int ListboxSelectItem(const QString& Caption, const QString& FindText, const QStringList& Lista, quint8 ATypListy,
                          QString& SelectedText, int DefaultIndex);
    bool SilentMode() const { return FSilentMode; }

    // ---- export values and the authorisation block ----
    UDataXSDXML::TVariantList& ExportValues() { return FExportValues; }
    // The bound typed view of the export values, made on first use.
    TExportValuesRec& EsportValuesRec();
    // 1 when the form's definition allows filing it with authorisation data (its start script exports
    // "START" or "JESTBEZPODPISU"), else 0; ACaption: the form's description for the user.
    int GetCzyBezPodpisu(TFormulData* fd, QString& ACaption, bool Silent);
    // Builds the authorisation block into XMLPodpis and inserts it into XML and XMLForUser.
    static void AppendPodpis(TExportValuesRec& DanePodpisu, QStringList& XML, QStringList& XMLForUser,
                             QStringList& XMLPodpis);
    static void AppendPodpis(TExportValuesRec& DanePodpisu, QString& XML, QString& XMLForUser, QString& XMLPodpis);

    // ---- tax-office codes and code lists ----
    QString CzytajKodUS(TFormulData* form, const QString& symbol, bool silent, bool spouse);
    QString CzytajKodNaczelnikaUS(TFormulData* form, const QString& symbol, bool spouse);
    // Look-ups in the code schemas of the carried archive.
    QString DajKodUrzedu(const QString& name);
    QString DajNazweNaczelnikaUS(const QString& code);
    QString DajPelnyKodNaczelnikaUS(const QString& code);
    // The user's choice from the directory; the result is the code.
    QString WyborUS(QString& name);
    QString WyborNaczelnikaUS(QString& name);
    QString CzytajKodZListy(const QString& list, quint8 kind, const QString& text, const QString& description);
    QString CzytajKodZListyAbsolute(const QString& list, quint8 kind, const QString& text, const QString& description,
                                    const QString& context, int number);
    bool WczytajListeKodow(QStringList& list, const QString& name, quint8 kind);
    QString WyborZListy(const QStringList* list, const QString& description, const QString& searchText, quint8 kind);
    // Office codes and head-of-office codes are kept apart: a name resolved as one kind never answers
    // for the other.
    TKodyUS& KodyUS(bool spouse) { return spouse ? FKodyUSMalzonka : FKodyUS; }
    TKodyUS& KodyNaczelnikaUS(bool spouse) { return spouse ? FKodyNaczelnikaUSMalzonka : FKodyNaczelnikaUS; }

    // The current form that field references and formulas read; the stop flag of the generation.
    TFormulData* CurrentFormulDataXML() const { return FCurrentFormulDataXML; }
    void SetCurrentFormulDataXML(TFormulData* form) { FCurrentFormulDataXML = form; }
    bool Stopping() const { return FStop.load(); }

    // Switches set by the formulas.
    bool FIsOrgValueGetTekst = false;
    bool FUpperCaseAll = false;
    bool FNoUpperCase = false;
    bool FNULLResult = false;
    bool FHideResult = false;
    bool FResetCurrentFormulData = false;
    int FCurrentIndex = 0;
    TGenModelElement* FCurrentXSDClass = nullptr;
    // Export values written by the form scripts (keys compared without regard to case).
    UDataXSDXML::TVariantList FExportValues;
    // The main form is a spouse's form.
    bool FKogoMainFormulXML = false;

private:
    void CreatePasInterpreter();
    // Runs fn on the UI thread (at once when already there) and waits for it.
    void onUiThread(const std::function<void()>& fn);
    void waitForWorker(std::function<void()> work);
    // Both GenerateXML: the document, and the text shown to the user when asked for.
    bool generate(bool DopuscZbiorczy, bool Silent, QByteArray& XML, QByteArray* XMLForUser, QString& AttachmentFileNames,
                  bool& UserBreak, const TGenerateEvents& OnGenerateBegin, const TGenerateEvents& OnGenerateEnd);
    // Turns the script engine's error lines into one block of the error list.
    void reportScriptErrors(const QString& where, const QString& body);
    void readField(const QString& symbol, std::uint16_t ExpectedType, bool& Use, TGenValue& Value);
    void convertField(TFormulData* form, const TFormulField& field, std::uint16_t ExpectedType, bool& Use, TGenValue& Value);

    // A field's value as the walk reads it, kept for the generation: a table repeats the same reading
    // in every row. It holds while the field keeps its revision and the reading switches stay.
    struct TFieldReading {
        std::uint64_t revision = 0;
        unsigned switches = 0;
        bool use = false;
        TGenValue value;
    };
    unsigned fieldReadingSwitches(const TFormulData& form) const;

    // An expression of the definition as the value and condition handlers read it: worked out once
    // per generation and kept by its text (and, for a value, by its expected type).
    struct TPreparedExpression {
        enum Kind { Nothing, Dash, Field, Literal, Constant, Script, Empty };
        Kind kind = Nothing;
        QString upper;    // the trimmed expression upper-cased
        QString field;    // Field: the field's symbol
        TGenValue constant;   // Literal, Constant: the value; a condition's answer as a Boolean
        QString body;     // Script: the body as run
        QString script;   // Script: the whole function "Main"
    };
    static TPreparedExpression PrepareValue(const QString& e, const QString& u, std::uint16_t ExpectedType);
    const TPreparedExpression& PreparedValue(const QString& Expression, std::uint16_t ExpectedType);
    const TPreparedExpression& PreparedCondition(const QString& Expression);

    std::unique_ptr<TGenModel> FXSDXML;
    QHash<std::pair<QString, std::uint16_t>, TPreparedExpression> FPreparedValues;
    QHash<QString, TPreparedExpression> FPreparedConditions;
    QHash<std::pair<const TFormulField*, std::uint16_t>, TFieldReading> FFieldReadings;
    std::unique_ptr<TGenScriptEngine> FPasInterpreter;
    TFormulData* FMainFormulDataToXML = nullptr;
    TFormulData* FLastMainFormulDataToXML = nullptr;
    TFormulData* FCurrentFormulDataXML = nullptr;
    QStringList FListaBledowXML;
    QStringList FListaInfoXML;
    std::mutex FListLock;  // the error list is read by the UI thread's handlers
    bool FIsOrgValue = false;
    bool FTESTXML = false;
    bool FSilentMode = false;
    QStringList FResAliases;
    TDigXList FListaDigX;
    QString FApplicationDir;
    std::atomic<bool> FCreating{false};
    std::atomic<bool> FStop{false};
    std::unique_ptr<TCreateXML> FCreateXML;
    // The texts of the carried schemas whose archive names contain the alias's value, in archive order
    // (the archive is unpacked once per process).
    std::vector<QString> SchemaArchiveEntries(const QString& aliasName);
    QString codeFromList(const QString& key, const QString& list, quint8 kind, const QString& text,
                         const QString& description);
    std::unique_ptr<TExportValuesRec> FExportValuesRec;
    TKodyUS FKodyUS, FKodyUSMalzonka;
    TKodyUS FKodyNaczelnikaUS, FKodyNaczelnikaUSMalzonka;
    TListaList FListaList, FListaListUzytkownika;
};

// Registers the formula functions of the generator in a script engine (the vocabulary grows by
// adding entries here).
void RejestracjaFunkcji(TDataXSDXML& generator, TGenScriptEngine& engine);
