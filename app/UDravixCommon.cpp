/*
 * Builds the per-user state file path, adding no separator after the directory.
 */
#include "app/UDravixCommon.h"

#include "lib/UVYRUtils2.h"

QString GetAppParamFileName()
{
    return UVYRUtils2::GetLocalAppDataDir() + QStringLiteral("VYRTAL/Dravix.dta");
}
