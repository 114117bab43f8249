// The main window's handlers of the generator's events, the enabling of the window while a generation
// runs, the XML previews, the list of form definitions, help, and the receipt commands.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "app/receipts/DigxList.h"
#include "app/receipts/EditMemo_Form.h"
#include "app/sendone/SendValues.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/picklist/UniversalListBox_FormEx.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Resources.h"
#include "platform/Shell.h"
#include "sending/binding/UEDeklaracje.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

// Routes the generator's callbacks to this window's methods. The lambdas that capture this hold a
// bare pointer, so the generator must not fire them once the window is gone.
void TSelectFormulToSend_Form::bindGeneratorEvents()
{
    TDataXSDXML& g = *FDataXSDXML;
    g.OnAddRaport = [this](QObject*, const QString& tx) { AddRaport(tx); };
    g.OnListboxSelectItem = [this](QObject* s, const QString& c, const QString& f, const QStringList& l, quint8 t,
                                   QString& out, int d) { return ListboxSelectItem(s, c, f, l, t, out, d); };
    g.OnInputBox = [this](QObject* s, const QString& c, const QString& l, const QString& d) {
        return InputBoxProc(s, c, l, d);
    };
    g.OnMessageBox = [this](QObject* s, const QString& text, const QString& caption, int flags) {
        return MessageBoxEvent(s, text, caption, flags);
    };
    // Pumping events lets clicks arrive in the middle of a generation, so handlers can be entered
    // again while it runs; b_WyslijClick tests IsCreationXML() first for that reason.
    g.OnProcessMessages = [](QObject*) { QCoreApplication::processEvents(); };
    g.OnEditMemo = [this](QObject* s, const QString& c, QString& lines) { return EditMemoEvent(s, c, lines); };
    g.OnSelectFile = [this](QObject* s, const QString& c, const QString& f, const QString& filter, int i) {
        return SelectFileDialogEvent(s, c, f, filter, i);
    };
    g.OnGetNextForm = [this](TDataXSDXML* d, TFormulData*& main) { return GetNextFormEvent(d, main); };
}

// --- generator events ----------------------------------------------------------------------------------

int TSelectFormulToSend_Form::ListboxSelectItem(QObject*, const QString& Caption, const QString& FindText,
                                                const QStringList& Lista, quint8 ATypListy, QString& outTx,
                                                int DefaultIndex)
{
    // Emptied first so that a text left from an earlier call cannot be read as this call's choice.
    outTx.clear();
    return OpenUniversalListBox(this, Caption, FindText, &Lista, ATypListy, outTx, DefaultIndex);
}

QString TSelectFormulToSend_Form::InputBoxProc(QObject*, const QString& Caption, const QString& EditLabel,
                                               const QString& EditDefault)
{
    // When the prompter returns no value the default is handed back, so the generator cannot tell
    // that case from the user accepting the default.
    return Prompter::instance().inputBox(Caption, EditLabel, EditDefault).value_or(EditDefault);
}

int TSelectFormulToSend_Form::MessageBoxEvent(QObject*, const QString& Text, const QString& Caption, int Flags)
{
    // The caller's flags are narrowed before use: three button sets pass and any other becomes a
    // plain OK, while an icon other than error or information is dropped. Further bits, such as a
    // default button, are not carried over.
    const int asked = Flags & mb::BUTTONS_MASK;
    const int buttons = asked == mb::YESNO || asked == mb::YESNOCANCEL || asked == mb::OKCANCEL ? asked : mb::OK;
    const int icon = Flags & mb::ICON_MASK;
    const int shownIcon = icon == mb::ICONERROR || icon == mb::ICONINFORMATION ? icon : 0;
    // Any answer other than yes, no or cancel is reported as IDOK, so the generator has four
    // results to handle.
    switch (UCorvo2LIBUtils::AppMessageBox(Text, Caption, buttons | shownIcon)) {
    case mb::IDYES: return mb::IDYES;
    case mb::IDNO: return mb::IDNO;
    case mb::IDCANCEL: return mb::IDCANCEL;
    default: return mb::IDOK;
    }
}

// Lines is both input and output. It is written only after the dialog was accepted; otherwise the
// caller's text stays as it was and false is returned.
bool TSelectFormulToSend_Form::EditMemoEvent(QObject*, const QString& Caption, QString& Lines)
{
    TEditMemo_Form dlg(this);
    dlg.setWindowTitle(Caption);
    dlg.Memo->setPlainText(Lines);
    if (dlg.exec() != QDialog::Accepted) return false;
    Lines = dlg.Memo->toPlainText();
    return true;
}

QString TSelectFormulToSend_Form::SelectFileDialogEvent(QObject*, const QString& ACaption, const QString& AFileName,
                                                        const QString& AFilter, int AFilterIndex)
{
    // A filter is written "description|patterns|description|patterns"; its index counts the pairs from 1.
    std::vector<FileFilter> filters;
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    // Requiring i + 1 < size leaves out an unpaired last part: "XML|*.xml|PDF" gives one filter.
    // An empty text splits into a single empty part and gives none.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
    // The name is proposed even when its folder is gone; the dialog then opens in its own folder.
    QString folder, name;
    if (!AFileName.isEmpty()) {
        const QFileInfo fi(AFileName);
        name = fi.fileName();
        if (fi.absoluteDir().exists()) folder = fi.absolutePath();
    }
    // A negative index becomes 0, and without filters the index is 0 whatever was asked for.
    const int filterIndex = filters.empty() ? 0 : std::max(AFilterIndex, 0);
    return Prompter::instance().openFile(QStringLiteral("Wybierz plik załącznika ") + ACaption, filters, folder,
                                         filterIndex, name);
}

// A local generation disables the whole window. Any other one disables the widgets around the send
// button and turns that button into "STOP"; UstawEnabled leaves its state alone, so it is enabled
// explicitly here.
void TSelectFormulToSend_Form::GenerateBeginEvent(QObject*, bool isLocal)
{
    // Must be saved before the caption changes, because GenerateEndEvent puts this text back.
    FMemCaption = b_Wyslij->text();
    if (isLocal) {
        setEnabled(false);
    } else {
        b_Wyslij->setText(QStringLiteral("STOP"));
        UstawEnabled(false);
        b_Wyslij->setEnabled(true);
    }
}

// Undoes GenerateBeginEvent and needs the same isLocal, since the two cases disable different
// things. UpdateButtons() comes last because the enabling before it takes no account of which
// buttons the current state allows.
void TSelectFormulToSend_Form::GenerateEndEvent(QObject*, bool isLocal)
{
    b_Wyslij->setText(FMemCaption);
    b_Wyslij->setEnabled(true);
    b_WyslijMenu->setEnabled(true);
    if (isLocal) setEnabled(true);
    else UstawEnabled(true);
    UpdateButtons();
}

// Enables or disables the widgets of this window one by one and adjusts the border icons to match.
// Child widgets that are windows of their own, such as dialogs, are not touched.
void TSelectFormulToSend_Form::UstawEnabled(bool v)
{
    StanEnabled = v;
    // Children before their container; the send and close buttons stay usable to stop a generation.
    std::function<void(QWidget*)> walk = [&](QWidget* w) {
        for (QObject* o : w->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow()) walk(c);
        // The window and BottomPanel are passed over because in Qt a disabled parent also disables
        // the widgets inside it.
        if (w == this || w == b_Wyslij || w == b_Close || w == BottomPanel) return;
        w->setEnabled(v);
    };
    walk(this);
    UpdateMenu();
    // Both results start from the flags without the system menu and the minimise and maximise
    // buttons; enabling adds them back. If nothing differs, the native window is left alone.
    const Qt::WindowFlags keep = windowFlags() & ~(Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
    const Qt::WindowFlags want = v ? keep | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint : keep;
    if (want == windowFlags()) return;
    // The border icons change on the native window as it stands. setWindowFlags would make the window
    // anew in the middle of a generation whose waiting loop paints: with a form view (a web view among
    // the window's children) the new window is flushed through a graphics pipeline it never set up.
    overrideWindowFlags(want);
    // There is no handle before the native window exists; then only the widget's own flags change.
    if (QWindow* native = windowHandle()) native->setFlags(want);
}

// --- previews, definitions, help -------------------------------------------------------------------------

void TSelectFormulToSend_Form::PokazDane_menuClick()
{
    // Generates the selected document without sending, in silent mode. TworzXML writes the XML
    // into the report at its end, so the report is raised afterwards.
    TworzXML(false, true);
    FReport->RaportToFront();
}

void TSelectFormulToSend_Form::PokazDaneWFormularzach_menuClick()
{
    TFormulData* fd = SelectedFormulData();
    if (!fd) return;
    QList<QByteArray> xmls;
    // The list overload is called directly because it hands the XML back, which the form view
    // needs.
    TworzXML(false, TFormulList{{fd->UserShortCaption(), fd}}, xmls, false);
    if (!xmls.isEmpty()) OpenViewFormul(QString::fromUtf8(xmls.first()));
}

QString TSelectFormulToSend_Form::GetDIGXList()
{
    // Joined with LF because menu_ObsugiwaneModulyClick splits the text at the same character.
    return DigxList::Names(FDataXSDXML->GetApplicationDir(), Resources::names()).join(QLatin1Char('\n'));
}

void TSelectFormulToSend_Form::menu_ObsugiwaneModulyClick()
{
    AddRaport(QStringLiteral("<b>Lista dostępnych definicji formularzy:</b>"));
    // Without definitions the joined text is empty, and skipping empty parts avoids a blank report
    // line. completeBaseName() cuts the last suffix only, so "A.1.DIGX" is listed as "A.1".
    for (const QString& n : GetDIGXList().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        AddRaport(QFileInfo(n).completeBaseName());
    AddRaport(QStringLiteral("<b>Koniec listy</b>"));
    FReport->RaportToFront();
}

void TSelectFormulToSend_Form::menu_PomocClick()
{
    // The manual lies beside the program, never in whatever folder happens to be current.
    const QString file = QDir(Folders::programDir()).filePath(QStringLiteral("Instrukcja Pelvara.pdf"));
    if (!QFileInfo::exists(file)) {
        UCorvo2LIBUtils::AppMessageBox(QStringLiteral("Nie odnaleziono pliku pomocy \"") + file + QStringLiteral("\"."),
                                       QStringLiteral("Pomoc"), mb::OK | mb::ICONINFORMATION);
        return;
    }
    // The wait cursor covers only the hand-over of the file to the shell, not the time the manual
    // stays open.
    UCorvo2LIBUtils::StartWait();
    Shell::open(QUrl::fromLocalFile(file));
    UCorvo2LIBUtils::StopWait();
}

// --- receipts ----------------------------------------------------------------------------------------------

QString TSelectFormulToSend_Form::AdresStronyUPO() { return TEDeklaracje::AdresUPO(); }

// Copies the identifier of the table's current row; a negative Current() means there is no row to
// take it from.
void TSelectFormulToSend_Form::KopiujDoSchowka_menuClick()
{
    if (FData->Current() < 0) return;
    QApplication::clipboard()->setText(FData->Row(FData->Current()).Identyfikator);
    UCorvo2LIBUtils::AppMessageBox(
        QStringLiteral("Program skopiował identyfikator do schowka Windows.\nTeraz możesz otworzyć dokument \"UPO\" na "
                       "stronie ") +
            AdresStronyUPO() + QStringLiteral(" i wpisać identyfikator używając klawiszy kopiowania (CTRL + V)"),
        QStringLiteral("UPO"), mb::OK | mb::ICONINFORMATION);
}

// Decides how a receipt is shown. menuUPO as sender goes straight to the receipt site; for any
// other sender the menu items choose first between the host's own print, the clipboard copy and
// the site.
void TSelectFormulToSend_Form::b_UPOPrintClick(QObject* Sender)
{
    if (FData->Current() < 0 || !CanUpoPrint()) return;
    if (Sender != menuUPO) {
        // The host's print wins when its item is enabled and visible, even if another choice is
        // checked. Otherwise it must be the only one checked of the three.
        const bool hostPrint = (WydrukWlasnyUPO_menu->isEnabled() && WydrukWlasnyUPO_menu->isVisible()) ||
                               (WydrukWlasnyUPO_menu->isChecked() && !otworzUPO_menu->isChecked() &&
                                !KopiujDoSchowka_menu->isChecked());
        if (hostPrint) {
            WydrukWlasnyUPO_menuClick();
            return;
        }
        if (KopiujDoSchowka_menu->isChecked()) {
            KopiujDoSchowka_menuClick();
            return;
        }
    }
    // The identifier is put on the clipboard for every sender that gets this far, since it has to
    // be typed in on the site; the explaining message appears only for the print button.
    QApplication::clipboard()->setText(FData->Row(FData->Current()).Identyfikator);
    if (Sender == b_UPOPrint)
        UCorvo2LIBUtils::AppMessageBox(
            QStringLiteral("Program skopiował identyfikator do schowka Windows.\nPo otwarciu dokumentu \"UPO\" możesz "
                           "wpisać identyfikator używając klawiszy kopiowania (CTRL + V)"),
            QStringLiteral("Drukowanie UPO"), mb::OK | mb::ICONINFORMATION);
    // A component of its own shows the receipt site in its window and is freed with it.
    if (std::unique_ptr<TEngineBinding> binding = EngineBindingFactory ? EngineBindingFactory(false, this) : nullptr)
        binding->OpenUPO();
}

// Passing menuUPO as the sender skips the choice among the menu items.
void TSelectFormulToSend_Form::otworzUPO_menuClick() { b_UPOPrintClick(menuUPO); }
