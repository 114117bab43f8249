#pragma once
// Names shared by the program's windows.
#include <QString>

// Full name of the state file: "Dravix.dta" in the VYRTAL folder of the shared application-data folder.
QString GetAppParamFileName();
