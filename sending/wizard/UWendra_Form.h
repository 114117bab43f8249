#pragma once
// The modal sending wizard: the declarations to sign (with an HTML view and the filled-in form), the
// signed documents ready to send, and the sending table where one send thread per document works.
// It also runs the sending cycle: threads started up to the limit, passes repeated, errors shown.
#include <QDialog>
#include <QList>
#include <QSet>
#include <memory>
#include <mutex>
#include <vector>

#include "sending/exports/DravixEngine.h"
#include "sending/queue/UWendraIntf.h"
#include "sending/wizard/WizardSeams.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTextBrowser;
class QTimer;
class QWidget;
class TSendThread;
class TXMLData;
class TXMLDataList;

class TWendra_Form : public QDialog {
    Q_OBJECT
public:
    // SWNParam bits
    static constexpr quint16 swnNoWait = 1, swnKeepBreakButton = 2, swnAutoClose = 4;
    // Codes of the wizard's posted message
    enum TCode { cdCreateThreads = 1, cdShowErrors = 2, cdFocus = 3, cdSendAtOnce = 4 };
    enum TPage { pgData = 0, pgSigned = 1, pgSend = 2 };

    explicit TWendra_Form(QWidget* parent = nullptr);
    ~TWendra_Form() override;

    void SetXMLDataList(TXMLDataList* list);
    TXMLDataList* XMLDataList() const { return FXMLDataList; }
    bool IsSend() const { return FIsSend; }
    bool Test() const { return FTest; }
    void SetTest(bool test) { FTest = test; }
    quint16 SWNParam() const { return FSWNParam; }
    void SetSWNParam(quint16 param);
    TChangeStatusEvent OnChangeStatusProc() const { return FOnChangeStatusProc; }
    void SetOnChangeStatusProc(TChangeStatusEvent proc) { FOnChangeStatusProc = proc; }
    bool UseSynapse() const { return true; }
    int MaxSendThreads() const { return FUseSynapse ? 1 : 15; }

    // The sending cycle (UI thread).
    void StartSend(bool newCycle = true);
    void BreakSend();
    void CreateSendThreads();
    bool AllSending() const;
    void UpdateButtons();
    void UpdateGridSend();
    void UpdateRowGridSend(int row);
    void AddToListOfSentData(TXMLData* data);
    void AddError(const IErrorPtr& error);
    void OnSendThreadTerminate(TSendThread* thread);
    void PostCode(int code);
    // A thread's function has returned: its end handler runs and it leaves the thread list.
    void ThreadEnded(TSendThread* thread);
    void CallOnChangeStatus(TXMLData* data);
    // The queue row of a document; -1 when it is not queued.
    int RowOf(const TXMLData* data) const;

    // What the window shows, for the host's tests and for scripting it.
    int RunningThreads() const;
    int ActivePage() const;
    QListWidget* DataList() const { return FDataList; }
    QListWidget* SignedList() const { return FSignedList; }
    QTextBrowser* DataViewer() const { return FDataViewer; }
    QTextBrowser* SignedViewer() const { return FSignedViewer; }
    QMenu* DataViewerMenu() const { return FDataViewerMenu; }
    QMenu* SignedViewerMenu() const { return FSignedViewerMenu; }
    QTableWidget* Grid() const { return FGrid; }
    QPushButton* SignButton() const { return FSignButton; }
    QPushButton* SendButton() const { return FSendButton; }
    QPushButton* BackButton() const { return FBackButton; }
    QPushButton* BreakButton() const { return FBreakButton; }
    QPushButton* CloseButton() const { return FCloseButton; }
    QCheckBox* DoSkutku() const { return FDoSkutku; }
    QTabBar* ViewTabs() const { return FViewTabs; }
    QWidget* DataTopPanel() const { return FDataTop; }
    QWidget* SignedTopPanel() const { return FSignedTop; }
    bool FormViewTimerActive() const;
    bool AutoCloseTimerActive() const;
    int SendPasses() const { return FSendLoop; }
    bool UserBreak() const { return FUserBreak; }

    // Commands of the window.
    void Podpisz();
    void Cofnij();
    void Wyslij();
    void BreakResume();
    void Zamknij();
    void SaveSelected();   // "Wybrany XML" on the active page
    void SaveAll();        // "Wszystkie XML-e" on the active page
    void FormViewTimerFired();
    void AutoCloseTimerFired();
    void ErrorHandler();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void HandleCode(int code);
    void ShowDataEntry();
    void ShowSignedEntry();
    void TabChanged(int tab);
    void FinishClose();
    // Tells every thread to stop (breaking off sends under way too when abort is set) and serves the
    // UI thread until all have ended.
    void StopAllThreadsAndWait(bool abort);
    void WaitForThreads(qint64 limitMs);
    void PumpOnce();
    int ListIndexToQueue(const QListWidget* list, int row) const;
    bool InSentList(const TXMLData* data) const;
    bool HasThread(const TXMLData* data) const;
    // The document failed with an error that is waiting to be shown or is being shown: the answer to
    // its box decides what happens to it.
    bool ErrorWaiting(const TXMLData* data) const;
    QString GridTitle(int row) const;
    bool WriteDocument(const QString& file, int queueIndex, bool signedPage, QString* error);

    TXMLDataList* FXMLDataList = nullptr;
    bool FIsSend = false;
    mutable std::mutex FThreadsLock;
    std::vector<std::unique_ptr<TSendThread>> FSendThreadList;
    QList<TXMLData*> FListOfSentData;
    bool FTest = false;
    quint16 FSWNParam = 0;
    QList<IErrorPtr> FLastErrors;
    bool FUserBreak = false;
    bool FSendThreadsTerminate = false;
    TChangeStatusEvent FOnChangeStatusProc = nullptr;
    int FSendLoop = 0;
    bool FUseSynapse = false;
    std::unique_ptr<wizardseams::IFormViewRenderer> FXMLToHTML;
    QString FLastHTML;
    QByteArray FLastXML;
    bool FDestroying = false;
    bool FClosing = false;
    bool FInCreate = false;
    bool FCreateAgain = false;
    // The errors of the box that is open; empty while none is.
    QList<IErrorPtr> FShownErrors;
    // The errors of the last box answered and the threads that were running then: such a thread that
    // ends with one of those errors was answered by that box.
    QList<IErrorPtr> FAnsweredErrors;
    QSet<const TSendThread*> FAnsweredThreads;

    QStackedWidget* FPages = nullptr;
    QWidget* FDataTop = nullptr;
    QWidget* FSignedTop = nullptr;
    QListWidget* FDataList = nullptr;
    QListWidget* FSignedList = nullptr;
    QTabBar* FViewTabs = nullptr;
    QTextBrowser* FDataViewer = nullptr;
    QTextBrowser* FSignedViewer = nullptr;
    QPushButton* FSaveXMLButton = nullptr;
    QPushButton* FSignButton = nullptr;
    QPushButton* FSaveSignButton = nullptr;
    QPushButton* FBackButton = nullptr;
    QPushButton* FSendButton = nullptr;
    QTableWidget* FGrid = nullptr;
    QCheckBox* FDoSkutku = nullptr;
    QPushButton* FBreakButton = nullptr;
    QPushButton* FCloseButton = nullptr;
    QMenu* FSaveMenu = nullptr;
    QMenu* FDataViewerMenu = nullptr;
    QMenu* FSignedViewerMenu = nullptr;
    QTimer* FErrorTimer = nullptr;
    QTimer* FAutoCloseTimer = nullptr;
    QTimer* FFormViewTimer = nullptr;
};
