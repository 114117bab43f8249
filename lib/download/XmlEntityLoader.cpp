/*
 * Connects the process-wide hooks of libxml2 and libxslt to per-thread state. A load asked for by
 * libxslt enters documentLoader, which sets up a parser and goes through entityLoader to the
 * calling thread's resolver; messages go through routeMessage to that thread's sink. Installation
 * comes first and happens once. The scope objects then set and restore the thread's pointers, so
 * they must end on their own thread, innermost first.
 */
#include "lib/download/XmlEntityLoader.h"

#include "lib/download/TransformGuard.h"
#include "lib/download/XmlMessageFormat.h"

#include <QFile>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

thread_local XmlResolver* tResolver = nullptr;
thread_local XmlErrorScope::Sink tSink = nullptr;
thread_local void* tSinkContext = nullptr;

// libxml2 and libxslt hand their messages in pieces through printf-style calls. What they say after a
// guard has stopped this thread's transformation only echoes the stop ("Operation limit exceeded", a
// failed allocation); the guard's own line says why.
void routeMessage(void*, const char* format, ...)
{
    if (!tSink || !format || TransformGuard::StoppedOnThisThread()) return;
    va_list args;
    va_start(args, format);
    const QByteArray message = FormatXmlMessage(format, args);
    va_end(args);
    tSink(tSinkContext, QString::fromUtf8(message));
}
std::atomic<bool> gInstalled{false};

xmlParserInputPtr inputFrom(const XmlSource& source, xmlParserCtxtPtr ctxt)
{
    if (!source.file.isEmpty()) return xmlNewInputFromFile(ctxt, QFile::encodeName(source.file).constData());
    // The buffer takes its own copy of the bytes, which it needs: the source belongs to
    // entityLoader and is gone before parsing starts.
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(source.bytes.constData(), static_cast<int>(source.bytes.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // The name is the base for the document's relative references. A copy cached under
    // crd.gov.pl/a/b.xsl that imports c.xsl asks for crd.gov.pl/a/c.xsl in the cache folder, which
    // StyleResolver turns back into an https address. libxml2 frees this string, so it must come
    // from its allocator.
    input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(source.name.toUtf8().constData())));
    return input;
}

xmlParserInputPtr entityLoader(const char* url, const char*, xmlParserCtxtPtr ctxt)
{
    XmlResolver* resolver = tResolver;
    if (!url || !resolver) return nullptr;
    try {
        const std::optional<XmlSource> source = resolver->resolve(QString::fromUtf8(url));
        if (!source) return nullptr;
        return inputFrom(*source, ctxt);
    } catch (...) {
        return nullptr;   // never let an exception cross libxml2
    }
}

// Loads documents for libxslt (imports, includes, document()) without entity substitution and
// without DTDs, through the entity loader above.
xmlDocPtr documentLoader(const xmlChar* uri, xmlDictPtr dict, int, void* ctxt, xsltLoadType type)
{
    if (!uri) return nullptr;
    // Only for this load type is ctxt a transformation context; for an import or include it is a
    // stylesheet, and the cast would be wrong.
    if (type == XSLT_LOAD_DOCUMENT && ctxt) {
        auto* tctxt = static_cast<xsltTransformContextPtr>(ctxt);
        if (tctxt->sec && xsltCheckRead(static_cast<xsltSecurityPrefsPtr>(tctxt->sec), tctxt, uri) == 0) return nullptr;
    }
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (!pctxt) return nullptr;
    // libxslt compares names by their dictionary pointers, so the tree has to take its strings
    // from the caller's dictionary. The added reference balances the one xmlFreeParserCtxt drops.
    if (dict && pctxt->dict) {
        xmlDictFree(pctxt->dict);
        pctxt->dict = dict;
        xmlDictReference(pctxt->dict);
    }
    // The options libxslt passes (the unnamed int) are ignored, since its defaults ask for entity
    // substitution and DTD loading.
    xmlCtxtUseOptions(pctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParserInputPtr input = xmlLoadExternalEntity(reinterpret_cast<const char*>(uri), nullptr, pctxt);
    if (!input) {
        xmlFreeParserCtxt(pctxt);
        return nullptr;
    }
    inputPush(pctxt, input);
    if (!pctxt->directory) pctxt->directory = xmlParserGetDirectory(reinterpret_cast<const char*>(uri));
    xmlParseDocument(pctxt);
    xmlDocPtr doc = pctxt->myDoc;
    // A failed parse can still leave a partial tree; it is freed so that the caller gets either a
    // whole document or nullptr.
    if (!pctxt->wellFormed) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    pctxt->myDoc = nullptr;
    xmlFreeParserCtxt(pctxt);
    return doc;
}

} // namespace

void InstallXmlEntityLoader()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InstallXmlMemoryHooks();   // before libxml2 hands out its first block
        xmlInitParser();
        xmlSetExternalEntityLoader(entityLoader);
        xsltSetLoaderFunc(documentLoader);
        // libxslt keeps one handler for the whole process, so it is set here and not in
        // XmlErrorScope; routeMessage picks the sink by thread.
        xsltSetGenericErrorFunc(nullptr, routeMessage);
        gInstalled = true;
    });
}

bool XmlEntityLoaderInstalled() { return gInstalled; }

XmlErrorScope::XmlErrorScope(Sink sink, void* context)
    : FPreviousSink(tSink), FPreviousContext(tSinkContext), FSavedGenericContext(xmlGenericErrorContext),
      FSavedGenericFunc(reinterpret_cast<void*>(xmlGenericError))
{
    tSink = sink;
    tSinkContext = context;
    xmlSetGenericErrorFunc(nullptr, routeMessage);   // this thread's handler only
}

XmlErrorScope::~XmlErrorScope()
{
    tSink = FPreviousSink;
    tSinkContext = FPreviousContext;
    xmlSetGenericErrorFunc(FSavedGenericContext, reinterpret_cast<xmlGenericErrorFunc>(FSavedGenericFunc));
}

// Only the resolver's address is kept, so the resolver must outlive the scope.
XmlResolverScope::XmlResolverScope(XmlResolver& resolver) : FPrevious(tResolver) { tResolver = &resolver; }

XmlResolverScope::~XmlResolverScope() { tResolver = FPrevious; }
