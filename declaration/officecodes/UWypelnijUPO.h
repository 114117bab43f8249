#pragma once
// Tax-office names and codes from the enumerations of the official code schemas. The makers' optional
// library that could answer these on Windows does not exist on Linux: the built-in routines answer.
#include <QString>

namespace UWypelnijUPO {
QString DajNazweNaczelnikaUS(const QString& code, const QString& schema);
QString DajPelnyKodNaczelnikaUS(const QString& code, const QString& schema);
QString DajKodUrzedu(const QString& name, const QString& schema);
} // namespace UWypelnijUPO
