/*
 * Checks the platform helpers one by one: text and number conversions, the registry store, library
 * loading, folders, calls to the UI thread, prompters and the manual clock. Conversions are
 * compared with tables of worked values, or for the code page with iconv as an independent
 * reference. Two tests depend on a set order of events: the module folder test starts its own
 * executable again as a child, and the UI thread test runs an event loop while a worker calls into
 * it. The prompter tests use a local object or the process-wide instance, which a guard replaces
 * for one scope.
 */
#include "platform/Clock.h"
#include "platform/CodePage1250.h"
#include "platform/DelphiTime.h"
#include "platform/DynLib.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "platform/UiThread.h"
#include "support/ScopedState.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <iostream>
#include <tuple>

#include <limits>
#include <iconv.h>

namespace {

// Decodes one byte with iconv to give the expected character. A byte that iconv rejects sets ok to
// false and yields an empty string, so callers must look at ok before they compare.
QString iconvDecode1250(unsigned char byte, bool* ok)
{
    // Naming the byte order keeps iconv from writing a byte order mark, which would otherwise come
    // out as an extra character. The cast to char16_t below relies on a little-endian host.
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1250");
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    *ok = r != static_cast<size_t>(-1);
    // iconv lowers outLeft by the bytes it wrote: one UTF-16 unit leaves 6 of 8, and (8 - 6) / 2
    // gives a length of 1.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), (sizeof out - outLeft) / 2);
}

} // namespace

TEST(CodePage1250, EveryByteMatchesIconv)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        bool ok = false;
        const QString expected = iconvDecode1250(static_cast<unsigned char>(b), &ok);
        const QString ours = CodePage1250::toUnicode(QByteArray(1, static_cast<char>(b)));
        if (ok) {
            EXPECT_EQ(ours, expected) << "byte " << b;
            EXPECT_EQ(CodePage1250::fromUnicode(ours), QByteArray(1, static_cast<char>(b))) << "byte " << b;
        } else {
            // Undefined in the code page: kept as the control character of the same number.
            EXPECT_EQ(ours, QString(QChar(b))) << "byte " << b;
        }
    }
}

TEST(CodePage1250, PolishTextRoundTripsAndForeignCharactersAreReported)
{
    const QString polish = QStringLiteral("Zażółć gęślą jaźń – ŻÓŁW „cytat”");
    bool lossless = false;
    const QByteArray bytes = CodePage1250::fromUnicode(polish, '?', &lossless);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(CodePage1250::toUnicode(bytes), polish);

    // The euro sign has a place in the code page, byte 0x80. The emoji has none, and although it
    // takes two UTF-16 units it must become one '?', not two. In the expected literal the '?' also
    // ends the \x80 escape, which a directly following 'b' would extend as a hex digit.
    EXPECT_EQ(CodePage1250::fromUnicode(QStringLiteral("a€😀b"), '?', &lossless), QByteArray("a\x80?b"));
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(CodePage1250::canEncode(QStringLiteral("日本")));
}

TEST(DelphiTime, SerialsAndDates)
{
    // A serial counts days from 30 December 1899, with the time of day as its fraction: 1 January
    // 1900 at 06:00 is 2 + 6/24 = 2.25. Below zero the fraction still runs forward within the day,
    // so -1.25 is one day back and then 06:00, not 18:00 two days back.
    struct Case { QDateTime dt; double serial; };
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(6, 0)), 2.25},
        {QDateTime(QDate(2026, 12, 17), QTime(12, 0)), 46373.5},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DelphiTime::fromDateTime(c.dt), c.serial) << c.dt.toString().toStdString();
        EXPECT_EQ(DelphiTime::toDateTime(c.serial), c.dt) << c.serial;
    }
}

TEST(DelphiTime, SerialsOutsideTheCalendarNameNoMoment)
{
    EXPECT_EQ(DelphiTime::toDateTime(2958465.5), QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
    EXPECT_EQ(DelphiTime::toDateTime(-693593.5), QDateTime(QDate(1, 1, 1), QTime(12, 0)));
    // The limits are the years 1 and 9999. 2958465.999999995 lies on the last day but less than
    // half a millisecond before its end, so rounding to milliseconds carries it into the year
    // 10000. 1e19 is beyond a signed 64-bit integer, and NaN and the infinities have no day number
    // at all.
    const double outside[] = {2958466.0, 2958465.999999995, -693594.0, 1e300, -1e300, 1e19,
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double serial : outside) {
        EXPECT_FALSE(DelphiTime::toDateTime(serial).isValid()) << serial;
        EXPECT_FALSE(DelphiTime::toDate(serial).isValid()) << serial;
    }
}

TEST(DelphiTime, TwoDigitYearWindow)
{
    // Window 95 in 2026: the hundred years 1931..2030.
    EXPECT_EQ(DelphiTime::expandTwoDigitYear(30, 2026), 2030);
    // 2031 would fall just past the window's last year, so 31 goes back a century; 30 and 31 mark
    // the two ends.
    EXPECT_EQ(DelphiTime::expandTwoDigitYear(31, 2026), 1931);
    EXPECT_EQ(DelphiTime::expandTwoDigitYear(0, 2026), 2000);
    EXPECT_EQ(DelphiTime::expandTwoDigitYear(99, 2026), 1999);
}

TEST(Currency, ParseAndFormatExactly)
{
    // The value is a whole number of ten-thousandths, so "12.5" becomes 125000. The separator is
    // the caller's choice, and a space between digits is skipped, as "1 234,56" shows.
    struct Case { const char* text; QChar sep; std::optional<qint64> value; };
    const Case cases[] = {
        {"0", '.', 0},
        {"12.5", '.', 125000},
        {"-3", '.', -30000},
        {"1 234,56", ',', 12345600},
        {"0.00005", '.', 1},     // half away from zero at the fifth decimal
        {"0.00004", '.', 0},
        {"0.1", '.', 1000},      // no binary rounding on the way
        {"922337203685477.5807", '.', INT64_MAX},
        {"922337203685477.5808", '.', std::nullopt},
        {"-922337203685477.5808", '.', INT64_MIN},   // one unit more below zero than above
        {"-922337203685477.5809", '.', std::nullopt},
        {"1e5", '.', std::nullopt},
        {"", '.', std::nullopt},
        {"-", '.', std::nullopt},
        {"1.2.3", '.', std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = Currency::parse(QString::fromUtf8(c.text), c.sep);
        // Once both sides are known to agree on having a value, the row's optional can be
        // dereferenced whenever parsed holds one.
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed) EXPECT_EQ(parsed->value, *c.value) << c.text;
    }
    EXPECT_EQ(Currency{125000}.toString(), QStringLiteral("12.5"));
    EXPECT_EQ(Currency{-30000}.toString(), QStringLiteral("-3"));
    EXPECT_EQ(Currency{1}.toString(), QStringLiteral("0.0001"));
    // 125050 units are 12.5050, exactly half way between two cents; the half goes away from zero,
    // on the negative side too.
    EXPECT_EQ(Currency{125050}.toFixed(2), QStringLiteral("12.51"));
    EXPECT_EQ(Currency{-125050}.toFixed(2, QLatin1Char(',')), QStringLiteral("-12,51"));
    // The extremes of the 64-bit count, rounding to zero (no "-0"), and decimals outside 0..4 clamped.
    const std::tuple<std::int64_t, int, const char*, const char*> fixed[] = {
        {INT64_MAX, 4, "922337203685477.5807", "922337203685477.5807"},
        {INT64_MIN, 4, "-922337203685477.5808", "-922337203685477.5808"},
        {INT64_MIN, 0, "-922337203685478", "-922337203685477.5808"},
        {INT64_MAX, 2, "922337203685477.58", "922337203685477.5807"},
        {-49, 2, "0.00", "-0.0049"},
        {-50, 2, "-0.01", "-0.005"},
        {0, 3, "0.000", "0"},
        {99999, 0, "10", "9.9999"},
        {123456, 9, "12.3456", "12.3456"},
        {123456, -1, "12", "12.3456"},
        {-100000, 1, "-10.0", "-10"},
    };
    for (const auto& [units, decimals, text, plain] : fixed) {
        EXPECT_EQ(Currency{units}.toFixed(decimals), QString::fromLatin1(text)) << units << " " << decimals;
        EXPECT_EQ(Currency{units}.toString(), QString::fromLatin1(plain)) << units;
    }
    // Parsing the text "0.00005" gives 1 instead, so the two ways in are not interchangeable at a
    // half.
    EXPECT_EQ(Currency::fromDouble(0.00005)->value, 0);   // halves to even, as the FPU does
}

TEST(Registry, ValuesByCaseInsensitiveKeyPaths)
{
    Registry reg;
    reg.writeString(QStringLiteral("Software\\VYRTAL\\Internet"), QStringLiteral("Settings"), QStringLiteral("x=1"));
    reg.writeInteger(QStringLiteral("Software\\VYRTAL\\Tobrin"), QStringLiteral("Count"), 42);
    EXPECT_EQ(reg.readString(QStringLiteral("software\\vyrtal\\internet"), QStringLiteral("SETTINGS")).value_or(""),
              QStringLiteral("x=1"));
    EXPECT_EQ(reg.readInteger(QStringLiteral("Software\\VYRTAL\\Tobrin"), QStringLiteral("count")).value_or(0), 42);
    // Nothing was written to this key itself; it exists because keys below it do.
    EXPECT_TRUE(reg.keyExists(QStringLiteral("Software\\VYRTAL")));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\Other")));
    EXPECT_FALSE(reg.readString(QStringLiteral("Software\\VYRTAL\\Internet"), QStringLiteral("Missing")));
    EXPECT_EQ(reg.subKeys(QStringLiteral("Software\\VYRTAL")),
              (QStringList{QStringLiteral("Internet"), QStringLiteral("Tobrin")}));
    EXPECT_TRUE(reg.deleteValue(QStringLiteral("Software\\VYRTAL\\Internet"), QStringLiteral("Settings")));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("Software\\VYRTAL\\Internet"), QStringLiteral("Settings")));
    EXPECT_TRUE(reg.deleteKey(QStringLiteral("Software\\VYRTAL")));
    // Deleting a key takes its subkeys along, here Tobrin with the Count value still in it.
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\VYRTAL\\Tobrin")));
}

TEST(Registry, MachineRootIsSeparate)
{
    // The folder is set before the machine registry is built and lies under the temporary
    // directory, which is where the write below should land.
    Registry::setMachineFolder(QDir::tempPath() + QStringLiteral("/machine"));
    Registry machine(RegistryRoot::LocalMachine);
    machine.writeString(QStringLiteral("Software\\VYRTAL\\Tobrin"), QStringLiteral("Path"), QStringLiteral("/opt/x"));
    EXPECT_FALSE(Registry().valueExists(QStringLiteral("Software\\VYRTAL\\Tobrin"), QStringLiteral("Path")));
    EXPECT_EQ(machine.readString(QStringLiteral("Software\\VYRTAL\\Tobrin"), QStringLiteral("Path")).value_or(""),
              QStringLiteral("/opt/x"));
}

TEST(DynLib, RefusesBareNamesAndMissingFiles)
{
    DynLib lib;
    // The dynamic loader would look up a bare name in its search path and could well find this
    // one, so the refusal has to come from DynLib itself.
    EXPECT_FALSE(lib.load(QStringLiteral("libc.so.6")));
    EXPECT_FALSE(lib.load(QStringLiteral("/nonexistent/lib.so")));
    EXPECT_FALSE(lib.lastError().isEmpty());
    // The symbol exists in the running process, but with no library loaded the lookup must not
    // fall back to it.
    EXPECT_EQ(lib.symbol("strlen"), nullptr);
}

TEST(Folders, FollowTheEnvironment)
{
    EXPECT_TRUE(Folders::userDataDir().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_TRUE(Folders::userDataDir().endsWith(QStringLiteral("/VYRTAL")));
    EXPECT_TRUE(QDir(Folders::userDataDir()).exists());
    EXPECT_EQ(Folders::sharedAppDataDir(), Folders::userDataDir());
    // cleanPath drops a trailing slash that TMPDIR may carry, so tempDir() is expected without
    // one.
    EXPECT_EQ(Folders::tempDir(), QDir::cleanPath(qEnvironmentVariable("TMPDIR")));
    EXPECT_EQ(Folders::programDir(), QCoreApplication::applicationDirPath());
}

// A program started by a relative name ("build/app/dravix") whose current folder then changes (the
// engine binding enters the engine's folder while the wizard runs) still finds the programs beside it.
TEST(Folders, AModuleStartedByARelativeNameIsFoundAfterTheCurrentFolderChanged)
{
    // The test plays two roles. The parent sets this variable and starts the same executable; the
    // child sees it, prints the folder and returns here, before the code that would start yet
    // another child.
    if (qEnvironmentVariableIsSet("DRAVIX_TEST_MODULE_DIR_ROLE")) {
        ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
        // The address of a function in this executable tells moduleDir which module is meant. The
        // newlines around the line set it apart from the test framework's own output, and the
        // parent searches for them as well, so a longer path with the same beginning does not
        // match.
        std::cout << "\nfolder=" << Folders::moduleDir(reinterpret_cast<const void*>(&iconvDecode1250)).toStdString()
                  << "\n" << std::flush;
        return;
    }
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // For an executable /b/app/tests the two starts are "./tests" run from /b/app and "app/tests"
    // run from /b, so the working directory below must be chosen to fit the name.
    for (const QString& start : {QStringLiteral("./") + self.fileName(),
                                 self.dir().dirName() + u'/' + self.fileName()}) {
        SCOPED_TRACE(start.toStdString());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DRAVIX_TEST_MODULE_DIR_ROLE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(start.startsWith(u'.') ? self.absolutePath() : QFileInfo(self.absolutePath()).absolutePath());
        // The filter repeats this test's own name. After a rename it has to follow, or the child
        // runs no test and prints no folder.
        child.start(start, {QStringLiteral("--gtest_filter=Folders.AModuleStartedByARelativeNameIsFoundAfterTheCurrentFolderChanged")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardOutput();
        EXPECT_TRUE(said.contains("\nfolder=" + self.absolutePath().toLocal8Bit() + "\n")) << said.toStdString();
    }
}

TEST(UiThread, WorkerCallRunsOnUiThreadAndCarriesExceptions)
{
    QThread* uiThread = QThread::currentThread();
    QThread* ranOn = nullptr;
    bool caught = false;
    // The worker makes both calls while the UI thread sits in loop.exec() below, where they are
    // carried out. An exception thrown there must reach the worker with its type intact, or the
    // catch clause would not take it.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        UiThread::call([&] { ranOn = QThread::currentThread(); });
        try {
            UiThread::call([] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    }));
    QEventLoop loop;
    // Connected before the start, so that even a worker that ends at once cannot finish unnoticed
    // and leave the loop running. The results are read only after that signal, when the worker has
    // no more to write.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_TRUE(caught);
}

TEST(ScriptedPrompter, RecordsQuestionsAndAnswersInOrder)
{
    ScriptedPrompter p;
    p.answerMessage(mb::IDNO);
    EXPECT_EQ(p.messageBox(QStringLiteral("Czy?"), QStringLiteral("UWAGA!"), mb::YESNO | mb::ICONQUESTION), mb::IDNO);
    // With the queue empty an OK/Cancel box is answered OK, while the input box and the open
    // dialog below come back as cancelled.
    EXPECT_EQ(p.messageBox(QStringLiteral("Dalej"), QStringLiteral("UWAGA!"), mb::OKCANCEL), mb::IDOK);
    EXPECT_FALSE(p.inputBox(QStringLiteral("Kod"), QStringLiteral("Podaj"), QString()).has_value());
    EXPECT_EQ(p.openFile(QStringLiteral("Otwórz"), {}, QStringLiteral("/tmp")), QString());
    p.answerFile(QStringLiteral("/dane/raport.HTML"));
    EXPECT_EQ(p.saveFile(QStringLiteral("Zapisz"), {}, QStringLiteral("/dane"), QStringLiteral("raport"), QStringLiteral("HTML")),
              QStringLiteral("/dane/raport.HTML"));
    const auto asked = p.asked();
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("UWAGA!"));
    EXPECT_EQ(asked[0].flags, mb::YESNO | mb::ICONQUESTION);
    EXPECT_EQ(asked[3].kind, QStringLiteral("open"));
    EXPECT_EQ(asked[4].kind, QStringLiteral("save"));
    // The folder and the proposed name are recorded as separate fields, and the scripted path is
    // returned unchanged.
    EXPECT_EQ(asked[4].text, QStringLiteral("/dane"));
    EXPECT_EQ(asked[4].defaultName, QStringLiteral("raport"));
    EXPECT_EQ(asked[4].defaultSuffix, QStringLiteral("HTML"));
}

// The prompter every test runs under: a dialog no test scripted fails the running test at once, naming its
// caption and text, and is answered as cancelled; a scripted prompter takes over for its scope only.
TEST(UnscriptedPrompter, AnyDialogFailsTheTestAtOnce)
{
    // EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text. The prompter
    // supplies that one, so the inner EXPECT_EQ has to hold: a wrong answer would add a second
    // failure and be reported. The inner checks below work the same way.
    EXPECT_NONFATAL_FAILURE(
        EXPECT_EQ(Prompter::instance().messageBox(QStringLiteral("Wybrany plik jest nieprawidlowy"), QStringLiteral("Błąd"),
                                                  mb::OKCANCEL),
                  mb::IDCANCEL),
        "unscripted message box shown: caption \"Błąd\", text \"Wybrany plik jest nieprawidlowy\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(Prompter::instance().inputBox(QStringLiteral("PIN"), QStringLiteral("Podaj PIN"), {})),
                            "unscripted input box shown: caption \"PIN\", text \"Podaj PIN\"");
    EXPECT_NONFATAL_FAILURE(
        EXPECT_FALSE(Prompter::instance().secretInputBox(QStringLiteral("Karta"), QStringLiteral("Podaj PIN karty"))),
        "unscripted secret input box shown: caption \"Karta\", text \"Podaj PIN karty\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Prompter::instance().openFile(QStringLiteral("Wybierz plik"), {}, QStringLiteral("/dane")), ""),
                            "unscripted open-file dialog shown: caption \"Wybierz plik\", text \"/dane\"");
    // Here the reported text is the folder and the proposed name joined, "/dane/" and "a.xml".
    EXPECT_NONFATAL_FAILURE(Prompter::instance().saveFile(QStringLiteral("Zapisz"), {}, QStringLiteral("/dane/"), QStringLiteral("a.xml")),
                            "unscripted save-file dialog shown: caption \"Zapisz\", text \"/dane/a.xml\"");
    EXPECT_NONFATAL_FAILURE(Prompter::instance().chooseFolder(QStringLiteral("Folder"), QStringLiteral("/dane")),
                            "unscripted folder dialog shown: caption \"Folder\", text \"/dane\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(Prompter::instance().findDialog(QStringLiteral("Szukaj"), {QStringLiteral("PIT-37"), true}, true)),
                            "unscripted find dialog shown: caption \"Szukaj\", text \"PIT-37\"");
    {
        auto scripted = std::make_shared<ScriptedPrompter>();
        scripted->answerMessage(mb::IDYES);
        // The guard puts the scripted prompter in place until the closing brace; the message box
        // after the block shows that the failing one is back.
        testsupport::ScopedPrompter guard(scripted);
        EXPECT_EQ(Prompter::instance().messageBox(QStringLiteral("Wysłać?"), QStringLiteral("Pytanie"), mb::YESNO), mb::IDYES);
    }
    EXPECT_NONFATAL_FAILURE(Prompter::instance().messageBox(QStringLiteral("Znowu"), QStringLiteral("Uwaga"), mb::OK),
                            "caption \"Uwaga\", text \"Znowu\"");
}

TEST(ManualClock, SleepingMovesTimeOnly)
{
    // monotonicMs() must read exactly 7000 after the sleep, so it starts from zero, and the wall
    // time moves by the same amount without a real wait.
    auto clock = std::make_shared<ManualClock>();
    const QDateTime start = clock->now();
    clock->sleepMs(7000);
    EXPECT_EQ(start.msecsTo(clock->now()), 7000);
    EXPECT_EQ(clock->monotonicMs(), 7000);
    EXPECT_EQ(clock->totalSleptMs(), 7000);
}
