// The main window's form view: a history row's declaration drawn by the published PCC-3 stylesheet
// (fetched from a loopback host) in the HTML window, which is made once, reused and freed when closed;
// values holding "&" and "<"; the transformer's errors; the authorisation block split off by the
// production engine; a failed generation in the preview.
#include "../mainwindow/MainWindowSupport.h"

#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "fakes/StyleHostSetup.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "support/TestSupport.h"
#include "support/WebViewTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace mwtest;
using testsupport::pageText;
using testsupport::waitUntil;

namespace {

// The tests patch this text by exact match ("</Deklaracja>", "Piotrkowska"), so the fixture has to
// keep an unprefixed closing root tag and that street name. QString::replace does nothing when the
// text is absent, and a test would then go on with the unpatched declaration.
QString pcc3Declaration()
{
    return QString::fromUtf8(testsupport::readFile(testsupport::fixture(QStringLiteral("generator/pcc3-przyklad.xml"))));
}

// The block declares its own podp prefix, so it can be inserted anywhere in a declaration without
// touching the root element. The fake extraction removes exactly these characters, so both uses
// must share this one constant.
const QString kBlock = QStringLiteral(
    "<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">"
    "<podp:NIP>5260250274</podp:NIP></podp:DaneAutoryzujace>");

// The text the frame was last given to show (its in-memory page).
QString shownText(TForm_HTML* form)
{
    // The page is looked up by the frame's in-memory file name. A null form or a missing page
    // gives an empty string, so a comparison with expected text fails instead of crashing.
    QBuffer* page = form ? UVYRUtils2::GetFile(form->HTML->MemoryFileName()) : nullptr;
    // The frame keeps its pages with CR LF line ends.
    return page ? QString::fromUtf8(page->data()).replace(QLatin1String("\r\n"), QLatin1String("\n")) : QString();
}

class FormView : public MainWindowTest {
protected:
    // This override replaces the base set-up, so the base version has to be called by hand, and
    // first, before the stylesheets and the form are added to what it prepared.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        styles.publishPcc3();
        styles.shipSharedStylesheets();
        form = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    }
    // One document whose history holds one row with this declaration.
    void historyWith(const QString& xml, std::optional<int> status = 200, const QString& ref = QStringLiteral("REF-7"))
    {
        // The history is stored under "1", the same id that SetUp gives to makeForm, which ties
        // the row to the form. It is filled before setForms, so the row is already there when the
        // window receives the form.
        THistoryRow r = row(ref, status);
        r.XML = xml;
        histories.data[QStringLiteral("1")] = historyOf({r});
        setForms({form.get()});
    }
    // Any non-empty LastHTML ends the wait, an error text included, since a failed transform
    // stores its message there too. Callers therefore check the content afterwards. The wait does
    // not tell a second result from one left by an earlier view.
    bool waitForResult() { return waitUntil([&] { return !window->LastHTML().isEmpty(); }, 60000); }
    // This reads the text of the rendered page, while shownText reads the source handed to the
    // frame. It uses HTMLForm() without a check, so the window has to be open.
    QString viewText() { return pageText(window->HTMLForm()->HTML->Viewer1); }

    fakes::StyleHostSetup styles;
    std::unique_ptr<TFormulData> form;
};

} // namespace

// The result is followed through three stages: the waiting text set by the click, the HTML stored
// in LastHTML and given to the frame, and the text the viewer finally renders.
TEST_F(FormView, TheRowsDeclarationIsDrawnAsTheFormInTheHtmlWindow)
{
    historyWith(pcc3Declaration());
    window->mXMLViewClick();
    TForm_HTML* view = window->HTMLForm();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->parentWidget(), window.get());
    // This is checked before any wait, while the transform's result is still to come. "REF-7" is
    // the default reference of historyWith.
    EXPECT_EQ(shownText(view), QStringLiteral("Proszę czekać. Trwa tworzenie widoku dla REF-7."));
    EXPECT_TRUE(window->XMLToHTML()->ValidateInData());

    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(window->LastHTML().contains(QStringLiteral("Żebrowski")));
    // The source root element must be gone. Otherwise the raw declaration, which also holds the
    // name, would pass the check above.
    EXPECT_FALSE(window->LastHTML().contains(QStringLiteral("<Deklaracja")));
    // shownText has already turned CR LF into LF, so LastHTML needs the same change before the two
    // can be compared.
    EXPECT_EQ(shownText(view), QString(window->LastHTML()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // A filled LastHTML does not mean that the viewer has finished loading the page, so the
    // rendered text needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return viewText().contains(QStringLiteral("Żebrowski")); }));
    const QString text = viewText();
    for (const char* value : {"Łukasz", "87112304572", "Piotrkowska", "URZĄD SKARBOWY ŁÓDŹ-GÓRNA"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(value))) << value;
    // Seen in rendered text, a literal tag would mean that the declaration was shown as escaped
    // source and not drawn as a form.
    EXPECT_FALSE(text.contains(QStringLiteral("<PESEL>")));
    EXPECT_TRUE(messages().empty());
}

TEST_F(FormView, TheWindowIsReusedAndFreedWhenClosed)
{
    historyWith(pcc3Declaration());
    window->mXMLViewClick();
    // QPointer turns null when the object is destroyed, which lets the test tell a window that is
    // only closed from one that is freed.
    QPointer<TForm_HTML> first = window->HTMLForm();
    ASSERT_TRUE(waitForResult());
    window->mXMLViewClick();
    EXPECT_EQ(window->HTMLForm(), first.data());
    // LastHTML may still hold the first result, so the end of the second view is taken from the
    // worker count. Closing then happens with no transform running.
    ASSERT_TRUE(waitUntil([&] { return window->XMLToHTML()->RunningWorkers() == 0; }));

    first->close();
    // The main window forgets the view at once, although the object itself is deleted later
    // through the event queue.
    EXPECT_EQ(window->HTMLForm(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        // Qt holds back deferred deletions until control returns to a suitable event loop level,
        // so a test that only processes events may never see them. Sending them explicitly makes
        // the deletion happen inside this wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    EXPECT_FALSE(HTML_Form::OpenWindows().contains(nullptr));

    window->mXMLViewClick();
    ASSERT_NE(window->HTMLForm(), nullptr);
    EXPECT_TRUE(window->HTMLForm()->isVisible());
    // A count of one shows that the closed window left the list and that the new view added a
    // single entry.
    EXPECT_EQ(HTML_Form::OpenWindows().size(), 1);
}

TEST_F(FormView, ClosingTheWindowStopsTheTransformItWaitsFor)
{
    // The form's published stylesheet calls itself twice 60 levels deep: it never ends on its own.
    styles.host->putFile(fakes::kNsPath + "styl.xsl",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsl:stylesheet version=\"1.0\" "
                         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                         "<xsl:template match=\"/\"><html><xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"60\"/>"
                         "</xsl:call-template></html></xsl:template>"
                         "<xsl:template name=\"t\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
                         "<xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
                         "<xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
                         "</xsl:if></xsl:template></xsl:stylesheet>");
    // The endless stylesheet has to be in place before the click, because it takes over the
    // styl.xsl that SetUp published. Each level calls the next one twice, so a start at 60 leads
    // to about 2^60 calls at the bottom.
    historyWith(pcc3Declaration());
    window->mXMLViewClick();
    QPointer<TForm_HTML> view = window->HTMLForm();
    ASSERT_NE(view, nullptr);
    // The worker must be running here, or the close below would have nothing to stop. On failure
    // the transformer's own error text is printed.
    ASSERT_EQ(window->XMLToHTML()->RunningWorkers(), 1) << TXMLToHTML::ErrTx().toStdString();

    QTest::mouseClick(view->HTML->RxSpeedButton1, Qt::LeftButton);   // "Zamknięcie okienka"
    EXPECT_EQ(window->HTMLForm(), nullptr);
    // The transform cannot finish by itself in this time, so a count of zero shows that closing
    // the window stopped it.
    EXPECT_TRUE(waitUntil([&] { return window->XMLToHTML()->RunningWorkers() == 0; }, 20000));
    // A stopped transform must leave neither a partial result nor an error text behind.
    EXPECT_TRUE(window->LastHTML().isEmpty());
    EXPECT_EQ(window->HTMLForm(), nullptr);   // nothing came back to open it again

    // The next view, with the published stylesheet, transforms again.
    for (const QString& name : styles.cacheEntries())
        if (name.endsWith(QLatin1String(".xsl"))) QFile::remove(styles.cacheDir() + name);
    // The cached .xsl files are deleted first, because a cached copy of the endless stylesheet
    // could otherwise be used again in place of the one published here.
    styles.publishPcc3();
    window->mXMLViewClick();
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(window->LastHTML().contains(QStringLiteral("Żebrowski")));
}

TEST_F(FormView, AmpersandAndLessThanInValuesAreShownAsWritten)
{
    QString xml = pcc3Declaration();
    // The values are escaped in the XML and must be decoded exactly once on the way to the page. A
    // lost escape would make the declaration malformed, and a doubled one would show "&amp;" to
    // the reader.
    xml.replace(QStringLiteral("Piotrkowska"), QStringLiteral("Piotrkowska &amp; Wólczańska &lt;róg&gt;"));
    historyWith(xml);
    window->mXMLViewClick();
    ASSERT_TRUE(waitForResult());
    ASSERT_TRUE(waitUntil([&] { return viewText().contains(QStringLiteral("Żebrowski")); }));
    EXPECT_TRUE(viewText().contains(QStringLiteral("Piotrkowska & Wólczańska <róg>"))) << viewText().toStdString();
}

TEST_F(FormView, TheAuthorisationBlockIsSplitOffByTheProductionEngine)
{
    QString full = pcc3Declaration();
    // The block becomes the last child of the root element, directly before its closing tag.
    full.replace(QStringLiteral("</Deklaracja>"), kBlock + QStringLiteral("</Deklaracja>"));
    historyWith(full);
    QByteArray given;
    script->extract = [&](const QByteArray& in, QByteArray& out) {
        given = in;
        out = QByteArray(in).replace(kBlock.toUtf8(), QByteArray());
        return true;
    };
    window->mXMLViewClick();
    ASSERT_TRUE(waitForResult());
    // The engine must receive the whole stored declaration, block included, with no change to its
    // bytes.
    EXPECT_EQ(given, full.toUtf8());
    ASSERT_FALSE(script->madeFor.empty());
    // The flag is the factory's test argument, so false means that the last component was made for
    // production.
    EXPECT_FALSE(script->madeFor.back());
    EXPECT_TRUE(window->LastHTML().contains(QStringLiteral("Żebrowski"))) << window->LastHTML().toStdString();
}

TEST_F(FormView, AnInvalidDeclarationShowsTheValidationErrors)
{
    historyWith(QString::fromUtf8(testsupport::readFile(
        testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/sample_invalid_output.xml")))));
    window->mXMLViewClick();
    // No wait is needed, as validation runs within the click and its errors are already in the
    // frame when the call returns.
    const QString shown = shownText(window->HTMLForm());
    EXPECT_TRUE(shown.contains(QStringLiteral("Walidacja wykazała błędy."))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("PESEL")));
    // Validation failed before a transform could deliver anything, so LastHTML stays empty.
    EXPECT_TRUE(window->LastHTML().isEmpty());
}

TEST_F(FormView, WithoutAProductionEngineTheViewSaysSo)
{
    historyWith(pcc3Declaration());
    // The missing engine is reported twice: in a message box with the details, and in the view,
    // which still opens but shows only a general error.
    script->exists = false;
    window->mXMLViewClick();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("Program nie odnalazł na dysku")));
    EXPECT_EQ(shownText(window->HTMLForm()), QStringLiteral("Wystąpił nieprzewidziany błąd"));
}

TEST_F(FormView, ARowWaitingToBeSentIsShownAfterTheNotice)
{
    // Zero is a real status here and not an absent one, as the parameter is an optional. It brings
    // up the notice, but the view still opens and draws the form.
    historyWith(pcc3Declaration(), 0);
    window->mXMLViewClick();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Te dane prawdopodobnie oczekują na wysyłkę."));
    ASSERT_NE(window->HTMLForm(), nullptr);
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(window->LastHTML().contains(QStringLiteral("Żebrowski")));
}

TEST_F(FormView, AVeryLongResultIsCutWithTheNotice)
{
    // The end handler is called directly, without a worker. Of the 1200000 characters the first
    // 1000000 are kept and the notice is appended, so the stored text is longer than the limit by
    // the length of the notice.
    window->OnEndTransformProc(nullptr, QByteArray(1200000, 'a'), QString(), 0);
    EXPECT_EQ(window->LastHTML().size(), 1000000 + QStringLiteral("... Zbyt dużo danych do wyświetlenia!").size());
    EXPECT_TRUE(window->LastHTML().endsWith(QStringLiteral("a... Zbyt dużo danych do wyświetlenia!")));
    ASSERT_NE(window->HTMLForm(), nullptr);
    // An error result shows the error text.
    window->OnEndTransformProc(nullptr, "<p>x</p>", QStringLiteral("Błąd transformacji"), 1);
    // With an error the HTML passed in the same call is dropped, and the error text takes its
    // place both here and in the frame.
    EXPECT_EQ(window->LastHTML(), QStringLiteral("Błąd transformacji"));
    EXPECT_EQ(shownText(window->HTMLForm()), QStringLiteral("Błąd transformacji"));
}

TEST_F(FormView, TheFormPreviewOfAFailedGenerationOpensTheViewWithNoData)
{
    // A form without a definition cannot be generated.
    setForms({form.get()});
    window->PokazDaneWFormularzach_menuClick();
    ASSERT_NE(window->HTMLForm(), nullptr);
    EXPECT_TRUE(window->HTMLForm()->isVisible());
    // Only the beginning is compared, since details may follow the red heading.
    const QString shown = shownText(window->HTMLForm());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<font color=\"red\">Błąd przetwarzania danych wejściowych!</font><br>")))
        << shown.toStdString();
}

TEST_F(FormView, TheFormPreviewOfAGeneratedDeclarationIsDrawn)
{
    // Real generation needs the engines registered in GeneratorEngines(), which is shared state
    // outside the fixture. It is emptied again right after the click, so the generation has to be
    // complete by then; only the transform goes on afterwards.
    InstallGeneratorEngines();
    TZestawFormularzy forms;
    forms.LoadFromStrings(ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    TFormulList list;
    for (int i = 0; i < forms.Count(); ++i) list.append({forms.Items(i)->UserShortCaption(), forms.Items(i)});
    window->SetFormulList(list);
    ASSERT_NE(window->SelectedFormulData(), nullptr);
    window->PokazDaneWFormularzach_menuClick();
    GeneratorEngines() = {};
    ASSERT_NE(window->HTMLForm(), nullptr);
    EXPECT_TRUE(window->HTMLForm()->isVisible());
    ASSERT_TRUE(waitForResult()) << shownText(window->HTMLForm()).toStdString();
    EXPECT_TRUE(window->LastHTML().contains(QStringLiteral("PCC-3"))) << window->LastHTML().left(2000).toStdString();
    // The authorisation data must not reach the drawn form.
    EXPECT_FALSE(window->LastHTML().contains(QStringLiteral("DaneAutoryzujace")));
}
