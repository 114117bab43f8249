/*
 * Gives an HTML viewer its own context menu and lets the menu's shortcuts work from the keyboard.
 * AttachViewerMenu creates the actions, which call the functions further down, and installs a
 * KeyRouter that looks up pressed keys among the shortcuts of those actions. A new item with a
 * shortcut therefore needs no change in the router. The last search is stored as properties on
 * each viewer, while the print handler is one value shared by all viewers.
 */
#include "sending/wizard/WizardViewerMenu.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>

#include "platform/Prompter.h"

namespace wizardviewer {
namespace {

// The find dialog's last answer, kept on each viewer for its next search.
constexpr char kLastFindText[] = "lastFindText";
constexpr char kLastMatchCase[] = "lastFindMatchCase";

PrintHandler& printHandler()
{
    // Built on first use, so it can be set before or after viewers exist. No lock protects it;
    // setting and printing belong on the same thread.
    static PrintHandler handler;
    return handler;
}

// Keys pressed in the viewer that stand for a menu item; the viewer would otherwise take Ctrl+C
// for itself and copy nothing when nothing is selected.
class KeyRouter : public QObject {
public:
    KeyRouter(QTextBrowser* viewer, QMenu* menu) : QObject(viewer), FMenu(menu) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier)) return QObject::eventFilter(watched, event);
        // The keypad modifier stays part of the sequence, so Ctrl with the keypad plus differs
        // from Ctrl with the main plus. That is why the zoom items list both.
        const QKeySequence pressed(key->modifiers() | key->key());
        for (QAction* action : FMenu->actions()) {
            if (action->isSeparator() || !action->isEnabled()) continue;
            for (const QKeySequence& seq : action->shortcuts()) {
                if (seq != pressed) continue;
                // One Ctrl+C can arrive twice, first as ShortcutOverride and then as KeyPress. The
                // first is only claimed and the second runs the action, so it is triggered once.
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();   // keep it a key press for this viewer
                } else {
                    action->trigger();
                }
                // Returning true keeps the event from the viewer, whose own Ctrl+C handling would
                // otherwise run as well.
                return true;
            }
        }
        return false;
    }

private:
    // Not owned: the menu and this filter are both children of the viewer.
    QMenu* FMenu;
};

QAction* addItem(QMenu* menu, const QString& caption, QList<QKeySequence> keys, std::function<void()> run)
{
    QAction* action = menu->addAction(caption);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetShortcut);   // the keys reach it through the viewer
    // The menu is the context object, so the connection ends with it, and the menu goes with the
    // viewer that the handlers capture.
    QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
    return action;
}

} // namespace

QMenu* AttachViewerMenu(QTextBrowser* viewer)
{
    // With this policy Qt emits customContextMenuRequested in place of opening the browser's
    // built-in menu.
    viewer->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(viewer);
    addItem(menu, QStringLiteral("Powiększ"),
            {QKeySequence(Qt::CTRL | Qt::KeypadModifier | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
            [viewer] { Zoom(viewer, kZoomStep); });
    addItem(menu, QStringLiteral("Pomniejsz"),
            {QKeySequence(Qt::CTRL | Qt::KeypadModifier | Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
            [viewer] { Zoom(viewer, -kZoomStep); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Kopiuj"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, [viewer] { CopyText(viewer); });
    addItem(menu, QStringLiteral("Szukaj"), {QKeySequence(Qt::CTRL | Qt::Key_F)}, [viewer] { Find(viewer); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("Drukuj"), {QKeySequence(Qt::CTRL | Qt::Key_P)}, [viewer] { Print(viewer); });
    viewer->installEventFilter(new KeyRouter(viewer, menu));
    QObject::connect(viewer, &QWidget::customContextMenuRequested, menu,
                     [menu, viewer](const QPoint& p) { menu->popup(viewer->mapToGlobal(p)); });
    return menu;
}

void Zoom(QTextBrowser* viewer, int points)
{
    // A negative step is turned into a positive one for zoomOut: -3 becomes zoomOut(3).
    if (points > 0) viewer->zoomIn(points);
    else viewer->zoomOut(-points);
}

void CopyText(QTextBrowser* viewer)
{
    if (viewer->textCursor().hasSelection()) {
        viewer->copy();
        return;
    }
    viewer->selectAll();
    viewer->copy();
    // textCursor returns a copy, so clearing its selection shows in the viewer only after
    // setTextCursor.
    QTextCursor cursor = viewer->textCursor();
    cursor.clearSelection();
    viewer->setTextCursor(cursor);
}

bool FindText(QTextBrowser* viewer, const QString& text, bool matchCase)
{
    // A hit becomes the selection, so repeating the search goes on after it. The search does not
    // wrap: text found only above the cursor is reported as missing.
    if (viewer->find(text, matchCase ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags())) return true;
    Prompter::instance().messageBox(QStringLiteral("Nie znaleziono tekstu %1!").arg(text),
                                    QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION);
    return false;
}

void Find(QTextBrowser* viewer)
{
    // The dialog starts from the selection (a found text stays selected), else from the last search.
    FindQuery initial{viewer->textCursor().selectedText(), viewer->property(kLastMatchCase).toBool()};
    // Before the first search the properties are unset and read as empty text and false.
    if (initial.text.isEmpty()) initial.text = viewer->property(kLastFindText).toString();
    const std::optional<FindQuery> query = Prompter::instance().findDialog(QStringLiteral("Szukaj"), initial, true);
    // Cancelling or leaving the text empty keeps the previous search stored.
    if (!query || query->text.isEmpty()) return;
    viewer->setProperty(kLastFindText, query->text);
    viewer->setProperty(kLastMatchCase, query->matchCase);
    FindText(viewer, query->text, query->matchCase);
}

void PrintTo(QTextBrowser* viewer, QPrinter& printer)
{
    viewer->document()->print(&printer);
}

void Print(QTextBrowser* viewer)
{
    // A handler that is set replaces the whole path below, including the dialog.
    if (printHandler()) {
        printHandler()(viewer);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, viewer);
    const int pages = viewer->document()->pageCount();
    // The upper limit is kept at 1 or more, so a page count of 0 still gives a valid range.
    dialog.setMinMax(1, pages < 1 ? 1 : pages);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintTo(viewer, printer);
}

void SetPrintHandler(PrintHandler handler) { printHandler() = std::move(handler); }

} // namespace wizardviewer
