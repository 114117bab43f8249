/*
 * Supplies the small XML vocabulary of the object model on top of libxml2, and the reader that
 * matches it. On the writing side each element is made by AddElement, values become text content,
 * and lists and items get their count and key as attributes. On the reading side nullopt separates
 * a missing element from an empty one. Int and the count check in Items raise errors, whereas Bool
 * and IntAttribute fall back without one.
 */
#include "declaration/digx/ObjectModelXml.h"

#include "platform/Error.h"

namespace ModelXml {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Blanks around the number are accepted. An empty text, "1.5" or a number too large for int gives
// nullopt, and the caller decides whether that is an error.
std::optional<int> parseInt(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace

xmlNodePtr AddElement(xmlNodePtr parent, const char* code)
{
    // The node is appended to the parent and belongs to its document, so callers must not free it.
    xmlNodePtr node = xmlNewChild(parent, nullptr, X(code), nullptr);
    if (!node) throw AppError(QStringLiteral("Brak pamięci przy zapisie modelu"));
    return node;
}

void AddText(xmlNodePtr parent, const char* code, const QString& text)
{
    xmlNodePtr node = AddElement(parent, code);
    const QByteArray utf8 = text.toUtf8();
    // This call takes raw text, so "&" and "<" may stand in it and are escaped when the document
    // is written. Content handed to xmlNewChild would be searched for entity references instead.
    xmlNodeAddContentLen(node, X(utf8.constData()), static_cast<int>(utf8.size()));
}

void AddInt(xmlNodePtr parent, const char* code, qint64 value) { AddText(parent, code, QString::number(value)); }

void AddTrue(xmlNodePtr parent, const char* code) { AddText(parent, code, QStringLiteral("-1")); }

void SetAttribute(xmlNodePtr element, const char* name, const QString& value)
{
    // The temporary bytes live until the end of the statement, which is enough because xmlSetProp
    // copies the value.
    xmlSetProp(element, X(name), X(value.toUtf8().constData()));
}

// The caller must add exactly count items afterwards, because Items may compare the two.
xmlNodePtr AddList(xmlNodePtr parent, const char* code, qsizetype count)
{
    xmlNodePtr list = AddElement(parent, code);
    SetAttribute(list, "cnt", QString::number(count));
    return list;
}

xmlNodePtr AddItem(xmlNodePtr list, const char* itemCode, const QString& key)
{
    xmlNodePtr item = AddElement(list, itemCode);
    SetAttribute(item, "cpt", key);
    return item;
}

QString WrongCountMessage(const QString& longName)
{
    return QStringLiteral("Niewłaściwa ilość elementów na liście: \"%1\"").arg(longName);
}

std::optional<QString> TReader::Text(const xmlNode* parent, const char* code) const
{
    const xmlNodePtr node = Child(parent, code);
    if (!node) return std::nullopt;
    return FDoc.Text(node);
}

std::optional<QString> TReader::NonEmptyText(const xmlNode* parent, const char* code) const
{
    std::optional<QString> text = Text(parent, code);
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

std::optional<int> TReader::Int(const xmlNode* parent, const char* code) const
{
    const std::optional<QString> text = Text(parent, code);
    if (!text) return std::nullopt;
    const std::optional<int> value = parseInt(*text);
    if (!value)
        throw AppError(QStringLiteral("\"%1\" nie jest poprawną liczbą całkowitą (element \"%2\")")
                           .arg(*text, QString::fromLatin1(code)));
    return value;
}

bool TReader::Bool(const xmlNode* parent, const char* code) const
{
    const std::optional<QString> text = Text(parent, code);
    // The comparison is exact: "1" or "true" counts as false and raises no error.
    return text && *text == QLatin1String("-1");
}

int TReader::IntAttribute(const xmlNode* element, const char* name, int fallback) const
{
    bool present = false;
    const QString text = FDoc.Attribute(element, name, &present);
    if (!present) return fallback;
    return parseInt(text).value_or(fallback);
}

QList<xmlNodePtr> TReader::Items(const xmlNode* list, const QString& longName, bool checkCount) const
{
    QList<xmlNodePtr> items;
    if (!list) return items;
    for (xmlNodePtr child = list->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) items << child;
    if (checkCount) {
        bool present = false;
        QString count = FDoc.Attribute(list, "cnt", &present);
        if (!present) count = FDoc.Attribute(list, "count", &present);
        const std::optional<int> expected = present ? parseInt(count) : std::nullopt;
        // A count that is missing or unreadable fails as well, not just a wrong one.
        if (!expected || *expected != items.size()) throw AppError(WrongCountMessage(longName));
    }
    return items;
}

QString TReader::Key(const xmlNode* item) const
{
    bool present = false;
    const QString key = FDoc.Attribute(item, "cpt", &present);
    // The long name is used only when "cpt" is missing; an empty "cpt" is a valid, empty key.
    return present ? key : FDoc.Attribute(item, "opis");
}

} // namespace ModelXml
