#pragma once
// The process-wide queue of documents to be signed and sent, the reading of a queued declaration
// (signature type, authorisation fields) and the state of a document from the ministry's status code.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "sending/queue/UWendraIntf.h"

// One queued document. Texts marked "8-bit" are kept as bytes exactly as the host gave them.
class TXMLData {
public:
    explicit TXMLData(const QByteArray& ARefId);

    TXMLDataState State() const;
    // True once FRefId holds a number the ministry gave (not empty, not a temporary "?" identifier).
    bool HasMinistryRefId() const { return !FRefId.isEmpty() && !FRefId.startsWith('?'); }
    // FSignedData in standard Base64 (padded, no line breaks).
    QByteArray SignedDataAsBase64() const;

    QByteArray FTitle;                // 8-bit, UTF-8 encoded
    QByteArray FXML;                  // the declaration (UTF-8 bytes), trimmed, authorisation block cut out
    QByteArray FSignedData;           // ready to send; empty until signed
    QByteArray FSignedAttachment;     // signed attachment archive (type 0 only)
    QStringList FAttachmentFileNames;
    QByteArray FUPO;                  // 8-bit: the whole reply of the last status query
    qint32 FStatus = 0;               // 0 or less: none yet
    QByteArray FStatusTxt;            // 8-bit
    QByteArray FRefIdTemp;            // 8-bit: host's reference number or a temporary "?" identifier
    QByteArray FRefId;                // 8-bit: the ministry's reference number
    TSignatureType FSignatureType = stCert_EDEK;
    QStringList FSigData;             // "field=value" lines cut out of the declaration
    IErrorPtr FLastError;
    bool FWhenSending = false;
    // A send failed after its request may have reached the ministry: the document may be filed there.
    // It counts as failed (not pending) and gets no further send in this wizard.
    bool FMayHaveArrived = false;
};

class TXMLDataList {
public:
    TXMLDataList() = default;
    TXMLDataList(const TXMLDataList&) = delete;
    TXMLDataList& operator=(const TXMLDataList&) = delete;
    ~TXMLDataList();

    // Frees every item, from the last to the first.
    void Clear();
    // Appends the item under the text of its FRefId; returns its index.
    int Add(std::unique_ptr<TXMLData> item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TXMLData* Items(int index) const { return FItems.at(static_cast<size_t>(index)).second.get(); }
    // The key the item was added under.
    const QByteArray& Names(int index) const { return FItems.at(static_cast<size_t>(index)).first; }
    // The first item whose FRefId or FRefIdTemp equals the text exactly; nullptr when none.
    TXMLData* GetXMLDataByRefId(const QByteArray& refId) const;
    // True while the item is in the list.
    bool Holds(const TXMLData* item) const;
    // Takes the first such item out of the list and hands it to the caller; nullptr when none.
    std::unique_ptr<TXMLData> Take(const QByteArray& refId);
    // Takes the first such item out and frees it; true when one was found.
    bool Remove(const QByteArray& refId);

    int FCertIndex = -1;   // certificate chosen for signing, -1 = none
    IErrorPtr FLastError;
    QString FCertName;
    QString FIssuer;

private:
    std::vector<std::pair<QByteArray, std::unique_ptr<TXMLData>>> FItems;
};

// Queues one document (the common body of the queuing exports). attachments: file names one a line,
// or nullptr; refId: the host's reference number, or nullptr/empty for a temporary identifier.
// *outId, when given, points at the document's identifier (FRefId or FRefIdTemp), owned by the queue.
// Queuing never fails.
bool AddXML0(TXMLDataList& list, const QByteArray& xml, const char* attachments, const char* refId,
             qint32 status, const QByteArray& title, const char** outId = nullptr);

// A temporary identifier: "?" + yyMMdd + " " + hhmmss + position. Never the same twice in a process:
// when the identifier was handed out before, the number goes up until it is new.
QByteArray MakeTempRefId(int position);

// Collective document: tax-office code 0000 and a first position element of TYP="G".
bool RecognizeDataType(const QByteArray& xml);

// Where an element stands in a text: [start, end) covers the whole element from its start tag to the
// end of its end tag; [valueStart, valueEnd) its content. Names match without regard to ASCII case.
struct TNodeSpan {
    qsizetype start = -1, valueStart = -1, valueEnd = -1, end = -1;
    bool found() const { return start >= 0; }
};
TNodeSpan FindNode(const QByteArray& name, const QByteArray& text);
// The element's content; "" when the start or end tag is missing.
QByteArray GetNodeValue(const QByteArray& name, const QByteArray& text);
// The text without exactly the given element span.
QByteArray RemoveNode(const TNodeSpan& span, const QByteArray& text);

// Authorisation block of a signature type: the element looked for and its field elements.
struct TSigBlock {
    QByteArray element;         // empty: none
    QList<QByteArray> fields;
};
const TSigBlock& SigBlockOf(TSignatureType type);

// The process-wide queue and engine mode.
TXMLDataList& XMLDataList();
TEngineMode& EngineMode();
