#pragma once
// The main window: the tree of loaded documents, the sending history of the selected one and the
// commands around it. It keeps no files: a document's history is fetched and stored through the
// OnLoadData and OnSaveData events, which the start-up form binds to the history file.
#include "app/mainwindow/DravixLib_Intf.h"
#include "app/mainwindow/EngineBinding.h"
#include "app/mainwindow/HistoryTableModel.h"
#include "app/mainwindow/ReportSink.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/forms/ZestawFormularzy.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class TDataXSDXML;
class TForm_HTML;
class TXMLToHTML;

// The document tree: a click on a node that cannot be selected leaves the selection alone.
class TDocumentTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    // While a command runs, clicks and keys do not move the selection (the command works on the
    // document selected when it started).
    int Locked = 0;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
};

// Holds the tree's selection for the lifetime of a command.
class TCommandLock {
public:
    explicit TCommandLock(TDocumentTree* tree) : FTree(tree) { ++FTree->Locked; }
    ~TCommandLock() { --FTree->Locked; }
    TCommandLock(const TCommandLock&) = delete;
    TCommandLock& operator=(const TCommandLock&) = delete;

private:
    TDocumentTree* FTree;
};

// Caption -> form (borrowed from the set of filled forms).
using TFormulList = QList<QPair<QString, TFormulData*>>;

using TSaveDataEvent = std::function<void(QObject* Sender, const QString& TypeID, const QString& ID,
                                          const QString& AData, const QString& AStates, const QString& ANrRefs)>;
using TLoadDataEvent = std::function<void(QObject* Sender, const QString& ID, QString& AData)>;
// Runs Body with the history file held against other processes' saves while Body reads and writes the
// history of document ID (the history file's exclusive access).
using TExclusiveDataEvent = std::function<void(QObject* Sender, const QString& ID, const std::function<void()>& Body)>;
// Why a send of the document with this ID must not begin because its history could not be recorded
// afterwards (Polish); empty when it can be.
using TCheckSaveDataEvent = std::function<QString(const QString& ID)>;
using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;
using TGetTerminRozliczeniaEvent = std::function<void(QObject* Sender, TFormulData* AFormulData, QDateTime& ADataRozliczenia)>;
using TCzyKorektaZeznaniaEvent = std::function<void(QObject* Sender, TFormulData* AFormulData, bool& AKorekta)>;
using TGetSposobOpodatkowaniaEvent =
    std::function<void(QObject* Sender, TFormulData* AFormulData, TSposobOpodatkowania& ASposobOpodatkowania)>;

// The queue of saved histories waiting for the host's save interface.
struct TRToSave {
    QString ID;
    QString Data;
};
class TToSave {
public:
    // Replaces the entry of the same ID (exact comparison) or appends one.
    void Add(const QString& ID, const QString& Data);
    // Takes the first entry out; false when the queue is empty.
    bool GetR(TRToSave& R);
    int Count() const { return int(FItems.size()); }

private:
    std::vector<TRToSave> FItems;
};

class TSelectFormulToSend_Form : public QWidget {
    Q_OBJECT
public:
    explicit TSelectFormulToSend_Form(QWidget* parent = nullptr);
    ~TSelectFormulToSend_Form() override;

    TSaveDataEvent OnSaveData;
    TLoadDataEvent OnLoadData;
    TExclusiveDataEvent OnExclusiveData;
    TCheckSaveDataEvent OnCheckSaveData;
    TCloseQueryEvent OnCloseQuery;
    TGetTerminRozliczeniaEvent OnGetTerminRozliczenia;
    TCzyKorektaZeznaniaEvent OnCzyToJestKorektaZaznania;
    TGetSposobOpodatkowaniaEvent OnGetSposobOpodatkowania;

    // How the window makes its engine-binding components, and where it reports.
    TEngineBindingFactory EngineBindingFactory;
    void SetReport(std::shared_ptr<TReportSink> report);
    TReportSink& Report() const { return *FReport; }

    // --- documents and their histories -------------------------------------------------------------
    // Copies the list and fills the document tree: main forms at the top, each sub-form under the
    // first node (in tree order) whose form's ID equals its MDID, else at the top. A single top-level
    // node is selected and its history loaded.
    void SetFormulList(const TFormulList& list);
    const TFormulList& FormulList() const { return FFormulList; }
    int IleFormularzyGlownych() const;
    // The form of the selected node, or none.
    TFormulData* SelectedFormulData() const;
    // The document a node of the list stands for (nullptr for none).
    static TFormulData* FormulDataOf(const QTreeWidgetItem* item);
    // Selects the node of that form as a click would (loads its history).
    void SelectFormulData(TFormulData* fd);

    // Loads a document's history into the table (the table then belongs to that document).
    void OdczytajDaneZPolaEDeklaracje(TFormulData* fd);
    // Stores the table as the history of the document it was loaded for. Other windows and programs may
    // have saved that history since it was read: under OnExclusiveData the rows the file holds now are
    // merged into the table first (MergeHistories), and the table shows the merged rows.
    void ZapiszDaneDoPolaEDeklaracje();
    // Reads the table's document's history again and merges it into the table the same way, without
    // saving: the checks before a send see what other windows have filed.
    void OdswiezDaneZPolaEDeklaracje();
    void OdczytajDaneDlaORDZU(TFormulData* fd);
    void ZapiszDaneDlaORDZU(TFormulData* fd);
    THistoryTable& Data() const { return *FData; }
    // The history text last fetched through OnLoadData.
    const QString& LoadedHistory() const { return FLoadedHistory; }

    // The generator's current form.
    TFormulData* MainFormulDataToXML() const;
    void SetMainFormulDataToXML(TFormulData* fd);
    TDataXSDXML* DataXSDXML() const { return FDataXSDXML.get(); }
    // Pass-throughs to the generator for a host that drives the window: a definition put into its
    // cache, the signature-free check, the IsOrgValue switch, the export values, the error and
    // information lines, the current form and the test-XML flag.
    bool AddDigX(const QString& DigXId, const QByteArray& DigXData = {});
    int GetCzyBezPodpisu(TFormulData* fd, QString& ACaption, bool Silent);
    void SetIsOrgValue(bool v);
    UDataXSDXML::TVariantList& GetFExportValues();
    QStringList& GetFListaBledowXML();
    QStringList& GetFListaInfoXML();
    TFormulData* GetMainFormulDataToXML() const;
    bool GetTESTXML() const;

    // --- engine binding and status -----------------------------------------------------------------
    // The cached component of a gateway, made on first use; none (after the message) when no engine is
    // found.
    TEngineBinding* DajEDeklaracje(bool ATest);
    // The same component, held by the caller for the length of its command: emptying the cache
    // (ZwolnijEDeklaracje) does not free it under the caller's feet.
    std::shared_ptr<TEngineBinding> HoldEDeklaracje(bool ATest);
    void ZwolnijEDeklaracje();
    static QString DajCaptionKomunikatu(bool test);
    // Asks for the status of resId and writes it into the history; true when the last query succeeded.
    bool OdczytajStatus(TEngineBinding* EDeklaracje, const QString& resId, int& StatusNo, QString& StatusTx,
                        QString& httpResult);
    void DodajNaglowekRaportu();
    // The window's report handler: the line into the report log, which is refreshed.
    void AddRaport(const QString& tx);

    // --- sending (app/sendone, app/batch) -----------------------------------------------------------
    // The send command; Sender tells the mode (the send button, a pop-up or menu item).
    void b_WyslijClick(QObject* Sender);
    bool TestWarunkowPoczatkowych();
    // The repeat-send question for a document whose last send may have filed it.
    static QString PossiblyFiledQuestion(const THistoryRow& attempt);
    // Why the document's send must not begin: its history could not be recorded (OnCheckSaveData);
    // empty when it can be.
    QString WhySendCannotBeRecorded(TFormulData* fd) const;
    // The box that tells the person such a send did not begin.
    void TellSendCannotBeRecorded(TFormulData* fd, const QString& why, bool test);
    bool SprawdzenieCzyJuzByloWyslane();
    bool SprawdzenieCzyOczekujeNaAkceptacje();
    // The batch's and the packages' one rule: whether fd is still to be sent in the current mode (its
    // history is loaded into the table on the way). False, with the status of the first row that files
    // it (102, 200, 300 to 399), when it is filed; in production mode rows of the test gateway do not
    // count, so a document only tried on the test gateway is still to be sent for real.
    bool SprawdzenieCzyDoWyslania(TFormulData* fd, int& status);
    void TworzXML(bool wysylanie, bool Silent);
    void TworzXML(bool wysylanie, const TFormulList& FormulDataList, QList<QByteArray>& XMLs, bool Silent);
    QString TworzXML(bool wysylanie, TFormulData* AFormulData, bool Silent);
    void WylijdoeDeklaracje1Click() { TworzXML(true, false); }
    // Appends the authorisation block built from the values to the XML lines and user lines.
    static void CreateAuthData(const QStringList& values, QStringList& block, QStringList& xml, QStringList& userXml);
    // Batch: every unsent document of the tree in one wizard run.
    void TworzXMLe(bool wysylanie, bool Silent);
    // The batch over the given documents (a host's entry): XMLs gets each generated declaration as UTF-8;
    // Progressbar (optional) follows the pass and may cancel it before anything is sent.
    void TworzXMLe(bool wysylanie, const TFormulList& FormulDataList, QList<QByteArray>& XMLs,
                   IProgressbarEvent* Progressbar, bool Silent);
    TGetNextFormResult GetNextFormEvent(TDataXSDXML* DataXSDXML, TFormulData*& Main);

    // --- generator events, previews, receipts and help (app/receipts) -------------------------------
    void GenerateBeginEvent(QObject* Sender, bool isLocal);
    void GenerateEndEvent(QObject* Sender, bool isLocal);
    void UstawEnabled(bool v);
    bool EditMemoEvent(QObject* Sender, const QString& Caption, QString& Lines);
    QString SelectFileDialogEvent(QObject* Sender, const QString& ACaption, const QString& AFileName,
                                  const QString& AFilter, int AFilterIndex);
    QString InputBoxProc(QObject* Sender, const QString& Caption, const QString& EditLabel, const QString& EditDefault);
    // The generator's message box, shown by the window: Yes/No, Yes/No/Cancel, OK/Cancel or OK, with the
    // error or information icon; the answer is OK, Yes, No or Cancel, anything else counting as OK.
    int MessageBoxEvent(QObject* Sender, const QString& Text, const QString& Caption, int Flags);
    int ListboxSelectItem(QObject* Sender, const QString& Caption, const QString& FindText, const QStringList& Lista,
                          quint8 ATypListy, QString& outTx, int DefaultIndex);
    void PokazDane_menuClick();
    void PokazDaneWFormularzach_menuClick();
    void menu_ObsugiwaneModulyClick();
    QString GetDIGXList();
    void menu_PomocClick();
    void KopiujDoSchowka_menuClick();
    // The receipt command. From the button the receipt pop-up's checked item chooses: the host's own
    // print, only copying the reference, or copying it (with a notice) and opening the receipt site.
    // From the pop-up (Sender menuUPO) it always copies and opens, without the notice.
    void b_UPOPrintClick(QObject* Sender);
    void otworzUPO_menuClick();
    void mXMLViewClick();
    // The form view of a declaration: the HTML window (made on first use) waits for the transformer,
    // which draws the XML with the form's published stylesheet.
    void OpenViewFormul(const QString& xml);
    // The transformer's result: the HTML (cut when very long), or its error text.
    void OnEndTransformProc(QObject* Sender, const QByteArray& OutHtml, const QString& ErrMsg, int ErrCount);
    // The form-view window closes: it frees itself and is forgotten.
    void HTMLFormOnClose(QObject* Sender);
    // The text last shown as the result of a transformation.
    const QString& LastHTML() const { return FLastHTML; }
    // The form-view window and the transformer while they exist (none before first use).
    TForm_HTML* HTMLForm() const;
    TXMLToHTML* XMLToHTML() const { return FXMLToHTML.get(); }
    // The address of the ministry's receipt site (setting).
    static QString AdresStronyUPO();

    // --- commands ----------------------------------------------------------------------------------
    // Runs a command a person started (a button, a menu item). One command at a time: while it runs the
    // other commands are disabled and one that still arrives is dropped; "Zamknij" (and the close box)
    // closes the window once the command is over; during a generation "STOP" and "Zamknij" stop it.
    void RunCommand(const std::function<void()>& command);
    bool CommandRunning() const { return FCommandDepth > 0; }
    void b_GetStatusClick();
    void b_WiecejInfoClick();
    void b_usunClick();
    void b_CloseClick();
    // For a host that shows the window modally with its own OK button: false (with the message) when no
    // document is selected, so the window stays open.
    bool b_OKClick();
    // For a host: clears the transfer flags, closes the report window and shows the window modally.
    void ShowModal();
    void WydrukWlasnyUPO_menuClick();
    bool CanUpoPrint();
    bool SprawdzWybranaPozycjeDoPokazania();
    void Historiaaktualizacji();
    // The details page of the current row.
    QString SzczegolyHtml(const THistoryRow& row) const;

    bool CzySaPakietyZbiorcze();
    void UpdateButtons();
    void UpdateMenu();
    void UpdateMenu0();

    bool TestMode() const;
    void SetTestMode(bool v);

    // --- host interfaces ---------------------------------------------------------------------------
    bool SetUPOPrint(std::shared_ptr<IDravixLibUPOPrint> UPOPrint);
    bool SetGetKwotaPop(std::shared_ptr<IDravixLibGetKwotaPop> GetKwotaPop);
    bool SetOnSaveData(std::shared_ptr<IDravixLibOnSaveData> OnSaveData);
    std::shared_ptr<IDravixLibGetKwotaPop> GetKwotaPop() const { return FGetKwotaPop; }
    void ShowAbaut();
    // The host save timer's tick.
    void SaveTimerTick();
    const TToSave& ToSave() const { return FToSave; }
    bool SaveTimerPending() const;

    bool DoCzyKorektaZeznania(TFormulData* fd);
    TSposobOpodatkowania DoGetSposobOpodatkowania(TFormulData* fd);
    QDateTime DoGetTerminRozliczenia(TFormulData* fd);

    // --- flags -------------------------------------------------------------------------------------
    bool StanEnabled = true;
    bool TrybSeryjny = false;
    bool ShowRaport = true;
    bool UseAuthenticationData = true;
    QString ExtAuthenticationData;
    bool BylaTransmisja = false;
    bool KoniecznyZapisDanych = false;
    bool FBylaPoprawnaWysylkaLubSprawdzanieStatusu = false;
    bool StatusTest = false;
    bool ToJestKorektaZeznania = false;

    // --- controls ----------------------------------------------------------------------------------
    TDocumentTree* ListBox1 = nullptr;
    QWidget* Panel4 = nullptr;
    QLabel* l_InfoUPL = nullptr;
    QPlainTextEdit* e_uzasadnienieKorekty = nullptr;
    QWidget* BottomPanel = nullptr;
    QPushButton* b_Wyslij = nullptr;
    QToolButton* b_WyslijMenu = nullptr;
    QCheckBox* c_BramkaTestowa = nullptr;
    QLabel* Label10 = nullptr;
    QTableView* DBGrid1 = nullptr;
    QPushButton* b_WiecejInfo = nullptr;
    QPushButton* b_GetStatus = nullptr;
    QPushButton* b_UPOPrint = nullptr;
    QToolButton* b_UPOPrint_menu = nullptr;
    QPushButton* b_usun = nullptr;
    QPushButton* b_Close = nullptr;

    QMenuBar* MainMenu = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* menuUPO = nullptr;
    QActionGroup* SendModeGroup = nullptr;
    QActionGroup* UPOGroup = nullptr;
    QAction* menu_Wylij = nullptr;
    QAction* menu_WyslijWszystkieZ = nullptr;
    QAction* menu_WyslijWszystkieNoZ = nullptr;
    QAction* menu_TylkopokadaneXML = nullptr;
    QAction* menu_TrybTestowy = nullptr;
    QAction* menu_SprawdzStatus = nullptr;
    QAction* menu_OtworzUPO = nullptr;
    QAction* menu_KopiujDoSchowka = nullptr;
    QAction* menu_WydrukWlasnyUPO = nullptr;
    QAction* menu_XMLView = nullptr;
    QAction* menu_PokaWiecej = nullptr;
    QAction* menu_Usun = nullptr;
    QAction* menu_ObsugiwaneModuly = nullptr;
    QAction* menu_Pomoc = nullptr;
    QAction* Pomoc1 = nullptr;
    QAction* Oprogramie1 = nullptr;
    QAction* Historiaaktualizacjipobranienajnowszejwersjimoduu1 = nullptr;
    QAction* menu_Close = nullptr;
    QAction* m_Send = nullptr;
    QAction* m_SendAllZ = nullptr;
    QAction* m_SendAllNoZ = nullptr;
    QAction* PokazDane_menu = nullptr;
    QAction* PokazDaneWFormularzach_menu = nullptr;
    QAction* WydrukWlasnyUPO_menu = nullptr;
    QAction* otworzUPO_menu = nullptr;
    QAction* KopiujDoSchowka_menu = nullptr;
    QAction* mXMLView = nullptr;

signals:
    // The window has closed.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildControls();
    // The minimum size: the design's, widened to what the layout needs for its captions whole.
    void fitMinimumToLayout();
    void buildMenus();
    void selectionChanged();
    void testModeChanged();
    void syncGridCurrent();
    // Replaces a row's answer from the engine's queue (a reference read back changes the history).
    bool readQueuedStatus(int row);
    void statusMessages(bool test, int status, const QString& text, const QString& resId);
    void showStatusBox(const QString& text, int icon, bool test);
    // An answer that contradicts a document's acceptance: the notice into the report, whatever runs, and a box.
    void contradictionMessages(bool test, const QString& notice);
    // The answer of a successful query into the history row of its reference, and the status and text the
    // row holds then. True when the row was accepted already and kept its values. contradiction: the notice
    // of an answer that contradicts an acceptance, "" when there is none.
    bool takeStatusAnswer(const QString& resId, const TStatusAnswer& a, int& StatusNo, QString& StatusTx,
                          QString& contradiction);
    // The history texts of a document as stored, without reading them into the table.
    std::vector<THistoryRow> storedHistory(TFormulData* fd);
    // The rule of SprawdzenieCzyDoWyslania over rows already read.
    bool CzyDoWyslania(const std::vector<THistoryRow>& rows, int& status) const;

    // Merges the rows the history file holds now for the table's document into the table.
    void mergeStoredHistory();
    // Shows merged rows, the current row staying on the same row.
    void showMergedRows(std::vector<THistoryRow> rows);

    TFormulList FFormulList;
    QString FLoadedHistory;
    // The rows the history file held for the table's document when this window last read or wrote them:
    // a row since gone from the table was deleted (or replaced) here.
    std::vector<THistoryRow> FStoredRows;
    THistoryTable* FData = nullptr;
    std::unique_ptr<TDataXSDXML> FDataXSDXML;
    std::array<std::shared_ptr<TEngineBinding>, 2> FEDeklaracje;
    std::shared_ptr<TReportSink> FReport;
    std::shared_ptr<IDravixLibUPOPrint> FUPOPrint;
    std::shared_ptr<IDravixLibGetKwotaPop> FGetKwotaPop;
    std::shared_ptr<IDravixLibOnSaveData> FOnSaveDataExt;
    // Sending state.
    QString FMemCaption;
    QString FLastHTML;
    int FPackMember = -1;
    TFormulList* FFormulDataList = nullptr;
    std::shared_ptr<class TFormulInPackList> FFormulInPackList;
    std::vector<TFormulData*> FSkipped;
    QStringList FPackIDs;
    QPointer<TForm_HTML> FHTMLForm;
    std::unique_ptr<TXMLToHTML> FXMLToHTML;
    // The form-view window, made when missing.
    TForm_HTML* htmlForm();
    void showInFormView(const QString& html);
    void bindGeneratorEvents();
    bool authorisationDecision(QStringList& block, QStringList& xmlLines, QStringList& userLines);
    // The authorisation values from the host's data and the export values; tokens: names and numbers
    // passed through the token rule (the single send) or only trimmed (a batch).
    QStringList authorisationValues(bool tokens);
    void userBreakMessages();
    // The "Dane XML:" block of a preview: the user's XML as displayable text.
    void reportXmlData(const QStringList& userLines);
    bool batchAuthorisation(QStringList& cache, QStringList& block, bool& podpisKw, QStringList& xmlLines,
                            QStringList& userLines);
    bool handOver(TEngineBinding* E, const QStringList& block, const QStringList& xmlLines,
                  const QStringList& userLines, const QString& attachments, bool last);
    void endGenerationCommand();
    TToSave FToSave;
    QTimer* FSaveTimer = nullptr;
    QTimer* FMenuTimer = nullptr;
    int FCzySaPakietyZbiorcze = 0;   // 0 not computed (again after a save, a mode change, a new list), 1 no, 2 yes
    bool FTrwaUpdateMenu = false;
    bool FFilling = false;
    bool FClosing = false;
    int FCommandDepth = 0;
    bool FCloseRequested = false;
    // Enables or disables the commands for whether one runs.
    void applyCommandGate();
    // "Zamknij" and the close box: stop a generation, wait for a command, or close.
    void closeCommand();
};
