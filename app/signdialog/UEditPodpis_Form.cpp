/*
 * Asks whether a tax declaration is sent with a qualified signature or without one, and in the
 * second case collects the birth date and the verification amount. The host's name=value lines
 * fill the read-only identity entries and, where possible, the birth date; otherwise the user
 * types or picks it. Two line edits share one grid cell for the date, an overlay at rest and the
 * real entry while it has the focus, and the event filter turns focus changes into the enter and
 * exit steps that post typed text to FDataUr and FKwota. Sending without a signature posts both
 * entries again before the dialog is accepted, and bezPodpisu tells the two accepted outcomes
 * apart. FChecking holds back the focus handlers while a check is running, and FInKwotaChange does
 * the same for the amount's change handler.
 */
#include "app/signdialog/UEditPodpis_Form.h"

#include "app/signdialog/AmountEntry.h"
#include "app/startup/ShowException.h"
#include "declaration/xsd/UVYRXSDXML3.h"
#include "lib/foundation/CheckCRC.h"
#include "lib/foundation/ScreenPlace.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/labels/UHtmlLabel.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The background of the entries the user cannot change (the colour 0xF7F7F7).
const QColor kReadOnlyColour(0xF7, 0xF7, 0xF7);

const QString kUwaga = QStringLiteral("UWAGA!");

const QString kWspolneZeznanie = QStringLiteral(
    "Jest wysyłane wspólne zeznanie małżonków. Należy pamiętać aby przynajmniej dzień wcześniej<br>\r\n"
    "w Urzędzie Skarbowym <u><b>zostało złożone upoważnienie UPL-1</b></u>,<br>\r\n"
    "(o ile wcześniej nie było złożone lub upoważnienie już nieobowiązuje).");

// The value of name=value among the lines (the first line of that name, names in any case).
QString valueOf(const QStringList& lines, const QString& name)
{
    // With "=" in the prefix a longer name cannot match: "NIP=" finds "NIP=123" and returns "123",
    // but skips "NIPX=5". A missing name and an empty value both come back as an empty string, and
    // the callers treat them alike.
    const QString prefix = name + QLatin1Char('=');
    for (const QString& l : lines)
        if (l.startsWith(prefix, Qt::CaseInsensitive)) return l.mid(prefix.size());
    return QString();
}

QString token(const QString& text) { return StringToToken(text.trimmed(), true); }

QLineEdit* readOnlyEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);   // not in the tab order
    QPalette p = e->palette();
    p.setColor(QPalette::Base, kReadOnlyColour);
    e->setPalette(p);
    return e;
}

int warn(const QString& text)
{
    return UCorvo2LIBUtils::AppMessageBox(text, kUwaga, mb::OK | mb::ICONERROR);
}

} // namespace

TEditPodpis_Form::TEditPodpis_Form(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Wysyłanie zeznania"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    // The formats come before the controls are filled, since SetDaneAutoryzujace ends in
    // showOverlay, which reads FDateFormat. Both setters below use widgets that buildControls
    // creates, so they must follow it.
    FDateFormat = DateEntry::ShortDateFormat();
    const QString point = QLocale().decimalPoint();
    FDecimalSeparator = point.isEmpty() ? QLatin1Char(',') : point.front();
    buildControls();
    SetWspolneZeznanie(false);
    SetDaneAutoryzujace(QString());
    ScreenPlace::PlaceWhenShown(this, ScreenPlace::CentreOnScreen);
}

TEditPodpis_Form::~TEditPodpis_Form()
{
    // No exit checks while the entries are taken down.
    FChecking = true;
}

void TEditPodpis_Form::buildControls()
{
    auto* root = new QVBoxLayout(this);
    // The dialog also follows its contents this way: showing or hiding a child changes the size
    // hint, and the window is resized to it.
    root->setSizeConstraint(QLayout::SetFixedSize);   // a fixed dialog border

    auto makeLink = [this](const char* name) {
        auto* l = new QLabel(kWspolneZeznanie, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::RichText);
        l->setOpenExternalLinks(false);
        connect(l, &QLabel::linkActivated, this, [this](const QString& link) { openLink(link); });
        return l;
    };

    GroupBoxZPodpisem = new QGroupBox(QStringLiteral(" Wyślij z podpisem kwalifikowanym "), this);
    auto* withSig = new QHBoxLayout(GroupBoxZPodpisem);
    b_WyslijZPodpisem = new QPushButton(QStringLiteral("&Wyślij z podpisem >>"), GroupBoxZPodpisem);
    b_WyslijZPodpisem->setObjectName(QStringLiteral("b_WyslijZPodpisem"));
    // This way out needs neither birth date nor amount, so it accepts at once without the checks
    // that BitBtn1Click makes.
    connect(b_WyslijZPodpisem, &QPushButton::clicked, this, [this] {
        bezPodpisu = false;
        accept();
    });
    l_UPL1 = makeLink("l_UPL1");
    withSig->addWidget(b_WyslijZPodpisem);
    withSig->addWidget(l_UPL1, 1);
    root->addWidget(GroupBoxZPodpisem);

    GroupBoxBezPodpisu = new QGroupBox(QStringLiteral(" Wyślij bez podpisu "), this);
    auto* noSig = new QVBoxLayout(GroupBoxBezPodpisu);
    l_UPL2 = makeLink("l_UPL2");
    noSig->addWidget(l_UPL2);
    BitBtn1 = new QPushButton(QStringLiteral("Wyślij &bez podpisu >>"), GroupBoxBezPodpisu);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandled([this] { BitBtn1Click(); }); });
    auto* btnRow = new QHBoxLayout;
    btnRow->addWidget(BitBtn1);
    btnRow->addStretch(1);
    noSig->addLayout(btnRow);

    HtmlLabel1 = new THtmlLabel(GroupBoxBezPodpisu);
    HtmlLabel1->setObjectName(QStringLiteral("HtmlLabel1"));
    HtmlLabel1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    HtmlLabel1->setFrameShape(QFrame::Box);
    {
        QFont hf(QStringLiteral("Arial"));
        hf.setPointSize(10);
        HtmlLabel1->setFont(hf);
        QPalette p = HtmlLabel1->palette();
        p.setColor(QPalette::Base, Qt::white);
        HtmlLabel1->setPalette(p);
    }
    HtmlLabel1->setMinimumSize(520, 120);
    noSig->addWidget(HtmlLabel1);

    auto* data = new QGroupBox(QStringLiteral("Dane autoryzacyjne"), GroupBoxBezPodpisu);
    auto* grid = new QGridLayout(data);
    eNIP = readOnlyEdit(data, "eNIP");
    ePESEL = readOnlyEdit(data, "ePESEL");
    eImie = readOnlyEdit(data, "eImie");
    eNazwisko = readOnlyEdit(data, "eNazwisko");
    const QStringList titles = {QStringLiteral("NIP"), QStringLiteral("PESEL"), QStringLiteral("Imię"),
                                QStringLiteral("Nazwisko")};
    // Titles and entries are paired by index, so both lists must keep the same order and length.
    const QList<QLineEdit*> ids = {eNIP, ePESEL, eImie, eNazwisko};
    for (int i = 0; i < ids.size(); ++i) {
        grid->addWidget(new QLabel(titles[i], data), 0, i);
        grid->addWidget(ids[i], 1, i);
    }

    grid->addWidget(new QLabel(QStringLiteral("Data urodzenia:"), data), 2, 0);
    eDataUr = new QLineEdit(data);
    eDataUr->setObjectName(QStringLiteral("eDataUr"));
    eDataUr->setFocusPolicy(Qt::ClickFocus);   // reached through the overlay, not by tabbing
    QAction* pick = eDataUr->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                       QLineEdit::TrailingPosition);
    connect(pick, &QAction::triggered, this, [this] { chooseDate(); });
    _eDataUr = new QLineEdit(data);
    _eDataUr->setObjectName(QStringLiteral("_eDataUr"));
    // The overlay lies over the date entry, at its left position.
    grid->addWidget(eDataUr, 2, 1);
    grid->addWidget(_eDataUr, 2, 1);
    // Both edits sit in the same cell, so the overlay has to be on top to receive the click that
    // _eDataUrEnter passes on to the date entry.
    _eDataUr->raise();

    grid->addWidget(new QLabel(QStringLiteral("Kwota weryfikacyjna:"), data), 3, 0);
    e_Kwota = new QLineEdit(data);
    e_Kwota->setObjectName(QStringLiteral("e_Kwota"));
    // textChanged also fires when code sets the text, which is why e_KwotaChange and
    // b_KwotaPopClick guard their own setText calls with FInKwotaChange.
    connect(e_Kwota, &QLineEdit::textChanged, this, [this] { e_KwotaChange(); });
    grid->addWidget(e_Kwota, 3, 1);
    auto* amountRow = new QHBoxLayout;
    amountRow->setSpacing(15);   // the note starts 15 pixels right of the button, or where it would be
    b_KwotaPop = new QPushButton(QStringLiteral("&Szukaj"), data);
    b_KwotaPop->setObjectName(QStringLiteral("b_KwotaPop"));
    connect(b_KwotaPop, &QPushButton::clicked, this, [this] { b_KwotaPopClick(); });
    l_KwotaPop = new QLabel(QStringLiteral("Konieczne jest podanie <b>PRAWIDŁOWEJ</b> kwoty!<br>\r\nPoniżej opis:"), data);
    l_KwotaPop->setObjectName(QStringLiteral("l_KwotaPop"));
    l_KwotaPop->setTextFormat(Qt::RichText);
    amountRow->addWidget(b_KwotaPop);
    amountRow->addWidget(l_KwotaPop, 1);
    grid->addLayout(amountRow, 3, 2, 1, 2);

    l_DaneAutoryzujace = new QLabel(data);
    l_DaneAutoryzujace->setObjectName(QStringLiteral("l_DaneAutoryzujace"));
    l_DaneAutoryzujace->setTextFormat(Qt::RichText);
    connect(l_DaneAutoryzujace, &QLabel::linkActivated, this, [this](const QString& link) { openLink(link); });
    l_DaneAutoryzujace->hide();
    grid->addWidget(l_DaneAutoryzujace, 4, 0, 1, 4);
    noSig->addWidget(data);
    root->addWidget(GroupBoxBezPodpisu);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BitBtn3 = new QPushButton(QStringLiteral("Anuluj wysyłanie"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(BitBtn3);
    root->addLayout(bottom);

    // The focus steps of these three entries run only through eventFilter; without the filter a
    // typed date would not be posted on leaving and the overlay would not give way.
    for (QWidget* w : {static_cast<QWidget*>(eDataUr), static_cast<QWidget*>(_eDataUr), static_cast<QWidget*>(e_Kwota)})
        w->installEventFilter(this);
}

// The date shown is rewritten in the new format, except in a date entry that has the focus. The
// text of the amount is left as it is, so the separator is best set before an amount is entered.
void TEditPodpis_Form::SetFormats(const QString& shortDateFormat, QChar decimalSeparator)
{
    FDateFormat = shortDateFormat;
    FDecimalSeparator = decimalSeparator;
    showOverlay();
}

void TEditPodpis_Form::SetWspolneZeznanie(bool v)
{
    FWspolneZeznanie = v;
    l_UPL1->setVisible(v);
    l_UPL2->setVisible(v);
}

void TEditPodpis_Form::SetOpis(const QString& html)
{
    HtmlLabel1->SetCaption(html);
}

// Replaces all identity data at once and works out the birth date again, so a date typed or picked
// earlier is lost. Names missing from the lines leave their entries empty.
void TEditPodpis_Form::SetDaneAutoryzujace(const QString& Value)
{
    FDaneAutoryzujace = Value;
    // "\r\n" stands first in the pattern so that the pair counts as one line break instead of two.
    const QStringList lines = Value.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    const QString nip = valueOf(lines, QStringLiteral("NIP"));
    const QString pesel = valueOf(lines, QStringLiteral("PESEL"));
    const QString dataUr = valueOf(lines, QStringLiteral("DATAUR"));

    QStringList parts;
    // The label shows rich text, so values are escaped; a "<" in a name would otherwise be read as
    // markup.
    auto add = [&parts](const QString& label, const QString& value) {
        parts.append(label + QStringLiteral(": <b>") + value.toHtmlEscaped() + QStringLiteral("</b>"));
    };
    add(QStringLiteral("Imię"), token(valueOf(lines, QStringLiteral("IMIE1"))));
    add(QStringLiteral("Nazwisko"), token(valueOf(lines, QStringLiteral("NAZWISKO"))));
    add(QStringLiteral("Data urodzenia"), dataUr);
    if (!pesel.isEmpty()) add(QStringLiteral("PESEL"), token(pesel));
    if (!nip.isEmpty()) add(QStringLiteral("NIP"), token(nip));
    l_DaneAutoryzujace->setText(parts.join(QStringLiteral("  ")));

    eNIP->setText(token(nip));
    ePESEL->setText(token(pesel));
    eNazwisko->setText(token(valueOf(lines, QStringLiteral("NAZWISKO"))));
    eImie->setText(token(valueOf(lines, QStringLiteral("IMIE1"))));

    // The incoming date has a fixed year-month-day form, whatever FDateFormat is used for display.
    QDate d = QDate::fromString(dataUr.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (d == QDate(1899, 12, 30)) d = QDate();   // the zero date
    // The PESEL is used only when the lines give no usable date. With DATAUR=1899-12-30 the line
    // above clears the date, so a PESEL that is present decides; if that gives no valid date
    // either, FDataUr stays null and the user is asked.
    if (!d.isValid() && !ePESEL->text().isEmpty()) d = PeselToDate(ePESEL->text());
    FDataUr = d.isValid() ? d : QDate();
    // The date entry is offered only while no date is known.
    eDataUr->setVisible(!FDataUr.isValid());
    // Must follow the setVisible call, because showOverlay reads from the date entry's hidden
    // state whether the date is fixed.
    showOverlay();
}

void TEditPodpis_Form::setReadOnlyLook(QLineEdit* e, bool readOnly)
{
    e->setReadOnly(readOnly);
    QPalette p = e->palette();
    // An editable entry takes its background from the application palette, since its own may still
    // hold the grey of an earlier read-only state.
    p.setColor(QPalette::Base, readOnly ? kReadOnlyColour : QApplication::palette().color(QPalette::Base));
    e->setPalette(p);
    e->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
}

// Brings the two date edits in line with FDataUr. A date known from the host's data shows in a
// grey overlay that takes no focus, with the real entry hidden. Otherwise the overlay is white and
// focusable and covers the entry until the entry gets the focus.
void TEditPodpis_Form::showOverlay()
{
    // isHidden reports only an explicit hide; isVisible would also be false for every child before
    // the dialog is shown, and this runs from the constructor.
    const bool known = FDataUr.isValid() && eDataUr->isHidden();
    if (known) {
        _eDataUr->setText(FDataUr.toString(FDateFormat));
        setReadOnlyLook(_eDataUr, true);
        _eDataUr->show();
        return;
    }
    _eDataUr->setText(FDataUr.isValid() ? FDataUr.toString(FDateFormat) : QString());
    // Called for the normal background and the focus policy; it also clears read-only, so the next
    // line has to come after it.
    setReadOnlyLook(_eDataUr, false);
    _eDataUr->setReadOnly(true);   // typing happens in the date entry under it
    _eDataUr->setVisible(!eDataUr->hasFocus());
    // While the user is in the date entry its text is left alone, so a refresh does not overwrite
    // a half-typed date.
    if (!eDataUr->hasFocus()) eDataUr->setText(FDataUr.isValid() ? FDataUr.toString(FDateFormat) : QString());
}

// Unlike showOverlay, this writes the text even when the date entry has the focus, so a date
// picked from the calendar replaces what was being typed.
void TEditPodpis_Form::setDataUr(const QDate& d)
{
    FDataUr = d.isValid() ? d : QDate();
    eDataUr->setText(FDataUr.isValid() ? FDataUr.toString(FDateFormat) : QString());
}

void TEditPodpis_Form::UpdateControls()
{
    // Without a host lookup the note takes the button's place.
    b_KwotaPop->setVisible(FKwotaPop != nullptr);
}

// The button is updated at each showing, so a lookup set after construction is still taken into
// account.
void TEditPodpis_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    UpdateControls();
}

void TEditPodpis_Form::_eDataUrEnter()
{
    // Moving the focus raises a FocusIn on the date entry, and eDataUrEnter then hides the
    // overlay.
    if (eDataUr->isVisible()) eDataUr->setFocus(Qt::OtherFocusReason);
}

void TEditPodpis_Form::eDataUrEnter()
{
    _eDataUr->hide();
    // The placeholder is put in as real text and selected, so the first key typed replaces it. If
    // it is left as it is, "DD-MM-RRRR" for example, eDataUrExit recognises it and records no
    // date.
    if (!FDataUr.isValid()) {
        const QString placeholder = DateEntry::Placeholder(FDateFormat, DateEntry::DateSeparator(FDateFormat));
        eDataUr->setText(placeholder);
        eDataUr->selectAll();
    }
}

// Posts the typed date to FDataUr. False means the text is no date: the message has been shown,
// and both the text and the earlier FDataUr are kept. An empty text or a bare placeholder is
// accepted and clears the date.
bool TEditPodpis_Form::eDataUrExit()
{
    const QString text = eDataUr->text();
    if (!DateEntry::IsPlaceholderOnly(text, DateEntry::DateSeparator(FDateFormat))) {
        const QDate d = DateEntry::Parse(text, FDateFormat);
        if (!d.isValid()) {
            ShowException(DateEntry::InvalidDateMessage(text));
            return false;
        }
        FDataUr = d;
    } else {
        FDataUr = QDate();
    }
    // Set here because BitBtn1Click calls this while the entry still has the focus, and
    // showOverlay then skips its text. With dd-MM-yyyy a typed "5-3-1980" turns into "05-03-1980".
    eDataUr->setText(FDataUr.isValid() ? FDataUr.toString(FDateFormat) : QString());
    showOverlay();
    return true;
}

void TEditPodpis_Form::chooseDate()
{
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Wybierz datę urodzenia"));
    auto* lay = new QVBoxLayout(&dlg);
    auto* cal = new QCalendarWidget(&dlg);
    cal->setSelectedDate(FDataUr.isValid() ? FDataUr : QDate(1980, 1, 1));
    lay->addWidget(cal);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
    lay->addWidget(box);
    // Cancelling leaves both the date and the text as they were. When the date entry has the focus
    // the overlay is already hidden and stays so; it is refreshed on leaving.
    if (dlg.exec() == QDialog::Accepted) {
        setDataUr(cal->selectedDate());
        if (!eDataUr->hasFocus()) showOverlay();
    }
}

void TEditPodpis_Form::e_KwotaChange()
{
    // The setText below raises textChanged again, and this guard ends that nested call.
    if (FInKwotaChange) return;
    FInKwotaChange = true;
    const QString text = e_Kwota->text();
    const QString tidy = AmountEntry::Normalize(text, FDecimalSeparator);
    if (tidy != text) {
        // The cursor is measured from the end because Normalize removes characters mostly ahead of
        // it. In "1 234" with the cursor after the 2, fromEnd is 2 and the new position in "1234"
        // is 4 - 2 = 2, again after the 2. From position 0 it would be 4 - 5 = -1, hence the lower
        // bound.
        const int fromEnd = int(text.size()) - e_Kwota->cursorPosition();
        e_Kwota->setText(tidy);
        e_Kwota->setCursorPosition(std::max(0, int(tidy.size()) - fromEnd));
    }
    FInKwotaChange = false;
}

// Posts the typed amount to FKwota. An empty text is let through and clears the amount, so the
// user can leave the entry; BitBtn1Click is what insists on a value. After a refused text FKwota
// keeps its earlier value.
bool TEditPodpis_Form::e_KwotaExit()
{
    const QString text = e_Kwota->text();
    if (text.isEmpty()) {
        FKwota.reset();
        return true;
    }
    const std::optional<Currency> amount = AmountEntry::Parse(text, FDecimalSeparator);
    if (!amount) {
        QApplication::beep();
        ShowException(AmountEntry::InvalidAmountMessage(text));
        return false;
    }
    FKwota = amount;
    return true;
}

void TEditPodpis_Form::BitBtn1Click()
{
    // The entries are checked and posted first, as leaving them would.
    FChecking = true;
    // A date entry without the focus was already checked when it was left, so only a focused one
    // is posted here. The amount is read again each time, but not after a bad date, so that one
    // message appears at a time.
    const bool dateOk = !eDataUr->hasFocus() || eDataUrExit();
    const bool amountOk = dateOk && e_KwotaExit();
    FChecking = false;
    if (!dateOk) {
        eDataUr->setFocus();
        return;
    }
    if (!amountOk) {
        e_Kwota->setFocus();
        return;
    }
    if (!FDataUr.isValid()) {
        warn(QStringLiteral("Proszę o wpisanie daty urodzenia podatnika"));
        if (eDataUr->isVisible()) eDataUr->setFocus();
        return;
    }
    // A birth date equal to DataGraniczna passes; only earlier ones are refused. The date may have
    // come from the host's data, in which case the entry is hidden and cannot take the focus.
    if (FDataUr < DataGraniczna()) {
        warn(QStringLiteral("Data urodzenia nie może być wcześniejsza od ") + DataGraniczna().toString(FDateFormat) +
             QStringLiteral("."));
        if (eDataUr->isVisible()) eDataUr->setFocus();
        return;
    }
    // This tests for a missing amount, not for zero: a typed "0" is a value and goes through, as
    // the message tells the user.
    if (!FKwota) {
        warn(QStringLiteral(
            "Proszę o wpisanie kwoty z zeszłorocznego zeznania lub 0 jeśli zeznanie nie było składane."));
        e_Kwota->setFocus();
        return;
    }
    bezPodpisu = true;
    accept();
}

void TEditPodpis_Form::b_KwotaPopClick()
{
    if (!FKwotaPop) return;
    Currency amount;
    bool found = false;
    try {
        // A lookup that throws is treated like one that finds nothing: the amount and its text
        // stay unchanged and no message is shown.
        found = FKwotaPop->FindKwotaPop(this, amount);
    } catch (...) {
        found = false;
    }
    if (!found) return;
    FKwota = amount;
    FInKwotaChange = true;
    // The text must be one that AmountEntry::Parse can read, with at most two decimals and the
    // current separator, because BitBtn1Click posts the amount from this text again.
    e_Kwota->setText(amount.toFixed(2, FDecimalSeparator));
    FInKwotaChange = false;
}

void TEditPodpis_Form::openLink(const QString& link)
{
    UCorvo2LIBUtils::OpenWWW(link);
}

// Watches the date entry, its overlay and the amount entry. Every path ends in
// QDialog::eventFilter, so the focus steps are added to the normal handling and do not replace it.
bool TEditPodpis_Form::eventFilter(QObject* watched, QEvent* event)
{
    // While a check is running, its message and the setFocus after it can move the focus; reacting
    // to that would start a second check inside the first.
    if (FChecking) return QDialog::eventFilter(watched, event);
    const QEvent::Type t = event->type();
    if (t == QEvent::FocusOut) {
        // Another window or a pop-up taking the focus is no leaving of the entry.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return QDialog::eventFilter(watched, event);
    }
    if (watched == _eDataUr && t == QEvent::FocusIn) {
        _eDataUrEnter();
    } else if (watched == eDataUr && t == QEvent::FocusIn) {
        eDataUrEnter();
    } else if (watched == eDataUr && t == QEvent::FocusOut) {
        FChecking = true;
        bool ok = false;
        RunHandled([&] { ok = eDataUrExit(); });
        // FChecking is still set here, so a FocusIn sent during this call does not run
        // eDataUrEnter, which would put the placeholder over the wrong text when no date is known.
        if (!ok) eDataUr->setFocus();   // the date stays to be corrected
        FChecking = false;
    } else if (watched == e_Kwota && t == QEvent::FocusOut) {
        FChecking = true;
        // ok becomes true only when the check itself reports success, so a check that does not
        // finish also sends the focus back.
        bool ok = false;
        RunHandled([&] { ok = e_KwotaExit(); });
        if (!ok) e_Kwota->setFocus();   // the amount keeps the focus
        FChecking = false;
    }
    return QDialog::eventFilter(watched, event);
}
