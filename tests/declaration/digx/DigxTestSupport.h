#pragma once
// Helpers of the form-definition tests: a model saved into a fresh "ObjectModel" document, a definition
// loaded from bytes, and a readable difference of two large texts.
#include "declaration/digx/ObjectModel.h"
#include "declaration/xsd/UVYRXSDXML3.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace digxtest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The engine's model written under a fresh "ObjectModel" element, serialised with indentation.
inline QByteArray savedModel(TVYRXSDXML& engine)
{
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(xmlNewDoc(X("1.0")), xmlFreeDoc);
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, X("ObjectModel"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    EXPECT_TRUE(SaveModelToXml(engine, root));
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "UTF-8", 1);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return bytes;
}

inline void loadDefinition(TVYRXSDXML& engine, const QByteArray& bytes, const QString& name = QStringLiteral("test.digx"))
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadDigXFromStream(engine, buffer, name);
}

// A generated document and the callbacks (and error lines) that produced it.
struct Generated {
    QString xml;
    QStringList calls;
};

// Empty when the texts are equal, else the first line where they differ (the whole texts would make
// unreadable failure messages).
inline std::string firstDifference(const QByteArray& a, const QByteArray& b)
{
    if (a == b) return {};
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            return "line " + std::to_string(i + 1) + ":\n  " + la.value(i).toStdString() + "\n  " + lb.value(i).toStdString();
    return "lengths differ";
}

} // namespace digxtest
