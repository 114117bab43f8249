// Qt's own dialogs speak Polish once the catalogue is installed (where the system has it).
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Takes the catalogue out again, so that the other cases of this program see Qt as it was.
struct CatalogueRemoved {
    ~CatalogueRemoved()
    {
        QCoreApplication* app = QCoreApplication::instance();
        for (QTranslator* t : app->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        app->setProperty("dravixQtPolish", QVariant());
    }
};

} // namespace

TEST(QtTranslations, QtsOwnDialogTextsArePolish)
{
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pl.qm")))
        GTEST_SKIP() << "Qt's Polish catalogue (qt6-translations-l10n) is not installed";
    CatalogueRemoved removed;
    ASSERT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Print"));
    ASSERT_TRUE(QtTranslations::InstallPolish());
    ASSERT_TRUE(QtTranslations::InstallPolish());   // once per application
    EXPECT_EQ(QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly).size(), 1);
    const struct {
        const char* context;
        const char* source;
        const char* polish;
    } cases[] = {
        {"QPrintDialog", "Print", "Drukowanie"},   // the dialog's title
        {"QPrintDialog", "&Options >>", "&Opcje >>"},
        {"QPlatformTheme", "Cancel", "Anuluj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source), QString::fromUtf8(c.polish)) << c.source;
}
