/*
 * Builds the about dialog and the small text dialog that opens from it. The version details come
 * from a replaceable source and the maker's lines from the registry, both read once in the
 * constructor, so an open dialog does not follow later changes. The maker's lines are also kept in
 * a member, because the link clicks need the plain values while the labels hold them escaped
 * inside HTML. The address of the update page is looked up in the same registry key.
 */
#include "app/mainwindow/Info_Form.h"

#include "lib/foundation/ScreenPlace.h"
#include "lib/foundation/UCorvo2LIBUtils.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/variants/VersionInfo.h"
#include "platform/DelphiTime.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The same path is read under both roots, so a machine-wide value serves users who have none of
// their own.
const QString kInfoKey = QStringLiteral("Software\\VYRTAL\\Pelvara\\Info");

// The current user's value wins over the machine's; the fallback is returned only when neither
// root yields one.
QString setting(const QString& name, const QString& fallback)
{
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine})
        if (auto v = Registry(root).readString(kInfoKey, name)) return *v;
    return fallback;
}

// The version block of the program's own file.
TAboutVersion ownFileVersion()
{
    TAboutVersion v;
    const std::shared_ptr<IVersionInfo> info = VerInfo();
    // Without a usable version block the application's name and version stand in, the file version
    // repeats the product version, and the date is the file's last modification. Comments is not
    // set on this path.
    if (!info || !info->Valid()) {
        v.ProductName = QCoreApplication::applicationName();
        v.ProductVersion = QCoreApplication::applicationVersion();
        v.FileVersion = v.ProductVersion;
        v.FileDate = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date();
        return v;
    }
    v.ProductName = info->ProductName();
    v.ProductVersion = info->ProductVersion();
    v.Comments = info->Comments();
    v.FileVersion = info->FileVersion();
    v.FileDate = DelphiTime::toDate(info->VerFileDate());
    return v;
}

// The "#" target leads nowhere: a click only emits linkActivated, and the connected slot decides
// what to open. Escaping makes a "<" or "&" in a registry value show as typed instead of being
// read as markup.
QLabel* linkLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("<a href=\"#\">") + text.toHtmlEscaped() + QStringLiteral("</a>"), parent);
    l->setTextFormat(Qt::RichText);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

} // namespace

// Returns a reference to the stored function, so assigning to the result replaces the source for
// dialogs made afterwards.
std::function<TAboutVersion()>& AboutVersionSource()
{
    static std::function<TAboutVersion()> source = ownFileVersion;
    return source;
}

// Each line is looked up on its own, so a registry that sets only Telefon changes that line and
// leaves the other four at their defaults.
TMakerLines TMakerLines::Read()
{
    TMakerLines m;
    m.Firma = setting(QStringLiteral("Firma"), QStringLiteral("VYRTAL"));
    m.Podziekowania = setting(QStringLiteral("Podziekowania"), QStringLiteral("Podziękowania"));
    m.Email = setting(QStringLiteral("Email"), QStringLiteral("pomoc@vyrtal.example"));
    m.Telefon = setting(QStringLiteral("Telefon"), QStringLiteral("tel. 000 000 000"));
    m.WWW = setting(QStringLiteral("WWW"), QStringLiteral("https://vyrtal.example/"));
    return m;
}

QString UpdatePageAddress()
{
    return setting(QStringLiteral("Aktualizacje"), QStringLiteral("https://vyrtal.example/aktualizacje"));
}

Tform_info::Tform_info(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("O programie"));
    auto* root = new QVBoxLayout(this);
    // Ties the dialog to the size its contents ask for; the user cannot resize it, and longer
    // maker lines make it wider.
    root->setSizeConstraint(QLayout::SetFixedSize);
    auto* pages = new QTabWidget(this);
    pages->tabBar()->hide();   // a single page without its tab
    auto* page = new QWidget(pages);
    pages->addTab(page, QStringLiteral("O programie"));
    root->addWidget(pages);

    // Calling an empty std::function would throw, so a cleared source gives a default version
    // block instead.
    const TAboutVersion v = AboutVersionSource() ? AboutVersionSource()() : TAboutVersion();
    Maker = TMakerLines::Read();

    auto* grid = new QGridLayout(page);
    auto* icon = new QLabel(page);
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32)
                        : QApplication::windowIcon().pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    // The three values are filled in by one arg() call, so a "%1" inside a product name is not
    // taken for a place marker.
    l_Aplikacja = new QLabel(QStringLiteral("%1 %2\r\n%3").arg(v.ProductName, v.ProductVersion, v.Comments), page);
    l_Aplikacja->setObjectName(QStringLiteral("l_Aplikacja"));
    // Plain text is set explicitly; by default a label guesses, and a text that looks like HTML
    // would be rendered as such.
    l_Aplikacja->setTextFormat(Qt::PlainText);
    grid->addWidget(l_Aplikacja, 0, 1);
    // An invalid date leaves the place after "data:" empty.
    l_Kompilacja = new QLabel(QStringLiteral("kompilacja: %1 data: %2")
                                  .arg(v.FileVersion, v.FileDate.isValid() ? v.FileDate.toString(QStringLiteral("dd-MM-yyyy"))
                                                                           : QString()),
                              page);
    l_Kompilacja->setObjectName(QStringLiteral("l_Kompilacja"));
    l_Kompilacja->setTextFormat(Qt::PlainText);
    grid->addWidget(l_Kompilacja, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Pomoc techniczna:"), page), 2, 1);
    l_Firma = new QLabel(Maker.Firma, page);
    l_Firma->setTextFormat(Qt::PlainText);
    l_Podziekowania = linkLabel(Maker.Podziekowania, page);
    l_Email = linkLabel(Maker.Email, page);
    l_Telefon = new QLabel(Maker.Telefon, page);
    l_Telefon->setTextFormat(Qt::PlainText);
    l_WWW = linkLabel(Maker.WWW, page);
    // Grid rows 0 to 2 are taken by the two version labels and the support heading, so the five
    // maker lines land in rows 3 to 7 in the order of the list.
    int row = 3;
    for (QLabel* l : {l_Firma, l_Podziekowania, l_Email, l_Telefon, l_WWW}) grid->addWidget(l, row++, 1);
    // The signal's link text is ignored, being "#" for all three labels; each label has its own
    // connection.
    connect(l_Email, &QLabel::linkActivated, this, [this] { EmailClick(); });
    connect(l_WWW, &QLabel::linkActivated, this, [this] { WWWClick(); });
    connect(l_Podziekowania, &QLabel::linkActivated, this, [this] { PodziekowaniaClick(); });

    b_OK = new QPushButton(QStringLiteral("OK"), this);
    connect(b_OK, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(b_OK);
    buttons->addStretch(1);
    root->addLayout(buttons);
    ScreenPlace::PlaceWhenShown(this, ScreenPlace::CentreOnScreen);
}

// Uses the value as read, not the label's text, which is escaped and wrapped in a link.
void Tform_info::EmailClick() { UVYRUtils2::OpenMail(Maker.Email); }

void Tform_info::WWWClick() { UCorvo2LIBUtils::OpenWWW(Maker.WWW); }

void Tform_info::PodziekowaniaClick()
{
    // The dialog can live on the stack because exec() returns only once it is closed. It is
    // destroyed before its parent, so the parent does not delete it again.
    TPsalm psalm(this);
    psalm.exec();
}

QString TPsalm::Tekst()
{
    return QStringLiteral("Pan jest pasterzem moim,\r\n"
                          "na niczem mi nie zejdzie.\r\n"
                          "Na pastwiskach zielonych pasie mię;\r\n"
                          "prowadzi mię nad wody spokojne.\r\n"
                          "Duszę moję posila.");
}

TPsalm::TPsalm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" ..."));
    QFont f(QStringLiteral("Times New Roman"));
    // A size in pixels does not scale with the screen's font resolution, as one in points would.
    f.setPixelSize(13);
    setFont(f);
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    auto* memo = new QPlainTextEdit(Tekst(), this);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    // Without wrapping, the verses break only where the text has its line ends.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setMinimumSize(320, 120);
    root->addWidget(memo);
    auto* close = new QPushButton(QStringLiteral("Zamknij"), this);
    // Closing through reject() or accept() makes no difference to PodziekowaniaClick, which
    // ignores the result of exec().
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    root->addWidget(close, 0, Qt::AlignCenter);
}
