// "HTA01" archives, the carried archive of code schemas and the hta tool.
#include "lib/container/UCORVO2ResourceMan.h"
#include "lib/container/UHTAFiles.h"
#include "platform/Error.h"
#include "platform/CodePage1250.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QString fx(const char* name) { return fixture(QStringLiteral("container/") + QLatin1String(name)); }

// Returns what CopyToStream writes for the name, empty when it writes nothing. An AppError passes
// on to the caller.
QByteArray entry(tHTAFile& a, const QString& name)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    a.CopyToStream(&b, name);
    return out;
}

// Returns the message of the AppError that fn throws. The fixed text for no error makes a
// comparison fail readably when nothing was thrown; other exceptions pass through.
QString messageOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Compared letter for letter, so it must follow the program's own message exactly.
const QString kReadError = QStringLiteral("Wystapił błąd odczytu tekstu pomocy.");

} // namespace

// The names asked for differ from the stored ones in case, slashes, blanks, encoding or an
// underscore, and still have to reach the right entry.
TEST(HTAFile, LooksEntriesUpTheWaysLinksWriteThem)
{
    tHTAFile a;
    a.LoadFromFile(fx("sample.hta"));
    EXPECT_EQ(a.FileName(), fx("sample.hta"));
    EXPECT_EQ(a.HTAList.size(), 5);
    const struct { QString asked; QByteArray expected; } cases[] = {
        {QStringLiteral("LinkTable.htm"), "<html>linki</html>"},
        {QStringLiteral("linktable.HTM"), "<html>linki</html>"},                // case
        {QStringLiteral("img/logo.gif"), QByteArray("GIF89a\x00\x01", 8)},    // "/" for "\"
        {QStringLiteral("strona%20główna.htm"), "<p>zażółć</p>"},             // "%20" for a blank
        // a UTF-8 name that was read as Windows-1250
        {CodePage1250::toUnicode(QStringLiteral("strona%20główna.htm").toUtf8()), "<p>zażółć</p>"},
        {QStringLiteral("plik.txt"), "podkreslenie"},                          // "_" before the dot
        {QStringLiteral("bom.htm"), CodePage1250::fromUnicode(QStringLiteral("Żółw"))},   // mark dropped, ANSI
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        // Expected texts that start with "<p>" are replaced by UTF-8 made from a Unicode literal,
        // so the comparison doesn't depend on how the compiler encodes the narrow one.
        EXPECT_EQ(entry(a, c.asked), c.expected.startsWith("<p>") ? QStringLiteral("<p>zażółć</p>").toUtf8()
                                                                  : c.expected);
    }
    EXPECT_EQ(messageOf([&] { entry(a, QStringLiteral("brak.htm")); }),
              QStringLiteral("Nie odnaleziono danych brak.htm."));
    // Nothing happens without a stream or a name.
    a.CopyToStream(nullptr, QStringLiteral("LinkTable.htm"));
    // Reads as empty because the stream was never written to, not because of an error.
    EXPECT_TRUE(entry(a, QString()).isEmpty());
}

TEST(HTAFile, WrappedArchiveReadsLikeTheBareOne)
{
    tHTAFile bare, wrapped;
    bare.LoadFromFile(fx("sample.hta"));
    wrapped.LoadFromFile(fx("sample_wrapped.q7w"));
    // Both the directory lines and the raw archive bytes must match once the container is removed.
    EXPECT_EQ(wrapped.HTAList, bare.HTAList);
    EXPECT_EQ(wrapped.HTAStream, bare.HTAStream);
    EXPECT_EQ(entry(wrapped, QStringLiteral("img\\logo.gif")), entry(bare, QStringLiteral("img\\logo.gif")));
}

TEST(HTAFile, DamagedArchivesAndMissingFiles)
{
    const QByteArray good = readFile(fx("sample.hta"));
    // The last six characters of an archive give the length of its directory as digits, which is
    // what the two "length" cases damage.
    const struct { const char* what; QByteArray bytes; } cases[] = {
        {"too short", "HTA0"},
        {"wrong start", "HTB01" + good.mid(5)},
        {"length not a number", good.left(good.size() - 6) + "00x096"},
        {"length beyond the archive", good.left(good.size() - 6) + "999999"},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = c.bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        tHTAFile a;
        EXPECT_EQ(messageOf([&] { a.LoadFromStream(&b); }), kReadError);
    }
    // Directory values that do not fit the archive.
    for (const QByteArray& value : {QByteArray("=58,999"), QByteArray("=9999,1"), QByteArray("=5x,12"),
                                    QByteArray("=58;12"), QByteArray("=-1,12")}) {
        SCOPED_TRACE(value.toStdString());
        QByteArray bytes = good;
        // "=58,12" is the offset and size of "plik_.txt": 5 bytes of "HTA01" and entries of 18, 8,
        // 17 and 10 bytes come before it, which makes 58.
        bytes.replace("=58,12", value);
        // The directory was 96 characters long, and its recorded length must follow the replaced
        // value or loading would fail for the wrong reason. "=58,999" is one character longer than
        // "=58,12", so 96 + 7 - 6 gives "000097".
        const QByteArray len = QByteArray::number(96 + value.size() - 6).rightJustified(6, '0');
        bytes = bytes.left(bytes.size() - 6) + len;
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        tHTAFile a;
        // Loading is expected to succeed here: a bad offset or size is noticed when the entry is
        // read.
        a.LoadFromStream(&b);
        EXPECT_EQ(messageOf([&] { entry(a, QStringLiteral("plik_.txt")); }), kReadError);
    }
    tHTAFile a;
    const QString missing = scratchRoot() + QStringLiteral("/nie-ma.hta");
    EXPECT_EQ(messageOf([&] { a.LoadFromFile(missing); }), QStringLiteral("Nie odnaleziono danych %1.").arg(missing));
    // A damaged container around an archive reports the container's error.
    QByteArray wrapped = readFile(fx("sample_wrapped.q7w"));
    // Damages the container rather than the archive inside, so the message below differs from
    // kReadError.
    wrapped[60] = 'X';
    QBuffer b(&wrapped);
    b.open(QIODevice::ReadOnly);
    EXPECT_EQ(messageOf([&] { a.LoadFromStream(&b); }),
              QStringLiteral("Dane w pliku \"Dokumentu\" są uszkodzone !"));
}

// Damaged archives end in one of the archive's errors, never in a crash or a read outside the archive.
TEST(HTAFile, RandomDamageNeverCrashes)
{
    const QByteArray good = readFile(fx("sample.hta"));
    // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
    QRandomGenerator rng(11);
    for (int i = 0; i < 3000; ++i) {
        // Every third archive is cut to a random shorter length, possibly zero. Then 1 + i % 3
        // bytes are overwritten: one in a cut archive, two or three in a full one.
        QByteArray bad = i % 3 == 0 ? good.left(rng.bounded(static_cast<int>(good.size()))) : good;
        for (int k = 0; k < 1 + i % 3 && !bad.isEmpty(); ++k)
            bad[rng.bounded(static_cast<int>(bad.size()))] = static_cast<char>(rng.bounded(256));
        QBuffer b(&bad);
        b.open(QIODevice::ReadOnly);
        tHTAFile a;
        try {
            a.LoadFromStream(&b);
            for (const QString& line : a.HTAList) {
                // Caught per entry, so one unreadable entry doesn't keep the others from being
                // tried.
                try {
                    const QByteArray data = entry(a, line.section(u'=', 0, 0));
                    // An entry longer than the archive would mean bytes were read from outside it.
                    EXPECT_LE(data.size(), bad.size());
                } catch (const AppError&) {
                }
            }
        } catch (const AppError&) {
        }
    }
}

TEST(HTAFile, AddFromStreamAndClear)
{
    tHTAFile a;
    a.LoadFromFile(fx("sample.hta"));
    QByteArray extra("nowy wpis");
    QBuffer b(&extra);
    b.open(QIODevice::ReadOnly);
    a.AddFromStream(&b, QStringLiteral("nowy.txt"));
    EXPECT_EQ(entry(a, QStringLiteral("NOWY.txt")), extra);
    QByteArray other("inny");
    QBuffer o(&other);
    o.open(QIODevice::ReadOnly);
    a.AddFromStream(&o, QStringLiteral("nowy.TXT"));   // the name is taken: nothing changes
    EXPECT_EQ(entry(a, QStringLiteral("nowy.txt")), extra);
    // Clearing has to drop the file name too, not just the directory and the data.
    a.Clear();
    EXPECT_TRUE(a.HTAList.isEmpty() && a.HTAStream.isEmpty() && a.FileName().isEmpty());
}

// The archive of code schemas the program carries: five published schemas, byte for byte.
TEST(CarriedArchive, ListsItsEntriesAndGivesThePublishedSchemas)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    // ASSERT ends the test here, as nothing below makes sense without the archive. The buffer is
    // then closed and reopened so that reading starts at its beginning.
    ASSERT_TRUE(UCORVO2ResourceMan::ResLoad(QStringLiteral("xsdFiles.hta"), b));
    b.close();
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    tHTAFile a;
    a.LoadFromStream(&b);

    // The first offset is 5 because the data follows the five characters "HTA01". The first
    // entry's name says v3-1E, while its content is compared with the published v3-0E file.
    const struct { const char* entry; const char* published; qint64 offset; } expected[] = {
        {"KodyNaczelnikowUrzedowSkarbowych_v3-1E.xsd", "KodyNaczelnikowUrzedowSkarbowych_v3-0E.xsd", 5},
        {"KodyNaczelnikowUrzedowSkarbowych_v4-0E.xsd", "KodyNaczelnikowUrzedowSkarbowych_v4-0E.xsd", 33550},
        {"KodyUrzedowSkarbowych_v3-0E.xsd", "KodyUrzedowSkarbowych_v3-0E.xsd", 109541},
        {"KodyUrzedowSkarbowych_v4-0E.xsd", "KodyUrzedowSkarbowych_v4-0E.xsd", 180065},
        {"KodyUrzedowSkarbowych_v5-0E.xsd", "KodyUrzedowSkarbowych_v5-0E.xsd", 250575},
    };
    ASSERT_EQ(a.HTAList.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].entry);
        const QByteArray published = readFile(testsupport::fixture(QStringLiteral("codes/") + QLatin1String(expected[i].published)));
        // A directory line has the form name=offset,size, with the size taken from the published
        // file.
        EXPECT_EQ(a.HTAList[i], QStringLiteral("%1=%2,%3").arg(QLatin1String(expected[i].entry))
                                    .arg(expected[i].offset).arg(published.size()));
        // Asked for in lower case, so this covers the lookup that ignores case as well.
        EXPECT_EQ(entry(a, QString::fromLatin1(expected[i].entry).toLower()), published);
    }
    EXPECT_EQ(bytes.mid(321085, 2), QByteArray("\r\n"));   // a line break before the directory
    // The directory length, padded to six digits, closes the archive.
    EXPECT_TRUE(bytes.endsWith("000246"));
}

TEST(HtaTool, ListsAndExtracts)
{
    const QString tool = QStringLiteral(DRAVIX_PROGRAM_DIR "/hta");
    QProcess p;
    p.start(tool, {QStringLiteral("list"), fx("sample_wrapped.q7w")});
    // Stops the test if the tool doesn't start or finish within ten seconds; p can be started
    // again only after it has ended.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Name and stored size, separated by a tab. The size of "bom.htm" is 10 because it counts the
    // three-byte mark and seven bytes of UTF-8, though reading the entry gives four bytes of
    // Windows-1250.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("LinkTable.htm\t18"), QStringLiteral("img\\logo.gif\t8"),
                                  QStringLiteral("strona główna.htm\t17"), QStringLiteral("bom.htm\t10"),
                                  QStringLiteral("plik_.txt\t12")}));

    p.start(tool, {QStringLiteral("extract"), fx("sample.hta"), QStringLiteral("img/logo.gif")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    // The length 8 is given because the data contains a zero byte, where a plain literal would
    // end. Output must be the raw bytes with nothing added.
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray("GIF89a\x00\x01", 8));

    p.start(tool, {QStringLiteral("extract"), fx("sample.hta"), QStringLiteral("brak.txt")});
    ASSERT_TRUE(p.waitForFinished(10000));
    // A missing entry exits with 1 and a message on standard error, while a call without its
    // arguments, below, exits with 2.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()).trimmed(),
              QStringLiteral("Nie odnaleziono danych brak.txt."));

    p.start(tool, {QStringLiteral("list")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
}
