#pragma once
// What a receipt (UPO) stored in a history row says, and whether it describes the document that was
// sent: the tests compare the ministry's receipt with the request that carried the document.
#include <QString>
#include <string>

namespace e2e {

struct ReceiptSeen {
    bool valid = false;   // found, and valid against the ministry's receipt schema
    std::string ref, formCode, structure, office, nip, pesel, received;
};

// The receipt inside a row's UPO text (the receipt itself or a reply that carries it).
ReceiptSeen readReceipt(const QString& upo);

// "" when the receipt describes the document sent under `ref` (its reference, form code and schema
// version, office code and the taxpayer's number); otherwise what differs.
std::string receiptMismatch(const ReceiptSeen& receipt, const std::string& sentDocument, const std::string& ref);

} // namespace e2e
