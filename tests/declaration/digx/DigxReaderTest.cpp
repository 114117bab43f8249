// Reading form definitions: every generation, the maps, the initial script and the errors.
#include "declaration/digx/FormDefinition.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using testsupport::fixture;
using testsupport::readFile;

namespace {

// Returns the text of the AppError thrown by the load, so a test can compare messages as plain
// strings. A load that succeeds gives "(no error)", which matches none of the expected messages
// and so fails the comparison. Exceptions of other types pass through to the test framework.
QString loadError(const QByteArray& bytes, const QString& name = {})
{
    try {
        ReadDigXDefinition(bytes, name);
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

QByteArray definition(const QByteArray& version, const QByteArray& body)
{
    return "<D><Info><VersionDigx>" + version + "</VersionDigx></Info>" + body + "</D>";
}

// Both maps must be present even when they are empty, otherwise the load stops with a "Brak
// elementu" error.
const QByteArray kMaps = "<Wartosci/><Warunki/>";

} // namespace

TEST(DigxReader, GenerationZeroReadsScriptsAsWindows1250AndKeepsPathsAsWritten)
{
    const TDigXDefinition def = ReadDigXDefinition(readFile(fixture("digx/gen0.digx")), "gen0.digx");
    // Version and VersionDigx are independent numbers: this file has Version 2 yet belongs to
    // generation 0.
    EXPECT_EQ(def.Version, 2);
    EXPECT_EQ(def.VersionDigx, 0);
    EXPECT_EQ(def.HTTPXSDFileName, "http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd");
    EXPECT_EQ(def.InitialScript,
              "unit Formularz;\r\n// Zażółć gęślą jaźń\r\nprocedure Start;\r\nbegin\r\nend;\r\n");
    // An entry is "path=value" in document order. A repeated path stays as a second entry, as with
    // KodFormularza here, and an empty value still leaves the "=". "_cln_" stays in the path
    // because the generation is 0.
    EXPECT_EQ(def.Values, (QStringList{"Deklaracja.Naglowek.KodFormularza='PCC-3'",
                                       "Deklaracja.Podmiot1_cln_NIP=Pole('NIP')",
                                       "Deklaracja.Naglowek.KodFormularza='drugi'", "Deklaracja.Pouczenia="}));
    // Text made only of spaces is kept, so this condition is three spaces and not an empty string.
    EXPECT_EQ(def.Conditions,
              (QStringList{"Deklaracja.Zalacznik=Pole('ZAL') = 'Tak'", "Deklaracja.Pouczenia=   "}));
    EXPECT_EQ(def.ObjectModel, nullptr);
}

TEST(DigxReader, GenerationOneReadsUtf8AndTurnsClnIntoColons)
{
    const TDigXDefinition def = ReadDigXDefinition(readFile(fixture("digx/gen1.digx")), "gen1.digx");
    EXPECT_EQ(def.Version, 1);
    EXPECT_EQ(def.VersionDigx, 1);
    EXPECT_EQ(def.HTTPXSDFileName, "schemat_ąę.xsd");
    EXPECT_EQ(def.InitialScript,
              "unit Formularz;\r\n// Zażółć gęślą jaźń\r\nprocedure Start;\r\nbegin\r\nend;\r\n");
    // The prefixes here show "_cln_" already turned into ":", unlike the generation-0 test, where
    // Podmiot1_cln_NIP stays as written.
    EXPECT_EQ(def.Values, (QStringList{"tns:Deklaracja.xmlns:tns=", "Deklaracja.Naglowek.tns:KodFormularza='PCC-3'",
                                       "Deklaracja.tns:Zalacznik=Pole('ZAL') + 'ł'"}));
    EXPECT_EQ(def.Conditions, (QStringList{"Deklaracja.tns:Zalacznik=Pole('ZAL') = 'Tak'"}));
    // ASSERT stops the test on a null model, because the next line dereferences the pointer.
    ASSERT_NE(def.ObjectModel, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(def.ObjectModel->name), "ObjectModel");
}

TEST(DigxReader, TextsFollowTheGenerationWhateverTheFileDeclares)
{
    // The same script bytes read as Windows-1250 in generation 0 and as UTF-8 from generation 1 on;
    // the maps are UTF-8 in every generation.
    const QString script = QStringLiteral("ŁÓDŹ");
    // One UTF-8 byte string serves both generations, so a reader that applied the script's
    // Windows-1250 to the maps would garble "żółw" in generation 0.
    const QByteArray maps = "<Wartosci><P>'" + QStringLiteral("żółw").toUtf8() + "'</P></Wartosci><Warunki/>";
    // No declaration, a UTF-8 one and a Windows-1250 one: whichever is used, at least one of the
    // two generations has script bytes that disagree with it.
    for (const char* declaration : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                    "<?xml version=\"1.0\" encoding=\"windows-1250\"?>"}) {
        SCOPED_TRACE(declaration);
        // In Windows-1250 "Ł" is the single byte A3, which is not valid UTF-8 on its own. A parser
        // that simply followed a UTF-8 declaration, or the XML default, could not take these
        // bytes.
        const TDigXDefinition gen0 = ReadDigXDefinition(
            declaration + definition("0", "<SkryptPoczatkowy>" + CodePage1250::fromUnicode(script) +
                                              "</SkryptPoczatkowy>" + maps));
        // The script has no line break of its own; the reader ends its last line with CR LF.
        EXPECT_EQ(gen0.InitialScript, script + "\r\n");
        EXPECT_EQ(gen0.Values, QStringList{"P='żółw'"});
        const TDigXDefinition gen3 = ReadDigXDefinition(
            declaration + definition("3", "<SkryptPoczatkowy>" + script.toUtf8() + "</SkryptPoczatkowy>" + maps));
        EXPECT_EQ(gen3.VersionDigx, 3);
        EXPECT_EQ(gen3.InitialScript, script + "\r\n");
        EXPECT_EQ(gen3.Values, QStringList{"P='żółw'"});
    }
}

TEST(DigxReader, ElementNamesOutsideLatin1AreReadAsUtf8)
{
    // The "ł" in Kwota_ł takes two bytes in UTF-8 and lies outside Latin-1, so the path comes out
    // right only if element names are decoded as UTF-8, just like the texts.
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                             definition("1", "<SkryptPoczatkowy>ąę</SkryptPoczatkowy><Wartosci><Kwota_ł>1</Kwota_ł>"
                                             "</Wartosci><Warunki/>");
    const TDigXDefinition def = ReadDigXDefinition(bytes);
    EXPECT_EQ(def.Values, QStringList{"Kwota_ł=1"});
    EXPECT_EQ(def.InitialScript, "ąę\r\n");
}

// A character reference stands for its Unicode character in every text and every generation, whatever
// the text's own coding; the file's bytes beside it keep their coding.
TEST(DigxReader, CharacterReferencesStandForUnicodeCharactersInEveryText)
{
    // One value mixes decimal and hexadecimal references with a raw UTF-8 "ó". References 243 and
    // F3 are both "ó" and 261 is "ą", so the text must read 'Góra ó ó ą'.
    const QByteArray utf8Value = "'G&#243;ra &#xF3; " + QStringLiteral("ó").toUtf8() + " &#261;'";
    // Code 185 (hex B9) tells a character from a byte: U+00B9 is "¹", while the byte B9 in
    // Windows-1250 is "ą". Expecting "¹" in generation 0 proves that a reference is not pushed
    // through the script's coding. U+1F600 adds a character that needs two QChars.
    struct Case {
        const char* generation;
        QByteArray script;  // its bytes are Windows-1250 in generation 0, UTF-8 later
    } cases[] = {
        {"0", CodePage1250::fromUnicode(QStringLiteral("ł")) + "&#185;&#xB9;&#x1F600;"},
        {"1", QStringLiteral("ł").toUtf8() + "&#185;&#xB9;&#x1F600;"},
    };
    for (const Case& c : cases) {
        for (const char* declaration : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                        "<?xml version=\"1.0\" encoding=\"windows-1250\"?>"}) {
            SCOPED_TRACE(std::string(c.generation) + declaration);
            // The Miasto_ł value puts raw bytes between references to U+40000 and U+4007F, the two
            // ends of one 128-character block, so bytes and references must stay apart even there.
            // In the CDATA section "&#243;" is plain text and must come out unchanged.
            const TDigXDefinition def = ReadDigXDefinition(
                declaration + definition(c.generation,
                                         "<Skrypty><SHTTPSciezka>G&#243;ra_&#x105;.xsd</SHTTPSciezka></Skrypty>"
                                         "<SkryptPoczatkowy>" + c.script + "</SkryptPoczatkowy>"
                                         "<Wartosci><P>" + utf8Value + "</P><Miasto_" + QStringLiteral("ł").toUtf8() +
                                         ">&#x40000;" + QStringLiteral("ą").toUtf8() + "&#x4007F;</Miasto_" +
                                         QStringLiteral("ł").toUtf8() + "><C><![CDATA[&#243;]]></C></Wartosci>"
                                         "<Warunki><P>&#x41;&#10;&#233;</P></Warunki>"));
            EXPECT_EQ(def.HTTPXSDFileName, QStringLiteral("Góra_ą.xsd"));
            EXPECT_EQ(def.InitialScript, QStringLiteral("ł¹¹\U0001F600\r\n"));
            EXPECT_EQ(def.Values, (QStringList{QStringLiteral("P='Góra ó ó ą'"),
                                               QStringLiteral("Miasto_ł=\U00040000ą\U0004007F"), "C=&#243;"}));
            // A line feed given by reference stays a single LF in a map value; the CR LF line
            // endings belong to the initial script only.
            EXPECT_EQ(def.Conditions, QStringList{QStringLiteral("P=A\né")});
        }
    }
}

// A file whose references name a character in every block its bytes could be parsed as is read by its
// own encoding instead: its texts come out right, or the load fails with the parser's reason.
TEST(DigxReader, AFileReferringIntoEveryByteBlockIsReadByItsOwnEncoding)
{
    // Collects a reference to the first character of each 128-character block from U+40000 to
    // U+EFFFF: U+40000, U+40080 and so on up to U+EFF80. That is B0000 hex divided by 80 hex, or
    // 5632 references, so no block in the range is left unused.
    QByteArray everyBlock;
    for (char32_t code = 0x40000; code + 0x7F <= 0xEFFFF; code += 0x80)
        everyBlock += "&#x" + QByteArray::number(quint32(code), 16) + ';';
    // The last two rows hold the same Windows-1250 bytes and differ only in the declaration.
    // Without one, XML takes the file for UTF-8, where the lone byte B3 for "ł" is invalid, so
    // that load must fail.
    const struct {
        const char* name;
        QByteArray declaration, generation, letter;   // the letter's bytes in the file
        bool loads;
    } cases[] = {
        {"UTF-8", "", "1", QStringLiteral("ł").toUtf8(), true},
        {"declared Windows-1250", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>", "0",
         CodePage1250::fromUnicode(QStringLiteral("ł")), true},
        {"undeclared Windows-1250", "", "0", CodePage1250::fromUnicode(QStringLiteral("ł")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.declaration +
                                 definition(c.generation, "<SkryptPoczatkowy>" + c.letter + "&#243;" + everyBlock +
                                                              "</SkryptPoczatkowy>" + kMaps);
        if (c.loads) {
            // Checking the start is enough: the raw letter, the referenced "ó" and the first two
            // blocks in order. The thousands of characters after them would only make a failure
            // unreadable.
            EXPECT_TRUE(ReadDigXDefinition(bytes).InitialScript.startsWith(QStringLiteral("łó\U00040000\U00040080")));
        } else {
            const QString message = loadError(bytes, "F.digx");
            EXPECT_TRUE(message.startsWith("Bląd w strumieniu danych: F.digx")) << message.toStdString();
        }
    }
}

// References to what XML does not allow in a document fail the load with the parser's reason.
TEST(DigxReader, ReferencesToCharactersXmlDoesNotAllowFailTheLoad)
{
    // These are zero, a control character, both ends of the surrogate range, the noncharacter
    // FFFE, the first code past Unicode's last one (10FFFF), and a number too large for 32 bits,
    // which must not wrap round into a valid code.
    for (const char* reference : {"&#0;", "&#1;", "&#xD800;", "&#xDFFF;", "&#xFFFE;", "&#x110000;", "&#99999999999;"}) {
        for (const char* generation : {"0", "1"}) {
            SCOPED_TRACE(std::string(reference) + " " + generation);
            const QString message = loadError(
                definition(generation, "<Wartosci><P>x" + QByteArray(reference) + "</P></Wartosci><Warunki/>"), "F.digx");
            // The expected text includes libxml2's own function name, so this check depends on how
            // that library words its message.
            EXPECT_TRUE(message.startsWith("Bląd w strumieniu danych: F.digx: linia 1: xmlParseCharRef"))
                << message.toStdString();
        }
    }
}

TEST(DigxReader, VersionNumbersAreBytesAndNonNumbersAreZero)
{
    // Numbers keep only their low byte: 258 - 256 = 2, 257 - 256 = 1, and -1 becomes 255. Spaces
    // around a number are ignored. Text that is not a whole number, such as "1.5", gives 0, and so
    // does a missing element.
    struct Case {
        QByteArray info;
        int version, versionDigx;
    } cases[] = {
        {"<Version>7</Version><VersionDigx>2</VersionDigx>", 7, 2},
        {"<Version> 258 </Version><VersionDigx>257</VersionDigx>", 2, 1},
        {"<Version>abc</Version><VersionDigx>1.5</VersionDigx>", 0, 0},
        {"<Version>-1</Version>", 255, 0},
        {"<version>5</version><VERSIONDIGX>5</VERSIONDIGX>", 0, 0},  // letter case counts
        {"", 0, 0},
        {"<VersionDigx>4</VersionDigx><VersionDigx>9</VersionDigx>", 0, 4},  // the first counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.constData());
        // Builds the document by hand because definition() would add a VersionDigx of its own, and
        // the first one counts.
        const TDigXDefinition def = ReadDigXDefinition("<D><Info>" + c.info + "</Info>" + kMaps + "</D>");
        EXPECT_EQ(def.Version, c.version);
        EXPECT_EQ(def.VersionDigx, c.versionDigx);
    }
}

TEST(DigxReader, InitialScriptComesFromChildNodesLineByLineOrFromOwnText)
{
    // Line ends come out as CR LF whether the file has LF or CR LF, and a final line break adds no
    // empty line. Each L child starts a new line, and a break inside it splits it further, so two
    // children give three lines. Comments add nothing; an empty or absent element gives an empty
    // script, not an error.
    struct Case {
        QByteArray element;
        QString script;
    } cases[] = {
        {"<SkryptPoczatkowy>a\nb\nc</SkryptPoczatkowy>", "a\r\nb\r\nc\r\n"},
        {"<SkryptPoczatkowy>a\r\nb\r\nc\r\n</SkryptPoczatkowy>", "a\r\nb\r\nc\r\n"},
        {"<SkryptPoczatkowy><![CDATA[if a < b then\n  x;]]></SkryptPoczatkowy>", "if a < b then\r\n  x;\r\n"},
        {"<SkryptPoczatkowy><L>first</L><L>second\nthird</L></SkryptPoczatkowy>", "first\r\nsecond\r\nthird\r\n"},
        {"<SkryptPoczatkowy><!-- note -->x</SkryptPoczatkowy>", "x\r\n"},
        {"<SkryptPoczatkowy/>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element.constData());
        EXPECT_EQ(ReadDigXDefinition(definition("1", c.element + kMaps)).InitialScript, c.script);
    }
}

TEST(DigxReader, ClnIsKeptInGenerationZeroAndNamespacedNamesKeepTheirPrefix)
{
    // The prefix "tns" is declared and "u" is not, yet both names keep their prefix and the load
    // succeeds. The same bytes are read in both generations, so any difference in the results
    // comes from the generation alone.
    const QByteArray maps = "<Wartosci><a_cln_B>1</a_cln_B><tns:C xmlns:tns='urn:x'>2</tns:C><u:D>3</u:D></Wartosci>"
                            "<Warunki><a_cln_B>c</a_cln_B></Warunki>";
    const TDigXDefinition gen0 = ReadDigXDefinition(definition("0", maps));
    EXPECT_EQ(gen0.Values, (QStringList{"a_cln_B=1", "tns:C=2", "u:D=3"}));
    EXPECT_EQ(gen0.Conditions, QStringList{"a_cln_B=c"});
    const TDigXDefinition gen1 = ReadDigXDefinition(definition("1", maps));
    EXPECT_EQ(gen1.Values, (QStringList{"a:B=1", "tns:C=2", "u:D=3"}));
    EXPECT_EQ(gen1.Conditions, QStringList{"a:B=c"});
}

TEST(DigxReader, ElementsAreMatchedExactlyAndTheFirstCounts)
{
    // The default namespace on the root does not stop the plain names from matching, but a
    // prefixed x:Warunki is not taken for Warunki. The second Wartosci is ignored rather than
    // merged, and the lower-case script element counts as absent.
    const TDigXDefinition def = ReadDigXDefinition(
        "<D xmlns='urn:any'><Info/><Skrypty><SHTTPSciezka>a.xsd</SHTTPSciezka><SHTTPSciezka>b.xsd</SHTTPSciezka>"
        "</Skrypty><skryptpoczatkowy>ignored</skryptpoczatkowy><Wartosci><P>1</P></Wartosci>"
        "<Wartosci><P>2</P></Wartosci><Warunki/><x:Warunki xmlns:x='urn:x'><P>no</P></x:Warunki></D>");
    EXPECT_EQ(def.HTTPXSDFileName, "a.xsd");
    EXPECT_EQ(def.InitialScript, "");
    EXPECT_EQ(def.Values, QStringList{"P=1"});
    EXPECT_TRUE(def.Conditions.isEmpty());
}

TEST(DigxReader, MalformedDefinitionsFailNamingTheFileAndTheProblem)
{
    struct Case {
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"", "Bląd w strumieniu danych: F.digx: "},
        {"<D><Info></D>", "Bląd w strumieniu danych: F.digx: linia 1: "},
        {"<D>\n<Info/>\n<Wartosci>\n</Warunki></D>", "Bląd w strumieniu danych: F.digx: linia 4: "},
        {"<D>" + kMaps + "</D>", "Bląd w strumieniu danych: F.digx: Brak elementu \"Info\""},
        {"<D><Info/><Warunki/></D>", "Bląd w strumieniu danych: F.digx: Brak elementu \"Wartosci\""},
        {"<D><Info/><Wartosci/></D>", "Bląd w strumieniu danych: F.digx: Brak elementu \"Warunki\""},
        {"<D><Info/><wartosci/><Warunki/></D>", "Bląd w strumieniu danych: F.digx: Brak elementu \"Wartosci\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.constData());
        const QString message = loadError(c.bytes, "F.digx");
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_GT(message.size(), c.message.size() - 1);
    }
    // Without a file name the messages are the bare ones.
    EXPECT_EQ(loadError("<D><Info/><Warunki/></D>"), "Bląd w strumieniu danych: Brak elementu \"Wartosci\"");
    // Compared whole, not by its start, to show that no file name and no extra separator are left
    // in the message.
    EXPECT_EQ(loadError("<D><Info/><Wartosci/></D>"), "Bląd w strumieniu danych: Brak elementu \"Warunki\"");
}

TEST(DigxReader, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    // The file really exists, so its text would turn up if the entity were resolved.
    const QString secret = testsupport::scratchRoot() + "/secret.txt";
    testsupport::writeFile(secret, "TAJNE");
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n<!DOCTYPE D SYSTEM \"http://127.0.0.1:9/d.dtd\" [\n"
                             "<!ENTITY ext SYSTEM \"file://" + secret.toUtf8() + "\">\n"
                             "<!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">\n<!ENTITY in \"wew\">\n]>\n"
                             "<D><Info/><SkryptPoczatkowy>&ext;&net;&in;</SkryptPoczatkowy>"
                             "<Wartosci><P>&ext;</P></Wartosci><Warunki/></D>";
    // a DTD that declares entities refuses the whole definition, before anything of it is read
    const QString message = loadError(bytes, "F.digx");
    // Checked apart from the exact message so that a leak of the file's text is reported as such.
    EXPECT_FALSE(message.contains("TAJNE"));
    EXPECT_EQ(message, "Bląd w strumieniu danych: F.digx: dokument deklaruje encje w DTD, czego program nie przyjmuje");
    // a DTD that only names an external subset loads nothing and the definition reads
    const TDigXDefinition def = ReadDigXDefinition("<?xml version=\"1.0\"?>\n<!DOCTYPE D SYSTEM \"http://127.0.0.1:9/d.dtd\">\n"
                                                   "<D><Info/><Wartosci><P>1</P></Wartosci><Warunki/></D>");
    EXPECT_EQ(def.Values, QStringList{"P=1"});
}

// One internal entity of 50,000 characters referenced 5,000 times would be 250 million characters of
// script; general and parameter entities alike refuse the definition.
TEST(DigxReader, InternalEntityDeclarationsAreRefused)
{
    // The references take only 15,000 bytes each time they are inserted. The second case declares
    // a parameter entity and does not use it, which shows that the declaration alone is enough to
    // refuse the file.
    QByteArray refs;
    for (int i = 0; i < 5000; ++i) refs += "&e;";
    const QByteArray cases[] = {
        "<!DOCTYPE D [<!ENTITY e \"" + QByteArray(50000, 'a') + "\">]><D><Info/><SkryptPoczatkowy>" + refs
            + "</SkryptPoczatkowy><Wartosci><P>" + refs + "</P></Wartosci><Warunki/></D>",
        "<!DOCTYPE D [<!ENTITY % p \"x\">]><D><Info/><Wartosci/><Warunki/></D>",
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(loadError(bytes, "F.digx"),
                  "Bląd w strumieniu danych: F.digx: dokument deklaruje encje w DTD, czego program nie przyjmuje");
}

TEST(DigxReader, StreamsNameTheirFile)
{
    // The test passes no name to the reader, so the path in the message has to come from the QFile
    // itself. The unclosed D element supplies the error.
    const QString path = testsupport::scratchRoot() + "/zly.digx";
    testsupport::writeFile(path, "<D><Info/>");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    try {
        ReadDigXDefinition(file);
        // FAIL records the failure and returns from the test, so the catch below sees only what
        // the reader threw.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith("Bląd w strumieniu danych: " + path + ": linia 1: "))
            << e.message().toStdString();
    }
}

TEST(DigxWriter, WritesALaterGenerationThatReadsBackTheSame)
{
    const TDigXDefinition gen0 = ReadDigXDefinition(readFile(fixture("digx/gen0.digx")));
    // The callback gets the model element to fill and returns true to report success. The added
    // "c1" child is looked up after reading back, which proves that the callback's content reaches
    // the file.
    const QByteArray bytes = WriteDigXDefinition(gen0, 1, [](xmlNodePtr model) {
        xmlNewChild(model, nullptr, reinterpret_cast<const xmlChar*>("c1"), nullptr);
        return true;
    });
    EXPECT_TRUE(bytes.contains("<Deklaracja.Podmiot1_cln_NIP>")) << bytes.constData();
    const TDigXDefinition gen1 = ReadDigXDefinition(bytes);
    // Version is carried over from the source, while VersionDigx comes from the generation passed
    // to the writer.
    EXPECT_EQ(gen1.Version, 2);
    EXPECT_EQ(gen1.VersionDigx, 1);
    EXPECT_EQ(gen1.HTTPXSDFileName, gen0.HTTPXSDFileName);
    EXPECT_EQ(gen1.InitialScript, gen0.InitialScript);  // CR LF survives
    // A generation-0 path is taken as written, so its "_cln_" reads back as ":" now.
    QStringList values = gen0.Values;
    // Applies to the expected list the change that reading in generation 1 makes to the paths, for
    // example Podmiot1_cln_NIP to Podmiot1:NIP.
    values.replaceInStrings("_cln_", ":");
    EXPECT_EQ(gen1.Values, values);
    EXPECT_EQ(gen1.Conditions, gen0.Conditions);
    ASSERT_NE(gen1.ObjectModel, nullptr);
    EXPECT_NE(TDigXDocument::FindChild(gen1.ObjectModel, "c1"), nullptr);
    // The writer names the root "Definicja", while other tests load a root called "D": the reader
    // does not insist on the root's name.
    EXPECT_EQ(gen1.Document->Name(gen1.Document->Root()), "Definicja");
    // Paths with namespace prefixes go out with "_cln_" and come back with ":".
    TDigXDefinition prefixed;
    prefixed.Values = QStringList{"tns:Deklaracja.etd:NIP=Pole('NIP')"};
    EXPECT_EQ(ReadDigXDefinition(WriteDigXDefinition(prefixed, 1)).Values, prefixed.Values);
}

TEST(DigxWriter, RefusesPathsThatCannotBeElementNamesAndFailedModels)
{
    TDigXDefinition def;
    // An XML name cannot start with a digit, so this path has no element to be written as.
    def.Values = QStringList{"1abc=x"};
    EXPECT_THROW(WriteDigXDefinition(def, 1), AppError);
    // Without the bad path, the exception expected next can come only from the callback returning
    // false.
    def.Values.clear();
    EXPECT_THROW(WriteDigXDefinition(def, 1, [](xmlNodePtr) { return false; }), AppError);
    // Generation 0 can be read but not written, so even an empty definition is refused.
    EXPECT_THROW(WriteDigXDefinition(def, 0), AppError);
}
