// The fake ministry's receipts (UPO): what a document that arrived says of itself (form, office,
// taxpayer), and a receipt built from it that stays valid against the ministry's receipt schema.
#include "fakes/FakeMinistry.h"
#include "support/ZipReading.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <memory>

namespace fakes {

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE;
const char* const kPodpisNs = "http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/";
const char* const kNipPattern = "^[1-9]((\\d[1-9])|([1-9]\\d))\\d{7}$";
// Nested documents (a wrapper's document, a signature's object) are opened this deep at most.
constexpr int kMaxNesting = 3;

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

DocPtr parse(const std::string& text)
{
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr, kParseOptions),
                  xmlFreeDoc);
}

bool named(const xmlNode* n, const char* local)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST local);
}

bool inPodpisNs(const xmlNode* n) { return n->ns && xmlStrEqual(n->ns->href, BAD_CAST kPodpisNs); }

// The first element of that local name, depth first; outside the authorisation data unless asked.
xmlNode* find(xmlNode* node, const char* local, bool inAuthorisationData = false)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || (!inAuthorisationData && inPodpisNs(n))) continue;
        if (named(n, local)) return n;
        if (xmlNode* inner = find(n->children, local, inAuthorisationData)) return inner;
    }
    return nullptr;
}

std::string textOf(const xmlNode* n)
{
    if (!n) return {};
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return QString::fromStdString(s).trimmed().toStdString();
}

std::string attributeOf(xmlNode* n, const char* name)
{
    if (!n) return {};
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

// A document carried inside another in Base64, packed as ZIP or not.
std::string unpacked(const std::string& base64)
{
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    if (!bytes.startsWith("PK")) return bytes.toStdString();
    const auto entries = testsupport::ZipEntries(bytes);
    return entries && !entries->empty() ? entries->front().data.toStdString() : std::string();
}

// The declaration's own root: the element that holds the form code.
void collect(const std::string& document, ReceiptFacts& facts, int depth)
{
    DocPtr doc = parse(document);
    if (!doc) return;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* code = find(root, "KodFormularza");
    if (!code) {
        if (depth >= kMaxNesting) return;
        // The document service's wrapper, or a signature whose object carries the document packed.
        for (const char* holder : {"Dokument", "Object"}) {
            xmlNode* h = find(root, holder, true);
            if (h && !h->children) continue;
            if (h && h->children->type == XML_TEXT_NODE) return collect(unpacked(textOf(h)), facts, depth + 1);
        }
        return;
    }
    facts.formCode = textOf(code);
    std::string ns;
    for (xmlNode* n = code; n; n = n->parent)
        if (n->type == XML_ELEMENT_NODE && n->ns) ns = reinterpret_cast<const char*>(n->ns->href);
    const std::string system = attributeOf(code, "kodSystemowy");
    const std::string version = attributeOf(code, "wersjaSchemy");
    facts.structure = ns + "schemat.xsd dla " + (system.empty() ? facts.formCode : system) +
                      (version.empty() ? "" : " schemat " + version);
    facts.officeCode = textOf(find(root, "KodUrzedu"));
    // The taxpayer is the first party; a document without one names its taxpayer where it first can.
    xmlNode* party = find(root, "Podmiot1");
    xmlNode* scope = party ? party->children : root;
    for (xmlNode* n = scope; n && facts.nip.empty() && facts.pesel.empty(); n = n->next) {
        xmlNode* nip = find(n, "NIP");
        xmlNode* pesel = find(n, "PESEL");
        if (pesel) facts.pesel = textOf(pesel);
        else if (nip) facts.nip = textOf(nip);
    }
}

std::string digestOf(const std::string& bytes)
{
    const QByteArray b = QByteArray::fromStdString(bytes);
    return QCryptographicHash::hash(b, QCryptographicHash::Sha1).toBase64().toStdString() + " [" +
           QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex().toUpper().toStdString() + "]";
}

bool matches(const std::string& value, const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromStdString(value)).hasMatch();
}

std::string token(std::string s, const std::string& fallback)
{
    s = QString::fromStdString(s).simplified().left(240).toStdString();
    return s.empty() ? fallback : s;
}

void addText(xmlNode* parent, const char* name, const std::string& text)
{
    xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

} // namespace

ReceiptFacts receiptFactsOf(const std::string& document)
{
    ReceiptFacts facts;
    collect(document, facts, 0);
    facts.received = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    facts.digest = digestOf(document);
    return facts;
}

std::string FakeMinistry::receiptFor(const std::string& refId, const ReceiptFacts& facts)
{
    DocPtr doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "Potwierdzenie");
    xmlDocSetRootElement(doc.get(), root);
    xmlNewProp(root, BAD_CAST "wersjaSchemy", BAD_CAST "6-0");
    addText(root, "NazwaPodmiotuPrzyjmujacego", "Ministerstwo Finansów");
    addText(root, "NumerReferencyjny", token(refId, "-"));
    addText(root, "SkrotDokumentu", token(facts.digest, "-"));
    addText(root, "SkrotZlozonejStruktury", token(facts.digest.substr(facts.digest.find('[') + 1, 32), "-"));
    addText(root, "NazwaStrukturyLogicznej", token(facts.structure, "nieznana"));
    addText(root, "DataWplyniecia", facts.received);
    addText(root, "StempelCzasu", QByteArray::fromStdString(facts.received).toBase64().toStdString());
    // The schema takes a NIP or a PESEL of its own pattern; anything else is only an identifier.
    if (matches(facts.pesel, "^\\d{11}$"))
        addText(root, "PESEL1", facts.pesel);
    else if (matches(facts.nip, kNipPattern))
        addText(root, "NIP1", facts.nip);
    else
        addText(root, "NumerIdentyfikacyjny",
                QString::fromStdString(facts.nip + facts.pesel).remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9+*]"))).left(15).toStdString());
    addText(root, "KodUrzedu", matches(facts.officeCode, "^\\d{4}$") ? facts.officeCode : "0000");
    addText(root, "KodFormularza", token(facts.formCode, "nieznany"));
    addText(root, "Przyjeto", "true");
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &out, &size, "UTF-8", 1);
    std::string text(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
    xmlFree(out);
    return text;
}

} // namespace fakes
