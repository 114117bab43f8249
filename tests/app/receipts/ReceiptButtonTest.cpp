// The receipt button and the receipt pop-up: the host's own print when a host set one, the copy-only
// item, otherwise the reference copied with its notice and the receipt site opened in the binding
// component's web-page window; the pop-up's item copies and opens without the notice; a test row is
// refused. The desktop is a recorder: no browser is ever opened.
#include "../mainwindow/MainWindowSupport.h"

#include "support/ScopedState.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>

using namespace mwtest;

namespace {

// The fields stand in the order of PrintUPO's arguments after the widget, because the recorder
// fills them by position.
struct Printed {
    QString status, xml, upo;
};

// Every call is kept, so a test can check both that the print ran exactly once and that it did not
// run at all.
class RecordingUPOPrint : public IDravixLibUPOPrint {
public:
    void PrintUPO(QWidget*, const QString& StatusNo, const QString& XML, const QString& UPO) override
    {
        calls.push_back({StatusNo, XML, UPO});
    }
    std::vector<Printed> calls;
};

// The checked menu item and the control that is used vary independently. The checked item matters
// only for the button, and there only without a host print.
enum class Checked { OpenSite, CopyOnly };
enum class From { Button, PopupItem };

// The table rows are filled by position, so a new field needs a value in each row. boxCaptions
// lists the message boxes in the order they appear, and an empty list means that none may be
// shown.
struct ReceiptCase {
    const char* name;
    bool host;
    Checked checked;
    bool testRow;
    From from;
    // Expected:
    bool printed;
    bool copied;
    QStringList boxCaptions;
    bool siteOpened;
};

const QString kNotice = QStringLiteral(
    "Program skopiował identyfikator do schowka Windows.\nPo otwarciu dokumentu \"UPO\" możesz wpisać identyfikator "
    "używając klawiszy kopiowania (CTRL + V)");

} // namespace

class ReceiptButton : public MainWindowTest {};

// The cases fix an order of precedence. A test row is refused whatever else is set; otherwise the
// pop-up item copies and opens the site even with a host print; for the button the host print
// comes next, and the checked item decides last.
TEST_F(ReceiptButton, TheCheckedItemAndTheHostPrintChooseWhatHappens)
{
    const QString test = QStringLiteral("Drukowanie \"UPO\"");
    const std::vector<ReceiptCase> cases = {
        {"button, no host: copy with the notice, open the site", false, Checked::OpenSite, false, From::Button,
         false, true, {QStringLiteral("Drukowanie UPO")}, true},
        {"button, no host, copy-only item", false, Checked::CopyOnly, false, From::Button, false, true,
         {QStringLiteral("UPO")}, false},
        {"button, host print set", true, Checked::OpenSite, false, From::Button, true, false, {}, false},
        {"button, host print set, copy-only item", true, Checked::CopyOnly, false, From::Button, true, false, {}, false},
        {"pop-up item, host print set: copy and open without the notice", true, Checked::CopyOnly, false,
         From::PopupItem, false, true, {}, true},
        {"pop-up item, no host", false, Checked::OpenSite, false, From::PopupItem, false, true, {}, true},
        {"button, test row", false, Checked::OpenSite, true, From::Button, false, false, {test}, false},
        {"button, test row, host print set", true, Checked::OpenSite, true, From::Button, false, false, {test}, false},
        {"pop-up item, test row", false, Checked::OpenSite, true, From::PopupItem, false, false, {test}, false},
    };
    for (const ReceiptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh window, so a host print or a checked item cannot carry over. The
        // report, the binding factory and the histories have to be connected again for the same
        // reason.
        window = std::make_unique<TSelectFormulToSend_Form>();
        window->SetReport(report);
        // The factory captures script under its own name, so the bindings it makes record into the
        // object the test reads. Its bool parameter hides the caption string that is also called
        // test.
        window->EngineBindingFactory = [s = script](bool test, QWidget*) -> std::unique_ptr<TEngineBinding> {
            return std::make_unique<FakeBinding>(s, test);
        };
        histories.bind(*window);
        prompter->clear();
        std::vector<QUrl> opened;
        testsupport::ScopedShell desktop([&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        // The marker makes "not copied" visible: the clipboard outlives a case and could still
        // hold REF-9 from the one before.
        QApplication::clipboard()->setText(QStringLiteral("-"));

        auto fd = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
        THistoryRow r = row(QStringLiteral("REF-9"), 200, QStringLiteral("Dokument przyjęty"), c.testRow);
        r.UPO = QStringLiteral("<Potwierdzenie>REF-9</Potwierdzenie>");
        histories.data[QStringLiteral("1")] = historyOf({r});
        setForms({fd.get()});
        auto host = std::make_shared<RecordingUPOPrint>();
        if (c.host) window->SetUPOPrint(host);
        (c.checked == Checked::CopyOnly ? window->KopiujDoSchowka_menu : window->otworzUPO_menu)->setChecked(true);
        // The menu state is updated after the row, the host print and the checked item are set.
        // The button must be enabled even for a test row, because the refusal comes from the click
        // and not from a disabled control.
        window->UpdateMenu0();
        ASSERT_TRUE(window->b_UPOPrint->isEnabled());

        if (c.from == From::Button) window->b_UPOPrint->click();
        else window->otworzUPO_menu->trigger();

        // Without a host the recorder exists but was never given to the window, so it must stay
        // empty in those cases too.
        ASSERT_EQ(host->calls.size(), c.printed ? 1u : 0u);
        if (c.printed) {
            EXPECT_EQ(host->calls[0].status, QStringLiteral("200"));
            EXPECT_EQ(host->calls[0].xml, r.XML);
            EXPECT_EQ(host->calls[0].upo, r.UPO);
        }
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied ? QStringLiteral("REF-9") : QStringLiteral("-"));
        QStringList captions;
        for (const auto& m : messages()) captions << m.caption;
        EXPECT_EQ(captions, c.boxCaptions);
        // Only the notice that comes before the site opens is compared word for word; the
        // copy-only box has the caption "UPO" and skips this check.
        if (captions == QStringList{QStringLiteral("Drukowanie UPO")}) {
            EXPECT_EQ(messages()[0].text, kNotice);
        }
        // The site opens in the window of a production component made for it, never in the desktop's browser.
        EXPECT_EQ(script->receiptPageFor, c.siteOpened ? std::vector<bool>{false} : std::vector<bool>{});
        EXPECT_TRUE(opened.empty());
        // script is shared by all cases, so its record is emptied before the next one.
        script->receiptPageFor.clear();
        // The window goes first, while the form and the history row of this case still exist.
        window.reset();
    }
}

TEST_F(ReceiptButton, HostPrintItemsAreShownOnlyWithAHostPrint)
{
    window->UpdateMenu0();
    EXPECT_FALSE(window->WydrukWlasnyUPO_menu->isVisible());
    EXPECT_FALSE(window->menu_WydrukWlasnyUPO->isVisible());
    window->SetUPOPrint(std::make_shared<RecordingUPOPrint>());
    // Setting the host print is followed by another update, because the visibility of both items
    // is checked as UpdateMenu0 leaves it.
    window->UpdateMenu0();
    EXPECT_TRUE(window->WydrukWlasnyUPO_menu->isVisible());
    EXPECT_TRUE(window->menu_WydrukWlasnyUPO->isVisible());
}

TEST_F(ReceiptButton, TheHostPrintGetsTheStoredDeclarationWellFormed)
{
    auto fd = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    THistoryRow r = row(QStringLiteral("REF-5"), 200);
    // The host must receive the entities still escaped. Decoded text would contain a bare "&" and
    // "<róg>", which would no longer be well-formed XML.
    r.XML = QStringLiteral("<a><Ulica>Piotrkowska &amp; Wólczańska &lt;róg&gt;</Ulica></a>");
    histories.data[QStringLiteral("1")] = historyOf({r});
    setForms({fd.get()});
    auto host = std::make_shared<RecordingUPOPrint>();
    window->SetUPOPrint(host);
    window->UpdateMenu0();
    window->b_UPOPrint->click();
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].xml, r.XML);
}
