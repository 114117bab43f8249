// Office codes from names as users type them: the carried code schemas, the directory library, a code
// written into the name, the user's choice; and the tools' view of it.
#include "OfficeCodesSupport.h"

#include "declaration/generator/GeneratorSupport.h"
#include "declaration/officecodes/UKodyUS.h"
#include "declaration/officecodes/UWypelnijUPO_Impl.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "platform/CodePage1250.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <atomic>
#include <thread>

using namespace officetest;

namespace {

// Reads a schema from the source tree by a path built in at compile time, so the result does not
// depend on the folder the tests start in. The lookup functions take the whole schema text, hence
// the decoding to a QString here.
QString carriedSchema(const char* file)
{
    return QString::fromUtf8(testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/resources/xsdfiles/") + QLatin1String(file)));
}

// Both carried lists answer the same questions but hold their data differently. In the heads list
// a code leads to a name; in the offices list the same lookup yields the bare code, while a name
// leads to its code.
TEST(CodeSchemas, EnumerationsOfBothForms)
{
    const QString valueForm = carriedSchema("KodyNaczelnikowUrzedowSkarbowych_v3-0E.xsd");
    const QString documented = carriedSchema("KodyUrzedowSkarbowych_v3-0E.xsd");
    using namespace UWypelnijUPO_Impl;
    EXPECT_EQ(DajNazweNaczelnikaUS(QStringLiteral("0202"), valueForm), QStringLiteral("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    EXPECT_EQ(DajPelnyKodNaczelnikaUS(QStringLiteral("0202"), valueForm),
              QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    // In the offices list the enumeration gives just the code, so neither lookup has a name to
    // add: both return "0202" with no " - " part.
    EXPECT_EQ(DajNazweNaczelnikaUS(QStringLiteral("0202"), documented), QStringLiteral("0202"));
    EXPECT_EQ(DajPelnyKodNaczelnikaUS(QStringLiteral("0202"), documented), QStringLiteral("0202"));
    // Case and repeated blanks do not matter, and a name may be cut short as long as one office
    // fits. "URZĄD SKARBOWY W STARGARDZIE" leads to 3214, but "URZĄD SKARBOWY W" fits many offices
    // and gives an empty code instead of the first match.
    const struct { const char* name; const char* code; } names[] = {
        {"Urząd Skarbowy w Bolesławcu", "0202"},
        {"URZĄD  SKARBOWY W  BOLESŁAWCU", "0202"},
        {"pierwszy urząd skarbowy łódź-górna", "1010"},
        {"URZĄD SKARBOWY W STARGARDZIE", "3214"},          // the start of one office's name
        {"URZĄD SKARBOWY W", ""},                           // the start of many
        {"PIERWSZY URZĄD SKARBOWY ŁÓDŹ", ""},               // ŁÓDŹ-BAŁUTY, ŁÓDŹ-GÓRNA, ...
        {"URZĄD SKARBOWY NA KSIĘŻYCU", ""},
    };
    for (const auto& c : names)
        EXPECT_EQ(DajKodUrzedu(QString::fromUtf8(c.name), documented), QString::fromLatin1(c.code)) << c.name;
    // The search by name does not work on the heads list: even a name that list contains, found
    // above for 0202, gives an empty code.
    EXPECT_EQ(DajKodUrzedu(QStringLiteral("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"), valueForm), QString());
    // Schema bytes: UTF-8 when they are UTF-8 throughout, else Windows-1250 (whose "ÓŁ" looks like one
    // UTF-8 sequence).
    const QString text = QStringLiteral("<xsd:documentation>KOŚCIÓŁ URZĄD ZESPÓŁ</xsd:documentation>");
    // The same text in two encodings must decode alike. In Windows-1250 "ÓŁ" is the bytes D3 A3,
    // which also form a valid two-byte UTF-8 sequence, so one such pair proves nothing. Ś is the
    // single byte 8C there, which cannot start a UTF-8 character, and that settles the choice for
    // the whole text.
    EXPECT_EQ(DecodeSchemaBytes(text.toUtf8()), text);
    EXPECT_EQ(DecodeSchemaBytes(CodePage1250::fromUnicode(text)), text);
    EXPECT_EQ(DecodeSchemaBytes("ASCII only"), QStringLiteral("ASCII only"));
}

// The word must have exactly four digits, so 101 and 10101 do not count. After other words a code
// at the very end is not taken, yet a text that is nothing but the code is. Shorter numbers before
// it are passed over: "12 ul. 1010 Łódź" gives 1010. Two codes in one text give none.
TEST(CodeInName, TheFirstFourDigitWordFollowedByABlank)
{
    const struct { const char* text; const char* code; } cases[] = {
        {"1010 PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA", "1010"},
        {"  1010 URZĄD", "1010"},
        {"1010", "1010"},
        {" 1010 ", "1010"},
        {"URZĄD SKARBOWY 1010", ""},
        {"1010 URZĄD 0202 SKARBOWY", ""},
        {"101 URZĄD", ""},
        {"10101 URZĄD", ""},
        {"12 ul. 1010 Łódź", "1010"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractKodUS(QString::fromUtf8(c.text)), QString::fromLatin1(c.code)) << c.text;
    EXPECT_TRUE(IskodUS(QStringLiteral("0202")));
    // "A202" and " 202" are four characters long, so length alone is not enough: the four must be
    // digits, with no blank trimmed away first.
    for (const char* bad : {"202", "02020", "A202", " 202", ""}) EXPECT_FALSE(IskodUS(QString::fromLatin1(bad))) << bad;
}

// The cache is keyed by a reduced form of the name, and the first code stored under a key stays.
// Code that wants to correct an entry cannot do it by storing again.
TEST(CodeCache, WritingsThatDifferInCaseOrBlanksShareOneEntryThatIsNeverReplaced)
{
    TKodyUS cache;
    cache.SetKod(QStringLiteral("Urząd Skarbowy w Bolesławcu"), QStringLiteral("0202"));
    EXPECT_EQ(cache.GetKod(QStringLiteral("URZĄD SKARBOWY W  BOLESŁAWCU")), QStringLiteral("0202"));
    // This writing has no blanks at all and still meets the entry stored above, so blanks are
    // dropped from the key and not merely collapsed. The 9999 is ignored and the next lookup still
    // gives 0202.
    cache.SetKod(QStringLiteral("URZĄDSKARBOWYWBOLESŁAWCU"), QStringLiteral("9999"));
    EXPECT_EQ(cache.GetKod(QStringLiteral("urząd skarbowy w bolesławcu")), QStringLiteral("0202"));
    // An empty name or an empty code is not stored. Of the four SetKod calls in this test one
    // leaves an entry.
    cache.SetKod(QString(), QStringLiteral("1010"));
    cache.SetKod(QStringLiteral("Nazwa"), QString());
    EXPECT_EQ(cache.Count(), 1);
}

// The generator with one form whose field 5 names the office.
class OfficeResolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Collects the lines the generator reports, so that tests can look for warnings and for
        // their absence. A generator made inside a test needs this handler set again.
        g.OnAddRaport = [this](QObject*, const QString& line) { report << line; };
    }
    // Makes a new form on every call and keeps it in forms. The vector owns the forms through
    // pointers, so a reference returned earlier stays valid when later calls make the vector grow.
    TFormulData& formNaming(const QString& name)
    {
        forms.push_back(gentest::form(QStringLiteral("PCC-3"), {QStringLiteral("P5=")}));
        forms.back()->GetField(QStringLiteral("5"), false)->SetAsString(name);
        // The short caption is part of the question about an empty office name, where it appears
        // as "PCC-3 (6)".
        forms.back()->SetShortCaption(QStringLiteral("PCC-3 (6)"));
        return *forms.back();
    }
    // Silent by default, so a test has to pass false to let questions be asked. The last argument
    // picks the spouse instead of the taxpayer. As the form is new each time, an answer repeated
    // without a question can come only from what g remembers.
    QString resolve(const QString& name, bool silent = true) { return g.CzytajKodUS(&formNaming(name), QStringLiteral("5"), silent, false); }
    // A generation prepared for the form, with the program's code schemas and a scripted engine that
    // calls the formula functions.
    bool prepare(TFormulData& form)
    {
        // The engine factories are shared by the whole process. They are set just for this
        // generation and cleared right after it, before the result is checked, so that a failure
        // here does not leave the stubs in place for other tests.
        GeneratorEngines().MakeModel = [] { return std::make_unique<TXSDXMLGenModel>(); };
        GeneratorEngines().MakeScriptEngine = [] { return std::make_unique<gentest::ScriptStub>(); };
        g.SetMainFormulDataToXML(&form);
        g.AddDigX(QStringLiteral("PCC-3"), gentest::definition(QStringLiteral("schemat.xsd"), QString(), {}));
        // The script stub is made during this call, so a test may fetch it with ScriptStub::last()
        // only after prepare has returned.
        const bool prepared = g.CreateXSDXML(false, true);
        GeneratorEngines() = {};
        EXPECT_TRUE(prepared) << g.ListaBledowXML().join(u'\n').toStdString();
        return prepared;
    }

    // One generator serves a whole test, and the codes it remembers carry over from one resolve
    // call to the next. Tests of remembering rely on that; tests that need a clean start make a
    // generator of their own.
    TDataXSDXML g;
    std::vector<std::unique_ptr<TFormulData>> forms;
    QStringList report;
};

// Without the library a name can still be found in the carried schemas, where a street after the
// name does no harm. A code, alone or at the head of a name, cannot be confirmed: it is used as
// written and a warning is reported.
TEST_F(OfficeResolution, WithoutTheLibraryNamesComeFromTheCarriedSchemasAndCodesAreTakenUnchecked)
{
    const struct { const char* name; const char* code; bool unchecked; } cases[] = {
        {"PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA", "1010", false},
        {"Pierwszy  urząd skarbowy Łódź-Górna", "1010", false},
        {"PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA, ul. Wólczańska 1", "1010", false},
        {"1010 PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA", "1010", true},
        {"1010", "1010", true},
        {"ABCD", "", false},   // not a code: it is not taken unchecked
        {"URZĄD SKARBOWY NA KSIĘŻYCU", "", false},
    };
    for (const auto& c : cases) {
        // An empty folder as the place to look guarantees that no library is found. It is declared
        // before the guard and so outlives it.
        QTemporaryDir none;
        GlobalRecGuard library(QStringList{none.path()});
        report.clear();
        // A generator for each case: the first three cases are writings of one office, and a code
        // remembered from one could answer for the next.
        TDataXSDXML fresh;
        fresh.OnAddRaport = g.OnAddRaport;
        TFormulData& form = formNaming(QString::fromUtf8(c.name));
        EXPECT_EQ(fresh.CzytajKodUS(&form, QStringLiteral("5"), true, false), QString::fromLatin1(c.code)) << c.name;
        const QString text = report.join(u'\n');
        const QString warning = QStringLiteral("Poprawność kodu: \"%1\" nie została sprawdzona!").arg(QString::fromLatin1(c.code));
        // Checked in both directions: the warning must appear for the two cases with a code in
        // them and must be absent from the others, including those that give no code.
        EXPECT_EQ(text.contains(warning), c.unchecked) << c.name << ": " << text.toStdString();
        if (c.unchecked) {
            EXPECT_TRUE(text.contains(QStringLiteral("Brak biblioteki urzędów skarbowych: ") + QDir(none.path()).filePath(QStringLiteral("Urvena.D32"))));
            // Remembering an unconfirmed code would let it pass later as a known answer, without
            // the warning.
            EXPECT_EQ(fresh.KodyUS(false).Count(), 0);   // taken as written, not remembered
        }
    }
}

TEST_F(OfficeResolution, ANameOnlyTheDirectoryLibraryKnowsGetsItsCodeFromIt)
{
    QTemporaryDir dir;
    GlobalRecGuard library(QStringList{folderWithLibrary(dir, QStringLiteral(REAL_URVENA_PATH))});
    const QString name = QStringLiteral("URZĄD SKARBOWY W BOLESŁAWCU UL. ARMII KRAJOWEJ 12");
    // The carried schemas alone do not resolve this name with its street. That makes the next
    // check meaningful: the 0202 can only have come from the library.
    EXPECT_EQ(g.DajKodUrzedu(name), QString());
    EXPECT_EQ(resolve(name), QStringLiteral("0202"));
    // Unlike a code taken unchecked, an answer found in the library is remembered under the name
    // as typed.
    EXPECT_EQ(g.KodyUS(false).GetKod(name), QStringLiteral("0202"));
    // A code confirmed by the library's code list is taken without a warning.
    EXPECT_EQ(resolve(QStringLiteral("1010")), QStringLiteral("1010"));
    EXPECT_FALSE(report.join(u'\n').contains(QStringLiteral("Poprawność kodu")));
}

// A directory line counts only when the parts to be compared are filled in. If empty parts were
// taken as matching, the second office would be found by its name alone.
TEST_F(OfficeResolution, DirectoryLinesMatchOnlyOnFilledNameTownAndPostalCode)
{
    QTemporaryDir dir;
    GlobalRecGuard library(QStringList{folderWithLibrary(dir, QStringLiteral(FAKE_URVENA_PATH))});
    // The first text carries name, postal code and town and gives 0415. The third has them all
    // too, but its line offers no code to return. The last is itself a code and is confirmed by
    // the code list instead of a directory line.
    const struct { const char* name; const char* code; } cases[] = {
        {"Urząd Skarbowy ul. Leśna 5 87-100 Toruń", "0415"},
        {"Drugi Urząd Skarbowy ul. Polna 1", ""},                        // its postal code and town are empty
        {"Trzeci Urząd Skarbowy ul. Krótka 2 11-111 Krótkowo", ""},      // its line has no code field
        {"0415", "0415"},                                                // in the library's code list
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(QString::fromUtf8(c.name)), QString::fromLatin1(c.code)) << c.name;
}

// The questions come in a fixed order: first a box to confirm, then the list, and the choice is
// remembered under the typed name. Where no list handler is set, the code is asked for in an input
// box instead.
TEST_F(OfficeResolution, TheUserIsAskedThenChoosesFromTheDirectoryAndIsNotAskedAgain)
{
    QTemporaryDir dir;
    GlobalRecGuard library(QStringList{folderWithLibrary(dir, QStringLiteral(FAKE_URVENA_PATH))});
    QStringList boxes, listCaptions;
    QList<QStringList> lists;
    // Captured by reference, so changing it later changes what the same handler answers.
    int boxAnswer = mb::IDCANCEL;
    g.OnMessageBox = [&](QObject*, const QString& text, const QString& caption, int flags) {
        boxes << caption + u'|' + text;
        EXPECT_EQ(flags, mb::OKCANCEL | mb::ICONINFORMATION);
        return boxAnswer;
    };
    g.OnListboxSelectItem = [&](QObject*, const QString& caption, const QString& find, const QStringList& list, quint8 kind,
                                QString& selected, int def) {
        listCaptions << caption;
        lists << list;
        EXPECT_TRUE(find.isEmpty());
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(def, -1);
        // Picks the second entry, URZĄD SKARBOWY W ZAKOPANEM, whose code 1218 is expected below.
        // Taking the second shows that the choice is used and not simply the head of the list.
        selected = list.value(1);
        return 1;
    };
    const QString name = QStringLiteral("Urząd w górach");
    EXPECT_EQ(resolve(name, false), QString());   // cancelled: nothing more is asked
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Tworzenie danych do wysłania ...|Program nie potrafi rozpoznać Urzędu Skarbowego wg. "
                                       "wpisanej nazwy:\n\n\"Urząd w górach\".\n\nPo naciśnięciu [OK] pojawi się lista "
                                       "Urzędów Skarbowych.\nProszę wybrać właściwy Urząd Skarbowy."));
    EXPECT_TRUE(listCaptions.isEmpty());

    // The refusal was not remembered: the same name brings up the box again, and this time the
    // list follows.
    boxAnswer = mb::IDOK;
    EXPECT_EQ(resolve(name, false), QStringLiteral("1218"));
    EXPECT_EQ(listCaptions, QStringList{QStringLiteral("Wybór Urzędu Skarbowego")});
    EXPECT_EQ(lists.value(0), (QStringList{QStringLiteral("URZĄD SKARBOWY W TORUNIU"), QStringLiteral("URZĄD SKARBOWY W ZAKOPANEM")}));
    // Other case, same cache entry. The code comes back with no third box, which the count of two
    // confirms: one cancelled, one accepted.
    EXPECT_EQ(resolve(QStringLiteral("URZĄD W GÓRACH"), false), QStringLiteral("1218"));
    EXPECT_EQ(boxes.size(), 2);

    // An empty name: the question names the form and the addressee.
    g.OnListboxSelectItem = {};
    // Emptied so that the check at the end covers just this part: with the list handler removed,
    // the input box is used directly and no message box comes before it.
    boxes.clear();
    int asked = 0;
    g.OnInputBox = [&](QObject*, const QString& caption, const QString& label, const QString& def) {
        ++asked;
        EXPECT_EQ(caption, QStringLiteral("Wprowadź kod Urzędu Skarbowego Urząd nad morzem"));
        EXPECT_EQ(label, QStringLiteral("Kod Urzędu Skarbowego:"));
        EXPECT_TRUE(def.isEmpty());
        return QStringLiteral("4321");
    };
    EXPECT_EQ(resolve(QStringLiteral("Urząd nad morzem"), false), QStringLiteral("4321"));
    // The typed code 4321 is remembered like a chosen one, so the second call does not raise the
    // count of questions above one.
    EXPECT_EQ(resolve(QStringLiteral("Urząd nad morzem"), false), QStringLiteral("4321"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes.isEmpty());
}

// Two flags decide the wording. The question for an office names the form and then whose office is
// meant; the question for a head of office leaves the form out and names the taxpayer or the
// spouse twice.
TEST_F(OfficeResolution, AnEmptyNameIsAskedForWithTheFormAndTheAddressee)
{
    const struct { bool head, spouse; const char* text; } cases[] = {
        {false, false, "Nie wpisano nazwy Urzędu Skarbowego PCC-3 (6). Po naciśnięciu [OK] pojawi się lista Urzędów "
                       "Skarbowych.\nProszę wybrać Urząd Skarbowy podatnika."},
        {false, true, "Nie wpisano nazwy Urzędu Skarbowego PCC-3 (6). Po naciśnięciu [OK] pojawi się lista Urzędów "
                      "Skarbowych.\nProszę wybrać Urząd Skarbowy małżonka."},
        {true, false, "Nie wpisano nazwy Naczelnika Urzędu Skarbowego podatnika. Po naciśnięciu [OK] pojawi się lista "
                      "Naczelników Urzędów Skarbowych.\nProszę wybrać Naczelnika Urzędu Skarbowego podatnika."},
        {true, true, "Nie wpisano nazwy Naczelnika Urzędu Skarbowego małżonka. Po naciśnięciu [OK] pojawi się lista "
                     "Naczelników Urzędów Skarbowych.\nProszę wybrać Naczelnika Urzędu Skarbowego małżonka."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList boxes;
        int lists = 0;
        TDataXSDXML fresh;
        fresh.OnMessageBox = [&](QObject*, const QString& text, const QString& caption, int) {
            EXPECT_EQ(caption, QStringLiteral("Tworzenie danych do wysłania ..."));
            boxes << text;
            return mb::IDCANCEL;
        };
        // Present only to be counted. With a list handler in place, a count of zero shows that
        // cancelling the box stops the exchange, not that there was no list to show.
        fresh.OnListboxSelectItem = [&](QObject*, const QString&, const QString&, const QStringList&, quint8, QString&, int) {
            ++lists;
            return -1;
        };
        TFormulData& form = formNaming(QString());
        const QString code = c.head ? fresh.CzytajKodNaczelnikaUS(&form, QStringLiteral("5"), c.spouse)
                                    : fresh.CzytajKodUS(&form, QStringLiteral("5"), false, c.spouse);
        EXPECT_EQ(code, QString());
        EXPECT_EQ(boxes, QStringList{QString::fromUtf8(c.text)});
        EXPECT_EQ(lists, 0) << "cancelled: no list follows";
    }
}

// The resolution runs on a worker thread, as a generation may, while the handlers record the
// thread they are called on. The test's own thread has to keep processing events meanwhile, since
// that is where the questions are to be answered.
TEST_F(OfficeResolution, QuestionsAskedDuringAGenerationAreAnsweredOnTheUiThread)
{
    QTemporaryDir dir;
    GlobalRecGuard library(QStringList{folderWithLibrary(dir, QStringLiteral(FAKE_URVENA_PATH))});
    std::vector<QThread*> threads;
    g.OnMessageBox = [&](QObject*, const QString&, const QString&, int) {
        threads.push_back(QThread::currentThread());
        return mb::IDOK;
    };
    g.OnListboxSelectItem = [&](QObject*, const QString&, const QString&, const QStringList& list, quint8, QString& selected, int) {
        threads.push_back(QThread::currentThread());
        selected = list.value(0);
        return 0;
    };
    TFormulData& form = formNaming(QStringLiteral("Urząd nad rzeką"));
    // Atomic because the worker sets it while the loop below reads it. The code is written before
    // the flag and read after the join, so it needs no lock of its own.
    std::atomic<bool> done{false};
    QString code;
    std::thread worker([&] {
        code = g.CzytajKodUS(&form, QStringLiteral("5"), false, false);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(code, QStringLiteral("0415"));
    // One entry for the box and one for the list. The exact count matters: with no question asked,
    // the loop over the threads would pass without checking anything.
    ASSERT_EQ(threads.size(), 2u);
    for (QThread* t : threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

// Heads of office are resolved to a full text, "code - name", whether the field holds the name or
// the bare code; offices give the code alone.
TEST_F(OfficeResolution, HeadsOfOfficeComeFromTheCarriedHeadsList)
{
    TFormulData& form = formNaming(QStringLiteral("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    ASSERT_TRUE(prepare(form));
    // A short name stands for a particular edition of a list, and the two lists are at different
    // ones: v3-1E for heads, v3-0E for offices. A name without an alias comes back unchanged.
    EXPECT_EQ(g.FindResAlias(QStringLiteral("KodyNaczelnikow")), QStringLiteral("KodyNaczelnikowUrzedowSkarbowych_v3-1E"));
    EXPECT_EQ(g.FindResAlias(QStringLiteral("KodyUrzedowSkarbowych")), QStringLiteral("KodyUrzedowSkarbowych_v3-0E"));
    EXPECT_EQ(g.FindResAlias(QStringLiteral("Inne")), QStringLiteral("Inne"));
    EXPECT_EQ(g.DajNazweNaczelnikaUS(QStringLiteral("0202")), QStringLiteral("NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    EXPECT_EQ(g.DajPelnyKodNaczelnikaUS(QStringLiteral("0202")), QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    EXPECT_EQ(g.DajPelnyKodNaczelnikaUS(QStringLiteral("NIEZNANY")), QString());

    QTemporaryDir dir;
    GlobalRecGuard library(QStringList{folderWithLibrary(dir, QStringLiteral(FAKE_URVENA_PATH))});
    EXPECT_EQ(g.CzytajKodNaczelnikaUS(&form, QStringLiteral("5"), false), QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    EXPECT_EQ(g.CzytajKodNaczelnikaUS(&formNaming(QStringLiteral("0202")), QStringLiteral("5"), false),
              QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
}

// The formulas DajKodNaczelnikaUs then DajKodUs on one field: each kind keeps its own answers, and a
// name with a code in it is not taken for a head-of-office code.
TEST_F(OfficeResolution, HeadOfOfficeAndOfficeCodesOfOneFieldStayApart)
{
    TFormulData& first = formNaming(QStringLiteral("0415 Toruń"));
    ASSERT_TRUE(prepare(first));
    // The stub made by prepare holds the functions the generator offers to formulas, so calling it
    // takes the same way in as a formula would.
    gentest::ScriptStub& engine = *gentest::ScriptStub::last();
    QTemporaryDir dir;
    GlobalRecGuard library(QStringList{folderWithLibrary(dir, QStringLiteral(FAKE_URVENA_PATH))});
    QStringList boxes, listCaptions;
    g.OnMessageBox = [&](QObject*, const QString& text, const QString&, int) {
        boxes << text;
        return mb::IDOK;
    };
    g.OnListboxSelectItem = [&](QObject*, const QString& caption, const QString&, const QStringList& list, quint8,
                                QString& selected, int) {
        listCaptions << caption;
        selected = list.value(0);
        return 0;
    };
    // A formula passes just the field number, here 5. The form it belongs to must therefore be
    // made current before each call, or the field would be read from another form.
    const auto formula = [&](TFormulData& form, const char* name) {
        g.SetCurrentFormulDataXML(&form);
        return engine.call(QString::fromLatin1(name), {TGenValue::Integer(5)}).Text;
    };

    // The code in the name leads to the head of that office; the office code is the bare code.
    const QString head0415 = g.DajPelnyKodNaczelnikaUS(QStringLiteral("0415"));
    EXPECT_TRUE(head0415.startsWith(QStringLiteral("0415 - NACZELNIK"))) << head0415.toStdString();
    // The two formulas read the same field, "0415 Toruń": one turns the code into the head's full
    // text, the other returns the bare 0415.
    EXPECT_EQ(formula(first, "DajKodNaczelnikaUs"), head0415);
    EXPECT_EQ(formula(first, "DajKodUs"), QStringLiteral("0415"));
    // The lookup itself accepts a code and not a code with words after it. The formula above must
    // have taken 0415 out of the name before asking.
    EXPECT_EQ(g.DajPelnyKodNaczelnikaUS(QStringLiteral("0415 Toruń")), QString());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();

    // A head of office the user chose does not answer for the office of the same name.
    TFormulData& second = formNaming(QStringLiteral("Naczelnik w górach"));
    // The first entry of each list is picked: 0202 among the heads, 0415 among the offices.
    // Differing codes for one name show whether an answer leaked from one kind to the other.
    EXPECT_EQ(formula(second, "DajKodNaczelnikaUs"), QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    EXPECT_EQ(formula(second, "DajKodUs"), QStringLiteral("0415"));
    EXPECT_EQ(listCaptions, (QStringList{QStringLiteral("Wybór Naczelnika Urzędu Skarbowego"), QStringLiteral("Wybór Urzędu Skarbowego")}));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Program nie potrafi rozpoznać Urzędu Skarbowego"))) << boxes[1].toStdString();
    // Each kind has a cache of its own, holding its own sort of value under the same name: a bare
    // code for the office, the full text for the head.
    EXPECT_EQ(g.KodyUS(false).GetKod(QStringLiteral("Naczelnik w górach")), QStringLiteral("0415"));
    EXPECT_EQ(g.KodyNaczelnikaUS(false).GetKod(QStringLiteral("Naczelnik w górach")),
              QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    // Both are remembered apart: asked again, nobody is asked.
    EXPECT_EQ(formula(second, "DajKodUs"), QStringLiteral("0415"));
    EXPECT_EQ(formula(second, "DajKodNaczelnikaUs"), QStringLiteral("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"));
    EXPECT_EQ(boxes.size(), 2);
}

// ---- declgen ---------------------------------------------------------------------------------------

class DeclgenOffices : public ::testing::Test {
protected:
    // declgen copied alone (or with a library) into a folder of its own, with the example whose office
    // field holds the given text.
    QString prepare(const QString& office, const QString& library = {})
    {
        // The copy sits in a folder of its own because the program looks for the library beside
        // itself. Whether this folder holds one is then entirely up to the test.
        const QString tool = QDir(dir.path()).filePath(QStringLiteral("declgen"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"), tool));
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!library.isEmpty()) folderWithLibrary(dir, library);
        // The example is stored in Windows-1250, so it is decoded before the replacement and
        // encoded the same way when written back.
        QString text = CodePage1250::toUnicode(testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
        text.replace(QStringLiteral("P5=PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA"), QStringLiteral("P5=") + office);
        // Guards the replacement: if the example's office line ever reads differently, nothing is
        // replaced, and the tests would otherwise go on with the wrong office.
        EXPECT_TRUE(text.contains(QStringLiteral("P5=") + office));
        testsupport::writeFile(QDir(dir.path()).filePath(QStringLiteral("wejscie.txt")), CodePage1250::fromUnicode(text));
        return tool;
    }
    // Runs the program on the prepared input and hands back its error output. A crash gives -1,
    // which cannot be mistaken for the exit codes 0 and 1 that the tests expect.
    int run(const QString& tool, QString& printed)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(tool, {QDir(dir.path()).filePath(QStringLiteral("wejscie.txt")), QStringLiteral("1"), out()});
        EXPECT_TRUE(p.waitForFinished(60000));
        printed = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString out() const { return QDir(dir.path()).filePath(QStringLiteral("wynik.xml")); }

    QTemporaryDir dir;
};

// Runs the program where it was built, on the example as shipped, with just the output going to a
// temporary folder.
TEST_F(DeclgenOffices, TheExampleNamesItsOfficeInWordsAndGetsItsCode)
{
    QTemporaryDir o;
    QProcess p;
    const QString target = QDir(o.path()).filePath(QStringLiteral("pcc3.xml"));
    p.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"), {QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt"), QStringLiteral("1"), target});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray xml = testsupport::readFile(target);
    EXPECT_TRUE(xml.contains("<tns:KodUrzedu>1010</tns:KodUrzedu>"));
    QStringList errors;
    EXPECT_TRUE(gentest::validateAgainstShippedPCC3(xml, errors)) << errors.join(u'\n').toStdString();
    const QString input = CodePage1250::toUnicode(testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt")));
    // Makes sure the example still names its office in words. With 1010 written in the input, the
    // code found in the output would prove nothing about resolving names.
    EXPECT_TRUE(input.contains(QStringLiteral("\nP5=PIERWSZY URZĄD SKARBOWY ŁÓDŹ-GÓRNA\r\n")));
}

TEST_F(DeclgenOffices, WithoutTheLibraryACodeIsWrittenWithOneReportAndAWarning)
{
    const QString tool = prepare(QStringLiteral("1010"));
    QString printed;
    ASSERT_EQ(run(tool, printed), 0) << printed.toStdString();
    const QString missing = tool + QStringLiteral(": Brak biblioteki urzędów skarbowych: ") + QDir(dir.path()).filePath(QStringLiteral("Urvena.D32")) + u'.';
    // The missing library is reported once for the whole run, however often it is looked for.
    EXPECT_EQ(printed.count(QStringLiteral("Brak biblioteki urzędów skarbowych")), 1) << printed.toStdString();
    const qsizetype reportAt = printed.indexOf(missing), warningAt = printed.indexOf(QStringLiteral("Poprawność kodu: \"1010\" nie została sprawdzona!"));
    EXPECT_GE(reportAt, 0) << printed.toStdString();
    // The warning must come after the report. This also covers a warning that is missing
    // altogether, as its position would then be -1.
    EXPECT_GT(warningAt, reportAt);
    const QByteArray xml = testsupport::readFile(out());
    EXPECT_TRUE(xml.contains("<tns:KodUrzedu>1010</tns:KodUrzedu>"));
    QStringList errors;
    EXPECT_TRUE(gentest::validateAgainstShippedPCC3(xml, errors)) << errors.join(u'\n').toStdString();
}

TEST_F(DeclgenOffices, AnOfficeOnlyTheLibraryKnowsGetsItsCodeFromTheLibraryBesideTheProgram)
{
    const QString tool = prepare(QStringLiteral("Urząd Skarbowy w Bolesławcu ul. Armii Krajowej 12"), QStringLiteral(REAL_URVENA_PATH));
    QString printed;
    ASSERT_EQ(run(tool, printed), 0) << printed.toStdString();
    // The library was found in the program's own folder, so the report that it is missing must not
    // appear.
    EXPECT_FALSE(printed.contains(QStringLiteral("biblioteki urzędów skarbowych"))) << printed.toStdString();
    const QByteArray xml = testsupport::readFile(out());
    EXPECT_TRUE(xml.contains("<tns:KodUrzedu>0202</tns:KodUrzedu>")) << xml.toStdString();
    QStringList errors;
    EXPECT_TRUE(gentest::validateAgainstShippedPCC3(xml, errors)) << errors.join(u'\n').toStdString();

    // A name nothing resolves fails the generation with the formula's line.
    const QString nowhere = QDir(dir.path()).filePath(QStringLiteral("wejscie.txt"));
    QString text = CodePage1250::toUnicode(testsupport::readFile(nowhere));
    text.replace(QStringLiteral("Urząd Skarbowy w Bolesławcu ul. Armii Krajowej 12"), QStringLiteral("Urząd na Księżycu"));
    testsupport::writeFile(nowhere, CodePage1250::fromUnicode(text));
    // The first run left a result here. Without removing it, the last check could not tell that
    // the failed run wrote no file.
    QFile::remove(out());
    EXPECT_EQ(run(tool, printed), 1);
    EXPECT_TRUE(printed.contains(QStringLiteral("nie można odczytać urzędu skarbowego."))) << printed.toStdString();
    EXPECT_FALSE(QFile::exists(out()));
}

} // namespace
