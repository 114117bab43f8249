// The pick-list: search key, filtering, the tree of matches, the dialog and its placement.
#include "lib/foundation/ScreenPlace.h"
#include "lib/picklist/PickListFilter.h"
#include "lib/picklist/UniversalListBox_FormEx.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace PickList;

namespace {

// The number of leading blanks is the level in the tree, here 0 to 2. The tests refer to entries
// by position from 0: Warszawa is 4, Bemowo 5 and Wola 6.
const QStringList kOffices = {
    QStringLiteral("DOLNOŚLĄSKIE"),
    QStringLiteral(" Urząd Skarbowy w Bolesławcu"),
    QStringLiteral(" Pierwszy Urząd Skarbowy we Wrocławiu"),
    QStringLiteral("MAZOWIECKIE"),
    QStringLiteral(" Warszawa"),
    QStringLiteral("  Urząd Skarbowy Warszawa-Bemowo"),
    QStringLiteral("  Urząd Skarbowy Warszawa-Wola"),
    QStringLiteral(" Urząd Skarbowy w Płocku"),
};

// Node texts in depth-first order, each prefixed by its level's number of dots.
void flatten(const std::vector<TreeNode>& nodes, QStringList& out)
{
    // The mark " [+]" stands for an expanded node, so one list of strings checks order, level,
    // text and expansion together.
    for (const TreeNode& n : nodes) {
        out << QString(n.level, QLatin1Char('.')) + n.text + (n.expanded ? QStringLiteral(" [+]") : QString());
        flatten(n.children, out);
    }
}
// Turns a tree into a flat list that can be compared with the expected one in a single check.
QStringList shape(const Tree& tree)
{
    QStringList out;
    flatten(tree.roots, out);
    return out;
}

void waitForSearch(TForm_UniversalListBox& dialog)
{
    // Timer1 is active while a search is pending. Events are processed until it has fired, for at
    // most 5 seconds; running out of time is not reported here but shows in the caller's checks.
    QDeadlineTimer deadline(5000);
    while (dialog.Timer1.isActive() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// SearchKey drops blanks, dots, commas, quotes, slashes and backquotes and puts the rest in upper
// case. The hyphen stays: "u.s. w-wa" gives "USW-WA".
TEST(PickListFilter, TheSearchKeyIgnoresPunctuationBlanksAndCase)
{
    struct Case { QString text; QString key; };
    const Case cases[] = {
        {QStringLiteral("u.s. w-wa"), QStringLiteral("USW-WA")},
        {QStringLiteral(" \"a\",b.c/d`e "), QStringLiteral("ABCDE")},
        {QStringLiteral("płock"), QStringLiteral("PŁOCK")},
        {QStringLiteral(" ,. ,"), QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchKey(c.text), c.key) << c.text.toStdString();

    struct Match { QString line; QString search; bool matches; };
    const Match matches[] = {
        {QStringLiteral("Urząd Skarbowy w Płocku"), QStringLiteral("skarbowy w płocku"), true},
        {QStringLiteral("Urząd Skarbowy w Płocku"), QStringLiteral("SKARBOWYWPŁOCKU"), true},
        {QStringLiteral("U.S. Płock"), QStringLiteral("us płock"), true},
        {QStringLiteral("Urząd Skarbowy w Płocku"), QStringLiteral("plock"), false},   // letters must match
        {QStringLiteral("Urząd Skarbowy w Płocku"), QString(), false},
    };
    // The line goes in as it is and only the search text as a key, so Matches has to reduce the
    // line itself: "U.S. Płock" becomes "USPŁOCK" and is found by "us płock". An empty key matches
    // no line.
    for (const Match& m : matches) EXPECT_EQ(Matches(m.line, SearchKey(m.search)), m.matches) << m.search.toStdString();
}

// An empty key means no filter here, although Matches finds nothing with it; " , ." reduces to
// such a key and so gives all four lines.
TEST(PickListFilter, AFlatListKeepsItsLineNumbers)
{
    const QStringList lines = {QStringLiteral("0202"), QStringLiteral("1471"), QStringLiteral("1436"), QStringLiteral("0271")};
    struct Case { QString search; std::vector<int> lines; };
    const Case cases[] = {{QString(), {0, 1, 2, 3}}, {QStringLiteral(" , ."), {0, 1, 2, 3}},
                          {QStringLiteral("02"), {0, 3}}, {QStringLiteral("14"), {1, 2}}, {QStringLiteral("99"), {}}};
    for (const Case& c : cases) {
        std::vector<int> got;
        // The line is the position in the full list, not among the results: "02" leaves two items,
        // and the second still says 3. Callers rely on this to map a choice back.
        for (const FlatItem& item : FilterFlat(lines, SearchKey(c.search))) got.push_back(item.line);
        EXPECT_EQ(got, c.lines) << c.search.toStdString();
    }
}

// A node is kept when it matches or has a match below it. "wola" matches only the deepest entry,
// yet Warszawa and MAZOWIECKIE come along, while the sibling Bemowo is left out.
TEST(PickListFilter, TheTreeShowsMatchesWithTheirAncestors)
{
    // In the expected trees the expansion mark stands on the Warszawa group, whose children hold
    // the matches, and not on the top-level nodes. Without a search no node is marked.
    struct Case { QString search; QStringList tree; };
    const Case cases[] = {
        {QString(),
         {QStringLiteral("DOLNOŚLĄSKIE"), QStringLiteral(".Urząd Skarbowy w Bolesławcu"),
          QStringLiteral(".Pierwszy Urząd Skarbowy we Wrocławiu"), QStringLiteral("MAZOWIECKIE"), QStringLiteral(".Warszawa"),
          QStringLiteral("..Urząd Skarbowy Warszawa-Bemowo"), QStringLiteral("..Urząd Skarbowy Warszawa-Wola"),
          QStringLiteral(".Urząd Skarbowy w Płocku")}},
        {QStringLiteral("wola"),
         {QStringLiteral("MAZOWIECKIE"), QStringLiteral(".Warszawa [+]"), QStringLiteral("..Urząd Skarbowy Warszawa-Wola")}},
        {QStringLiteral("warszawa"),
         {QStringLiteral("MAZOWIECKIE"), QStringLiteral(".Warszawa [+]"), QStringLiteral("..Urząd Skarbowy Warszawa-Bemowo"),
          QStringLiteral("..Urząd Skarbowy Warszawa-Wola")}},
        {QStringLiteral("skarbowy w. płocku"), {QStringLiteral("MAZOWIECKIE"), QStringLiteral(".Urząd Skarbowy w Płocku")}},
        // Blanks do not count: "skarbowy w" is also in "Skarbowy Warszawa" and "Skarbowy we".
        {QStringLiteral("skarbowy w b"),
         {QStringLiteral("DOLNOŚLĄSKIE"), QStringLiteral(".Urząd Skarbowy w Bolesławcu")}},
        {QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        const Tree tree = BuildTree(kOffices, SearchKey(c.search));
        // The deepest level is that of the whole list, whatever the search leaves: it is 2 even
        // for "zzz", which gives no nodes.
        EXPECT_EQ(tree.maxLevel, 2);
        EXPECT_EQ(shape(tree), c.tree) << c.search.toStdString();
    }
    // A node remembers its line in the whole list.
    const Tree tree = BuildTree(kOffices, SearchKey(QStringLiteral("bemowo")));
    // The path is MAZOWIECKIE, Warszawa, Bemowo: each is the first child left after filtering, but
    // the line is still 5, as in kOffices.
    EXPECT_EQ(tree.roots.at(0).children.at(0).children.at(0).line, 5);
}

// The view is chosen anew with each SetStrings. Without a leading blank the lines go to the list
// box; the single " c" switches to the tree, where it hangs under "b" and leaves two top-level
// items.
TEST(PickListDialog, OneIndentedLineMakesATree)
{
    TForm_UniversalListBox dialog;
    dialog.SetStrings({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_FALSE(dialog.UseTreeView());
    EXPECT_EQ(dialog.ListBox->count(), 2);
    dialog.SetStrings({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(" c")});
    EXPECT_TRUE(dialog.UseTreeView());
    EXPECT_EQ(dialog.TreeView->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.GetSelectIndex(), 0);   // the first node is selected
}

TEST(PickListDialog, TypingQuicklySearchesOnceForTheLastText)
{
    TForm_UniversalListBox dialog;
    dialog.SetStrings(kOffices);
    dialog.show();
    // Filling the dialog has already raised the counter, so the test compares with the value
    // before typing.
    const int before = dialog.FillCount();
    for (const char* text : {"w", "wa", "war", "wola"}) dialog.e_Szukaj->setText(QLatin1String(text));
    // No events are processed between the four changes and this check, so a timer cannot have
    // fired; a fill here would mean that typing searches at once.
    EXPECT_EQ(dialog.FillCount(), before);
    waitForSearch(dialog);
    // Four changes, one fill: only the last text is searched for once the timer has run out.
    EXPECT_EQ(dialog.FillCount(), before + 1);
    EXPECT_EQ(dialog.FindText(), QStringLiteral("wola"));
    EXPECT_EQ(dialog.TreeView->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.TreeView->topLevelItem(0)->child(0)->child(0)->text(0), QStringLiteral("Urząd Skarbowy Warszawa-Wola"));
    EXPECT_TRUE(dialog.TreeView->topLevelItem(0)->child(0)->isExpanded());
}

// With this option an entry can be chosen only at the deepest level of the list, which is 2 for
// kOffices; Warszawa, at level 1, is a mere group.
TEST(PickListDialog, OnlyTheDeepestEntriesCanBeChosenWhenAsked)
{
    TForm_UniversalListBox dialog;
    dialog.SetOnlymaxTreeLewel(true);
    dialog.SetStrings(kOffices);
    dialog.show();
    QTreeWidgetItem* group = dialog.TreeView->topLevelItem(1)->child(0);   // " Warszawa"
    dialog.TreeView->setCurrentItem(group);
    EXPECT_FALSE(dialog.b_Wybierz->isEnabled());
    // Enter on a group only opens or closes it.
    const bool wasExpanded = group->isExpanded();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the result can be checked on the next line.
    QApplication::sendEvent(dialog.TreeView, &enter);
    EXPECT_NE(group->isExpanded(), wasExpanded);
    // Enter on a group must not accept the dialog, which would close it.
    EXPECT_TRUE(dialog.isVisible());
    dialog.TreeView->setCurrentItem(group->child(1));
    EXPECT_TRUE(dialog.b_Wybierz->isEnabled());
    EXPECT_EQ(dialog.GetSelectIndex(), 6);
    EXPECT_EQ(dialog.GetSelectString(), QStringLiteral("Urząd Skarbowy Warszawa-Wola"));
}

TEST(PickListDialog, SearchFieldKeysMoveTheSelectionAndChoose)
{
    TForm_UniversalListBox dialog;
    dialog.SetStrings({QStringLiteral("jeden"), QStringLiteral("dwa"), QStringLiteral("trzy")});
    dialog.show();
    dialog.SetSelectIndex(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key goes to the search field, not to the list, and still moves the selection from 0 to
    // 1, so the user can type and choose without changing focus.
    QApplication::sendEvent(dialog.e_Szukaj, &down);
    EXPECT_EQ(dialog.GetSelectIndex(), 1);
    // Selecting by text ignores case and the blanks around it, so "  TRZY " finds "trzy".
    dialog.SetSelectString(QStringLiteral("  TRZY "));
    EXPECT_EQ(dialog.GetSelectIndex(), 2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.e_Szukaj, &enter);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

namespace {
// Acts on the pick-list once it is shown modally (a scripted user).
void whenShown(std::function<void(TForm_UniversalListBox&)> act)
{
    // Must be called before the dialog is opened, as opening blocks until it closes. The timer
    // fires in the dialog's own event loop. The action is copied, because this function has
    // returned by then.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TForm_UniversalListBox*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no pick-list shown";
            // Some other modal window would keep the test waiting for ever, so it is closed after
            // the failure is noted.
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
        }
        act(*dialog);
    });
}
} // namespace

// The text passed in is both input and output: it can select the starting line, and it receives
// the chosen one.
TEST(PickListDialog, OpeningGivesTheLineNumberOfTheWholeList)
{
    QWidget owner;
    owner.show();
    const QStringList lista = {QStringLiteral("alfa"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta")};
    QString chosen;

    // The default index counts shown items; the result is the line of the whole list.
    whenShown([](TForm_UniversalListBox& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Wybierz kod"));
        EXPECT_EQ(d.ListBox->count(), 2);   // "a" in "gamma" and "delta" only? no: search "ta"
        d.b_Wybierz->click();
    });
    EXPECT_EQ(OpenUniversalListBox(&owner, QStringLiteral("Wybierz kod"), QStringLiteral("ta"), &lista, 0, chosen, 1), 3);
    EXPECT_EQ(chosen, QStringLiteral("delta"));

    // "Zamknij" leaves the text alone.
    whenShown([](TForm_UniversalListBox& d) { d.b_Zamknij->click(); });
    EXPECT_EQ(OpenUniversalListBox(&owner, QStringLiteral("x"), QString(), &lista, 0, chosen, 0), -1);
    EXPECT_EQ(chosen, QStringLiteral("delta"));

    // "Wybierz" with nothing selected gives -1; so does a missing list.
    whenShown([](TForm_UniversalListBox& d) {
        // Takes away the selection made on opening, so that the button is pressed with nothing
        // chosen.
        d.ListBox->setCurrentItem(nullptr);
        d.b_Wybierz->click();
    });
    EXPECT_EQ(OpenUniversalListBox(QStringLiteral("x"), QString(), &lista, 0, chosen), -1);
    // No scripted user is set up here: a missing list has to return at once, without showing a
    // dialog that nobody would close.
    EXPECT_EQ(OpenUniversalListBox(&owner, QStringLiteral("x"), QString(), nullptr, 0, chosen, 0), -1);

    // A selected text selects its line.
    chosen = QStringLiteral("GAMMA");
    whenShown([](TForm_UniversalListBox& d) { d.b_Wybierz->click(); });
    EXPECT_EQ(OpenUniversalListBox(&owner, QStringLiteral("x"), QString(), &lista, 0, chosen, -1), 2);
    EXPECT_EQ(chosen, QStringLiteral("gamma"));
}

TEST(PickListPlacement, TheDialogStaysOnTheWorkArea)
{
    // A screen with a panel at the top and one at the left, so that the work area does not start at 0, 0.
    const QRect work(40, 28, 1240, 972);
    // The area ends before x = 1280 and y = 1000, so a dialog of this size fits only up to x =
    // 1280 - 425 = 855 and y = 1000 - 406 = 594.
    const QSize size(425, 406);
    struct Below { const char* what; QRect control; QPoint at; };
    // Below the control comes first, then above it, then a shift into the area. A control at y 800
    // ends at 820, and 820 + 406 passes 1000, so the dialog goes to 800 - 406 = 394. For the tall
    // window 30 - 406 = -376 is off the top and becomes 28.
    const Below below[] = {
        {"room below", QRect(100, 100, 80, 20), QPoint(100, 120)},
        {"no room below: above the control", QRect(100, 800, 80, 20), QPoint(100, 394)},
        {"right edge", QRect(1100, 100, 80, 20), QPoint(855, 120)},
        {"a main window of 970 px: above it would be off the top", QRect(40, 30, 1200, 970), QPoint(40, 28)},
        {"left of the work area", QRect(-300, 100, 80, 20), QPoint(40, 120)},
        {"bottom-right corner, off both edges", QRect(1250, 990, 80, 20), QPoint(855, 584)},
    };
    for (const Below& b : below) {
        const QPoint at = PlaceBelow(b.control, size, work);
        EXPECT_EQ(at, b.at) << b.what;
        EXPECT_TRUE(work.contains(QRect(at, size))) << b.what;
    }

    struct AtCursor { const char* what; QPoint cursor; QPoint at; };
    // The dialog starts 20 px left of the cursor and level with it, or ends at the cursor when
    // there is no room below: 999 - 406 = 593. A cursor at x = 45 gives 25, which is moved to 40.
    const AtCursor atCursor[] = {
        {"20 px left of the cursor", QPoint(300, 200), QPoint(280, 200)},
        {"the bottom-right corner", QPoint(1279, 999), QPoint(855, 593)},
        {"left edge", QPoint(45, 100), QPoint(40, 100)},
        {"above the panel", QPoint(300, 5), QPoint(280, 28)},
        {"room below the cursor", QPoint(300, 300), QPoint(280, 300)},
    };
    for (const AtCursor& a : atCursor) {
        const QPoint at = PlaceAtCursor(a.cursor, size, work);
        EXPECT_EQ(at, a.at) << a.what;
        EXPECT_TRUE(work.contains(QRect(at, size))) << a.what;
    }
}

// The top left limit wins over the bottom right one. For a width of 900 in an area of 800 the
// right edge alone would ask for x = -100, but the result is 0, which keeps the title and the
// first controls in reach.
TEST(PickListPlacement, AWindowLargerThanTheWorkAreaKeepsItsTopLeftOnIt)
{
    struct Case { const char* what; QPoint wanted; QSize size; QRect work; QPoint at; };
    const Case cases[] = {
        {"fits: unchanged", QPoint(100, 100), QSize(200, 100), QRect(0, 0, 800, 600), QPoint(100, 100)},
        {"past the bottom and right", QPoint(700, 550), QSize(200, 100), QRect(0, 0, 800, 600), QPoint(600, 500)},
        {"taller and wider than the area", QPoint(-50, -376), QSize(900, 700), QRect(0, 0, 800, 600), QPoint(0, 0)},
        {"second screen to the right", QPoint(1900, -10), QSize(300, 200), QRect(1280, 0, 1920, 1080), QPoint(1900, 0)},
        {"off to the left of a screen beside it", QPoint(1000, 40), QSize(300, 200), QRect(1280, 0, 1920, 1080), QPoint(1280, 40)},
    };
    // The limits are those of the given area, not of the whole desktop: on a screen starting at x
    // = 1280, a wanted x of 1000 becomes 1280.
    for (const Case& c : cases) EXPECT_EQ(ScreenPlace::Kept(c.wanted, c.size, c.work), c.at) << c.what;
}

TEST(PickListPlacement, TheOpenedDialogBelowATallWindowIsOnTheScreen)
{
    // The main window fills the screen: there is no room below it, and above it there is none either.
    const QRect area = ScreenPlace::WorkAreaAt(QPoint(0, 0));
    QWidget owner;
    // An owner as large as the work area is the case where neither place beside it has room, here
    // with a real window and screen.
    owner.setGeometry(area);
    owner.show();
    const QStringList lista = {QStringLiteral("alfa"), QStringLiteral("beta")};
    QString chosen;
    QRect shownAt;
    whenShown([&](TForm_UniversalListBox& d) {
        // The position is read while the dialog is open. Capturing by reference works because the
        // call below returns only after this action has closed the dialog.
        shownAt = d.geometry();
        d.b_Zamknij->click();
    });
    EXPECT_EQ(OpenUniversalListBox(&owner, QStringLiteral("x"), QString(), &lista, 0, chosen, 0), -1);
    // Only the top and left edges are checked, the two that hold even for a dialog larger than the
    // screen.
    EXPECT_GE(shownAt.top(), area.top());
    EXPECT_GE(shownAt.left(), area.left());
}
