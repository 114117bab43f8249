/*
 * Forwards each look-up, with its arguments and result unchanged, to the function of the same name
 * in UWypelnijUPO_Impl; the caller supplies the schema text to search.
 */
#include "declaration/officecodes/UWypelnijUPO.h"

#include "declaration/officecodes/UWypelnijUPO_Impl.h"

namespace UWypelnijUPO {
QString DajNazweNaczelnikaUS(const QString& code, const QString& schema)
{
    return UWypelnijUPO_Impl::DajNazweNaczelnikaUS(code, schema);
}
QString DajPelnyKodNaczelnikaUS(const QString& code, const QString& schema)
{
    return UWypelnijUPO_Impl::DajPelnyKodNaczelnikaUS(code, schema);
}
QString DajKodUrzedu(const QString& name, const QString& schema)
{
    return UWypelnijUPO_Impl::DajKodUrzedu(name, schema);
}
} // namespace UWypelnijUPO
