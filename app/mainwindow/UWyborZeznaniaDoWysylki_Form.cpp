/*
 * Runs the window that lists tax documents in a tree, shows the history of what was sent for the
 * chosen one, and starts the commands for sending, checking, printing and deleting. Choosing a
 * node hands its form to the generator and loads that form's history into FData, whose signals
 * refresh the grid and the buttons. Button states come from UpdateButtons, and the menus copy them
 * slightly later through a timer. Commands pass through RunCommand, which admits one at a time. A
 * close asked for during a command is remembered, and one asked for during a generation stops the
 * generation instead.
 */
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "app/mainwindow/EDeklaracjeBinding.h"
#include "app/mainwindow/XmlLayout.h"
#include "app/startup/ShowException.h"
#include "declaration/generator/UDataXSDXML.h"
#include "lib/foundation/ScreenPlace.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Error.h"
#include "platform/Prompter.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Item data under this role holds the address of the form behind a node. The tree does not own the
// forms, so they must outlive its nodes.
constexpr int kFormRole = Qt::UserRole + 1;
// Used twice: as the first minimum size in the constructor and as the lower bound in
// fitMinimumToLayout.
constexpr QSize kDesignMinimum(772, 508);

// Turns the stored integer back into a pointer. A null item gives nullptr, and so does an item
// without data in this role, because a missing quintptr reads as 0.
TFormulData* formOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TFormulData*>(item->data(0, kFormRole).value<quintptr>()) : nullptr;
}

} // namespace

TFormulData* TSelectFormulToSend_Form::FormulDataOf(const QTreeWidgetItem* item) { return formOf(item); }

namespace {

// Returns a node that has no owner yet; the caller must put it into the tree or under a parent
// node, which then deletes it.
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

// A note under a button: on one line where there is room; where the window is narrow it takes a second
// line rather than losing its end. (A wrapping label alone would ask for a quarter of a line's width.)
class TNoteLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Asks for the width of the whole text on one line, then for the height that goes with that
    // width. With a text 200 pixels wide and no margins the hint is 201 pixels wide, so the text
    // itself fits with one pixel to spare.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int w = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        return {w, heightForWidth(w)};
    }
};

// The parent owns the label. Word wrap is what lets the note break into a second line once the
// layout gives it less than its hint.
QLabel* italicNote(const QString& text, QWidget* parent)
{
    auto* l = new TNoteLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

// The parent owns the action. The object name makes it possible to look the action up with
// findChild, so it should stay unique within the window; it is read as Latin-1.
QAction* makeAction(QObject* parent, const char* name, const QString& caption)
{
    auto* a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

// --- TToSave ---------------------------------------------------------------------------------------

void TToSave::Add(const QString& ID, const QString& Data)
{
    // The ID is the key: a second Add with the same ID replaces the data and keeps the place in
    // the queue. Adding A=1, B=2, A=3 leaves A=3 followed by B=2.
    for (TRToSave& r : FItems)
        if (r.ID == ID) {
            r.Data = Data;
            return;
        }
    // A new ID joins at the end, so GetR hands entries out in the order in which their IDs were
    // first added.
    FItems.push_back({ID, Data});
}

// Takes the oldest entry out of the queue. On an empty queue it returns false and leaves R as it
// was, so it can drive a loop that runs until false.
bool TToSave::GetR(TRToSave& R)
{
    if (FItems.empty()) return false;
    R = FItems.front();
    FItems.erase(FItems.begin());
    return true;
}

// --- the tree --------------------------------------------------------------------------------------

QItemSelectionModel::SelectionFlags TDocumentTree::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // A click on a node that cannot be selected, or beside the nodes, keeps the selection as it is.
    if (Locked || !index.isValid() || !(index.flags() & Qt::ItemIsSelectable)) return QItemSelectionModel::NoUpdate;
    // Only a selectable node in an unlocked tree gets here, and Qt's own rule for single selection
    // then applies.
    return QTreeWidget::selectionCommand(index, event);
}

// --- the window ------------------------------------------------------------------------------------

TSelectFormulToSend_Form::TSelectFormulToSend_Form(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Wysyłanie zeznania do systemu e-Deklaracje"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    setFont(f);
    setMinimumSize(kDesignMinimum);

    // A sink is set from the start, so the methods can use FReport without testing it for null.
    FReport = std::make_shared<TProgramReportSink>();
    EngineBindingFactory = ProgramEngineBindingFactory();
    FData = new THistoryTable(this);
    FDataXSDXML = std::make_unique<TDataXSDXML>();
    bindGeneratorEvents();

    // One start gives one SaveTimerTick 10 ms later. The destructor and closeEvent look at
    // isActive and run a waiting tick at once, so the timer's active state also means that a save
    // is still owed.
    FSaveTimer = new QTimer(this);
    FSaveTimer->setSingleShot(true);
    FSaveTimer->setInterval(10);
    connect(FSaveTimer, &QTimer::timeout, this, [this] { RunHandled([this] { SaveTimerTick(); }); });
    // Gathers repeated UpdateMenu calls: starting a running timer only restarts it, so five calls
    // in a row lead to one UpdateMenu0.
    FMenuTimer = new QTimer(this);
    FMenuTimer->setSingleShot(true);
    FMenuTimer->setInterval(1);
    connect(FMenuTimer, &QTimer::timeout, this, [this] { RunHandled([this] { UpdateMenu0(); }); });

    // The order matters. buildMenus needs the layout and the buttons made by buildControls, the
    // minimum size can be measured only when both are in place, and UpdateButtons touches controls
    // from both.
    buildControls();
    buildMenus();
    fitMinimumToLayout();
    // Opens at the smallest size that still shows the captions whole, which may be larger than the
    // design size set above.
    resize(minimumSize());
    ScreenPlace::PlaceWhenShown(this, ScreenPlace::CentreOnOwner);
    UpdateButtons();
}

TSelectFormulToSend_Form::~TSelectFormulToSend_Form()
{
    if (FSaveTimer->isActive()) {
        FSaveTimer->stop();
        // An exception that leaves a destructor ends the program through std::terminate, so
        // whatever the last save throws has to stop here.
        try {
            SaveTimerTick();
        } catch (...) {
            // a host's failure cannot be reported any more
        }
    }
    ZwolnijEDeklaracje();
    // The transformer stops its workers before the window it reports to goes; the form-view window
    // goes with the window as its child.
    FXMLToHTML.reset();
    // The form-view window is deleted later, by the QWidget base destructor, when this class's
    // members are already gone. A callback still set could then run against them.
    if (FHTMLForm) FHTMLForm->OnClose = nullptr;
}

void TSelectFormulToSend_Form::SetReport(std::shared_ptr<TReportSink> report)
{
    // A null sink brings back the program's own one, which keeps FReport non-null.
    FReport = report ? std::move(report) : std::make_shared<TProgramReportSink>();
}

// Creates the controls, gives them their parents and wires most of them. The receipt button and
// the two arrow buttons are wired in buildMenus, because what they open or share is made there.
void TSelectFormulToSend_Form::buildControls()
{
    // buildMenus casts the window's layout back to QVBoxLayout, so the root layout has to keep
    // this type.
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
    // This signal also fires while SetFormulList clears and refills the tree; selectionChanged
    // ignores it then by testing FFilling.
    connect(ListBox1, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    // UpdateButtons enables b_GetStatus only when the history has rows, so a double click does not
    // start another send for a document that already has some. Using click() takes the same path
    // as pressing the button.
    connect(ListBox1, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!b_GetStatus->isEnabled() && b_Wyslij->isEnabled()) b_Wyslij->click();
    });

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto* side = new QVBoxLayout(Panel4);
    side->setContentsMargins(0, 0, 0, 0);
    l_InfoUPL = new QLabel(QStringLiteral(
        " To jest <b>wspólne zeznanie małżonków</b>. Należy pamiętać,<br>\r\n aby przynajmniej dzień wcześniej w "
        "Urzędzie Skarbowym<br><br>\r\n zostało <u><b>złożone upoważnienie UPL-1</b></u><br> (o ile wcześniej nie "
        "było złożone<br> lub upoważnienie już nie obowiązuje)."), Panel4);
    l_InfoUPL->setObjectName(QStringLiteral("l_InfoUPL"));
    l_InfoUPL->setTextFormat(Qt::RichText);
    connect(l_InfoUPL, &QLabel::linkActivated, this, [](const QString& link) { UCorvo2LIBUtils::OpenWWW(link); });
    side->addWidget(l_InfoUPL);
    side->addWidget(new QLabel(QStringLiteral("  Wyjaśnienie przyczyny korekty deklaracji:"), Panel4));
    e_uzasadnienieKorekty = new QPlainTextEdit(Panel4);
    e_uzasadnienieKorekty->setObjectName(QStringLiteral("e_uzasadnienieKorekty"));
    side->addWidget(e_uzasadnienieKorekty);
    // Hidden until OdczytajDaneDlaORDZU finds that the chosen document is a joint return of
    // spouses.
    Panel4->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(ListBox1, 1);
    top->addWidget(Panel4);
    root->addWidget(listLabel);
    // The factor 2 here and 3 for BottomPanel share the height between the list and the lower
    // part: of 500 pixels to divide, about 200 go to the list and 300 below, as far as minimum
    // sizes allow.
    root->addLayout(top, 2);

    // The bottom panel: sending, test mode, the history and its commands.
    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottom = new QVBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto* sendRow = new QHBoxLayout;
    b_Wyslij = new QPushButton(QStringLiteral("&Wyślij >>"), BottomPanel);
    b_Wyslij->setObjectName(QStringLiteral("b_Wyslij"));
    b_Wyslij->setToolTip(QStringLiteral(
        "Otwiera \"kreator\" tworzący dane i po akceptacji wysyła je do systemu e-Deklaracje."));
    b_WyslijMenu = new QToolButton(BottomPanel);
    b_WyslijMenu->setObjectName(QStringLiteral("b_WyslijMenu"));
    b_WyslijMenu->setArrowType(Qt::DownArrow);
    auto* sendBox = new QVBoxLayout;
    auto* sendButtons = new QHBoxLayout;
    sendButtons->setSpacing(0);
    sendButtons->addWidget(b_Wyslij);
    sendButtons->addWidget(b_WyslijMenu);
    sendBox->addLayout(sendButtons);
    sendBox->addWidget(italicNote(QStringLiteral("Wysyła wybrane zeznanie"), BottomPanel));
    sendRow->addLayout(sendBox);

    auto* testBox = new QVBoxLayout;
    c_BramkaTestowa = new QCheckBox(QStringLiteral("Tryb testowy - przetestowanie tworzenia danych i jakości wysyłki."), BottomPanel);
    c_BramkaTestowa->setObjectName(QStringLiteral("c_BramkaTestowa"));
    // toggled reports changes made by the user and by code alike, so the menu entry and
    // SetTestMode need no update code of their own: both end in testModeChanged.
    connect(c_BramkaTestowa, &QCheckBox::toggled, this, [this] { testModeChanged(); });
    testBox->addWidget(c_BramkaTestowa);
    testBox->addWidget(new QLabel(QStringLiteral("Wysyła dane tylko na \"bramkę\" testową systemu e-Deklaracje."), BottomPanel));
    Label10 = new QLabel(QStringLiteral("Dane wysłane w trybie testowym nie będą uznane za złożone !"), BottomPanel);
    Label10->setObjectName(QStringLiteral("Label10"));
    testBox->addWidget(Label10);
    sendRow->addSpacing(12);
    sendRow->addLayout(testBox, 1);
    bottom->addLayout(sendRow);

    auto* gridLabel = new QLabel(QStringLiteral("Informacje o wysłanych &danych:"), BottomPanel);
    DBGrid1 = new QTableView(BottomPanel);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // Has to come before selectionModel() is used below, because setModel gives the view a new
    // selection model and a connection to the old one would go silent.
    DBGrid1->setModel(FData);
    DBGrid1->setItemDelegate(new THistoryGridDelegate(FData, DBGrid1));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setWordWrap(false);   // rows are one line high: a wrapped line would be cut off unseen
    DBGrid1->verticalHeader()->hide();
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->horizontalHeader()->setFixedHeight(20);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The status description takes the width left and ends in "…" when it needs more.
    DBGrid1->horizontalHeader()->setSectionResizeMode(THistoryTable::colStatusTx, QHeaderView::Stretch);
    DBGrid1->setFocusPolicy(Qt::NoFocus);   // in the tab order only with more than one row
    gridLabel->setBuddy(DBGrid1);
    // The grid and FData follow each other: a row picked in the grid becomes current in FData, and
    // a change in FData moves the grid through syncGridCurrent. The circle ends there, since the
    // grid is moved only when its row differs.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid()) FData->SetCurrent(cur.row());
            });
    connect(FData, &THistoryTable::currentChanged, this, [this] { syncGridCurrent(); });
    // Adding or removing rows decides which row commands are available, hence UpdateButtons.
    // resizeSections is a protected slot, so it is invoked by name; it is queued so that the view
    // has first taken in the new row.
    connect(FData, &THistoryTable::dataChangedAny, this, [this] {
        UpdateButtons();
        // A header sized to its contents measures a row added to a grid on the screen only when asked:
        // without this the time of a send just recorded was cut.
        QMetaObject::invokeMethod(DBGrid1->horizontalHeader(), "resizeSections", Qt::QueuedConnection);
    });
    bottom->addWidget(gridLabel);
    bottom->addWidget(DBGrid1, 2);

    auto* buttons = new QGridLayout;
    b_WiecejInfo = new QPushButton(QStringLiteral("Więcej &informacji >>"), BottomPanel);
    b_WiecejInfo->setObjectName(QStringLiteral("b_WiecejInfo"));
    b_GetStatus = new QPushButton(QStringLiteral("Ponownie sprawdź &status >>"), BottomPanel);
    b_GetStatus->setObjectName(QStringLiteral("b_GetStatus"));
    b_UPOPrint = new QPushButton(QStringLiteral("Wydrukuj \"&UPO\""), BottomPanel);
    b_UPOPrint->setObjectName(QStringLiteral("b_UPOPrint"));
    b_UPOPrint_menu = new QToolButton(BottomPanel);
    b_UPOPrint_menu->setObjectName(QStringLiteral("b_UPOPrint_menu"));
    b_UPOPrint_menu->setArrowType(Qt::DownArrow);
    b_usun = new QPushButton(QStringLiteral("U&suń"), BottomPanel);
    b_usun->setObjectName(QStringLiteral("b_usun"));
    b_Close = new QPushButton(QStringLiteral("Zamknij"), BottomPanel);
    b_Close->setObjectName(QStringLiteral("b_Close"));
    auto* upo = new QHBoxLayout;
    upo->setSpacing(0);
    upo->addWidget(b_UPOPrint);
    upo->addWidget(b_UPOPrint_menu);
    buttons->addWidget(b_WiecejInfo, 0, 0);
    buttons->addWidget(b_GetStatus, 0, 1);
    buttons->addWidget(italicNote(QStringLiteral("Ponownie odbierze status wysłanych danych"), BottomPanel), 1, 1);
    buttons->addLayout(upo, 0, 2);
    auto* upoNotes = new QVBoxLayout;
    upoNotes->setSpacing(0);
    for (const QString& t : {QStringLiteral("Otwiera oficjalny dokument Urzędowego"), QStringLiteral("Potwierdzenia Odbioru"),
                             QStringLiteral("(potrzebny Acrobat Reader)")})
        upoNotes->addWidget(italicNote(t, BottomPanel));
    buttons->addLayout(upoNotes, 1, 2);
    buttons->addWidget(b_usun, 0, 3);
    // Column 4 stays empty and takes the spare width, which pushes the close button in column 5 to
    // the right edge.
    buttons->setColumnStretch(4, 1);
    buttons->addWidget(b_Close, 0, 5);
    bottom->addLayout(buttons);
    root->addWidget(BottomPanel, 3);

    // Goes through RunCommand, so a click that arrives while another command runs is dropped.
    connect(b_WiecejInfo, &QPushButton::clicked, this, [this] { RunCommand([this] { b_WiecejInfoClick(); }); });
    connect(b_GetStatus, &QPushButton::clicked, this, [this] { RunCommand([this] { b_GetStatusClick(); }); });
    connect(b_usun, &QPushButton::clicked, this, [this] { RunCommand([this] { b_usunClick(); }); });
    // Not through RunCommand, which would drop the click during a command; closeCommand remembers
    // the request or stops the generation.
    connect(b_Close, &QPushButton::clicked, this, [this] { closeCommand(); });

    // Stopping bypasses RunCommand because the command that started the generation still holds the
    // depth above zero, and the click would be dropped. b_CloseClick serves for this since it
    // terminates a running generation instead of closing the window.
    connect(b_Wyslij, &QPushButton::clicked, this, [this] {
        // During a generation the button reads "STOP": it stops the generation of the command under way.
        if (FDataXSDXML->IsCreationXML()) RunHandled([this] { b_CloseClick(); });
        else RunCommand([this] { b_WyslijClick(b_Wyslij); });
    });
}

// Builds the menu bar and the two pop-ups, then connects the entries. Several entries exist in
// both the bar and a pop-up; such pairs are connected to the same handler, so a change of
// behaviour belongs in the handler. Must run after buildControls.
void TSelectFormulToSend_Form::buildMenus()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // The layout reserves the bar's height above its first row, so no content slides under the
    // menu.
    static_cast<QVBoxLayout*>(layout())->setMenuBar(MainMenu);

    menu_Wylij = makeAction(this, "menu_Wylij", QStringLiteral("Wyślij wybrane dane do e-Deklaracji"));
    menu_WyslijWszystkieZ = makeAction(this, "menu_WyslijWszystkieZ", QStringLiteral("Wyślij wszystkie osobno i zbiorczo jeśli to możliwe"));
    menu_WyslijWszystkieNoZ = makeAction(this, "menu_WyslijWszystkieNoZ", QStringLiteral("Wyślij wszystkie osobno"));
    menu_TylkopokadaneXML = makeAction(this, "menu_TylkopokadaneXML", QStringLiteral("Tylko pokaż dane XML"));
    menu_TrybTestowy = makeAction(this, "menu_TrybTestowy", QStringLiteral("Tryb testowy"));
    menu_TrybTestowy->setCheckable(true);
    menu_Close = makeAction(this, "menu_Close", QStringLiteral("Zamknij"));
    menu_SprawdzStatus = makeAction(this, "menu_SprawdzStatus", QStringLiteral("Ponownie sprawdź status"));
    menu_OtworzUPO = makeAction(this, "menu_OtworzUPO", QStringLiteral("Skopiuj identyfikator i otwórz stronę z \"UPO\""));
    menu_KopiujDoSchowka = makeAction(this, "menu_KopiujDoSchowka", QStringLiteral("Tylko skopiuj identyfikator do \"schowka\"."));
    menu_WydrukWlasnyUPO = makeAction(this, "menu_WydrukWlasnyUPO", QStringLiteral("Wydruk własny UPO"));
    menu_XMLView = makeAction(this, "menu_XMLView", QStringLiteral("Podgląd wysłanych danych w formularzu"));
    menu_PokaWiecej = makeAction(this, "menu_PokaWiecej", QStringLiteral("Pokaż więcej informacji o wysłanym zeznaniu"));
    menu_Usun = makeAction(this, "menu_Usun", QStringLiteral("Usuń"));
    menu_ObsugiwaneModuly = makeAction(this, "menu_ObsugiwaneModuly", QStringLiteral("Spis dostępnych definicji formularzy"));
    menu_Pomoc = makeAction(this, "menu_Pomoc", QStringLiteral("Pomoc"));
    Historiaaktualizacjipobranienajnowszejwersjimoduu1 = makeAction(
        this, "Historiaaktualizacjipobranienajnowszejwersjimoduu1",
        QStringLiteral("Historia aktualizacji / pobranie najnowszej wersji modułu"));
    Oprogramie1 = makeAction(this, "Oprogramie1", QStringLiteral("O programie"));

    QMenu* send = MainMenu->addMenu(QStringLiteral("&Wysyłanie"));
    send->addActions({menu_Wylij, menu_WyslijWszystkieZ, menu_WyslijWszystkieNoZ});
    send->addSeparator();
    send->addAction(menu_TylkopokadaneXML);
    send->addSeparator();
    send->addAction(menu_TrybTestowy);
    send->addSeparator();
    send->addAction(menu_Close);
    QMenu* data = MainMenu->addMenu(QStringLiteral("&Dane"));
    data->addActions({menu_SprawdzStatus, menu_OtworzUPO, menu_KopiujDoSchowka, menu_WydrukWlasnyUPO, menu_XMLView,
                      menu_PokaWiecej});
    data->addSeparator();
    data->addAction(menu_Usun);
    QMenu* help = MainMenu->addMenu(QStringLiteral("Pomo&c"));
    help->addActions({menu_Pomoc, menu_ObsugiwaneModuly, Historiaaktualizacjipobranienajnowszejwersjimoduu1, Oprogramie1});

    // The send-mode pop-up: its three send items choose one mode.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_Send = makeAction(this, "m_Send", QStringLiteral("Wyślij do e-Deklaracje"));
    m_SendAllZ = makeAction(this, "m_SendAllZ", QStringLiteral("Wyślij wszystkie i scalaj w dok. zbiorcze jeśli to możliwe"));
    m_SendAllNoZ = makeAction(this, "m_SendAllNoZ", QStringLiteral("Wyślij wszystkie osobno"));
    SendModeGroup = new QActionGroup(this);
    // Allows a moment with no item checked. UpdateMenu0 may clear the old choice before it checks
    // the new one, and a click on the checked item clears it until UpdateMenu0, run at the end of
    // the command, sets it again.
    SendModeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {m_Send, m_SendAllZ, m_SendAllNoZ}) {
        a->setCheckable(true);
        SendModeGroup->addAction(a);
        PopupMenu1->addAction(a);
    }
    PopupMenu1->addSeparator();
    PokazDane_menu = makeAction(this, "PokazDane_menu", QStringLiteral("Tylko pokaż dane XML"));
    PokazDaneWFormularzach_menu = makeAction(this, "PokazDaneWFormularzach_menu", QStringLiteral("Tylko pokaż dane XML w formularzach"));
    Pomoc1 = makeAction(this, "Pomoc1", QStringLiteral("Pomoc"));
    PopupMenu1->addActions({PokazDane_menu, PokazDaneWFormularzach_menu});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Pomoc1);

    // The receipt pop-up: the checked item chooses what the receipt button does.
    menuUPO = new QMenu(this);
    menuUPO->setObjectName(QStringLiteral("menuUPO"));
    WydrukWlasnyUPO_menu = makeAction(this, "WydrukWlasnyUPO_menu", QStringLiteral("Wydruk własny \"UPO\""));
    otworzUPO_menu = makeAction(this, "otworzUPO_menu", QStringLiteral("Skopiuj identyfikator i otwórz stronę z \"UPO\""));
    KopiujDoSchowka_menu = makeAction(this, "KopiujDoSchowka_menu", QStringLiteral("Tylko skopiuj identyfikator do \"schowka\"."));
    UPOGroup = new QActionGroup(this);
    // Here one item stays checked: clicking the checked one again does not clear it, so the
    // receipt button keeps a defined action.
    UPOGroup->setExclusive(true);
    for (QAction* a : {WydrukWlasnyUPO_menu, otworzUPO_menu, KopiujDoSchowka_menu}) {
        a->setCheckable(true);
        UPOGroup->addAction(a);
        menuUPO->addAction(a);
    }
    // The starting choice. setChecked emits toggled but not triggered, so no command would run
    // from this even with the connections in place.
    otworzUPO_menu->setChecked(true);
    menuUPO->addSeparator();
    mXMLView = makeAction(this, "mXMLView", QStringLiteral("Podgląd wysłanych danych w formularzu"));
    menuUPO->addAction(mXMLView);

    // popup returns at once, unlike exec, so no nested event loop runs here. The menu opens at the
    // arrow button's top right corner in screen coordinates.
    connect(b_WyslijMenu, &QToolButton::clicked, this,
            [this] { PopupMenu1->popup(b_WyslijMenu->mapToGlobal(b_WyslijMenu->rect().topRight())); });
    connect(b_UPOPrint_menu, &QToolButton::clicked, this,
            [this] { menuUPO->popup(b_UPOPrint_menu->mapToGlobal(b_UPOPrint_menu->rect().topRight())); });
    // A checkable action has already flipped itself when triggered arrives. The check box holds
    // the real state: it is inverted first, and the action is then set to match it, so the two
    // cannot drift apart.
    connect(menu_TrybTestowy, &QAction::triggered, this, [this] {
        c_BramkaTestowa->setChecked(!c_BramkaTestowa->isChecked());
        menu_TrybTestowy->setChecked(c_BramkaTestowa->isChecked());
    });
    // The six send entries share one handler, and each passes itself along so that the handler can
    // tell which one was chosen. The pointer is captured by value because the loop variable is
    // gone when the lambda runs.
    for (QAction* a : {m_Send, m_SendAllZ, m_SendAllNoZ, menu_Wylij, menu_WyslijWszystkieZ, menu_WyslijWszystkieNoZ})
        connect(a, &QAction::triggered, this, [this, a] { RunCommand([this, a] { b_WyslijClick(a); }); });
    connect(menu_TylkopokadaneXML, &QAction::triggered, this, [this] { RunCommand([this] { PokazDane_menuClick(); }); });
    connect(PokazDane_menu, &QAction::triggered, this, [this] { RunCommand([this] { PokazDane_menuClick(); }); });
    connect(PokazDaneWFormularzach_menu, &QAction::triggered, this,
            [this] { RunCommand([this] { PokazDaneWFormularzach_menuClick(); }); });
    connect(menu_ObsugiwaneModuly, &QAction::triggered, this, [this] { RunCommand([this] { menu_ObsugiwaneModulyClick(); }); });
    for (QAction* a : {menu_Pomoc, Pomoc1})
        connect(a, &QAction::triggered, this, [this] { RunCommand([this] { menu_PomocClick(); }); });
    connect(b_UPOPrint, &QPushButton::clicked, this, [this] { RunCommand([this] { b_UPOPrintClick(b_UPOPrint); }); });
    for (QAction* a : {menu_KopiujDoSchowka, KopiujDoSchowka_menu})
        connect(a, &QAction::triggered, this, [this] { RunCommand([this] { KopiujDoSchowka_menuClick(); }); });
    for (QAction* a : {menu_OtworzUPO, otworzUPO_menu})
        connect(a, &QAction::triggered, this, [this] { RunCommand([this] { otworzUPO_menuClick(); }); });
    for (QAction* a : {menu_XMLView, mXMLView})
        connect(a, &QAction::triggered, this, [this] { RunCommand([this] { mXMLViewClick(); }); });
    connect(menu_SprawdzStatus, &QAction::triggered, this, [this] { RunCommand([this] { b_GetStatusClick(); }); });
    connect(menu_PokaWiecej, &QAction::triggered, this, [this] { RunCommand([this] { b_WiecejInfoClick(); }); });
    connect(menu_Usun, &QAction::triggered, this, [this] { RunCommand([this] { b_usunClick(); }); });
    // closeCommand is called directly for the same reason as for the close button: a request made
    // during a command must be kept, not dropped.
    connect(menu_Close, &QAction::triggered, this, [this] { closeCommand(); });
    for (QAction* a : {menu_WydrukWlasnyUPO, WydrukWlasnyUPO_menu})
        connect(a, &QAction::triggered, this, [this] { RunCommand([this] { WydrukWlasnyUPO_menuClick(); }); });
    connect(Oprogramie1, &QAction::triggered, this, [this] { RunCommand([this] { ShowAbaut(); }); });
    connect(Historiaaktualizacjipobranienajnowszejwersjimoduu1, &QAction::triggered, this,
            [this] { RunCommand([this] { Historiaaktualizacji(); }); });
    // Only starts the timer, so the entries get their first states once the event loop runs.
    UpdateMenu();
}

// --- documents ---------------------------------------------------------------------------------------

void TSelectFormulToSend_Form::SetFormulList(const TFormulList& list)
{
    // The list is copied, but the forms it points to are not; they must stay alive as long as the
    // tree shows them.
    FFormulList = list;
    // 0 means not known yet, 1 means no and 2 means yes. A new list makes the stored answer
    // worthless, so CzySaPakietyZbiorcze has to work it out again.
    FCzySaPakietyZbiorcze = 0;
    // Keeps selectionChanged quiet while the tree is rebuilt; clearing it and selecting a node
    // both emit the signal.
    FFilling = true;
    ListBox1->clear();
    // The nodes by their form's ID. An ID held by one node names that node; one held by several is
    // rare, and the first of them in tree order is found by walking the tree.
    QHash<QString, std::pair<QTreeWidgetItem*, int>> byId;
    // Counts the nodes per ID and remembers the first one added. That one need not come first in
    // tree order, so it is trusted only while the count is 1; a second node with the same ID
    // raises the count to 2 and forces the walk below.
    const auto added = [&byId](QTreeWidgetItem* node, TFormulData* form) {
        auto& slot = byId[form->ID()];
        if (slot.second++ == 0) slot.first = node;
    };
    // Main forms go in first, whatever their place in the list, so that a part standing before its
    // main form still finds its parent in the second pass.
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
            // The walk visits a node's children before its next sibling. With top nodes A and B,
            // where both B and a child of A carry the wanted ID, the child of A is chosen although
            // B was added earlier.
            for (QTreeWidgetItemIterator it(ListBox1); *it; ++it)
                if (TFormulData* f = formOf(*it); f && f->ID() == form->MDID()) {
                    parent = *it;
                    break;
                }
        }
        // A part can also hang under another part, but only under one that came earlier in the
        // list. When no parent is found the node goes to the top level, where it still cannot be
        // selected because its MDID is not empty.
        QTreeWidgetItem* node = makeNode(form);
        if (parent) parent->addChild(node);
        else ListBox1->addTopLevelItem(node);
        added(node, form);
    }
    QTreeWidgetItem* selected = nullptr;
    // A single document is chosen for the user. The flag test excludes a lone part that landed at
    // the top level for want of a parent.
    if (ListBox1->topLevelItemCount() == 1 && (ListBox1->topLevelItem(0)->flags() & Qt::ItemIsSelectable)) {
        selected = ListBox1->topLevelItem(0);
        ListBox1->setCurrentItem(selected);
        selected->setSelected(true);
    }
    if (ListBox1->topLevelItemCount() > 0) ListBox1->topLevelItem(0)->setExpanded(true);
    FFilling = false;
    // The signal from the selection above was ignored while FFilling was set, so the same loading
    // as in selectionChanged is done here by hand. Without it the history would not belong to the
    // selected node.
    if (selected) {
        TFormulData* fd = formOf(selected);
        SetMainFormulDataToXML(fd);
        RunHandled([&] { OdczytajDaneZPolaEDeklaracje(fd); });
        RunHandled([&] { OdczytajDaneDlaORDZU(fd); });
    }
    UpdateButtons();
}

// Counts by the empty MDID and not by position, so a part without a parent at the top level is not
// counted. The result can therefore be lower than topLevelItemCount.
int TSelectFormulToSend_Form::IleFormularzyGlownych() const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(ListBox1); *it; ++it)
        if (TFormulData* f = formOf(*it); f && f->MDID().isEmpty()) ++n;
    return n;
}

// Returns nullptr when nothing is selected. The tree is in single-selection mode, so the first
// item is the only one.
TFormulData* TSelectFormulToSend_Form::SelectedFormulData() const
{
    const QList<QTreeWidgetItem*> items = ListBox1->selectedItems();
    return items.isEmpty() ? nullptr : formOf(items.first());
}

// Selects the first selectable node of this form; its data are then loaded through
// selectionChanged. For a part, or a form that is not in the tree, the selection stays as it was.
void TSelectFormulToSend_Form::SelectFormulData(TFormulData* fd)
{
    for (QTreeWidgetItemIterator it(ListBox1); *it; ++it)
        if (formOf(*it) == fd && ((*it)->flags() & Qt::ItemIsSelectable)) {
            ListBox1->setCurrentItem(*it);
            (*it)->setSelected(true);
            return;
        }
}

// This and the short methods below pass straight on to the generator, which holds the main form,
// the export values and the message lists. The window keeps no copy, so there is nothing to bring
// into step.
TFormulData* TSelectFormulToSend_Form::MainFormulDataToXML() const { return FDataXSDXML->MainFormulDataToXML(); }

void TSelectFormulToSend_Form::SetMainFormulDataToXML(TFormulData* fd) { FDataXSDXML->SetMainFormulDataToXML(fd); }

bool TSelectFormulToSend_Form::AddDigX(const QString& DigXId, const QByteArray& DigXData)
{
    return FDataXSDXML->AddDigX(DigXId, DigXData);
}

int TSelectFormulToSend_Form::GetCzyBezPodpisu(TFormulData* fd, QString& ACaption, bool Silent)
{
    return FDataXSDXML->GetCzyBezPodpisu(fd, ACaption, Silent);
}

void TSelectFormulToSend_Form::SetIsOrgValue(bool v) { FDataXSDXML->SetIsOrgValue(v); }

// Gives out what the generator itself returns by reference, as do the two list getters below; a
// reference must not be kept longer than the generator lives.
UDataXSDXML::TVariantList& TSelectFormulToSend_Form::GetFExportValues() { return FDataXSDXML->ExportValues(); }

QStringList& TSelectFormulToSend_Form::GetFListaBledowXML() { return FDataXSDXML->ListaBledowXML(); }

QStringList& TSelectFormulToSend_Form::GetFListaInfoXML() { return FDataXSDXML->ListaInfoXML(); }

TFormulData* TSelectFormulToSend_Form::GetMainFormulDataToXML() const { return FDataXSDXML->MainFormulDataToXML(); }

bool TSelectFormulToSend_Form::GetTESTXML() const { return FDataXSDXML->TESTXML(); }

void TSelectFormulToSend_Form::selectionChanged()
{
    // SetFormulList loads the data itself once it has finished filling.
    if (FFilling) return;
    TFormulData* fd = SelectedFormulData();
    // When the selection becomes empty, the history and the main form of the last document stay in
    // place.
    if (!fd) return;
    // The correction memo belongs to the document it was shown for: it is stored there before the
    // next document's data are shown.
    if (TFormulData* previous = FData->Form(); previous && previous != fd)
        RunHandled([&] { ZapiszDaneDlaORDZU(previous); });
    // The generator gets the new form before the reads below, which fill the history and the
    // correction state for the same form.
    SetMainFormulDataToXML(fd);
    RunHandled([&] { OdczytajDaneZPolaEDeklaracje(fd); });
    RunHandled([&] { OdczytajDaneDlaORDZU(fd); });
    // Which send mode is checked depends on whether a document is selected, so the menus need a
    // new look even when no button changed.
    UpdateMenu();
}

void TSelectFormulToSend_Form::syncGridCurrent()
{
    const int cur = FData->Current();
    // A negative value means that the history has no current row.
    if (cur < 0) return;
    const QModelIndex idx = FData->index(cur, 0);
    // The comparison ends the circle with the grid's currentRowChanged handler. It also keeps the
    // column the user is on when the row is already right.
    if (DBGrid1->currentIndex().row() != cur) DBGrid1->setCurrentIndex(idx);
}

void TSelectFormulToSend_Form::testModeChanged()
{
    // Runs for each change of the check box, whatever caused it, so the menu entry follows it from
    // here.
    menu_TrybTestowy->setChecked(c_BramkaTestowa->isChecked());
    FCzySaPakietyZbiorcze = 0;   // which rows count as filed depends on the mode
    UpdateButtons();
}

bool TSelectFormulToSend_Form::TestMode() const { return c_BramkaTestowa->isChecked(); }

// Setting the value it already has emits no signal, so nothing is recomputed then.
void TSelectFormulToSend_Form::SetTestMode(bool v) { c_BramkaTestowa->setChecked(v); }

QString TSelectFormulToSend_Form::DajCaptionKomunikatu(bool test)
{
    return test ? QStringLiteral("Wysyłanie danych do TESTOWEGO systemu e-Deklaracje")
                : QStringLiteral("Wysyłanie deklaracji do US...");
}

// The form's own answer is the starting value and a host's handler may overrule it. Without a form
// the result is false and the handler is not called.
bool TSelectFormulToSend_Form::DoCzyKorektaZeznania(TFormulData* fd)
{
    bool korekta = fd ? fd->Korekta() : false;
    if (OnCzyToJestKorektaZaznania && fd) OnCzyToJestKorektaZaznania(this, fd, korekta);
    return korekta;
}

// Without a form or a handler the answer is so_brakDanych, which leaves the joint-return panel
// hidden.
TSposobOpodatkowania TSelectFormulToSend_Form::DoGetSposobOpodatkowania(TFormulData* fd)
{
    TSposobOpodatkowania s = so_brakDanych;
    if (OnGetSposobOpodatkowania && fd) OnGetSposobOpodatkowania(this, fd, s);
    return s;
}

// Without a form or a handler the returned date is invalid, so a caller has to test isValid before
// using it.
QDateTime TSelectFormulToSend_Form::DoGetTerminRozliczenia(TFormulData* fd)
{
    QDateTime t;
    if (OnGetTerminRozliczenia && fd) OnGetTerminRozliczenia(this, fd, t);
    return t;
}

void TSelectFormulToSend_Form::OdczytajDaneDlaORDZU(TFormulData* fd)
{
    // A null form is allowed: it gives no correction and hides the panel.
    ToJestKorektaZeznania = DoCzyKorektaZeznania(fd);
    Panel4->setVisible(DoGetSposobOpodatkowania(fd) == so_wspolneMalzonkow);
    l_InfoUPL->setVisible(true);
}

void TSelectFormulToSend_Form::ZapiszDaneDlaORDZU(TFormulData* fd)
{
    // The document's modified flag serves as the mark of unsaved text, so an untouched memo never
    // overwrites the form's field.
    if (!fd || !e_uzasadnienieKorekty->document()->isModified()) return;
    fd->SetFieldValue(QStringLiteral("ORDZU_P13"), e_uzasadnienieKorekty->toPlainText());
    BylaTransmisja = true;
    // Cleared only after the form has taken the text. If SetFieldValue throws, the memo still
    // counts as changed and the next call tries again.
    e_uzasadnienieKorekty->document()->setModified(false);
}

// --- buttons and menus -------------------------------------------------------------------------------

void TSelectFormulToSend_Form::UpdateButtons()
{
    QFont f = Label10->font();
    f.setBold(c_BramkaTestowa->isChecked());
    Label10->setFont(f);
    QPalette p = Label10->palette();
    // The normal colour is read from the window's palette each time, so leaving the test mode
    // brings it back without having to remember it.
    p.setColor(QPalette::WindowText, c_BramkaTestowa->isChecked() ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    Label10->setPalette(p);

    // Commands that act on a sent item make sense only with at least one history row.
    const bool rows = !FData->IsEmpty();
    b_WiecejInfo->setVisible(rows);
    for (QWidget* w : {static_cast<QWidget*>(b_GetStatus), static_cast<QWidget*>(b_UPOPrint),
                       static_cast<QWidget*>(b_UPOPrint_menu), static_cast<QWidget*>(b_usun)})
        w->setEnabled(StanEnabled && rows);
    // Must follow the loop above: during a command the gate switches the row buttons off, and
    // outside one it leaves them as the loop set them. In the other order a running command would
    // leave them live.
    applyCommandGate();
    // The grid takes part in the tab order only with more than one row.
    DBGrid1->setFocusPolicy(FData->Count() > 1 ? Qt::StrongFocus : Qt::NoFocus);
    // Comes last, because UpdateMenu0 copies the enabled states of the buttons set above.
    UpdateMenu();
}

void TSelectFormulToSend_Form::UpdateMenu()
{
    // Only schedules the work: UpdateMenu0 runs about 1 ms later from the event loop, so menu
    // states read right after this call may still be the old ones.
    FMenuTimer->start();
}

// Tells whether at least two documents still to be sent share a PackID. For pending documents with
// packs A, B, A the third one finds A already noted and the answer is true; for A, B it is false.
// An empty tree gives false without storing an answer.
bool TSelectFormulToSend_Form::CzySaPakietyZbiorcze()
{
    if (ListBox1->topLevelItemCount() == 0) return false;
    if (FCzySaPakietyZbiorcze == 2) return true;
    if (FCzySaPakietyZbiorcze == 1) return false;
    bool found = false;
    QStringList packs;
    for (QTreeWidgetItemIterator it(ListBox1); *it && !found; ++it) {
        TFormulData* fd = formOf(*it);
        if (!fd || fd->PackID().isEmpty()) continue;
        // The batch's own rule, so that the command is offered exactly when the batch would merge.
        int status = 0;
        // A document that need not be sent does not count: with two documents of pack A, one of
        // them already filed, no pair is left. The status value is required by the call but not
        // used here.
        if (!CzyDoWyslania(storedHistory(fd), status)) continue;
        if (packs.contains(fd->PackID())) found = true;
        else packs.append(fd->PackID());
    }
    // The answer is kept because each check goes through the stored histories. Setting a new list
    // or switching the test mode puts it back to 0; anything else that changes which documents are
    // due has to do the same.
    FCzySaPakietyZbiorcze = found ? 2 : 1;
    return found;
}

void TSelectFormulToSend_Form::UpdateMenu0()
{
    // Stops a nested call made while the states are being set.
    if (FTrwaUpdateMenu) return;
    FTrwaUpdateMenu = true;
    try {
        // The entries repeat the states of the matching buttons, so the buttons must be up to date
        // before this runs.
        menu_Wylij->setEnabled(b_Wyslij->isEnabled());
        menu_TylkopokadaneXML->setEnabled(b_Wyslij->isEnabled());
        menu_TrybTestowy->setEnabled(c_BramkaTestowa->isEnabled());
        menu_TrybTestowy->setChecked(c_BramkaTestowa->isChecked());
        menu_PokaWiecej->setEnabled(b_WiecejInfo->isEnabled() && !FData->IsEmpty());
        menu_SprawdzStatus->setEnabled(b_GetStatus->isEnabled());
        menu_KopiujDoSchowka->setEnabled(b_UPOPrint->isEnabled());
        menu_OtworzUPO->setEnabled(b_UPOPrint->isEnabled());
        menu_Usun->setEnabled(b_usun->isEnabled());

        // M counts the main forms and Z tells whether merging is possible; together with the
        // selection they choose the send mode below.
        const int M = IleFormularzyGlownych();
        const bool Z = CzySaPakietyZbiorcze();
        const bool selected = SelectedFormulData() != nullptr;
        // Radio items: checking one clears the others, clearing one leaves the others.
        auto check = [](QAction* a, bool v) {
            if (v) a->setChecked(true);
            else if (a->isChecked()) a->setChecked(false);
        };
        m_Send->setEnabled(true);
        // With a document selected, or with fewer than two main forms, the single send is checked.
        // With three main forms, none selected and nothing to merge, this one is cleared and
        // m_SendAllNoZ is checked instead.
        check(m_Send, selected || M < 2);
        m_SendAllZ->setEnabled(Z);
        // Comes after m_Send on purpose of the outcome: with one main form, nothing selected and Z
        // true both conditions hold, and the group keeps only the item checked last.
        check(m_SendAllZ, !selected && Z);
        m_SendAllNoZ->setEnabled(M > 1);
        check(m_SendAllNoZ, !selected && M >= 2 && !Z);
        menu_WyslijWszystkieZ->setEnabled(m_SendAllZ->isEnabled());
        menu_WyslijWszystkieNoZ->setEnabled(m_SendAllNoZ->isEnabled());

        // The entries for the program's own receipt printout appear only when a printer for it has
        // been set.
        menu_WydrukWlasnyUPO->setVisible(FUPOPrint != nullptr);
        WydrukWlasnyUPO_menu->setVisible(FUPOPrint != nullptr);
    } catch (...) {
        // The flag has to be cleared on this path too, or later calls would return at once and the
        // menus would stay frozen.
        FTrwaUpdateMenu = false;
        throw;
    }
    FTrwaUpdateMenu = false;
}

// --- one command at a time ------------------------------------------------------------------------------

void TSelectFormulToSend_Form::RunCommand(const std::function<void()>& command)
{
    // A click that reached the window in the middle of a command (a dialog's or a generation's loop let
    // it through) is dropped: a command inside another could free what the outer one holds.
    if (FCommandDepth > 0) return;
    // Raised before UpdateButtons, since applyCommandGate reads it to switch the controls off for
    // the time of the command.
    ++FCommandDepth;
    {
        // The inner block ends the lock before the depth falls and the controls come back to life.
        TCommandLock lock(ListBox1);
        UpdateButtons();
        RunHandled(command);
    }
    // Lowered before UpdateButtons, which would otherwise find a command still under way and leave
    // the controls disabled.
    --FCommandDepth;
    UpdateButtons();
    // The menus are live again the moment the command is over, not a timer tick later.
    RunHandled([this] { UpdateMenu0(); });
    // Carries out a close that closeCommand or closeEvent put off. The depth is 0 by now, so
    // closeEvent no longer postpones it; the flag is cleared first so that a refused close is not
    // repeated after the next command.
    if (FCloseRequested) {
        FCloseRequested = false;
        close();
    }
}

void TSelectFormulToSend_Form::applyCommandGate()
{
    if (!MainMenu) return;   // still being built
    // Idle means that no command is running. The menu bar, the test mode box and the details
    // button also need StanEnabled, while the send buttons do not.
    const bool idle = FCommandDepth == 0;
    MainMenu->setEnabled(idle && StanEnabled);
    c_BramkaTestowa->setEnabled(idle && StanEnabled);
    b_WiecejInfo->setEnabled(idle && StanEnabled);
    b_WyslijMenu->setEnabled(idle);
    // During a generation the send button reads "STOP" and stays live.
    b_Wyslij->setEnabled(idle || FDataXSDXML->IsCreationXML());
    // Only switches off. Turning these buttons on again is left to UpdateButtons, which knows
    // whether the history has rows.
    if (!idle)
        for (QWidget* w : {static_cast<QWidget*>(b_GetStatus), static_cast<QWidget*>(b_UPOPrint),
                           static_cast<QWidget*>(b_UPOPrint_menu), static_cast<QWidget*>(b_usun)})
            w->setEnabled(false);
}

void TSelectFormulToSend_Form::closeCommand()
{
    // Three cases: a running generation is stopped, any other running command is allowed to end
    // and the window closes after it, and an idle window closes at once.
    if (FDataXSDXML->IsCreationXML()) RunHandled([this] { b_CloseClick(); });
    else if (FCommandDepth > 0) FCloseRequested = true;
    else RunHandled([this] { b_CloseClick(); });
}

// --- details, delete, close ----------------------------------------------------------------------------

QString TSelectFormulToSend_Form::SzczegolyHtml(const THistoryRow& row) const
{
    // Puts the value into the markup as it stands, so free text from the row has to be escaped by
    // the caller, as is done below for the identifier, the status description and the explanation.
    auto li = [](const QString& label, const QString& value) {
        return QStringLiteral("<li><b>") + label + QStringLiteral("</b>") + value + QStringLiteral("</li>");
    };
    QString h = QStringLiteral("<h2>Informacje o wysłanym zeznaniu:</h2><ul>");
    if (row.TEST) h += li(QStringLiteral("Tryb: "), QStringLiteral("TESTOWY"));
    h += li(QStringLiteral("Data wysłania: "), THistoryTable::DateTimeText(row.DataCzas));
    h += li(QStringLiteral("Identyfikator: "), row.Identyfikator.toHtmlEscaped());
    // The status number is optional; without one the line stays blank and does not show a
    // misleading 0.
    h += li(QStringLiteral("Status: "), row.StatusNo ? QString::number(*row.StatusNo) : QString());
    h += li(QStringLiteral("Opis statusu: "), row.StatusTx.toHtmlEscaped());
    // Three states: 1 is a correction and shows its explanation, -1 means that the purpose was not
    // recorded, and any other value adds no line.
    if (row.CzyKorekta == 1) {
        h += li(QStringLiteral("Korekta zeznania: "), QStringLiteral("TAK"));
        h += li(QStringLiteral("Wyjaśnienie korekty: "), row.Uzasadnienie.toHtmlEscaped());
    } else if (row.CzyKorekta == -1) {
        h += li(QStringLiteral("Korekta zeznania: "),
                QStringLiteral("Cel złożenia nie został zapamiętany w starszej wersji programu."));
    }
    // Sent data get a line either way, with a note when none were stored; received data further
    // down are left out altogether when empty.
    if (!row.XML.isEmpty())
        h += QStringLiteral("<li><b>Wysłane dane: </b></li><br><p>") + XmlLayout::Displayable(XmlLayout::Format(row.XML)) +
             QStringLiteral("</p>");
    else
        h += li(QStringLiteral("Wysłane dane: "), QStringLiteral("Nie zapamiętane w starszej wersji programu."));
    // Character references are decoded before formatting, so the layout works on the decoded text
    // and not on the references.
    if (!row.UPO.isEmpty())
        h += QStringLiteral("<li><b>Odebrane dane: </b></li><br><p>") +
             XmlLayout::Displayable(XmlLayout::Format(XmlLayout::DecodeCharRefs(row.UPO))) + QStringLiteral("</p>");
    h += QStringLiteral("</ul><h2>KONIEC</h2>");
    return h;
}

void TSelectFormulToSend_Form::b_WiecejInfoClick()
{
    // The menu entry and the button share this method, so it checks for a current row itself and
    // does nothing without one.
    if (FData->Current() < 0) return;
    AddRaport(SzczegolyHtml(FData->Row(FData->Current())));
    FReport->RaportToFront();
}

void TSelectFormulToSend_Form::b_usunClick()
{
    if (FData->IsEmpty() || FData->Current() < 0) return;
    // The second button, No, is the default, so pressing Enter by habit does not delete a row that
    // cannot be brought back.
    const int answer = UCorvo2LIBUtils::AppMessageBox(
        QStringLiteral("Czy usunąć wybrany status ?\n\nUwaga! Usunięcie jest nieodwracalne."), QStringLiteral("UWAGA !"),
        mb::YESNO | mb::ICONQUESTION | mb::DEFBUTTON2);
    if (answer != mb::IDYES) return;
    TCommandLock lock(ListBox1);
    FData->Delete(FData->Current());
    // The row has left the table by now, and what is written to the form is therefore the
    // shortened history. Without a selected document there is no form to write to.
    if (SelectedFormulData()) {
        FBylaPoprawnaWysylkaLubSprawdzanieStatusu = true;
        ZapiszDaneDoPolaEDeklaracje();
    }
}

void TSelectFormulToSend_Form::b_CloseClick()
{
    if (FDataXSDXML->IsCreationXML()) {
        // While a generation runs the command only stops it.
        FDataXSDXML->Terminate();
        // Terminate has been asked for, and a second press would add nothing. The UpdateButtons
        // call at the end of the running command enables both buttons again.
        b_Wyslij->setEnabled(false);
        b_WyslijMenu->setEnabled(false);
        UpdateMenu();
        return;
    }
    // Leads into closeEvent, which can still refuse, so the window may remain open after this
    // call.
    close();
}

// Returns true when a document is selected. Otherwise it tells the user to choose one and returns
// false, and the caller should then give up.
bool TSelectFormulToSend_Form::b_OKClick()
{
    if (SelectedFormulData()) return true;
    UCorvo2LIBUtils::AppMessageBox(
        QStringLiteral("Nie wybrano zeznania ! Proszę zaznaczyć zeznanie, które ma być wysłane."),
        QStringLiteral("UWAGA !"), mb::OK | mb::ICONERROR);
    return false;
}

void TSelectFormulToSend_Form::ShowModal()
{
    // Both flags are cleared at the start, so after the window closes they speak only of this
    // showing.
    BylaTransmisja = false;
    KoniecznyZapisDanych = false;
    FReport->CloseRaport();
    // Modality has to be set before show, because a change on a visible window takes effect only
    // after it is hidden and shown again.
    setWindowModality(Qt::ApplicationModal);
    show();
    // The local loop makes this call wait until closed is emitted. closeEvent emits it only for an
    // accepted close, so a refused or postponed close keeps the caller waiting.
    QEventLoop loop;
    connect(this, &TSelectFormulToSend_Form::closed, &loop, &QEventLoop::quit);
    loop.exec();
    // Put back so that a later plain show() does not block the program's other windows.
    setWindowModality(Qt::NonModal);
}

bool TSelectFormulToSend_Form::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The layout has just been redone (it sees the event first): a control shown since, such as the
    // details button with the first history row, may need more width than the window has.
    if (event->type() == QEvent::LayoutRequest) fitMinimumToLayout();
    return handled;
}

void TSelectFormulToSend_Form::fitMinimumToLayout()
{
    // An explicit minimum keeps the layout from raising it by itself, so it is raised here: never below
    // the design's size, never so narrow that a caption is cut.
    if (!layout()) return;
    // Takes the larger value for width and for height separately. A layout that needs 800 by 480
    // gives a minimum of 800 by 508.
    const QSize need = layout()->totalMinimumSize().expandedTo(kDesignMinimum);
    // The minimum can also shrink again when a control is hidden, though not below the design
    // size.
    if (need != minimumSize()) setMinimumSize(need);
}

void TSelectFormulToSend_Form::closeEvent(QCloseEvent* event)
{
    if (FDataXSDXML->IsCreationXML()) {
        // The window cannot go while the generator's waiting loop runs inside it: the generation is
        // stopped instead, as the close command does.
        RunHandled([this] { b_CloseClick(); });
        event->ignore();
        return;
    }
    if (FCommandDepth > 0) {
        // The command under way ends first; the window closes then.
        FCloseRequested = true;
        event->ignore();
        return;
    }
    // Stays true without a handler; a host refuses the close by setting it to false.
    bool canClose = true;
    RunHandled([&] {
        if (OnCloseQuery) OnCloseQuery(this, canClose);
    });
    // A refusal comes before any saving, so a waiting save timer goes on running and the window
    // continues as before.
    if (!canClose) {
        event->ignore();
        return;
    }
    // A save still waiting is done now, while the window and its data are in place, and the timer
    // is stopped so that it does not run a second time.
    if (FSaveTimer->isActive()) {
        FSaveTimer->stop();
        RunHandled([this] { SaveTimerTick(); });
    }
    // selectionChanged stores the memo only on a move to another document, so text typed for the
    // last one has to be stored here.
    if (TFormulData* fd = SelectedFormulData()) {
        RunHandled([&] { ZapiszDaneDlaORDZU(fd); });
        RunHandled([this] { FReport->CloseRaport(); });
    }
    event->accept();
    // Sent last, after the saves, because it ends the loop in ShowModal and the caller may then
    // read the results.
    emit closed();
}
