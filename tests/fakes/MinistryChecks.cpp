// The fake ministry's checks of arriving documents: signatures through the xmlsec1 tool, authorisation
// blocks against the ministry's schema of authorisation data.
#include "fakes/FakeMinistry.h"
#include "fakes/LocalFileResolver.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace fakes {

namespace {

const char* const kPodpisNs = "http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/";
const char* const kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
// XML_PARSE_HUGE lifts libxml2's size limits for large documents, XML_PARSE_NONET forbids network
// access, and XML_PARSE_NOBLANKS drops ignorable blank text nodes.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE;

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Holds null when the text is not well-formed, so callers test the result before using the tree.
DocPtr parse(const std::string& text)
{
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr, kParseOptions),
                  xmlFreeDoc);
}

// Searches depth first through the node, its following siblings and their descendants, and returns
// the first element in document order with this namespace and one of the names. A null node gives
// null.
xmlNode* findElement(xmlNode* node, const char* ns, std::initializer_list<const char*> names)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns && xmlStrEqual(n->ns->href, BAD_CAST ns))
            for (const char* name : names)
                if (xmlStrEqual(n->name, BAD_CAST name)) return n;
        if (xmlNode* inner = findElement(n->children, ns, names)) return inner;
    }
    return nullptr;
}

// The two schemas of authorisation data, read once.
class BlockSchemas {
public:
    // The first call loads both schemas, and they stay loaded for the rest of the process.
    static BlockSchemas& instance()
    {
        static BlockSchemas schemas;
        return schemas;
    }
    // 0 valid; -1 schema missing; >0 invalid. The first problem goes to detail.
    int validate(xmlDoc* doc, bool vap, std::string* detail)
    {
        // One instance serves the whole process, so validations run one at a time.
        std::lock_guard lock(FMutex);
        xmlSchema* schema = vap ? FVap : FPit;
        // Callers turn any nonzero result into 401, so a schema that did not load also rejects the
        // document, with `detail` left as it was.
        if (!schema) return -1;
        xmlSchemaValidCtxt* ctx = xmlSchemaNewValidCtxt(schema);
        std::string first;
        xmlSchemaSetValidStructuredErrors(ctx, &BlockSchemas::firstError, &first);
        const int rc = xmlSchemaValidateDoc(ctx, doc);
        xmlSchemaFreeValidCtxt(ctx);
        if (detail) *detail = first;
        return rc;
    }

private:
    // libxml2 calls this once per problem; only the first message is kept, as later ones often
    // follow from it.
    static void firstError(void* user, xmlError* e)
    {
        auto* s = static_cast<std::string*>(user);
        if (s->empty() && e && e->message) *s = e->message;
    }
    BlockSchemas()
    {
        FPit = load(DRAVIX_FIXTURES_DIR "/podpis/DaneAutoryzujace.xsd");
        FVap = load(DRAVIX_FIXTURES_DIR "/podpis/DaneAutoryzujaceVAP.xsd");
    }
    // Read from memory: the program-wide entity loader refuses files outside an operation's resolver.
    static xmlSchema* load(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file reads as empty text, so both cases give null, which validate() reports as
        // -1.
        if (text.empty()) return nullptr;
        xmlSchemaParserCtxt* p = xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
        xmlSchema* s = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
        return s;
    }
    std::mutex FMutex;
    xmlSchema* FPit = nullptr;
    xmlSchema* FVap = nullptr;
};

std::string tempFile(const std::string& content)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fakeministry-XXXXXX.xml";
    // mkstemps replaces the six X in place, and the 4 is the length of the ".xml" suffix it must
    // leave alone. The caller removes the file; an empty path means it could not be created.
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) return {};
    size_t off = 0;
    while (off < content.size()) {
        const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

// The document service's wrapper carries the authorisation fields as its own children, in an order of
// its own; they are checked as the gateway's block is, put into that block's order.
int checkWrapper(xmlNode* wrapper, std::string* detail)
{
    DocPtr alone(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    xmlNode* block = xmlNewNode(nullptr, BAD_CAST "DaneAutoryzujace");
    xmlDocSetRootElement(alone.get(), block);
    // The block declares the namespace itself, and the children added below use the same one, as
    // the schema expects of them.
    xmlSetNs(block, xmlNewNs(block, BAD_CAST kPodpisNs, BAD_CAST "podp"));
    // The outer loop sets the order: a wrapper holding Kwota before NIP gives a block with NIP
    // before Kwota. Absent fields are left out and repeated ones copied each time, so the schema
    // judges both cases.
    for (const char* field : {"NIP", "PESEL", "ImiePierwsze", "Nazwisko", "DataUrodzenia", "Kwota"})
        for (xmlNode* n = wrapper->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kPodpisNs) &&
                xmlStrEqual(n->name, BAD_CAST field)) {
                xmlChar* text = xmlNodeGetContent(n);
                xmlNewTextChild(block, block->ns, BAD_CAST field, text);
                xmlFree(text);
            }
    // A wrapper is always held to the PIT schema, never the VAP one.
    return BlockSchemas::instance().validate(alone.get(), false, detail) == 0 ? 0 : 401;
}

} // namespace

// Tells the two forms apart by the root element: the document service's wrapper goes to
// checkWrapper(), while in anything else the authorisation block is searched for at any depth.
// Text that does not parse, a missing block and an invalid block all give 401.
int checkUnsignedDocument(const std::string& document, std::string* detail)
{
    DocPtr doc = parse(document);
    if (!doc) {
        if (detail) *detail = "dokument nie jest poprawnym XML";
        return 401;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root && root->ns && xmlStrEqual(root->ns->href, BAD_CAST kPodpisNs) &&
        xmlStrEqual(root->name, BAD_CAST "PodpisDaneAutoryzujace"))
        return checkWrapper(root, detail);
    xmlNode* block = findElement(root, kPodpisNs, {"DaneAutoryzujace", "DaneAutoryzujaceVAP"});
    if (!block) {
        if (detail) *detail = "brak danych autoryzujących";
        return 401;
    }
    const bool vap = xmlStrEqual(block->name, BAD_CAST "DaneAutoryzujaceVAP");
    DocPtr alone(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    // The schema describes the block as a document root, so it is validated as a copy in a
    // document of its own. xmlReconciliateNs then makes sure that namespaces declared on the old
    // ancestors are declared in the copy too.
    xmlNode* copy = xmlDocCopyNode(block, alone.get(), 1);
    xmlDocSetRootElement(alone.get(), copy);
    xmlReconciliateNs(alone.get(), copy);
    const int rc = BlockSchemas::instance().validate(alone.get(), vap, detail);
    return rc == 0 ? 0 : 401;
}

// Looks for a Signature element first, which gives a clear reason when there is none, then has
// xmlsec1 verify the bytes exactly as received, not a tree written out again. The authorisation
// block is not examined here.
int checkSignedDocument(const std::string& document, const std::string& signerCaFile, std::string* detail)
{
    {
        DocPtr doc = parse(document);
        if (!doc || !findElement(xmlDocGetRootElement(doc.get()), kDsigNs, {"Signature"})) {
            if (detail) *detail = "brak podpisu";
            return 403;
        }
    }
    const std::string path = tempFile(document);
    if (path.empty()) {
        if (detail) *detail = "cannot write a temporary file";
        return 403;
    }
    // Without a DTD xmlsec1 does not know which attributes are IDs, so references such as "#id" to
    // an Object or to the XAdES SignedProperties would not resolve.
    QStringList args{"--verify", "--id-attr:Id", "Object", "--id-attr:Id",
                     "http://uri.etsi.org/01903/v1.3.2#:SignedProperties"};
    // --insecure skips only the check of the certificate's chain; the digests and the signature
    // value must still match.
    if (signerCaFile.empty())
        args << "--insecure";
    else
        args << "--trusted-pem" << QString::fromStdString(signerCaFile);
    args << QString::fromStdString(path);
    QProcess xmlsec;
    xmlsec.setProcessChannelMode(QProcess::MergedChannels);
    xmlsec.start(QStringLiteral("xmlsec1"), args);
    const bool finished = xmlsec.waitForFinished(60000);
    const QByteArray output = xmlsec.readAll();
    std::remove(path.c_str());
    // `finished` is false when the tool could not start or ran past 60 seconds. The exit code
    // means something only after a normal exit, so a crash is ruled out before it is read.
    const bool ok = finished && xmlsec.exitStatus() == QProcess::NormalExit && xmlsec.exitCode() == 0;
    if (!ok && detail) *detail = output.left(400).toStdString();
    return ok ? 0 : 403;
}

} // namespace fakes
