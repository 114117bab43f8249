#pragma once
// Status 200 is the ministry's acceptance of a document, and the reply that brought it holds the official
// receipt (UPO), the taxpayer's proof of filing. Once a document is accepted no later answer replaces its
// status, its status text or that reply: a later answer that says something else is a contradiction,
// told to the person or the host, and never stored.
#include <QString>

namespace acceptedstatus {

inline constexpr int kAccepted = 200;

inline bool IsAccepted(int status) { return status == kAccepted; }

// Whether a later answer says something else than the accepted one: another status or another text.
bool Contradicts(int keptStatus, const QString& keptText, int status, const QString& text);

// The notice of a contradiction, as plain text on one line: the document, both answers, and that the
// accepted status and its receipt are kept.
QString ContradictionText(const QString& refId, int keptStatus, const QString& keptText, int status,
                          const QString& text);

// The contradiction notice among the lines of an engine's error text; "" when there is none.
QString ContradictionIn(const QString& errors);

} // namespace acceptedstatus
