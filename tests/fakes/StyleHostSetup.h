#pragma once
// Test set-up around FakeStyleHost: the HTTPS client trusts the test CA and sends crd.gov.pl to the
// fake; the transformer's buffer folder is a fresh private folder. Everything is put back afterwards.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "fakes/FakeStyleHost.h"
#include "fakes/TestPki.h"
#include "lib/download/XsltSharedState.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace fakes {

inline const std::string kNsPath = "/wzor/2023/12/13/13064/";
inline const QString kNsAddress = QStringLiteral("http://crd.gov.pl/wzor/2023/12/13/13064/");
inline const std::string kPosredniPath = "/xml/schematy/dziedzinowe/mf/2023/10/18/eD/DefinicjeSzablony/Posredni_wspolne_v15-0E.xsl";
inline const std::string kOrdZuXslPath = "/xml/schematy/dziedzinowe/mf/2022/09/13/eD/ORDZU/ORD-ZU(3)_v14-0E.xsl";

inline std::string pcc3Fixture(const QString& name)
{
    return testsupport::readFile(testsupport::fixture(QStringLiteral("schemas/pcc3-2023-13064/") + name)).toStdString();
}

class StyleHostSetup {
public:
    StyleHostSetup()
    {
        host = std::make_unique<FakeStyleHost>();
        Registry reg;
        reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                        QString::fromStdString(TestPki::instance().caFile()));
        reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::ConnectToValue,
                        QStringLiteral("crd.gov.pl=127.0.0.1:%1").arg(host->port()));
        XsltShared::SetBufferDir(cache.path());
        XsltShared::SetReadOnlyDir(QString());
        XsltShared::ClearState();
        XsltShared::CancelFlag() = false;
        prompter = std::make_shared<ScriptedPrompter>();
        previousPrompter = Prompter::install(prompter);
    }
    ~StyleHostSetup()
    {
        host->stop();
        Registry reg;
        reg.deleteValue(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::ConnectToValue);
        reg.deleteValue(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue);
        XsltShared::SetBufferDir(QString());
        XsltShared::SetReadOnlyDir(QString());
        XsltShared::ClearState();
        XsltShared::CancelFlag() = false;
        Prompter::install(std::move(previousPrompter));   // the test's own again, not a real dialog
    }

    // The published PCC-3 form: namespace page, stylesheet, schema and what they import by address.
    void publishPcc3()
    {
        host->putFile(kNsPath,
                      "<html><body>\n<a href=\"./schemat.xsd\">schemat.xsd</a>\n<a href=\"./styl.xsl\">styl.xsl</a>\n</body></html>\n",
                      "text/html");
        host->putFile(kNsPath + "styl.xsl", pcc3Fixture(QStringLiteral("styl.xsl")));
        host->putFile(kNsPath + "schemat.xsd", pcc3Fixture(QStringLiteral("schemat.xsd")));
        host->putFile(kPosredniPath, pcc3Fixture(QStringLiteral("Posredni_wspolne_v15-0E.xsl")));
        host->putFile(kOrdZuXslPath, pcc3Fixture(QStringLiteral("ORD-ZU(3)_v14-0E.xsl")));
        host->putFile("/xml/schematy/dziedzinowe/mf/2022/09/13/eD/ORDZU/ORD-ZU(3)_v10-0E.xsd",
                      pcc3Fixture(QStringLiteral("ORD-ZU(3)_v10-0E.xsd")));
        host->putFile("/xml/schematy/dziedzinowe/mf/2023/09/06/eD/KodyKrajow/KodyKrajow_v13-0E.xsd",
                      pcc3Fixture(QStringLiteral("KodyKrajow_v13-0E.xsd")));
        host->putFile("/xml/schematy/dziedzinowe/mf/2022/01/05/eD/KodyUrzedowSkarbowych/KodyUrzedowSkarbowych_v8-0E.xsd",
                      pcc3Fixture(QStringLiteral("KodyUrzedowSkarbowych_v8-0E.xsd")));
        host->putFile("/xml/schematy/dziedzinowe/mf/2022/09/13/eD/DefinicjeTypy/StrukturyDanych_v12-0E.xsd",
                      pcc3Fixture(QStringLiteral("StrukturyDanych_v12-0E.xsd")));
    }
    // The shared visualisation stylesheet the published files import as "/xsd/NAME" is shipped in the
    // read-only folder, as the program's own "XSD" folder would carry it.
    void shipSharedStylesheets()
    {
        testsupport::writeFile(readOnly.filePath(QStringLiteral("WspolneSzablonyWizualizacji_v15-0E.xsl")),
                               testsupport::readFile(testsupport::fixture(
                                   QStringLiteral("schemas/pcc3-2023-13064/WspolneSzablonyWizualizacji_v15-0E.xsl"))));
        XsltShared::SetReadOnlyDir(readOnly.path());
    }
    QString cacheDir() const { return cache.path() + u'/'; }
    // Names in the cache folder tree, hidden temporary files included.
    QStringList cacheEntries() const { return testsupport::filesUnder(cache.path()); }

    QTemporaryDir cache, readOnly;
    std::unique_ptr<FakeStyleHost> host;
    std::shared_ptr<ScriptedPrompter> prompter;

private:
    std::shared_ptr<Prompter> previousPrompter;
};

} // namespace fakes
