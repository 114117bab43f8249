#pragma once
// The main window: the tree of loaded documents, the sending history of the selected one and the
// sending commands. It keeps no files: a document's history is fetched and stored through the
// OnLoadData and OnSaveData events, which the start-up form binds to the history file.
#include <QList>
#include <QPair>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;
class TFormulData;

// The document tree: a click on a node that cannot be selected leaves the selection alone.
class TDocumentTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
};

// Caption -> form (borrowed from the set of filled forms).
using TFormulList = QList<QPair<QString, TFormulData*>>;

using TSaveDataEvent = std::function<void(QObject* Sender, const QString& TypeID, const QString& ID,
                                          const QString& AData, const QString& AStates, const QString& ANrRefs)>;
using TLoadDataEvent = std::function<void(QObject* Sender, const QString& ID, QString& AData)>;
using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;

class TSelectFormulToSend_Form : public QWidget {
    Q_OBJECT
public:
    explicit TSelectFormulToSend_Form(QWidget* parent = nullptr);
    ~TSelectFormulToSend_Form() override;

    TSaveDataEvent OnSaveData;
    TLoadDataEvent OnLoadData;
    TCloseQueryEvent OnCloseQuery;

    // Copies the list and fills the document tree: main forms at the top, each sub-form under the
    // first node (in tree order) whose form's ID equals its MDID, else at the top. A single top-level
    // node is selected and its history loaded.
    void SetFormulList(const TFormulList& list);
    const TFormulList& FormulList() const { return FFormulList; }
    // Number of tree nodes whose form is a main form (empty MDID).
    int IleFormularzyGlownych() const;

    // The form of the selected node, or none.
    TFormulData* SelectedFormulData() const;
    // The history text last loaded for the selected document.
    const QString& LoadedHistory() const { return FLoadedHistory; }

    // Loads a document's history through OnLoadData.
    void OdczytajDaneZPolaEDeklaracje(TFormulData* fd);
    void UpdateButtons();

    TDocumentTree* ListBox1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void selectionChanged();
    void testModeChanged();

    TFormulList FFormulList;
    QString FLoadedHistory;
    bool FFilling = false;

    QWidget* Panel4 = nullptr;
    QLabel* l_InfoUPL = nullptr;
    QPlainTextEdit* e_uzasadnienieKorekty = nullptr;
    QPushButton* b_Wyslij = nullptr;
    QToolButton* b_WyslijMenu = nullptr;
    QCheckBox* c_BramkaTestowa = nullptr;
    QLabel* Label10 = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QPushButton* b_WiecejInfo = nullptr;
    QPushButton* b_GetStatus = nullptr;
    QPushButton* b_UPOPrint = nullptr;
    QToolButton* b_UPOPrint_menu = nullptr;
    QPushButton* b_usun = nullptr;
    QPushButton* b_Close = nullptr;
};
