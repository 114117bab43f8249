/*
 * Builds an enveloping XAdES signature as a libxml2 tree and returns its canonical bytes. The
 * identifiers, the certificate record and the data, which may be a tree from ParseDocument, all
 * meet in Sign. It first lays out the elements with empty digest and signature values, then fills
 * those in once the tree is finished. The key operation is left to the function passed in, and
 * failures found here are raised as AppError.
 */
#include "sending/xades/XadesSignature.h"

#include <QCryptographicHash>
#include <QUuid>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "platform/Error.h"
#include "sending/certs/X509Info.h"

namespace xades {

void XmlDocDeleter::operator()(xmlDoc* d) const { xmlFreeDoc(d); }

TIds TIds::Make()
{
    // An XML Id must not begin with a digit, which a bare GUID may do; the prefix makes it a valid
    // name.
    auto id = [] { return QStringLiteral("ID-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); };
    TIds ids;
    ids.Dokument = id();
    ids.Signature = id();
    ids.SignedProperties = id();
    ids.SignedInfo = id();
    ids.KeyInfo = id();
    ids.Reference = id();
    return ids;
}

TSigningCertificate TSigningCertificate::From(const QByteArray& der)
{
    auto x = x509::Parse(der);
    if (!x) throw AppError(QStringLiteral("Certyfikat do podpisu jest uszkodzony."));
    return {der, x509::IssuerRfc4514(x.get()), x509::SerialDecimal(x.get())};
}

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Collects the first error of a parse on this thread instead of printing it.
class ParseErrors {
public:
    // The handler in force before is kept so that the destructor can put it back, also when the
    // parse ends in an exception. The object's address is the handler's context, so it must stay
    // in place while installed.
    ParseErrors() : FPrevious(xmlStructuredError), FPreviousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &ParseErrors::handler);
    }
    ~ParseErrors() { xmlSetStructuredErrorFunc(FPreviousContext, FPrevious); }
    QString first;

private:
    xmlStructuredErrorFunc FPrevious;
    void* FPreviousContext;
    static void handler(void* self, xmlErrorPtr e)
    {
        auto* p = static_cast<ParseErrors*>(self);
        if (p->first.isEmpty() && e && e->message)
            p->first = QStringLiteral("wiersz %1: %2").arg(e->line).arg(QString::fromUtf8(e->message).trimmed());
    }
};

xmlNode* child(xmlNode* parent, xmlNs* ns, const char* name, const QByteArray& text = QByteArray())
{
    xmlNode* n = xmlNewChild(parent, ns, X(name), nullptr);
    // The text is added separately because xmlNewChild would read '&' in its content as an entity
    // reference. Added this way it is raw, so an issuer name holding '&' is escaped on output.
    if (!text.isEmpty()) xmlNodeAddContentLen(n, X(text.constData()), static_cast<int>(text.size()));
    return n;
}

void prop(xmlNode* n, const char* name, const QString& value) { xmlNewProp(n, X(name), X(value.toUtf8().constData())); }

void digestMethod(xmlNode* parent, xmlNs* ds) { prop(child(parent, ds, "DigestMethod"), "Algorithm", QString::fromLatin1(Sha256)); }

// Canonical XML 1.0 without comments of one element and what it holds, as a same-document
// reference selects it.
int inSubtree(void* root, xmlNodePtr node, xmlNodePtr parent)
{
    // For a namespace declaration libxml2 passes an xmlNs cast to a node, which has no usable
    // parent link; the element it is reported for is tested instead.
    xmlNode* n = (node && node->type != XML_NAMESPACE_DECL) ? node : parent;
    for (; n; n = n->parent)
        if (n == root) return 1;
    return 0;
}

QByteArray canonical(xmlDoc* doc, xmlNode* element)
{
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    // Inclusive canonicalisation also writes the namespaces inherited from ancestors: SignedInfo
    // comes out with the xmlns:ds declared on Signature. The element must therefore already stand
    // in its final place in the tree.
    const int r = xmlC14NExecute(doc, inSubtree, element, XML_C14N_1_0, nullptr, 0, buf);
    QByteArray out;
    if (r >= 0) {
        const xmlChar* content = xmlOutputBufferGetContent(buf);
        out = QByteArray(reinterpret_cast<const char*>(content), static_cast<qsizetype>(xmlOutputBufferGetSize(buf)));
    }
    xmlOutputBufferClose(buf);
    if (r < 0) throw AppError(QStringLiteral("Nie można utworzyć postaci kanonicznej dokumentu."));
    return out;
}

QByteArray sha256Base64(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toBase64(); }

} // namespace

std::unique_ptr<xmlDoc, XmlDocDeleter> ParseDocument(const QByteArray& xml)
{
    ParseErrors errors;
    xmlDoc* doc = xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    // Ownership is taken before the checks, so the throws below release the tree.
    std::unique_ptr<xmlDoc, XmlDocDeleter> owned(doc);
    if (!doc || !xmlDocGetRootElement(doc))
        throw AppError(QStringLiteral("Dokument nie jest poprawnym dokumentem XML (%1)")
                           .arg(errors.first.isEmpty() ? QStringLiteral("brak elementu głównego") : errors.first));
    // Canonical XML leaves out the document type declaration, so it would be missing from the
    // signed result.
    if (doc->intSubset || doc->extSubset)
        throw AppError(QStringLiteral("Dokument z deklaracją typu dokumentu (DOCTYPE) nie może być podpisany."));
    return owned;
}

QByteArray Sign(const TIds& ids, const TSigningCertificate& cert, const QDateTime& signingTime,
                const TDataObject& data, const TSignFunction& sign)
{
    std::unique_ptr<xmlDoc, XmlDocDeleter> doc(xmlNewDoc(X("1.0")));
    xmlNode* signature = xmlNewDocNode(doc.get(), nullptr, X("Signature"), nullptr);
    xmlDocSetRootElement(doc.get(), signature);
    xmlNs* ds = xmlNewNs(signature, X(DSig), X("ds"));
    xmlSetNs(signature, ds);
    prop(signature, "Id", ids.Signature);

    xmlNode* signedInfo = child(signature, ds, "SignedInfo");
    prop(signedInfo, "Id", ids.SignedInfo);
    prop(child(signedInfo, ds, "CanonicalizationMethod"), "Algorithm", QString::fromLatin1(C14N));
    prop(child(signedInfo, ds, "SignatureMethod"), "Algorithm", QString::fromLatin1(RsaSha256));
    xmlNode* dataRef = child(signedInfo, ds, "Reference");
    prop(dataRef, "Id", ids.Reference);
    prop(dataRef, "URI", QLatin1Char('#') + ids.Dokument);
    digestMethod(dataRef, ds);
    xmlNode* dataDigest = child(dataRef, ds, "DigestValue");
    xmlNode* propsRef = child(signedInfo, ds, "Reference");
    prop(propsRef, "Type", QString::fromLatin1(SignedPropertiesType));
    prop(propsRef, "URI", QLatin1Char('#') + ids.SignedProperties);
    digestMethod(propsRef, ds);
    xmlNode* propsDigest = child(propsRef, ds, "DigestValue");

    // XML-Signature fixes the order SignedInfo, SignatureValue, KeyInfo, Object, so the element is
    // placed now although its value is computed last.
    xmlNode* signatureValue = child(signature, ds, "SignatureValue");
    xmlNode* keyInfo = child(signature, ds, "KeyInfo");
    prop(keyInfo, "Id", ids.KeyInfo);
    child(child(keyInfo, ds, "X509Data"), ds, "X509Certificate", cert.Der.toBase64());

    // Qualifying properties
    xmlNode* propsObject = child(signature, ds, "Object");
    xmlNode* qualifying = xmlNewChild(propsObject, nullptr, X("QualifyingProperties"), nullptr);
    // A namespace can only be declared on an existing element. Until xmlSetNs runs, this one
    // carries the ds namespace taken over from its parent.
    xmlNs* xa = xmlNewNs(qualifying, X(XAdES), X("xades"));
    xmlSetNs(qualifying, xa);
    prop(qualifying, "Target", QLatin1Char('#') + ids.Signature);
    xmlNode* signedProps = child(qualifying, xa, "SignedProperties");
    prop(signedProps, "Id", ids.SignedProperties);
    xmlNode* sigProps = child(signedProps, xa, "SignedSignatureProperties");
    // The Z in the pattern is plain text, so the time must be converted first: 14:30:00 at +02:00
    // is written as 12:30:00Z.
    child(sigProps, xa, "SigningTime", signingTime.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1());
    xmlNode* certNode = child(child(sigProps, xa, "SigningCertificate"), xa, "Cert");
    xmlNode* certDigest = child(certNode, xa, "CertDigest");
    digestMethod(certDigest, ds);
    child(certDigest, ds, "DigestValue", sha256Base64(cert.Der));
    xmlNode* issuerSerial = child(certNode, xa, "IssuerSerial");
    child(issuerSerial, ds, "X509IssuerName", cert.IssuerName.toUtf8());
    child(issuerSerial, ds, "X509SerialNumber", cert.SerialNumber.toLatin1());
    xmlNode* format = child(child(signedProps, xa, "SignedDataObjectProperties"), xa, "DataObjectFormat");
    // This points at the Id of the Reference in SignedInfo, not at the Id of the data object.
    prop(format, "ObjectReference", QLatin1Char('#') + ids.Reference);
    child(format, xa, "Description", data.Description);
    child(format, xa, "MimeType", data.MimeType);
    child(format, xa, "Encoding", data.Encoding);

    // The signed data
    xmlNode* dataObject = child(signature, ds, "Object");
    prop(dataObject, "Id", ids.Dokument);
    if (data.Xml) {
        // Moved, not copied: a large declaration is not held twice.
        xmlNode* root = xmlDocGetRootElement(data.Xml);
        if (!root) throw AppError(QStringLiteral("Nie można przenieść dokumentu do podpisu."));
        // From here until xmlAddChild the root belongs to neither tree, so a failed adoption has
        // to free it. Adoption moves its namespace references over to the new document but does
        // not link it. Afterwards data.Xml has no root, and a second call with the same document
        // would raise the error above.
        xmlUnlinkNode(root);
        if (xmlDOMWrapAdoptNode(nullptr, data.Xml, root, doc.get(), dataObject, 0) != 0) {
            xmlFreeNode(root);
            throw AppError(QStringLiteral("Nie można przenieść dokumentu do podpisu."));
        }
        xmlAddChild(dataObject, root);
    } else {
        prop(dataObject, "MimeType", QStringLiteral("text/plain"));
        prop(dataObject, "Encoding", QString::fromLatin1(DSig) + QStringLiteral("base64"));
        xmlAddChild(dataObject, xmlNewCDataBlock(doc.get(), X(data.Base64.constData()), static_cast<int>(data.Base64.size())));
    }

    // Digests over the finished tree, then the signature over the signed info.
    const QByteArray d1 = sha256Base64(canonical(doc.get(), dataObject));
    xmlNodeSetContent(dataDigest, X(d1.constData()));
    const QByteArray d2 = sha256Base64(canonical(doc.get(), signedProps));
    xmlNodeSetContent(propsDigest, X(d2.constData()));
    // Both digests must be stored before this, because they lie inside SignedInfo and are covered
    // by the signature. SignatureValue lies outside all three canonicalised parts, so filling it
    // in changes none of them.
    const QByteArray value = sign(canonical(doc.get(), signedInfo)).toBase64();
    xmlNodeSetContent(signatureValue, X(value.constData()));

    xmlChar* out = nullptr;
    // The output leaves out comments just as the digests did, so a comment in the moved document
    // is neither signed nor written.
    const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
    if (n < 0 || !out) throw AppError(QStringLiteral("Nie można zapisać dokumentu podpisu."));
    QByteArray result(reinterpret_cast<const char*>(out), n);
    xmlFree(out);
    return result;
}

} // namespace xades
