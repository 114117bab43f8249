#include "app/startup/Program.h"

#include "app/startup/UStart_Form.h"
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"
#include "lib/download/XsltSharedState.h"
#include "lib/report/HTMLRaport_Form.h"
#include "lib/foundation/UVYRUtils2.h"
#include "lib/htmlview/HTML_Form.h"
#include "lib/variants/VYRForm.h"
#include "lib/variants/VersionInfo.h"
#include "platform/QtTranslations.h"
#include "platform/Registry.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "sending/binding/UEDeklaracje.h"
#include "sending/wizard/WizardSeams.h"
#include "sending/xades/QueueSigning.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>

int RunProgram()
{
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    QtTranslations::InstallPolish();
    QCoreApplication::setApplicationName(QStringLiteral("Pelvara VYR"));
    QCoreApplication::setOrganizationName(QStringLiteral("VYRTAL"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVIX_VERSION));
    // An outside engine library's version is read from its version block.
    TEDeklaracje::SetVersionReader([](const QString& file) {
        const std::shared_ptr<IVersionInfo> info = VerInfo(file);
        return info && info->Valid() ? info->ProductVersion() : QString();
    });
    // The declaration generator's model and script engine, and the wizard's signer of the queue.
    InstallGeneratorEngines();
    wizardseams::SetQueueSigner(&SignAll);
    // Every view (the main window's form view as the wizard's) finds the shipped stylesheets that the
    // published ones import as "/xsd/NAME".
    XsltShared::UseShippedReadOnlyDir();
    // A settings file that cannot be read or written is told in the report (on the UI thread, whichever
    // thread met it) and on standard error.
    Registry::setProblemHandler([](const QString& problem) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        QMetaObject::invokeMethod(qApp, [problem] { AddRaportText(problem); }, Qt::QueuedConnection);
    });
    int exitCode = 0;
    {
        TSelectFormulToSend_Form mainForm;
        SetApplicationMainForm(&mainForm);
        TPelvara3_Form start(&mainForm);
        if (!start.Terminated()) {
            if (start.ShowMainForm()) mainForm.show();
            else QGuiApplication::setQuitOnLastWindowClosed(false);   // runs with no window until ended
            exitCode = QApplication::exec();
        }
        // HTML windows still open are closed (and freed) while the main form they return to exists.
        HTML_Form::CloseAllFormHTML();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetApplicationMainForm(nullptr);
    }
    UVYRUtils2::ReleaseAtExit();
    return exitCode;
}
