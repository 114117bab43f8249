/*
 * Connects the program's registry settings to a running FakeMinistry and builds documents for its
 * checks. MinistrySettings takes the addresses from the fake, so the fake must exist first. The
 * document builders share one authorisation block, and xmlsecSigned() can sign what they return
 * with the test key.
 */
#include "fakes/MinistrySetup.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "fakes/TestPki.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/Registry.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "support/TestSupport.h"

namespace fakes {

FakeMinistry::Options ministryOptions()
{
    FakeMinistry::Options o;
    // signerCaFile stays empty, so a signature is checked against the certificate it carries.
    o.checkDocuments = true;
    return o;
}

MinistrySettings::MinistrySettings(const FakeMinistry& fake)
{
    Registry reg;
    reg.writeString(TCorvo2LIBInternetSettings::RegistryKey, TCorvo2LIBInternetSettings::CAFileValue,
                    QString::fromStdString(TestPki::instance().caFile()));
    const QString gateway = QString::fromStdString(fake.url(Service::Gateway));
    const QString documents = QString::fromStdString(fake.url(Service::Documents));
    for (const char* name : {"Bramka", "BramkaTest"}) reg.writeString(TServiceEndpoints::RegistryKey, name, gateway);
    for (const char* name : {"Dokumenty", "DokumentyTest"})
        reg.writeString(TServiceEndpoints::RegistryKey, name, documents);
    // Must equal the fake's Options::documentsNamespace, whose default is this same value.
    reg.writeString(TServiceEndpoints::RegistryKey, "DokumentyNamespace", "urn:test:dokumenty");
}

namespace {
// The namespace must be the one checkUnsignedDocument() searches for, and the fields stand in the
// order that checkWrapper() also builds.
const char* const kBlock =
    "<podp:DaneAutoryzujace xmlns:podp=\"http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/\">"
    "<podp:NIP>5260250274</podp:NIP><podp:ImiePierwsze>JAN</podp:ImiePierwsze>"
    "<podp:Nazwisko>KOWALSKI</podp:Nazwisko><podp:DataUrodzenia>1970-01-01</podp:DataUrodzenia>"
    "<podp:Kwota>0.00</podp:Kwota></podp:DaneAutoryzujace>";
}

// Each padding byte adds one byte of text inside Dane, so a padding of 1000 makes the document
// exactly 1000 bytes longer.
QByteArray validPitDocument(size_t padding)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"urn:test:deklaracja\"><Dane>";
    doc += QByteArray(static_cast<qsizetype>(padding), 'x');
    doc += "</Dane>";
    doc += kBlock;
    doc += "</Deklaracja>";
    return doc;
}

// The marker goes in unescaped, so it must be valid XML content. FakeMinistry::scriptSends() can
// pick out the document by it.
QByteArray pitDeclarationWithBlock(const QByteArray& marker)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"urn:test:deklaracja\"><Dane>" + marker +
           "</Dane>" + kBlock + "</Deklaracja>";
}

QByteArray xmlsecSigned(const QByteArray& document)
{
    QByteArray tmpl = document;
    // The last end tag is the root's, so the signature becomes the root's last child. A root
    // written as a single empty tag has no "</" and gives an empty result.
    const qsizetype close = tmpl.lastIndexOf("</");
    if (close < 0) return {};
    // A template whose empty DigestValue, SignatureValue and X509Data xmlsec1 fills in. The empty
    // URI covers the whole document, and the enveloped transform leaves out the signature itself.
    // The method requires an EC key.
    tmpl.insert(close,
                "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256\"/>"
                "<Reference URI=\"\"><Transforms><Transform "
                "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
                "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
                "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo></Signature>");
    QTemporaryDir dir(testsupport::scratchRoot() + QStringLiteral("/sign-XXXXXX"));
    const QString in = dir.filePath(QStringLiteral("t.xml")), out = dir.filePath(QStringLiteral("s.xml"));
    testsupport::writeFile(in, tmpl);
    const CertFiles key = TestPki::instance().server(CertKind::Good);
    QProcess p;
    // The certificate follows the key after a comma so that xmlsec1 can embed it in X509Data,
    // where a verifier finds the public key.
    p.start(QStringLiteral("xmlsec1"), {"--sign", "--privkey-pem",
                                        QString::fromStdString(key.key + "," + key.cert), "--output", out, in});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return testsupport::readFile(out);
}

} // namespace fakes
