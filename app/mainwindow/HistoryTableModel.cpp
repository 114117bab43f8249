/*
 * Serves one document's history rows to a Qt view and draws their cells. Load swaps the whole
 * content, while SetRow, Append and Delete change single rows; each change is announced first
 * through the model's own notifications and then by dataChangedAny. The current row is the table's
 * own number, kept apart from the view's selection, and the delegate reads it while painting. For
 * a cell, data() supplies text, colour and weight, which the delegate combines with the view's
 * palette and font.
 */
#include "app/mainwindow/HistoryTableModel.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

namespace {

// The gap between a cell's text and its left and right edges.
constexpr int kPadding = 2;

// The order decides: a test row with status 200 reads TEST, not WYSŁANE. A production row with
// status 102, or with no status but marked possibly filed, gets the question mark; a row with
// neither stays blank.
QString statusText(const THistoryRow& row)
{
    if (row.TEST) return QStringLiteral("TEST");
    if (row.StatusNo && *row.StatusNo == 200) return QStringLiteral("WYSŁANE");
    if (row.StatusNo || row.MozeZlozony) return QStringLiteral("   ?");
    return QString();
}

// The state column is drawn red for any row that is neither accepted nor a test row but has a state.
bool needsAttention(const THistoryRow& row) { return !row.TEST && (row.StatusNo || row.MozeZlozony); }

} // namespace

// The table is flat, so a valid parent, which is a cell, has no children.
int THistoryTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int THistoryTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QString THistoryTable::DateTimeText(const QDateTime& t)
{
    // A null time gives an empty cell. The date follows the default locale, the time is written in
    // 24 hours whatever the locale.
    if (!t.isValid()) return QString();
    return QLocale().toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') + t.time().toString(QStringLiteral("HH:mm:ss"));
}

QString THistoryTable::CellText(const THistoryRow& row, int column)
{
    switch (column) {
    case colTEST: return statusText(row);
    case colDataCzas: return DateTimeText(row.DataCzas);
    case colIdentyfikator:
        // Only the shown text changes: "?12" appears as "sprawdź status", while Row() and Find()
        // still work with "?12".
        return row.Identyfikator.startsWith(QLatin1Char('?')) ? QStringLiteral("sprawdź status") : row.Identyfikator;
    case colStatusNo: return row.StatusNo ? QString::number(*row.StatusNo) : QString();
    case colStatusTx: return row.StatusTx;
    }
    return QString();
}

QVariant THistoryTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size())) return {};
    const THistoryRow& row = FRows[size_t(index.row())];
    const bool statusColumn = index.column() == colTEST;
    switch (role) {
    case Qt::DisplayRole: return CellText(row, index.column());
    case Qt::ForegroundRole:
        if (statusColumn && row.TEST) return QColor(Qt::red);
        if (statusColumn && row.StatusNo && *row.StatusNo == 200) return QColor(Qt::darkGreen);
        // Must stay below the test for 200: needsAttention is true for any production row with a
        // status, so an accepted row would otherwise turn red.
        if (statusColumn && needsAttention(row)) return QColor(Qt::red);
        return {};
    case Qt::FontRole:
        if (statusColumn && (row.TEST || (row.StatusNo && *row.StatusNo == 200))) {
            QFont f;   // only the weight is set: the grid's own font gives the rest
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignTop);
    case Qt::ToolTipRole:
        if (index.column() == colStatusTx && !row.StatusTx.isEmpty()) return row.StatusTx;
        return {};
    }
    return {};
}

QVariant THistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case colTEST: return QStringLiteral("Stan");
    case colDataCzas: return QStringLiteral("Czas wysłania");
    case colIdentyfikator: return QStringLiteral("Identyfikator");
    case colStatusNo: return QStringLiteral("Status");
    case colStatusTx: return QStringLiteral("Opis statusu");
    }
    return {};
}

// Loading no rows also sets the current row to -1 and sends the same signals as any load.
void THistoryTable::Clear(TFormulData* form) { Load(form, {}); }

void THistoryTable::Load(TFormulData* form, std::vector<THistoryRow> rows)
{
    beginResetModel();
    FForm = form;
    // Document, rows and current row all change inside the reset, so a view never sees the rows of
    // one document with the current row of another. Three rows give current 2, none gives -1.
    FRows = std::move(rows);
    // As after appending the rows one by one: the last one is current.
    FCurrent = int(FRows.size()) - 1;
    endResetModel();
    // Sent even when the number is the same as before, since a different row now stands behind it.
    emit currentChanged(FCurrent);
    emit dataChangedAny();
}

void THistoryTable::SetRow(int i, const THistoryRow& row)
{
    // at() throws for an index outside the rows; a negative one becomes a huge size_t and throws
    // too.
    FRows.at(size_t(i)) = row;
    // The whole row is announced, because one new status can alter several columns.
    emit dataChanged(index(i, 0), index(i, colCount - 1));
    emit dataChangedAny();
}

int THistoryTable::Append(const THistoryRow& row)
{
    const int i = int(FRows.size());
    beginInsertRows({}, i, i);
    FRows.push_back(row);
    endInsertRows();
    // Only after the insertion is finished: SetCurrent refuses an index beyond the rows, and its
    // listeners may read the new row at once.
    SetCurrent(i);
    emit dataChangedAny();
    return i;
}

void THistoryTable::Delete(int i)
{
    // An index out of range is ignored without a signal. Otherwise the current row follows the
    // deletion, wherever it was: deleting row 1 of 4 makes 1 current, deleting row 3 of 4 makes 2
    // current, and deleting the only row gives -1.
    if (i < 0 || i >= int(FRows.size())) return;
    beginRemoveRows({}, i, i);
    FRows.erase(FRows.begin() + i);
    endRemoveRows();
    // As a dataset does: the next row becomes current, else the one before.
    FCurrent = FRows.empty() ? -1 : std::min(i, int(FRows.size()) - 1);
    emit currentChanged(FCurrent);
    emit dataChangedAny();
}

int THistoryTable::Find(const QString& Identyfikator) const
{
    // The first match wins when references repeat, and an empty text finds the first row without a
    // reference.
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Identyfikator == Identyfikator) return int(i);
    return -1;
}

void THistoryTable::SetCurrent(int i)
{
    if (i < -1 || i >= int(FRows.size())) return;
    // Setting the same row again sends nothing, so a listener that sets it back cannot start a
    // loop.
    if (FCurrent == i) return;
    FCurrent = i;
    emit currentChanged(i);
}

void THistoryGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool statusColumn = index.column() == THistoryTable::colTEST;
    // The table's current row is marked across all its cells even when the view's selection lies
    // elsewhere.
    const bool marked = index.row() == FTable->Current() || (option.state & QStyle::State_Selected) ||
                        (option.state & QStyle::State_HasFocus);
    const QPalette& pal = option.palette;
    painter->save();
    QColor text = pal.color(QPalette::WindowText);
    if (marked) {
        painter->fillRect(option.rect, statusColumn ? pal.color(QPalette::Base) : pal.color(QPalette::Highlight));
        if (!statusColumn) text = pal.color(QPalette::HighlightedText);
    } else {
        painter->fillRect(option.rect, pal.color(QPalette::Base));
    }
    const QVariant colour = index.data(Qt::ForegroundRole);
    // The table's colour beats the palette's, also on a marked row; it is given only for the state
    // column, whose background stays plain.
    if (colour.isValid()) text = colour.value<QColor>();
    const QVariant font = index.data(Qt::FontRole);
    // The table's font sets only the weight; resolve() takes family and size from the view's font.
    const QFont cellFont = font.isValid() ? font.value<QFont>().resolve(option.font) : option.font;
    painter->setFont(cellFont);
    painter->setPen(text);
    const QRect area = option.rect.adjusted(kPadding, 1, -kPadding, -1);
    painter->drawText(area, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine),
                      ShownText(index.data(Qt::DisplayRole).toString(), cellFont, area.width()));
    painter->restore();
}

QSize THistoryGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant font = index.data(Qt::FontRole);
    // Measured with the same resolved font as in paint(), since bold text is wider. A text 40
    // pixels wide asks for 40 + 4 + 1 = 45, and paint() takes 4 off again, leaving 41.
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>().resolve(option.font) : option.font);
    // One pixel more than the text: a width rounded down would elide the last letter.
    return {metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * kPadding + 1, metrics.height() + 2};
}

QString THistoryGridDelegate::ShownText(const QString& text, const QFont& font, int cellWidth)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, cellWidth);
}
