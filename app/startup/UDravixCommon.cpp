/*
 * Builds the state file's path; the folder must already end with a slash, as none is added here.
 */
#include "app/startup/UDravixCommon.h"

#include "lib/foundation/UVYRUtils2.h"

QString GetAppParamFileName()
{
    return UVYRUtils2::GetLocalAppDataDir() + QStringLiteral("VYRTAL/Dravix.dta");
}
