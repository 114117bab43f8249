// The wizard's pages: text to HTML, line cutting, and escaping of what hosts and the ministry give.
#include <gtest/gtest.h>

#include "platform/NetworkState.h"
#include "sending/queue/UWendra.h"
#include "sending/wizard/WizardHtml.h"
#include "sending/wizard/WizardSeams.h"

using namespace wizardhtml;

// Feeds short fixed inputs to the page-building functions and to network::HasDefaultRoute, and
// compares the results with strings written out by hand. The page tests fill a TXMLDataList
// through AddXML0, render it with MakeHTMLFromXML or MakeHTMLFromSignedData and look for
// fragments, so the rest of a page may change without breaking them. There is no fixture: each
// test builds its own list and does not depend on the order of the others.
TEST(WizardHtml, FormatHTML)
{
    struct Case {
        QString in, out;
    };
    // The line-break row holds the four forms in turn (CR LF, LF, CR, LF CR), and each must give
    // one <br>, not two. Spaces between words double, so two become four &nbsp;, while a single
    // trailing space stays plain and three trailing ones give five. An &amp; already in the text
    // must not turn into &amp;amp;.
    const Case cases[] = {
        {"<a>b</a>", "&lt;a&gt;b&lt;/a&gt;"},
        {"a\r\nb\nc\rd\n\re", "a<br>b<br>c<br>d<br>e"},
        {"a  b", "a&nbsp;&nbsp;&nbsp;&nbsp;b"},
        {"a ", "a "},
        {"a   ", "a&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"},
        {"&#65;&#x42;", "AB"},
        {"&amp;x", "&amp;x"},
        // A decoded reference never becomes markup.
        {"&#60;script&#62;", "&lt;script&gt;"},
        {"a & b", "a&nbsp;&nbsp;&amp;&nbsp;&nbsp;b"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatHTML(c.in), c.out) << c.in.toStdString();
}

TEST(WizardHtml, PodzielNaLinie)
{
    const QString base64(450, u'A');
    // With both bounds at 200 there is no room to look for a word end, so 450 characters are cut
    // strictly into 200, 200 and 50.
    const QStringList lines = PodzielNaLinie(base64, 200, 200).split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 200);
    EXPECT_EQ(lines[2].size(), 50);
    // A piece grows to the next non-word character within the longer bound.
    const QString text = QString(10, u'a') + u' ' + QString(10, u'b');
    // The cut is due at 8, but the space after the tenth "a" lies within 12, so the first piece
    // takes eleven characters with the space kept at its end. The ten "b" offer no such character,
    // so they are cut at 8 and leave 2.
    EXPECT_EQ(PodzielNaLinie(text, 8, 12), QStringLiteral("aaaaaaaaaa \nbbbbbbbb\nbb"));
    // The text is 8 characters long with its tag, over the bound of 5, yet each side of the <br>
    // has only 2, so no break is added and the tag is not cut.
    EXPECT_EQ(PodzielNaLinieBR("ab<br>cd", 5, 5), QStringLiteral("ab<br>cd"));
}

TEST(WizardHtml, FormatXMLForViewIndentsAWellFormedDocumentAndKeepsAnyOtherText)
{
    struct Case {
        QByteArray in;
        QString out;
    };
    // The first row fixes the declaration, two spaces per level and the final newline. The others
    // must come back unchanged, and empty input must not gain a declaration.
    const Case cases[] = {
        {"<a><b>1</b><c/></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>1</b>\n  <c/>\n</a>\n"},
        {"<a><b>1</a>", "<a><b>1</a>"},
        {"to nie jest XML", "to nie jest XML"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatXMLForView(c.in), c.out) << c.in.toStdString();
}

TEST(WizardHtml, TitlesAndCertificateNamesAreEscaped)
{
    TXMLDataList list;
    AddXML0(list, "<a>1</a>", nullptr, nullptr, 0, "<script>alert(1)</script>");
    // An empty title makes the page fall back to a numbered one. The number counts from 1 while
    // the anchor counts from 0, hence "XML 2" beside #xml1 below.
    AddXML0(list, "<a>2</a>", nullptr, nullptr, 0, {});
    const QString data = MakeHTMLFromXML(list, -1);
    EXPECT_FALSE(data.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(data.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(data.contains(QStringLiteral("<li><a href=\"#xml1\">XML 2</a></li>")));
    list.FCertIndex = 0;
    // Each "name = value" line becomes its own list item. The value holds both a tag and an
    // ampersand, so the two kinds of escaping are checked at once.
    list.FCertName = QStringLiteral("CN = <b>Jan</b>\nO = Firma & S-ka\n");
    list.FIssuer = QStringLiteral("CN = CA");
    list.Items(0)->FSignedData = "<a>1</a>";
    const QString signedPage = MakeHTMLFromSignedData(list, -1);
    EXPECT_FALSE(signedPage.contains(QStringLiteral("<b>Jan</b>")));
    EXPECT_TRUE(signedPage.contains(QStringLiteral("<li>CN: <b>&lt;b&gt;Jan&lt;/b&gt;</b></li><br><li>O: <b>Firma &amp; S-ka</b></li>")));
    EXPECT_TRUE(signedPage.contains(QStringLiteral("XML 2 - Podpisano ceryfikatem")));
}

TEST(WizardHtml, PlaceholdersInsideATitleStayText)
{
    TXMLDataList list;
    // QString::arg replaces the lowest-numbered marker left in a string, so a title put in by one
    // call could have its own %1 filled by the next. These titles carry such markers and must come
    // out untouched in the lists, links and headings.
    AddXML0(list, "<a>1</a>", nullptr, nullptr, 0, "Zwrot 100%1");
    AddXML0(list, "<a>2</a>", nullptr, nullptr, 0, "Korekta %2 %3");
    for (int i = 0; i < list.Count(); ++i) list.Items(i)->FSignedData = "<a>1</a>";
    const QString signedList = MakeHTMLFromSignedData(list, -1);
    EXPECT_TRUE(signedList.contains(QStringLiteral(
        "<li>Zwrot 100%1 - <a href=\"#xml0\">podpisane</a>&nbsp;i&nbsp;<a href=\"#xmlbase64_0\">zakodowane</a></li>")))
        << signedList.toStdString();
    EXPECT_TRUE(signedList.contains(QStringLiteral(
        "<li>Korekta %2 %3 - <a href=\"#xml1\">podpisane</a>&nbsp;i&nbsp;<a href=\"#xmlbase64_1\">zakodowane</a></li>")));
    EXPECT_TRUE(signedList.contains(QStringLiteral("<h2>Zwrot 100%1 - Podpisano ceryfikatem</h2>")));
    EXPECT_TRUE(signedList.contains(QStringLiteral("<h2>Korekta %2 %3 - Podpisano i zakodowano xBase64</h2>")));
    const QString dataList = MakeHTMLFromXML(list, -1);
    EXPECT_TRUE(dataList.contains(QStringLiteral("<li><a href=\"#xml0\">Zwrot 100%1</a></li>")));
    EXPECT_TRUE(dataList.contains(QStringLiteral("<a name=\"xml1\"></a><h2>Korekta %2 %3</h2>")));
}

TEST(WizardSeams, DefaultRouteMeansTheSystemIsConnected)
{
    const QByteArray v4Head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray v4Default = v4Head + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    // The same row as the default route but with flags 0002 instead of 0003: the lowest bit is
    // clear, so the route must not count although its destination and mask are all zero.
    const QByteArray v4DefaultDown = v4Head + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const QByteArray v4LocalOnly = v4Head + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray zeros(32, '0');
    const QByteArray v6Default = zeros + " 00 " + zeros + " 00 fd000000000000000000000000000001 00000400 00000003 00000000 00000003     eth0\n";
    // An all-zero destination alone is not enough in the IPv6 table either: this row belongs to lo
    // and must not make the system look connected.
    const QByteArray v6LoopbackOnly = zeros + " 00 " + zeros + " 00 " + zeros + " ffffffff 00000001 00000000 00200200       lo\n";
    struct Case {
        const char* what;
        QByteArray v4, v6;
        bool connected;
    };
    // One table with a usable default route is enough, so the second row pairs a local-only IPv4
    // table with a good IPv6 one. Empty tables and a bare heading must give false.
    const Case cases[] = {
        {"IPv4 default route", v4Default, {}, true},
        {"IPv6 default route", v4LocalOnly, v6Default, true},
        {"default route down", v4DefaultDown, v6LoopbackOnly, false},
        {"local network only", v4LocalOnly, v6LoopbackOnly, false},
        {"no tables", {}, {}, false},
        {"heading only", v4Head, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(network::HasDefaultRoute(c.v4, c.v6), c.connected) << c.what;
}
