/*
 * Cuts the receipt out of a row's text, validates it against the schema, reads its fields and
 * compares them with the facts taken from the sent document. Differences gather in one string, so
 * a failing test shows them together, and an empty string means a match.
 */
#include "tests/app/e2e/ReceiptCheck.h"

#include "fakes/FakeMinistry.h"
#include "fakes/SchemaValidation.h"
#include "support/TestSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace e2e {

namespace {

// Looks only at direct children and compares the local name, so a namespace prefix does not
// matter; a null root or a missing element gives "".
std::string childText(xmlNode* root, const char* name)
{
    for (xmlNode* n = root ? root->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name)) {
            xmlChar* c = xmlNodeGetContent(n);
            std::string s = c ? reinterpret_cast<const char*>(c) : "";
            xmlFree(c);
            return s;
        }
    return {};
}

void compare(std::string& out, const char* what, const std::string& seen, const std::string& sent)
{
    // Appends, for example, NIP: "1" zamiast "2"; and leaves equal values, two empty ones
    // included, unmentioned.
    if (seen != sent) out += std::string(what) + ": \"" + seen + "\" zamiast \"" + sent + "\"; ";
}

} // namespace

ReceiptSeen readReceipt(const QString& upo)
{
    ReceiptSeen r;
    const std::string text = upo.toStdString();
    // The tag is left open so that a root with attributes matches too.
    const size_t open = text.find("<Potwierdzenie");
    const size_t close = text.find("</Potwierdzenie>");
    if (open == std::string::npos || close == std::string::npos || close < open) return r;
    // 16 is the length of the closing tag: with open 10 and close 100 the cut takes 106
    // characters.
    const std::string receipt = text.substr(open, close + 16 - open);
    r.valid = fakes::validAgainst(testsupport::fixture("upo/Potwierdzenie_v6-0.xsd"), receipt);
    xmlDoc* doc = xmlReadMemory(receipt.data(), int(receipt.size()), "upo.xml", nullptr, XML_PARSE_NONET);
    if (!doc) return r;
    xmlNode* root = xmlDocGetRootElement(doc);
    r.ref = childText(root, "NumerReferencyjny");
    r.formCode = childText(root, "KodFormularza");
    r.structure = childText(root, "NazwaStrukturyLogicznej");
    r.office = childText(root, "KodUrzedu");
    r.nip = childText(root, "NIP1");
    r.pesel = childText(root, "PESEL1");
    r.received = childText(root, "DataWplyniecia");
    xmlFreeDoc(doc);
    return r;
}

std::string receiptMismatch(const ReceiptSeen& receipt, const std::string& sentDocument, const std::string& ref)
{
    if (!receipt.valid) return "brak ważnego potwierdzenia";
    const fakes::ReceiptFacts sent = fakes::receiptFactsOf(sentDocument);
    std::string out;
    compare(out, "numer referencyjny", receipt.ref, ref);
    compare(out, "kod formularza", receipt.formCode, sent.formCode);
    compare(out, "struktura", receipt.structure, sent.structure);
    compare(out, "urząd", receipt.office, sent.officeCode);
    compare(out, "NIP", receipt.nip, sent.nip);
    compare(out, "PESEL", receipt.pesel, sent.pesel);
    // The arrival time has no counterpart in the sent document, so only its presence is checked.
    if (receipt.received.empty()) out += "brak czasu wpłynięcia; ";
    return out;
}

} // namespace e2e
