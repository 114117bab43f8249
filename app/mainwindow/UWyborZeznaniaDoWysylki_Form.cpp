#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "app/startup/ShowException.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

constexpr int kFormRole = Qt::UserRole + 1;

TFormulData* formOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TFormulData*>(item->data(0, kFormRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* makeNode(TFormulData* form)
{
    auto* item = new QTreeWidgetItem(QStringList{form->UserShortCaption()});
    item->setData(0, kFormRole, QVariant::fromValue(reinterpret_cast<quintptr>(form)));
    // Only a main form can be selected; no node can be edited.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (form->MDID().isEmpty()) flags |= Qt::ItemIsSelectable;
    item->setFlags(flags);
    return item;
}

QLabel* italicNote(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

} // namespace

QItemSelectionModel::SelectionFlags TDocumentTree::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // A click on a node that cannot be selected, or beside the nodes, keeps the selection as it is.
    if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable)) return QItemSelectionModel::NoUpdate;
    return QTreeWidget::selectionCommand(index, event);
}

TSelectFormulToSend_Form::TSelectFormulToSend_Form(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Wysyłanie zeznania do systemu e-Deklaracje"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    setFont(f);
    setMinimumSize(772, 508);
    buildControls();
    resize(minimumSize());
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    UpdateButtons();
}

TSelectFormulToSend_Form::~TSelectFormulToSend_Form() = default;

void TSelectFormulToSend_Form::buildControls()
{
    auto* root = new QVBoxLayout(this);

    // Document list with the side panel beside it.
    auto* listLabel = new QLabel(QStringLiteral("Lista dokumentów:"), this);
    ListBox1 = new TDocumentTree(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setHeaderHidden(true);
    ListBox1->setColumnCount(1);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setAllColumnsShowFocus(true);
    {   // the selection stays visible when the tree loses focus
        QPalette p = ListBox1->palette();
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
        ListBox1->setPalette(p);
    }
    listLabel->setBuddy(ListBox1);
    connect(ListBox1, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto* side = new QVBoxLayout(Panel4);
    side->setContentsMargins(0, 0, 0, 0);
    l_InfoUPL = new QLabel(QStringLiteral(
        " To jest <b>wspólne zeznanie małżonków</b>. Należy pamiętać,<br>\r\n aby przynajmniej dzień wcześniej w "
        "Urzędzie Skarbowym<br><br>\r\n zostało <u><b>złożone upoważnienie UPL-1</b></u><br> (o ile wcześniej nie "
        "było złożone<br> lub upoważnienie już nie obowiązuje)."), Panel4);
    l_InfoUPL->setTextFormat(Qt::RichText);
    side->addWidget(l_InfoUPL);
    side->addWidget(new QLabel(QStringLiteral("  Wyjaśnienie przyczyny korekty deklaracji:"), Panel4));
    e_uzasadnienieKorekty = new QPlainTextEdit(Panel4);
    side->addWidget(e_uzasadnienieKorekty);
    Panel4->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(ListBox1, 1);
    top->addWidget(Panel4);
    root->addWidget(listLabel);
    root->addLayout(top, 2);

    // Send button, test mode and the history of the selected document.
    auto* sendRow = new QHBoxLayout;
    b_Wyslij = new QPushButton(QStringLiteral("&Wyślij >>"), this);
    b_Wyslij->setToolTip(QStringLiteral(
        "Otwiera \"kreator\" tworzący dane i po akceptacji wysyła je do systemu e-Deklaracje."));
    b_WyslijMenu = new QToolButton(this);
    b_WyslijMenu->setArrowType(Qt::DownArrow);
    auto* sendBox = new QVBoxLayout;
    auto* sendButtons = new QHBoxLayout;
    sendButtons->setSpacing(0);
    sendButtons->addWidget(b_Wyslij);
    sendButtons->addWidget(b_WyslijMenu);
    sendBox->addLayout(sendButtons);
    sendBox->addWidget(italicNote(QStringLiteral("Wysyła wybrane zeznanie"), this));
    sendRow->addLayout(sendBox);

    auto* testBox = new QVBoxLayout;
    c_BramkaTestowa = new QCheckBox(QStringLiteral("Tryb testowy - przetestowanie tworzenia danych i jakości wysyłki."), this);
    connect(c_BramkaTestowa, &QCheckBox::toggled, this, [this] { testModeChanged(); });
    testBox->addWidget(c_BramkaTestowa);
    testBox->addWidget(new QLabel(QStringLiteral("Wysyła dane tylko na \"bramkę\" testową systemu e-Deklaracje."), this));
    Label10 = new QLabel(QStringLiteral("Dane wysłane w trybie testowym nie będą uznane za złożone !"), this);
    testBox->addWidget(Label10);
    sendRow->addSpacing(12);
    sendRow->addLayout(testBox, 1);
    root->addLayout(sendRow);

    auto* gridLabel = new QLabel(QStringLiteral("Informacje o wysłanych &danych:"), this);
    DBGrid1 = new QTableWidget(0, 5, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Stan"), QStringLiteral("Czas wysłania"),
                                        QStringLiteral("Identyfikator"), QStringLiteral("Status"),
                                        QStringLiteral("Opis statusu")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setWordWrap(true);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setFocusPolicy(Qt::NoFocus);   // in the tab order only with more than one row
    gridLabel->setBuddy(DBGrid1);
    root->addWidget(gridLabel);
    root->addWidget(DBGrid1, 2);

    // History commands.
    auto* buttons = new QGridLayout;
    b_WiecejInfo = new QPushButton(QStringLiteral("Więcej &informacji >>"), this);
    b_GetStatus = new QPushButton(QStringLiteral("Ponownie sprawdź &status >>"), this);
    b_UPOPrint = new QPushButton(QStringLiteral("Wydrukuj \"&UPO\""), this);
    b_UPOPrint_menu = new QToolButton(this);
    b_UPOPrint_menu->setArrowType(Qt::DownArrow);
    b_usun = new QPushButton(QStringLiteral("U&suń"), this);
    b_Close = new QPushButton(QStringLiteral("Zamknij"), this);
    connect(b_Close, &QPushButton::clicked, this, &QWidget::close);
    auto* upo = new QHBoxLayout;
    upo->setSpacing(0);
    upo->addWidget(b_UPOPrint);
    upo->addWidget(b_UPOPrint_menu);
    buttons->addWidget(b_WiecejInfo, 0, 0);
    buttons->addWidget(b_GetStatus, 0, 1);
    buttons->addWidget(italicNote(QStringLiteral("Ponownie odbierze status wysłanych danych"), this), 1, 1);
    buttons->addLayout(upo, 0, 2);
    auto* upoNotes = new QVBoxLayout;
    upoNotes->setSpacing(0);
    for (const QString& t : {QStringLiteral("Otwiera oficjalny dokument Urzędowego"), QStringLiteral("Potwierdzenia Odbioru"),
                             QStringLiteral("(potrzebny Acrobat Reader)")})
        upoNotes->addWidget(italicNote(t, this));
    buttons->addLayout(upoNotes, 1, 2);
    buttons->addWidget(b_usun, 0, 3);
    buttons->setColumnStretch(4, 1);
    buttons->addWidget(b_Close, 0, 5);
    root->addLayout(buttons);

    // The sending commands arrive with the sending engine.
    b_Wyslij->setEnabled(false);
    b_WyslijMenu->setEnabled(false);
}

void TSelectFormulToSend_Form::SetFormulList(const TFormulList& list)
{
    FFormulList = list;
    FFilling = true;
    ListBox1->clear();
    // The nodes by their form's ID. An ID held by one node names that node; one held by several is
    // rare, and the first of them in tree order is found by walking the tree.
    QHash<QString, std::pair<QTreeWidgetItem*, int>> byId;
    const auto added = [&byId](QTreeWidgetItem* node, TFormulData* form) {
        auto& slot = byId[form->ID()];
        if (slot.second++ == 0) slot.first = node;
    };
    for (const auto& entry : list)
        if (entry.second && entry.second->MDID().isEmpty()) {
            QTreeWidgetItem* node = makeNode(entry.second);
            ListBox1->addTopLevelItem(node);
            added(node, entry.second);
        }
    for (const auto& entry : list) {
        TFormulData* form = entry.second;
        if (!form || form->MDID().isEmpty()) continue;
        QTreeWidgetItem* parent = nullptr;
        const auto known = byId.constFind(form->MDID());
        if (known != byId.constEnd() && known->second == 1) {
            parent = known->first;
        } else if (known != byId.constEnd()) {
            for (QTreeWidgetItemIterator it(ListBox1); *it; ++it)
                if (TFormulData* f = formOf(*it); f && f->ID() == form->MDID()) {
                    parent = *it;
                    break;
                }
        }
        QTreeWidgetItem* node = makeNode(form);
        if (parent) parent->addChild(node);
        else ListBox1->addTopLevelItem(node);
        added(node, form);
    }
    QTreeWidgetItem* selected = nullptr;
    if (ListBox1->topLevelItemCount() == 1 && (ListBox1->topLevelItem(0)->flags() & Qt::ItemIsSelectable)) {
        selected = ListBox1->topLevelItem(0);
        ListBox1->setCurrentItem(selected);
        selected->setSelected(true);
    }
    if (ListBox1->topLevelItemCount() > 0) ListBox1->topLevelItem(0)->setExpanded(true);
    FFilling = false;
    if (selected) RunHandled([&] { OdczytajDaneZPolaEDeklaracje(formOf(selected)); });
    UpdateButtons();
}

int TSelectFormulToSend_Form::IleFormularzyGlownych() const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(ListBox1); *it; ++it)
        if (TFormulData* f = formOf(*it); f && f->MDID().isEmpty()) ++n;
    return n;
}

TFormulData* TSelectFormulToSend_Form::SelectedFormulData() const
{
    const QList<QTreeWidgetItem*> items = ListBox1->selectedItems();
    return items.isEmpty() ? nullptr : formOf(items.first());
}

void TSelectFormulToSend_Form::OdczytajDaneZPolaEDeklaracje(TFormulData* fd)
{
    FLoadedHistory.clear();
    DBGrid1->setRowCount(0);
    if (fd && OnLoadData) OnLoadData(this, fd->ID(), FLoadedHistory);
    UpdateButtons();
}

void TSelectFormulToSend_Form::selectionChanged()
{
    if (FFilling) return;
    TFormulData* fd = SelectedFormulData();
    if (!fd) return;
    RunHandled([&] { OdczytajDaneZPolaEDeklaracje(fd); });
}

void TSelectFormulToSend_Form::testModeChanged()
{
    UpdateButtons();
}

void TSelectFormulToSend_Form::UpdateButtons()
{
    QFont f = Label10->font();
    f.setBold(c_BramkaTestowa->isChecked());
    Label10->setFont(f);
    QPalette p = Label10->palette();
    p.setColor(QPalette::WindowText, c_BramkaTestowa->isChecked() ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    Label10->setPalette(p);

    const bool rows = DBGrid1->rowCount() > 0;
    b_WiecejInfo->setVisible(rows);
    for (QWidget* w : {static_cast<QWidget*>(b_GetStatus), static_cast<QWidget*>(b_UPOPrint),
                       static_cast<QWidget*>(b_UPOPrint_menu), static_cast<QWidget*>(b_usun)})
        w->setEnabled(rows);
}

void TSelectFormulToSend_Form::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    RunHandled([&] {
        if (OnCloseQuery) OnCloseQuery(this, canClose);
    });
    if (canClose) event->accept();
    else event->ignore();
}
