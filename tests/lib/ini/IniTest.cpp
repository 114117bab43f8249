// The INI engine within one process: text forms, the journal and merge rules, locks and the refusals.
#include "lib/ini/UVYRINIFiles2.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "support/TestSupport.h"
#include "support/OtherUser.h"
#include "support/ScopedState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::make_unique<QTemporaryDir>(testsupport::scratchRoot() + QStringLiteral("/ini-XXXXXX"));
        ASSERT_TRUE(dir->isValid());
    }
    QString path(const QString& name) const { return dir->path() + QLatin1Char('/') + name; }
    // The same file under another spelling: a separate parsed copy, as another process would have.
    QString otherSpelling(const QString& name) const { return dir->path() + QStringLiteral("/./") + name; }

    std::unique_ptr<QTemporaryDir> dir;
};

QString read(TFastMemIniFile& ini, const char* sec, const char* key)
{
    return ini.ReadString(QString::fromUtf8(sec), QString::fromUtf8(key), QStringLiteral("<none>"));
}

// A write at INI's name and a lock on it are both refused at once with Message (recorded as error -3),
// and the changes stay waiting.
void expectWriteAndLockRefused(TFastMemIniFile& ini, const QString& message)
{
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "written";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), message);
    }
    EXPECT_EQ(ini.errNum, -3);
    EXPECT_EQ(ini.errTx, message);
    EXPECT_TRUE(ini.Modified());
    ini.errNum = 0;
    EXPECT_FALSE(ini.Lock());
    EXPECT_EQ(ini.errNum, -3);
    EXPECT_EQ(ini.errTx, message);
}

} // namespace

TEST_F(IniTest, WritesTheGoldenForm)
{
    const QString f = path(QStringLiteral("golden.ini"));
    {
        TFastMemIniFile ini(f);
        ini.WriteString(QStringLiteral("Pierwsza"), QStringLiteral("Nazwa"), QStringLiteral("Zażółć gęślą jaźń"));
        ini.WriteInteger(QStringLiteral("Pierwsza"), QStringLiteral("Liczba"), -42);
        ini.WriteBool(QStringLiteral("Pierwsza"), QStringLiteral("Tak"), true);
        ini.WriteBinaryStream(QStringLiteral("Druga"), QStringLiteral("Bajty"), QByteArray("\x00\x1f\xab\xff", 4));
        ini.WriteDateTime(QStringLiteral("Druga"), QStringLiteral("Czas"), QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1)));
        ini.WriteDateTime(QStringLiteral("Druga"), QStringLiteral("Polnoc"), QDateTime(QDate(2026, 3, 7), QTime(0, 0)));
        ini.WriteDate(QStringLiteral("Druga"), QStringLiteral("Data"), QDate(2025, 12, 31));
        ini.WriteFloat(QStringLiteral("Druga"), QStringLiteral("Kwota"), 1234.5);
        ini.WriteString(QStringLiteral("Pusta"), QStringLiteral("x"), QString());
        ini.UpdateFile();
    }
    EXPECT_EQ(readFile(f), readFile(testsupport::fixture(QStringLiteral("ini/golden.ini"))));
    // A file with no sections is the byte-order mark alone.
    const QString empty = path(QStringLiteral("empty.ini"));
    TFastMemIniFile e(empty);
    e.DeleteKey(QStringLiteral("x"), QStringLiteral("y"));
    e.EraseSection(QStringLiteral("x"));
    e.UpdateFile();
    EXPECT_EQ(readFile(empty), kBom);
}

TEST_F(IniTest, ReadsEveryEncodingAndLineForm)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QString body = QStringLiteral("przed=pominięte\r\n; komentarz\n[ Sekcja ]\r  Klucz=Wartość z blankiem \n"
                                        "Key = value\n\n bez równości \r\n[Druga]\nA=1\n[Sekcja]\nKlucz=późniejsza\n");
    QByteArray utf16le("\xFF\xFE"), utf16be("\xFE\xFF");
    for (QChar c : body) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QByteArray ansi = body.toLatin1();   // replaced below by the Windows-1250 bytes
    ansi.clear();
    for (QChar c : body) {
        if (c == QChar(0x0119)) ansi.append('\xEA');        // ę
        else if (c == QChar(0x015B)) ansi.append('\x9C');   // ś
        else if (c == QChar(0x00F3)) ansi.append('\xF3');   // ó
        else if (c == QChar(0x017A)) ansi.append('\x9F');   // ź
        else if (c == QChar(0x0144)) ansi.append('\xF1');   // ń
        else ansi.append(char(c.unicode()));
    }
    const Case cases[] = {
        {"utf8", kBom + body.toUtf8()},
        {"utf16le", utf16le},
        {"utf16be", utf16be},
        {"cp1250", ansi},
        {"nul", kBom + body.toUtf8() + QByteArray("\0[Po]\nX=1\n", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = path(QString::fromLatin1(c.name));
        writeFile(f, c.bytes);
        TFastMemIniFile ini(f);
        QStringList sections;
        ini.ReadSections(sections);
        EXPECT_EQ(sections, (QStringList{QStringLiteral("Sekcja"), QStringLiteral("Druga"), QStringLiteral("Sekcja")}));
        // Two sections of one name: lookups find the later one.
        EXPECT_EQ(read(ini, "sekcja", "KLUCZ"), QStringLiteral("późniejsza"));
        QStringList first;
        ini.ReadSectionValues(QStringLiteral("Druga"), first);
        EXPECT_EQ(first, QStringList{QStringLiteral("A=1")});
        // "Key = value" names "Key " with its blank.
        EXPECT_EQ(read(ini, "Sekcja", "Key"), QStringLiteral("<none>"));
    }
    // The first section's lines, as the engine keeps them.
    TFastMemIniFile ini(path(QStringLiteral("utf8")));
    QStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{QStringLiteral("[Sekcja]"), QStringLiteral("Klucz=Wartość z blankiem"),
                                            QStringLiteral("Key = value"), QStringLiteral("bez równości"), QString()}));
}

TEST_F(IniTest, RewritesAnsiAsUtf8AndDropsCommentsAndStrayLines)
{
    const QString f = path(QStringLiteral("ansi.ini"));
    writeFile(f, QByteArray("; uwaga\r\nluzem=1\r\n[S]\r\nA=\xB9\r\n\r\n"));   // ą in Windows-1250
    TFastMemIniFile ini(f);
    ini.UpdateFile();   // an empty journal still rewrites the file
    EXPECT_EQ(readFile(f), kBom + QByteArray("[S]\r\nA=\xC4\x85\r\n\r\n"));
}

TEST_F(IniTest, JournalReadsAndErases)
{
    const QString f = path(QStringLiteral("j.ini"));
    writeFile(f, kBom + "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n\r\n");
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("w"), QStringLiteral("new"));
    EXPECT_EQ(read(ini, "A", "missing"), QStringLiteral("<none>"));
    EXPECT_EQ(read(ini, "A", "x"), QStringLiteral("1"));
    EXPECT_TRUE(ini.Modified());

    // Erase, then write: the section goes to the end with its former lines and the new key.
    ini.EraseSection(QStringLiteral("B"));
    EXPECT_EQ(read(ini, "B", "z"), QStringLiteral("<none>"));
    QStringList names;
    ini.ReadSections(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("A")}));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("q"), QStringLiteral("9"));
    // Deleting a key of a section that exists nowhere leaves its empty header.
    ini.DeleteKey(QStringLiteral("C"), QStringLiteral("nic"));
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(readFile(f), kBom + "[A]\r\nx=1\r\ny=2\r\nw=new\r\n\r\n[B]\r\nz=3\r\nq=9\r\n\r\n[C]\r\n\r\n");

    // Erasing a section with a journal copy drops the copy.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("zmiana"));
    ini.EraseSection(QStringLiteral("A"));
    ini.RenameSection(QStringLiteral("B"), QStringLiteral("B2"));
    ini.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[C]\r\n\r\n[B2]\r\nz=3\r\nq=9\r\n\r\n");
}

TEST_F(IniTest, RenamingASectionToItsOwnNameKeepsIt)
{
    const QString f = path(QStringLiteral("r.ini"));
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("Dane"), QStringLiteral("k"), QStringLiteral("v"));
    ini.UpdateFile();
    for (const char* newName : {"Dane", "DANE"}) {
        ini.RenameSection(QStringLiteral("Dane"), QString::fromLatin1(newName));
        EXPECT_EQ(read(ini, "Dane", "k"), QStringLiteral("v")) << newName;
        ini.UpdateFile();
        EXPECT_EQ(readFile(f), kBom + "[Dane]\r\nk=v\r\n\r\n") << newName;
    }
}

TEST_F(IniTest, InstancesOfOneNameShareOneCopy)
{
    const QString f = path(QStringLiteral("s.ini"));
    TFastMemIniFile a(f);
    a.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    a.UpdateFile();
    TFastMemIniFile b(f);
    EXPECT_EQ(read(b, "S", "k"), QStringLiteral("v"));

    // Without a file name the data lives in memory, shared by all such instances.
    TFastMemIniFile m1{QString()};
    m1.WriteString(QStringLiteral("M"), QStringLiteral("k"), QStringLiteral("1"));
    m1.UpdateFile();
    TFastMemIniFile m2{QString()};
    EXPECT_EQ(read(m2, "M", "k"), QStringLiteral("1"));
}

TEST_F(IniTest, NamesDifferingInCaseAreDifferentFiles)
{
    TFastMemIniFile a(path(QStringLiteral("Plik.dta")));
    a.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("A"));
    a.UpdateFile();
    TFastMemIniFile b(path(QStringLiteral("plik.dta")));
    EXPECT_EQ(read(b, "S", "k"), QStringLiteral("<none>"));
    b.WriteString(QStringLiteral("T"), QStringLiteral("k"), QStringLiteral("B"));
    b.UpdateFile();
    EXPECT_FALSE(readFile(path(QStringLiteral("Plik.dta"))).contains("[T]"));
}

TEST_F(IniTest, MergesWhatAnotherWriterLeft)
{
    const QString f = path(QStringLiteral("m.ini"));
    writeFile(f, kBom + "[A]\r\nv=0\r\n\r\n[B]\r\nv=0\r\n\r\n");
    TFastMemIniFile mine(f);
    TFastMemIniFile other(otherSpelling(QStringLiteral("m.ini")));
    other.WriteString(QStringLiteral("B"), QStringLiteral("v"), QStringLiteral("other"));
    other.WriteString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("other"));
    other.UpdateFile();
    // Different sections: both changes stay; the same section: each writer's keys stay too.
    mine.WriteString(QStringLiteral("A"), QStringLiteral("w"), QStringLiteral("mine"));
    mine.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[A]\r\nv=other\r\nw=mine\r\n\r\n[B]\r\nv=other\r\n\r\n");
    EXPECT_EQ(read(mine, "B", "v"), QStringLiteral("other"));
}

// Within one section only the keys an instance wrote or deleted change; lines another writer added,
// changed or deleted meanwhile stay as that writer left them, duplicates of a name included.
TEST_F(IniTest, OnlyTheKeysAWriterChangedChangeInASharedSection)
{
    const QString f = path(QStringLiteral("keys.ini"));
    writeFile(f, kBom + "[files]\r\n/a.dta=ok\r\ngone=1\r\nkept=1\r\ndup=1\r\ndup=2\r\n\r\n[S]\r\nx=0\r\n\r\n");
    TFastMemIniFile mine(f);
    TFastMemIniFile other(otherSpelling(QStringLiteral("keys.ini")));
    other.WriteString(QStringLiteral("files"), QStringLiteral("/b.dta"), QStringLiteral("ok"));
    other.DeleteKey(QStringLiteral("files"), QStringLiteral("gone"));
    other.WriteString(QStringLiteral("files"), QStringLiteral("KEPT"), QStringLiteral("other"));
    other.EraseSection(QStringLiteral("S"));
    other.UpdateFile();

    mine.WriteString(QStringLiteral("files"), QStringLiteral("/c.dta"), QStringLiteral("ok"));
    mine.WriteString(QStringLiteral("files"), QStringLiteral("dup"), QStringLiteral("3"));   // the later of the two
    mine.DeleteKey(QStringLiteral("files"), QStringLiteral("/a.dta"));
    mine.WriteString(QStringLiteral("S"), QStringLiteral("y"), QStringLiteral("1"));   // erased by the other
    mine.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[files]\r\nKEPT=other\r\ndup=1\r\ndup=3\r\n/b.dta=ok\r\n/c.dta=ok\r\n\r\n"
                                  "[S]\r\ny=1\r\n\r\n");
    // What the file now holds is what this instance reads.
    EXPECT_EQ(read(mine, "files", "/b.dta"), QStringLiteral("ok"));
    EXPECT_EQ(read(mine, "S", "x"), QStringLiteral("<none>"));

    // A saved journal records no deletions: it changes every key it holds and no other.
    const QString j = path(QStringLiteral("journal.ini"));
    mine.WriteString(QStringLiteral("files"), QStringLiteral("kept"), QStringLiteral("saved"));
    ASSERT_TRUE(mine.UpdateFileNew(j));
    mine.ClearNew();
    other.WriteString(QStringLiteral("files"), QStringLiteral("/d.dta"), QStringLiteral("ok"));
    other.UpdateFile();
    TFastMemIniFile later(dir->path() + QStringLiteral("/././keys.ini"));
    later.LoadValuesNew(j);
    later.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[files]\r\nkept=saved\r\ndup=1\r\ndup=3\r\n/b.dta=ok\r\n/c.dta=ok\r\n"
                                  "/d.dta=ok\r\n\r\n[S]\r\ny=1\r\n\r\n");
}

// Refresh reads what another process wrote without writing anything; under Lock it is exactly the file,
// and a change left unsaved can be dropped.
TEST_F(IniTest, RefreshReadsAnotherWritersSaveAndDiscardDropsUnsavedChanges)
{
    const QString f = path(QStringLiteral("fresh.ini"));
    writeFile(f, kBom + "[D]\r\nData=1\r\n\r\n");
    TFastMemIniFile mine(f);
    TFastMemIniFile other(otherSpelling(QStringLiteral("fresh.ini")));
    other.WriteString(QStringLiteral("D"), QStringLiteral("Data"), QStringLiteral("2"));
    other.UpdateFile();
    EXPECT_EQ(read(mine, "D", "Data"), QStringLiteral("1"));   // the copy in memory
    const QByteArray before = readFile(f);
    ASSERT_TRUE(mine.Refresh());
    EXPECT_EQ(read(mine, "D", "Data"), QStringLiteral("2"));
    EXPECT_EQ(readFile(f), before);

    ASSERT_TRUE(mine.Lock());
    ASSERT_TRUE(mine.Refresh());
    mine.WriteString(QStringLiteral("D"), QStringLiteral("Data"), QStringLiteral("3"));
    mine.WriteString(QStringLiteral("E"), QStringLiteral("k"), QStringLiteral("v"));
    mine.DiscardSection(QStringLiteral("D"));
    EXPECT_EQ(read(mine, "D", "Data"), QStringLiteral("2"));
    mine.UpdateFile();
    EXPECT_TRUE(mine.Unlock());
    EXPECT_EQ(readFile(f), kBom + "[D]\r\nData=2\r\n\r\n[E]\r\nk=v\r\n\r\n");
    // Without a file nothing is read and nothing fails.
    TFastMemIniFile none(path(QStringLiteral("brak.ini")));
    EXPECT_TRUE(none.Refresh());
}

TEST_F(IniTest, AfterItsOwnSaveAWriterStillMergesWhatAnotherLeft)
{
    const QString f = path(QStringLiteral("own.ini"));
    writeFile(f, kBom + "[A]\r\nv=0\r\n\r\n");
    TFastMemIniFile mine(f);
    TFastMemIniFile other(otherSpelling(QStringLiteral("own.ini")));
    mine.WriteString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("1"));
    mine.UpdateFile();
    other.WriteString(QStringLiteral("B"), QStringLiteral("v"), QStringLiteral("other"));
    other.UpdateFile();
    mine.WriteString(QStringLiteral("A"), QStringLiteral("w"), QStringLiteral("2"));
    mine.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[A]\r\nv=1\r\nw=2\r\n\r\n[B]\r\nv=other\r\n\r\n");
    // Saving again over its own file keeps everything.
    mine.WriteString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("3"));
    mine.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[A]\r\nv=3\r\nw=2\r\n\r\n[B]\r\nv=other\r\n\r\n");
    EXPECT_EQ(read(other, "A", "v"), QStringLiteral("1"));   // the other copy learns at its next update
}

TEST_F(IniTest, NoticesAChangeOfTheSameSizeWithinTheSameSecond)
{
    const QString f = path(QStringLiteral("same.ini"));
    writeFile(f, kBom + "[A]\r\nv=1\r\n\r\n[B]\r\nv=1\r\n\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &before), 0);
    TFastMemIniFile mine(f);
    // Another program rewrites the file in place: same size, and the time stamp set back to the old second.
    {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        out.write(kBom + "[A]\r\nv=1\r\n\r\n[B]\r\nv=2\r\n\r\n");
    }
    struct utimbuf t {before.st_atime, before.st_mtime};
    ::utime(QFile::encodeName(f).constData(), &t);
    mine.WriteString(QStringLiteral("A"), QStringLiteral("v"), QStringLiteral("9"));
    mine.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[A]\r\nv=9\r\n\r\n[B]\r\nv=2\r\n\r\n");
}

TEST_F(IniTest, EmptyFileIsRemovedAfterReading)
{
    const QString f = path(QStringLiteral("zero.ini"));
    writeFile(f, QByteArray());
    TFastMemIniFile ini(f);
    EXPECT_FALSE(QFileInfo::exists(f));
    QStringList s;
    ini.ReadSections(s);
    EXPECT_TRUE(s.isEmpty());
}

TEST_F(IniTest, TypedValues)
{
    const QString f = path(QStringLiteral("t.ini"));
    writeFile(f, kBom + "[T]\r\nd=12\r\nh1=$1F\r\nh2=0x10\r\nbad=12a\r\nneg=-7\r\nb0=0\r\nb5=5\r\nbin=0aFf\r\n"
                        "odd=ABC\r\nnothex=ZZ\r\ndt=07-03-2026 09:05:01\r\nd2=7-3-26\r\nf=1.25\r\nf2=x\r\n\r\n");
    TFastMemIniFile ini(f);
    const QString T = QStringLiteral("T");
    EXPECT_EQ(ini.ReadInteger(T, QStringLiteral("d"), 0), 12);
    EXPECT_EQ(ini.ReadInteger(T, QStringLiteral("h1"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(T, QStringLiteral("h2"), 0), 16);
    EXPECT_EQ(ini.ReadInteger(T, QStringLiteral("bad"), 3), 3);
    EXPECT_EQ(ini.ReadInteger(T, QStringLiteral("neg"), 0), -7);
    EXPECT_FALSE(ini.ReadBool(T, QStringLiteral("b0"), true));
    EXPECT_TRUE(ini.ReadBool(T, QStringLiteral("b5"), false));
    EXPECT_TRUE(ini.ReadBool(T, QStringLiteral("bad"), true));
    EXPECT_EQ(ini.ReadBinaryStream(T, QStringLiteral("bin")), QByteArray("\x0a\xff", 2));
    EXPECT_THROW(ini.ReadBinaryStream(T, QStringLiteral("odd")), AppError);
    EXPECT_THROW(ini.ReadBinaryStream(T, QStringLiteral("nothex")), AppError);
    EXPECT_EQ(ini.ReadDateTime(T, QStringLiteral("dt"), {}), QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1)));
    EXPECT_EQ(ini.ReadDate(T, QStringLiteral("d2"), {}), QDate(2026, 3, 7));
    EXPECT_EQ(ini.ReadDate(T, QStringLiteral("bad"), QDate(2000, 1, 1)), QDate(2000, 1, 1));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(T, QStringLiteral("f"), 0), 1.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(T, QStringLiteral("f2"), 7), 7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(T, QStringLiteral("missing"), 8), 8);

    const struct {
        double value;
        const char* text;
    } floats[] = {{1234.5, "1234.5"}, {0.1 + 0.2, "0.3"}, {-2, "-2"}, {1e20, "1E20"}, {1.5e-7, "1.5E-7"}};
    for (const auto& c : floats) {
        ini.WriteFloat(T, QStringLiteral("w"), c.value);
        EXPECT_EQ(ini.ReadString(T, QStringLiteral("w"), QString()), QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(ini.ReadFloat(T, QStringLiteral("w"), 0), std::stod(c.text));
    }
    ini.WriteTime(T, QStringLiteral("w"), QTime(7, 8, 9));
    EXPECT_EQ(ini.ReadTime(T, QStringLiteral("w"), {}), QTime(7, 8, 9));
}

// The engine refuses exactly what its reader would not give back: every other name makes a round trip.
TEST_F(IniTest, RefusesNamesAndValuesThatWouldNotReadBack)
{
    const QString f = path(QStringLiteral("r.ini"));
    writeFile(f, kBom + "[S]\r\nk=1\r\n\r\n");
    const QByteArray before = readFile(f);
    struct Case {
        QString section, key, value;
        bool readsBack;
    };
    const Case cases[] = {
        {QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v"), false},
        {QStringLiteral("S"), QStringLiteral("[a"), QStringLiteral("v]"), false},     // the line [a=v] is a header
        {QStringLiteral("S"), QStringLiteral("[a"), QStringLiteral("v] \t"), false},  // trimmed, still one
        {QStringLiteral("S"), QStringLiteral("a\nb"), QStringLiteral("v"), false},
        {QStringLiteral("S"), QStringLiteral("a") + QChar(0), QStringLiteral("v"), false},
        {QStringLiteral("S"), QStringLiteral(" a"), QStringLiteral("v"), false},
        {QStringLiteral("S"), QStringLiteral("\ta"), QStringLiteral("v"), false},
        {QStringLiteral("S"), QStringLiteral(";a"), QStringLiteral("v"), false},
        {QStringLiteral("S\r"), QStringLiteral("k"), QStringLiteral("v"), false},
        {QStringLiteral(" S"), QStringLiteral("k"), QStringLiteral("v"), false},
        {QStringLiteral("S "), QStringLiteral("k"), QStringLiteral("v"), false},
        {QStringLiteral("S\x01"), QStringLiteral("k"), QStringLiteral("v"), false},
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("line\r\n[X]"), false},
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("lf\nonly"), false},
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("nul") + QChar(0), false},
        {QStringLiteral("S]x"), QStringLiteral("k"), QStringLiteral("v"), true},
        {QStringLiteral("[S"), QStringLiteral("k"), QStringLiteral("v"), true},
        {QStringLiteral("S=1"), QStringLiteral("k"), QStringLiteral("v"), true},
        {QStringLiteral("[S]"), QStringLiteral("k"), QStringLiteral("v"), true},
        {QStringLiteral(";S"), QStringLiteral("k"), QStringLiteral("v"), true},
        {QStringLiteral("T"), QStringLiteral("a]"), QStringLiteral("v"), true},
        {QStringLiteral("T"), QStringLiteral("[a"), QStringLiteral("v"), true},
        {QStringLiteral("T"), QStringLiteral("[2024]/Pelvara3.dta"), QStringLiteral("ok"), true},
        {QStringLiteral("T"), QStringLiteral("[a]"), QStringLiteral("v] x"), true},
        {QStringLiteral("T"), QStringLiteral("#a; b"), QStringLiteral("v"), true},
        {QStringLiteral("T"), QStringLiteral("k "), QStringLiteral("v"), true},   // only a line's ends are trimmed
    };
    TFastMemIniFile ini(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.toStdString() + " / " + c.key.toStdString());
        try {
            ini.WriteString(c.section, c.key, c.value);
            EXPECT_TRUE(c.readsBack) << "written";
        } catch (const AppError& e) {
            EXPECT_FALSE(c.readsBack) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("nie może zostać zapisana"))) << e.what();
        }
    }
    // Lines given whole: one without "=" must also be a line the reader keeps as it is.
    for (const QString& line : {QStringLiteral("a=x\ny"), QStringLiteral("[X]"), QStringLiteral(";c"), QStringLiteral("x "),
                                QString()})
        EXPECT_THROW(ini.WriteSectionValues(QStringLiteral("S"), {line}), AppError) << line.toStdString();
    // Deleting a key of a missing section writes the section's header: a line break there would add lines.
    EXPECT_THROW(ini.DeleteKey(QStringLiteral("N]\r\n[S]\r\nk=podrzucone\r\n[X"), QStringLiteral("k")), AppError);
    ini.UpdateFile();

    // A fresh reader finds every written key, and the file has nothing of the refused ones.
    TFastMemIniFile fresh(otherSpelling(QStringLiteral("r.ini")));
    QStringList sections;
    fresh.ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{QStringLiteral("S"), QStringLiteral("S]x"), QStringLiteral("[S"),
                                     QStringLiteral("S=1"), QStringLiteral("[S]"), QStringLiteral(";S"),
                                     QStringLiteral("T")}));
    QStringList sectionS;
    fresh.ReadSectionValues(QStringLiteral("S"), sectionS);
    EXPECT_EQ(sectionS, QStringList{QStringLiteral("k=1")});
    for (const Case& c : cases)
        if (c.readsBack)
            EXPECT_EQ(fresh.ReadString(c.section, c.key, QStringLiteral("<none>")), c.value) << c.key.toStdString();
    EXPECT_TRUE(readFile(f).startsWith(before));
}

TEST_F(IniTest, CreatesFolderAndOwnerOnlyFile)
{
    const QString f = path(QStringLiteral("a/b/c/nowy.dta"));
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    ini.UpdateFile();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A rewrite keeps the permissions the owner chose.
    ::chmod(QFile::encodeName(f).constData(), 0640);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    ini.UpdateFile();
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("a/b/c/.nowy.dta.~tmp"))));
}

// A folder that cannot be made (something else stands under its name or on its way) fails at once, with
// error -10, and the raised text says what stands in the way rather than that the file is locked.
TEST_F(IniTest, FolderThatCannotBeMadeFailsAtOnceWithTheRealReason)
{
    const bool root = ::geteuid() == 0;
    auto clock = std::make_shared<ManualClock>();
    testsupport::ScopedManualClock clockGuard(clock);
    writeFile(path(QStringLiteral("plik")), "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("kolejka"))).constData(), 0600), 0);
    const QByteArray device = QFile::encodeName(path(QStringLiteral("urządzenie")));
    ASSERT_EQ(root ? ::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) : ::mkfifo(device.constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nie ma")), path(QStringLiteral("donikąd"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("urządzenie")), path(QStringLiteral("do urządzenia"))));
    const QString deviceKind = root ? QStringLiteral("urządzeniem znakowym") : QStringLiteral("potokiem nazwanym (FIFO)");
    const struct {
        const char* what;
        QString folder;   // VYRTAL stands for the state folder
        QString obstacle;
    } cases[] = {
        {"a file", QStringLiteral("plik"), QStringLiteral("\"%1\" jest zwykłym plikiem, a nie katalogiem")},
        {"a FIFO", QStringLiteral("kolejka"), QStringLiteral("\"%1\" jest potokiem nazwanym (FIFO), a nie katalogiem")},
        {"a link leading nowhere", QStringLiteral("donikąd"),
         QStringLiteral("\"%1\" jest dowiązaniem symbolicznym, które prowadzi do nieistniejącego pliku")},
        {"a link to a device", QStringLiteral("do urządzenia"), QStringLiteral("\"%1\" jest ") + deviceKind + QStringLiteral(", a nie katalogiem")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = path(c.folder);
        TFastMemIniFile ini(folder + QStringLiteral("/Dravix.dta"));
        ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "written";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message().toStdString(),
                      QStringLiteral("Nie można zapisać pliku \"%1\". Nie można utworzyć katalogu \"%2\": %3.")
                          .arg(ini.FileName(), folder, c.obstacle.arg(folder))
                          .toStdString());
        }
        EXPECT_EQ(ini.errNum, -10);
        EXPECT_EQ(ini.errTx, QStringLiteral("Odmowa utworzenia katalogu:\r\n\r\n \"%1\" !").arg(folder));
        EXPECT_EQ(ini.WhyNotWritable().isEmpty(), false);
        EXPECT_TRUE(ini.Modified());
    }
    EXPECT_EQ(clock->totalSleptMs(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(device.constData(), &st), 0);
    EXPECT_TRUE(root ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
    EXPECT_EQ(readFile(path(QStringLiteral("plik"))), QByteArray("x"));
}

// A file the user may read but not write is read at once (no lock is waited for) and shows what it holds;
// its first write is refused at once with the reason, and the changes stay waiting.
TEST_F(IniTest, ReadOnlyFileIsReadAtOnceAndItsWriteRefusedWithTheReason)
{
    testsupport::FolderForAllUsers base;
    ASSERT_TRUE(base.isValid());
    const uid_t user = testsupport::normalUserId();
    const QString folder = base.path(QStringLiteral("Dom [test] źółć"));
    ASSERT_TRUE(testsupport::makeOwnedFolder(folder, user, 0755));
    const QString f = folder + QStringLiteral("/Pelvara3.dta");
    const QByteArray text = kBom + "[PIT_37_1]\r\nStates=200\r\n\r\n";
    ASSERT_TRUE(testsupport::writeOwnedFile(f, text, user, 0444));
    auto clock = std::make_shared<ManualClock>();
    testsupport::ScopedManualClock clockGuard(clock);
    const QString reason = QStringLiteral("Nie można zapisać pliku \"%1\": plik jest tylko do odczytu (brak prawa zapisu). "
                                          "Niczego nie zapisano.")
                               .arg(f);
    const auto body = [&] {
        TFastMemIniFile ini(f);
        EXPECT_EQ(read(ini, "PIT_37_1", "States"), QStringLiteral("200"));
        EXPECT_TRUE(ini.ReadFailure().isEmpty());
        EXPECT_EQ(ini.WhyNotWritable().toStdString(), reason.toStdString());
        expectWriteAndLockRefused(ini, reason);
        EXPECT_EQ(clock->totalSleptMs(), 0);
    };
    testsupport::runAsNormalUser(body);
    EXPECT_EQ(readFile(f), text);
}

// The history reached through a link planted in a shared sticky folder by another user is neither read
// nor written; the reason names the link's owner.
TEST_F(IniTest, LinkPlantedInASharedFolderIsNeitherReadNorWritten)
{
    SKIP_UNLESS_ROOT();
    using namespace testsupport;
    FolderForAllUsers base;
    ASSERT_TRUE(base.isValid());
    const QString shared = base.path(QStringLiteral("wspólny"));
    const QString home = base.path(QStringLiteral("dom"));
    ASSERT_TRUE(makeOwnedFolder(shared, 0, 01777));
    ASSERT_TRUE(makeOwnedFolder(home, kWriterUid, 0755));
    const QString history = home + QStringLiteral("/Pelvara3.dta");
    const QByteArray text = kBom + "[PIT_37_1]\r\nStates=200\r\n\r\n";
    ASSERT_TRUE(writeOwnedFile(history, text, kWriterUid));
    const QString link = shared + QStringLiteral("/Pelvara3.dta");
    ASSERT_TRUE(plantLink(history, link, kOtherUid));
    runAsUser(kWriterUid, [&] {
        TFastMemIniFile ini(link);
        EXPECT_EQ(read(ini, "PIT_37_1", "States"), QStringLiteral("<none>"));
        EXPECT_TRUE(ini.ReadFailure().startsWith(QStringLiteral("Nie można odczytać pliku \"%1\": jest on dowiązaniem "
                                                                "symbolicznym, które należy do użytkownika o numerze 48102")
                                                     .arg(link)))
            << ini.ReadFailure().toStdString();
        ini.WriteString(QStringLiteral("PIT_37_1"), QStringLiteral("States"), QStringLiteral("101"));
        EXPECT_THROW(ini.UpdateFile(), AppError);
        EXPECT_EQ(ini.errNum, -3);
        EXPECT_TRUE(ini.errTx.startsWith(QStringLiteral("Nie można zapisać pliku \"%1\": jest on dowiązaniem").arg(link)));
    });
    EXPECT_EQ(readFile(history), text);
}

TEST_F(IniTest, LockedFileMakesOthersWaitFiveSecondsThenFail)
{
    const QString f = path(QStringLiteral("lock.ini"));
    writeFile(f, kBom + "[S]\r\nk=1\r\n\r\n");
    auto clock = std::make_shared<ManualClock>();
    testsupport::ScopedManualClock clockGuard(clock);

    TFastMemIniFile holder(f);
    ASSERT_TRUE(holder.Lock());
    EXPECT_TRUE(holder.Lock());   // no nesting
    EXPECT_TRUE(holder.Locked());

    TFastMemIniFile other(otherSpelling(QStringLiteral("lock.ini")));   // cannot read: sees nothing
    EXPECT_EQ(read(other, "S", "k"), QStringLiteral("<none>"));
    EXPECT_GE(clock->totalSleptMs(), 5000);
    other.WriteString(QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_THROW(other.UpdateFile(), AppError);
    EXPECT_EQ(other.errNum, -20);
    EXPECT_EQ(other.errTx, QStringLiteral("Zwyt długi czas oczekiwania na dostęp dopliku:\r\n\r\n \"%1\" !").arg(other.FileName()));
    EXPECT_TRUE(other.Modified());

    // The holder updates through its lock and keeps it.
    holder.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    holder.UpdateFile();
    EXPECT_TRUE(holder.Locked());
    EXPECT_THROW(other.UpdateFile(), AppError);
    EXPECT_TRUE(holder.Unlock());

    // The journal survived: the retry merges onto what the holder wrote, which it re-reads first.
    other.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[S]\r\nk=2\r\n\r\n[T]\r\nx=y\r\n\r\n");
}

TEST_F(IniTest, JournalSavedAndAppliedLater)
{
    const QString f = path(QStringLiteral("base.ini"));
    const QString j = path(QStringLiteral("zapis/journal.ini"));
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    ini.EraseSection(QStringLiteral("B"));
    ASSERT_TRUE(ini.UpdateFileNew(j));
    EXPECT_EQ(readFile(j), kBom + "[A]\r\nk=v\r\n\r\n[!DEL_B]\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(j).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // as private as the file it is for
    EXPECT_TRUE(ini.UpdateFileNew(QString()));
    writeFile(path(QStringLiteral("blocker")), "x");
    EXPECT_FALSE(ini.UpdateFileNew(path(QStringLiteral("blocker/x.ini"))));
    EXPECT_EQ(ini.errNum, -3);

    writeFile(f, kBom + "[B]\r\nz=1\r\n\r\n");
    TFastMemIniFile later(otherSpelling(QStringLiteral("base.ini")));
    later.LoadValuesNew(j);
    later.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[A]\r\nk=v\r\n\r\n");
}

TEST_F(IniTest, LeftoverTemporaryFileOrLinkIsReplacedNotFollowed)
{
    const QString f = path(QStringLiteral("h.dta"));
    const QString victim = path(QStringLiteral("victim"));
    writeFile(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, path(QStringLiteral(".h.dta.~tmp"))));
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    ini.UpdateFile();
    EXPECT_EQ(readFile(victim), QByteArray("keep"));
    EXPECT_EQ(readFile(f), kBom + "[S]\r\nk=v\r\n\r\n");
}

// A file name that is a symbolic link is written through: the file it leads to gets the new text (a new
// file made and renamed in that file's folder) and the link stays a link.
TEST_F(IniTest, WritesThroughASymbolicLink)
{
    struct Case {
        const char* what;
        QString linkTo;   // as the link holds it
        QString target;   // the file it finally leads to
        QString via;      // a second link on the way, or empty
    };
    const Case cases[] = {
        {"absolute link to another folder", path(QStringLiteral("inny/dane.dta")), path(QStringLiteral("inny/dane.dta")), {}},
        {"relative link", QStringLiteral("inny/dane.dta"), path(QStringLiteral("inny/dane.dta")), {}},
        {"chain of links", QStringLiteral("posrednie"), path(QStringLiteral("inny/dane.dta")),
         QStringLiteral("inny/dane.dta")},
    };
    const QString link = path(QStringLiteral("Pelvara3.dta"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(link);
        QFile::remove(path(QStringLiteral("posrednie")));
        writeFile(c.target, kBom + "[Stara]\r\nk=1\r\n\r\n");
        ::chmod(QFile::encodeName(c.target).constData(), 0640);
        ASSERT_EQ(::symlink(QFile::encodeName(c.linkTo).constData(), QFile::encodeName(link).constData()), 0);
        if (!c.via.isEmpty())
            ASSERT_EQ(::symlink(QFile::encodeName(c.via).constData(), QFile::encodeName(path(QStringLiteral("posrednie"))).constData()), 0);

        TFastMemIniFile ini(link);
        EXPECT_EQ(read(ini, "Stara", "k"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("Nowa"), QStringLiteral("k"), QStringLiteral("2"));
        ini.UpdateFile();
        ASSERT_TRUE(ini.Lock());   // a locked update goes through the link as well
        ini.WriteString(QStringLiteral("Nowa"), QStringLiteral("k"), QStringLiteral("3"));
        ini.UpdateFile();
        EXPECT_TRUE(ini.Unlock());

        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(readFile(c.target), kBom + "[Stara]\r\nk=1\r\n\r\n[Nowa]\r\nk=3\r\n\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        const QStringList here = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(here, c.via.isEmpty() ? QStringList{QStringLiteral("Pelvara3.dta")}
                                        : (QStringList{QStringLiteral("Pelvara3.dta"), QStringLiteral("posrednie")}));
        EXPECT_EQ(QDir(path(QStringLiteral("inny"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dane.dta")});
        // An empty file reached through the link is kept: removing it would leave the link leading nowhere.
        writeFile(c.target, QByteArray());
        { TFastMemIniFile empty(link); }
        EXPECT_TRUE(QFileInfo::exists(c.target));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

TEST_F(IniTest, SymbolicLinkLeadingNowhereIsRefusedAndNothingIsReplaced)
{
    auto clock = std::make_shared<ManualClock>();
    testsupport::ScopedManualClock clockGuard(clock);
    const QString missing = path(QStringLiteral("usuniety/dane.dta"));
    const QString loop = path(QStringLiteral("petla.dta"));
    const struct {
        const char* what;
        QString link;
        QByteArray leadsTo;   // as the link holds it
        QString target;       // where that is
        QString message;
    } cases[] = {
        {"a link to a file that is gone", path(QStringLiteral("Pelvara3.dta")), QFile::encodeName(missing), missing,
         QStringLiteral("Plik \"%1\" jest dowiązaniem symbolicznym do pliku \"%2\", który nie istnieje. Niczego nie zapisano.")
             .arg(path(QStringLiteral("Pelvara3.dta")), missing)},
        // Neither read nor written, and not waited for either.
        {"a link to itself", loop, "petla.dta", loop,
         QStringLiteral("Nie można ustalić, do jakiego pliku prowadzi dowiązanie symboliczne \"%1\". Niczego nie zapisano.")
             .arg(loop)},
    };
    QStringList links;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::symlink(c.leadsTo.constData(), QFile::encodeName(c.link).constData()), 0);
        links << QFileInfo(c.link).fileName();
        links.sort();
        auto unchanged = [&] {
            EXPECT_TRUE(QFileInfo(c.link).isSymLink());
            EXPECT_EQ(QFileInfo(c.link).symLinkTarget(), c.target);
            EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("usuniety"))));
            EXPECT_EQ(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), links);
        };

        TFastMemIniFile ini(c.link);
        expectWriteAndLockRefused(ini, c.message);
        EXPECT_FALSE(ini.UpdateFileNew(c.link));
        EXPECT_EQ(clock->totalSleptMs(), 0);   // refused at once, not waited for
        unchanged();
    }
}

// A write that fails after the name was found fit (here the new file cannot be written whole: the
// process may write no file larger than the old one) raises with the reason and records it as error -3,
// as a refused name is; the file keeps its text, the changes stay waiting and no temporary file is left.
TEST_F(IniTest, FailedWriteIsRecordedAndLeavesTheFileAsItWas)
{
    const QString f = path(QStringLiteral("stan.dta"));
    const QByteArray old = kBom + "[S]\r\nk=stare\r\n\r\n";
    writeFile(f, old);
    TFastMemIniFile ini(f);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QString(4000, QLatin1Char('n')));
    {
        testsupport::ScopedFileSizeLimit limit(1000);
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "written";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Nie można zapisać pliku \"%1\": ").arg(f))) << e.what();
            EXPECT_EQ(ini.errTx, e.message());
        }
    }
    EXPECT_EQ(ini.errNum, -3);
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(readFile(f), old);
    EXPECT_EQ(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("stan.dta")});
}

// A folder under the name the writer uses for its new file (which the writer cannot remove, as it removes
// a file a killed writer left there) does not stop the save: the new file is made under another hidden
// name, and the folder stays as it was.
TEST_F(IniTest, FolderAtTheTemporaryNameDoesNotBlockSaving)
{
    const QString f = path(QStringLiteral("stan.dta"));
    writeFile(f, kBom + "[S]\r\nk=stare\r\n\r\n");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral(".stan.dta.~tmp/zajete"))));
    TFastMemIniFile ini(f);
    for (const char* value : {"nowe", "nowsze"}) {
        ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QString::fromLatin1(value));
        ini.UpdateFile();
        EXPECT_EQ(readFile(f), kBom + "[S]\r\nk=" + value + "\r\n\r\n");
    }
    EXPECT_EQ(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral(".stan.dta.~tmp"), QStringLiteral("stan.dta")}));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral(".stan.dta.~tmp/zajete"))).isDir());
}

// A name that leads, itself or through links, to a folder, a device (made when the tests run as root,
// else a FIFO stands for it) or a FIFO is refused at once with a message naming the name and where it
// leads; the thing stays what it was and nothing is created beside it.
TEST_F(IniTest, NameLeadingToWhatIsNotARegularFileIsRefusedAndLeftAsItIs)
{
    auto clock = std::make_shared<ManualClock>();
    testsupport::ScopedManualClock clockGuard(clock);
    const bool root = ::geteuid() == 0;
    const QString folder = path(QStringLiteral("katalog [1]"));
    const QString special = path(QStringLiteral("urządzenie"));
    const QString fifo = path(QStringLiteral("kolejka"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray specialName = QFile::encodeName(special);
    ASSERT_EQ(root ? ::mknod(specialName.constData(), S_IFCHR | 0666, makedev(1, 3)) : ::mkfifo(specialName.constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString specialKind = root ? QStringLiteral("urządzeniem znakowym") : QStringLiteral("potokiem nazwanym (FIFO)");
    const QString viaLink = QStringLiteral("Plik \"%1\" jest dowiązaniem symbolicznym do \"%2\", który jest %3, a nie zwykłym "
                                           "plikiem. Niczego nie zapisano.");
    const QString link = path(QStringLiteral("Pelvara3.dta"));
    const QString middle = path(QStringLiteral("posrednie"));
    const struct {
        const char* what;
        QString name;       // opened as the INI file
        QString linkTo;     // Pelvara3.dta leads here (through "posrednie" when chained)
        bool chained;
        QString message;
    } cases[] = {
        {"a link to a device", link, special, false, viaLink.arg(link, special, specialKind)},
        {"a link to a FIFO", link, fifo, false, viaLink.arg(link, fifo, QStringLiteral("potokiem nazwanym (FIFO)"))},
        {"a link to a folder", link, folder, false, viaLink.arg(link, folder, QStringLiteral("katalogiem"))},
        {"a chain ending in a device", link, special, true, viaLink.arg(link, special, specialKind)},
        {"a chain ending in a folder", link, folder, true, viaLink.arg(link, folder, QStringLiteral("katalogiem"))},
        {"a device itself", special, {}, false,
         QStringLiteral("Nie można zapisać pliku \"%1\": ta nazwa jest %2, a nie zwykłym plikiem. Niczego nie zapisano.")
             .arg(special, specialKind)},
        {"a folder itself", folder, {}, false,
         QStringLiteral("Nie można zapisać pliku \"%1\": ta nazwa jest katalogiem, a nie zwykłym plikiem. Niczego nie "
                        "zapisano.")
             .arg(folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(link);
        QFile::remove(middle);
        if (!c.linkTo.isEmpty()) {
            const QString first = c.chained ? middle : c.linkTo;
            ASSERT_EQ(::symlink(QFile::encodeName(first).constData(), QFile::encodeName(link).constData()), 0);
            if (c.chained)
                ASSERT_EQ(::symlink(QFile::encodeName(c.linkTo).constData(), QFile::encodeName(middle).constData()), 0);
        }
        const QStringList before = QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        TFastMemIniFile ini(c.name);
        EXPECT_EQ(read(ini, "S", "k"), QStringLiteral("<none>"));
        expectWriteAndLockRefused(ini, c.message);
        EXPECT_FALSE(ini.UpdateFileNew(c.name));
        EXPECT_EQ(clock->totalSleptMs(), 0);   // refused at once, not waited for

        struct stat st {};
        ASSERT_EQ(::lstat(specialName.constData(), &st), 0);
        EXPECT_TRUE(root ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_EQ(QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
        if (!c.linkTo.isEmpty()) EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

// Section names come from outside (a document's ID, a history file's name): one that the journal would
// take for its own erase mark is refused, in any letter case, and erases nothing.
TEST_F(IniTest, SectionNamedLikeAnEraseMarkIsRefusedAndErasesNothing)
{
    const QString f = path(QStringLiteral("stan.dta"));
    writeFile(f, kBom + "[files]\r\n/a/Pelvara3.dta=ok\r\n\r\n[PIT_37]\r\nIdRefs=R1\r\n\r\n");
    const QStringList names{QStringLiteral("!DEL_files"), QStringLiteral("!del_PIT_37"), QStringLiteral("!DEL_")};
    TFastMemIniFile ini(f);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString message = QStringLiteral("Nazwa sekcji \"%1\" zaczyna się znakami \"!DEL_\", którymi plik oznacza sekcje "
                                               "do usunięcia i nie może zostać zapisana w pliku \"%2\".")
                                    .arg(name, f);
        for (const auto& write : std::initializer_list<std::function<void()>>{
                 [&] { ini.WriteString(name, QStringLiteral("IdRefs"), QStringLiteral("R9")); },
                 [&] { ini.WriteSectionValues(name, {QStringLiteral("a=1")}); },
                 [&] { ini.DeleteKey(name, QStringLiteral("a")); },
                 [&] { ini.RenameSection(QStringLiteral("PIT_37"), name); }}) {
            try {
                write();
                ADD_FAILURE() << "accepted";
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), message);
            }
        }
    }
    ini.WriteString(QStringLiteral("inna"), QStringLiteral("k"), QStringLiteral("v"));
    ini.UpdateFile();
    EXPECT_EQ(readFile(f), kBom + "[files]\r\n/a/Pelvara3.dta=ok\r\n\r\n[PIT_37]\r\nIdRefs=R1\r\n\r\n[inna]\r\nk=v\r\n\r\n");
}

TEST(FastStringList, CopiesAndBlocksOfLinesAreFoundAsLinesAddedOneByOne)
{
    TFastStringList source;
    for (const char* line : {"B=1", "a=2", "b=3", "bez równości", "A=4"}) source.Add(QString::fromUtf8(line));
    source.IndexOfName(QStringLiteral("a"));   // indexes built before the copy
    const auto clone = source.Clone();
    TFastStringList appended;
    appended.Add(QStringLiteral("b=0"));
    appended.IndexOf(QStringLiteral("b=0"));
    appended.AddStrings(source);
    TFastStringList parsed;
    for (const char* line : {"B=1", "a=2", "b=3", "bez równości", "A=4"}) parsed.Append(QString::fromUtf8(line));
    struct Case {
        const TFastStringList* list;
        int offset;   // lines before the copied ones
    };
    for (const Case& c : {Case{clone.get(), 0}, Case{&appended, 1}, Case{&parsed, 0}}) {
        EXPECT_EQ(c.list->Count(), 5 + c.offset);
        EXPECT_EQ(c.list->IndexOfName(QStringLiteral("b")), 2 + c.offset);   // equal names: the one added last
        EXPECT_EQ(c.list->IndexOfName(QStringLiteral("a")), 4 + c.offset);
        EXPECT_EQ(c.list->IndexOf(QStringLiteral("BEZ RÓWNOŚCI")), 3 + c.offset);
        EXPECT_EQ(c.list->IndexOfName(QStringLiteral("c")), -1);
    }
    // The copy goes its own way.
    clone->Add(QStringLiteral("c=5"));
    clone->SetString(0, QStringLiteral("d=1"));
    EXPECT_EQ(clone->IndexOfName(QStringLiteral("c")), 5);
    EXPECT_EQ(clone->IndexOfName(QStringLiteral("D")), 0);
    EXPECT_EQ(source.IndexOfName(QStringLiteral("c")), -1);
    EXPECT_EQ(source.IndexOfName(QStringLiteral("B")), 2);
    EXPECT_EQ(source.Strings(0), QStringLiteral("B=1"));
}

TEST(FastStringList, IndexesFollowEveryChangeAndFindTheLastAdded)
{
    TFastStringList l;
    l.Add(QStringLiteral("B=1"));
    l.Add(QStringLiteral("a=2"));
    l.Add(QStringLiteral("b=3"));
    l.Add(QStringLiteral("bez równości"));
    EXPECT_EQ(l.IndexOfName(QStringLiteral("b")), 2);     // equal names: the one added last
    EXPECT_EQ(l.IndexOf(QStringLiteral("A=2")), 1);
    EXPECT_EQ(l.IndexOfName(QStringLiteral("bez równości")), -1);
    EXPECT_EQ(l.Names(3), QString());
    l.Delete(0);                                           // positions above move down
    EXPECT_EQ(l.IndexOfName(QStringLiteral("B")), 1);
    EXPECT_EQ(l.IndexOf(QStringLiteral("bez RÓWNOŚCI")), 2);
    l.SetString(1, QStringLiteral("c=3"));
    EXPECT_EQ(l.IndexOfName(QStringLiteral("b")), -1);
    EXPECT_EQ(l.IndexOfName(QStringLiteral("C")), 1);
    EXPECT_EQ(l.ValueFromIndex(1), QStringLiteral("3"));
    l.Add(QStringLiteral("c=4"));
    EXPECT_EQ(l.IndexOfName(QStringLiteral("c")), 3);
    EXPECT_EQ(l.IndexOf(QStringLiteral("c=3")), 1);
}
