#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace QtTranslations {

bool InstallPolish()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // The translator belongs to the application, so it goes with it and a later application gets its own.
    static const char* const kMarker = "dravixQtPolish";
    if (app->property(kMarker).toBool()) return true;
    auto* translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    app->setProperty(kMarker, true);
    return true;
}

} // namespace QtTranslations
