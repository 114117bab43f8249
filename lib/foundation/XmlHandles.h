#pragma once
// Small shared pieces for working with libxml2: owning handles that free what libxml2 allocated, the check
// that refuses documents whose DTD could make a small file expand into gigabytes, a node as UTF-8 bytes
// (its markup or its text) and the check of characters XML allows.
#include <QByteArray>
#include <QString>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

namespace xmlh {

// Frees each libxml2 object with the function libxml2 gives for it.
struct Free {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
    void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
    void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
    void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
    void operator()(xmlBuffer* p) const { xmlBufferFree(p); }
    void operator()(xmlChar* p) const { xmlFree(p); }
};

template <class T>
using Ptr = std::unique_ptr<T, Free>;
using DocPtr = Ptr<xmlDoc>;
using ParserCtxtPtr = Ptr<xmlParserCtxt>;
using CharPtr = Ptr<xmlChar>;

// What a reader accepts of a document type declaration.
enum class DtdRule {
    NoEntityDeclarations,   // a DTD may stand, but may declare no entity (general or parameter)
    NoDtd,                  // no DTD at all (a SOAP message may carry none)
};

// The reason, in Polish, why the parsed document is refused under the rule; "" when it is accepted. The
// parses that feed this never substitute entities, so the check comes before anything reads the content.
QString dtdProblem(const xmlDoc* doc, DtdRule rule);

// The first character of the text that XML 1.0 does not allow in a document (controls other than tab, line
// feed and carriage return, a surrogate without its pair, U+FFFE, U+FFFF), or -1 when every one is allowed.
int firstCharNotAllowed(const QString& text);
// "U+000B": how a refused character is named in messages.
QString charName(int code);

// Appends the UTF-8 text to the element as xmlNodeAddContentLen does. A short text put into an element
// without children is kept inside its text node, as libxml2's parser keeps compact text nodes: a large
// generated document is mostly short values, and each would otherwise cost an allocation of its own.
void addContent(xmlNode* element, QByteArrayView text);

// The node and everything below it as UTF-8 markup, without an XML declaration; empty for nullptr.
QByteArray serialize(const xmlNode* node);
// The same appended to out, straight from libxml2's output buffer (no intermediate copy).
void serializeInto(const xmlNode* node, QByteArray& out);
// The whole document as UTF-8 text with its XML declaration, indented when asked; empty for nullptr.
QByteArray documentText(xmlDoc* doc, bool indent);
// The node's text content (for an element, its descendants' text) as UTF-8 bytes; empty for nullptr.
QByteArray contentBytes(const xmlNode* node);
// The same as text.
QString contentText(const xmlNode* node);
// A string libxml2 allocated, as text (nullptr gives an empty text); the caller still owns it.
QString text(const xmlChar* s);

} // namespace xmlh
