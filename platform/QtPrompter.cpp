// The prompter of the windowed program: real Qt dialogs on the UI thread. Built with the window code;
// the program installs it as the default prompter at start-up (Prompter::installDefault).
#include "platform/Prompter.h"

#include "platform/FindDialog.h"
#include "platform/UiThread.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Builds the filter string QFileDialog expects: "Pliki XML" with "*.xml;*.XML" becomes "Pliki XML
// (*.xml *.XML)". Patterns are separated by spaces because Qt uses ";;" between whole filters. The
// order of the filters is kept, which openFile() relies on when it selects one by number.
QString filterText(const std::vector<FileFilter>& filters)
{
    QStringList parts;
    for (const FileFilter& f : filters) {
        QString patterns = f.patterns;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        parts << QStringLiteral("%1 (%2)").arg(f.description, patterns);
    }
    return parts.join(QStringLiteral(";;"));
}

// Ties a Qt button to the mb::ID* result that callers expect for it.
struct ButtonChoice {
    QMessageBox::StandardButton button;
    int result;
};

// The order is that of the Windows box, and messageBox() counts the default button by it; where
// the buttons appear on screen is decided by Qt's layout. Button sets without a case get a single
// OK, as in mb::ClosedResult().
std::vector<ButtonChoice> buttonsOf(int flags)
{
    using B = QMessageBox;
    switch (flags & mb::BUTTONS_MASK) {
    case mb::OKCANCEL: return {{B::Ok, mb::IDOK}, {B::Cancel, mb::IDCANCEL}};
    case mb::ABORTRETRYIGNORE: return {{B::Abort, mb::IDABORT}, {B::Retry, mb::IDRETRY}, {B::Ignore, mb::IDIGNORE}};
    case mb::YESNOCANCEL: return {{B::Yes, mb::IDYES}, {B::No, mb::IDNO}, {B::Cancel, mb::IDCANCEL}};
    case mb::YESNO: return {{B::Yes, mb::IDYES}, {B::No, mb::IDNO}};
    case mb::RETRYCANCEL: return {{B::Retry, mb::IDRETRY}, {B::Cancel, mb::IDCANCEL}};
    default: return {{B::Ok, mb::IDOK}};
    }
}

// Polish captions of the standard buttons.
QString polishCaption(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok: return QStringLiteral("OK");
    case QMessageBox::Cancel: return QStringLiteral("Anuluj");
    case QMessageBox::Yes: return QStringLiteral("Tak");
    case QMessageBox::No: return QStringLiteral("Nie");
    case QMessageBox::Abort: return QStringLiteral("Przerwij");
    case QMessageBox::Retry: return QStringLiteral("Ponów");
    case QMessageBox::Ignore: return QStringLiteral("Ignoruj");
    // A button added to buttonsOf() needs a case here too, or messageBox() would give it an empty
    // caption.
    default: return {};
    }
}

} // namespace

// When windows are not allowed the dialog function is simply not run, so each caller must set its
// result to the "closed" answer beforehand. The functions passed in capture locals by reference
// and therefore have to finish before this returns.
void QtPrompter::showDialog(const std::function<void()>& dialog)
{
    if (canShowWindows()) UiThread::call(dialog);
}

int QtPrompter::messageBox(const QString& text, const QString& caption, int flags)
{
    int result = mb::ClosedResult(flags);   // closing the box counts as the last (cancelling) button
    showDialog([&] {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        // Texts come from everywhere, servers included: markup in them is shown as characters, never
        // read as links, images or formatting.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        // The icon values are compared as a whole, not bit by bit: ICONWARNING (0x30) contains the
        // bits of both ICONERROR and ICONQUESTION.
        switch (flags & mb::ICON_MASK) {
        case mb::ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case mb::ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case mb::ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case mb::ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        const auto choices = buttonsOf(flags);
        // Turns the flag into an index from 0: YESNO with DEFBUTTON2 is 0x104, which gives 1, the
        // "Nie" button. An index past the last button matches none, and the default is then left
        // to Qt.
        const int defIndex = (flags & mb::DEFBUTTON_MASK) >> 8;
        for (size_t i = 0; i < choices.size(); ++i) {
            QPushButton* b = box.addButton(choices[i].button);
            // Set explicitly so that the captions are Polish even when Qt's own translation is not
            // loaded.
            b->setText(polishCaption(choices[i].button));
            if (static_cast<int>(i) == defIndex) box.setDefaultButton(b);
        }
        box.exec();
        // The clicked button is mapped back through the same list. If it matches no entry, the
        // result keeps the value for a closed box set at the start.
        const auto clicked = box.standardButton(box.clickedButton());
        for (const ButtonChoice& s : choices)
            if (s.button == clicked) result = s.result;
    });
    return result;
}

namespace {

// A text input dialog whose prompt is shown as plain text, as a message box's text is.
std::optional<QString> askText(const QString& caption, const QString& prompt, QLineEdit::EchoMode echo,
                               const QString& defaultValue)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    // Has to come after setLabelText(), since the loop reaches only labels that already exist.
    // Left on automatic detection, a prompt that looks like markup would be rendered as rich text.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    dialog.setTextEchoMode(echo);
    dialog.setTextValue(defaultValue);
    // Cancelling gives nullopt, while accepting an empty field gives an empty string, so callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

} // namespace

std::optional<QString> QtPrompter::inputBox(const QString& caption, const QString& prompt,
                                            const QString& defaultValue)
{
    // Stays nullopt, that is cancelled, when no dialog may be shown.
    std::optional<QString> result;
    showDialog([&] { result = askText(caption, prompt, QLineEdit::Normal, defaultValue); });
    return result;
}

std::optional<QString> QtPrompter::secretInputBox(const QString& caption, const QString& prompt)
{
    std::optional<QString> result;
    // Password echo masks the typed characters, and the field starts empty because this question
    // takes no default value.
    showDialog([&] { result = askText(caption, prompt, QLineEdit::Password, QString()); });
    return result;
}


std::optional<FindQuery> QtPrompter::findDialog(const QString& caption, const FindQuery& initial, bool offerMatchCase)
{
    std::optional<FindQuery> result;
    showDialog([&] {
        FindDialog dialog(QApplication::activeWindow(), caption, initial, offerMatchCase);
        // The query is read only after acceptance, while the dialog still exists; a rejected one
        // leaves the result at nullopt.
        if (dialog.exec() == QDialog::Accepted) result = dialog.query();
    });
    return result;
}

QString QtPrompter::openFile(const QString& caption, const std::vector<FileFilter>& filters,
                             const QString& initialDir, int filterIndex, const QString& initialName)
{
    QString result;
    showDialog([&] {
        QFileDialog dialog(QApplication::activeWindow(), caption, initialDir, filterText(filters));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        const QStringList names = dialog.nameFilters();
        // filterIndex counts from 1 and the list from 0, so 2 selects names[1]. Values outside the
        // list are ignored, leaving the first filter selected.
        if (filterIndex >= 1 && filterIndex <= names.size()) dialog.selectNameFilter(names[filterIndex - 1]);
        if (!initialName.isEmpty()) dialog.selectFile(initialName);
        // ExistingFile mode allows one file, so the first entry is the whole answer; the empty
        // check guards constFirst(), which needs a non-empty list.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            result = dialog.selectedFiles().constFirst();
    });
    return result;
}

QString QtPrompter::saveFile(const QString& caption, const std::vector<FileFilter>& filters,
                             const QString& initialDir, const QString& defaultName, const QString& defaultSuffix)
{
    QString result;
    showDialog([&] {
        QFileDialog dialog(QApplication::activeWindow(), caption, initialDir, filterText(filters));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile permits a name that does not exist yet, which saving a new file needs.
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
        if (!defaultName.isEmpty()) dialog.selectFile(defaultName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            result = dialog.selectedFiles().constFirst();
    });
    return result;
}

QString QtPrompter::chooseFolder(const QString& caption, const QString& initialDir)
{
    QString result;
    // Returns an empty string when the user cancels, the same as when no dialog was shown.
    showDialog([&] { result = QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, initialDir); });
    return result;
}
