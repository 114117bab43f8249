// Text added to generated elements: kept in the document's dictionary when it has one, written and freed
// exactly as text libxml2 allocated itself.
#include "lib/foundation/XmlHandles.h"

#include <libxml/dict.h>

#include <gtest/gtest.h>

namespace {

// A document "<r><a/><b/></r>", with or without a dictionary.
xmlh::DocPtr twoElements(bool withDictionary)
{
    xmlh::DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    if (withDictionary) doc->dict = xmlDictCreate();
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "r", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlAddChild(root, xmlNewDocNode(doc.get(), nullptr, BAD_CAST "a", nullptr));
    xmlAddChild(root, xmlNewDocNode(doc.get(), nullptr, BAD_CAST "b", nullptr));
    return doc;
}

} // namespace

TEST(AddContent, WritesLikeLibxmlAndSharesDictionaryStrings)
{
    for (bool withDictionary : {true, false}) {
        SCOPED_TRACE(withDictionary ? "dictionary" : "no dictionary");
        xmlh::DocPtr doc = twoElements(withDictionary);
        xmlNodePtr a = xmlDocGetRootElement(doc.get())->children, b = a->next;
        xmlh::addContent(a, "1 < 2 & \"Zażółć\"");
        xmlh::addContent(a, " więcej");   // joins the text already there
        xmlh::addContent(b, "1 < 2 & \"Zażółć\"");
        xmlh::addContent(b, {});            // nothing to add: no node either

        EXPECT_EQ(xmlh::serialize(xmlDocGetRootElement(doc.get())),
                  QByteArray("<r><a>1 &lt; 2 &amp; \"Zażółć\" więcej</a><b>1 &lt; 2 &amp; \"Zażółć\"</b></r>"));
        ASSERT_EQ(xmlChildElementCount(a), 0u);
        EXPECT_EQ(a->children, a->last) << "one merged text node";
        ASSERT_NE(b->children, nullptr);
        EXPECT_EQ(b->children, b->last);
        EXPECT_EQ(xmlDictOwns(doc->dict, b->children->content) == 1, withDictionary);
        // The merged text is the node's own copy: changing it leaves the shared string alone.
        xmlNodeSetContent(a->children, BAD_CAST "x");
        EXPECT_EQ(xmlh::contentBytes(b), QByteArray("1 < 2 & \"Zażółć\""));
    }
}
