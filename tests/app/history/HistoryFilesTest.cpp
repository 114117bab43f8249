// The history file and the state file as the start-up form writes and reads them.
#include "app/history/HistoryFiles.h"
#include "app/history/HistoryRow.h"
#include "app/startup/UDravixCommon.h"
#include "platform/Clock.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"
#include "platform/Folders.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"
#include "lib/ini/helper/IniDump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

class HistoryFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::make_unique<QTemporaryDir>(testsupport::scratchRoot() + QStringLiteral("/hist-XXXXXX"));
        open();
    }
    void TearDown() override
    {
        files.reset();
    }
    void open()
    {
        files.reset();
        files = std::make_unique<TIniHistoryFiles>(historyPath(), statePath());
    }
    QString historyPath() const { return dir->path() + QStringLiteral("/Pelvara3.dta"); }
    QString statePath() const { return dir->path() + QStringLiteral("/VYRTAL/Dravix.dta"); }
    QString load(const QString& id) { return files->LoadDataProc(id); }
    QString key(const char* file, const QString& sec, const QString& k)
    {
        TFastMemIniFile ini(QString::fromUtf8(file) == QLatin1String("state") ? statePath() : historyPath());
        return ini.ReadString(sec, k, QStringLiteral("<none>"));
    }
    QStringList keys(const QString& sec)
    {
        TFastMemIniFile ini(historyPath());
        QStringList out;
        ini.ReadSection(sec, out);
        return out;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 7), QTime(10, 15, 30)));
    testsupport::ScopedManualClock clockGuard{clock};
    std::unique_ptr<TIniHistoryFiles> files;
};

QString sampleHistory()
{
    THistoryRow r;
    r.DataCzas = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1));
    r.Identyfikator = QStringLiteral("6F1A3C0D2B9E4A7F8C5D1E0B3A6F9C2D");
    r.StatusNo = 200;
    r.StatusTx = QStringLiteral("Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO");
    r.XML = QStringLiteral("<Deklaracja>\r\n<P_1>\"zażółć\"</P_1></Deklaracja>");
    r.CzyKorekta = 0;
    return HistoryToTexts({r}).AData;
}

QByteArray withPlaceholder(QByteArray bytes, const QString& path)
{
    return bytes.replace(path.toUtf8(), "@HISTORY@");
}

} // namespace

TEST_F(HistoryFilesTest, StateFileLivesInTheSharedDataFolder)
{
    EXPECT_EQ(GetAppParamFileName(), Folders::sharedAppDataDir() + QStringLiteral("/Dravix.dta"));
    const auto opened = OpenHistoryFiles(historyPath());
    EXPECT_EQ(opened->HistoryFileName(), historyPath());
    opened->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), QStringLiteral("x"), QStringLiteral("200"),
                         QStringLiteral("R"));
    EXPECT_EQ(opened->LoadDataProc(QStringLiteral("D")), QStringLiteral("x"));
    TFastMemIniFile state(GetAppParamFileName());
    EXPECT_EQ(state.ReadString(historyPath(), QStringLiteral("D"), QString()), QStringLiteral("ok"));
}

TEST_F(HistoryFilesTest, WritesTheGoldenFiles)
{
    const QString data = sampleHistory();
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("PCC3_1"), data, QStringLiteral("200"),
                       QStringLiteral("6F1A3C0D2B9E4A7F8C5D1E0B3A6F9C2D"));
    clock->advanceMs(1000);
    // A second document that another program asked to keep as plain text.
    writeFile(historyPath(), readFile(historyPath()) + "[PIT_2]\r\nnozip=1\r\n\r\n");
    open();
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_2"), data, QStringLiteral("test,301"),
                       QStringLiteral("AAA,BBB"));

    EXPECT_EQ(readFile(historyPath()), readFile(testsupport::fixture(QStringLiteral("history/golden-history.dta"))));
    EXPECT_EQ(withPlaceholder(readFile(statePath()), historyPath()),
              readFile(testsupport::fixture(QStringLiteral("history/golden-state.dta"))));
    EXPECT_EQ(load(QStringLiteral("PCC3_1")), data);
    EXPECT_EQ(load(QStringLiteral("PIT_2")), data);
    EXPECT_EQ(load(QStringLiteral("BRAK")), QString());
}

TEST_F(HistoryFilesTest, CompressedDataIsAZlibStreamOfBomAndUtf8)
{
    const QString data = sampleHistory();
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), data, QString(), QString());
    const QString hex = key("history", QStringLiteral("D"), QStringLiteral("Data"));
    EXPECT_EQ(hex, hex.toUpper());
    const QByteArray packed = QByteArray::fromHex(hex.toLatin1());
    EXPECT_EQ(packed.left(2), QByteArray("\x78\xDA"));   // zlib header, maximum compression
    QByteArray out(1 << 16, '\0');
    uLongf size = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.constData()), packed.size()),
              Z_OK);
    out.resize(size);
    EXPECT_EQ(out, kBom + data.toUtf8());
}

TEST_F(HistoryFilesTest, ReadsAndRewritesWhatAnotherProgramLeft)
{
    writeFile(historyPath(), readFile(testsupport::fixture(QStringLiteral("history/other-program.dta"))));
    open();
    // Compressed without a byte-order mark: Windows-1250 text.
    const QString doc1 = load(QStringLiteral("DOC1"));
    const auto rows = HistoryFromText(doc1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].StatusTx, QStringLiteral("Zażółć gęślą jaźń, przyjęto"));
    // No zip key: plain text.
    EXPECT_EQ(load(QStringLiteral("DOC3")), QStringLiteral("idRef=X1,statusNo=200,statusTx=Przyjęto"));

    // nozip: the next save stores plain text; savezip and nozip together: compression wins.
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("DOC2"), QStringLiteral("idRef=N,statusTx=nowy"),
                       QStringLiteral("200"), QStringLiteral("N"));
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("DOC1"), doc1, QStringLiteral("200"), QStringLiteral("AB12"));
    EXPECT_EQ(keys(QStringLiteral("DOC2")), (QStringList{QStringLiteral("Type"), QStringLiteral("States"),
                                                         QStringLiteral("IdRefs"), QStringLiteral("TimeState"),
                                                         QStringLiteral("zip"), QStringLiteral("Data")}));
    EXPECT_EQ(key("history", QStringLiteral("DOC2"), QStringLiteral("zip")), QStringLiteral("0"));
    EXPECT_EQ(key("history", QStringLiteral("DOC2"), QStringLiteral("Data")), QStringLiteral("idRef=N,statusTx=nowy"));
    EXPECT_EQ(key("history", QStringLiteral("DOC2"), QStringLiteral("TimeState")), QStringLiteral("07-03-2026 10:15:30"));
    EXPECT_EQ(key("history", QStringLiteral("DOC1"), QStringLiteral("zip")), QStringLiteral("1"));
    EXPECT_EQ(key("history", QStringLiteral("DOC1"), QStringLiteral("savezip")), QStringLiteral("<none>"));
    EXPECT_EQ(key("history", QStringLiteral("DOC1"), QStringLiteral("nozip")), QStringLiteral("<none>"));
    EXPECT_EQ(load(QStringLiteral("DOC1")), doc1);
    // The untouched section survives, and the file is now UTF-8 with a byte-order mark.
    const QByteArray after = readFile(historyPath());
    EXPECT_TRUE(after.startsWith(kBom));
    EXPECT_TRUE(after.contains(QStringLiteral("[DOC3]\r\nType=2\r\nData=idRef=X1,statusNo=200,statusTx=Przyjęto\r\n").toUtf8()));
    EXPECT_FALSE(after.contains("zapisane przez inny program"));
}

TEST_F(HistoryFilesTest, PlainTextWithLineBreaksIsStoredCompressed)
{
    writeFile(historyPath(), kBom + "[D]\r\nnozip=1\r\n\r\n");
    open();
    const QString data = QStringLiteral("\"idRef=A,XML=<a>\n<b/>\r</a>\"");
    files->SaveDataProc(QStringLiteral("2"), QStringLiteral("D"), data, QString(), QString());
    EXPECT_EQ(key("history", QStringLiteral("D"), QStringLiteral("zip")), QStringLiteral("1"));
    EXPECT_EQ(load(QStringLiteral("D")), data);
    // A line break inside a value of the row survives save and load; CR LF pairs are removed.
    THistoryRow r;
    r.Identyfikator = QStringLiteral("R");
    r.StatusTx = QStringLiteral("a,\"b\"\r\nc\nd");
    files->SaveDataProc(QStringLiteral("2"), QStringLiteral("E"), HistoryToTexts({r}).AData, QString(), QString());
    const auto back = HistoryFromText(load(QStringLiteral("E")));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].StatusTx, QStringLiteral("a,\"b\"c\nd"));
}

TEST_F(HistoryFilesTest, StateFollowsTheStatuses)
{
    struct Case {
        const char* type;
        const char* states;
        const char* mark;
        const char* status;
    };
    const Case cases[] = {
        {"1", "test,200", "ok", nullptr},
        {"1", "200,101", "!", "sendData"},
        {"1", "test,300,200", "!", "repeat"},
        {"1", "\"\"", "!", "repeat"},
        {"1", "", "ok", nullptr},
        {"1", "101,300", "!", "sendData"},
        {"2", "300,101", "ok", nullptr},
        {"x", "300", "ok", nullptr},
        {" 1", "300", "!", "repeat"},
        // A send that may have filed the document: to be checked, not sent again.
        {"1", "checkFiled", "!", "checkFiled"},
        {"1", "test,200,checkFiled", "!", "checkFiled"},
        {"1", "checkFiled,101", "!", "checkFiled"},
        {"2", "checkFiled", "ok", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.states);
        files->SaveDataProc(QString::fromUtf8(c.type), QStringLiteral("DOK"), QString(), QString::fromUtf8(c.states),
                           QStringLiteral("REF1,REF2"));
        EXPECT_EQ(key("state", QStringLiteral("files"), historyPath()), QStringLiteral("ok"));
        EXPECT_EQ(key("state", historyPath(), QStringLiteral("DOK")), QString::fromUtf8(c.mark));
        EXPECT_EQ(key("state", QStringLiteral("DOK"), QStringLiteral("IdRefs")), QStringLiteral("REF1,REF2"));
        EXPECT_EQ(key("state", QStringLiteral("DOK"), QStringLiteral("status")),
                  c.status ? QString::fromUtf8(c.status) : QStringLiteral("<none>"));
    }
}

TEST_F(HistoryFilesTest, EmptyHistoryAndNoFiles)
{
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), QString(), QString(), QString());
    EXPECT_EQ(key("history", QStringLiteral("D"), QStringLiteral("States")), QString());
    EXPECT_EQ(key("history", QStringLiteral("D"), QStringLiteral("IdRefs")), QString());
    EXPECT_EQ(load(QStringLiteral("D")), QString());
    // Without file objects nothing happens.
    const QByteArray before = readFile(historyPath());
    files->dataFile.reset();
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), QStringLiteral("x"), QString(), QString());
    EXPECT_EQ(files->LoadDataProc(QStringLiteral("D")), QString());
    EXPECT_EQ(readFile(historyPath()), before);
}

TEST_F(HistoryFilesTest, FilesAreReadableByTheOwnerOnly)
{
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), QStringLiteral("x"), QString(), QString());
    for (const QString& f : {historyPath(), statePath()}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
    }
}

// A document ID is a section of both files and a key of the state file: brackets read back there and are
// kept; what a section name cannot hold refuses the save before anything is written.
TEST_F(HistoryFilesTest, DocumentIdThatCannotBeASectionIsRefused)
{
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), QStringLiteral("x"), QString(), QString());
    const QByteArray history = readFile(historyPath()), state = readFile(statePath());
    for (const QString& id : {QStringLiteral("A\nB"), QStringLiteral(" A"), QStringLiteral("A\t")}) {
        EXPECT_THROW(files->SaveDataProc(QStringLiteral("1"), id, QStringLiteral("x"), QString(), QString()), AppError);
        open();
    }
    EXPECT_EQ(readFile(historyPath()), history);
    EXPECT_EQ(readFile(statePath()), state);
    for (const QString& id : {QStringLiteral("A]B"), QStringLiteral("[A"), QStringLiteral("[A]")}) {
        files->SaveDataProc(QStringLiteral("1"), id, QStringLiteral("x"), QStringLiteral("200"), QStringLiteral("R"));
        open();
        EXPECT_EQ(load(id), QStringLiteral("x"));
        EXPECT_EQ(key("state", historyPath(), id), QStringLiteral("ok"));
        EXPECT_EQ(key("state", id, QStringLiteral("IdRefs")), QStringLiteral("R"));
    }
}

TEST_F(HistoryFilesTest, DamagedDataRaisesAndHugeDataIsCapped)
{
    auto expectError = [&](const QByteArray& section, const char* fragment) {
        writeFile(historyPath(), kBom + "[D]\r\nzip=1\r\n" + section + "\r\n\r\n");
        open();
        try {
            load(QStringLiteral("D"));
            ADD_FAILURE() << "no error for " << fragment;
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(fragment))) << e.what();
        }
    };
    expectError("Data=ZZ", "szesnastkowym");
    expectError("Data=0102030405", "uszkodzona");
    const QByteArray packed = TIniHistoryFiles::Compress(QStringLiteral("idRef=A"));
    expectError("Data=" + packed.left(packed.size() - 6).toHex().toUpper(), "uszkodzona");   // cut short

    // A small file that would inflate beyond the cap.
    QByteArray zeros(TIniHistoryFiles::kMaxInflatedBytes + 1024 * 1024, '\0');
    uLongf size = compressBound(zeros.size());
    QByteArray bomb(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(bomb.data()), &size, reinterpret_cast<const Bytef*>(zeros.constData()),
                        zeros.size(), 1),
              Z_OK);
    bomb.resize(size);
    zeros = QByteArray();
    expectError("Data=" + bomb.toHex().toUpper(), "zbyt duża");
}

// A save that could not be written whole or read back changes nothing, not even in the files' memory that
// the next save of another document writes out: a reference number with a line break (one line of the
// state file each) and a history that would inflate beyond what loading takes.
TEST_F(HistoryFilesTest, SaveThatCouldNotBeReadBackChangesNothing)
{
    const QString good = sampleHistory();
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), good, QStringLiteral("200"), QStringLiteral("R1"));
    const QByteArray history = readFile(historyPath()), state = readFile(statePath());
    struct Case {
        const char* name;
        QString data, states, refs;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"reference with a line break", good, QStringLiteral("301"), QStringLiteral("R1,AB\nCD"), "znak końca wiersza"},
        {"reference with a carriage return", good, QStringLiteral("301"), QStringLiteral("AB\rCD"), "znak końca wiersza"},
        {"states with a NUL", good, QStringLiteral("30") + QChar(0), QStringLiteral("R1"), "NUL"},
        {"history beyond what loading inflates", QString(TIniHistoryFiles::kMaxInflatedBytes, u'a'), QStringLiteral("200"),
         QStringLiteral("R1"), "zbyt duża do zapisania"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), c.data, c.states, c.refs);
            ADD_FAILURE() << "saved";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fragment))) << e.what();
        }
        EXPECT_EQ(readFile(historyPath()), history);
        EXPECT_EQ(readFile(statePath()), state);
    }
    // The next save, of another document, writes nothing of the refused ones.
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("E"), good, QStringLiteral("200"), QStringLiteral("R2"));
    EXPECT_EQ(key("history", QStringLiteral("D"), QStringLiteral("States")), QStringLiteral("200"));
    EXPECT_EQ(key("history", QStringLiteral("D"), QStringLiteral("IdRefs")), QStringLiteral("R1"));
    EXPECT_EQ(key("state", QStringLiteral("D"), QStringLiteral("IdRefs")), QStringLiteral("R1"));
    EXPECT_EQ(load(QStringLiteral("D")), good);
}

namespace {

// Runs the scope in another working folder, as the program started there with a relative -D.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const QString& folder) : FBefore(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~ScopedCurrentFolder() { QDir::setCurrent(FBefore); }

private:
    QString FBefore;
};

// The lines of a section as another process reads them; "<none>" alone when there is no such section.
QStringList linesIn(const std::vector<IniDumpSection>& dump, const QString& section)
{
    const QStringList* lines = IniDumpLines(dump, section);
    return lines ? *lines : QStringList{QStringLiteral("<none>")};
}

} // namespace

// The history file's name goes into the state file whole (a key of [files] and a section of its own),
// whatever the folder is called; the history is written first and never waits on the state file. An
// entry the state file cannot hold is left out and reported; another process reads back all the rest.
TEST_F(HistoryFilesTest, FolderNamesKeepTheHistoryAndEveryStateEntryThatCanStand)
{
    const QString longFolder = QString(127, u'ą') + QLatin1Char('x');   // 255 bytes in UTF-8
    struct Case {
        const char* what;
        QString folder;   // under the scratch folder
        bool relative;    // the history file opened by a name relative to the scratch folder
        bool filesEntry;  // [files] can hold the name as a key
    };
    const Case cases[] = {
        {"brackets", QStringLiteral("Zeznania [2024]"), false, true},
        {"equals sign and brackets", QStringLiteral("Klient=Kowalski [2024]"), false, false},
        {"hash, semicolon, Polish letters", QStringLiteral("#1; ą ę"), false, true},
        {"255-byte folder name", longFolder, false, true},
        {"relative, bracket first", QStringLiteral("[2024]"), true, true},
        {"relative, semicolon first", QStringLiteral(";2024"), true, false},
        {"relative, equals sign", QStringLiteral("[a=b]"), true, false},
    };
    const QString data = sampleHistory();
    const QString ref = QStringLiteral("6F1A3C0D2B9E4A7F8C5D1E0B3A6F9C2D");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir->path()).mkpath(c.folder));
        ScopedCurrentFolder cwd(dir->path());
        const QString name = (c.relative ? c.folder : dir->path() + QLatin1Char('/') + c.folder) + QStringLiteral("/Pelvara3.dta");
        QStringList report;
        {
            TIniHistoryFiles saved(name, statePath());
            saved.OnAddRaport = [&](const QString& line) { report.append(line); };
            saved.SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_37_1"), data, QStringLiteral("200"), ref);
        }
        EXPECT_EQ(report.size(), c.filesEntry ? 0 : 1) << report.join(QLatin1Char('\n')).toStdString();
        if (!c.filesEntry && !report.isEmpty()) {
            EXPECT_TRUE(report[0].contains(QStringLiteral("pominięto w pliku stanu"))) << report[0].toStdString();
            EXPECT_TRUE(report[0].contains(name.toHtmlEscaped())) << report[0].toStdString();
        }

        const QString absolute = QDir(dir->path()).absoluteFilePath(c.folder + QStringLiteral("/Pelvara3.dta"));
        const auto history = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), absolute);
        const QStringList doc = linesIn(history, QStringLiteral("PIT_37_1"));
        ASSERT_EQ(doc.size(), 6) << doc.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(doc.mid(0, 3), (QStringList{QStringLiteral("Type=1"), QStringLiteral("States=200"),
                                              QStringLiteral("IdRefs=") + ref}));
        EXPECT_EQ(doc[4], QStringLiteral("zip=1"));
        ASSERT_TRUE(doc[5].startsWith(QStringLiteral("Data=")));
        EXPECT_EQ(TIniHistoryFiles::Decompress(QByteArray::fromHex(doc[5].mid(5).toLatin1()), QString()), data);

        const auto state = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), statePath());
        EXPECT_EQ(linesIn(state, QStringLiteral("files")).contains(name + QStringLiteral("=ok")), c.filesEntry);
        EXPECT_EQ(linesIn(state, name), QStringList{QStringLiteral("PIT_37_1=ok")});
        EXPECT_EQ(linesIn(state, QStringLiteral("PIT_37_1")), QStringList{QStringLiteral("IdRefs=") + ref});
        // As other programs read it: the name as it was opened, in the header and as the key.
        const QByteArray bytes = readFile(statePath());
        EXPECT_TRUE(bytes.contains(("\r\n[" + name + "]\r\nPIT_37_1=ok\r\n").toUtf8()));
        EXPECT_EQ(bytes.contains(("\r\n" + name + "=ok\r\n").toUtf8()), c.filesEntry);
    }
}

// A document's ID and a history file's name come from outside and name sections of the state file (and
// the ID one of the history file). One that the INI engine would take for its own erase mark erases
// nothing: a document with such an ID is refused before anything is written; a history file with such
// a name is written, and only the state entry it would head is left out, with the red report line.
TEST_F(HistoryFilesTest, NamesReadAsEraseMarksEraseNoOtherSection)
{
    ASSERT_TRUE(QDir(dir->path()).mkpath(QStringLiteral("A")));
    ASSERT_TRUE(QDir(dir->path()).mkpath(QStringLiteral("B")));
    const QString a = dir->path() + QStringLiteral("/A/Pelvara3.dta");
    const QString b = dir->path() + QStringLiteral("/B/Pelvara3.dta");
    const QString data = sampleHistory();
    const auto save = [&](const QString& history, const QString& id, QStringList* report = nullptr) {
        TIniHistoryFiles files(history, statePath());
        if (report) files.OnAddRaport = [report](const QString& line) { report->append(line); };
        files.SaveDataProc(QStringLiteral("1"), id, data, QStringLiteral("200"), QStringLiteral("REF-") + id);
    };
    save(a, QStringLiteral("PIT_37_1"));
    save(b, QStringLiteral("PIT_36_2"));
    const QByteArray historyA = readFile(a), historyB = readFile(b);
    const auto stateSections = [&] {
        const auto state = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), statePath());
        return QStringList{linesIn(state, QStringLiteral("files")).join(QLatin1Char('|')),
                           linesIn(state, a).join(QLatin1Char('|')), linesIn(state, b).join(QLatin1Char('|')),
                           linesIn(state, QStringLiteral("PIT_37_1")).join(QLatin1Char('|')),
                           linesIn(state, QStringLiteral("PIT_36_2")).join(QLatin1Char('|'))};
    };
    const QStringList before = stateSections();
    ASSERT_EQ(before, (QStringList{a + QStringLiteral("=ok|") + b + QStringLiteral("=ok"), QStringLiteral("PIT_37_1=ok"),
                                   QStringLiteral("PIT_36_2=ok"), QStringLiteral("IdRefs=REF-PIT_37_1"),
                                   QStringLiteral("IdRefs=REF-PIT_36_2")}));

    for (const QString& id : {QStringLiteral("!DEL_files"), QStringLiteral("!DEL_PIT_36_2"), QStringLiteral("!del_PIT_37_1")}) {
        SCOPED_TRACE(id.toStdString());
        try {
            save(a, id);
            ADD_FAILURE() << "saved";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\" zaczyna się znakami \"!DEL_\"").arg(id))) << e.what();
        }
        EXPECT_EQ(readFile(a), historyA);
        EXPECT_EQ(readFile(b), historyB);
        EXPECT_EQ(stateSections(), before);
    }

    // A history file named like an erase mark (a name relative to the current folder).
    ScopedCurrentFolder cwd(dir->path() + QStringLiteral("/A"));
    QStringList report;
    save(QStringLiteral("!DEL_PIT_37_1"), QStringLiteral("PIT_38_3"), &report);
    ASSERT_EQ(report.size(), 1) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report[0].startsWith(QStringLiteral("<font color=\"Red\">Wpis [!DEL_PIT_37_1] \"PIT_38_3=ok\" pominięto")))
        << report[0].toStdString();
    EXPECT_EQ(linesIn(IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), dir->path() + QStringLiteral("/A/!DEL_PIT_37_1")),
                      QStringLiteral("PIT_38_3"))
                  .size(),
              6);
    const auto state = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), statePath());
    EXPECT_EQ(linesIn(state, QStringLiteral("PIT_37_1")), QStringList{QStringLiteral("IdRefs=REF-PIT_37_1")});
    EXPECT_EQ(linesIn(state, QStringLiteral("PIT_38_3")), QStringList{QStringLiteral("IdRefs=REF-PIT_38_3")});
    EXPECT_TRUE(linesIn(state, QStringLiteral("files")).contains(QStringLiteral("!DEL_PIT_37_1=ok")));
    EXPECT_EQ(linesIn(state, a), QStringList{QStringLiteral("PIT_37_1=ok")});
}

// The history is written before the state file is touched: a state file that cannot be written raises,
// and the history is already on disk.
TEST_F(HistoryFilesTest, HistoryIsWrittenEvenWhenTheStateFileCannotBe)
{
    writeFile(dir->path() + QStringLiteral("/VYRTAL"), "a file where the folder should be");
    open();
    EXPECT_THROW(files->SaveDataProc(QStringLiteral("1"), QStringLiteral("D"), QStringLiteral("x"), QStringLiteral("200"),
                                     QStringLiteral("R")),
                 AppError);
    open();
    EXPECT_EQ(load(QStringLiteral("D")), QStringLiteral("x"));
}

// A history file reached through a symbolic link is written through it: the file it leads to keeps the
// history, the link stays, and the state file names the history file as it was opened (the link). A link
// leading nowhere refuses the save and leaves both files as they were.
TEST_F(HistoryFilesTest, HistoryFileReachedThroughASymbolicLink)
{
    const QString target = dir->path() + QStringLiteral("/archiwum [2024]/Pelvara3.dta");
    const QString link = dir->path() + QStringLiteral("/Zeznania [2024]/Pelvara3.dta");
    ASSERT_TRUE(QDir(dir->path()).mkpath(QStringLiteral("Zeznania [2024]")));
    writeFile(target, kBom + "[PIT_36]\r\nzip=0\r\nData=stara\r\n\r\n");
    ASSERT_EQ(::symlink("../archiwum [2024]/Pelvara3.dta", QFile::encodeName(link).constData()), 0);
    {
        TIniHistoryFiles linked(link, statePath());
        linked.SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_37"), QStringLiteral("nowa"), QStringLiteral("200"),
                            QStringLiteral("R"));
        EXPECT_EQ(linked.LoadDataProc(QStringLiteral("PIT_36")), QStringLiteral("stara"));
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const auto history = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), target);
    EXPECT_EQ(linesIn(history, QStringLiteral("PIT_36")), (QStringList{QStringLiteral("zip=0"), QStringLiteral("Data=stara")}));
    EXPECT_EQ(linesIn(history, QStringLiteral("PIT_37")).size(), 6);
    const auto state = IniDumpInAnotherProcess(QStringLiteral(INI_HELPER), statePath());
    EXPECT_TRUE(linesIn(state, QStringLiteral("files")).contains(link + QStringLiteral("=ok")));
    EXPECT_EQ(linesIn(state, link), QStringList{QStringLiteral("PIT_37=ok")});
    EXPECT_EQ(QDir(dir->path() + QStringLiteral("/Zeznania [2024]")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Pelvara3.dta")});

    // The target goes away: the save is refused with the reason, nothing is put in the link's place.
    QFile::remove(target);
    const QByteArray stateBefore = readFile(statePath());
    TIniHistoryFiles dangling(link, statePath());
    try {
        dangling.SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_37"), QStringLiteral("x"), QStringLiteral("200"),
                              QStringLiteral("R"));
        ADD_FAILURE() << "saved";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("dowiązaniem symbolicznym"))) << e.what();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(readFile(statePath()), stateBefore);
}

// A document ID that names one of the state file's own sections ("files", which lists the history files,
// or a history file listed there, whose section lists its documents; compared without case) keeps its
// history, but its state entries are left out with a red report line, and the sections stay as they were.
// WhyIdNotStorable gives the reason for those IDs and for erase marks, and nothing for a plain ID.
TEST_F(HistoryFilesTest, IdsNamingTheStateFilesOwnSectionsLeaveThoseSectionsAlone)
{
    const QString other = dir->path() + QStringLiteral("/B/Pelvara3.dta");
    ASSERT_TRUE(QDir(dir->path()).mkpath(QStringLiteral("B")));
    {
        TIniHistoryFiles b(other, statePath());
        b.SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_36_2"), QStringLiteral("b"), QStringLiteral("101"),
                       QStringLiteral("REF-B"));
    }
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_37_1"), QStringLiteral("a"), QStringLiteral("200"),
                        QStringLiteral("REF-A"));
    open();
    const auto stateText = [&] { return readFile(statePath()); };
    const QByteArray before = stateText();

    const struct {
        QString id;
        QString reasonStart;
    } cases[] = {
        {QStringLiteral("files"), QStringLiteral("Identyfikator dokumentu \"files\" jest nazwą sekcji [files]")},
        {QStringLiteral("FILES"), QStringLiteral("Identyfikator dokumentu \"FILES\" jest nazwą sekcji [files]")},
        {historyPath(), QStringLiteral("Identyfikator dokumentu \"%1\" jest nazwą pliku historii").arg(historyPath())},
        {other.toUpper(), QStringLiteral("Identyfikator dokumentu \"%1\" jest nazwą pliku historii").arg(other.toUpper())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const QString why = files->WhyIdNotStorable(c.id);
        EXPECT_TRUE(why.startsWith(c.reasonStart)) << why.toStdString();
        EXPECT_TRUE(why.endsWith(QStringLiteral("Historii tego dokumentu nie można zapisać."))) << why.toStdString();
        QStringList report;
        files->OnAddRaport = [&](const QString& line) { report.append(line); };
        files->SaveDataProc(QStringLiteral("1"), c.id, QStringLiteral("historia"), QStringLiteral("300"),
                            QStringLiteral("REF-X"));
        ASSERT_EQ(report.size(), 1);
        EXPECT_TRUE(report[0].startsWith(QStringLiteral("<font color=\"Red\">Stan dokumentu \"%1\" pominięto w pliku stanu: %2")
                                             .arg(c.id.toHtmlEscaped(), c.reasonStart.toHtmlEscaped())))
            << report[0].toStdString();
        EXPECT_EQ(stateText(), before);
        EXPECT_EQ(load(c.id), QStringLiteral("historia"));   // the history itself is kept
    }
    EXPECT_TRUE(files->WhyIdNotStorable(QStringLiteral("!del_PIT")).contains(QStringLiteral("\"!DEL_\"")));
    EXPECT_TRUE(files->WhyIdNotStorable(QStringLiteral(" PIT")).contains(QStringLiteral("odstępem")));
    EXPECT_EQ(files->WhyIdNotStorable(QStringLiteral("PIT_37_1")), QString());
    EXPECT_EQ(files->WhyIdNotStorable(QStringLiteral("files_2")), QString());
}

// A history the person may read but not write shows its rows at once, and says at once why it cannot be
// written; WhyNotWritable tells it before any save is tried.
TEST_F(HistoryFilesTest, ReadOnlyHistoryShowsItsRowsAndSaysWhyItCannotBeWritten)
{
    files->SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_37_1"), QStringLiteral("wiersze"), QStringLiteral("200"),
                        QStringLiteral("REF-A"));
    files.reset();
    testsupport::FolderForAllUsers base;
    ASSERT_TRUE(base.isValid());
    const uid_t user = testsupport::normalUserId();
    const QString folder = base.path(QStringLiteral("Dom [test] źółć"));
    ASSERT_TRUE(testsupport::makeOwnedFolder(folder, user, 0755));
    ASSERT_TRUE(testsupport::makeOwnedFolder(folder + QStringLiteral("/VYRTAL"), user, 0755));
    const QString history = folder + QStringLiteral("/Pelvara3.dta");
    const QByteArray text = readFile(historyPath());
    ASSERT_TRUE(testsupport::writeOwnedFile(history, text, user, 0444));
    const auto body = [&] {
        TIniHistoryFiles readOnly(history, folder + QStringLiteral("/VYRTAL/Dravix.dta"));
        EXPECT_EQ(readOnly.LoadDataProc(QStringLiteral("PIT_37_1")), QStringLiteral("wiersze"));
        EXPECT_EQ(readOnly.HistoryReadFailure(), QString());
        const QString reason = QStringLiteral("Nie można zapisać pliku \"%1\": plik jest tylko do odczytu (brak prawa "
                                              "zapisu). Niczego nie zapisano.")
                                   .arg(history);
        EXPECT_EQ(readOnly.WhyNotWritable().toStdString(), reason.toStdString());
        try {
            readOnly.SaveDataProc(QStringLiteral("1"), QStringLiteral("PIT_37_1"), QStringLiteral("nowe"),
                                  QStringLiteral("200"), QStringLiteral("REF-A"));
            ADD_FAILURE() << "saved";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message().toStdString(), reason.toStdString());
        }
        EXPECT_EQ(clock->totalSleptMs(), 0);
    };
    testsupport::runAsNormalUser(body);
    EXPECT_EQ(readFile(history), text);
}

// Before a send begins the main window asks whether it could be recorded: the files writable now, the ID
// one they can hold; the first reason found is the answer.
TEST_F(HistoryFilesTest, ASendThatCouldNotBeRecordedIsToldBeforeItBegins)
{
    EXPECT_EQ(files->WhySendCannotBeRecorded(QStringLiteral("PIT_37_1")), QString());
    const QString eraseMark = files->WhySendCannotBeRecorded(QStringLiteral("!DEL_x"));
    EXPECT_EQ(eraseMark, files->WhyIdNotStorable(QStringLiteral("!DEL_x")));
    EXPECT_FALSE(eraseMark.isEmpty());
    EXPECT_EQ(files->WhySendCannotBeRecorded(QStringLiteral("files")), files->WhyIdNotStorable(QStringLiteral("files")));

    // A history "file" that is a folder, and a state file that is one.
    const QString folder = dir->path() + QStringLiteral("/Historia [ź]");
    ASSERT_TRUE(QDir().mkpath(folder));
    TIniHistoryFiles onFolder(folder, statePath());
    EXPECT_FALSE(onFolder.WhyNotWritable().isEmpty());
    EXPECT_EQ(onFolder.WhySendCannotBeRecorded(QStringLiteral("PIT_37_1")), onFolder.WhyNotWritable());
    ASSERT_TRUE(QDir().mkpath(dir->path() + QStringLiteral("/stan.dta")));
    TIniHistoryFiles stateOnFolder(historyPath(), dir->path() + QStringLiteral("/stan.dta"));
    EXPECT_FALSE(stateOnFolder.WhySendCannotBeRecorded(QStringLiteral("PIT_37_1")).isEmpty());
}
