// certlist: prints the lines of the certificate chooser, one a line, for the stores of the settings.
//   certlist [--stores NAMES] [--pin-env VAR] [--password-env VAR]
// NAMES is a comma list of store names ("My,TrustedPeople" when not given). A card's PIN and the
// passwords of PKCS#12 files are read from the named environment variables (never asked); with a PIN a
// card that hides its keys is logged into so that only certificates with a key are listed.
// Every file or card that gave no signing certificate gets a line on standard error saying why.
// Exit code: 0 when every source was read, 2 when some gave no certificate (those lines), 1 on misuse.
#include <QCoreApplication>
#include <QLocale>
#include <QTextStream>

#include "platform/Prompter.h"
#include "sending/certs/UEDeklaracjeCertAndSign.h"

namespace {

int fail(const QString& reason)
{
    QTextStream(stderr) << "certlist: " << reason << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    Prompter::install(std::make_shared<ConsolePrompter>());
    QString stores, pinEnv, passwordEnv;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString* target = nullptr;
        if (args[i] == QLatin1String("--stores")) target = &stores;
        else if (args[i] == QLatin1String("--pin-env")) target = &pinEnv;
        else if (args[i] == QLatin1String("--password-env")) target = &passwordEnv;
        if (!target || i + 1 >= args.size())
            return fail(QStringLiteral("użycie: certlist [--stores NAZWY] [--pin-env ZMIENNA] [--password-env ZMIENNA]"));
        *target = args[++i];
    }
    try {
        TCertSourceOptions& options = DefaultCertSourceOptions();
        options.Pin = SecretFromEnvironment(pinEnv);
        options.Password = SecretFromEnvironment(passwordEnv);
        options.LoginWhileListing = !pinEnv.isEmpty();
        const TCertList list(stores);
        QTextStream out(stdout);
        for (const QString& line : list.GetCertificationList()) out << line << "\n";
        out.flush();
        const QStringList problems = list.GetProblemList();
        QTextStream err(stderr);
        for (const QString& line : problems) err << "certlist: " << line << "\n";
        return problems.isEmpty() ? 0 : 2;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
