#include "sending/gateway/GatewayReply.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <vector>

#include "lib/foundation/XmlHandles.h"
#include "lib/http/TransferFailure.h"
#include "sending/gateway/UEDeklaracjeComponents.h"

namespace gatewayreply {

QString Bounded(const QString& text)
{
    if (text.size() <= kMaxReplyTextChars) return text;
    const qsizetype keep = text.at(kMaxReplyTextChars - 1).isHighSurrogate() ? kMaxReplyTextChars - 1 : kMaxReplyTextChars;
    return text.left(keep) + QStringLiteral("… (tekst skrócony)");
}

bool IsValidRefId(const QString& refId)
{
    static const QLatin1StringView tokenMarks("!#$%&'*+-.^_`|~");
    if (refId.isEmpty() || refId.size() > kMaxRefIdChars || refId.startsWith(QLatin1Char('?'))) return false;
    for (const QChar c : refId) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!alnum && !tokenMarks.contains(c)) return false;
    }
    return true;
}

} // namespace gatewayreply

namespace {

using gatewayreply::Bounded;

bool isSoapNs(const xmlNode* n)
{
    if (!n->ns || !n->ns->href) return false;
    const char* href = reinterpret_cast<const char*>(n->ns->href);
    return qstrcmp(href, soapns::Soap11Envelope) == 0 || qstrcmp(href, soapns::Soap12Envelope) == 0;
}

bool isSoapElement(const xmlNode* n, const char* localName)
{
    return n && n->type == XML_ELEMENT_NODE && isSoapNs(n) && qstrcmp(reinterpret_cast<const char*>(n->name), localName) == 0;
}

// The Body of a SOAP Envelope that is the document's root, in the Envelope's own namespace; null for
// anything else (an HTML page of a proxy, a bare element).
xmlNode* soapBody(xmlDoc* doc)
{
    xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!isSoapElement(root, "Envelope")) return nullptr;
    for (xmlNode* c = root->children; c; c = c->next)
        if (isSoapElement(c, "Body") && c->ns == root->ns) return c;
    return nullptr;
}

struct Found {
    xmlNode* node = nullptr;
    int depth = 1 << 30;
};

// The shallowest element of each wanted name (without regard to case) and the first SOAP Fault.
void walk(xmlNode* n, int depth, Found& status, Found& opis, Found& ref, xmlNode*& fault)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const QByteArray name = QByteArray(reinterpret_cast<const char*>(n->name)).toLower();
        if (name == "fault" && isSoapNs(n) && !fault) fault = n;
        if (name == "status" && depth < status.depth) status = {n, depth};
        else if (name == "statusopis" && depth < opis.depth) opis = {n, depth};
        else if (name == "refid" && depth < ref.depth) ref = {n, depth};
        walk(n->children, depth + 1, status, opis, ref, fault);
    }
}

QString faultText(xmlNode* fault)
{
    for (xmlNode* c = fault->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        const QByteArray name(reinterpret_cast<const char*>(c->name));
        if (name == "faultstring") return xmlh::contentText(c).trimmed();
        if (name == "Reason") {
            for (xmlNode* t = c->children; t; t = t->next)
                if (t->type == XML_ELEMENT_NODE) return xmlh::contentText(t).trimmed();
        }
    }
    return xmlh::contentText(fault).simplified();
}

IErrorPtr refused(const QString& why)
{
    return TError::Connection(QStringLiteral("Odrzucono odpowiedź serwera: %1").arg(why));
}

bool hasElementChild(const xmlNode* n)
{
    for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

// What makes the reply's reference numbers unusable, or "" when they are not: a number written with
// markup inside (its text would be pieced together from parts), or two different numbers in one reply
// (which of them names the document cannot be told).
QString refIdProblem(xmlNode* n, QString& seen)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (QByteArray(reinterpret_cast<const char*>(n->name)).toLower() == "refid") {
            if (hasElementChild(n)) return QStringLiteral("numer referencyjny zawiera znaczniki");
            const QString value = xmlh::contentText(n).trimmed();
            if (!seen.isNull() && value != seen) return QStringLiteral("odpowiedź zawiera różne numery referencyjne");
            seen = value;
        }
        if (QString why = refIdProblem(n->children, seen); !why.isEmpty()) return why;
    }
    return QString();
}

// A send reply that says the document is being handled (1xx other than 101, which asks for the document
// again) or was taken (2xx, 3xx) names it by its reference number; without one, the program could never
// ask about the document that the service may hold.
bool claimsTheDocument(int status) { return (status >= 100 && status <= 399) && status != 101; }

// A SOAP Fault that is the whole answer: the direct child of the Body of a reply that was read whole.
bool isCompleteFault(xmlDoc* doc, const xmlNode* fault)
{
    const xmlNode* body = soapBody(doc);
    return fault && body && fault->parent == body;
}

// Whether the service may have taken a send that failed with this HTTP status: a success (the body was
// empty or unreadable), a redirection (303 even says the request was processed), an internal error
// without a complete SOAP Fault, or a gateway in front of the service saying its reply did not come.
bool serverMayHaveTakenIt(int httpCode)
{
    return (httpCode >= 200 && httpCode <= 399) || httpCode == 500 || httpCode == 502 || httpCode == 504;
}

// A reply (or the receipt inside one) read whole, or why it was not read.
struct Parsed {
    xmlh::DocPtr doc;
    QString dtdProblem;   // a document type declaration stopped the reading before any of it was read
};

void stopAtDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

// Reads the bytes whole: a receipt may be a text node larger than libxml2 takes by default, and the reply
// is already bounded by kMaxReplyBytes. With that limit lifted entity declarations could expand without
// end, so the parser stops at a document type declaration before it reads any of it; a SOAP message may
// carry none.
Parsed parseWithoutDtd(const QByteArray& bytes)
{
    Parsed p;
    const xmlh::ParserCtxtPtr ctxt(xmlNewParserCtxt());
    if (!ctxt) return p;
    bool dtdSeen = false;
    ctxt->sax->internalSubset = stopAtDtd;   // the context's own copy of the handlers
    ctxt->_private = &dtdSeen;
    p.doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    if (!dtdSeen) return p;
    p.doc.reset();
    p.dtdProblem = bytes.contains("<!ENTITY")
                       ? QStringLiteral("dokument deklaruje encje w DTD, które mogą rozrosnąć się do gigabajtów "
                                        "(bomba encji)")
                       : QStringLiteral("dokument zawiera deklarację typu dokumentu (DTD), niedozwoloną w tym komunikacie");
    return p;
}

// The shallowest element of the name (without regard to case) at or below n.
xmlNode* shallowest(xmlNode* n, const QByteArray& lowerName)
{
    std::vector<xmlNode*> level;
    for (; n; n = n->next) level.push_back(n);
    while (!level.empty()) {
        std::vector<xmlNode*> next;
        for (xmlNode* e : level) {
            if (e->type != XML_ELEMENT_NODE) continue;
            if (QByteArray(reinterpret_cast<const char*>(e->name)).toLower() == lowerName) return e;
            for (xmlNode* c = e->children; c; c = c->next) next.push_back(c);
        }
        level.swap(next);
    }
    return nullptr;
}

// A number taken from a reply, fit to be named in a message.
QString namedNumber(const QString& number)
{
    const QString n = number.simplified();
    return n.size() <= gatewayreply::kMaxRefIdChars ? n : n.left(gatewayreply::kMaxRefIdChars) + QStringLiteral("…");
}

// The services issue numbers of hexadecimal digits and letters: the same number written in other case
// is the same document.
bool sameNumber(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// A status reply names the document it answers for in its refId, when it carries one: another number than
// the one asked is an answer about another document.
QString otherDocumentProblem(const TReplyResult& r, const QString& asked)
{
    if (asked.isEmpty() || !r.HasRefId || r.RefId.isEmpty() || sameNumber(r.RefId, asked)) return {};
    return QStringLiteral("odpowiedź dotyczy dokumentu o numerze referencyjnym %1, a nie dokumentu %2")
        .arg(namedNumber(r.RefId), namedNumber(asked));
}

// The reference number the receipt of a reply names (its NumerReferencyjny), "" when none can be read. The
// receipt is the content of the reply's upo element: markup inside it, or text holding a document.
QString receiptNumber(xmlDoc* reply)
{
    xmlNode* upo = shallowest(xmlDocGetRootElement(reply), "upo");
    if (!upo) return {};
    for (xmlNode* c = upo->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            if (xmlNode* n = shallowest(c, "numerreferencyjny")) return xmlh::contentText(n).trimmed();
    const Parsed receipt = parseWithoutDtd(xmlh::contentBytes(upo).trimmed());
    if (!receipt.doc) return {};
    xmlNode* n = shallowest(xmlDocGetRootElement(receipt.doc.get()), "numerreferencyjny");
    return n ? xmlh::contentText(n).trimmed() : QString();
}

// The receipt that comes with an acceptance names the document it confirms: a receipt of another document
// is no proof of this one's filing.
QString otherReceiptProblem(xmlDoc* reply, const TReplyResult& r, const QString& asked)
{
    if (asked.isEmpty() || r.Status != 200) return {};
    const QString number = receiptNumber(reply);
    if (number.isEmpty() || sameNumber(number, asked)) return {};
    return QStringLiteral("Urzędowe Potwierdzenie Odbioru w odpowiedzi dotyczy dokumentu o numerze referencyjnym %1, "
                          "a nie dokumentu %2")
        .arg(namedNumber(number), namedNumber(asked));
}

} // namespace

namespace {
TReplyResult judge(int httpCode, const QByteArray& statusLine, const QByteArray& body, bool sendReply,
                   const QString& askedRefId)
{
    TReplyResult r;
    const bool httpOk = httpCode >= 200 && httpCode <= 299;
    const QString unknown = QStringLiteral("nieznany");
    const QString statusLineText = Bounded(HttpStatusText(httpCode, statusLine));
    if (httpCode == 0 || statusLine.isEmpty()) {
        r.Error = TError::Connection(unknown);
        return r;
    }
    if (body.isEmpty()) {
        r.Error = httpOk ? TError::ConnectionNoDetail() : TError::Connection(statusLineText);
        return r;
    }
    if (body.size() > gatewayreply::kMaxReplyBytes) {
        r.Error = refused(QStringLiteral("odpowiedź jest większa niż %1 MB").arg(gatewayreply::kMaxReplyBytes / (1024 * 1024)));
        return r;
    }
    Parsed parsed = parseWithoutDtd(body);
    if (!parsed.dtdProblem.isEmpty()) {
        r.Error = refused(parsed.dtdProblem);
        return r;
    }
    const xmlh::DocPtr doc = std::move(parsed.doc);
    if (const QString dtd = xmlh::dtdProblem(doc.get(), xmlh::DtdRule::NoDtd); !dtd.isEmpty()) {
        r.Error = refused(dtd);
        return r;
    }
    Found status, opis, ref;
    xmlNode* fault = nullptr;
    if (doc) walk(xmlDocGetRootElement(doc.get()), 0, status, opis, ref, fault);
    if (fault) {
        const QString text = Bounded(faultText(fault));
        r.Error = TError::Connection(text.isEmpty() ? statusLineText : text);
        r.Fault = isCompleteFault(doc.get(), fault);
        return r;
    }
    if (!httpOk) {
        r.Error = TError::Connection(statusLineText);
        return r;
    }
    if (!soapBody(doc.get())) {
        r.Error = refused(QStringLiteral("to nie jest komunikat SOAP (brak elementów Envelope i Body)"));
        return r;
    }
    if (!status.node) {
        r.Error = TError::Connection(unknown);
        return r;
    }
    const QString statusText = xmlh::contentText(status.node).trimmed();
    bool isNumber = false;
    const qlonglong code = statusText.toLongLong(&isNumber);
    r.HasStatus = true;
    if (!isNumber || code == 0) {
        r.Error = TError::Connection(unknown);
        return r;
    }
    if (code < 100 || code > 999) {
        r.Error = refused(QStringLiteral("status %1 spoza zakresu 100–999").arg(code));
        return r;
    }
    r.Status = static_cast<int>(code);
    if (opis.node) r.StatusOpis = Bounded(xmlh::contentText(opis.node));
    QString seenRefId;
    if (const QString why = refIdProblem(xmlDocGetRootElement(doc.get()), seenRefId); !why.isEmpty()) {
        r.Error = refused(why);
        return r;
    }
    if (ref.node) {
        r.RefId = xmlh::contentText(ref.node).trimmed();
        if (!r.RefId.isEmpty() && !gatewayreply::IsValidRefId(r.RefId)) {
            r.Error = refused(QStringLiteral("numer referencyjny zawiera niedozwolone znaki lub jest zbyt długi"));
            r.RefId.clear();
            return r;
        }
        r.HasRefId = true;
    }
    // An answer about another document is no answer about this one: nothing of it is kept.
    for (const QString& other : {otherDocumentProblem(r, askedRefId), otherReceiptProblem(doc.get(), r, askedRefId)}) {
        if (other.isEmpty()) continue;
        TReplyResult none;
        none.Error = refused(other);
        return none;
    }
    if (sendReply && claimsTheDocument(r.Status) && r.RefId.isEmpty()) {
        r.Error = refused(QStringLiteral("brak numeru referencyjnego dokumentu"));
        r.RefId.clear();
        r.HasRefId = false;
        return r;
    }
    r.Ok = true;
    return r;
}
} // namespace

TReplyResult ParseReply(int httpCode, const QByteArray& statusLine, const QByteArray& body, bool sendReply,
                        const QString& askedRefId)
{
    TReplyResult r = judge(httpCode, statusLine, body, sendReply, askedRefId);
    if (!r.Ok && !r.Fault) r.ServerMayHaveTakenIt = serverMayHaveTakenIt(httpCode);
    return r;
}
