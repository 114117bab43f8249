// xadessign: signs a declaration as the program does (the XML form of the XAdES signer).
//   xadessign IN.xml OUT.xml (--p12 FILE --password-env VAR | --pkcs11-module PATH --token LABEL --pin-env VAR)
//             [--cert-sha256 HEX]
// The certificate is the only signing certificate of the source, or the one with that SHA-256
// fingerprint. The password or PIN is read from the named environment variable; a key that needs the PIN
// for every signature gets it from there too. Exit code 0 with OUT.xml written; 1 with the reason on
// standard error on any failure (for a source without a usable certificate, why each file or card gave
// none: missing file, wrong password, wrong PIN, ...; for a certificate the ministry would refuse, why).
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "platform/Error.h"
#include "platform/Prompter.h"
#include "sending/xades/SignDataEDeklaracje.h"
#include "platform/ReplaceFile.h"

namespace {

int fail(const QString& reason)
{
    QTextStream(stderr) << "xadessign: " << reason << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Prompter::install(std::make_shared<ConsolePrompter>());
    const QString usage = QStringLiteral(
        "użycie: xadessign WE.xml WY.xml (--p12 PLIK --password-env ZMIENNA | --pkcs11-module ŚCIEŻKA --token ETYKIETA "
        "--pin-env ZMIENNA) [--cert-sha256 HEX]");
    QStringList positional;
    QString passwordEnv, module, token, pinEnv, sha256;
    // The file is opened by the bytes it was named with: a name that is not UTF-8 (one copied from
    // Windows) would not survive a round trip through text.
    QByteArray p12;
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString* target = nullptr;
        if (args[i] == QLatin1String("--p12")) {
            if (i + 1 >= args.size()) return fail(usage);
            ++i;
            p12 = argv[i + 1];   // args[i] is argv[i + 1]
            continue;
        }
        if (args[i] == QLatin1String("--password-env")) target = &passwordEnv;
        else if (args[i] == QLatin1String("--pkcs11-module")) target = &module;
        else if (args[i] == QLatin1String("--token")) target = &token;
        else if (args[i] == QLatin1String("--pin-env")) target = &pinEnv;
        else if (args[i] == QLatin1String("--cert-sha256")) target = &sha256;
        else if (args[i].startsWith(QLatin1String("--"))) return fail(usage);
        if (!target) {
            positional << args[i];
            continue;
        }
        if (i + 1 >= args.size()) return fail(usage);
        *target = args[++i];
    }
    const bool fromFile = !p12.isEmpty(), fromToken = !module.isEmpty();
    if (positional.size() != 2 || fromFile == fromToken || (fromFile && passwordEnv.isEmpty()) ||
        (fromToken && (token.isEmpty() || pinEnv.isEmpty())))
        return fail(usage);

    try {
        QFile in(positional[0]);
        if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("nie można odczytać pliku %1").arg(positional[0]));
        const QByteArray document = in.readAll();

        SetCertStoreMaker([=]() {
            std::vector<std::unique_ptr<TCertStore>> stores;
            if (fromFile) {
                stores.push_back(MakePkcs12FileStore(p12, SecretFromEnvironment(passwordEnv)));
            } else {
                for (auto& s : MakeTokenStores({module}, false, SecretFromEnvironment(pinEnv), true))
                    if (s->DisplayName() == token) stores.push_back(std::move(s));
            }
            return stores;
        });
        TSignDataEDeklaracje list(QStringLiteral("My"));
        if (fromToken && list.PodpisEl().MagazynyCertyfikatowCount() == 0)
            return fail(QStringLiteral("nie ma karty \"%1\" w module %2").arg(token, module));
        if (list.CertificateCount() == 0) {
            const QStringList why = list.GetProblemList();
            return fail(QStringLiteral("w źródle nie ma certyfikatu, którym można podpisać") +
                        (why.isEmpty() ? QString() : QStringLiteral(":\n") + why.join(QLatin1Char('\n'))));
        }
        int index = -1;
        for (int i = 0; i < list.CertificateCount(); ++i)
            if (!sha256.isEmpty() && list.PodpisEl().ListedCertificate(i).Fingerprint.toHex() == sha256.toLatin1().toLower())
                index = i;
        if (sha256.isEmpty()) {
            if (list.CertificateCount() > 1) {
                // Only here are the labels needed (their validity loads the system's roots).
                QStringList found;
                for (int i = 0; i < list.CertificateCount(); ++i)
                    found << QString::fromLatin1(list.PodpisEl().ListedCertificate(i).Fingerprint.toHex()) +
                                 QStringLiteral("  ") + list.Certificates(i)->Name();
                return fail(QStringLiteral("w źródle jest kilka certyfikatów do podpisu, wskaż jeden przez --cert-sha256:\n") +
                            found.join(QLatin1Char('\n')));
            }
            index = 0;
        }
        if (index < 0) return fail(QStringLiteral("nie ma certyfikatu o odcisku %1").arg(sha256));
        list.CertIndex = index;
        QByteArray signedData;
        if (!list.Sign(document, false, signedData))
            return fail(list.LastError ? list.LastError->GetText() : QStringLiteral("podpis nie powiódł się"));
        QString error;
        if (!replaceFileContents(positional[1], signedData, &error)) return fail(error);
        return 0;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
