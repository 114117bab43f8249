#pragma once
// The component through which the main window uses a sending engine: it finds and binds an engine
// offering the exported interface (an outside engine library, the program's own exports, or the
// communication module), queues declarations, runs the wizard over the owner window, reads back each
// document's reference number, status and last error, and asks for a status later.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "platform/DynLib.h"
#include "sending/exports/DravixEngine.h"

class QWidget;

class TEDeklaracje : public QObject {
public:
    // Entry types of the engine's interface.
    using TShowWizardNew = int32_t (*)(void*, uintptr_t, int32_t, uint16_t, TChangeStatusEvent);
    using TSetEngineMode = uint16_t (*)(uint8_t);
    using TAddXML = int32_t (*)(const char*, const char*, const char**);
    using TAddXMLEx = int32_t (*)(const char*, const char*, const char**, int32_t);
    using TAddXML3 = int32_t (*)(const char*, const char16_t*, const char*, const char**);
    using TAddXMLEx3 = int32_t (*)(const char*, const char16_t*, const char*, const char**, int32_t);
    using TGetStatus = int32_t (*)(const char*, const char**, int32_t*, const char**, const char**, int32_t, int32_t,
                                   const char**);
    using TRemoveXML = int32_t (*)(const char*);
    using TExtractDaneAutoryzujace = int32_t (*)(const char*, const char**, const char**);

    static const QString TobrinName;      // "Tobrin.dll"
    static const QString WendraName;      // "Wendra.dll"
    static const QString TobrinKey;       // "\Software\VYRTAL\Tobrin"
    static const QString RequiredVersion; // "1.2.0.0"

    // The product version of an engine library file ("" when it has none). By default the library's
    // version block is read; tests set their own reader (nullptr restores the default).
    using TVersionReader = std::function<QString(const QString& file)>;
    static void SetVersionReader(TVersionReader reader);

    explicit TEDeklaracje(QObject* owner = nullptr);
    ~TEDeklaracje() override;

    QWidget* WinControl() const { return FWinControl; }
    void SetWinControl(QWidget* w) { FWinControl = w; }
    bool test() const { return Ftest; }
    void Settest(bool t) { Ftest = t; }
    QString DocID;
    QString DocCaption;
    bool NoWaitForStatus = false;
    bool StatusOnLine = true;

    bool Exists();
    QString GetDLLPath(const QString& fileName) const;
    bool NewWizard();
    // Binds the engine; true when a ShowWizardNew entry is bound.
    bool StartLib(bool onlyTobrin = false);
    bool IsOwnModule() const { return lib.isProgram(); }
    const DynLib& Library() const { return lib; }

    bool WizardExecute(const QByteArray& xml, const QStringList& xmlVisible, QString& refIdOut, QString& statusTxtOut,
                       bool BezPodpisuKwalifikowanego, QString& odpowiedz, const QString& title);
    bool WizardExecute(const QByteArray& xml, const QStringList& xmlVisible, const QString& AttachmentFileNames,
                       QString& refIdOut, QString& statusTxtOut, bool BezPodpisuKwalifikowanego, QString& odpowiedz,
                       const QString& title);
    QList<bool> WizardExecute(const QList<QByteArray>& xmls, const QList<QByteArray>& xmlVisible,
                              const QStringList& attachments, QStringList& refIds, QStringList& statusTxts,
                              bool BezPodpisuKwalifikowanego, QStringList& errors, const QStringList& titles);

    bool GetStatus(const QString& key, int& StatusNum, QString& StatusOpis, QString& HttpResult, QString& AUPO);
    bool GetStatus(const QString& key, QString& keyOut, int& StatusNum, QString& StatusOpis, QString& HttpResult,
                   QString& AUPO, bool OnLine);
    int32_t ExtractDaneAutoryzujace(const char* FullXML, const char** XML, const char** DaneAutoryzajace);

    // The receipt site: the setting "AdresUPO" of \Software\VYRTAL\Pomoc, else the ministry's page.
    static QString AdresUPO();
    // Shows the receipt site in the web-page window, modally over the owner window, and frees the window
    // when it is closed. Always false.
    bool OpenUPO();
    // The receipt window while it is shown (nullptr otherwise).
    QWidget* UPOForm() const { return FUPOForm; }

private:
    bool loadLibrary(const QString& file);
    void bindEntries(const char* prefix);
    QString engineFolder(bool withWendra);
    bool versionOk(const QString& tobrinFile);
    // Queues one document; its identifier (engine-owned) or "" when queuing failed.
    QByteArray queue(const QByteArray& xml, const QString& attachments, const QString& title);
    void readOffline(const QByteArray& id, QString& refId, QString& statusTxt, QString& error);

    QPointer<QWidget> FWinControl;
    QPointer<QWidget> FUPOForm;
    bool Ftest = false;
    DynLib lib;
    QString FTobrinFile;
    TShowWizardNew ShowWizardProcNew = nullptr;
    TSetEngineMode SetEngineMode = nullptr;
    TAddXML AddXML = nullptr;
    TAddXMLEx AddXMLEx = nullptr;
    TAddXML3 AddXML3 = nullptr;
    TAddXMLEx3 AddXMLEx3 = nullptr;
    TGetStatus GetStatusNew = nullptr;
    TRemoveXML RemoveXML = nullptr;
    TExtractDaneAutoryzujace FExtractDaneAutoryzujace = nullptr;
};
