// The report's HTML lines as plain text for a terminal: the program's own markup goes, a value's "<...>"
// stays, references are decoded, line breaks and blocks end lines.
#include "lib/foundation/HtmlText.h"

#include <gtest/gtest.h>

TEST(HtmlText, PlainLinesOfTheProgramsFragments)
{
    struct Case {
        const char* what;
        const char* html;
        QStringList lines;
    };
    const Case cases[] = {
        {"a red error line", "<b><font color=\"Red\">Błąd: Nie odnaleziono danych X.DIGX.</font></b>",
         {QStringLiteral("Błąd: Nie odnaleziono danych X.DIGX.")}},
        {"line breaks in any spelling", "jeden<br>dwa<BR/>trzy<br />", {QStringLiteral("jeden"), QStringLiteral("dwa"), QStringLiteral("trzy")}},
        {"a paragraph ends its line", "<p>Walidacja</p>wykazała błędy", {QStringLiteral("Walidacja"), QStringLiteral("wykazała błędy")}},
        {"a value quoted as written keeps its brackets", "Wartość: <x> za długa", {QStringLiteral("Wartość: <x> za długa")}},
        {"references decoded once", "a &lt;b&gt; &amp;lt; &#261;&#x105; &quot;c&quot;",
         {QStringLiteral("a <b> &lt; ąą \"c\"")}},
        {"an unknown or broken reference stays", "&bogus; &#0; &#xD800;", {QStringLiteral("&bogus; &#0; &#xD800;")}},
        {"blank lines and spaces go", "  <br>\r\n  tekst \r\n<br>", {QStringLiteral("tekst")}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlText::PlainLines(QString::fromUtf8(c.html)), c.lines) << c.what;
}
