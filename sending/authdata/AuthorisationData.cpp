/*
 * Turns a declaration into its signed form, either by handing it to the job's signer or by adding
 * authorising data taken from "name=value" lines. The data goes into a template of empty elements,
 * driven by a rule table that pairs each element with its key and formatting. The filled block is
 * then inserted before the root's closing tag, or the filled wrapper carries the whole document,
 * optionally zipped, as Base64 with its MD5. SignatureProcOf picks the procedure by its type
 * number.
 */
#include "sending/authdata/AuthorisationData.h"

#include <QCryptographicHash>

#include <optional>

#include "platform/Error.h"
#include "platform/ExactDecimal.h"
#include "sending/gateway/UEDeklaracjeComponents.h"
#include "sending/xades/SignDataEDeklaracje.h"

namespace {

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

qsizetype indexOfNoCase(const QByteArray& text, const QByteArray& what, qsizetype from = 0)
{
    if (what.isEmpty()) return -1;
    // Negative when the sought text is longer than the whole, so the loop never runs and the
    // result is -1.
    const qsizetype last = text.size() - what.size();
    for (qsizetype i = qMax<qsizetype>(from, 0); i <= last; ++i) {
        qsizetype k = 0;
        while (k < what.size() && QChar::toUpper(uchar(text[i + k])) == QChar::toUpper(uchar(what[k]))) ++k;
        if (k == what.size()) return i;
    }
    return -1;
}

// The value of the first "name=value" line whose name is the key.
QByteArray sigValue(const QStringList& sigData, const QString& key)
{
    for (const QString& line : sigData) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" separates, so the value may hold more of them: "a=b=c" gives "b=c"
        // for "a". The name must match exactly, including case and blanks.
        if (eq >= 0 && line.left(eq) == key) return line.mid(eq + 1).toUtf8();
    }
    return {};
}

// Puts the value after the element's first start tag, or removes the element when it is empty.
void fillField(QByteArray& block, const QByteArray& element, const QByteArray& value)
{
    if (!value.isEmpty()) {
        const QByteArray tag = "<" + element + ">";
        const qsizetype at = indexOfNoCase(block, tag);
        if (at >= 0) block.insert(at + tag.size(), value);
        return;
    }
    // The start tag may be bare or carry attributes. Searching with ">" or a blank after the name
    // keeps a longer name with the same beginning from matching; the earlier hit wins.
    qsizetype start = indexOfNoCase(block, "<" + element + ">");
    const qsizetype open = indexOfNoCase(block, "<" + element + " ");
    if (start < 0 || (open >= 0 && open < start)) start = open;
    if (start < 0) return;
    const QByteArray endTag = "</" + element + ">";
    const qsizetype end = indexOfNoCase(block, endTag, start);
    // Without an end tag the extent of the element is unknown, so the block stays as it is.
    if (end < 0) return;
    block.remove(start, end + endTag.size() - start);
}

// One element of a template, the key its value is looked up by, and how the value is treated
// before it is written.
struct FieldRule {
    const char* element;
    const char* key;
    enum Kind { Plain, Pesel, Nip, Income, Whole } kind;
};

// Applies the rules in list order to its own copy of the template. A key that is missing from the
// lines gives an empty value, which makes fillField remove the element unless the formatting
// supplies one.
QByteArray fillTemplate(QByteArray block, const QList<FieldRule>& rules, const QStringList& sigData)
{
    QByteArray pesel;
    for (const FieldRule& r : rules) {
        QByteArray value = sigValue(sigData, QString::fromLatin1(r.key));
        switch (r.kind) {
        // Kept for the Nip rule below, so a table's Pesel row must stand before its Nip row.
        case FieldRule::Pesel: pesel = value; break;
        case FieldRule::Nip:
            if (!pesel.isEmpty()) value.clear();   // a document never carries both
            break;
        // A missing income becomes "0.00" here, so its element is filled rather than removed.
        case FieldRule::Income: value = FormatIncomeAmount(value); break;
        case FieldRule::Whole: value = FormatWholeAmount(value); break;
        case FieldRule::Plain: break;
        }
        fillField(block, r.element, value);
    }
    return block;
}

const QList<FieldRule>& pitRules()
{
    static const QList<FieldRule> r = {
        {"podp:PESEL", "podp:PESEL", FieldRule::Pesel},
        {"podp:NIP", "podp:NIP", FieldRule::Nip},
        {"podp:ImiePierwsze", "podp:ImiePierwsze", FieldRule::Plain},
        {"podp:Nazwisko", "podp:Nazwisko", FieldRule::Plain},
        {"podp:DataUrodzenia", "podp:DataUrodzenia", FieldRule::Plain},
        {"podp:Kwota", "podp:Kwota", FieldRule::Income},
    };
    return r;
}

// The wrapper has a default namespace, so its elements carry no prefix, while the keys are the
// same "podp:" ones as for the PIT block. Apart from PESEL before NIP the row order is free, since
// the template fixes the order of the elements.
const QList<FieldRule>& wrapperRules()
{
    static const QList<FieldRule> r = {
        {"PESEL", "podp:PESEL", FieldRule::Pesel},
        {"NIP", "podp:NIP", FieldRule::Nip},
        {"Nazwisko", "podp:Nazwisko", FieldRule::Plain},
        {"ImiePierwsze", "podp:ImiePierwsze", FieldRule::Plain},
        {"DataUrodzenia", "podp:DataUrodzenia", FieldRule::Plain},
        {"Kwota", "podp:Kwota", FieldRule::Income},
    };
    return r;
}

const QList<FieldRule>& vatRules()
{
    static const QList<FieldRule> r = {
        {"podpis:NumerIdentyfikacyjny", "podpis:NumerIdentyfikacyjny", FieldRule::Plain},
        {"podpis:PodstawaObliczeniaPodatku", "podpis:PodstawaObliczeniaPodatku", FieldRule::Whole},
        {"podpis:KwotaPodatku", "podpis:KwotaPodatku", FieldRule::Whole},
    };
    return r;
}

// An amount as the field rules read and write it: "." as the only separator, no blanks inside, an
// exponent within bounds (an amount beyond any the forms allow is not rewritten); rounded half away from
// zero to `decimals` on its decimal digits. Anything else passes unchanged.
QByteArray formatAmount(const QByteArray& value, int decimals)
{
    static constexpr ExactDecimal::Syntax kSyntax{.commaSeparator = false, .blanksAnywhere = false,
                                                  .minExponent = -4096, .maxExponent = 64};
    // Blanks are trimmed only for parsing; a value that does not parse is returned with them.
    const auto d = ExactDecimal::parse(QString::fromLatin1(value.trimmed()), kSyntax);
    if (!d) return value;
    // Works on decimal digits, so halves are exact: "12.345" to 2 decimals gives "12.35", "7"
    // gives "7.00", and "1234.5" to 0 decimals gives "1235".
    return d->rounded(decimals, ExactDecimal::Rounding::HalfAwayFromZero).toFixed(decimals).toLatin1();
}

// The wrapper filled for the declaration: Base64 of `payload` and the MD5 of the same bytes.
QByteArray fillWrapper(const QStringList& sigData, const QByteArray& payload)
{
    // The payload must be in its final form, zipped or not, because the digest and the Base64 text
    // have to describe the same bytes.
    QByteArray doc = fillTemplate(WrapperTemplate(), wrapperRules(), sigData);
    fillField(doc, "SkrotDokumentu", Md5Hex(payload));
    fillField(doc, "Dokument", EncodeBase64(payload));
    return doc;
}

IErrorPtr rootNotFound(const QByteArray& closingTag)
{
    return TError::Create(1, QStringLiteral("Nie można dodać danych autoryzujących: w dokumencie nie znaleziono "
                                            "elementu głównego deklaracji (brak znacznika %1).")
                                 .arg(QString::fromUtf8(closingTag)));
}

// Bytes from 0x80 up count as name characters, so that a prefix with UTF-8 letters is accepted.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// The closing tag of the declaration's root: the first "Deklaracja" name that stands in a start tag,
// with the prefix it was written with.
QByteArray rootClosingTag(const QByteArray& data)
{
    // The character after the name keeps longer names such as "DeklaracjaX" out. Every hit
    // followed by a blank is tried before the form without attributes.
    for (const char* form : {"DEKLARACJA ", "DEKLARACJA>"}) {
        for (qsizetype at = indexOfNoCase(data, form); at >= 0; at = indexOfNoCase(data, form, at + 1)) {
            const qsizetype lt = data.lastIndexOf('<', at);
            if (lt < 0) continue;
            const QByteArray prefix = data.mid(lt + 1, at - lt - 1);
            bool nameOnly = true;
            for (char c : prefix) nameOnly = nameOnly && isNameChar(c);
            // Rejects hits outside a start tag: "</Deklaracja>" leaves "/" as the prefix, and text
            // after "<a>" leaves "a>". A name that merely ends in the word, as in
            // "<MojaDeklaracja>", fails for lack of a colon.
            if (!nameOnly || (!prefix.isEmpty() && !prefix.endsWith(':'))) continue;
            // 10 is the length of "Deklaracja", copied as the document spells it: "<tns:Deklaracja
            // " gives "</tns:Deklaracja>".
            return "</" + prefix + data.mid(at, 10) + ">";
        }
    }
    return {};
}

// Shared by the certificate procedures; the zip flag and the signer's own result are passed
// straight through.
bool certificateProc(const TSignatureJob& job, TSignatureResult& result, bool zip)
{
    result.SignedAttachment.clear();
    if (!job.Signer) {
        result.Error = TError::Create(1, QStringLiteral("Nie wybrano certyfikatu do podpisania dokumentu."));
        return false;
    }
    return job.Signer->Sign(job.Data, zip, result.SignedData);
}

} // namespace

// Declares its own namespace, so it can be inserted into a document that does not know the prefix.
// The elements are written without attributes because fillField inserts a value only after a bare
// "<name>".
QByteArray PitBlockTemplate()
{
    return "<podp:DaneAutoryzujace xmlns:podp=\"" + QByteArray(authns::SignatureData) +
           "\"><podp:PESEL></podp:PESEL><podp:NIP></podp:NIP><podp:ImiePierwsze></podp:ImiePierwsze>"
           "<podp:Nazwisko></podp:Nazwisko><podp:DataUrodzenia></podp:DataUrodzenia><podp:Kwota></podp:Kwota>"
           "</podp:DaneAutoryzujace>";
}

QByteArray VatBlockTemplate()
{
    return "<podpis:DaneAutoryzujaceVAP xmlns:podpis=\"" + QByteArray(authns::SignatureData) +
           "\"><podpis:NumerIdentyfikacyjny></podpis:NumerIdentyfikacyjny>"
           "<podpis:PodstawaObliczeniaPodatku></podpis:PodstawaObliczeniaPodatku>"
           "<podpis:KwotaPodatku></podpis:KwotaPodatku></podpis:DaneAutoryzujaceVAP>";
}

// FunkcjaSkrotu is fixed text and has to agree with the digest that fillWrapper writes into
// SkrotDokumentu.
QByteArray WrapperTemplate()
{
    return QByteArray(kXmlDeclaration) + "<PodpisDaneAutoryzujace xmlns=\"" + authns::SignatureData +
           "\" xmlns:etd=\"" + authns::DefinitionTypes + "\" xmlns:xsi=\"" + authns::XMLSchemaInstance +
           "\"><PESEL></PESEL><NIP></NIP><Nazwisko></Nazwisko><ImiePierwsze></ImiePierwsze>"
           "<DataUrodzenia></DataUrodzenia><Kwota></Kwota><FunkcjaSkrotu>MD5</FunkcjaSkrotu>"
           "<SkrotDokumentu></SkrotDokumentu><Dokument></Dokument></PodpisDaneAutoryzujace>";
}

QByteArray FillPitBlock(const QStringList& sigData) { return fillTemplate(PitBlockTemplate(), pitRules(), sigData); }

QByteArray FillVatBlock(const QStringList& sigData) { return fillTemplate(VatBlockTemplate(), vatRules(), sigData); }

QByteArray FormatIncomeAmount(const QByteArray& value)
{
    if (value.isEmpty()) return "0.00";
    return formatAmount(value, 2);
}

QByteArray FormatWholeAmount(const QByteArray& value)
{
    return formatAmount(value, 0);
}

// Makes the result start with exactly this declaration: a byte order mark goes, and an existing
// declaration is cut together with the blanks around it. The remaining bytes are not re-encoded.
QByteArray WithOwnXmlDeclaration(const QByteArray& data)
{
    QByteArray body = data;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    qsizetype lead = 0;
    while (lead < body.size() && static_cast<unsigned char>(body[lead]) <= ' ') ++lead;
    // The blank required after "<?xml" keeps "<?xml-stylesheet" from being taken for a
    // declaration.
    if (body.mid(lead, 5) == "<?xml" && lead + 5 < body.size() && static_cast<unsigned char>(body[lead + 5]) <= ' ') {
        const qsizetype end = body.indexOf("?>", lead);
        if (end >= 0) {
            qsizetype next = end + 2;
            while (next < body.size() && static_cast<unsigned char>(body[next]) <= ' ') ++next;
            body.remove(0, next);
        }
    }
    return QByteArray(kXmlDeclaration) + body;
}

QByteArray Md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper();
}

QByteArray ZIPData(const QByteArray& document) { return ZIPEntries({{"XMLZ.XML", document}}); }

// The digest and the Base64 text are made from the archive, not from the document; base64 may be
// null when it is not wanted.
QByteArray ZIPData(const QByteArray& document, QByteArray& md5Hex, QByteArray* base64)
{
    QByteArray archive = ZIPData(document);
    md5Hex = Md5Hex(archive);
    if (base64) *base64 = EncodeBase64(archive);
    return archive;
}

// ---------------------------------------------------------------------------------------------
// The eight procedures

bool SignatureProcCert_eDEK(const TSignatureJob& job, TSignatureResult& result)
{
    // With no signer, certificateProc clears the attachment and sets the error.
    if (!job.Signer) return certificateProc(job, result, false);
    return job.Signer->Sign(job.Data, job.AttachmentFileNames, result.SignedData, result.SignedAttachment);
}

bool SignatureProcCert_UBD(const TSignatureJob& job, TSignatureResult& result)
{
    return certificateProc(job, result, false);
}

bool SignatureProcCertZ_UBD(const TSignatureJob& job, TSignatureResult& result)
{
    return certificateProc(job, result, true);
}

bool SignatureProcPIT_eDEK(const TSignatureJob& job, TSignatureResult& result)
{
    result.SignedAttachment.clear();
    const QByteArray closing = rootClosingTag(job.Data);
    // An exact search is enough, since the tag was built from the document's own spelling.
    const qsizetype at = closing.isEmpty() ? -1 : job.Data.indexOf(closing);
    if (at < 0) {
        result.Error = rootNotFound(closing.isEmpty() ? QByteArray("</Deklaracja>") : closing);
        return false;
    }
    result.SignedData = job.Data;
    // Inserting before the closing tag makes the block the last child of the root.
    result.SignedData.insert(at, FillPitBlock(job.SigData));
    return true;
}

bool SignatureProcMPO_eDEK(const TSignatureJob& job, TSignatureResult& result)
{
    result.SignedAttachment.clear();
    // Unlike the PIT procedure, this one accepts only the unprefixed closing tag in this exact
    // spelling.
    const qsizetype at = job.Data.indexOf("</Deklaracja>");
    if (at < 0) {
        result.Error = rootNotFound("</Deklaracja>");
        return false;
    }
    result.SignedData = job.Data;
    result.SignedData.insert(at, FillVatBlock(job.SigData));
    return true;
}

bool SignatureProcMPO_UBD(const TSignatureJob& job, TSignatureResult& result)
{
    return SignatureProcMPO_eDEK(job, result);
}

bool SignatureProcPIT_UBD(const TSignatureJob& job, TSignatureResult& result)
{
    result.SignedAttachment.clear();
    result.SignedData = fillWrapper(job.SigData, WithOwnXmlDeclaration(job.Data));
    return true;
}

// The declaration is replaced before zipping, so the digest covers the archive of the adjusted
// document.
bool SignatureProcPITZ_UBD(const TSignatureJob& job, TSignatureResult& result)
{
    result.SignedAttachment.clear();
    result.SignedData = fillWrapper(job.SigData, ZIPData(WithOwnXmlDeclaration(job.Data)));
    return true;
}

TSignatureProc SignatureProcOf(int type)
{
    // The position in the table is the type number, so the order must follow the numbering callers
    // use. A number out of range gives nullptr, which the caller must check before calling.
    static const TSignatureProc procs[SignatureTypeCount] = {
        SignatureProcCert_eDEK, SignatureProcPIT_eDEK, SignatureProcMPO_eDEK, SignatureProcCert_UBD,
        SignatureProcPIT_UBD,   SignatureProcMPO_UBD,  SignatureProcCertZ_UBD, SignatureProcPITZ_UBD,
    };
    return type >= 0 && type < SignatureTypeCount ? procs[type] : nullptr;
}
