#pragma once
// Whether a document is valid against a schema file, the files it includes or imports read beside it.
#include "fakes/LocalFileResolver.h"

#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <string>

namespace fakes {

inline bool validAgainst(const QString& xsd, const std::string& xml)
{
    LocalFileResolver files(QFileInfo(xsd).absolutePath());
    XmlResolverScope scope(files);
    xmlSchemaParserCtxt* p = xmlSchemaNewParserCtxt(QFile::encodeName(xsd).constData());
    xmlSchema* schema = xmlSchemaParse(p);
    xmlSchemaFreeParserCtxt(p);
    if (!schema) return false;
    xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    xmlSchemaValidCtxt* v = xmlSchemaNewValidCtxt(schema);
    const bool ok = doc && xmlSchemaValidateDoc(v, doc) == 0;
    xmlSchemaFreeValidCtxt(v);
    if (doc) xmlFreeDoc(doc);
    xmlSchemaFree(schema);
    return ok;
}

} // namespace fakes
