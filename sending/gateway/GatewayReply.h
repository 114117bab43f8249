#pragma once
// What one reply of the ministry's services says: the status, its description and the reference
// number, judged strictly. The services answer SOAP messages; anything else, a status outside the
// three-digit codes or a reference number that could not be stored as one is refused, and every text
// taken from a reply is bounded before it is shown or kept.
#include <QByteArray>
#include <QString>

#include "sending/queue/UWendraIntf.h"

namespace gatewayreply {
// The largest reply taken from either service: a receipt is a few kilobytes, and a history reads back
// at most 128 MB of a document's rows.
inline constexpr qint64 kMaxReplyBytes = qint64(16) * 1024 * 1024;
// The most characters of an error text or status description taken from a reply.
inline constexpr qsizetype kMaxReplyTextChars = 4096;
// The longest reference number taken (the services issue 32 to 36 characters).
inline constexpr qsizetype kMaxRefIdChars = 64;

// The text cut to kMaxReplyTextChars, never through a character written as two UTF-16 units, with
// a mark that it was cut.
QString Bounded(const QString& text);
// A reference number as the services issue them: printable token characters only (letters, digits
// and !#$%&'*+-.^_`|~), none of the blanks, quotes, commas or line breaks that the history's lists
// give a meaning, not beginning with "?" (the mark of a number the program made itself).
bool IsValidRefId(const QString& refId);
} // namespace gatewayreply

// What a reply says. Ok false: Error holds the pending error to store.
struct TReplyResult {
    bool Ok = false;
    IErrorPtr Error;
    int Status = 0;
    bool HasStatus = false;
    QString StatusOpis;
    QString RefId;
    bool HasRefId = false;
    // The failure came with a reply that may follow the service's taking the request: a success status of
    // HTTP (an empty or unreadable body, a reply without the number it should carry or with an unusable
    // one), a redirection, an internal error (500) that is not a complete SOAP Fault, or a gateway in
    // front of the service saying the service's own reply did not come (502, 504).
    bool ServerMayHaveTakenIt = false;
    bool Fault = false;   // the service's own refusal (a SOAP Fault that is the Body's whole answer)
};
// Judges one reply: a transport failure is handled by the caller; here an HTTP error status, a SOAP
// Fault, an empty body, a body that is not a SOAP Envelope with a Body, a missing or non-numeric status,
// a status outside 100-999, a malformed reference number, one written with markup and two different ones
// all fail. The status, description and reference number are the reply's own elements, never text
// inside the receipt it carries. The reply to a send (sendReply) that says the document is being handled
// or was taken (status 100 to 399 except 101) must carry its reference number. The reply to a status query
// about askedRefId must be about that document: a refId naming another number, or a receipt (status 200)
// whose NumerReferencyjny names another, is refused with both numbers. A reply is read whole up to
// kMaxReplyBytes; a document type declaration is refused before it is read.
TReplyResult ParseReply(int httpCode, const QByteArray& statusLine, const QByteArray& body, bool sendReply = false,
                        const QString& askedRefId = {});
