/*
 * Runs a modal pick-list with a search field, over a flat list or, when some line begins with a
 * blank, a tree. Typing restarts a short timer, and its timeout calls FillView, which filters the
 * whole list through PickList and rebuilds the view in use. Each row carries its line number in
 * the whole list; the open functions return that number, or -1 when nothing was chosen. They fill
 * the dialog while it is still hidden, then place it and select the starting row, since a
 * selection needs existing rows.
 */
#include "lib/picklist/UniversalListBox_FormEx.h"

#include "lib/foundation/ScreenPlace.h"
#include "lib/picklist/PickListFilter.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kLineRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;

void addNodes(QTreeWidget* tree, QTreeWidgetItem* parent, const std::vector<PickList::TreeNode>& nodes)
{
    for (const PickList::TreeNode& n : nodes) {
        // The item joins the tree as it is created, because setExpanded has an effect only on an
        // item that already belongs to a tree widget.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, n.text);
        item->setData(0, kLineRole, n.line);
        item->setData(0, kLevelRole, n.level);
        addNodes(tree, item, n.children);
        if (n.expanded) item->setExpanded(true);
    }
}

// Nodes in depth-first order.
void collect(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out)
{
    out.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) collect(item->child(i), out);
}
// With no search text this order is the line order of the list; SetSelectIndex counts positions in
// it.
std::vector<QTreeWidgetItem*> allNodes(QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) collect(tree->topLevelItem(i), out);
    return out;
}

void setExpandedAll(QTreeWidgetItem* item, bool expanded)
{
    item->setExpanded(expanded);
    for (int i = 0; i < item->childCount(); ++i) setExpandedAll(item->child(i), expanded);
}
} // namespace

TForm_UniversalListBox::TForm_UniversalListBox(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    resize(425, 406);
    e_Szukaj = new QLineEdit(this);
    e_Szukaj->setFixedWidth(121);
    l_Szukaj = new QLabel(QStringLiteral("< &Szukaj"), this);
    l_Szukaj->setBuddy(e_Szukaj);
    ListBox = new QListWidget(this);
    TreeView = new QTreeWidget(this);
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setIndentation(19);
    TreeView->hide();
    b_Wybierz = new QPushButton(QStringLiteral("Wybierz"), this);
    b_Zamknij = new QPushButton(QStringLiteral("Zamknij"), this);
    // Stops QDialog from pressing one of these buttons on Enter by itself; in the search field and
    // the tree the event filter handles that key.
    b_Wybierz->setAutoDefault(false);
    b_Zamknij->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(e_Szukaj);
    top->addWidget(l_Szukaj);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(b_Wybierz);
    bottom->addWidget(b_Zamknij);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListBox, 1);
    layout->addWidget(TreeView, 1);
    layout->addLayout(bottom);

    // Each change of the text starts the 250 ms anew, so a run of quick keystrokes leads to one
    // fill.
    Timer1.setSingleShot(true);
    Timer1.setInterval(250);
    connect(&Timer1, &QTimer::timeout, this, &TForm_UniversalListBox::onTimer);
    connect(e_Szukaj, &QLineEdit::textChanged, this, [this](const QString& text) {
        fFindText = text;
        Timer1.start();
    });
    connect(b_Wybierz, &QPushButton::clicked, this, &TForm_UniversalListBox::choose);
    connect(b_Zamknij, &QPushButton::clicked, this, &QDialog::reject);
    // Going through the button keeps its rule: while it is disabled, a double click chooses
    // nothing.
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] {
        if (b_Wybierz->isEnabled()) b_Wybierz->click();
    });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (b_Wybierz->isEnabled()) b_Wybierz->click();
    });
    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { updateChooseForNode(node); });
    e_Szukaj->installEventFilter(this);
    TreeView->installEventFilter(this);
}

void TForm_UniversalListBox::SetStrings(const QStringList& lines)
{
    FStrings = lines;
    bool tree = false;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1Char(' '))) { tree = true; break; }
    // The view must be settled before FillView, which fills and locks whichever one FUseTreeView
    // names.
    SetUseTreeView(tree);
    FillView();
}

void TForm_UniversalListBox::SetFindText(const QString& text)
{
    fFindText = text;
    // Before the dialog is shown the signal is blocked, so no timer starts; the text takes effect
    // with the next FillView, which SetStrings calls.
    if (!isVisible()) {
        const QSignalBlocker block(e_Szukaj);
        e_Szukaj->setText(text);
        return;
    }
    // The change signal starts the timer, and the fill follows from there. Setting an equal text
    // sends no signal and causes no fill.
    e_Szukaj->setText(text);
}

void TForm_UniversalListBox::SetUseTreeView(bool tree)
{
    FUseTreeView = tree;
    TreeView->setVisible(tree);
    ListBox->setVisible(!tree);
}

// Calls nest: the first lock stops repainting and the last unlock resumes it, while a surplus
// unlock is ignored. FUseTreeView must not change between the two, as the view is looked up anew
// on each call.
void TForm_UniversalListBox::SetLockView(bool on)
{
    QWidget* view = FUseTreeView ? static_cast<QWidget*>(TreeView) : ListBox;
    if (on) {
        if (fLockViewCount++ == 0) view->setUpdatesEnabled(false);
    } else if (fLockViewCount > 0 && --fLockViewCount == 0) {
        view->setUpdatesEnabled(true);
        view->update();
    }
}

// IfFillListBox tells onTimer that a fill is running. FFillCount grows at the end even when the
// fill was broken off.
void TForm_UniversalListBox::FillView()
{
    IfFillListBox = true;
    SetLockView(true);
    const QString key = PickList::SearchKey(fFindText);
    if (FUseTreeView) fillTree(key);
    else fillFlat(key);
    SetLockView(false);
    IfFillListBox = false;
    ++FFillCount;
}

void TForm_UniversalListBox::fillFlat(const QString& key)
{
    ListBox->clear();
    for (const PickList::FlatItem& item : PickList::FilterFlat(FStrings, key)) {
        // A broken-off fill leaves the list empty rather than half filled.
        if (fBreakFillListBox) {
            ListBox->clear();
            return;
        }
        auto* row = new QListWidgetItem(item.text, ListBox);
        row->setData(kLineRole, item.line);
    }
}

void TForm_UniversalListBox::fillTree(const QString& key)
{
    // When only the deepest level may be chosen, the button stays disabled until a current node is
    // known to qualify.
    b_Wybierz->setEnabled(!FOnlymaxTreeLewel);
    TreeView->clear();
    const PickList::Tree tree = PickList::BuildTree(FStrings, key);
    // Must be set before a node becomes current, because updateChooseForNode compares the node's
    // level with it.
    fmaxTreeLewel = tree.maxLevel;
    if (fBreakFillListBox) return;
    addNodes(TreeView, nullptr, tree.roots);
    if (!TreeView->currentItem() && TreeView->topLevelItemCount() > 0) TreeView->setCurrentItem(TreeView->topLevelItem(0));
    // Called directly as well as through the signal, so that an empty tree, which has no node to
    // make current, also leaves the button in the right state.
    updateChooseForNode(TreeView->currentItem());
}

void TForm_UniversalListBox::onTimer()
{
    Timer1.stop();
    // A timeout during a fill asks that fill to stop and tries again after another interval; the
    // request is cleared just before the new fill.
    if (IfFillListBox) {
        fBreakFillListBox = true;
        Timer1.start();
        return;
    }
    fBreakFillListBox = false;
    FillView();
}

int TForm_UniversalListBox::GetSelectIndex() const
{
    if (FUseTreeView) {
        const QTreeWidgetItem* node = TreeView->currentItem();
        return node ? node->data(0, kLineRole).toInt() : -1;
    }
    const QListWidgetItem* row = ListBox->currentItem();
    return row ? row->data(kLineRole).toInt() : -1;
}

// Here i is a position among the shown rows, in depth-first order for a tree. It equals the line
// number that GetSelectIndex gives only while no search text hides lines. An index out of range
// leaves the selection alone.
void TForm_UniversalListBox::SetSelectIndex(int i)
{
    if (FUseTreeView) {
        const auto nodes = allNodes(TreeView);
        if (i >= 0 && i < static_cast<int>(nodes.size())) TreeView->setCurrentItem(nodes[static_cast<size_t>(i)]);
        return;
    }
    if (i >= 0 && i < ListBox->count()) ListBox->setCurrentRow(i);
}

// A tree node gives its text without the leading blanks, a flat row the line as it stands.
QString TForm_UniversalListBox::GetSelectString() const
{
    if (FUseTreeView) {
        const QTreeWidgetItem* node = TreeView->currentItem();
        return node ? node->text(0) : QString();
    }
    const QListWidgetItem* row = ListBox->currentItem();
    return row ? row->text() : QString();
}

void TForm_UniversalListBox::SetSelectString(const QString& text)
{
    // Trimming both sides lets the unindented text of a tree node find its indented line. The
    // first equal line counts; if the search hides it, the selection stays as it was.
    const QString wanted = text.trimmed().toUpper();
    int line = -1;
    for (int i = 0; i < FStrings.size(); ++i)
        if (FStrings.at(i).trimmed().toUpper() == wanted) { line = i; break; }
    if (line < 0) return;
    if (FUseTreeView) {
        for (QTreeWidgetItem* node : allNodes(TreeView))
            if (node->data(0, kLineRole).toInt() == line) { TreeView->setCurrentItem(node); return; }
        return;
    }
    for (int r = 0; r < ListBox->count(); ++r)
        if (ListBox->item(r)->data(kLineRole).toInt() == line) { ListBox->setCurrentRow(r); return; }
}

void TForm_UniversalListBox::updateChooseForNode(QTreeWidgetItem* node)
{
    // A flat list has no levels, so the restriction does not touch the button there.
    if (!FUseTreeView || !FOnlymaxTreeLewel) return;
    b_Wybierz->setEnabled(node && node->data(0, kLevelRole).toInt() == fmaxTreeLewel);
}

// Without a current row there is nothing to return, so the dialog closes as if cancelled.
void TForm_UniversalListBox::choose()
{
    if (GetSelectIndex() < 0) reject();
    else accept();
}

// Lets the user drive the view while typing. True means the key is used up; false passes it on to
// the search field.
bool TForm_UniversalListBox::searchFieldKey(QKeyEvent* key)
{
    const int k = key->key();
    // Keys of the numeric pad carry KeypadModifier; without masking it, the pad's Enter and arrows
    // would count as modified keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    QTreeWidgetItem* node = TreeView->currentItem();
    if (FUseTreeView) {
        if (k == Qt::Key_Insert || (keypad && k == Qt::Key_Plus) || (enter && mods == Qt::ControlModifier)) {
            if (node) setExpandedAll(node, true);
            return true;
        }
        if (keypad && k == Qt::Key_Minus) {
            if (node) setExpandedAll(node, false);
            return true;
        }
        // Does not return: the Enter code below still clicks the button if it is enabled. With
        // only the deepest level allowed, Enter on a higher node just opens or closes it.
        if (enter && mods == Qt::NoModifier && node) node->setExpanded(!node->isExpanded());
    }
    if (mods != Qt::NoModifier) return false;
    switch (k) {
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_End: case Qt::Key_Home: case Qt::Key_Up: case Qt::Key_Down: {
        QWidget* view = FUseTreeView ? static_cast<QWidget*>(TreeView) : ListBox;
        // The view gets its own key press while the focus stays in the search field. Home and End
        // therefore move in the list, not in the typed text; with Shift they still reach the
        // field.
        QKeyEvent copy(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(view, &copy);
        return true;
    }
    default: break;
    }
    if (enter) {
        if (b_Wybierz->isEnabled()) b_Wybierz->click();
        return true;
    }
    return false;
}

bool TForm_UniversalListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == e_Szukaj) return searchFieldKey(key);
    if (watched == TreeView) {
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        QTreeWidgetItem* node = TreeView->currentItem();
        // With the focus in the tree, plain Enter on a node that may not be chosen opens or closes
        // it, as it does from the search field.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FOnlymaxTreeLewel && node &&
            node->data(0, kLevelRole).toInt() != fmaxTreeLewel) {
            node->setExpanded(!node->isExpanded());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- opening -------------------------------------------------------------------------------------

namespace PickList {

QPoint PlaceBelow(const QRect& control, const QSize& dialog, const QRect& work)
{
    // bottomLeft is the control's last pixel row, so one more gives the first row under it.
    const QPoint corner = control.bottomLeft() + QPoint(0, 1);
    int left = corner.x();
    int top = corner.y();
    // Flips above the control. With a control at y 700, 20 high, the corner is 720; a dialog 406
    // high passes a work area ending at 768, so top becomes 720 - 20 - 406 = 294 and its last row
    // is 699.
    if (top + dialog.height() > work.y() + work.height()) top = corner.y() - control.height() - dialog.height();
    if (left + dialog.width() > work.x() + work.width()) left = work.x() + work.width() - dialog.width();
    // Above a control taller than the room over it the list would start off the screen.
    return ScreenPlace::Kept({left, top}, dialog, work);
}

QPoint PlaceAtCursor(const QPoint& cursor, const QSize& dialog, const QRect& work)
{
    int top = cursor.y();
    int left = cursor.x() - 20;
    // Flips above the cursor: at y 600, a height of 406 passes 768, so top becomes 194 and the
    // last row is 599.
    if (top + dialog.height() > work.y() + work.height()) top = cursor.y() - dialog.height();
    return ScreenPlace::Kept({left, top}, dialog, work);
}

} // namespace PickList

namespace {

// selectedText is written only after an accepted choice; on -1 the caller's string keeps its
// value.
int runDialog(TForm_UniversalListBox& dialog, QString& selectedText)
{
    if (dialog.exec() != QDialog::Accepted) return -1;
    const int line = dialog.GetSelectIndex();
    if (line < 0) return -1;
    selectedText = dialog.GetSelectString();
    return line;
}

void prepare(TForm_UniversalListBox& dialog, const QString& caption, const QString& findText, const QStringList& lista,
             quint8 listType)
{
    dialog.setWindowTitle(caption);
    // The search text and the level rule come before SetStrings, because it fills the view at once
    // and the fill reads both.
    dialog.SetFindText(findText);
    dialog.SetOnlymaxTreeLewel(listType == 2);
    dialog.SetStrings(lista);
}

} // namespace

int OpenUniversalListBox(QWidget* control, const QString& caption, const QString& findText, const QStringList* lista,
                         quint8 listType, QString& selectedText, int defaultIndex)
{
    if (!lista) return -1;
    // The variant without a control opens at the cursor and takes no defaultIndex; selectedText
    // alone sets its starting row.
    if (!control) return OpenUniversalListBox(caption, findText, lista, listType, selectedText);
    TForm_UniversalListBox dialog(control->window());
    prepare(dialog, caption, findText, *lista, listType);
    // The control's rectangle is turned into screen coordinates, the ones move uses for a
    // top-level window.
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    dialog.move(PickList::PlaceBelow(onScreen, dialog.size(), ScreenPlace::WorkAreaAt(onScreen.bottomLeft())));
    // A defaultIndex of 0 or more wins over selectedText, even if it is out of range and selects
    // nothing.
    if (defaultIndex >= 0) dialog.SetSelectIndex(defaultIndex);
    else if (!selectedText.isEmpty()) dialog.SetSelectString(selectedText);
    return runDialog(dialog, selectedText);
}

int OpenUniversalListBox(const QString& caption, const QString& findText, const QStringList* lista, quint8 listType,
                         QString& selectedText)
{
    if (!lista) return -1;
    // May be null when no window of the application is active; the dialog then has no parent.
    QWidget* owner = QApplication::activeWindow();
    TForm_UniversalListBox dialog(owner);
    prepare(dialog, caption, findText, *lista, listType);
    const QPoint cursor = QCursor::pos();
    const QPoint at = PickList::PlaceAtCursor(cursor, dialog.size(), ScreenPlace::WorkAreaAt(cursor));
    dialog.move(at);
    if (!selectedText.isEmpty()) dialog.SetSelectString(selectedText);
    return runDialog(dialog, selectedText);
}
