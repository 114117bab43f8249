#pragma once
// Shared by the signer tests: certificates placed where the program finds them, a scripted prompter,
// and the independent verifier (xmlsec1).
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <memory>

#include "fakes/SigningPki.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "support/ScopedState.h"
#include "sending/certs/CertificateStores.h"
#include "sending/xades/QueueSigning.h"
#include "support/TestSupport.h"

namespace signtest {

inline QString p12Folder() { return Folders::userDataDir() + QStringLiteral("/certyfikaty"); }
inline QString trustFolder() { return Folders::userDataDir() + QStringLiteral("/zaufane"); }

// Empties the certificate folders and points the sources at them only (no tokens unless given).
inline void resetSources(const QStringList& modules = {})
{
    QDir(p12Folder()).removeRecursively();
    QDir(trustFolder()).removeRecursively();
    QDir().mkpath(p12Folder());
    QDir().mkpath(trustFolder());
    TCertSourceOptions& o = DefaultCertSourceOptions();
    o = TCertSourceOptions::FromSettings();
    o.SystemModules = false;
    o.ModulePaths = modules;
}

// Installs a scripted prompter for the scope; the previous one comes back after.
struct PrompterGuard {
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    testsupport::ScopedPrompter installed{prompter};
};

// Sets how SignAll asks for the certificate for the scope; the dialog comes back after.
struct ChooserGuard {
    explicit ChooserGuard(TCertChooser chooser) { SetCertChooser(std::move(chooser)); }
    ~ChooserGuard() { SetCertChooser(nullptr); }
    ChooserGuard(const ChooserGuard&) = delete;
    ChooserGuard& operator=(const ChooserGuard&) = delete;
};

// xmlsec1 --verify against the CA; true when the signature verifies.
inline bool xmlsecVerifies(const QByteArray& signedDocument, const QByteArray& caPem, QString* output = nullptr)
{
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/xmlsec");
    QDir().mkpath(dir);
    testsupport::writeFile(dir + QStringLiteral("/ca.pem"), caPem);
    testsupport::writeFile(dir + QStringLiteral("/signed.xml"), signedDocument);
    QProcess p;
    p.start(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"),
                                        dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/signed.xml")});
    p.waitForFinished(60000);
    if (output) *output = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace signtest
