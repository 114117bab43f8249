// Runs the fake ministry (the e-Deklaracje gateway and the document service) on loopback for trying a
// send by hand: prints its CA file and the settings that point the program at it, then serves until
// interrupted.
//   fakeministry --gateway-port N --documents-port M --state-dir DIR [--polls K] [--no-checks]
//                [--signer-ca FILE] [--write-settings] [--cut-replies]
// The state folder keeps the test CA and the last reference number across restarts.
// Without --signer-ca a signature is checked against the certificate it carries, whoever issued it;
// with it, the signer's certificate must chain to the CA certificates in FILE (PEM).
// With --cut-replies every send is taken but its reply is cut off halfway (a reply lost on the way).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/FakeMinistry.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Registry.h"
#include "platform/RegistryText.h"
#include "platform/ReplaceFile.h"
#include "platform/ReplaceFileCore.h"
#include "sending/gateway/UEDeklaracjeComponents.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage()
{
    std::fprintf(stderr,
                 "użycie: fakeministry --gateway-port N --documents-port M --state-dir KATALOG [--polls K] "
                 "[--no-checks] [--signer-ca PLIK] [--write-settings] [--cut-replies]\n");
    return 2;
}

struct Line {
    QString key, name, value;
};

// A settings file's path of a value: the key's levels and the value's name, joined by "/".
QString pathOf(const Line& l) { return QString(l.key).replace(QLatin1Char('\\'), QLatin1Char('/')) + u'/' + l.name; }

// What a fakeministry wrote earlier rather than the person: an address on a loopback host, or the test CA of
// a fake's state folder.
bool writtenByAFake(const QString& value)
{
    const QUrl url(value);
    if (url.isValid() && !url.host().isEmpty())
        return url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    const QFileInfo file(value);
    return file.fileName() == QLatin1String("test-ca.pem") && file.dir().dirName() == QLatin1String("pki");
}

// Stores Lines for the current user. The values it replaces are the person's (their company's CA, the real
// services' addresses): before any is replaced they are kept in a copy beside registry.ini, in the same form.
// The copy is never overwritten: a value kept there stays, and what a fake wrote earlier is not kept, so a
// later run with other ports or another state folder does not put the fake's own values in place of the
// person's. Every other line of registry.ini, comments too, stays as it is.
// False, with the reasons printed, where the settings or the copy cannot be read or written (nothing is
// replaced when the copy cannot be made).
bool storeSettings(const std::vector<Line>& lines)
{
    Registry reg;
    const QString file = reg.fileName();
    const QString copy = QFileInfo(file).absolutePath() + QStringLiteral("/registry-przed-fakeministry.ini");
    QStringList problems;
    const auto previous = Registry::setProblemHandler([&problems](const QString& p) { problems.append(p); });
    const auto failed = [&](const QStringList& reasons) {
        Registry::setProblemHandler(previous);
        for (const QString& r : reasons) std::fprintf(stderr, "%s\n", qPrintable(r));
        std::fprintf(stderr, "Ustawień nie zapisano w %s\n", qPrintable(file));
        return false;
    };

    const filereplace::ReadResult read = filereplace::readKeptFile(QFile::encodeName(copy).toStdString(), 4 * 1024 * 1024);
    if (!read.ok) return failed({QString::fromStdString(read.error)});
    RegistryText kept(QByteArray::fromStdString(read.data));
    const QByteArray keptBefore = kept.contents();
    QStringList replaced;
    for (const Line& l : lines) {
        const std::optional<QString> old = reg.readString(l.key, l.name);
        if (!old || *old == l.value) continue;
        replaced.append(QStringLiteral("%1\\%2 (było: %3)").arg(l.key, l.name, *old));
        if (!kept.value(pathOf(l)) && !writtenByAFake(*old)) kept.setValue(pathOf(l), {*old, {}, false});
    }
    if (!problems.isEmpty()) return failed(problems);
    QString error;
    if (kept.contents() != keptBefore && !replaceFileContents(copy, kept.contents(), &error)) return failed({error});

    for (const Line& l : lines) reg.writeString(l.key, l.name, l.value);
    if (!problems.isEmpty()) return failed(problems);
    Registry::setProblemHandler(previous);
    std::printf("Zapisano ustawienia w %s\n", qPrintable(file));
    if (!replaced.isEmpty()) {
        std::printf("Zastąpiono wartości:\n");
        for (const QString& r : replaced) std::printf("  %s\n", qPrintable(r));
        std::printf("Poprzednie wartości zachowano w pliku %s\n", qPrintable(copy));
    }
    return true;
}

bool readPort(const char* text, int* port)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 65535) return false;
    *port = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QCoreApplication app(argc, argv);
    fakes::FakeMinistry::Options options;
    options.checkDocuments = true;
    options.acceptAfterPolls = 2;
    options.lifetime = std::chrono::hours(24 * 365);
    QString stateDir;
    bool writeSettings = false;
    bool gotGateway = false, gotDocuments = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--gateway-port" && hasValue) {
            if (!readPort(argv[++i], &options.gatewayPort)) return usage();
            gotGateway = true;
        } else if (a == "--documents-port" && hasValue) {
            if (!readPort(argv[++i], &options.documentsPort)) return usage();
            gotDocuments = true;
        } else if (a == "--state-dir" && hasValue) {
            stateDir = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
        } else if (a == "--polls" && hasValue) {
            options.acceptAfterPolls = std::atoi(argv[++i]);
        } else if (a == "--no-checks") {
            options.checkDocuments = false;
        } else if (a == "--signer-ca" && hasValue) {
            const QFileInfo ca(QString::fromLocal8Bit(argv[++i]));
            if (!ca.isFile() || !ca.isReadable()) {
                std::fprintf(stderr, "Nie można odczytać pliku %s\n", qPrintable(ca.filePath()));
                return 1;
            }
            options.signerCaFile = QFile::encodeName(ca.absoluteFilePath()).toStdString();
        } else if (a == "--write-settings") {
            writeSettings = true;
        } else if (a == "--cut-replies") {
            options.cutSendReplies = true;
        } else {
            return usage();
        }
    }
    if (!gotGateway || !gotDocuments || stateDir.isEmpty()) return usage();
    if (!QDir().mkpath(stateDir)) {
        std::fprintf(stderr, "Nie można utworzyć katalogu %s\n", qPrintable(stateDir));
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(stateDir));
    // The folder keeps the CA and the last reference number: started again on it, the fake is the same
    // ministry, trusted by what trusted it before, and never hands out a number twice.
    options.stateDir = QFile::encodeName(stateDir).toStdString();
    fakes::TestPki::useFolder(QDir(stateDir).filePath(QStringLiteral("pki")).toStdString());

    try {
        fakes::FakeMinistry fake(options);
        const QString ca = QString::fromStdString(fakes::TestPki::instance().caFile());
        const QString gateway = QString::fromStdString(fake.url(fakes::Service::Gateway));
        const QString documents = QString::fromStdString(fake.url(fakes::Service::Documents));
        const QString ns = QString::fromStdString(options.documentsNamespace);
        const std::vector<Line> lines = {
            {TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue, ca},
            {TServiceEndpoints::RegistryKey, QStringLiteral("Bramka"), gateway},
            {TServiceEndpoints::RegistryKey, QStringLiteral("BramkaTest"), gateway},
            {TServiceEndpoints::RegistryKey, QStringLiteral("Dokumenty"), documents},
            {TServiceEndpoints::RegistryKey, QStringLiteral("DokumentyTest"), documents},
            {TServiceEndpoints::RegistryKey, QStringLiteral("DokumentyNamespace"), ns},
        };
        std::printf("CA: %s\n", qPrintable(ca));
        if (!options.signerCaFile.empty())
            std::printf("Podpisy sprawdzane z łańcuchem do: %s\n", options.signerCaFile.c_str());
        for (const Line& l : lines) std::printf("%s\\%s=%s\n", qPrintable(l.key), qPrintable(l.name), qPrintable(l.value));
        if (writeSettings && !storeSettings(lines)) return 1;
        std::fflush(stdout);
        while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fakeministry: %s\n", e.what());
        return 1;
    }
    return 0;
}
