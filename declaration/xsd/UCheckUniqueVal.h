#pragma once
// xs:unique checks of a generated document (or of a subtree wrapped in a copy of the root's start tag)
// with XPath queries over libxml2.
#include "declaration/xsd/UVYRXSDXML3.h"

#include <QByteArray>
#include <QString>

// True when no constraint is violated; otherwise `errors` names each violated constraint and the
// repeated key. `namespaces` holds prefix=URI pairs separated by blanks.
bool CheckUniqeElements(const TXSDUniqueListInternal& constraints, const QString& namespaces,
                        const QByteArray& document, bool documentElement, QString& errors);
