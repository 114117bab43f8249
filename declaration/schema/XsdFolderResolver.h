#pragma once
// Finds schema files for the reader in local folders: a reference (an address such as
// "http://crd.gov.pl/.../StrukturyDanych_v12-0E.xsd", a path or a bare name) is looked up by its last path
// segment in each folder in turn. Nothing is ever fetched from the network.
#include "declaration/xsd/UVYRXSDXML3.h"

#include <QString>
#include <QStringList>

// The file of that name in the first folder that has one (exact name first, then without regard to
// case); an empty string when none has it.
QString FindSchemaInFolders(const QString& reference, const QStringList& folders);
// An OnGetXSDStream handler over FindSchemaInFolders.
TGetStreamEvent XSDFolderResolver(const QStringList& folders);
