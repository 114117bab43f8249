/*
 * Writes the taxpayer's authorisation data as an XML element and places it inside a finished
 * declaration. Build makes the element from the exported values, Insert puts it before the root's
 * closing tag, and AppendPodpis does both for the XML and its user version, handing out the bare
 * element as well. GetCzyBezPodpisu answers the earlier question, whether a form can go without a
 * signature, by running the generator and looking for marks among the exported values.
 */
#include "declaration/authblock/AuthorisationBlock.h"

#include "declaration/authblock/ExportValues.h"
#include "declaration/generator/GenValueConvert.h"
#include "declaration/generator/UDataXSDXML.h"
#include "declaration/xsd/UVYRXSDXML3.h"

namespace AuthorisationBlock {

namespace {

// Surrogates, U+FFFE and U+FFFF fall between the ranges; a single one of them would make the whole
// document unreadable to an XML parser.
bool xmlAllowed(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Trimmed, one line, characters XML cannot carry left out, escaped as element text. Letters keep
// their Unicode form.
QString elementText(const QString& value)
{
    const QString oneLine = StringToToken(value.trimmed(), true).trimmed();
    QString out;
    out.reserve(oneLine.size());
    // Goes by code points, not UTF-16 units: a character above U+FFFF would otherwise arrive as
    // two surrogates, and xmlAllowed would drop both.
    for (const char32_t c : oneLine.toUcs4()) {
        if (!xmlAllowed(c)) continue;
        switch (c) {
        case U'&': out += QLatin1String("&amp;"); break;
        case U'<': out += QLatin1String("&lt;"); break;
        case U'>': out += QLatin1String("&gt;"); break;
        default: out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

// Identification numbers as the ministry's pattern wants them: the "-" a user may type dropped.
QString identification(const QString& value)
{
    // "123-456-78-90" becomes "1234567890".
    QString v = value;
    v.remove(u'-');
    return elementText(v);
}

// Inserts text as it stands, so callers escape it first. The two-argument arg() replaces both
// places in one pass, so a "%1" inside the text is not taken for a placeholder.
QString element(const char* name, const QString& text)
{
    return QStringLiteral("<podp:%1>%2</podp:%1>").arg(QLatin1String(name), text);
}

} // namespace

QString Build(TExportValuesRec& data)
{
    // The loops repeat because one pass removes one blank per side: "A  - B" becomes "A - B", then
    // "A- B", and the second loop makes it "A-B".
    QString surname = data.NAZWISKO();
    while (surname.contains(QLatin1String(" -"))) surname.replace(QLatin1String(" -"), QLatin1String("-"));
    while (surname.contains(QLatin1String("- "))) surname.replace(QLatin1String("- "), QLatin1String("-"));
    // The dot is fixed whatever the locale: 1234.5 gives "1234.50".
    const QString amount = data.KwotaPOP().toFixed(2, u'.');
    const QDate birth = DelphiTime::toDate(data.DATAUR());
    // Without a valid date the DataUrodzenia element is still written, but empty.
    const QString birthText = birth.isValid() ? birth.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const QString nip = data.NIP().trimmed();
    QString block = QStringLiteral("<podp:DaneAutoryzujace xmlns:podp=\"%1\">").arg(QLatin1String(kPodpisNamespace));
    // One identifier goes in: NIP when it is filled, PESEL otherwise.
    block += nip.isEmpty() ? element("PESEL", identification(data.PESEL())) : element("NIP", identification(nip));
    block += element("ImiePierwsze", elementText(data.IMIE()));
    block += element("Nazwisko", elementText(surname));
    block += element("DataUrodzenia", birthText);
    block += element("Kwota", amount);
    block += QStringLiteral("</podp:DaneAutoryzujace>");
    // With neither number given, the empty PESEL element is taken out again. The match is literal,
    // so it depends on the exact form element() writes.
    block.remove(QStringLiteral("<podp:PESEL></podp:PESEL>"));
    return block;
}

QString Insert(const QString& xml, const QString& block)
{
    // The root's closing tag is the document's last tag: only that one takes the block, so a text that
    // merely mentions the tag (a comment, a CDATA section) is left alone.
    const qsizetype last = xml.lastIndexOf(QLatin1String("</"));
    if (last < 0) return xml;
    // Trimmed for the comparison only; line breaks after the root stay in the result. Any other
    // ending, even a blank inside the tag, returns the XML unchanged.
    const QString tail = xml.mid(last).trimmed();
    if (tail != QLatin1String("</Deklaracja>") && tail != QLatin1String("</tns:Deklaracja>")) return xml;
    return xml.left(last) + block + xml.mid(last);
}

} // namespace AuthorisationBlock

// ---- the generator's side ------------------------------------------------------------------------------

void TDataXSDXML::AppendPodpis(TExportValuesRec& DanePodpisu, QStringList& XML, QStringList& XMLForUser,
                               QStringList& XMLPodpis)
{
    const QString block = AuthorisationBlock::Build(DanePodpisu);
    XMLPodpis = QStringList{block};
    // Joined because Insert searches the whole text, then split back into lines. An empty list is
    // skipped and stays empty.
    if (!XML.isEmpty()) XML = AuthorisationBlock::Insert(XML.join(u'\n'), block).split(u'\n');
    if (!XMLForUser.isEmpty()) XMLForUser = AuthorisationBlock::Insert(XMLForUser.join(u'\n'), block).split(u'\n');
}

void TDataXSDXML::AppendPodpis(TExportValuesRec& DanePodpisu, QString& XML, QString& XMLForUser, QString& XMLPodpis)
{
    // Splitting an empty text gives a list with one empty entry, which the list version would not
    // recognise as empty.
    const auto lines = [](const QString& text) { return text.isEmpty() ? QStringList() : text.split(u'\n'); };
    QStringList xml = lines(XML), forUser = lines(XMLForUser), podpis;
    AppendPodpis(DanePodpisu, xml, forUser, podpis);
    XML = xml.join(u'\n');
    XMLForUser = forUser.join(u'\n');
    XMLPodpis = podpis.join(u'\n');
}

// Returns 1 or 0, and leaves fd as the current form and Silent as the mode in force.
int TDataXSDXML::GetCzyBezPodpisu(TFormulData* fd, QString& ACaption, bool Silent)
{
    ACaption.clear();
    SetMainFormulDataToXML(fd);
    FCurrentFormulDataXML = fd;
    // Keys left from another form would otherwise give a false 1.
    FExportValues.Clear();
    FSilentMode = Silent;
    // A failed generation counts as 0, with the caption left empty.
    if (!CreateXSDXML(true, Silent)) return 0;
    // Either key is enough, and its value is not looked at.
    if (FExportValues.IsKey(QStringLiteral("START")) || FExportValues.IsKey(QStringLiteral("JESTBEZPODPISU"))) {
        ACaption = GenValue::ToText(FExportValues.GetVariantByName(QStringLiteral("OPISBEZPODPISU")));
        return 1;
    }
    return 0;
}

TExportValuesRec& TDataXSDXML::EsportValuesRec()
{
    // Made at the first request; later calls return the same record.
    if (!FExportValuesRec) FExportValuesRec = std::make_unique<TExportValuesRec>(this);
    return *FExportValuesRec;
}
