#pragma once
// The published address of every schema the program carries (as a raw-data resource or in the archive of
// code schemas). Every ministry schema has the same few file names ("schemat.xsd") at addresses of its
// own, so a carried schema answers only for the address it was published at; a bare file name is still
// looked up by name.
#include <QString>
#include <QStringList>

namespace CarriedSchemas {

// The file name the schema published at the address is carried under ("http" and "https" alike, host
// and path in any letter case, as copies kept on disk are found); "" when the program carries none for
// that address.
QString NameForAddress(const QString& address);
// Every recorded address.
QStringList Addresses();

} // namespace CarriedSchemas
