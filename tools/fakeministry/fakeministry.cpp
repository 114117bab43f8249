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
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/FakeMinistry.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Registry.h"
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
        struct Line { QString key, name, value; };
        const Line lines[] = {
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
        for (const Line& l : lines) {
            std::printf("%s\\%s=%s\n", qPrintable(l.key), qPrintable(l.name), qPrintable(l.value));
            if (writeSettings) Registry().writeString(l.key, l.name, l.value);
        }
        if (writeSettings) std::printf("Zapisano ustawienia w %s\n", qPrintable(Registry().fileName()));
        std::fflush(stdout);
        while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fakeministry: %s\n", e.what());
        return 1;
    }
    return 0;
}
