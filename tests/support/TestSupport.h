#pragma once
// Helpers shared by the test executables.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {
// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR at a fresh folder of this test process, so that
// tests never touch the user's real settings or files.
void isolateUserFolders();
// The process's scratch root made by isolateUserFolders().
QString scratchRoot();
// tests/fixtures/<relative>
QString fixture(const QString& relative);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);
// Files under the folder (hidden ones too, at any depth), relative to it, sorted.
QStringList filesUnder(const QString& folder);
} // namespace testsupport
