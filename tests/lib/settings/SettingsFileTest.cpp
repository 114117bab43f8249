// The settings file (registry.ini): the form QSettings reads and writes, kept line by line, and read and
// written by the rules of every file the program keeps.
#include "platform/Registry.h"
#include "platform/RegistryText.h"
#include "support/ScopedState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QString kKey = QStringLiteral("Software\\VYRTAL\\Tobrin");

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = Registry::setProblemHandler([this](const QString& line) { problems.append(line); });
    }
    void TearDown() override { Registry::setProblemHandler(previous); }
    QString file() const { return Registry().fileName(); }

    QTemporaryDir dir{testsupport::scratchRoot() + QStringLiteral("/settings-XXXXXX")};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config [ż]"))};
    std::function<void(const QString&)> previous;
    QStringList problems;
};

// Values and names that need the form's escapes, quotes or marks.
const struct {
    const char* name;
    const char* value;
} kTricky[] = {
    {"XMLSaveLastPath", "/home/a/Dom [test] źółć/x.xml"},
    {"Bramka", "https://127.0.0.1:14810/a,b;c=d"},
    {"Cudzysłów i ukośnik", "powiedział \"tak\" \\ i nie"},
    {"Odstępy", "  na brzegach  "},
    {"Małpa", "@na początku"},
    {"Pusta", ""},
    {"Wiersze", "a\nb\tc\rd\x01" "1"},
    {"średnik;równość=", "x=y"},
    {"", "wartość domyślna klucza"},
};

} // namespace

// What QSettings wrote reads back the same through the settings file, and what the settings file writes
// QSettings reads back the same, bytes included.
TEST_F(SettingsFileTest, ReadsAndWritesTheFormQSettingsUses)
{
    const QByteArray bytes("\x01\x02\x00\xff abc\"\x00" "7)", 12);
    {
        QSettings s(file(), QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Software/VYRTAL/Tobrin"));
        for (const auto& t : kTricky) s.setValue(t.name[0] ? QString::fromUtf8(t.name) : QStringLiteral("@"), QString::fromUtf8(t.value));
        s.setValue(QStringLiteral("Okno"), bytes);
    }
    Registry reg;
    for (const auto& t : kTricky) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(reg.readString(kKey, QString::fromUtf8(t.name)).value_or(QStringLiteral("<brak>")).toStdString(),
                  std::string(t.value));
    }
    EXPECT_EQ(reg.readBinary(kKey, QStringLiteral("Okno")).value_or(QByteArray()), bytes);

    QFile::remove(file());
    for (const auto& t : kTricky) reg.writeString(kKey, QString::fromUtf8(t.name), QString::fromUtf8(t.value));
    reg.writeBinary(kKey, QStringLiteral("Okno"), bytes);
    reg.writeString(QStringLiteral("software\\vyrtal\\TOBRIN"), QStringLiteral("Inna pisownia"), QStringLiteral("2"));
    reg.writeString(QStringLiteral("Na wierzchu"), QStringLiteral("Klucz"), QStringLiteral("1"));
    QSettings s(file(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Software/VYRTAL/Tobrin"));
    for (const auto& t : kTricky) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(s.value(t.name[0] ? QString::fromUtf8(t.name) : QStringLiteral("@")).toString().toStdString(), std::string(t.value));
    }
    EXPECT_EQ(s.value(QStringLiteral("Okno")).toByteArray(), bytes);
    EXPECT_EQ(s.value(QStringLiteral("Inna pisownia")).toString(), QStringLiteral("2"));   // the stored spelling kept
    s.endGroup();
    EXPECT_EQ(s.value(QStringLiteral("Na wierzchu/Klucz")).toString(), QStringLiteral("1"));
    EXPECT_EQ(reg.subKeys(QStringLiteral("software\\VYRTAL")), QStringList{QStringLiteral("Tobrin")});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// A change rewrites only its own line: comments, blank lines, the order of sections and lines the form
// does not know stay as the person left them.
TEST_F(SettingsFileTest, ChangesKeepEveryOtherLineAndComment)
{
    const QByteArray before = "; ustawienia firmy\n"
                              "[Software]\n"
                              "; nasz własny urząd certyfikacji\n"
                              "VYRTAL\\Internet\\CAFile=/etc/firma/ca.pem ; nie zmieniać\n"
                              "VYRTAL\\Tobrin\\Bramka=https://stara\n"
                              "wiersz bez znaku równości\n"
                              "\n"
                              "[Inne]\n"
                              "x=1\n";
    QDir().mkpath(QFileInfo(file()).absolutePath());
    writeFile(file(), before);
    Registry reg;
    reg.writeString(QStringLiteral("Software\\VYRTAL\\Internet"), QStringLiteral("CAFile"), QStringLiteral("/tmp/ca.pem"));
    reg.writeString(kKey, QStringLiteral("Dokumenty"), QStringLiteral("https://nowe"));
    EXPECT_TRUE(reg.deleteValue(kKey, QStringLiteral("Bramka")));
    EXPECT_EQ(readFile(file()), QByteArray("; ustawienia firmy\n"
                                           "[Software]\n"
                                           "; nasz własny urząd certyfikacji\n"
                                           "VYRTAL\\Internet\\CAFile=/tmp/ca.pem ; nie zmieniać\n"
                                           "VYRTAL\\Tobrin\\Dokumenty=https://nowe\n"
                                           "wiersz bez znaku równości\n"
                                           "\n"
                                           "[Inne]\n"
                                           "x=1\n"));
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\VYRTAL\\Internet"), QStringLiteral("CAFile")).value_or(QString()),
              QStringLiteral("/tmp/ca.pem"));
    EXPECT_TRUE(reg.deleteKey(QStringLiteral("Inne")));
    EXPECT_FALSE(readFile(file()).contains("[Inne]"));
    EXPECT_TRUE(readFile(file()).startsWith("; ustawienia firmy\n"));
}

// A settings file that is a FIFO, a device, a folder or a socket (itself or through a link) is neither read
// nor replaced: reading gives no values at once instead of blocking, a write changes nothing, and each
// problem is told once in Polish.
TEST_F(SettingsFileTest, SpecialFilesAreNeitherReadNorReplacedAndNothingBlocks)
{
    const bool root = ::geteuid() == 0;
    const QString name = file();
    QDir().mkpath(QFileInfo(name).absolutePath());
    const QString elsewhere = dir.path() + QStringLiteral("/gdzie indziej");
    QDir().mkpath(elsewhere);
    const auto makeFifo = [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; };
    const auto makeDevice = [&](const QString& p) {
        return root ? ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 : makeFifo(p);
    };
    const auto makeFolder = [](const QString& p) { return QDir().mkpath(p); };
    int socketFd = -1;
    const auto makeSocket = [&](const QString& p) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray b = QFile::encodeName(p);
        if (b.size() >= int(sizeof address.sun_path)) return false;
        std::memcpy(address.sun_path, b.constData(), b.size());
        return ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    };
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
        bool viaLink;
        const char* kind;
    } cases[] = {
        {"a FIFO", makeFifo, false, "potokiem nazwanym (FIFO)"},
        {"a link to a FIFO", makeFifo, true, "potokiem nazwanym (FIFO)"},
        {"a device", makeDevice, false, root ? "urządzeniem znakowym" : "potokiem nazwanym (FIFO)"},
        {"a link to a device", makeDevice, true, root ? "urządzeniem znakowym" : "potokiem nazwanym (FIFO)"},
        {"a folder", makeFolder, false, "katalogiem"},
        {"a socket", makeSocket, false, "gniazdem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        problems.clear();
        const QString thing = c.viaLink ? elsewhere + QStringLiteral("/cel") : name;
        ASSERT_TRUE(c.make(thing));
        if (c.viaLink) ASSERT_TRUE(QFile::link(thing, name));
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);

        QElapsedTimer timer;
        timer.start();
        Registry reg;
        EXPECT_FALSE(reg.readString(kKey, QStringLiteral("Bramka")));
        EXPECT_FALSE(reg.keyExists(kKey));
        reg.writeString(kKey, QStringLiteral("XMLSaveLastPath"), QStringLiteral("/home/a"));
        EXPECT_LT(timer.elapsed(), 4000);   // a bound against blocking, not a measure of speed

        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(QFileInfo(name).isSymLink(), c.viaLink);
        const QString told = QStringLiteral("Nie można odczytać pliku \"%1\": ta nazwa prowadzi do czegoś, co jest %2, a nie "
                                            "zwykłym plikiem.")
                                 .arg(name, QString::fromUtf8(c.kind));
        ASSERT_EQ(problems.size(), 2) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(problems[0].toStdString(), (told + QStringLiteral(" Program używa ustawień domyślnych.")).toStdString());
        EXPECT_EQ(problems[1].toStdString(), (told + QStringLiteral(" Ustawień nie zapisano.")).toStdString());

        if (socketFd >= 0) ::close(socketFd);
        socketFd = -1;
        QFile::remove(name);
        QDir(name).removeRecursively();
        QFile::remove(thing);
        Registry::setProblemHandler([this](const QString& line) { problems.append(line); });   // tells again
    }
}

// The escapes of names and values, one by one, as QSettings reads them.
TEST(RegistryText, EscapesNamesAndValuesAsQSettingsReadsThem)
{
    EXPECT_EQ(RegistryText::escapedName(QStringLiteral("VYRTAL/Zaż ółć%=;")), QByteArray("VYRTAL\\Za%U017C%20%F3%U0142%U0107%25%3D%3B"));
    EXPECT_EQ(RegistryText::unescapedName("VYRTAL\\Za%U017C%20%F3"), QStringLiteral("VYRTAL/Zaż ó"));
    const struct {
        QString text;
        QByteArray written;
    } values[] = {
        {QStringLiteral("zwykły"), "zwykły"},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral(" x"), "\" x\""},
        {QStringLiteral("@x"), "@@x"},
        {QStringLiteral("a\nb"), "a\\nb"},
        {QString(QChar(1)) + QStringLiteral("1"), "\\x1\\x31"},
    };
    for (const auto& v : values) {
        EXPECT_EQ(RegistryText::encodedValue({v.text, {}, false}), v.written) << v.written.constData();
        EXPECT_EQ(RegistryText::decodedValue(v.written)->text, v.text) << v.written.constData();
    }
    EXPECT_EQ(RegistryText::decodedValue("  \"a\" ,  b  ")->text, QStringLiteral("a,b"));   // a list read as one text
}

// Whatever a settings file holds (here: pseudo-random lines of the form's own marks), a value set reads back
// as set, a file read twice is the same, and every line that held no value of that path stays as it was.
TEST(RegistryText, AnyFileKeepsItsOtherLinesAndReadsBackWhatWasSet)
{
    const QByteArray marks("[]\\/%=;,\"@ \taz09xU()#\xc5\xbc", 23);
    quint32 seed = 48;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const QString path = QStringLiteral("Software/VYRTAL/Internet/CAFile");
    for (int round = 0; round < 300; ++round) {
        QByteArray file = round % 2 ? QByteArray("[Software]\n") : QByteArray();
        const int size = int(next() % 600);
        for (int i = 0; i < size; ++i) file += next() % 12 == 0 ? '\n' : marks.at(int(next() % marks.size()));
        SCOPED_TRACE(file.toStdString());
        RegistryText text(file);
        EXPECT_EQ(RegistryText(text.contents()).contents(), text.contents());
        const QString value = QStringLiteral("/etc/firma/ca; \"ż\", @x=1 ");
        text.setValue(path, {value, {}, false});
        const RegistryText again(text.contents());
        ASSERT_TRUE(again.value(path).has_value());
        EXPECT_EQ(again.value(path)->text, value);
        // The lines of the file before, less those that held the value, are all still there, in order.
        const QList<QByteArray> after = text.contents().split('\n');
        qsizetype at = 0;
        for (const QByteArray& line : file.split('\n')) {
            const qsizetype found = after.indexOf(line, at);
            if (found >= 0) at = found + 1;
            else EXPECT_TRUE(line.contains('=')) << "lost: " << line.toStdString();
        }
    }
}
