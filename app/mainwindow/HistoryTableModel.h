#pragma once
// The history table of the main window: the sending history of one document, the one it was last
// loaded for, with a current row. The grid shows five of its fields with the drawing rules of the
// status column ("TEST", "WYSŁANE", "   ?") and of provisional references ("sprawdź status").
#include "app/history/HistoryRow.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

class TFormulData;

class THistoryTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colTEST, colDataCzas, colIdentyfikator, colStatusNo, colStatusTx, colCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The document whose history the table holds (none after Clear).
    TFormulData* Form() const { return FForm; }
    // Empties the table and gives it to a document.
    void Clear(TFormulData* form);
    void Load(TFormulData* form, std::vector<THistoryRow> rows);

    const std::vector<THistoryRow>& Rows() const { return FRows; }
    int Count() const { return int(FRows.size()); }
    bool IsEmpty() const { return FRows.empty(); }
    const THistoryRow& Row(int i) const { return FRows.at(size_t(i)); }
    // Changes one row in place (the grid is told).
    void SetRow(int i, const THistoryRow& row);
    // Appends a row and makes it current; its index.
    int Append(const THistoryRow& row);
    void Delete(int i);
    // The row whose reference is that text; -1 when none.
    int Find(const QString& Identyfikator) const;

    // The current row; -1 when the table is empty.
    int Current() const { return FCurrent; }
    void SetCurrent(int i);

    // How the grid writes a send time: the system's short date and the long time.
    static QString DateTimeText(const QDateTime& t);
    // The text of one cell as the grid draws it.
    static QString CellText(const THistoryRow& row, int column);

signals:
    void currentChanged(int row);
    void dataChangedAny();

private:
    std::vector<THistoryRow> FRows;
    TFormulData* FForm = nullptr;
    int FCurrent = -1;
};

// Draws the cells: the current or a selected row filled with the highlight (the status column with the
// window colour), the text on one line at the cell's top left corner with the colours and weights of the
// table. A row is one line high: a text wider than its cell ends in "…" (the status description's whole
// text is its tooltip), and a column asks for the width of its texts on one line.
class THistoryGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit THistoryGridDelegate(THistoryTable* table, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), FTable(table) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text a cell of that width shows in that font: the whole text, or its start and "…".
    static QString ShownText(const QString& text, const QFont& font, int cellWidth);

private:
    THistoryTable* FTable;
};
