// Export values, their typed view and the authorisation block written into a declaration: the block
// the ministry's signature-data schema accepts, placed once before the declaration's closing tag.
#include "declaration/authblock/AuthorisationBlock.h"
#include "declaration/authblock/ExportValues.h"
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/GeneratorSupport.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "platform/CodePage1250.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

using namespace UDataXSDXML;

namespace {

// Validates a document against the ministry's schema of the authorisation data.
bool validAuthorisationData(const QByteArray& xml, QStringList& errors)
{
    // Callers may pass a list that has been used before, so messages from an earlier check are
    // dropped.
    errors.clear();
    // The parser context works on this buffer, so the bytes have to stay alive until
    // xmlSchemaParse returns.
    const QByteArray schemaText = testsupport::readFile(testsupport::fixture(QStringLiteral("podpis/DaneAutoryzujace.xsd")));
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewMemParserCtxt(schemaText.constData(), int(schemaText.size()));
    xmlSchemaPtr schema = xmlSchemaParse(pctxt);
    // The parsed schema no longer needs its parser context, which is therefore freed before the
    // result is looked at, on success and failure alike.
    xmlSchemaFreeParserCtxt(pctxt);
    if (!schema) {
        errors << QStringLiteral("schema not readable");
        return false;
    }
    // The result is kept in a variable so that the schema can be freed before returning.
    const bool valid = gentest::validateWithSchema(schema, xml, errors);
    xmlSchemaFree(schema);
    return valid;
}

// Cuts out the first block with both of its tags, or returns an empty string if either tag is
// missing. The start tag is searched for without its closing bracket because a namespace
// declaration follows the name. With the start at 10 and the 24-character end tag at 50, 64
// characters are taken.
QString blockOf(const QString& text)
{
    const qsizetype from = text.indexOf(QLatin1String("<podp:DaneAutoryzujace"));
    const QString end = QStringLiteral("</podp:DaneAutoryzujace>");
    const qsizetype to = text.indexOf(end);
    return from < 0 || to < 0 ? QString() : text.mid(from, to + end.size() - from);
}

// Walks one list through its states, so the order of the steps matters: later checks rely on the
// keys added before. Status reports on the latest operation, which is why it is read directly
// after the call it belongs to.
TEST(ExportValueList, NullRemovesThroughAddOnlyAndKeysAreSortedWithoutRegardToCase)
{
    TVariantList list;
    // Adding Null under an unknown key stores nothing and answers -1 instead of an index.
    EXPECT_EQ(list.Add(QStringLiteral("X"), TGenValue::Null()), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Status, svl_NoKey);
    list.Add(QStringLiteral("pesel"), TGenValue::String(QStringLiteral("87112304572")));
    list.Add(QStringLiteral("IMIE"), TGenValue::String(QStringLiteral("Łukasz")));
    // The result is the position in sorted order, not the order of adding: the third key lands
    // between IMIE and pesel, at 1.
    EXPECT_EQ(list.Add(QStringLiteral("Nazwisko"), TGenValue::String(QStringLiteral("Żebrowski"))), 1);
    EXPECT_EQ((QStringList{list.Names(0), list.Names(1), list.Names(2)}),
              (QStringList{QStringLiteral("IMIE"), QStringLiteral("Nazwisko"), QStringLiteral("pesel")}));
    // A key that differs just in case replaces the value in place, so the index is still 2.
    EXPECT_EQ(list.Add(QStringLiteral("PESEL"), TGenValue::String(QStringLiteral("1"))), 2);   // the same key
    EXPECT_EQ(list.GetVariantByName(QStringLiteral("Pesel")).Text, QStringLiteral("1"));
    EXPECT_EQ(list.Status, svl_OK);
    // An absent key reads as unassigned, which is distinct from a key that is present and holds
    // Null.
    EXPECT_TRUE(list.GetVariantByName(QStringLiteral("NIP")).isUnassigned());
    EXPECT_EQ(list.Status, svl_NoKey);
    // Writing Null by name keeps the key holding Null; adding Null removes it.
    list.SetVariantByName(QStringLiteral("imie"), TGenValue::Null());
    // SetVariantByName has found the key written as "imie" and kept it, so presence has to be
    // tested with IsKey and not by looking at the value.
    EXPECT_TRUE(list.IsKey(QStringLiteral("IMIE")));
    EXPECT_TRUE(TVariantList::IsNull(list.GetVariantByName(QStringLiteral("IMIE"))));
    EXPECT_EQ(list.Add(QStringLiteral("imie"), TGenValue::Null()), -1);
    EXPECT_FALSE(list.IsKey(QStringLiteral("IMIE")));
    EXPECT_EQ(list.Status, svl_NoKey);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Compares the two kinds of record: the one handed out by the generator works directly on the
// generator's export values, while one made on its own keeps its own data.
TEST(ExportValueRecord, ABoundRecordReadsAndWritesTheGeneratorsValues)
{
    TDataXSDXML gen;
    TVariantList& values = gen.ExportValues();
    values.Add(QStringLiteral("NIP"), TGenValue::String(QStringLiteral("5261040828")));
    values.Add(QStringLiteral("DATAUR"), TGenValue::String(QStringLiteral("1987-11-23")));
    values.Add(QStringLiteral("KWOTAPOP"), TGenValue::String(QStringLiteral("1234,5")));
    // Repeated calls return the same record, so a reference taken once remains usable while values
    // change underneath it.
    TExportValuesRec& bound = gen.EsportValuesRec();
    EXPECT_EQ(&bound, &gen.EsportValuesRec());
    EXPECT_EQ(bound.NIP(), QStringLiteral("5261040828"));
    // The typed getters convert on reading: an ISO date text becomes a Delphi date, and an amount
    // written with a decimal comma, "1234,5", becomes 1234.5.
    EXPECT_EQ(DelphiTime::toDate(bound.DATAUR()), QDate(1987, 11, 23));
    EXPECT_EQ(bound.KwotaPOP(), *Currency::parse(QStringLiteral("1234.5")));
    // PESEL was not exported, and a missing text value reads as empty.
    EXPECT_EQ(bound.PESEL(), QString());
    bound.SetNAZWISKO(QStringLiteral("Nowak"));
    // Writing through the record is visible in the list at once.
    EXPECT_EQ(values.GetVariantByName(QStringLiteral("NAZWISKO")).Text, QStringLiteral("Nowak"));

    TExportValuesRec unbound;
    unbound.SetNAZWISKO(QStringLiteral("Kowalska"));
    EXPECT_EQ(unbound.NAZWISKO(), QStringLiteral("Kowalska"));
    // The generator still holds Nowak, so the write to the unbound record did not reach it.
    EXPECT_EQ(values.GetVariantByName(QStringLiteral("NAZWISKO")).Text, QStringLiteral("Nowak"));
}

// Builds an unbound record with a fixed birth date. The parsed amount is dereferenced without a
// check, so callers have to pass a text that Currency::parse accepts, such as "1234.5".
TExportValuesRec person(const QString& nip, const QString& pesel, const QString& first, const QString& surname,
                        const char* amount)
{
    TExportValuesRec r;
    r.SetNIP(nip);
    r.SetPESEL(pesel);
    r.SetIMIE(first);
    r.SetNAZWISKO(surname);
    r.SetDATAUR(DelphiTime::fromDate(QDate(1987, 11, 23)));
    r.SetKwotaPOP(*Currency::parse(QString::fromLatin1(amount)));
    return r;
}

TEST(AuthorisationBlock, TheBlockHoldsTheDataAsTheSchemaWantsThem)
{
    const QString ns = QString::fromLatin1(AuthorisationBlock::kPodpisNamespace);
    // Each row gives the input, a fragment the block must contain and whether the schema accepts
    // the block. With both identifiers given, NIP is followed directly by the first name, so PESEL
    // is left out and the hyphens of 526-104-08-28 are dropped. Spaces around a hyphen in a
    // surname vanish in any of the three arrangements, but those in "de la Cruz" stay. A line
    // break inside a name becomes one space, and outer white space is trimmed.
    const struct Case {
        const char* nip; const char* pesel; const char* first; const char* surname; const char* amount;
        const char* contains; bool valid;
    } cases[] = {
        {"", "87112304572", "Łukasz", "Żebrowski", "1234.5",
         "<podp:PESEL>87112304572</podp:PESEL><podp:ImiePierwsze>Łukasz</podp:ImiePierwsze><podp:Nazwisko>Żebrowski"
         "</podp:Nazwisko><podp:DataUrodzenia>1987-11-23</podp:DataUrodzenia><podp:Kwota>1234.50</podp:Kwota>", true},
        {"526-104-08-28", "87112304572", "Anna", "Nowak", "0", "<podp:NIP>5261040828</podp:NIP><podp:ImiePierwsze>", true},
        {"", "", "Anna", "Nowak", "0", "<podp:DaneAutoryzujace xmlns:podp=\"%1\"><podp:ImiePierwsze>Anna", false},
        {"", "87112304572", "Anna", "Kowalska - Nowak", "0", "<podp:Nazwisko>Kowalska-Nowak</podp:Nazwisko>", true},
        {"", "87112304572", "Anna", "Kowalska -Nowak", "0", "<podp:Nazwisko>Kowalska-Nowak</podp:Nazwisko>", true},
        {"", "87112304572", "Anna", "Kowalska- Nowak", "0", "<podp:Nazwisko>Kowalska-Nowak</podp:Nazwisko>", true},
        {"", "87112304572", "Anna", "de la Cruz", "0", "<podp:Nazwisko>de la Cruz</podp:Nazwisko>", true},
        {"", "87112304572", "Jan & Maria", "Nowak", "0", "<podp:ImiePierwsze>Jan &amp; Maria</podp:ImiePierwsze>", true},
        {"", "87112304572", "Jan\r\nMaria", "  Nowak\t", "0", "<podp:ImiePierwsze>Jan Maria</podp:ImiePierwsze><podp:Nazwisko>Nowak<", true},
        {"", "87112304572", "Anna", "Nowak", "0", "<podp:Kwota>0.00</podp:Kwota>", true},
        {"", "87112304572", "Anna", "Nowak", "-12.5", "<podp:Kwota>-12.50</podp:Kwota>", false},   // the schema wants 0 or more
    };
    for (const Case& c : cases) {
        // Names are decoded as UTF-8 because they hold Polish letters; the numbers and amounts are
        // plain ASCII.
        TExportValuesRec r = person(QString::fromLatin1(c.nip), QString::fromLatin1(c.pesel), QString::fromUtf8(c.first),
                                    QString::fromUtf8(c.surname), c.amount);
        // Build() also returns a block for data the schema refuses, such as a person without NIP
        // and PESEL or an amount of -12.50. Validity is therefore checked separately below.
        const QString block = AuthorisationBlock::Build(r);
        QString expected = QString::fromUtf8(c.contains);
        // The placeholder stands in one row of the table, for the namespace address; calling arg()
        // on a text without a placeholder would make Qt print a warning.
        if (expected.contains(QLatin1String("%1"))) expected = expected.arg(ns);
        EXPECT_TRUE(block.contains(expected)) << c.surname << "\n" << block.toStdString();
        EXPECT_FALSE(block.contains(u'\n'));
        EXPECT_FALSE(block.contains(QLatin1String("<podp:PESEL></podp:PESEL>")));
        // The NIP element is present exactly when the case supplies a NIP, so no empty element is
        // written.
        EXPECT_EQ(QString::fromLatin1(c.nip).isEmpty(), !block.contains(QLatin1String("<podp:NIP>")));
        QStringList errors;
        // Compares with the expected verdict, so a block that is accepted where the table says
        // false fails the test too.
        EXPECT_EQ(validAuthorisationData(block.toUtf8(), errors), c.valid) << c.surname << ": " << errors.join(u'\n').toStdString();
    }
}

TEST(AuthorisationBlock, InsertedOnceBeforeTheDeclarationsOwnClosingTag)
{
    const QString b = QStringLiteral("<B/>");
    // The closing tag must be found as markup, not as text. Copies of it inside CDATA or a comment
    // are passed over, the element may carry a prefix, and what follows the tag, such as a line
    // end, is preserved. A text without a real closing tag of Deklaracja, including an empty one,
    // comes back unchanged.
    const struct { const char* xml; const char* expected; } cases[] = {
        {"<Deklaracja><a/></Deklaracja>", "<Deklaracja><a/><B/></Deklaracja>"},
        {"<tns:Deklaracja xmlns:tns=\"u\"><a/></tns:Deklaracja>\r\n", "<tns:Deklaracja xmlns:tns=\"u\"><a/><B/></tns:Deklaracja>\r\n"},
        {"<Deklaracja><Uwagi><![CDATA[</Deklaracja>]]></Uwagi></Deklaracja>",
         "<Deklaracja><Uwagi><![CDATA[</Deklaracja>]]></Uwagi><B/></Deklaracja>"},
        {"<Deklaracja><!-- </Deklaracja> --><a/></Deklaracja>\n", "<Deklaracja><!-- </Deklaracja> --><a/><B/></Deklaracja>\n"},
        {"<Zeznanie><a>&lt;/Deklaracja&gt;</a></Zeznanie>", "<Zeznanie><a>&lt;/Deklaracja&gt;</a></Zeznanie>"},
        {"<Zeznanie><![CDATA[</Deklaracja>]]></Zeznanie>", "<Zeznanie><![CDATA[</Deklaracja>]]></Zeznanie>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthorisationBlock::Insert(QString::fromUtf8(c.xml), b), QString::fromUtf8(c.expected)) << c.xml;

    // Both forms of AppendPodpis: the texts and their lists get the block; the block list holds it.
    TExportValuesRec r = person({}, QStringLiteral("87112304572"), QStringLiteral("Anna"), QStringLiteral("Nowak"), "10");
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<tns:Deklaracja xmlns:tns=\"u\">\n<a/>\n</tns:Deklaracja>"),
            forUser, block;
    // The record supplies the data, the two texts are changed in place and the block is handed
    // back through the last argument. The empty user text has no closing tag to insert before and
    // stays empty.
    TDataXSDXML::AppendPodpis(r, xml, forUser, block);
    EXPECT_EQ(xml.count(QLatin1String("<podp:DaneAutoryzujace")), 1);
    EXPECT_TRUE(xml.endsWith(block + QStringLiteral("</tns:Deklaracja>")));
    EXPECT_TRUE(forUser.isEmpty());
    QStringList lines{QStringLiteral("<Deklaracja>"), QStringLiteral("</Deklaracja>")}, userLines{QStringLiteral("<Deklaracja/>")}, blockLines;
    TDataXSDXML::AppendPodpis(r, lines, userLines, blockLines);
    // Built from the same record, so the block list must hold exactly the text that the string
    // form returned.
    EXPECT_EQ(blockLines, QStringList{block});
    // The block goes in front of the closing tag within the same list entry, so the number of
    // lines does not change.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("<Deklaracja>"), block + QStringLiteral("</Deklaracja>")}));
    // A self-closed element has no closing tag and is left as it was.
    EXPECT_EQ(userLines, QStringList{QStringLiteral("<Deklaracja/>")});
}

// Runs the example form twice through one generator: first as it stands, then with field 8
// changed. The second run also shows that nothing from the first one lingers.
TEST(AuthorisationBlock, TheExampleMayBeFiledWithAuthorisationDataANonNaturalPersonMayNot)
{
    // The engines have to be in place before GetCzyBezPodpisu, which needs them to run the scripts
    // of the form's definition.
    InstallGeneratorEngines();
    TZestawFormularzy forms;
    QStringList lines = ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt"));
    forms.LoadFromStrings(lines);
    TDataXSDXML gen;
    QString caption;
    // The answer 1 means that filing without a qualified signature is permitted. The collected
    // errors are printed on failure because the bare number would not tell why a script refused.
    EXPECT_EQ(gen.GetCzyBezPodpisu(forms.Items(0), caption, true), 1) << gen.ListaBledowXML().join(u'\n').toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("<b>bez podpisu kwalifikowanego</b>"))) << caption.toStdString();
    // The record is bound to the generator, so it shows the values exported by the call above.
    TExportValuesRec& values = gen.EsportValuesRec();
    EXPECT_EQ(values.PESEL(), QStringLiteral("87112304572"));
    EXPECT_EQ(values.NAZWISKO(), QStringLiteral("Żebrowski"));
    EXPECT_EQ(values.IMIE(), QStringLiteral("Łukasz"));
    EXPECT_EQ(DelphiTime::toDate(values.DATAUR()), QDate(1987, 11, 23));
    EXPECT_EQ(GenValue::ToText(gen.ExportValues().GetVariantByName(QStringLiteral("IMIE1"))), QStringLiteral("Łukasz"));

    // The anchors restrict the change to a line that is exactly P8=2; a line such as P8=25 or
    // P18=2 is untouched. The start script of PCC-3 tests field 8 for the value 2, so with 1 it
    // withholds permission.
    lines.replaceInStrings(QRegularExpression(QStringLiteral("^P8=2$")), QStringLiteral("P8=1"));
    TZestawFormularzy company;
    company.LoadFromStrings(lines);
    // Caption still holds the text of the first run when it is passed in, so the check after this
    // one proves that a refusal clears it.
    EXPECT_EQ(gen.GetCzyBezPodpisu(company.Items(0), caption, true), 0);
    EXPECT_TRUE(caption.isEmpty());
    // PESEL was exported by the first run, so its absence shows that the values are emptied
    // between runs.
    EXPECT_FALSE(gen.ExportValues().IsKey(QStringLiteral("PESEL")));
    // The engine table is shared by the whole process; it is emptied so that the tests that follow
    // do not find engines installed here.
    GeneratorEngines() = {};
}

// ---- declgen ---------------------------------------------------------------------------------------

int declgen(const QStringList& args, QString& out, QString& err)
{
    // Runs the real program and returns its exit code, or -1 if it crashed, so that a crash cannot
    // pass for one of the codes 0, 1 and 2 that the tests expect. Both output streams are replaced
    // on each call.
    QProcess p;
    p.start(QStringLiteral(DRAVIX_PROGRAM_DIR "/declgen"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    out = QString::fromUtf8(p.readAllStandardOutput());
    err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

const QString kExample = QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt");

// Checks the written file in two parts, the block against the signature-data schema and the rest
// against the schema of PCC-3, and then repeats the run with another birth date.
TEST(DeclgenAuthorisation, TheBlockValidatesAndTheDeclarationWithoutItToo)
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("pcc3.xml"));
    QString out, err;
    // The command line supplies the amount and the birth date; PESEL and the names that the block
    // must show come from the form's own exports.
    ASSERT_EQ(declgen({kExample, QStringLiteral("1"), target, QStringLiteral("--auth"), QStringLiteral("KWOTAPOP=1234.50,DATAUR=1987-11-23")},
                      out, err), 0) << err.toStdString();
    const QString xml = QString::fromUtf8(testsupport::readFile(target));
    const QString block = blockOf(xml);
    ASSERT_FALSE(block.isEmpty()) << xml.toStdString();
    // Trimming removes a line end after the root element, so the comparison requires the block to
    // stand directly before the closing tag.
    EXPECT_TRUE(xml.trimmed().endsWith(block + QStringLiteral("</tns:Deklaracja>"))) << xml.right(400).toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<podp:DaneAutoryzujace")), 1);
    EXPECT_TRUE(block.contains(QStringLiteral("<podp:PESEL>87112304572</podp:PESEL><podp:ImiePierwsze>Łukasz</podp:ImiePierwsze>"
                                              "<podp:Nazwisko>Żebrowski</podp:Nazwisko><podp:DataUrodzenia>1987-11-23"
                                              "</podp:DataUrodzenia><podp:Kwota>1234.50</podp:Kwota>")));
    QStringList errors;
    EXPECT_TRUE(validAuthorisationData(block.toUtf8(), errors)) << errors.join(u'\n').toStdString();
    // Taking the block out must leave a declaration that is valid on its own, which shows that
    // adding it changed nothing else.
    QString without = xml;
    without.remove(block);
    EXPECT_TRUE(gentest::validateAgainstShippedPCC3(without.toUtf8(), errors)) << errors.join(u'\n').toStdString();

    // The birth date given on the command line is the one written.
    ASSERT_EQ(declgen({kExample, QStringLiteral("1"), target, QStringLiteral("--auth"), QStringLiteral("DATAUR=1990-01-02,KWOTAPOP=0")}, out, err), 0);
    // The first run could not tell where the date came from, since the form exports 1987-11-23
    // too; 1990-01-02 can only be the one given. Swapping the pairs on the command line does not
    // alter the order of the elements, and 0 is written as 0.00.
    EXPECT_TRUE(testsupport::readFile(target).contains("<podp:DataUrodzenia>1990-01-02</podp:DataUrodzenia><podp:Kwota>0.00</podp:Kwota>"));
}

// Separates two kinds of refusal by exit code: 1 when the form may not be filed this way or a
// needed value is missing, 2 when a given value is not accepted. The target file must be absent
// after each of them, and since all runs share one target, a file written by an early run would
// make the later checks fail as well.
TEST(DeclgenAuthorisation, WithoutPermissionOrWithBadValuesNothingIsWritten)
{
    // A definition whose start script does not allow filing with authorisation data.
    QTemporaryDir dir;
    QByteArray definition = testsupport::readFile(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/PCC-3.DIGX"));
    // A replacement that finds nothing changes nothing and gives no sign of it. This stops the
    // test if the wording of the example's script has changed, instead of letting it run with
    // permission still granted.
    ASSERT_TRUE(definition.contains("if Jest(8) and (Trim(Tekst(8)) = '2') then"));
    definition.replace("if Jest(8) and (Trim(Tekst(8)) = '2') then", "if False then");
    testsupport::writeFile(QDir(dir.path()).filePath(QStringLiteral("PCC-3.DIGX")), definition);
    const QString target = QDir(dir.path()).filePath(QStringLiteral("wynik.xml"));
    QString out, err;
    // The folder given with --digx-dir holds the altered definition, so the form is the same as in
    // the other tests and just the permission differs.
    EXPECT_EQ(declgen({kExample, QStringLiteral("1"), target, QStringLiteral("--auth"), QStringLiteral("KWOTAPOP=1,DATAUR=1987-11-23"),
                       QStringLiteral("--digx-dir"), dir.path()}, out, err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Formularza PCC-3 nie można wysłać z danymi autoryzującymi"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    // In the first entry the comma is also the separator between pairs, so 12,5 cannot be given as
    // an amount here, although the record itself reads a decimal comma. The others are an amount
    // that is no number, a date in day-first order and a PESEL of one digit.
    const char* bad[] = {"KWOTAPOP=12,5", "KWOTAPOP=abc", "DATAUR=23-11-1987", "PESEL=1"};
    for (const char* values : bad) {
        // These runs use the ordinary definition, which grants permission, so the refusal comes
        // from the value.
        EXPECT_EQ(declgen({kExample, QStringLiteral("1"), target, QStringLiteral("--auth"), QString::fromLatin1(values)}, out, err), 2) << values;
        EXPECT_FALSE(QFile::exists(target)) << values;
    }
    // The birth date is acceptable but the amount is missing, and the message has to name the
    // value that is lacking.
    EXPECT_EQ(declgen({kExample, QStringLiteral("1"), target, QStringLiteral("--auth"), QStringLiteral("DATAUR=1987-11-23")}, out, err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("KWOTAPOP"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

// Prints the exports of the example without writing a declaration.
TEST(DeclgenAuthorisation, ExportsArePrintedSortedOneALine)
{
    QString out, err;
    ASSERT_EQ(declgen({kExample, QStringLiteral("1"), QStringLiteral("--exports")}, out, err), 0) << err.toStdString();
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    QStringList names;
    // The name is the part before the first equals sign, so further ones in a value do no harm.
    for (const QString& l : lines) names << l.section(u'=', 0, 0);
    // The exact comparison covers the sorting and also the promise of one line per value: a line
    // break inside a value would add an entry to the names.
    EXPECT_EQ(names, (QStringList{QStringLiteral("DATAUR"), QStringLiteral("IMIE"), QStringLiteral("IMIE1"), QStringLiteral("JESTBEZPODPISU"),
                                  QStringLiteral("NAZWISKO"), QStringLiteral("OPISBEZPODPISU"), QStringLiteral("PESEL")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("DATAUR=1987-11-23")));
    EXPECT_TRUE(lines.contains(QStringLiteral("PESEL=87112304572")));
    EXPECT_TRUE(lines.contains(QStringLiteral("NAZWISKO=Żebrowski")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IMIE1=Łukasz")));
    // A target file and --exports exclude each other, which counts as a wrong command line.
    EXPECT_EQ(declgen({kExample, QStringLiteral("1"), QStringLiteral("wynik.xml"), QStringLiteral("--exports")}, out, err), 2);
}

} // namespace
