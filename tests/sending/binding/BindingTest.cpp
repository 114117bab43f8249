// The engine binding: which engine it binds, the version check, damaged libraries, and a document
// queued through the bound functions being the one the wizard shows and sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "../wizard/WizardSupport.h"
#include "platform/Registry.h"
#include "sending/binding/UEDeklaracje.h"
#include "support/TestSupport.h"

using namespace fakes;
using namespace wizardtest;

namespace {

// An engine library installed as Tobrin.dll in a folder named by the registry.
class InstalledEngine {
public:
    // Without contents the working fake engine is copied in; with contents the file is written as
    // given, which is how a damaged library is made. The folder member is created before this body
    // runs, so the path is ready.
    explicit InstalledEngine(const QByteArray& contents = {})
    {
        const QString file = dir.filePath(TEDeklaracje::TobrinName);
        if (contents.isEmpty()) QFile::copy(QStringLiteral(DRAVIX_FAKE_ENGINE), file);
        else testsupport::writeFile(file, contents);
        Registry().writeString(TEDeklaracje::TobrinKey, QStringLiteral("Path"), dir.path());
    }
    // The registry value goes first and the folder after it. Declare the component after this
    // object, so that it is destroyed before the library's folder is removed.
    ~InstalledEngine() { Registry().deleteValue(TEDeklaracje::TobrinKey, QStringLiteral("Path")); }
    QTemporaryDir dir{testsupport::scratchRoot() + QStringLiteral("/tobrin-XXXXXX")};
};

// Reads the log kept inside the bound library, one call a line. The result is empty when the bound
// module has no such export, as with the program's own functions.
QString calls(const TEDeklaracje& e)
{
    using Fn = const char* (*)();
    auto fn = e.Library().function<Fn>("FakeEngineCalls");
    return fn ? QString::fromUtf8(fn()) : QString();
}

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEDeklaracje::SetVersionReader([](const QString&) { return QStringLiteral("1.2.0.0"); });
    }
    void TearDown() override { TEDeklaracje::SetVersionReader(nullptr); }
    Environment env;
    QWidget owner;
};

} // namespace

// The log proves the order of calls: the queue is cleared with a null id, the document added, the
// wizard shown, and the status read offline with the id that AddXML returned. That id, ?FAKE1, is
// then replaced by REF-FAKE from the status answer.
TEST_F(BindingTest, InstalledEngineLibraryIsPreferred)
{
    InstalledEngine engine;
    TEDeklaracje e;
    e.SetWinControl(&owner);
    // Binding a library from another folder must leave the current folder as it was.
    const QString before = QDir::currentPath();
    QString ref, txt, answer;
    EXPECT_TRUE(e.WizardExecute("<a/>", {}, ref, txt, false, answer, QStringLiteral("Tytuł")));
    EXPECT_FALSE(e.IsOwnModule());
    EXPECT_EQ(ref, QStringLiteral("REF-FAKE"));
    EXPECT_EQ(txt, QStringLiteral("przyjęte przez atrapę"));
    EXPECT_EQ(calls(e), QStringLiteral("RemoveXML (null)\nAddXML Tytuł <a/>\nShowWizardNew 0 4\nGetStatus ?FAKE1 0\n"));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_FALSE(e.StatusOnLine);
}

TEST_F(BindingTest, OldOrUnreadableVersionGivesTheMessage)
{
    InstalledEngine engine;
    for (const QString version : {QStringLiteral("1.1.9.9"), QString()}) {
        SCOPED_TRACE(version.toStdString());
        // The prompter collects messages over both passes, so it is cleared for the count of one
        // to hold.
        env.prompter->clear();
        // The version is captured by value because the reader stays set after the loop variable is
        // gone.
        TEDeklaracje::SetVersionReader([version](const QString&) { return version; });
        TEDeklaracje e;
        e.SetWinControl(&owner);
        QString ref, txt, answer;
        EXPECT_FALSE(e.WizardExecute("<a/>", {}, ref, txt, false, answer, {}));
        const auto asked = env.prompter->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, QStringLiteral("Wymagana wersja Tobrin to 1.2.0.0, a zainstalowana to ") + version);
        EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
        EXPECT_FALSE(calls(e).contains(QStringLiteral("ShowWizardNew")));
    }
}

// A failed load is reported once and does not stop the work: StartLib still succeeds with the
// program's own exports. The error number is left out of the comparison.
TEST_F(BindingTest, DamagedLibraryGivesOneBoxAndTheOwnExportsServe)
{
    InstalledEngine engine("this is not a library at all");
    TEDeklaracje e;
    EXPECT_TRUE(e.StartLib());
    EXPECT_TRUE(e.IsOwnModule());
    const auto asked = env.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Wystąpił błąd nr "))) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains(engine.dir.filePath(TEDeklaracje::TobrinName)));
    EXPECT_EQ(asked[0].flags, mb::OK | mb::ICONERROR);
}

TEST_F(BindingTest, StatusIsReadOnlyForAQueuedDocument)
{
    InstalledEngine engine;
    TEDeklaracje e;
    e.SetWinControl(&owner);
    ASSERT_TRUE(e.StartLib());
    // The switch lives in the loaded library, so it can be set only after StartLib. From then on
    // AddXML returns 0, and WizardExecute must stop before it shows the wizard or asks for a
    // status.
    e.Library().function<void (*)(int)>("FakeEngineQueueFails")(1);
    QString ref, txt, answer;
    EXPECT_FALSE(e.WizardExecute("<a/>", {}, ref, txt, false, answer, {}));
    const QString c = calls(e);
    EXPECT_FALSE(c.contains(QStringLiteral("ShowWizardNew")));
    EXPECT_FALSE(c.contains(QStringLiteral("GetStatus")));
    EXPECT_TRUE(ref.isEmpty());
}

// The registry names the folder as ".", and a loadable engine lies in the current folder. A
// relative path must still give no library, so the own exports are bound.
TEST_F(BindingTest, LibraryInTheCurrentFolderIsNeverLoaded)
{
    QTemporaryDir here(testsupport::scratchRoot() + QStringLiteral("/cwd-XXXXXX"));
    QFile::copy(QStringLiteral(DRAVIX_FAKE_ENGINE), here.filePath(TEDeklaracje::TobrinName));
    const QString before = QDir::currentPath();
    QDir::setCurrent(here.path());
    Registry().writeString(TEDeklaracje::TobrinKey, QStringLiteral("Path"), QStringLiteral("."));
    TEDeklaracje e;
    EXPECT_TRUE(e.GetDLLPath(TEDeklaracje::TobrinName).isEmpty());
    EXPECT_TRUE(e.StartLib());
    EXPECT_TRUE(e.IsOwnModule());
    Registry().deleteValue(TEDeklaracje::TobrinKey, QStringLiteral("Path"));
    // Leaves the temporary folder before its object removes it.
    QDir::setCurrent(before);
}

// Runs the real wizard against a local ministry and checks that the document given to
// WizardExecute is the one listed, signed and sent.
TEST_F(BindingTest, DocumentQueuedThroughTheOwnExportsIsTheOneTheWizardShowsAndSends)
{
    FakeMinistry fake([] {
        FakeMinistry::Options o = ministryOptions();
        o.acceptAfterPolls = 0;
        return o;
    }());
    MinistrySettings settings(fake);
    const QByteArray full = pitDeclarationWithBlock("BOUND-DOC");
    // Replaces signing by copying the finished document into each queued item, so no certificate
    // is involved.
    wizardseams::SetQueueSigner([full](TXMLDataList& list) {
        for (int i = 0; i < list.Count(); ++i) list.Items(i)->FSignedData = full;
        return true;
    });
    QString shown;
    QTimer driver;
    // WizardExecute blocks in a modal loop, so the timer works the wizard from inside it. A tick
    // that finds no wizard does nothing; on the data page it notes the listed title before
    // signing, and on the signed page it sends.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TWendra_Form*>(QApplication::activeModalWidget());
        if (!form) return;
        if (form->ActivePage() == TWendra_Form::pgData) {
            shown = form->DataList()->count() ? form->DataList()->item(0)->text() : QStringLiteral("(pusto)");
            form->Podpisz();
        } else if (form->ActivePage() == TWendra_Form::pgSigned) {
            form->Wyslij();
        }
    });
    driver.start(20);
    TEDeklaracje e;
    e.SetWinControl(&owner);
    e.NoWaitForStatus = true;
    QString ref, txt, answer;
    const bool ok = e.WizardExecute(full, {}, ref, txt, false, answer, QStringLiteral("Zeznanie PCC-3"));
    EXPECT_TRUE(e.IsOwnModule());
    EXPECT_TRUE(ok);
    EXPECT_EQ(shown, QStringLiteral("Zeznanie PCC-3"));
    const auto reqs = fake.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].operation, "sendUnsignDocument");
    EXPECT_NE(reqs[0].document.find("BOUND-DOC"), std::string::npos);
    EXPECT_FALSE(ref.isEmpty());
    // Ids from the queue start with "?", so this shows that the ministry's reference has replaced
    // the temporary one.
    EXPECT_FALSE(ref.startsWith(u'?'));
    EXPECT_EQ(txt.toStdString(), ministryStatusText(200));
    // The next status query of the component reads only the queue.
    int status = 0;
    QString opis, http, upo;
    // The unchanged request count below proves that this answer came without another call to the
    // ministry.
    EXPECT_TRUE(e.GetStatus(ref, status, opis, http, upo));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fake.requestCount(), reqs.size());
}
