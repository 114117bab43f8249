#pragma once
// The building blocks of the serialised object model: elements named by short codes, texts in UTF-8,
// integers in decimal, Booleans as "-1", lists with their item count ("cnt") and items with their key
// ("cpt"). The reader accepts the long attribute names "count", "opis" and "ClassType" as well.
#include "declaration/digx/FormDefinition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <libxml/tree.h>
#include <optional>

namespace ModelXml {

// ---- writing (into any libxml2 document, UTF-8) ----
xmlNodePtr AddElement(xmlNodePtr parent, const char* code);
void AddText(xmlNodePtr parent, const char* code, const QString& text);
void AddInt(xmlNodePtr parent, const char* code, qint64 value);
void AddTrue(xmlNodePtr parent, const char* code);  // a Boolean that is true: "-1"
void SetAttribute(xmlNodePtr element, const char* name, const QString& value);
// A list element with its number of items.
xmlNodePtr AddList(xmlNodePtr parent, const char* code, qsizetype count);
// An item of a list, keyed by its line in the list.
xmlNodePtr AddItem(xmlNodePtr list, const char* itemCode, const QString& key);

// ---- reading (from a parsed definition) ----
// "Niewłaściwa ilość elementów na liście: \"%s\"" for a list named by its long name.
QString WrongCountMessage(const QString& longName);

class TReader {
public:
    explicit TReader(const TDigXDocument& doc) : FDoc(doc) {}
    const TDigXDocument& Document() const { return FDoc; }

    xmlNodePtr Child(const xmlNode* parent, const char* code) const { return TDigXDocument::FindChild(parent, code); }
    // The text of a child element; nullopt when the element is missing.
    std::optional<QString> Text(const xmlNode* parent, const char* code) const;
    // The text of a child element when the element is there and its text is not empty.
    std::optional<QString> NonEmptyText(const xmlNode* parent, const char* code) const;
    // An integer child element; raises AppError when its text is not a number.
    std::optional<int> Int(const xmlNode* parent, const char* code) const;
    // A Boolean child element: true only for "-1".
    bool Bool(const xmlNode* parent, const char* code) const;
    // An integer attribute; the fallback when it is missing or not a number.
    int IntAttribute(const xmlNode* element, const char* name, int fallback) const;
    // The items (child elements) of a list element. With checkCount the list must carry "cnt" or
    // "count" equal to the number of its items, else AppError with WrongCountMessage(longName).
    QList<xmlNodePtr> Items(const xmlNode* list, const QString& longName, bool checkCount) const;
    // An item's key: its "cpt" attribute, or "opis".
    QString Key(const xmlNode* item) const;
    // An item's element name.
    QString Name(const xmlNode* item) const { return FDoc.Name(item); }

private:
    const TDigXDocument& FDoc;
};

} // namespace ModelXml
