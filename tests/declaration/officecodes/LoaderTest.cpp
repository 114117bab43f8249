// Loading the tax-office directory library: where it is looked for, how a missing or damaged library
// is reported (once, on the UI thread), the lists and exports bound by name and released at the end.
#include "OfficeCodesSupport.h"

#include "platform/DynLib.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <thread>

using namespace officetest;
using UrvenaLoad::TGlobalRec;

namespace {

// One place's entry without closing punctuation: the tests join entries with a comma and line
// break and put one full stop after the last.
QString missingPart(const QString& folder)
{
    return programFile() + QStringLiteral(": Brak biblioteki urzędów skarbowych: ") + QDir(folder).filePath(QStringLiteral("Urvena.D32"));
}

TEST(DirectoryLoader, AMissingLibraryIsReportedOnceNamingEveryPlaceTried)
{
    PrompterGuard prompts;
    QTemporaryDir first, second;
    // The first folder is passed twice, but the expected text names it once, so repeated places
    // must be dropped while the order is kept.
    TGlobalRec rec(QStringList{first.path(), second.path(), first.path()});
    QString error;
    EXPECT_TRUE(rec.ListaKodowUS(false, error).isEmpty());
    const QString expected = missingPart(first.path()) + QStringLiteral(",\r\n") + missingPart(second.path()) + u'.';
    EXPECT_EQ(error, expected);
    const auto asked = prompts.prompter->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
    EXPECT_EQ(asked[0].text, expected);

    // Never again: later lookups answer empty at once, without a box or a text.
    EXPECT_TRUE(rec.DajKodUSWgNazwyUSWS(QStringLiteral("URZĄD SKARBOWY W BOLESŁAWCU"), false, error).isEmpty());
    // The variable still held the first failure's text, so this also shows that a later lookup
    // clears it.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(rec.TabWyboru_USNazwaWS(false, error).empty());
    EXPECT_EQ(rec.ileRek_USNaczelnikWS(false, error), 0);
    // The prompter keeps all boxes since the start of the test, so 1 means the three lookups above
    // added none.
    EXPECT_EQ(prompts.prompter->asked().size(), 1u);
    EXPECT_TRUE(rec.Tried());
    EXPECT_FALSE(rec.Loaded());
}

// The first call asks for silence and gets the text without a box. That uses up the single report:
// the second call allows a box, yet gets neither box nor text.
TEST(DirectoryLoader, ASilentFirstFailureKeepsLaterLookupsQuiet)
{
    PrompterGuard prompts;
    QTemporaryDir none;
    TGlobalRec rec(QStringList{none.path()});
    QString error;
    EXPECT_TRUE(rec.ListaUS(true, error).isEmpty());
    EXPECT_EQ(error, missingPart(none.path()) + u'.');
    EXPECT_TRUE(rec.ListaUS(false, error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(prompts.prompter->asked().empty());
}

TEST(DirectoryLoader, ADamagedLibraryIsALoadErrorForItsPath)
{
    PrompterGuard prompts;
    QTemporaryDir damaged, none;
    // The file begins with the ELF mark but continues as plain text, so it exists and cannot be
    // loaded. The literal is split because the E would otherwise be read as part of the hex
    // escape.
    testsupport::writeFile(QDir(damaged.path()).filePath(QStringLiteral("Urvena.D32")), "\x7f" "ELF to nie jest biblioteka");
    TGlobalRec rec(QStringList{damaged.path(), none.path()});
    QString error;
    EXPECT_TRUE(rec.ListaKodowUS(true, error).isEmpty());
    // A damaged file does not end the search: the next folder is tried too, and both entries
    // arrive in one text, each with its own wording.
    EXPECT_EQ(error, programFile() + QStringLiteral(": Błąd ładowania biblioteki urzędów skarbowych: ") +
                         QDir(damaged.path()).filePath(QStringLiteral("Urvena.D32")) + QStringLiteral(",\r\n") +
                         missingPart(none.path()) + u'.');
}

TEST(DirectoryLoader, NeverLooksInTheCurrentFolder)
{
    QTemporaryDir current;
    // A loadable library is put in the current folder, so a lookup that searched there would
    // succeed and fail the test.
    folderWithLibrary(current, QStringLiteral(FAKE_URVENA_PATH));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    const QStringList folders = UrvenaLoad::DefaultFolders();
    TGlobalRec rec;
    QString error;
    const bool loaded = rec.LoadLib(true, error);
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is removed.
    QDir::setCurrent(before);
    // The test program's own folder (module and executable are one here) is the only place.
    EXPECT_EQ(folders, QStringList{QFileInfo(programFile()).absolutePath()});
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(error.contains(current.path())) << error.toStdString();
}

TEST(DirectoryLoader, TheLibraryFoundInTheSecondPlaceServesEveryExportAndItsListsAreReleased)
{
    QTemporaryDir none, dir;
    const QString folder = folderWithLibrary(dir, QStringLiteral(FAKE_URVENA_PATH));
    DynLib probe;   // the same library instance, to ask it how many lists are still out
    // The probe outlives the binding in the inner block, so the counter can still be read after
    // the binding is destroyed.
    ASSERT_TRUE(probe.load(QDir(folder).filePath(QStringLiteral("Urvena.D32"))));
    const auto liveLists = probe.function<int32_t (*)()>("FakeUrvena_LiveLists");
    ASSERT_NE(liveLists, nullptr);
    {
        auto rec = std::make_unique<TGlobalRec>(QStringList{none.path(), folder});
        QString error;
        // The code list is exported under its other name only.
        EXPECT_EQ(rec->ListaKodowUS(false, error),
                  (QStringList{QStringLiteral("URZĄD SKARBOWY W TORUNIU=0415"), QStringLiteral("URZĄD SKARBOWY W ZAKOPANEM=1218")}));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(rec->ListaUS(false, error).size(), 5);
        // The repeated call matters for the count below: a list left unreleased by it would make
        // that 3 instead of 2.
        EXPECT_EQ(rec->ListaUS(false, error).size(), 5);
        EXPECT_EQ(rec->ileRek_USNazwaWS(false, error), 3);
        const auto table = rec->TabWyboru_USNazwaWS(false, error);
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table[0].o, QStringLiteral("Urzędy skarbowe"));
        EXPECT_EQ(table[2].w, QStringLiteral("URZĄD SKARBOWY W ZAKOPANEM"));
        EXPECT_EQ(rec->TabWyboru_USNaczelnikWS(false, error).size(), 2u);
        EXPECT_EQ(rec->DajKodUSWgNazwyUSWS(QStringLiteral("URZĄD SKARBOWY W TORUNIU"), false, error), QStringLiteral("0415"));
        EXPECT_EQ(rec->DajKodUSWgNazwyNaczelnikaUSWS(QStringLiteral("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"), false, error),
                  QStringLiteral("0202"));
        // The fake library answers an unknown name with null, which must arrive here as an empty
        // string.
        EXPECT_TRUE(rec->DajKodUSWgNazwyUSWS(QStringLiteral("NIEZNANY"), false, error).isEmpty());
        EXPECT_EQ(liveLists(), 2);   // the code list and the directory's lines are kept
    }
    // The binding was destroyed at the end of the block, and both lists it kept must have gone
    // with it.
    EXPECT_EQ(liveLists(), 0);
}

TEST(DirectoryLoader, AFailureMetOnAWorkerIsShownOnTheUiThread)
{
    PrompterGuard prompts;
    QTemporaryDir none;
    TGlobalRec rec(QStringList{none.path()});
    // Written by the worker and polled by the main thread, hence atomic.
    std::atomic<bool> done{false};
    QString error;
    // The main thread keeps processing events while the worker runs, since the box has to be shown
    // there; joining at once would leave nobody to serve it.
    std::thread worker([&] {
        rec.ListaKodowUS(false, error);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joining comes before error is read, because the worker writes that plain string.
    worker.join();
    ASSERT_EQ(prompts.prompter->threads.size(), 1u);
    // The application object lives on the UI thread, so its thread is the one the box must have
    // been recorded on.
    EXPECT_EQ(prompts.prompter->threads[0], QCoreApplication::instance()->thread());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
