#pragma once
// The context menu of the wizard's HTML viewers: zoom, copy, find and print, with the same keys
// working in the viewer itself.
#include <QString>
#include <functional>

class QMenu;
class QPrinter;
class QTextBrowser;

namespace wizardviewer {

// Points one zoom step adds or takes away.
constexpr int kZoomStep = 3;

// Builds the menu for the viewer (owned by the viewer), opens it on a right click and routes
// Ctrl+F, Ctrl+C, Ctrl+numeric plus/minus and Ctrl+P to its items.
QMenu* AttachViewerMenu(QTextBrowser* viewer);

void Zoom(QTextBrowser* viewer, int points);
// Copies the selection; with nothing selected, the whole text, leaving nothing selected.
void CopyText(QTextBrowser* viewer);
// Searches downwards from the cursor, with or without regard to case; tells the user through the
// prompter when nothing is found.
bool FindText(QTextBrowser* viewer, const QString& text, bool matchCase);
// Asks for the text and the match-case choice in the prompter's find dialog, then searches.
void Find(QTextBrowser* viewer);
// Prints the viewer's document on a chosen printer.
void Print(QTextBrowser* viewer);
void PrintTo(QTextBrowser* viewer, QPrinter& printer);

// How "Drukuj" prints; empty restores the print dialog. Tests put a printer-free handler here.
using PrintHandler = std::function<void(QTextBrowser*)>;
void SetPrintHandler(PrintHandler handler);

} // namespace wizardviewer
