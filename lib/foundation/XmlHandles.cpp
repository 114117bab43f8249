#include "lib/foundation/XmlHandles.h"

#include <algorithm>
#include <cstring>

#include <libxml/entities.h>
#include <libxml/hash.h>

namespace xmlh {

namespace {
bool declaresEntities(const xmlDtd* dtd)
{
    if (!dtd) return false;
    const auto size = [](void* table) { return table ? xmlHashSize(static_cast<xmlHashTablePtr>(table)) : 0; };
    return size(dtd->entities) > 0 || size(dtd->pentities) > 0;
}
} // namespace

QString dtdProblem(const xmlDoc* doc, DtdRule rule)
{
    if (!doc) return {};
    if (rule == DtdRule::NoDtd) {
        if (doc->intSubset || doc->extSubset)
            return QStringLiteral("dokument zawiera deklarację typu dokumentu (DTD), niedozwoloną w tym komunikacie");
        return {};
    }
    if (declaresEntities(doc->intSubset) || declaresEntities(doc->extSubset))
        return QStringLiteral("dokument deklaruje encje w DTD, czego program nie przyjmuje");
    return {};
}

int firstCharNotAllowed(const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20) {
            if (c == 0x9 || c == 0xA || c == 0xD) continue;
            return c;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
                continue;
            }
            return c;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) return c;
    }
    return -1;
}

QString charName(int code) { return QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0')).toUpper(); }

void addContent(xmlNode* element, QByteArrayView text)
{
    if (!element || text.isEmpty()) return;
    // Room of a text node's unused attribute and namespace fields, where libxml2's compact text nodes keep
    // their characters (the terminating zero included).
    constexpr qsizetype compactRoom = 2 * sizeof(void*);
    const bool compact = element->type == XML_ELEMENT_NODE && !element->children && text.size() < compactRoom;
    xmlNode* node = compact ? xmlNewDocText(element->doc, nullptr) : nullptr;
    if (!node) {
        xmlNodeAddContentLen(element, BAD_CAST text.data(), static_cast<int>(text.size()));
        return;
    }
    // libxml2's tree functions know this form: they never free it and copy it out before changing it.
    xmlChar* inside = reinterpret_cast<xmlChar*>(&node->properties);
    std::memcpy(inside, text.data(), static_cast<size_t>(text.size()));
    inside[text.size()] = 0;
    node->content = inside;
    xmlAddChild(element, node);
}

QByteArray serialize(const xmlNode* node)
{
    QByteArray out;
    serializeInto(node, out);
    return out;
}

void serializeInto(const xmlNode* node, QByteArray& out)
{
    if (!node) return;
    const auto append = [](void* context, const char* bytes, int length) {
        QByteArray& text = *static_cast<QByteArray*>(context);
        // Grown in place (reserve reallocates, which for a large block only remaps pages): append alone
        // would copy into a new block, holding the old and the new one at once on top of the tree.
        if (text.capacity() - text.size() < length)
            text.reserve(std::max<qsizetype>(text.capacity() * 2, text.size() + length));
        text.append(bytes, length);
        return length;
    };
    // Declaring UTF-8 keeps characters as characters (without it libxml2 writes references).
    xmlSaveCtxtPtr save = xmlSaveToIO(append, nullptr, &out, "UTF-8", XML_SAVE_NO_DECL);
    if (!save) return;
    xmlSaveTree(save, const_cast<xmlNode*>(node));
    xmlSaveClose(save);
}

QByteArray documentText(xmlDoc* doc, bool indent)
{
    if (!doc) return {};
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &out, &size, "UTF-8", indent ? 1 : 0);
    const CharPtr owned(out);
    return owned ? QByteArray(reinterpret_cast<const char*>(owned.get()), size) : QByteArray();
}

QByteArray contentBytes(const xmlNode* node)
{
    if (!node) return {};
    CharPtr content(xmlNodeGetContent(node));
    return content ? QByteArray(reinterpret_cast<const char*>(content.get())) : QByteArray();
}

QString contentText(const xmlNode* node) { return QString::fromUtf8(contentBytes(node)); }

QString text(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

} // namespace xmlh
