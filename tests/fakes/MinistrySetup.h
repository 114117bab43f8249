#pragma once
// Pointing the program at the fake ministry, and documents that pass (or fail) its checks.
#include <QByteArray>
#include <string>

#include "fakes/FakeMinistry.h"

namespace fakes {

// The fake as the ministry behaves: documents checked.
FakeMinistry::Options ministryOptions();

// Writes the settings that send both services (production and test endpoints) to the fake and
// trust the test CA; they stay for the test process.
class MinistrySettings {
public:
    explicit MinistrySettings(const FakeMinistry& fake);
};

// A declaration with a PIT authorisation block valid against the ministry's schema; `padding` bytes
// of extra content make it as large as wanted.
QByteArray validPitDocument(size_t padding = 0);
// The same declaration with its authorisation block, as a host queues it.
QByteArray pitDeclarationWithBlock(const QByteArray& marker = "1");

// The document signed by xmlsec1 with an enveloped signature (test key and certificate); "" on failure.
QByteArray xmlsecSigned(const QByteArray& document);

} // namespace fakes
