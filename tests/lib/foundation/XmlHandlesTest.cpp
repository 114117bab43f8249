// Text added to generated elements: short values kept inside their text nodes are written, changed and
// freed exactly as text libxml2 allocated itself.
#include "lib/foundation/XmlHandles.h"

#include <libxml/dict.h>

#include <gtest/gtest.h>

TEST(AddContent, WritesJoinsAndChangesLikeLibxmlText)
{
    // "<r><a/><b/><c/></r>" with its names in a dictionary, as generated documents are built.
    xmlh::DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    doc->dict = xmlDictCreate();
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "r", nullptr);
    xmlDocSetRootElement(doc.get(), root);
    for (const char* name : {"a", "b", "c"}) xmlAddChild(root, xmlNewDocNode(doc.get(), nullptr, BAD_CAST name, nullptr));
    xmlNodePtr a = root->children, b = a->next, c = b->next;

    xmlh::addContent(a, "1 < 2 & \"Zaż\"");           // short
    xmlh::addContent(a, " i dłuższy ciąg dalej");     // joins the text already there
    xmlh::addContent(b, "Pozycja tabeli");            // short, one byte under the room
    xmlh::addContent(c, "Tekst dłuższy niż szesnaście bajtów");
    xmlh::addContent(c, {});                          // nothing to add: no node either
    EXPECT_EQ(xmlh::serialize(root), QByteArray("<r><a>1 &lt; 2 &amp; \"Zaż\" i dłuższy ciąg dalej</a>"
                                                "<b>Pozycja tabeli</b><c>Tekst dłuższy niż szesnaście bajtów</c></r>"));
    for (xmlNodePtr e : {a, b, c}) {
        ASSERT_NE(e->children, nullptr);
        EXPECT_EQ(e->children, e->last) << "one text node in " << e->name;
    }

    // A short text changed and extended afterwards, then freed with the document.
    xmlNodeAddContent(b->children, BAD_CAST " nr 1");
    EXPECT_EQ(xmlh::contentBytes(b), QByteArray("Pozycja tabeli nr 1"));
    xmlNodeSetContent(b->children, BAD_CAST "x");
    EXPECT_EQ(xmlh::contentBytes(b), QByteArray("x"));
}
