#pragma once
// The modal pick-list: the user picks one line of a list, shown flat or, when its lines are indented
// with leading blanks, as a tree. The search field filters the list 250 ms after the last key.
#include <QDialog>
#include <QStringList>
#include <QTimer>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TForm_UniversalListBox : public QDialog {
    Q_OBJECT
public:
    explicit TForm_UniversalListBox(QWidget* parent = nullptr);

    QLineEdit* e_Szukaj = nullptr;
    QLabel* l_Szukaj = nullptr;
    QListWidget* ListBox = nullptr;
    QTreeWidget* TreeView = nullptr;
    QPushButton* b_Wybierz = nullptr;
    QPushButton* b_Zamknij = nullptr;
    QTimer Timer1;

    const QStringList& Strings() const { return FStrings; }
    void SetStrings(const QStringList& lines);
    QString FindText() const { return fFindText; }
    void SetFindText(const QString& text);
    int GetSelectIndex() const;
    void SetSelectIndex(int i);
    QString GetSelectString() const;
    void SetSelectString(const QString& text);
    bool UseTreeView() const { return FUseTreeView; }
    void SetUseTreeView(bool tree);
    bool OnlymaxTreeLewel() const { return FOnlymaxTreeLewel; }
    void SetOnlymaxTreeLewel(bool only) { FOnlymaxTreeLewel = only; }
    int MaxTreeLevel() const { return fmaxTreeLewel; }
    void SetLockView(bool on);
    // Fills the view for the current search text at once.
    void FillView();
    // How many fills ran (the search runs once for a burst of keys).
    int FillCount() const { return FFillCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillFlat(const QString& key);
    void fillTree(const QString& key);
    void onTimer();
    void choose();
    void updateChooseForNode(QTreeWidgetItem* node);
    bool searchFieldKey(QKeyEvent* key);

    QStringList FStrings;
    bool FUseTreeView = false;
    int fmaxTreeLewel = -1;
    bool FOnlymaxTreeLewel = false;
    bool IfFillListBox = false;
    bool fBreakFillListBox = false;
    int fLockViewCount = 0;
    QString fFindText;
    int FFillCount = 0;
};

// Opens the pick-list below control (at the mouse without one) and returns the chosen line's number in
// lista, or -1; selectedText receives the chosen text. listType 2 allows only the deepest entries.
// A default index of 0 or more selects that shown position, else a non-empty selectedText its line.
int OpenUniversalListBox(QWidget* control, const QString& caption, const QString& findText, const QStringList* lista,
                         quint8 listType, QString& selectedText, int defaultIndex);
int OpenUniversalListBox(const QString& caption, const QString& findText, const QStringList* lista, quint8 listType,
                         QString& selectedText);

namespace PickList {
// Top-left corner of a dialog of that size below the control (above it when there is no room below),
// kept left of the work area's right edge.
QPoint PlaceBelow(const QRect& controlOnScreen, const QSize& dialog, const QRect& workArea);
// Top-left corner of a dialog opened at the mouse: 20 pixels left of the cursor, kept on the work area.
QPoint PlaceAtCursor(const QPoint& cursor, const QSize& dialog, const QRect& workArea);
} // namespace PickList
