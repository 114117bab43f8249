// The history grid: loading a document's history (joined and dropped pieces, the follow-up reading of
// rows the engine's queue knows better), the grid's texts and colours, the buttons and menus.
#include "MainWindowSupport.h"

#include "app/history/HistoryRow.h"

#include <QAction>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <map>

using namespace mwtest;

namespace {

// Checks the main window's history grid from stored text to painted pixels. The fixture supplies
// histories by document ID, a scripted engine and a record of the message boxes. Tests of loading
// fill the histories and the script first and then set the form, because setting it triggers the
// load; tests of display append rows straight to the window's table afterwards. Buttons and menus
// are brought up to date with UpdateMenu0 before their state is read. A table of cases covers the
// send modes, and a recording print interface stands in for the host's own printing.
class HistoryGrid : public MainWindowTest {};

TEST_F(HistoryGrid, LoadingJoinsContinuationPiecesAndDropsRowsWithoutReference)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    const QString first = DataToString(row(QStringLiteral("R1"), 200, QStringLiteral("Zap")));
    // An older writer cut a row text at a character reference; the pieces are joined again.
    const QString cut = first.left(first.indexOf(QStringLiteral("statusTx=Zap")) + 12);
    // The cut falls right after "statusTx=Zap", which is 12 characters long, so the first piece
    // ends inside a value and this one starts with the rest of it. Joined, the description reads
    // "Zap&#322;ata".
    const QString rest = QStringLiteral("&#322;ata,test=0,XML=,CzyKorekta=0,Uzasadnienie=,UPO=");
    // Status 200 does not save this row: without a reference it is dropped.
    const QString noRef = DataToString(row(QString(), 200, QStringLiteral("bez numeru")));
    const QString second = DataToString(row(QStringLiteral("R2"), 401, QStringLiteral("Błąd")));
    // Four pieces give two rows: the first two are joined, the third is dropped and the fourth
    // stands alone.
    histories.data[QStringLiteral("1")] = HistoryText::JoinStrict({cut, rest, noRef, second});
    setForms({a.get()});

    const THistoryTable& t = window->Data();
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Form(), a.get());
    EXPECT_EQ(t.Row(0).Identyfikator, QStringLiteral("R1"));
    // The character reference stays as stored; joining does not decode it.
    EXPECT_EQ(t.Row(0).StatusTx, QStringLiteral("Zap&#322;ata"));
    EXPECT_EQ(t.Row(1).Identyfikator, QStringLiteral("R2"));
    EXPECT_EQ(t.Current(), 1);   // the last row read is current
    // Statuses 200 and 401 lie outside 300-399 and neither reference is provisional, so the load
    // has nothing to ask the queue.
    EXPECT_TRUE(script->offlineAsked.empty());
    // Joining and dropping happen in memory; the stored text is not rewritten by the load.
    EXPECT_TRUE(histories.savedIds.empty());
    EXPECT_EQ(window->DBGrid1->focusPolicy(), Qt::StrongFocus);   // more than one row: in the tab order
}

TEST_F(HistoryGrid, ProvisionalOrProcessingRowsAreReadFromTheQueueAndSavedWhenTheReferenceChanged)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    histories.data[QStringLiteral("1")] =
        historyOf({row(QStringLiteral("?260110 093015 1"), 0), row(QStringLiteral("R2"), 301, QStringLiteral("W toku")),
                   row(QStringLiteral("R3"), 200, QStringLiteral("OK"))});
    // The queue answers the provisional reference with a final one, REF-NOWY, and this change is
    // what calls for a save.
    script->offline[QStringLiteral("?260110 093015 1")] =
        answer(302, QStringLiteral("Przetwarzanie"), QString(), QStringLiteral("REF-NOWY"));
    // R2 comes back under its own reference, so it is asked about but gives no reason to save.
    script->offline[QStringLiteral("R2")] = answer(301, QStringLiteral("W toku"), QString(), QStringLiteral("R2"));
    setForms({a.get()});

    // Rows with a provisional reference or in 300-399 were asked offline; the accepted one was not.
    EXPECT_EQ(script->offlineAsked, (std::vector<QString>{QStringLiteral("?260110 093015 1"), QStringLiteral("R2")}));
    // Loading a history stays with the local queue and does not go out to the gateway.
    EXPECT_TRUE(script->onlineAsked.empty());
    const THistoryTable& t = window->Data();
    EXPECT_EQ(t.Row(0).Identyfikator, QStringLiteral("REF-NOWY"));
    EXPECT_EQ(t.Row(0).StatusNo, 302);
    EXPECT_EQ(t.Row(0).StatusTx, QStringLiteral("Przetwarzanie"));
    // The changed reference was saved at once, to the document.
    ASSERT_EQ(histories.savedIds, std::vector<QString>{QStringLiteral("1")});
    const auto saved = HistoryFromText(histories.data[QStringLiteral("1")]);
    // The whole history is saved, not just the changed row: all three rows are still there.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].Identyfikator, QStringLiteral("REF-NOWY"));
}

TEST_F(HistoryGrid, SameReferenceFromTheQueueSavesNothing)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R2"), 301, QStringLiteral("W toku"))});
    // The status moves from 301 to 303 while the reference stays R2, which separates a changed
    // status from a changed reference.
    script->offline[QStringLiteral("R2")] = answer(303, QStringLiteral("Inny opis"));
    setForms({a.get()});
    EXPECT_EQ(window->Data().Row(0).StatusNo, 303);   // the queue's status is shown
    EXPECT_TRUE(histories.savedIds.empty());           // but only a new reference is saved at once
    EXPECT_EQ(window->DBGrid1->focusPolicy(), Qt::NoFocus);   // a single row: not in the tab order
}

TEST_F(HistoryGrid, WithoutAnEngineTheLoadSaysSoAndKeepsTheRows)
{
    // Has to be set before the form, since the load is what looks for the engine. The 301 row
    // below gives it a reason to look.
    script->exists = false;
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R2"), 301, QStringLiteral("W toku"))});
    setForms({a.get()});
    ASSERT_EQ(window->Data().Count(), 1);
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, QStringLiteral("Program nie odnalazł na dysku zainstalowanego modułu do wysyłania danych do "
                                        "systemu e-Deklaracje. Proszę ponownie zainstalować program."));
    EXPECT_EQ(m[0].caption, QStringLiteral("Wysyłanie deklaracji do US..."));
    EXPECT_EQ(m[0].flags & mb::ICON_MASK, mb::ICONQUESTION);
}

TEST_F(HistoryGrid, DrawsTheStatusColumnAndProvisionalReferences)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    setForms({a.get()});
    THistoryTable& t = window->Data();
    // The last argument marks a test row. With status 200 it would otherwise read "WYSŁANE", so
    // this row shows that the test mark goes before the status.
    t.Append(row(QStringLiteral("T1"), 200, QStringLiteral("OK"), true));
    t.Append(row(QStringLiteral("P1"), 200, QStringLiteral("Dokument przyjęty")));
    t.Append(row(QStringLiteral("P2"), 401, QStringLiteral("Błąd")));
    // A missing status differs from 0: this row has an empty state cell, while P3 below with 0
    // gets the red question mark.
    t.Append(row(QStringLiteral("?123"), std::nullopt));
    t.Append(row(QStringLiteral("P3"), 0));

    // The entries stand in the order of the rows appended above. An invalid colour means that the
    // model must offer no foreground colour at all.
    struct Expect {
        const char* stan;
        QColor colour;
        bool bold;
        const char* ref;
    } rows[] = {{"TEST", Qt::red, true, "T1"},
                {"WYSŁANE", Qt::darkGreen, true, "P1"},
                {"   ?", Qt::red, false, "P2"},
                {"", QColor(), false, "sprawdź status"},
                {"   ?", Qt::red, false, "P3"}};
    for (int i = 0; i < 5; ++i) {
        const QModelIndex stan = t.index(i, THistoryTable::colTEST);
        EXPECT_EQ(stan.data().toString(), QString::fromUtf8(rows[i].stan)) << i;
        const QVariant colour = stan.data(Qt::ForegroundRole);
        if (rows[i].colour.isValid()) EXPECT_EQ(colour.value<QColor>(), rows[i].colour) << i;
        else EXPECT_FALSE(colour.isValid()) << i;
        const QVariant font = stan.data(Qt::FontRole);
        // A cell without a font of its own counts as not bold.
        EXPECT_EQ(font.isValid() && font.value<QFont>().bold(), rows[i].bold) << i;
        EXPECT_EQ(t.index(i, THistoryTable::colIdentyfikator).data().toString(), QString::fromUtf8(rows[i].ref)) << i;
    }
    EXPECT_EQ(t.index(1, THistoryTable::colStatusNo).data().toString(), QStringLiteral("200"));
    // A missing status is shown as an empty text, not as 0.
    EXPECT_EQ(t.index(3, THistoryTable::colStatusNo).data().toString(), QString());
    EXPECT_EQ(t.index(1, THistoryTable::colStatusTx).data().toString(), QStringLiteral("Dokument przyjęty"));
    EXPECT_FALSE(t.index(1, THistoryTable::colDataCzas).data().toString().isEmpty());
    const QStringList headers = {QStringLiteral("Stan"), QStringLiteral("Czas wysłania"), QStringLiteral("Identyfikator"),
                                 QStringLiteral("Status"), QStringLiteral("Opis statusu")};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(t.headerData(c, Qt::Horizontal).toString(), headers[c]);
    // The grid paints every row without fault.
    window->show();
    window->DBGrid1->viewport()->grab();
}

// The grid as painted: the current row filled with the highlight and written in the highlight text
// colour, except its status cell, which keeps the window colour; a test row's "TEST" in red.
TEST_F(HistoryGrid, PaintsTheCurrentRowAndTheStatusColumn)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    setForms({a.get()});
    THistoryTable& t = window->Data();
    // The ordinary row goes in first and the test row last, because an appended row becomes the
    // current one; the test needs one row of each kind.
    t.Append(row(QStringLiteral("P1"), 401, QStringLiteral("Błąd")));
    t.Append(row(QStringLiteral("T1"), 200, QStringLiteral("Przyjęto"), true));
    ASSERT_EQ(t.Current(), 1);
    QTableView* grid = window->DBGrid1;
    QPalette p = grid->palette();
    // Four colours that differ from one another and from red, so that a pixel's colour alone tells
    // which palette role painted it.
    const QColor base(255, 255, 255), highlight(0, 0, 160), highlightText(255, 255, 0), text(0, 0, 0);
    // Both groups are set because the result must not depend on whether the window happens to be
    // active under the test platform.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::Highlight, highlight);
        p.setColor(g, QPalette::HighlightedText, highlightText);
        p.setColor(g, QPalette::WindowText, text);
    }
    grid->setPalette(p);
    QFont f = grid->font();
    f.setStyleStrategy(QFont::NoAntialias);   // text pixels in their colour only
    grid->setFont(f);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    grid->clearSelection();   // the current row is marked without being selected
    // One picture serves all the checks, so the cells are compared in the same state of the grid.
    const QImage shot = grid->viewport()->grab().toImage();

    // Colours of a cell: the share of its pixels in each colour that occurs.
    const auto coloursOf = [&](int r, int column) {
        // The cell's rectangle is in viewport coordinates, the same as the picture's. One pixel is
        // taken off at every side to keep lines and neighbouring cells out of the count.
        const QRect cell = grid->visualRect(t.index(r, column)).adjusted(1, 1, -1, -1);
        // The alpha bits are forced to opaque while counting, because QColor::rgb() gives an
        // opaque value and the keys are compared with it exactly.
        std::map<QRgb, int> counts;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000u];
        return counts;
    };
    const auto has = [](const std::map<QRgb, int>& c, const QColor& colour) { return c.count(colour.rgb()) > 0; };
    // The most frequent colour is the cell's fill, since the letters cover less of it. The cell
    // must be visible and not empty, or there is no maximum to take.
    const auto mostly = [](const std::map<QRgb, int>& c) {
        return std::max_element(c.begin(), c.end(), [](auto& l, auto& r) { return l.second < r.second; })->first;
    };

    const auto currentRef = coloursOf(1, THistoryTable::colIdentyfikator);
    EXPECT_EQ(mostly(currentRef), highlight.rgb());
    EXPECT_TRUE(has(currentRef, highlightText));
    EXPECT_FALSE(has(currentRef, text));
    // The same row, but its state cell keeps the base colour, so the red of "TEST" is not laid
    // over the highlight.
    const auto currentStan = coloursOf(1, THistoryTable::colTEST);
    EXPECT_EQ(mostly(currentStan), base.rgb());
    EXPECT_TRUE(has(currentStan, QColor(Qt::red)));   // "TEST"
    EXPECT_FALSE(has(currentStan, highlight));
    const auto otherRef = coloursOf(0, THistoryTable::colIdentyfikator);
    EXPECT_EQ(mostly(otherRef), base.rgb());
    EXPECT_TRUE(has(otherRef, text));
    EXPECT_FALSE(has(otherRef, highlight));
    EXPECT_TRUE(has(coloursOf(0, THistoryTable::colTEST), QColor(Qt::red)));   // "   ?"
}

// At the window's first size, with a reference number as long as the ministry's: the send time is shown
// whole on the row's one line, a status description too long for its column ends visibly in "…" and
// gives its whole text as the tooltip.
TEST_F(HistoryGrid, SendTimeIsWholeAndALongDescriptionIsCutVisibly)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    setForms({a.get()});
    const QString whole = QStringLiteral("Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO "
                                         "(Urzędowe Poświadczenie Odbioru) ze strony e-Deklaracji");
    THistoryTable& t = window->Data();
    // The reference has 32 characters; the time column must stay whole beside it.
    t.Append(row(QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"), 200, whole));
    t.Append(row(QStringLiteral("R2"), 301, QStringLiteral("OK")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTableView* grid = window->DBGrid1;
    // Works out the text as it fits the cell: the cell's own font, if it has one, completed from
    // the grid's, and the column width less 4 pixels. It asks the delegate's own shortening
    // function, so no pixels have to be read.
    const auto shown = [&](int r, int column) {
        const QModelIndex i = t.index(r, column);
        QFont f = grid->font();
        if (i.data(Qt::FontRole).isValid()) f = i.data(Qt::FontRole).value<QFont>().resolve(f);
        return THistoryGridDelegate::ShownText(i.data().toString(), f, grid->visualRect(i).width() - 4);
    };

    // Row 1 has a short reference and row 0 a long one; neither may be shortened.
    for (int r : {0, 1}) {
        const QString time = t.index(r, THistoryTable::colDataCzas).data().toString();
        EXPECT_TRUE(time.endsWith(QStringLiteral("09:30:15"))) << time.toStdString();
        EXPECT_EQ(shown(r, THistoryTable::colDataCzas), time);
        EXPECT_EQ(shown(r, THistoryTable::colIdentyfikator), t.index(r, THistoryTable::colIdentyfikator).data().toString());
    }
    EXPECT_LE(QFontMetrics(grid->font()).height(), grid->rowHeight(0)) << "one line fits the row";
    const QString cut = shown(0, THistoryTable::colStatusTx);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // Without the closing "…" the shown text has to be a true beginning of the description, so the
    // cut is at the end and nothing in the middle is lost.
    EXPECT_TRUE(whole.startsWith(cut.chopped(1))) << cut.toStdString();
    EXPECT_EQ(shown(1, THistoryTable::colStatusTx), QStringLiteral("OK"));

    EXPECT_EQ(t.index(0, THistoryTable::colStatusTx).data(Qt::ToolTipRole).toString(), whole);
    EXPECT_EQ(t.index(1, THistoryTable::colStatusTx).data(Qt::ToolTipRole).toString(), QStringLiteral("OK"));
    // The time column offers no tooltip, unlike the description, which has one even when it is
    // short.
    EXPECT_FALSE(t.index(0, THistoryTable::colDataCzas).data(Qt::ToolTipRole).isValid());

    // A row added to the grid on the screen (a send just recorded, after an empty history) is whole too.
    t.Clear(a.get());
    // Waiting runs the event loop, so layout work left over from clearing is finished before the
    // new row arrives; the wait after the append does the same for that row.
    QTest::qWait(50);
    t.Append(row(QString(), 0, whole));
    QTest::qWait(50);
    EXPECT_EQ(shown(0, THistoryTable::colDataCzas), t.index(0, THistoryTable::colDataCzas).data().toString());
}

TEST_F(HistoryGrid, ButtonsFollowTheRows)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    setForms({a.get()});
    // A child widget of a hidden window reports itself as not visible, so the window must be on
    // the screen before isVisible means anything.
    window->show();
    window->UpdateMenu0();
    // With no rows the details button disappears altogether, while the other buttons stay in place
    // and are disabled.
    EXPECT_FALSE(window->b_WiecejInfo->isVisible());
    EXPECT_FALSE(window->b_GetStatus->isEnabled());
    EXPECT_FALSE(window->b_usun->isEnabled());
    EXPECT_FALSE(window->menu_SprawdzStatus->isEnabled());
    EXPECT_FALSE(window->menu_Usun->isEnabled());
    window->Data().Append(row(QStringLiteral("R1"), 200));
    window->UpdateMenu0();
    EXPECT_TRUE(window->b_WiecejInfo->isVisible());
    // The casts give the list one element type; the compiler cannot deduce it from different
    // button classes.
    for (QWidget* w : {static_cast<QWidget*>(window->b_GetStatus), static_cast<QWidget*>(window->b_UPOPrint),
                       static_cast<QWidget*>(window->b_usun)})
        EXPECT_TRUE(w->isEnabled());
    for (QAction* m : {window->menu_SprawdzStatus, window->menu_KopiujDoSchowka, window->menu_OtworzUPO,
                       window->menu_Usun, window->menu_PokaWiecej})
        EXPECT_TRUE(m->isEnabled()) << m->objectName().toStdString();
    // Test mode: the menu item mirrors the check box.
    window->SetTestMode(true);
    window->UpdateMenu0();
    EXPECT_TRUE(window->menu_TrybTestowy->isChecked());
    // The opposite direction: triggering the item switches the mode off and unchecks the item
    // without another UpdateMenu0.
    window->menu_TrybTestowy->trigger();
    EXPECT_FALSE(window->TestMode());
    EXPECT_FALSE(window->menu_TrybTestowy->isChecked());
}

// Every caption under the bottom buttons is whole once the history holds a row (the details button then
// takes its place in the row), at the window's first size and at its smallest.
TEST_F(HistoryGrid, CaptionsStayWholeWithAHistoryRow)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
    setForms({a.get()});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->b_WiecejInfo->isVisible());
    // The first size is read here, before any resizing. The 1 by 1 request is held at the window's
    // minimum, and the wide case comes last because the check after the loop relies on its width
    // of 1300.
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"first size", window->size()}, {"smallest", QSize(1, 1)}, {"wide", QSize(1300, 900)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.size);
        // Lets the layout take in the new size; the captions are measured right after.
        QCoreApplication::processEvents();
        EXPECT_GE(window->width(), 772);
        EXPECT_GE(window->height(), 508);
        EXPECT_EQ(cutCaptions(*window), QStringList());
        for (const char* text : {"Ponownie odbierze status wysłanych danych", "Otwiera oficjalny dokument Urzędowego"}) {
            // The label is found by its text, so it stays null when no label carries that caption,
            // and the assertion then names the missing one.
            QLabel* note = nullptr;
            for (QLabel* l : window->findChildren<QLabel*>())
                if (l->text() == QString::fromUtf8(text)) note = l;
            ASSERT_NE(note, nullptr) << text;
            EXPECT_TRUE(note->isVisible()) << text;
        }
    }
    // Where there is room a caption stays on one line.
    EXPECT_EQ(window->width(), 1300);
    // The text is measured as wrapped into the label's present width, with a height too large to
    // limit it. A result equal to one font height means that it did not wrap.
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisible() && l->wordWrap())
            EXPECT_EQ(l->fontMetrics().boundingRect(QRect(0, 0, l->contentsRect().width(), 100000), Qt::TextWordWrap, l->text()).height(),
                      l->fontMetrics().height())
                << l->text().toStdString();
}

// The fields down to select describe the set-up; the booleans after them are the expected menu
// states. The plain send item has no enabled field, because it is expected to be enabled in all
// cases.
struct MenuCase {
    // Also becomes the test's name in the suite, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    int forms;             // main forms
    bool samePack;         // the first two share a package ID
    bool firstSent;        // the first form's history holds status 200
    int select;            // index of the selected form, -1 none
    bool sendChecked, allZEnabled, allZChecked, allNoZEnabled, allNoZChecked;
};

// Cases print by name in test listings.
inline void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuStates : public MainWindowTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuStates, SendModeItems)
{
    const MenuCase c = GetParam();
    std::vector<std::unique_ptr<TFormulData>> forms;
    // Forms get the IDs 1, 2 and so on, and with samePack the first two carry the same package ID.
    // In the three-form cases the third stays outside the package.
    for (int i = 0; i < c.forms; ++i)
        forms.push_back(makeForm(QString::number(i + 1), QStringLiteral("Dokument %1").arg(i + 1),
                                 c.samePack && i < 2 ? QStringLiteral("PAKIET") : QString()));
    // Stored under ID 1, so it belongs to the first form, and in place before the window receives
    // the list.
    if (c.firstSent) histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
    TFormulList list;
    for (auto& f : forms) list.append({f->UserShortCaption(), f.get()});
    window->SetFormulList(list);
    // With -1 the window keeps the selection it made itself when it got the list.
    if (c.select >= 0) window->SelectFormulData(forms[size_t(c.select)].get());
    window->UpdateMenu0();
    EXPECT_TRUE(window->m_Send->isEnabled());
    EXPECT_EQ(window->m_Send->isChecked(), c.sendChecked);
    EXPECT_EQ(window->m_SendAllZ->isEnabled(), c.allZEnabled);
    EXPECT_EQ(window->m_SendAllZ->isChecked(), c.allZChecked);
    EXPECT_EQ(window->m_SendAllNoZ->isEnabled(), c.allNoZEnabled);
    EXPECT_EQ(window->m_SendAllNoZ->isChecked(), c.allNoZChecked);
    // The entries of the other menu must agree with the send items in being enabled or not.
    EXPECT_EQ(window->menu_WyslijWszystkieZ->isEnabled(), c.allZEnabled);
    EXPECT_EQ(window->menu_WyslijWszystkieNoZ->isEnabled(), c.allNoZEnabled);
    // The send item follows the send button.
    EXPECT_EQ(window->menu_Wylij->isEnabled(), window->b_Wyslij->isEnabled());
    EXPECT_TRUE(window->menu_Wylij->isEnabled());
}

// A selected form checks the plain send item. With nothing selected, a package checks the Z item:
// three forms with two in a package give Z enabled and checked. Once a member has status 200, Z is
// disabled and the check moves to NoZ, as with two unrelated forms. A single form needs no
// selection to check plain send.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, MenuStates,
    ::testing::Values(MenuCase{"OneForm", 1, false, false, -1, true, false, false, false, false},
                      MenuCase{"TwoFormsNothingSelected", 2, false, false, -1, false, false, false, true, true},
                      MenuCase{"TwoFormsOneSelected", 2, false, false, 1, true, false, false, true, false},
                      MenuCase{"PackageNothingSelected", 3, true, false, -1, false, true, true, true, false},
                      MenuCase{"PackageSelected", 3, true, false, 0, true, true, false, true, false},
                      MenuCase{"PackageMemberAlreadySent", 3, true, true, -1, false, false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Prints nothing; it keeps the arguments of the calls in order, so a test can check how often
// printing was requested and with what.
class PrintSpy : public IDravixLibUPOPrint {
public:
    void PrintUPO(QWidget* Handle, const QString& StatusNo, const QString& XML, const QString& UPO) override
    {
        calls.push_back({Handle, StatusNo, XML, UPO});
    }
    struct Call {
        QWidget* handle;
        QString status, xml, upo;
    };
    std::vector<Call> calls;
};

TEST_F(HistoryGrid, HostPrintItemsOnlyWithTheHostInterface)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PIT-37"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
    setForms({a.get()});
    window->UpdateMenu0();
    // These are actions, whose visibility is a property of their own, so the window need not be
    // shown for this check.
    EXPECT_FALSE(window->menu_WydrukWlasnyUPO->isVisible());
    EXPECT_FALSE(window->WydrukWlasnyUPO_menu->isVisible());
    // Shared ownership lets the test go on reading the recorded calls after handing the object to
    // the window.
    auto spy = std::make_shared<PrintSpy>();
    EXPECT_TRUE(window->SetUPOPrint(spy));
    window->UpdateMenu0();
    EXPECT_TRUE(window->menu_WydrukWlasnyUPO->isVisible());
    EXPECT_TRUE(window->WydrukWlasnyUPO_menu->isVisible());
    window->WydrukWlasnyUPO_menu->trigger();
    ASSERT_EQ(spy->calls.size(), 1u);
    EXPECT_EQ(spy->calls[0].handle, window.get());
    // The number 200 of the row reaches the interface as text.
    EXPECT_EQ(spy->calls[0].status, QStringLiteral("200"));
    EXPECT_EQ(spy->calls[0].xml, QStringLiteral("<a><b>1</b></a>"));
    // A test row is refused with its notice.
    window->Data().Append(row(QStringLiteral("T1"), 200, QString(), true));
    // The appended test row is now the current one, so the handler works on it. The count stays at
    // 1, which shows that the refusal comes before the interface is called.
    window->WydrukWlasnyUPO_menuClick();
    EXPECT_EQ(spy->calls.size(), 1u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].caption, QStringLiteral("Drukowanie \"UPO\""));
    // The result tells whether an interface is now set: true for the spy above, false for null.
    EXPECT_FALSE(window->SetUPOPrint(nullptr));
}

} // namespace
