#pragma once
// The program's folders on Linux. Every result is an absolute path without a trailing separator.
#include <QString>

namespace Folders {
// Folder of the running executable (/proc/self/exe).
QString programDir();
// Folder of the shared object (or executable) that holds the given address (dladdr; where that names
// the module relative to the folder current when it was loaded, the kernel's name of the mapping).
QString moduleDir(const void* addressInModule);
// $TMPDIR, else /tmp.
QString tempDir();
// $XDG_DATA_HOME/VYRTAL, else ~/.local/share/VYRTAL; created when missing.
QString userDataDir();
// The folder shared by all users' programs; on Linux the user's data folder.
QString sharedAppDataDir();
// $XDG_CONFIG_HOME/VYRTAL, else ~/.config/VYRTAL; created when missing.
QString userConfigDir();
// $XDG_CACHE_HOME/VYRTAL, else ~/.cache/VYRTAL: the private cache of downloaded stylesheets and
// schemas; created when missing, always with mode 0700 (only this user may read or write it).
QString privateCacheDir();
}
