/*
 * Keeps the queue's documents in order and builds each one from its XML. AddXML0 trims the text,
 * looks for a filled signature block, moves its fields into FSigData, cuts it out of the XML and
 * settles the signature type before the list takes ownership. Lookups hand out bare pointers that
 * stay valid until the document is taken, removed or cleared. The tag helpers search raw bytes,
 * without an XML parser. The list has no lock of its own.
 */
#include "sending/queue/UWendra.h"

#include <QDateTime>
#include <algorithm>
#include <mutex>
#include <set>

#include "lib/foundation/TextLines.h"
#include "platform/Clock.h"

TXMLData::TXMLData(const QByteArray& ARefId) : FRefId(ARefId) {}

// FMayHaveArrived outranks the status number. Values between the ranges, such as 199, 299 or 399,
// fall through to ds_IsNotAccept.
TXMLDataState TXMLData::State() const
{
    const qint32 s = FStatus;
    if (FMayHaveArrived) return ds_IsNotAccept;
    if (s <= 0) {
        if (FWhenSending) return ds_WhenSending;
        if (!FSignedData.isEmpty()) return ds_Signed;
        return ds_ToSign;
    }
    // 102 is left out here because it counts as ds_DataExpect below.
    if (s >= 100 && s <= 198 && s != 102) return ds_WhenSending;
    if (s >= 200 && s <= 298) return ds_SentAccept;
    if (s == 102 || (s >= 300 && s <= 398)) return ds_DataExpect;
    return ds_IsNotAccept;
}

QByteArray TXMLData::SignedDataAsBase64() const { return FSignedData.toBase64(); }

TXMLDataList::~TXMLDataList() { Clear(); }

void TXMLDataList::Clear()
{
    while (!FItems.empty()) FItems.pop_back();
}

int TXMLDataList::Add(std::unique_ptr<TXMLData> item)
{
    QByteArray key = item->FRefId;
    FItems.emplace_back(std::move(key), std::move(item));
    return Count() - 1;
}

// Compares the ids in the document, not the key stored by Add, so an id changed after adding is
// still found. The first match wins.
TXMLData* TXMLDataList::GetXMLDataByRefId(const QByteArray& refId) const
{
    for (const auto& [key, item] : FItems)
        if (item->FRefId == refId || item->FRefIdTemp == refId) return item.get();
    return nullptr;
}

// Compares addresses only and never reads through item, so it can be asked about a document that
// may already be destroyed.
bool TXMLDataList::Holds(const TXMLData* item) const
{
    return std::any_of(FItems.begin(), FItems.end(), [item](const auto& entry) { return entry.second.get() == item; });
}

std::unique_ptr<TXMLData> TXMLDataList::Take(const QByteArray& refId)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (it->second->FRefId == refId || it->second->FRefIdTemp == refId) {
            // Ownership leaves the entry before erase destroys it; otherwise the document would go
            // with it.
            std::unique_ptr<TXMLData> item = std::move(it->second);
            FItems.erase(it);
            return item;
        }
    }
    return nullptr;
}

bool TXMLDataList::Remove(const QByteArray& refId) { return Take(refId) != nullptr; }

namespace {

// Changes ASCII letters only and keeps the length, so an offset found in the upper-case copy fits
// the original text and UTF-8 sequences stay intact.
QByteArray upperAscii(const QByteArray& s)
{
    QByteArray r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Strips control characters as well as spaces. The unsigned cast keeps UTF-8 bytes above 127 from
// counting as negative and being cut.
QByteArray trimmed(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.mid(b, e - b);
}

} // namespace

// Matches names without regard to ASCII case, trying a start tag without attributes first. The
// offsets are set only when both tags are found. For an element A holding "12" after one leading
// byte, start is 1, valueStart 4, valueEnd 6 and end 10.
TNodeSpan FindNode(const QByteArray& name, const QByteArray& text)
{
    TNodeSpan span;
    const QByteArray up = upperAscii(text);
    const QByteArray n = upperAscii(name);
    qsizetype start = up.indexOf("<" + n + ">");
    qsizetype valueStart = -1;
    if (start >= 0) {
        valueStart = start + n.size() + 2;
    } else {
        start = up.indexOf("<" + n + " ");
        if (start < 0) return span;
        const qsizetype gt = up.indexOf('>', start);
        if (gt < 0) return span;
        valueStart = gt + 1;
    }
    // The end tag is looked for after the start tag, so that a stray end tag before the element can
    // never make the span run backwards.
    const QByteArray endTag = "</" + n + ">";
    const qsizetype valueEnd = up.indexOf(endTag, valueStart);
    if (valueEnd < 0) return span;
    span.start = start;
    span.valueStart = valueStart;
    span.valueEnd = valueEnd;
    span.end = valueEnd + endTag.size();
    return span;
}

// Returns the raw bytes, entities undecoded; a missing element and an empty one both give an empty
// result.
QByteArray GetNodeValue(const QByteArray& name, const QByteArray& text)
{
    const TNodeSpan span = FindNode(name, text);
    if (!span.found()) return {};
    return text.mid(span.valueStart, span.valueEnd - span.valueStart);
}

QByteArray RemoveNode(const TNodeSpan& span, const QByteArray& text)
{
    if (!span.found()) return text;
    return text.left(span.start) + text.mid(span.end);
}

// True for office code 0000 when the first POZYCJA tag ends in typ="G". With spaces removed, such
// a tag with no other attribute closes at offset 15, and the seven bytes from offset 8 are
// compared.
bool RecognizeDataType(const QByteArray& xml)
{
    QByteArray s = upperAscii(xml);
    s.replace(" ", "");
    if (!s.contains("KODURZEDU>0000<")) return false;
    qsizetype p = s.indexOf("<POZYCJA");
    if (p < 0) p = s.indexOf(":POZYCJA");
    if (p < 0) return false;
    const qsizetype gt = s.indexOf('>', p);
    if (gt < 7) return false;
    return s.mid(gt - 7, 7) == "TYP=\"G\"";
}

// The order of fields becomes the order of lines in FSigData. Types without a block get the empty
// one, which AddXML0 skips.
const TSigBlock& SigBlockOf(TSignatureType type)
{
    static const TSigBlock none;
    static const TSigBlock pit{"podp:DaneAutoryzujace",
                               {"podp:PESEL", "podp:NIP", "podp:ImiePierwsze", "podp:Nazwisko",
                                "podp:DataUrodzenia", "podp:Kwota"}};
    static const TSigBlock vap{"podpis:DaneAutoryzujaceVAP",
                               {"podpis:NumerIdentyfikacyjny", "podpis:PodstawaObliczeniaPodatku",
                                "podpis:KwotaPodatku"}};
    static const TSigBlock pitUbd{"podp:DaneAutoryzujace",
                                  {"podp:PESEL", "podp:NIP", "podp:Nazwisko", "podp:ImiePierwsze",
                                   "podp:DataUrodzenia", "podp:Kwota"}};
    switch (type) {
    case stPIT_EDEK: return pit;
    case stMPO_EDEK:
    case stMPO_UBD: return vap;
    case stPIT_UBD:
    case stPITZ_UBD: return pitUbd;
    default: return none;
    }
}

// The stamp is only exact to the second, so the number counts up until the id is new to this
// process: two calls with position 3 in one second end in 3 and 4.
QByteArray MakeTempRefId(int position)
{
    static std::mutex mutex;
    static std::set<QByteArray> issued;
    const QByteArray stamp = "?" + Clock::instance().now().toString(QStringLiteral("yyMMdd hhmmss")).toLatin1();
    std::lock_guard lock(mutex);
    for (int n = position;; ++n) {
        QByteArray id = stamp + QByteArray::number(n);
        if (issued.insert(id).second) return id;
    }
}

bool AddXML0(TXMLDataList& list, const QByteArray& xml, const char* attachments, const char* refId,
             qint32 status, const QByteArray& title, const char** outId)
{
    auto data = std::make_unique<TXMLData>(QByteArray());
    data->FXML = trimmed(xml);
    // Every line is an entry, an empty one too: it fails where the files are read, naming the file, instead
    // of a list that silently lost a line. A line break at the very end adds no entry.
    if (attachments) data->FAttachmentFileNames = TextLines::split(QString::fromUtf8(attachments));
    data->FTitle = title;
    data->FStatus = status;

    const QByteArray ref = refId ? QByteArray(refId) : QByteArray();
    if (!ref.isEmpty()) {
        data->FRefIdTemp = ref;
        data->FRefId = ref;
    } else {
        data->FRefIdTemp = MakeTempRefId(list.Count() + 1);
    }

    const bool collective = RecognizeDataType(xml);
    for (int t = 0; t < SignatureTypeCount; ++t) {
        const TSigBlock& block = SigBlockOf(static_cast<TSignatureType>(t));
        if (block.element.isEmpty()) continue;
        const TNodeSpan span = FindNode(block.element, data->FXML);
        // An empty block is passed over and stays in the XML.
        if (!span.found() || span.valueEnd == span.valueStart) continue;
        const QByteArray content = data->FXML.mid(span.valueStart, span.valueEnd - span.valueStart);
        TSignatureType type = static_cast<TSignatureType>(t);
        if (collective && (type == stPIT_EDEK || type == stPIT_UBD)) type = stPITZ_UBD;
        data->FSignatureType = type;
        // A missing field still adds its line with nothing after the equals sign, so positions in
        // FSigData stay fixed.
        for (const QByteArray& field : block.fields)
            data->FSigData << QString::fromUtf8(field + "=" + GetNodeValue(field, content));
        data->FXML = RemoveNode(span, data->FXML);
        break;
    }
    if (collective && (data->FSignatureType == stCert_EDEK || data->FSignatureType == stCert_UBD))
        data->FSignatureType = stCertZ_UBD;

    TXMLData* item = data.get();
    list.Add(std::move(data));
    // Points into the document's own storage, so the caller must copy the text before that id
    // changes or the document is destroyed.
    if (outId) *outId = item->FRefId.isEmpty() ? item->FRefIdTemp.constData() : item->FRefId.constData();
    return true;
}

TXMLDataList& XMLDataList()
{
    static TXMLDataList list;
    return list;
}

// Returned by reference, so an assignment to it changes the mode for the whole process.
TEngineMode& EngineMode()
{
    static TEngineMode mode = em_SecureBB;
    return mode;
}
