#pragma once
// Qt's own dialogs (printing, files, colours) in the program's language: Qt's Polish catalogue from the
// system's translations folder (Debian's qt6-translations-l10n).
namespace QtTranslations {
// Installs Qt's Polish catalogue into the running application, once per application. False when there is
// no application or the catalogue is not installed (Qt's dialogs then stay English).
bool InstallPolish();
} // namespace QtTranslations
